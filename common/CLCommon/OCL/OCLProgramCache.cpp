// The two program-binary cache file formats. Readers check every count, size
// and offset that the file holds against the file's real length, in 64-bit
// arithmetic, before they copy anything, and hand the binaries over only when
// the whole file passed.
#include <algorithm>
#include <cstdio>
#include <new>

#include "ByteOrder.h"
#include "CacheFile.h"
#include "LogPrintf.h"
#include "OCLUtils.h"

using MurelOCL::kCacheSizeLimit;
using MurelOCL::WholeFile;

namespace {

// Programs-file header: four 32-bit version words at bytes 0..15, the program count at 16 and a
// zero word at 20, all little-endian; a 4-byte size per program follows, then the binaries back to
// back.
constexpr uint64_t kProgramsHeaderSize = 24;
// Cache-file header: a 64-bit version and a 64-bit count, followed by a table of 64-bit
// offset/size pairs, 16 bytes each, and then the binaries.
constexpr uint64_t kCacheHeaderSize = 16;
constexpr const char* kLoadCache = "loadProgramsBinaryFromCache";

const char* orNullptr(const char* text) { return text != nullptr ? text : "nullptr"; }

cl_int binarySize(cl_program program, size_t* size) {
  *size = 0;
  return clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof(*size), size, nullptr);
}

cl_int binaryInto(cl_program program, unsigned char* destination, size_t* lengthReturned) {
  // CL_PROGRAM_BINARIES takes an array of destination pointers, one per device; the library copies
  // the binary into the memory pointed to, which must already have room for the size binarySize
  // reported.
  unsigned char* binaries[1] = {destination};
  return clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(binaries), binaries, lengthReturned);
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// The writer lays each binary over bytes of its own after the table. A table
// whose pairs share bytes, or claim more than follows the table, would make
// the copies outgrow the file, so it is refused before anything is copied.
// Empty binaries share nothing and may lie anywhere in the file.
int checkBinariesFitTheFile(const Ranges& ranges, uint64_t bytesAfterTable) {
  uint64_t claimed = 0;  // each size is below 2^32 and there are fewer than 2^28 pairs
  for (const auto& range : ranges) claimed += range.second;
  // Binaries that do not overlap cannot together exceed the bytes after the table; checking the
  // sum first refuses such a table before any allocation or sort.
  if (claimed > bytesAfterTable) {
    LMVE_LOGE("%s wrong cache: binaries claim %zu bytes, %zu follow the table", kLoadCache,
              static_cast<size_t>(claimed), static_cast<size_t>(bytesAfterTable));
    return SDK_FILE_READ_ERR;
  }
  std::vector<uint32_t> byOffset;
  try {
    byOffset.reserve(ranges.size());
  } catch (const std::bad_alloc&) {
    LMVE_LOGE("%s no memory for %zu entries", kLoadCache, ranges.size());
    return SDK_FILE_READ_ERR;
  }
  // Empty binaries are left out of the overlap test.
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].second != 0) byOffset.push_back(static_cast<uint32_t>(i));
  }
  // std::sort allocates nothing, unlike a stable sort.
  std::sort(byOffset.begin(), byOffset.end(), [&](uint32_t a, uint32_t b) {
    // Ties on offset are broken by index so the order is total; two non-empty ranges with the same
    // offset end up as neighbours and fail the test below.
    return ranges[a].first != ranges[b].first ? ranges[a].first < ranges[b].first : a < b;
  });
  // Sorted by start, any overlap shows between neighbours: if A overlaps a later C, every B
  // starting between them also starts before A ends. For example, (40,10) followed by (45,5) is
  // refused because 45 < 50.
  for (size_t k = 1; k < byOffset.size(); ++k) {
    const auto& before = ranges[byOffset[k - 1]];
    if (ranges[byOffset[k]].first < before.first + before.second) {
      LMVE_LOGE("%s wrong cache: binaries %u and %u overlap", kLoadCache, byOffset[k - 1], byOffset[k]);
      return SDK_FILE_READ_ERR;
    }
  }
  return SDK_SUCCESS;
}

}  // namespace

