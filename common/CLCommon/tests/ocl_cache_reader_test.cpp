// The two cache-file readers over well-formed and malformed files: every
// count, size and offset is checked against the file's length, a refused file
// leaves the caller's list exactly as it was, and an accepted one appends
// behind what the list held.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "CacheFileBytes.h"
#include "OCLUtils.h"
#include "OclTestSupport.h"

namespace {

using Binaries = std::vector<std::vector<unsigned char>>;

// Four version words: readPrograms passes them to the programs reader and programsHeader writes
// them, so a file built elsewhere with fourthDiffers (7-0-0-2) fails only on its last word.
const uint32_t kVersion[4] = {7, 0, 0, 1};
const std::vector<unsigned char> kEarlier = {0xEE, 0xEE};  // already in the caller's list

// Little-endian encoders of width 4 and 8, used to hand-build the malformed files that the file
// builders would not write.
std::string le32(uint32_t v) {
  std::string out;
  ocltest::appendLE(out, v, 4);
  return out;
}
std::string le64(uint64_t v) {
  std::string out;
  ocltest::appendLE(out, v, 8);
  return out;
}

// A programs-file header with the test's version and any count.
std::string programsHeader(uint32_t count) {
  // The header is 24 bytes: four version words, the count and a zero word; the header-cut loop
  // below stops at length 23 for that reason.
  std::string out;
  for (uint32_t word : kVersion) out += le32(word);
  return out + le32(count) + le32(0);
}

// One reader scenario: the status expected, the single error line expected, and the strings the
// reader must append after kEarlier.
struct ReaderCase {
  std::string name;
  std::string bytes;  // file content; "<missing>" for no file
  int expectedStatus;
  std::string expectedError;  // the error line, "{}" standing for the path
  std::vector<std::string> appended;
};

class CacheReaderTest : public ::testing::Test {
 protected:
  // Sets the log status to 63, under which the readers' error lines reach the LogCapture that run
  // compares against.
  void SetUp() override { lmve::LogPrintf::setLogStatus(63); }

  template <typename Read>
  void run(const ReaderCase& c, Read read) {
    SCOPED_TRACE(c.name);
    const std::string path = mDir.file("cache");
    // Removes the previous case's file so that a "<missing>" case really finds no file at that
    // path.
    std::remove(path.c_str());
    if (c.bytes != "<missing>") mDir.write("cache", c.bytes);
    // The list starts non-empty so that each case can tell a refusal, which must leave only
    // kEarlier, from an acceptance, which must append behind it.
    Binaries binaries = {kEarlier};
    standin::LogCapture capture;
    EXPECT_EQ(read(path.c_str(), binaries), c.expectedStatus);
    Binaries expected = {kEarlier};
    for (const auto& b : ocltest::byteVectors(c.appended)) expected.push_back(b);
    EXPECT_EQ(binaries, expected);
    std::string error = c.expectedError;
    // Only the first "{}" is replaced by the temporary path, because that path is not known when
    // the cases are built.
    if (const size_t at = error.find("{}"); at != std::string::npos) error.replace(at, 2, path);
    const auto errors = ocltest::errorMessages(capture);
    // An empty expected error means the call must log no error line at all, not merely a different
    // one.
    if (error.empty()) {
      EXPECT_TRUE(errors.empty());
    } else {
      EXPECT_EQ(errors, std::vector<std::string>{error});
    }
  }

