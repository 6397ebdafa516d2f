/*
 * Exercises the image record helpers. setImage lays one buffer out as up to four planes per format
 * and fills the header, checkImage and checkImageListValid validate records, and the copy helpers
 * move plane bytes between records and packed buffers. createImage, readImage, writeImage and
 * freeImage manage tracked storage and files, and the P010 converters shift 16-bit samples. Most
 * tests fill the record with a byte pattern first, so fields a call must not touch can be compared
 * byte for byte afterwards. They also capture log output to check exact messages and priorities.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "ALGOGalloc.h"
#include "BaseTestSupport.h"
#include "ImageOperation.h"
#include "SDKStatusCode.h"
#include "TempDir.h"

namespace {

using basetest::BaseTest;
using basetest::TrackedTest;

// The record crosses the exported interface: these offsets are fixed.
static_assert(sizeof(Image) == 168, "Image is 168 bytes");
static_assert(sizeof(ImagePlane) == 32, "ImagePlane is 32 bytes");
// Four planes of 32 bytes from offset 32 end at 160, where the 8 reserved bytes close the 168-byte
// record.
static_assert(offsetof(Image, imageWidth) == 0 && offsetof(Image, imageHeight) == 4 &&
                  offsetof(Image, numPlane) == 8 && offsetof(Image, pixelCount) == 12 &&
                  offsetof(Image, totalSize) == 16 && offsetof(Image, bufferType) == 20 &&
                  offsetof(Image, orientation) == 24 && offsetof(Image, format) == 28 &&
                  offsetof(Image, planes) == 32 && offsetof(Image, reserved) == 160,
              "Image offsets");
// data is the only pointer in a plane; the six 4-byte fields before it fill 24 bytes, so it lands
// 8-aligned.
static_assert(offsetof(ImagePlane, width) == 0 && offsetof(ImagePlane, height) == 4 &&
                  offsetof(ImagePlane, stride) == 8 && offsetof(ImagePlane, scanLine) == 12 &&
                  offsetof(ImagePlane, planeSize) == 16 && offsetof(ImagePlane, reserved) == 20 &&
                  offsetof(ImagePlane, data) == 24,
              "ImagePlane offsets");
// imageNum follows the 8-byte image pointer.
static_assert(offsetof(InputImage, imageNum) == 8, "InputImage offsets");

// Expected geometry of one plane; size is its byte count.
struct PlaneExpect {
  int width, height, stride, scanLine, size;
};

// One setImage call: format code, first-plane width, height, stride and scanLine, the planes it
// should produce, and the buffer size they add up to.
struct LayoutCase {
  int format, width, height, stride, scanLine;
  std::vector<PlaneExpect> planes;
  uint32_t total;
};

// Chroma planes halve the first plane's dimensions, rounding down. Format 2 with 5x5 in 6x6 gives
// two 2x2 planes in 3x3 of 9 bytes each, so 36 + 9 + 9 = 54. Format 5 adds one 4x2 plane in 8x3
// after the 8x6 one, so 48 + 24 = 72. Single-plane formats take stride times scanLine, as 16 * 2 =
// 32 for format 8.
const LayoutCase kLayouts[] = {
    {8, 4, 2, 16, 2, {{4, 2, 16, 2, 32}}, 32},
    {5, 4, 4, 8, 6, {{4, 4, 8, 6, 48}, {4, 2, 8, 3, 24}}, 72},
    {6, 4, 4, 8, 6, {{4, 4, 8, 6, 48}, {4, 2, 8, 3, 24}}, 72},
    {9, 4, 4, 8, 6, {{4, 4, 8, 6, 48}, {4, 2, 8, 3, 24}}, 72},
    {10, 4, 4, 8, 6, {{4, 4, 8, 6, 48}, {4, 2, 8, 3, 24}}, 72},
    {2, 5, 5, 6, 6, {{5, 5, 6, 6, 36}, {2, 2, 3, 3, 9}, {2, 2, 3, 3, 9}}, 54},
    {3, 5, 5, 6, 6, {{5, 5, 6, 6, 36}, {2, 2, 3, 3, 9}, {2, 2, 3, 3, 9}}, 54},
    {0, 3, 3, 3, 3, {{3, 3, 3, 3, 9}}, 9},
    {25, 3, 3, 3, 3, {{3, 3, 3, 3, 9}}, 9},
    {40, 3, 3, 3, 3, {{3, 3, 3, 3, 9}}, 9},
    {15, 2, 2, 8, 2, {{2, 2, 8, 2, 16}}, 16},
};

class ImageLayout : public BaseTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ImageLayout, FillsHeaderAndPlanes) {
  const LayoutCase& c = GetParam();
  Image img;
  // The 0xA5 fill marks every byte, so untouched fields can be told from written ones.
  std::memset(&img, 0xA5, sizeof(img));
  const Image before = img;
  std::vector<uint8_t> buffer(c.total);
  const auto fmt = static_cast<ImageFormatType>(c.format);
  ASSERT_EQ(lmve::setImage(&img, buffer.data(), c.width, c.height, c.stride, c.scanLine, fmt),
            SDK_SUCCESS);
  EXPECT_EQ(img.imageWidth, c.width);
  EXPECT_EQ(img.imageHeight, c.height);
  EXPECT_EQ(img.pixelCount, c.width * c.height);
  // bufferType 3 and orientation 0 are written on every successful call, whatever the format.
  EXPECT_EQ(img.bufferType, 3);
  EXPECT_EQ(img.orientation, 0);
  EXPECT_EQ(img.format, c.format);
  EXPECT_EQ(img.numPlane, c.planes.size());
  EXPECT_EQ(img.totalSize, c.total);
  size_t offset = 0;
  for (size_t i = 0; i < c.planes.size(); ++i) {
    const ImagePlane& p = img.planes[i];
    EXPECT_EQ(p.width, c.planes[i].width) << i;
    EXPECT_EQ(p.height, c.planes[i].height) << i;
    EXPECT_EQ(p.stride, c.planes[i].stride) << i;
    EXPECT_EQ(p.scanLine, c.planes[i].scanLine) << i;
    EXPECT_EQ(p.planeSize, c.planes[i].size) << i;
    // Planes sit back to back in the buffer, each starting where the previous plane's size ends.
    EXPECT_EQ(p.data, buffer.data() + offset) << i;
    // The per-plane reserved field is never written.
    EXPECT_EQ(p.reserved, before.planes[i].reserved) << i;
    offset += c.planes[i].size;
  }
  // Planes beyond the layout and the reserved bytes are left alone.
  for (size_t i = c.planes.size(); i < 4; ++i)
    EXPECT_EQ(std::memcmp(&img.planes[i], &before.planes[i], sizeof(ImagePlane)), 0) << i;
  EXPECT_EQ(std::memcmp(img.reserved, before.reserved, 8), 0);

  // Without a buffer the data pointers stay as they were.
  Image bare = before;
  // The buffer-less overload fills the same geometry and total but keeps the existing data
  // pointers.
  ASSERT_EQ(lmve::setImage(&bare, c.width, c.height, c.stride, c.scanLine, fmt), SDK_SUCCESS);
  EXPECT_EQ(bare.planes[0].data, before.planes[0].data);
  EXPECT_EQ(bare.totalSize, c.total);
}

INSTANTIATE_TEST_SUITE_P(Table, ImageLayout, ::testing::ValuesIn(kLayouts));

// Every bad argument returns SDK_INPUT_ARGUMENT_ERR before the record is written, with exactly one
// log line at priority 6.
TEST_F(BaseTest, SetImageRejectsBadArgumentsWithoutTouchingTheRecord) {
  uint8_t buf[64];
  const struct {
    bool nullImage;
    bool nullBuffer;
    int w, h, s, l;
  } cases[] = {
      {true, false, 4, 4, 4, 4},  {false, true, 4, 4, 4, 4},  {false, false, 0, 4, 4, 4},
      {false, false, 4, 0, 4, 4}, {false, false, 4, 4, 0, 4}, {false, false, 4, 4, 4, 0},
      {false, false, -1, 4, 4, 4}, {false, false, 4, 4, 65536, 65536},  // plane beyond int32
  };
  // A null record or buffer and any zero or negative size are refused. 65536 by 65536 is refused
  // because the plane's byte count, 2^32, does not fit in int32.
  for (const auto& c : cases) {
    Image img;
    std::memset(&img, 0x5A, sizeof(img));
    const Image before = img;
    standin::LogCapture cap;
    EXPECT_EQ(lmve::setImage(c.nullImage ? nullptr : &img, c.nullBuffer ? nullptr : buf, c.w, c.h,
                             c.s, c.l, IMAGE_FORMAT_RGBA8888),
              SDK_INPUT_ARGUMENT_ERR);
    EXPECT_EQ(std::memcmp(&img, &before, sizeof(img)), 0);
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0].prio, 6);
    EXPECT_NE(cap.lines()[0].text.find("error : image "), std::string::npos);
  }
  Image img{};
  standin::LogCapture cap;
  // The log line names the record's address and the four sizes as passed.
  EXPECT_EQ(lmve::setImage(&img, 4, 0, 4, 4, IMAGE_FORMAT_RGBA8888), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_TRUE(basetest::hasMessage(cap, basetest::format("error : image %p w 4 h 0 stride 4 scanLine 4",
                                                         static_cast<void*>(&img))));
}

// The three-argument form sets stride to the width, except for formats 8, 9 and 25, where it
// doubles it and logs the change: width 10 gives stride 20. scanLine always equals the height.
TEST_F(BaseTest, ThreeArgumentFormDerivesTheStride) {
  const struct {
    int format, width, stride;
    bool logged;
  } cases[] = {{8, 10, 20, true}, {12, 10, 10, false}, {10, 10, 10, false}, {24, 10, 10, false},
               {25, 10, 20, true}, {9, 10, 20, true}};
  for (const auto& c : cases) {
    Image img{};
    standin::LogCapture cap;
    ASSERT_EQ(lmve::setImage(img, c.width, 4, static_cast<ImageFormatType>(c.format)), SDK_SUCCESS);
    EXPECT_EQ(img.planes[0].stride, c.stride) << c.format;
    EXPECT_EQ(img.planes[0].scanLine, 4);
    EXPECT_EQ(basetest::hasMessage(
                  cap, basetest::format("format %d and change stride %d", c.format, c.stride)),
              c.logged)
        << c.format;
  }
}

// A valid two-plane record over 72 bytes: the 8x6 first plane takes 48 bytes, then a 4x2 plane in
// 8x3 starts at offset 48.
Image validImage(uint8_t* buf) {
  Image img{};
  lmve::setImage(&img, buf, 4, 4, 8, 6, IMAGE_FORMAT_YUV420_SEMIPLANAR_A);
  return img;
}

// Header faults (zero width or height, more than four planes) give SDK_IMAGE_SIZE_ERR, while plane
// faults, including stride below width and scanLine below height, give SDK_INPUT_BUFFER_NULL_ERR.
// A record with no planes passes.
TEST_F(BaseTest, CheckImageTable) {
  uint8_t buf[72];
  const struct {
    const char* name;
    void (*mutate)(Image&);
    int expected;
  } cases[] = {
      {"valid", [](Image&) {}, SDK_SUCCESS},
      {"no planes", [](Image& i) { i.numPlane = 0; }, SDK_SUCCESS},
      {"five planes", [](Image& i) { i.numPlane = 5; }, SDK_IMAGE_SIZE_ERR},
      {"width 0", [](Image& i) { i.imageWidth = 0; }, SDK_IMAGE_SIZE_ERR},
      {"height 0", [](Image& i) { i.imageHeight = 0; }, SDK_IMAGE_SIZE_ERR},
      {"stride below width", [](Image& i) { i.planes[1].stride = 3; }, SDK_INPUT_BUFFER_NULL_ERR},
      {"scanline below height", [](Image& i) { i.planes[0].scanLine = 3; },
       SDK_INPUT_BUFFER_NULL_ERR},
      {"null data", [](Image& i) { i.planes[1].data = nullptr; }, SDK_INPUT_BUFFER_NULL_ERR},
      {"plane size 0", [](Image& i) { i.planes[0].planeSize = 0; }, SDK_INPUT_BUFFER_NULL_ERR},
      {"negative stride", [](Image& i) { i.planes[0].stride = -8; }, SDK_SUCCESS},  // unsigned
  };
  for (const auto& c : cases) {
    Image img = validImage(buf);
    c.mutate(img);
    EXPECT_EQ(lmve::checkImage(&img), c.expected) << c.name;
  }
  // A null record is reported as a null buffer.
  EXPECT_EQ(lmve::checkImage(nullptr), SDK_INPUT_BUFFER_NULL_ERR);

  Image img = validImage(buf);
  img.planes[1].stride = 3;
  standin::LogCapture cap;
  // The failing plane is logged once at INFO priority with its geometry and data address; plane 1
  // begins at buf + 48.
  lmve::checkImage(img);
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0].prio, 4);  // the plane line is INFO
  EXPECT_EQ(basetest::messageOf(cap.lines()[0].text),
            basetest::format("plane.[1](w:4 h:2 stride:3 scanline:3 data:%p plane_size:24)",
                             static_cast<void*>(buf + 48)));
}

TEST_F(BaseTest, CheckImageListNamesTheFirstBadRecord) {
  uint8_t a[72], b[72];
  Image images[2] = {validImage(a), validImage(b)};
  images[1].imageWidth = 0;
  InputImage list{images, 2};
  standin::LogCapture cap;
  // Any bad record makes the list fail with SDK_INPUT_BUFFER_NULL_ERR, while the log names the
  // first bad index and the code checkImage gave it.
  EXPECT_EQ(lmve::checkImageListValid(&list), SDK_INPUT_BUFFER_NULL_ERR);
  EXPECT_TRUE(basetest::hasMessage(cap, "Invalid input Image id:1, ret:SDK_IMAGE_SIZE_ERR"));
  images[1].imageWidth = 4;
  EXPECT_EQ(lmve::checkImageListValid(&list), SDK_SUCCESS);
  list.imageNum = 0;
  // An empty list is an argument error, while a null list or a null image array is a null buffer
  // error.
  EXPECT_EQ(lmve::checkImageListValid(&list), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_EQ(lmve::checkImageListValid(nullptr), SDK_INPUT_BUFFER_NULL_ERR);
  InputImage empty{nullptr, 3};
  EXPECT_EQ(lmve::checkImageListValid(&empty), SDK_INPUT_BUFFER_NULL_ERR);
}

TEST(ImageHelpers, AlignTable) {
  const int cases[][3] = {{8, 4, 8},   {9, 4, 12},  {10, 4, 12}, {-3, 4, -3}, {5, 0, 5},
                          {5, -2, 5},  {0, 4, 0},   {1, 1, 1},   {17, 16, 32},
                          {2147483647, 2, 2147483647}};
  // align rounds up to a multiple, so 9 and 10 with 4 give 12 and 17 with 16 gives 32. A negative
  // value, a zero or negative alignment, and 2147483647 with 2, whose rounded value would pass
  // INT_MAX, all come back unchanged.
  for (const auto& c : cases) EXPECT_EQ(lmve::align(c[0], c[1]), c[2]) << c[0] << "," << c[1];
}

TEST_F(BaseTest, CopyHelpersMoveThePlanes) {
  std::vector<uint8_t> src(72), dst(72, 0), packed(72, 0);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
  Image in = validImage(src.data());
  in.planes[1].reserved = 77;
  Image out{};
  // The destination starts as a one-plane 1x1 record, and its plane 1 pointer is set by hand
  // because copyToImage writes through the destination's own data pointers.
  lmve::setImage(&out, dst.data(), 1, 1, 1, 1, IMAGE_FORMAT_RGBA8888);
  out.planes[1].data = dst.data() + 48;
  // copyToImage copies every plane's bytes, the plane count and plane fields such as reserved, but
  // leaves out's data pointers as they were.
  ASSERT_EQ(lmve::copyToImage(&in, &out), SDK_SUCCESS);
  EXPECT_EQ(dst, src);
  EXPECT_EQ(out.numPlane, 2u);
  EXPECT_EQ(out.planes[1].reserved, 77);
  EXPECT_EQ(out.planes[0].data, dst.data());

  // copyToBuffer packs the planes back to back and copyBufferToImage splits such a buffer into the
  // target's planes, so the round trip restores the source bytes.
  ASSERT_EQ(lmve::copyToBuffer(in, packed.data()), SDK_SUCCESS);
  EXPECT_EQ(packed, src);
  std::vector<uint8_t> back(72, 0);
  Image target = validImage(back.data());
  ASSERT_EQ(lmve::copyBufferToImage(packed.data(), &target), SDK_SUCCESS);
  EXPECT_EQ(back, src);

  standin::LogCapture cap;
  // Null inputs and a plane count above four are refused with SDK_INPUT_ARGUMENT_ERR; the
  // null-record log line prints both pointers.
  EXPECT_EQ(lmve::copyToImage(nullptr, &out), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_EQ(lmve::copyBufferToImage(nullptr, &target), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_EQ(lmve::copyToBuffer(in, nullptr), SDK_INPUT_ARGUMENT_ERR);
  Image wild = in;
  wild.numPlane = 9;  // more planes than the record holds
  EXPECT_EQ(lmve::copyToBuffer(wild, packed.data()), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_EQ(lmve::copyToImage(&wild, &out), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_TRUE(basetest::hasMessage(cap, basetest::format("pIn %p pOut %p", nullptr,
                                                         static_cast<void*>(&out))));
}

TEST_F(BaseTest, CopyValidDataDropsPaddingOfEachPlane) {
  // NV21-like record: 4x4 luma in an 8x6 plane, 4x2 chroma in an 8x3 plane.
  std::vector<uint8_t> src(72);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  Image img = validImage(src.data());
  // Only width bytes of each row are copied: 4 rows of 4 and then 2 rows of 4 make 24 bytes, so
  // the 25th byte keeps 0xEE.
  std::vector<uint8_t> out(24 + 1, 0xEE);
  ASSERT_EQ(lmve::copyValidDataToBuffer(img, out.data()), SDK_SUCCESS);
  std::vector<uint8_t> expect;
  // Row r of a plane starts r * stride into it, and the second plane starts at 48.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) expect.push_back(static_cast<uint8_t>(r * 8 + c));
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) expect.push_back(static_cast<uint8_t>(48 + r * 8 + c));
  expect.push_back(0xEE);
  EXPECT_EQ(out, expect);

  // A packed record is copied plane by plane whole.
  std::vector<uint8_t> packed(16);
  for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>(100 + i);
  Image p{};
  lmve::setImage(&p, packed.data(), 4, 4, 4, 4, IMAGE_FORMAT_RGBA8888);
  std::vector<uint8_t> pout(16, 0);
  ASSERT_EQ(lmve::copyValidDataToBuffer(p, pout.data()), SDK_SUCCESS);
  EXPECT_EQ(pout, packed);
}

// Rows that do not fit their plane would be read past it: refused, and a
// refusal at plane 0 writes nothing.
TEST_F(BaseTest, CopyValidDataRefusesPlanesItCannotRead) {
  std::vector<uint8_t> src(72, 0x33);
  const struct {
    const char* name;
    void (*mutate)(Image&);
    bool nullBuffer;
    bool untouched;  // the output buffer keeps every byte
  } cases[] = {
      {"null buffer", [](Image&) {}, true, true},
      {"plane 0 wider than its stride", [](Image& i) { i.planes[0].width = 9; }, false, true},
      {"plane 0 rows beyond its size", [](Image& i) { i.planes[0].planeSize = 27; }, false, true},
      {"plane 1 rows beyond its size", [](Image& i) { i.planes[1].planeSize = 11; }, false, false},
      {"plane without pixels", [](Image& i) { i.planes[1].data = nullptr; }, false, true},
      {"plane count beyond the record", [](Image& i) { i.numPlane = 5; }, false, true},
  };
  // Each refusal logs one line. Plane 0 needs (4 - 1) * 8 + 4 = 28 bytes, so 27 is refused before
  // anything is written. Plane 1 needs (2 - 1) * 8 + 4 = 12, so 11 is refused only after plane 0
  // was copied.
  for (const auto& c : cases) {
    Image img = validImage(src.data());
    c.mutate(img);
    std::vector<uint8_t> out(128, 0xEE);
    standin::LogCapture cap;
    EXPECT_EQ(lmve::copyValidDataToBuffer(img, c.nullBuffer ? nullptr : out.data()),
              SDK_INPUT_ARGUMENT_ERR)
        << c.name;
    EXPECT_EQ(cap.lines().size(), 1u) << c.name;
    if (c.untouched) {
      EXPECT_EQ(out, std::vector<uint8_t>(128, 0xEE)) << c.name;
    }
  }
  // The smallest plane that holds its rows is accepted: (h - 1) * stride + w.
  Image img = validImage(src.data());
  img.planes[0].planeSize = 3 * 8 + 4;
  std::vector<uint8_t> out(128, 0xEE);
  EXPECT_EQ(lmve::copyValidDataToBuffer(img, out.data()), SDK_SUCCESS);
}

TEST_F(TrackedTest, CreateReadWriteAndFreeAreTracked) {
  // Without a caller buffer, createImage allocates both record and pixels as tracked memory:
  // sizeof(Image) + 72 = 240 bytes.
  Image* img = lmve::createImage(nullptr, 4, 4, 8, 6, IMAGE_FORMAT_YUV420_SEMIPLANAR_A);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->totalSize, 72u);
  EXPECT_EQ(lmve::AlgorithmMemory::getInternalMemSize(), static_cast<int64_t>(sizeof(Image) + 72));
  std::memset(img->planes[0].data, 0x11, 48);
  std::memset(img->planes[1].data, 0x22, 24);

  basetest::TempDir dir;
  const std::string path = dir.file("img.yuv");
  ASSERT_EQ(lmve::writeImage(path.c_str(), img), SDK_SUCCESS);
  // Two writes of a 72-byte record leave 144 bytes in the file.
  ASSERT_EQ(lmve::writeImage(path.c_str(), *img), SDK_SUCCESS);  // appends
  EXPECT_EQ(dir.read("img.yuv").size(), 144u);

  Image read{};
  // readImage allocates tracked storage for the given layout and fills it from the file's start;
  // freeImage releases it and clears the data pointer.
  ASSERT_EQ(lmve::readImage(path.c_str(), &read, 4, 4, 8, 6, IMAGE_FORMAT_YUV420_SEMIPLANAR_A),
            SDK_SUCCESS);
  EXPECT_EQ(static_cast<uint8_t*>(read.planes[1].data)[0], 0x22);
  EXPECT_EQ(lmve::freeImage(read), SDK_SUCCESS);
  EXPECT_EQ(read.planes[0].data, nullptr);
  EXPECT_EQ(lmve::freeImage(img), SDK_SUCCESS);
  EXPECT_EQ(lmve::freeImage(static_cast<Image*>(nullptr)), SDK_SUCCESS);
  // Every block is released, including the one readImage made; freeing a null record also
  // succeeds.
  EXPECT_EQ(lmve::AlgorithmMemory::getInternalMemSize(), 0);

  // Over a caller buffer only the record is tracked.
  uint8_t own[32];
  // The four-argument form derives stride 8 for width 8 and points plane 0 at the caller's pixels.
  // Only the record itself is released, through Native::free.
  Image* over = lmve::createImage(own, 8, 4, IMAGE_FORMAT_RGBA8888);
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->planes[0].data, own);
  EXPECT_EQ(over->planes[0].stride, 8);
  lmve::Native::free(over, "image_test.cpp", __LINE__);
  EXPECT_EQ(lmve::AlgorithmMemory::getInternalMemSize(), 0);

  standin::LogCapture cap;
  // Invalid sizes return null, log the sizes and leave the tracker empty.
  EXPECT_EQ(lmve::createImage(nullptr, 0, 4, 4, 4, IMAGE_FORMAT_RGBA8888), nullptr);
  EXPECT_TRUE(basetest::hasMessage(cap, "error w 0 h 4 stride 4 scan_line 4"));
  EXPECT_EQ(lmve::AlgorithmMemory::getInternalMemSize(), 0);
}

TEST_F(TrackedTest, ReadImageRefusesShortOrMissingFiles) {
  basetest::TempDir dir;
  // 71 bytes is one short of the 72 the layout needs.
  dir.write("short", std::string(71, 'x'));
  Image img;
  std::memset(&img, 0, sizeof(img));
  const Image before = img;
  standin::LogCapture cap;
  // A short file is refused with the record unchanged and the read buffer released. A missing file
  // or a null path is refused the same way.
  EXPECT_EQ(lmve::readImage(dir.file("short").c_str(), &img, 4, 4, 8, 6,
                            IMAGE_FORMAT_YUV420_SEMIPLANAR_A),
            SDK_INPUT_ARGUMENT_ERR);
  EXPECT_EQ(std::memcmp(&img, &before, sizeof(img)), 0);
  EXPECT_EQ(lmve::AlgorithmMemory::getInternalMemSize(), 0);  // buffer released
  EXPECT_EQ(lmve::readImage(dir.file("none").c_str(), &img, 4, 4, 8, 6,
                            IMAGE_FORMAT_YUV420_SEMIPLANAR_A),
            SDK_INPUT_ARGUMENT_ERR);
  EXPECT_EQ(lmve::readImage(nullptr, &img, 4, 4, 8, 6, IMAGE_FORMAT_RGBA8888),
            SDK_INPUT_ARGUMENT_ERR);
  EXPECT_TRUE(basetest::hasMessage(
      cap, basetest::format("error : path %p image %p w 4 h 4 stride 8 scanLine 6", nullptr,
                            static_cast<void*>(&img))));
}

TEST_F(BaseTest, WriteImageRefusesAnInvalidRecord) {
  basetest::TempDir dir;
  Image img{};
  // A zeroed record fails validation before any file is opened, so none is created.
  EXPECT_EQ(lmve::writeImage(dir.file("x").c_str(), &img), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_FALSE(dir.exists("x"));
  uint8_t buf[16] = {0};
  lmve::setImage(&img, buf, 4, 4, 4, 4, IMAGE_FORMAT_RGBA8888);
  standin::LogCapture cap;
  // A path in a missing directory cannot be opened, giving SDK_FILE_EXIST_ERR, logged with its
  // numeric code and name.
  EXPECT_EQ(lmve::writeImage((dir.path() + "/no/x").c_str(), &img), SDK_FILE_EXIST_ERR);
  EXPECT_TRUE(basetest::hasMessage(cap, "264 SDK_FILE_EXIST_ERR"));
}

TEST_F(BaseTest, PrintfImageLinesCarryTheCallersHead) {
  uint8_t buf[72];
  Image img = validImage(buf);
  standin::LogCapture cap;
  // printfImage logs a header line and one line per plane, each led by tag, number and note;
  // image_info holds width, height, pixel count and total size.
  EXPECT_EQ(lmve::printfImage(&img, "tag", 3, "note"), SDK_SUCCESS);
  const auto msgs = basetest::messages(cap);
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0], "[tag] 3 note num_plane 2 bufferType 3 orientation 0 image_info(4 4 16 72) format 5");
  EXPECT_EQ(msgs[2], basetest::format("[tag] 3 note plane.[1](w:4 h:2 stride:8 scanline:3 data:%p "
                                      "plane_size:24)",
                                      static_cast<void*>(buf + 48)));
  cap.clear();
  // A null record is refused after one line naming it.
  EXPECT_EQ(lmve::printfImage(nullptr, "tag", 3, "note"), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_EQ(basetest::messages(cap).at(0), "algo: image:(nil) \n");
  // At the ERROR log level printfImage writes nothing.
  lmve::LogPrintf::setLogStatus(lmve::LOG_LEVEL_ERROR);
  cap.clear();
  lmve::printfImage(&img, "tag", 3, "note");
  EXPECT_TRUE(cap.lines().empty());
}

// The MSB form keeps each sample's high byte and the LSB form its bits 2 to 9. The count of
// samples converted comes from stride and scanLine, not width and height, and samples past it keep
// their fill.
TEST_F(BaseTest, P010ConvertersTable) {
  using Conv8 = int (*)(uint16_t*, uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                        uint32_t);
  // stride 8, scanLine 4 -> 96/32 = 3 steps of 8 = 24 samples.
  const struct {
    Conv8 fn;
    uint8_t (*rule)(uint16_t);
  } to8[] = {
      {lmve::p010MSB2nv12, [](uint16_t v) { return static_cast<uint8_t>(v >> 8); }},
      {lmve::p010LSB2nv12, [](uint16_t v) { return static_cast<uint8_t>((v >> 2) & 0xFF); }},
  };
  std::vector<uint16_t> src(32);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(0x1234 + i * 0x0571);
  for (const auto& c : to8) {
    std::vector<uint8_t> dst(32, 0xCC);
    ASSERT_EQ(c.fn(src.data(), dst.data(), 1, 1, 1, 1, 8, 4), SDK_SUCCESS);
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(dst[i], c.rule(src[i])) << i;
    for (size_t i = 24; i < 32; ++i) EXPECT_EQ(dst[i], 0xCC) << i;
    // 3 * stride * scanLine below 32: nothing converted.
    std::vector<uint8_t> none(8, 0xCC);
    EXPECT_EQ(c.fn(src.data(), none.data(), 1, 1, 1, 1, 2, 5), SDK_SUCCESS);
    EXPECT_EQ(none, std::vector<uint8_t>(8, 0xCC));
    // A zero height or a null source is refused.
    EXPECT_EQ(c.fn(src.data(), dst.data(), 1, 0, 1, 1, 8, 4), SDK_INPUT_ARGUMENT_ERR);
    EXPECT_EQ(c.fn(nullptr, dst.data(), 1, 1, 1, 1, 8, 4), SDK_INPUT_ARGUMENT_ERR);
  }
  std::vector<uint16_t> lsb(32, 0xCCCC), msb(32, 0xCCCC);
  // p010MSB2LSB shifts right by 6 and LSB2p010MSB left by 6 over the same 24 samples, leaving
  // sample 24 untouched.
  ASSERT_EQ(lmve::p010MSB2LSB(src.data(), lsb.data(), 1, 1, 8, 4), SDK_SUCCESS);
  ASSERT_EQ(lmve::LSB2p010MSB(src.data(), msb.data(), 1, 1, 8, 4), SDK_SUCCESS);
  for (size_t i = 0; i < 24; ++i) {
    EXPECT_EQ(lsb[i], src[i] >> 6);
    EXPECT_EQ(msb[i], static_cast<uint16_t>(src[i] << 6));
  }
  EXPECT_EQ(lsb[24], 0xCCCC);
  EXPECT_EQ(msb[24], 0xCCCC);
  standin::LogCapture cap;
  // A null destination is refused and logged with both pointers and all four sizes.
  EXPECT_EQ(lmve::LSB2p010MSB(src.data(), nullptr, 1, 1, 8, 4), SDK_INPUT_ARGUMENT_ERR);
  EXPECT_TRUE(basetest::hasMessage(
      cap, basetest::format("error msb:%p lsb:%p w:1 h:1 stride:8 scanLine:4", nullptr,
                            static_cast<void*>(src.data()))));
}

}  // namespace
