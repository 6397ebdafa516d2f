// What the binary-cache reader allocates follows the file's length, whatever
// its table claims: pairs that overlap or together claim more than the file
// holds must not make it copy the same bytes again and again. This binary
// replaces the global operator new to count the bytes a call asks for.
#define FAILING_NEW_DEFINE_OPERATORS
#include "AllocationSweep.h"

#include "CacheFileBytes.h"
#include "OCLUtils.h"
#include "OclTestSupport.h"

namespace {

using Binaries = std::vector<std::vector<unsigned char>>;

constexpr uint64_t kVersion = 9;
constexpr uint64_t kMiB = uint64_t(1) << 20;

// A table of the given pairs, padded with bytes to `fileSize`.
std::string cacheFile(const std::vector<std::pair<uint64_t, uint64_t>>& pairs, uint64_t fileSize) {
  std::string out;
  ocltest::appendLE(out, kVersion, 8);
  ocltest::appendLE(out, pairs.size(), 8);
  for (const auto& [offset, size] : pairs) {
    ocltest::appendLE(out, offset, 8);
    ocltest::appendLE(out, size, 8);
  }
  out.resize(fileSize, 'b');
  return out;
}

std::vector<std::pair<uint64_t, uint64_t>> pairsOf(uint64_t count, uint64_t fileSize, bool eachToTheEnd) {
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  const uint64_t tableEnd = 16 + 16 * count;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t offset = eachToTheEnd ? tableEnd + i * 1024 : 0;
    pairs.emplace_back(offset, fileSize - offset);
  }
  return pairs;
}

TEST(CacheReaderMemory, GrowsNoFasterThanTheFile) {
  const std::vector<std::string> quarters(4, std::string(512 * 1024, 'q'));
  std::vector<std::pair<uint64_t, uint64_t>> emptyPairs(65535, {kMiB, 0});
  const struct {
    const char* name;
    std::string bytes;
    int status;
  } cases[] = {
      {"16 pairs spanning the whole file", cacheFile(pairsOf(16, 2 * kMiB, false), 2 * kMiB), SDK_FILE_READ_ERR},
      {"64 pairs each running to the file's end", cacheFile(pairsOf(64, 2 * kMiB, true), 2 * kMiB),
       SDK_FILE_READ_ERR},
      {"four binaries laid out by the writer", ocltest::binaryCacheFile(kVersion, quarters), SDK_SUCCESS},
      {"65,535 empty binaries at the end of a 1 MiB file", cacheFile(emptyPairs, kMiB), SDK_SUCCESS},
  };
  basetest::TempDir dir;
  const std::string path = dir.file("cache");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("cache", c.bytes);
    Binaries binaries;
    const failnew::SweepRun run =
        failnew::runFailingAt(0, [&] { return loadProgramsBinaryFromCache(path.c_str(), binaries, kVersion); });
    EXPECT_FALSE(run.escaped);
    EXPECT_EQ(run.status, c.status);
    // The file, its table, the copies and the list's own records: a few
    // times the file, never a multiple of what the table claims.
    EXPECT_LE(failnew::gCountedBytes.load(), 8 * c.bytes.size() + 64 * 1024);
    if (c.status != SDK_SUCCESS) {
      EXPECT_TRUE(binaries.empty());
    }
  }
}

}  // namespace
