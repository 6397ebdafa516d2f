/*
 * Reads a cache file into memory in one pass and returns a distinct outcome for each way that can
 * fail. It copies already checked byte ranges out of that data into separate binaries, appending
 * all of them or none. It also closes written files without losing the errors that only the flush
 * reports.
 */
#include "CacheFile.h"

#include <new>
#include <stdexcept>

#include "RegularFile.h"

namespace MurelOCL {

WholeFile readWholeFile(const char* path) {
  WholeFile file;
  lmve::RegularFileOpen opened;
  FILE* stream = lmve::openRegularFile(path, &opened);
  if (stream == nullptr) {
    file.outcome = opened == lmve::RegularFileOpen::kNotRegular ? WholeFile::kNotRegular : WholeFile::kOpenFailed;
    return file;
  }
  std::fseek(stream, 0, SEEK_END);
  // ftell gives -1 on failure, which falls into kEmpty below together with a zero length.
  file.size = std::ftell(stream);
  std::rewind(stream);
  if (file.size <= 0) {
    file.outcome = WholeFile::kEmpty;
  } else if (static_cast<uint64_t>(file.size) >= kCacheSizeLimit) {
    file.outcome = WholeFile::kTooLarge;
  } else {
    try {
      // A failed allocation throws bad_alloc, which becomes kNoMemory; the stream is still closed
      // below.
      file.data.assign(static_cast<size_t>(file.size), 0);
      file.bytesRead = std::fread(file.data.data(), 1, file.data.size(), stream);
      file.outcome = file.bytesRead == file.data.size() ? WholeFile::kRead : WholeFile::kShortRead;
    } catch (const std::bad_alloc&) {
      file.outcome = WholeFile::kNoMemory;
    }
  }
  // Reached on every path after a successful open, including the bad_alloc one.
  std::fclose(stream);
  return file;
}

bool appendBinaries(const std::vector<unsigned char>& data, const std::vector<std::pair<uint64_t, uint64_t>>& ranges,
                    std::vector<std::vector<unsigned char>>& binaries) {
  try {
    std::vector<std::vector<unsigned char>> read;
    read.reserve(ranges.size());
    for (const auto& range : ranges) {
      // Offsets and sizes are trusted as given; appendBinaries does not check them against
      // data.size().
      const auto first = data.begin() + static_cast<std::ptrdiff_t>(range.first);
      read.emplace_back(first, first + static_cast<std::ptrdiff_t>(range.second));
    }
    // After the reserve nothing can fail: moving a byte vector does not throw.
    binaries.reserve(binaries.size() + read.size());
    for (auto& binary : read) binaries.push_back(std::move(binary));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

bool closeAfterWrite(FILE* file) {
  const bool flushed = std::fflush(file) == 0;
  // The flush runs first and fclose always runs, even after a failed flush; the result is true
  // only when both succeed.
  return std::fclose(file) == 0 && flushed;
}

}  // namespace MurelOCL