// The whole image is built in memory first, and the file is opened only after every query and
// allocation succeeded, so those failures leave no file; the image is then written with one
// fwrite.
int _save_programs_file(std::vector<cl_program> programs, const char* path, unsigned version0,
                        unsigned version1, unsigned version2, unsigned version3) {
  if (path == nullptr) {
    LMVE_LOGE("Invalid programs file: nullptr");
    return SDK_INVALID_ARGUMENT_ERR;
  }
  const int count = static_cast<int>(programs.size());
  // For two binaries of 100 and 60 bytes the header is 24 + 8 = 32, the first binary takes bytes
  // 32..131, the second 132..191, and the total is 192.
  const uint64_t headerSize = kProgramsHeaderSize + 4 * uint64_t(count);

  // Sizes are laid out once; the second pass must find the same ones, so the
  // library never writes past the slot it was given.
  std::vector<size_t> sizes;
  try {
    sizes.assign(programs.size(), 0);
  } catch (const std::bad_alloc&) {
    LMVE_LOGE("Programs file: no memory for %d sizes", count);
    return SDK_FAILURE;
  }
  uint64_t total = headerSize;
  for (int i = 0; i < count; ++i) {
    const cl_int err = binarySize(programs[i], &sizes[i]);
    // A failed query, a zero-length binary or one at or above kCacheSizeLimit refuses the whole
    // save.
    if (err != CL_SUCCESS || sizes[i] == 0 || sizes[i] >= kCacheSizeLimit) {
      LMVE_LOGE("clGetProgramInfo failed: i=%d, length = %zu", i, sizes[i]);
      return SDK_FAILURE;
    }
    total += sizes[i];
  }

  std::vector<unsigned char> image;
  try {
    image.assign(static_cast<size_t>(total), 0);
  } catch (const std::bad_alloc&) {
    LMVE_LOGE("Programs file image of %zu bytes cannot be allocated", static_cast<size_t>(total));
    return SDK_FAILURE;
  }
  MurelOCL::storeLE32(&image[0], version0);
  MurelOCL::storeLE32(&image[4], version1);
  MurelOCL::storeLE32(&image[8], version2);
  MurelOCL::storeLE32(&image[12], version3);
  MurelOCL::storeLE32(&image[16], static_cast<uint32_t>(count));
  MurelOCL::storeLE32(&image[20], 0);

  size_t position = static_cast<size_t>(headerSize);
  for (int i = 0; i < count; ++i) {
    size_t size = 0;
    cl_int err = binarySize(programs[i], &size);
    size_t lengthReturned = 0;
    // The copy is made only when the second size matches the first pass, because only that size
    // has room laid out in the image.
    if (err == CL_SUCCESS && size == sizes[i]) {
      MurelOCL::storeLE32(&image[kProgramsHeaderSize + 4 * size_t(i)], static_cast<uint32_t>(size));
      err = binaryInto(programs[i], &image[position], &lengthReturned);
    } else if (err == CL_SUCCESS) {
      err = CL_INVALID_PROGRAM;  // the binary changed between the two passes
    }
    if (err != CL_SUCCESS) {
      LMVE_LOGE("glGetProgramBinary i = %d faild with err: %d, length: %zu, ret_len: %zu", i, err, size,
                lengthReturned);
      return SDK_FAILURE;
    }
    position += size;
  }

  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    LMVE_LOGE("Open program file %s failed", path);
    return SDK_INVALID_ARGUMENT_ERR;
  }
  const size_t written = std::fwrite(image.data(), 1, image.size(), file);
  const bool closed = MurelOCL::closeAfterWrite(file);
  // A short write or failed close is reported as an error, and the file that was written stays in
  // place.
  if (written < image.size() || !closed) {
    LMVE_LOGE("Write file %s failed, only %zu write, exptect %ld", path, written, static_cast<long>(image.size()));
    return SDK_INVALID_ARGUMENT_ERR;
  }
  return SDK_SUCCESS;
}

