// Header text through the whole harness: the reader, the parser of every
// record and union found, the layout, the values and the copy into a buffer
// of the size the harness computed. The input is split at form feeds into
// up to eleven header files, one more than the harness reads.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CharacterAnalysis.h"
#include "LogPrintf.h"
#include "SDKStatusCode.h"

namespace {

std::string gFolder;

class FuzzHarness : public CharacterAnalysis {
 public:
  const FileStruct& table() const { return mFileStruct; }
  std::vector<StructBaseDataInfo*>& records() { return mDataInfo; }
  int structIndex() const { return mStructIndex; }
};

void writeFiles(const uint8_t* data, size_t size) {
  for (int i = 0; i <= MAX_FILE_NUM; ++i)
    unlink((gFolder + "f" + std::to_string(i) + ".h").c_str());
  size_t start = 0;
  for (int i = 0; i <= MAX_FILE_NUM && start <= size; ++i) {
    const uint8_t* formFeed = static_cast<const uint8_t*>(memchr(data + start, '\f', size - start));
    const size_t end =
        i == MAX_FILE_NUM || formFeed == nullptr ? size : static_cast<size_t>(formFeed - data);
    FILE* f = std::fopen((gFolder + "f" + std::to_string(i) + ".h").c_str(), "wb");
    if (f == nullptr) abort();
    std::fwrite(data + start, 1, end - start, f);
    std::fclose(f);
    start = end + 1;
  }
}

// After a successful parse every member must lie inside the record's size,
// and the copy into a buffer of that size must take them all.
void checkLayout(FuzzHarness& h, bool sizeFromTable) {
  std::vector<StructBaseDataInfo*>* records = h.getDataInfo();
  long end = 0;
  for (const StructBaseDataInfo* r : *records) {
    if (r == nullptr || r->offset < 0 || r->typeSize < 0) abort();
    end = std::max<long>(end, static_cast<long>(r->offset) + r->typeSize);
  }
  long size = end;
  if (sizeFromTable && !records->empty()) {
    size = h.getCurrentStructSize(h.structIndex(), *records);
    if (size < end) abort();
  }
  std::vector<unsigned char> image(static_cast<size_t>(size) + 1);
  if (h.copyDataInfoToStruct(image.data(), static_cast<size_t>(size), *records) != SDK_SUCCESS)
    abort();
  if (!records->empty() && records->front() != nullptr && records->front()->typeSize > 0) {
    std::vector<unsigned char> one(static_cast<size_t>(records->front()->typeSize));
    h.getElementValue(one.data(), records->front()->name, records->front()->typeSize, *records);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lmve::LogPrintf::mLogLevel = 0;
  char folder[] = "/tmp/lmve_fuzz_headers_XXXXXX";
  if (mkdtemp(folder) == nullptr) abort();
  gFolder = std::string(folder) + "/";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeFiles(data, size);
  FuzzHarness h;
  h.setMaxMin(static_cast<int64_t>(size) - 50, 7);
  if (h.initStructInfo(gFolder.c_str()) != SDK_SUCCESS) return 0;
  const int count = std::min(h.table().numStruct, 8);
  for (int i = 0; i < count; ++i) {
    const StructInfo& entry = h.table().structInfo[i];
    if (entry.structType == STRUCT_TYPE_UNION) {
      if (h.getUnionInfo(i, 0) == SDK_SUCCESS) checkLayout(h, false);
    }
    if (entry.numStructName > 0 && h.getStructInfo(entry.structName[0]) == SDK_SUCCESS)
      checkLayout(h, true);
    h.release();
  }
  return 0;
}
