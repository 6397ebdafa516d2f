// The library's own records of its exported interface, read from its own
// headers: the harness lays them out as the compiler does (but for its
// listed rules), fills real instances, and the library's checks read them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "HarnessTestSupport.h"
#include "ImageOperation.h"
#include "ZRSAlgoMemTrace.h"

namespace {

using harnesstest::Harness;
using harnesstest::HarnessTest;

// Folder handed to initStructInfo for the image records. LUMIVANE_SOURCE_ROOT has to be defined at
// build time for this to compile.
const std::string kImageHeaders =
    std::string(LUMIVANE_SOURCE_ROOT) + "/common/vexa_image_base_algo/algocore/image/inc/";
const std::string kMemoryHeaders =
    std::string(LUMIVANE_SOURCE_ROOT) + "/common/vexa_image_base_algo/algocore/memory/inc/";

// One expected member. It holds the name the harness reports, the offset the compiler gives it,
// the offset the harness must report and its size in bytes.
struct Field {
  const char* name;
  long compilerOffset;
  long harnessOffset;  // differs only under the record's rule
  long size;
};

// Both offsets come from offsetof, so any harness offset that differs from the compiler's fails
// the offset check for these members. The size is written out literally rather than taken from
// sizeof.
#define SAME(T, path, name, size) \
  { name, static_cast<long>(offsetof(T, path)), static_cast<long>(offsetof(T, path)), size }

// Fields are listed in the order the harness records them, because the test compares them with
// mDataInfo index by index. rule is empty exactly when both sizes and all offsets agree.
struct RecordCase {
  const std::string* folder;
  const char* record;
  std::vector<Field> fields;
  long compilerSize;
  long harnessSize;
  const char* rule;  // the listed difference that applies, or ""
};

using lmve::ZRSMemMapInfo;
using lmve::ZRSMemTraceInfo;

// For Image, the harness keeps one plane. Eight 4-byte header fields end at 32, six 4-byte plane
// fields end at 56 and the 8-byte data ends at 64, so reserved[8] starts at 64 and the total is
// 72. For ZRSMemTraceInfo, file ends at 32, so line sits at 32, size is padded to 40, refs and the
// attrs fill 48 to 63, and the total is 64.
const RecordCase kRecords[] = {
    {&kImageHeaders,
     "ImagePlane",
     {SAME(ImagePlane, width, "width", 4), SAME(ImagePlane, height, "height", 4),
      SAME(ImagePlane, stride, "stride", 4), SAME(ImagePlane, scanLine, "scanLine", 4),
      SAME(ImagePlane, planeSize, "planeSize", 4), SAME(ImagePlane, reserved, "reserved", 4),
      SAME(ImagePlane, data, "data", 8)},
     sizeof(ImagePlane),
     sizeof(ImagePlane),
     ""},
    {&kImageHeaders,
     "Image",
     {SAME(Image, imageWidth, "imageWidth", 4),
      SAME(Image, imageHeight, "imageHeight", 4),
      SAME(Image, numPlane, "numPlane", 4),
      SAME(Image, pixelCount, "pixelCount", 4),
      SAME(Image, totalSize, "totalSize", 4),
      SAME(Image, bufferType, "bufferType", 4),
      SAME(Image, orientation, "orientation", 4),
      SAME(Image, format, "format", 4),
      SAME(Image, planes[0].width, "width", 4),
      SAME(Image, planes[0].height, "height", 4),
      SAME(Image, planes[0].stride, "stride", 4),
      SAME(Image, planes[0].scanLine, "scanLine", 4),
      SAME(Image, planes[0].planeSize, "planeSize", 4),
      SAME(Image, planes[0].reserved, "reserved", 4),
      SAME(Image, planes[0].data, "data", 8),
      // planes[4] is read as one plane, so reserved[8] follows the first.
      {"reserved[8]", static_cast<long>(offsetof(Image, reserved)), 64, 1}},
     sizeof(Image),
     72,
     "array"},
    {&kImageHeaders,
     "InputImage",
     {SAME(InputImage, images, "images", 8), SAME(InputImage, imageNum, "imageNum", 4)},
     sizeof(InputImage),
     sizeof(InputImage),
     ""},
    {&kMemoryHeaders,
     "ZRSMemMapInfo",
     {SAME(ZRSMemMapInfo, sZRSNativeMemLock, "sZRSNativeMemLock", 8),
      SAME(ZRSMemMapInfo, sZRSNativeUsingSize, "sZRSNativeUsingSize", 8),
      SAME(ZRSMemMapInfo, sZRSMapLock, "sZRSMapLock", 8),
      SAME(ZRSMemMapInfo, sZRSHardBuffLock, "sZRSHardBuffLock", 8),
      SAME(ZRSMemMapInfo, sZRSMemMap, "sZRSMemMap", 8),
      SAME(ZRSMemMapInfo, sZRSRefNum, "sZRSRefNum", 8)},
     sizeof(ZRSMemMapInfo),
     sizeof(ZRSMemMapInfo),
     ""},
    // The string is the device library's 24 bytes; this host's is 32.
    {&kMemoryHeaders,
     "ZRSMemTraceInfo",
     {SAME(ZRSMemTraceInfo, hashCode, "hashCode", 8),
      SAME(ZRSMemTraceInfo, file, "file", 24),
      {"line", static_cast<long>(offsetof(ZRSMemTraceInfo, line)), 32, 4},
      {"size", static_cast<long>(offsetof(ZRSMemTraceInfo, size)), 40, 8},
      {"refs", static_cast<long>(offsetof(ZRSMemTraceInfo, refs)), 48, 4},
      {"attr1", static_cast<long>(offsetof(ZRSMemTraceInfo, attr1)), 52, 4},
      {"attr2", static_cast<long>(offsetof(ZRSMemTraceInfo, attr2)), 56, 4},
      {"attr3", static_cast<long>(offsetof(ZRSMemTraceInfo, attr3)), 60, 4}},
     sizeof(ZRSMemTraceInfo),
     64,
     "string"},
};

// Each record gets a fresh Harness, so nothing parsed or drawn for one record carries into the
// next.
TEST_F(HarnessTest, ExportedRecordsLaidOutFromTheirOwnHeaders) {
  for (const RecordCase& c : kRecords) {
    SCOPED_TRACE(c.record);
    Harness h;
    // initStructInfo reads the headers in the folder. getStructInfo then fills mDataInfo with the
    // named record's members.
    ASSERT_EQ(h.initStructInfo(c.folder->c_str()), SDK_SUCCESS);
    ASSERT_EQ(h.getStructInfo(c.record), SDK_SUCCESS);
    // The count is asserted first because the loop below indexes mDataInfo with the expected
    // list's indices.
    ASSERT_EQ(h.mDataInfo.size(), c.fields.size());
    // A size mismatch alone counts as a difference. Offset mismatches are OR-ed in member by
    // member.
    bool differs = c.compilerSize != c.harnessSize;
    for (size_t k = 0; k < c.fields.size(); ++k) {
      const Field& f = c.fields[k];
      EXPECT_EQ(h.mDataInfo[k]->name, f.name);
      EXPECT_EQ(h.mDataInfo[k]->offset, f.harnessOffset) << f.name;
      EXPECT_EQ(h.mDataInfo[k]->typeSize, f.size) << f.name;
      differs = differs || f.compilerOffset != f.harnessOffset;
    }
    // A record with an empty rule must agree with the compiler everywhere, and one with a rule
    // must actually differ, so a stale rule also fails.
    EXPECT_EQ(h.size(), c.harnessSize);
    // Only a record under a listed rule may differ from the compiler.
    EXPECT_EQ(differs, *c.rule != '\0');
  }
}

// Random Image records in a real Image, then the library's own check.
TEST_F(HarnessTest, RandomImageRecordsMeetTheLibrarysCheck) {
  // maxValue and minValue bound every number the harness draws for the record. givePixels decides
  // whether plane 0 gets a real data pointer before the check.
  const struct {
    int64_t maxValue;
    int64_t minValue;
    bool givePixels;
    int status;
  } cases[] = {
      {0, 0, false, SDK_IMAGE_SIZE_ERR},         // no width
      {99, 5, false, SDK_IMAGE_SIZE_ERR},        // more than four planes
      {4, 1, false, SDK_INPUT_BUFFER_NULL_ERR},  // pointers are never filled
      {1, 1, true, SDK_SUCCESS},                 // one 1x1 plane once it has its pixels
  };
  // One Harness serves all cases. release at the end of each case frees the drawn values before
  // getStructInfo draws again.
  Harness h;
  ASSERT_EQ(h.initStructInfo(kImageHeaders.c_str()), SDK_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxValue) + " " + std::to_string(c.minValue));
    h.setMaxMin(c.maxValue, c.minValue);
    ASSERT_EQ(h.getStructInfo("Image"), SDK_SUCCESS);
    Image image;
    // Zeroing first leaves the members the harness does not copy, such as the plane data pointer,
    // null.
    std::memset(&image, 0, sizeof(image));
    // getDataInfo redraws the values in place with the current bounds and returns mDataInfo, so
    // the comparison below reads the values that were just copied.
    ASSERT_EQ(h.copyDataInfoToStruct(&image, sizeof(image), *h.getDataInfo()), SDK_SUCCESS);
    // Every member the compiler agrees on holds the harness's value.
    const std::vector<Field>& fields = kRecords[1].fields;
    // The last expected field, reserved[8], is left out because its harness offset (64) is not the
    // compiler's, so compilerOffset would point at other bytes.
    for (size_t k = 0; k + 1 < fields.size(); ++k) {
      const StructBaseDataInfo* r = h.mDataInfo[k];
      // Members without storage have no value to compare.
      if (r->value == nullptr) continue;
      EXPECT_EQ(std::memcmp(reinterpret_cast<unsigned char*>(&image) + fields[k].compilerOffset,
                            r->value, static_cast<size_t>(r->typeSize)),
                0)
          << r->name;
    }
    // The byte lives only for this iteration, which is enough because checkImage runs before it
    // goes out of scope.
    unsigned char pixel = 0;
    if (c.givePixels) image.planes[0].data = &pixel;
    EXPECT_EQ(lmve::checkImage(&image), c.status);
    h.release();
  }

  // With bounds 3 and 1, imageNum is at least 1, so the list check goes on to the images pointer,
  // which the copy never fills.
  h.setMaxMin(3, 1);
  ASSERT_EQ(h.getStructInfo("InputImage"), SDK_SUCCESS);
  InputImage list;
  std::memset(&list, 0, sizeof(list));
  // Here mDataInfo is copied as getStructInfo drew it, with no refresh.
  ASSERT_EQ(h.copyDataInfoToStruct(&list, sizeof(list), h.mDataInfo), SDK_SUCCESS);
  EXPECT_GE(list.imageNum, 1u);
  EXPECT_EQ(lmve::checkImageListValid(&list), SDK_INPUT_BUFFER_NULL_ERR);

  // A separate Harness parses the memory headers with its default bounds. setZRSMemInfo is then
  // expected to refuse the copied record with the null-buffer status.
  Harness memory;
  ASSERT_EQ(memory.initStructInfo(kMemoryHeaders.c_str()), SDK_SUCCESS);
  ASSERT_EQ(memory.getStructInfo("ZRSMemMapInfo"), SDK_SUCCESS);
  ZRSMemMapInfo info;
  std::memset(&info, 0, sizeof(info));
  ASSERT_EQ(memory.copyDataInfoToStruct(&info, sizeof(info), memory.mDataInfo), SDK_SUCCESS);
  EXPECT_EQ(lmve::ZRSAlgoMemTrace::setZRSMemInfo(&info), SDK_INPUT_BUFFER_NULL_ERR);
}

}  // namespace