// Reads the whole file, then checks versions, count and sizes before anything is copied; no
// refusal before appendBinaries touches `binaries`.
int _load_programs_from_file(const char* path, int programCount, unsigned version0, unsigned version1,
                             unsigned version2, unsigned version3,
                             std::vector<std::vector<unsigned char>>& binaries) {
  if (path == nullptr) {
    LMVE_LOGE("Invalid programs file: nullptr");
    return SDK_INVALID_ARGUMENT_ERR;
  }
  const WholeFile file = MurelOCL::readWholeFile(path);
  switch (file.outcome) {
    case WholeFile::kOpenFailed:
      LMVE_LOGE("Open program file %s failed", path);
      return SDK_INVALID_ARGUMENT_ERR;
    case WholeFile::kNotRegular:
      LMVE_LOGE("Read file %s failed, not a regular file", path);
      return SDK_INVALID_ARGUMENT_ERR;
    case WholeFile::kEmpty:
      LMVE_LOGE("Invalid file size %ld", file.size);
      return SDK_INVALID_ARGUMENT_ERR;
    case WholeFile::kShortRead:
      LMVE_LOGE("Read file %s failed, only %zu read, exptect %ld", path, file.bytesRead, file.size);
      return SDK_INVALID_ARGUMENT_ERR;
    case WholeFile::kNoMemory:
      LMVE_LOGE("Programs file %s of %ld bytes cannot be read into memory", path, file.size);
      return SDK_MEMORY_ALLOCATE_ERR;
    case WholeFile::kTooLarge:
    // A too-large file falls through to the size check below, which refuses it with SDK_FAILURE.
    case WholeFile::kRead:
      break;
  }
  const uint64_t fileSize = static_cast<uint64_t>(file.size);
  // A negative count can match no file; it is measured as 0 for the messages.
  const uint64_t count = programCount > 0 ? uint64_t(programCount) : 0;
  const uint64_t headerSize = kProgramsHeaderSize + 4 * count;
  // The header must be present before any of its words is read.
  if (file.outcome == WholeFile::kTooLarge || fileSize < kProgramsHeaderSize) {
    LMVE_LOGE("Invalid file size %ld, should be %zu", file.size, static_cast<size_t>(headerSize));
    return SDK_FAILURE;
  }

  const unsigned char* data = file.data.data();
  const unsigned stored[4] = {MurelOCL::loadLE32(data), MurelOCL::loadLE32(data + 4),
                              MurelOCL::loadLE32(data + 8), MurelOCL::loadLE32(data + 12)};
  if (stored[0] != version0 || stored[1] != version1 || stored[2] != version2 || stored[3] != version3) {
    LMVE_LOGE("Invalid program binary version %u-%u-%u-%u, should be %u-%u-%u-%u", stored[0], stored[1],
              stored[2], stored[3], version0, version1, version2, version3);
    return SDK_FAILURE;
  }
  const uint32_t storedCount = MurelOCL::loadLE32(data + 16);
  // The stored count must equal the caller's exactly; a negative programCount matches no file.
  if (programCount < 0 || storedCount != uint64_t(programCount)) {
    LMVE_LOGE("Invalid program count %u", storedCount);
    return SDK_FAILURE;
  }
  // Only after this check does the size table lie inside the file.
  if (fileSize < headerSize) {
    LMVE_LOGE("Invalid file size %ld, should be %zu", file.size, static_cast<size_t>(headerSize));
    return SDK_FAILURE;
  }

  Ranges ranges;
  try {
    ranges.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    LMVE_LOGE("Programs file %s: no memory for %u entries", path, storedCount);
    return SDK_MEMORY_ALLOCATE_ERR;
  }
  // Fewer than 2^31 sizes under 2^32 each: the sum cannot wrap in 64 bits.
  uint64_t expected = headerSize;
  // Offsets are not stored: each binary starts where the previous one ended, so the running sum
  // gives each offset.
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t size = MurelOCL::loadLE32(data + kProgramsHeaderSize + 4 * i);
    ranges.emplace_back(expected, size);
    expected += size;
  }
  // The sizes must account for every byte. Count 2 with sizes 100 and 60 needs exactly 32 + 160 =
  // 192 bytes, and a longer or shorter file is refused.
  if (expected != fileSize) {
    LMVE_LOGE("Invalid file size %ld, should be %zu", file.size, static_cast<size_t>(expected));
    return SDK_FAILURE;
  }
  if (!MurelOCL::appendBinaries(file.data, ranges, binaries)) {
    LMVE_LOGE("Programs file %s: no memory for its binaries", path);
    return SDK_MEMORY_ALLOCATE_ERR;
  }
  return SDK_SUCCESS;
}