  basetest::TempDir mDir;
};

// Gives the programs reader the same (path, list) shape as the cache reader, with the program
// count the caller expects passed separately.
int readPrograms(const char* path, Binaries& binaries, int programCount) {
  return _load_programs_from_file(path, programCount, kVersion[0], kVersion[1], kVersion[2], kVersion[3], binaries);
}

TEST_F(CacheReaderTest, ProgramsFile) {
  // Two programs give 50 bytes: a 24-byte header, two 4-byte sizes, then 12 and 6 bytes of binary.
  // The length cases check against this total.
  const std::string two = ocltest::programsFile(kVersion, {"first binary", "second"});
  const uint32_t fourthDiffers[4] = {7, 0, 0, 2};
  // Each case is paired with the program count handed to the reader. The expected sizes follow
  // from that count, e.g. 2^30 programs need 24 + 4 * 2^30 = 4294967320 bytes, and an all-ones
  // count with -1 expected is refused as count 4294967295.
  std::vector<std::pair<ReaderCase, int>> cases = {
      {{"two programs", two, SDK_SUCCESS, "", {"first binary", "second"}}, 2},
      {{"no program", ocltest::programsFile(kVersion, {}), SDK_SUCCESS, "", {}}, 0},
      {{"no program where one is expected", ocltest::programsFile(kVersion, {}), SDK_FAILURE,
        "Invalid program count 0", {}}, 1},
      {{"missing", "<missing>", SDK_INVALID_ARGUMENT_ERR, "Open program file {} failed", {}}, 2},
      {{"empty", "", SDK_INVALID_ARGUMENT_ERR, "Invalid file size 0", {}}, 2},
      {{"one byte longer", two + "x", SDK_FAILURE, "Invalid file size 51, should be 50", {}}, 2},
      {{"one byte shorter", two.substr(0, two.size() - 1), SDK_FAILURE, "Invalid file size 49, should be 50", {}}, 2},
      {{"fourth version word", ocltest::programsFile(fourthDiffers, {"a", "b"}), SDK_FAILURE,
        "Invalid program binary version 7-0-0-2, should be 7-0-0-1", {}}, 2},
      {{"size table cut", programsHeader(2) + le32(12), SDK_FAILURE, "Invalid file size 28, should be 32", {}}, 2},
      {{"sizes past 4 GiB in sum", programsHeader(2) + le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + "data", SDK_FAILURE,
        "Invalid file size 36, should be 8589934622", {}}, 2},
      {{"count of a billion", programsHeader(1u << 30) + "xxxx", SDK_FAILURE,
        "Invalid file size 28, should be 4294967320", {}}, 1 << 30},
      {{"count that reads as -1", programsHeader(0xFFFFFFFF) + "xxxx", SDK_FAILURE, "Invalid program count 4294967295",
        {}}, -1},
  };
  // Every length short of the header.
  for (size_t length = 1; length < 24; ++length) {
    // Every cut length reports an expected size of 32, the 24-byte header plus two 4-byte sizes
    // for the expected count of 2, whatever part of the header survived.
    cases.push_back({{"header cut at " + std::to_string(length), two.substr(0, length), SDK_FAILURE,
                      "Invalid file size " + std::to_string(length) + ", should be 32", {}}, 2});
  }
  for (const auto& [c, programCount] : cases) {
    // The init-capture copies the structured binding, since a structured binding cannot be
    // captured by name before C++20.
    run(c, [programCount = programCount](const char* path, Binaries& b) { return readPrograms(path, b, programCount); });
  }

  // Outside run: a null path and a folder path must both be refused, and the list must still hold
  // only kEarlier.
  Binaries untouched = {kEarlier};
  standin::LogCapture capture;
  EXPECT_EQ(readPrograms(nullptr, untouched, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(ocltest::errorMessages(capture), std::vector<std::string>{"Invalid programs file: nullptr"});
  EXPECT_NE(readPrograms(mDir.path().c_str(), untouched, 0), SDK_SUCCESS) << "a folder";
  EXPECT_EQ(untouched, Binaries{kEarlier});
}

TEST_F(CacheReaderTest, BinaryCacheFile) {
  constexpr uint64_t kCacheVersion = 9;
  // Cache layout: an 8-byte version and count, then one 16-byte (offset, size) pair per binary,
  // with offsets counted from the file's start. Two binaries put the data at 48, giving 66 bytes.
  const std::string two = ocltest::binaryCacheFile(kCacheVersion, {"first binary", "second"});
  const std::string header = le64(kCacheVersion) + le64(1);
  const std::string wrongCache = "loadProgramsBinaryFromCache wrong cache";
  auto wrongFormat = [](size_t size, uint64_t version, uint64_t count) {
    return "loadProgramsBinaryFromCache error:wrong fromat. filedata.size()=" + std::to_string(size) +
           " pnum[0]" + std::to_string(version) + " versionNum=9 programNums=" + std::to_string(count);
  };
  auto overlap = [](int first, int second) {
    return "loadProgramsBinaryFromCache wrong cache: binaries " + std::to_string(first) + " and " +
           std::to_string(second) + " overlap";
  };
  auto claimsTooMuch = [](uint64_t claimed, uint64_t held) {
    return "loadProgramsBinaryFromCache wrong cache: binaries claim " + std::to_string(claimed) + " bytes, " +
           std::to_string(held) + " follow the table";
  };
  // Offsets may point anywhere, even into the header, but the sizes together must fit in the bytes
  // after the table. For example, with two pairs the table ends at 48, a 50-byte file leaves 2
  // bytes, and two 2-byte claims fail as 4 against 2.
  std::vector<ReaderCase> cases = {
      {"two programs", two, SDK_SUCCESS, "", {"first binary", "second"}},
      {"empty binary", ocltest::binaryCacheFile(kCacheVersion, {"", "x"}), SDK_SUCCESS, "", {"", "x"}},
      {"pair over the header, bytes to spare after the table", header + le64(0) + le64(16) + std::string(16, 'p'),
       SDK_SUCCESS, "", {header}},
      {"pairs out of order", le64(kCacheVersion) + le64(2) + le64(50) + le64(2) + le64(48) + le64(2) + "abcd",
       SDK_SUCCESS, "", {"cd", "ab"}},
      {"empty binary at the file's end", le64(kCacheVersion) + le64(2) + le64(48) + le64(1) + le64(49) + le64(0) + "a",
       SDK_SUCCESS, "", {"a", ""}},
      {"empty binary inside another", le64(kCacheVersion) + le64(2) + le64(48) + le64(2) + le64(49) + le64(0) + "ab",
       SDK_SUCCESS, "", {"ab", ""}},
      {"pair over the header, nothing after the table", header + le64(0) + le64(16), SDK_FILE_READ_ERR,
       claimsTooMuch(16, 0), {}},
      {"two pairs to the same bytes", le64(kCacheVersion) + le64(2) + le64(48) + le64(1) + le64(48) + le64(1) + "xy",
       SDK_FILE_READ_ERR, overlap(0, 1), {}},
      {"pairs overlapping by one byte",
       le64(kCacheVersion) + le64(2) + le64(48) + le64(2) + le64(49) + le64(2) + "abcd", SDK_FILE_READ_ERR,
       overlap(0, 1), {}},
      {"claims more than follows the table", le64(kCacheVersion) + le64(2) + le64(16) + le64(2) + le64(48) + le64(2) +
       "ab", SDK_FILE_READ_ERR, claimsTooMuch(4, 2), {}},
      {"missing", "<missing>", SDK_FILE_OPEN_ERR, "loadProgramsBinaryFromCache open {} fail", {}},
      {"empty", "", SDK_FILE_READ_ERR, "ftell return 0", {}},
      {"no program", ocltest::binaryCacheFile(kCacheVersion, {}), SDK_FILE_READ_ERR, wrongFormat(16, 9, 0), {}},
      {"other version", ocltest::binaryCacheFile(8, {"a"}), SDK_FILE_READ_ERR, wrongFormat(33, 8, 1), {}},
      {"one byte beyond the end", two.substr(0, two.size() - 1), SDK_FILE_READ_ERR, wrongCache, {}},
      {"pair table cut", header + le64(24), SDK_FILE_READ_ERR, wrongCache, {}},
      {"count past the table", le64(kCacheVersion) + le64(2) + le64(32) + le64(1) + "x", SDK_FILE_READ_ERR,
       wrongCache, {}},
      {"count of 2^63", le64(kCacheVersion) + le64(uint64_t(1) << 63) + le64(32) + le64(1) + "x", SDK_FILE_READ_ERR,
       wrongCache, {}},
      {"count of 2^64 - 1", le64(kCacheVersion) + le64(~uint64_t(0)) + le64(32) + le64(1) + "x", SDK_FILE_READ_ERR,
       wrongCache, {}},
      {"negative offset", header + le64(uint64_t(1) << 63) + le64(1) + "x", SDK_FILE_READ_ERR, wrongCache, {}},
      {"offset and size wrap 64 bits", header + le64(32) + le64(~uint64_t(0) - 16) + "x", SDK_FILE_READ_ERR,
       wrongCache, {}},
      {"size of 4 GiB", header + le64(0) + le64(uint64_t(1) << 32) + "x", SDK_FILE_READ_ERR, wrongCache, {}},
      {"size just under 4 GiB", header + le64(0) + le64(0xFFFFFFFF) + "x", SDK_FILE_READ_ERR, wrongCache, {}},
      {"second pair bad, first good", le64(kCacheVersion) + le64(2) + le64(48) + le64(1) + le64(48) + le64(2) + "x",
       SDK_FILE_READ_ERR, wrongCache, {}},
  };
  // A cut before byte 8 is expected to report version 0, and any cut reports count 0, as
  // wrongFormat's arguments show.
  for (size_t length = 1; length < 16; ++length) {
    const uint64_t version = length >= 8 ? kCacheVersion : 0;
    cases.push_back({"header cut at " + std::to_string(length), two.substr(0, length), SDK_FILE_READ_ERR,
                     wrongFormat(length, version, 0), {}});
  }
  for (const auto& c : cases) {
    run(c, [](const char* path, Binaries& b) { return loadProgramsBinaryFromCache(path, b, kCacheVersion); });
  }

  // The debug line counts what the list held before.
  mDir.write("cache", two);
  // Two entries already held plus the two read give the size of 4 checked in the debug line and
  // again at the end.
  Binaries binaries = {kEarlier, kEarlier};
  standin::LogCapture capture;
  ASSERT_EQ(loadProgramsBinaryFromCache(mDir.file("cache").c_str(), binaries, kCacheVersion), SDK_SUCCESS);
  EXPECT_TRUE(basetest::hasMessage(capture, "loadProgramsBinaryFromCache get size:4"));
  // The null and folder attempts that follow must leave those four entries in place.
  EXPECT_EQ(loadProgramsBinaryFromCache(nullptr, binaries, kCacheVersion), SDK_FILE_OPEN_ERR);
  EXPECT_NE(loadProgramsBinaryFromCache(mDir.path().c_str(), binaries, kCacheVersion), SDK_SUCCESS) << "a folder";
  EXPECT_EQ(binaries.size(), 4u);
}

// In a child process: both readers refuse `path` at once with their
// read-failure status and leave the list as it was. The alarm turns a reader
// that waits on the file into a failure instead of a hung test.
void refusedByBothReaders(const std::string& path) {
  // By default SIGALRM ends the process, so EXPECT_EXIT sees a signal instead of exit code 0.
  alarm(30);
  Binaries binaries = {kEarlier};
  const int programs = readPrograms(path.c_str(), binaries, 1);
  const int cache = loadProgramsBinaryFromCache(path.c_str(), binaries, 9);
  // The programs reader must refuse with SDK_INVALID_ARGUMENT_ERR and the cache reader with
  // SDK_FILE_READ_ERR. Anything else is printed for the death-test output and exits 1.
  if (programs != SDK_INVALID_ARGUMENT_ERR || cache != SDK_FILE_READ_ERR || binaries != Binaries{kEarlier}) {
    std::fprintf(stderr, "programs file %d, binary cache %d, %zu entries\n", programs, cache, binaries.size());
    // _Exit ends the child at once without atexit handlers or static destructors, so the exit code
    // alone reaches EXPECT_EXIT.
    std::_Exit(1);
  }
  std::_Exit(0);
}

using CacheReaderDeathTest = CacheReaderTest;

TEST_F(CacheReaderDeathTest, OnlyRegularFilesAreRead) {
  const std::string fifo = mDir.file("fifo");  // no writer: an ordinary open waits for one
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = mDir.file("socket");
  // A listening Unix socket bound to a path makes that path a socket file for the readers to
  // refuse.
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less than sun_path's size leaves room for the terminator that strcpy writes.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listening, 1), 0);

  // Each kind is not a regular file. Opening the FIFO or reading /dev/zero to its end would never
  // finish without the alarm.
  const std::pair<const char*, std::string> cases[] = {
      {"FIFO", fifo},
      {"character device", "/dev/null"},
      {"endless character device", "/dev/zero"},
      {"socket", socketPath},
      {"folder", mDir.path()},
  };
  for (const auto& [name, path] : cases) {
    SCOPED_TRACE(name);
    // Each path runs in its own child, so a reader that hangs or crashes fails only that case.
    EXPECT_EXIT(refusedByBothReaders(path), ::testing::ExitedWithCode(0), "");
  }
  // Closed only after every child has run, so the socket path stays a live socket for all the
  // cases.
  close(listening);
}

}  // namespace