// The image starts as a zeroed header and table, each binary is appended behind it, and the table
// is stored over the front last; the file is written in one go.
int saveProgramsBinaryToCache(std::vector<cl_program> programs, const char* path, unsigned long version) {
  if (path == nullptr) {
    LMVE_LOGE("open file %s failed, ret: %s!", orNullptr(path), statusToString(SDK_FILE_OPEN_ERR));
    return SDK_FILE_OPEN_ERR;
  }
  const uint64_t count = programs.size();
  std::vector<uint64_t> table;
  std::vector<unsigned char> image;
  try {
    table.assign(static_cast<size_t>(2 + 2 * count), 0);
    table[0] = version;
    table[1] = count;
    // Because the image starts as header plus table, the first binary's offset is the table's end:
    // one program of 50 bytes gets offset 32 and makes an 82-byte image.
    image.assign(static_cast<size_t>(kCacheHeaderSize + 16 * count), 0);
    for (uint64_t i = 0; i < count; ++i) {
      size_t size = 0;
      cl_int err = binarySize(programs[i], &size);
      // checkErr returns false on a failed status, and the save stops with SDK_FAILURE.
      if (!checkErr(err, "CL_PROGRAM_BINARY_SIZES", false)) return SDK_FAILURE;
      if (size >= kCacheSizeLimit) {
        LMVE_LOGE("Binary %zu of %zu bytes is too large for a cache file", static_cast<size_t>(i), size);
        return SDK_FAILURE;
      }
      // The offset is the image length before it grows, so binaries are packed in order; a failing
      // resize throws bad_alloc, which the handler below turns into SDK_FAILURE.
      const size_t offset = image.size();
      image.resize(offset + size, 0);
      err = binaryInto(programs[i], image.data() + offset, nullptr);
      if (!checkErr(err, "CL_PROGRAM_BINARIES", false)) return SDK_FAILURE;
      table[2 + 2 * i] = offset;
      table[3 + 2 * i] = size;
    }
  } catch (const std::bad_alloc&) {
    LMVE_LOGE("Binary cache image cannot be allocated");
    return SDK_FAILURE;
  }
  // The table is written only after every offset and size is known, in little-endian order over
  // the zeroed front of the image.
  for (size_t i = 0; i < table.size(); ++i) MurelOCL::storeLE64(&image[8 * i], table[i]);

  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    LMVE_LOGE("open file %s failed, ret: %s!", path, statusToString(SDK_FILE_OPEN_ERR));
    return SDK_FILE_OPEN_ERR;
  }
  const size_t written = std::fwrite(image.data(), 1, image.size(), file);
  const bool closed = MurelOCL::closeAfterWrite(file);
  if (written != image.size() || !closed) {
    LMVE_LOGE("remove file %s caused by written size %zu can't match target size %zu", path, written,
              image.size());
    // A short write or failed close removes the file, so when the removal succeeds no partial
    // cache is left for the loader.
    std::remove(path);
    return SDK_FILE_WRITE_ERR;
  }
  return SDK_SUCCESS;
}

// Reads a file in the cache format, checks the header, every pair and the pairs against each
// other, and only then copies the binaries out; each refusal before appendBinaries leaves
// `binaries` untouched.
int loadProgramsBinaryFromCache(const char* path, std::vector<std::vector<unsigned char>>& binaries,
                                unsigned long versionNum) {
  if (path == nullptr) {
    LMVE_LOGE("%s open %s fail", kLoadCache, orNullptr(path));
    return SDK_FILE_OPEN_ERR;
  }
  const WholeFile file = MurelOCL::readWholeFile(path);
  switch (file.outcome) {
    case WholeFile::kOpenFailed:
      LMVE_LOGE("%s open %s fail", kLoadCache, path);
      return SDK_FILE_OPEN_ERR;
    case WholeFile::kNotRegular:
      LMVE_LOGE("%s read %s fail, not a regular file", kLoadCache, path);
      return SDK_FILE_READ_ERR;
    case WholeFile::kEmpty:
    case WholeFile::kTooLarge:
      LMVE_LOGE("ftell return %ld", file.size);
      return SDK_FILE_READ_ERR;
    case WholeFile::kShortRead:
    case WholeFile::kNoMemory:
      LMVE_LOGE("read %zu bytes, should be %zu bytes", file.bytesRead, static_cast<size_t>(file.size));
      return SDK_FILE_READ_ERR;
    case WholeFile::kRead:
      break;
  }
  const uint64_t fileSize = file.data.size();
  const unsigned char* data = file.data.data();
  // Version and count are read only when the file is long enough to hold them; otherwise they stay
  // 0 and the check below refuses the file.
  const uint64_t storedVersion = fileSize >= 8 ? MurelOCL::loadLE64(data) : 0;
  const uint64_t count = fileSize >= kCacheHeaderSize ? MurelOCL::loadLE64(data + 8) : 0;
  // A count of 0 is refused, so a cache with no programs never loads.
  if (fileSize < kCacheHeaderSize || storedVersion != versionNum || count == 0) {
    LMVE_LOGE("%s error:wrong fromat. filedata.size()=%zu pnum[0]%zu versionNum=%zu programNums=%zu", kLoadCache,
              static_cast<size_t>(fileSize), static_cast<size_t>(storedVersion), static_cast<size_t>(versionNum),
              static_cast<size_t>(count));
    return SDK_FILE_READ_ERR;
  }
  // The pair table must lie inside the file before a pair is read.
  if (count > (fileSize - kCacheHeaderSize) / 16) {
    LMVE_LOGE("%s wrong cache", kLoadCache);
    return SDK_FILE_READ_ERR;
  }
  // The table may be as large as the file itself: its room is asked for
  // like the file's, and its absence refuses the file.
  Ranges ranges;
  try {
    ranges.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    LMVE_LOGE("%s no memory for %zu entries", kLoadCache, static_cast<size_t>(count));
    return SDK_FILE_READ_ERR;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t offset = MurelOCL::loadLE64(data + kCacheHeaderSize + 16 * i);
    const uint64_t size = MurelOCL::loadLE64(data + kCacheHeaderSize + 16 * i + 8);
    // Offsets are stored signed; a negative one is far above any file length.
    if (size >= kCacheSizeLimit || size > fileSize || offset > fileSize - size) {
      LMVE_LOGE("%s wrong cache", kLoadCache);
      return SDK_FILE_READ_ERR;
    }
    ranges.emplace_back(offset, size);
  }
  // The bytes after the table bound all binaries together: a 100-byte file with 2 pairs leaves 100
  // - 16 - 32 = 52 bytes.
  if (const int fit = checkBinariesFitTheFile(ranges, fileSize - kCacheHeaderSize - 16 * count); fit != SDK_SUCCESS) {
    return fit;
  }
  // Copying starts only after every pair passed; a false return is logged as a read of 0 bytes and
  // refuses the file.
  if (!MurelOCL::appendBinaries(file.data, ranges, binaries)) {
    LMVE_LOGE("read %zu bytes, should be %zu bytes", static_cast<size_t>(0), static_cast<size_t>(fileSize));
    return SDK_FILE_READ_ERR;
  }
  LMVE_LOGD("%s get size:%zu", kLoadCache, binaries.size());
  return SDK_SUCCESS;
}
