// The two cache-file writers with programs of the fault-injection library:
// files round-trip through their readers, and a failed query, a size that
// changes between queries or a failed write leaves no corrupt file behind.
#include <unistd.h>

#include "CacheFileBytes.h"
#include "FakeOpenCLTest.h"

namespace {

using ocltest::FakeOpenCLTest;
using ocltest::fakeBinary;

const std::string kFirst = "__kernel void first(int a) {}";
const std::string kSecond = "__kernel void second(int a, int b) {}";

class CacheWriterTest : public FakeOpenCLTest {
 protected:
  void SetUp() override {
    FakeOpenCLTest::SetUp();
    freshPrograms();
  }

  // Back to a library without faults, with a new wrapper and programs.
  void freshPrograms() {
    mWrapper.reset();
    fake().oclfake_reset();
    mWrapper = readyWrapper();
    mPrograms = {sourceProgram(*mWrapper, kFirst), sourceProgram(*mWrapper, kSecond)};
  }
  void TearDown() override {
    mWrapper.reset();
    FakeOpenCLTest::TearDown();
  }

  int savePrograms(const std::string& path) { return _save_programs_file(mPrograms, path.c_str(), 5, 6, 7, 8); }
  int saveCache(const std::string& path) { return saveProgramsBinaryToCache(mPrograms, path.c_str(), 42); }

  std::unique_ptr<MurelOpenCLWrapperCstyle> mWrapper;
  std::vector<cl_program> mPrograms;
  basetest::TempDir mDir;
};

TEST_F(CacheWriterTest, BothFormatsRoundTrip) {
  const uint32_t version[4] = {5, 6, 7, 8};
  const std::vector<std::string> binaries = {fakeBinary(kFirst), fakeBinary(kSecond)};

  ASSERT_EQ(savePrograms(mDir.file("programs")), SDK_SUCCESS);
  EXPECT_EQ(mDir.read("programs"), ocltest::programsFile(version, binaries));
  std::vector<std::vector<unsigned char>> read;
  ASSERT_EQ(_load_programs_from_file(mDir.file("programs").c_str(), 2, 5, 6, 7, 8, read), SDK_SUCCESS);
  EXPECT_EQ(read, ocltest::byteVectors(binaries));

  ASSERT_EQ(saveCache(mDir.file("cache")), SDK_SUCCESS);
  EXPECT_EQ(mDir.read("cache"), ocltest::binaryCacheFile(42, binaries));
  read.clear();
  ASSERT_EQ(loadProgramsBinaryFromCache(mDir.file("cache").c_str(), read, 42), SDK_SUCCESS);
  EXPECT_EQ(read, ocltest::byteVectors(binaries));

  // No programs: the bare headers.
  EXPECT_EQ(_save_programs_file({}, mDir.file("none").c_str(), 5, 6, 7, 8), SDK_SUCCESS);
  EXPECT_EQ(mDir.read("none"), ocltest::programsFile(version, {}));
  EXPECT_EQ(saveProgramsBinaryToCache({}, mDir.file("none16").c_str(), 42), SDK_SUCCESS);
  EXPECT_EQ(mDir.read("none16"), ocltest::binaryCacheFile(42, {}));
}

struct WriterFault {
  const char* name;
  const char* entry;  // entry made to fail, or null
  int code;
  int afterCalls;
  bool sizeChanges;  // the second program's size grows after the first pass
  int programsStatus;
  std::string programsError;
  int cacheStatus;
  std::string cacheError;
};

// A failed save touches no existing file.
TEST_F(CacheWriterTest, FailedQueriesLeaveTheOldFile) {
  const WriterFault faults[] = {
      {"size query", "clGetProgramInfo", CL_INVALID_PROGRAM, 0, false, SDK_FAILURE,
       "clGetProgramInfo failed: i=0, length = 0", SDK_FAILURE,
       "!!!ERROR!!! checkErr: -44 CL_INVALID_PROGRAM, CL_PROGRAM_BINARY_SIZES"},
      {"second size query", "clGetProgramInfo", CL_OUT_OF_RESOURCES, 1, false, SDK_FAILURE,
       "clGetProgramInfo failed: i=1, length = 0", SDK_FAILURE,
       "!!!ERROR!!! checkErr: -5 CL_OUT_OF_RESOURCES, CL_PROGRAM_BINARIES"},
      {"binary query", "clGetProgramInfo", CL_OUT_OF_HOST_MEMORY, 3, false, SDK_FAILURE,
       "glGetProgramBinary i = 0 faild with err: -6, length: 37, ret_len: 0", SDK_FAILURE,
       "!!!ERROR!!! checkErr: -6 CL_OUT_OF_HOST_MEMORY, CL_PROGRAM_BINARIES"},
      {"size grows between the passes", nullptr, 0, 0, true, SDK_FAILURE,
       "glGetProgramBinary i = 1 faild with err: -44, length: 4096, ret_len: 0", SDK_SUCCESS, ""},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    for (const bool programsFormat : {true, false}) {
      if (f.entry != nullptr) fake().oclfake_fail(f.entry, f.code, f.afterCalls);
      // Three size answers come from the real binaries (two in the first
      // pass, the first program's in the second), then every size is 4096.
      if (f.sizeChanges) fake().oclfake_set_binary_size(4096, 3);
      mDir.write("old", "previous cache");
      standin::LogCapture capture;
      const int status = programsFormat ? savePrograms(mDir.file("old")) : saveCache(mDir.file("old"));
      const int expected = programsFormat ? f.programsStatus : f.cacheStatus;
      const std::string& error = programsFormat ? f.programsError : f.cacheError;
      EXPECT_EQ(status, expected) << (programsFormat ? "programs file" : "binary cache");
      if (expected != SDK_SUCCESS) {
        EXPECT_EQ(mDir.read("old"), "previous cache");
        EXPECT_EQ(ocltest::errorMessages(capture), std::vector<std::string>{error});
      }
      freshPrograms();
    }
  }
}

TEST_F(CacheWriterTest, EmptyBinaryIsRefusedByTheProgramsFile) {
  fake().oclfake_set_binary_size(0, 0);
  mDir.write("old", "previous cache");
  standin::LogCapture capture;
  EXPECT_EQ(savePrograms(mDir.file("old")), SDK_FAILURE);
  EXPECT_EQ(ocltest::errorMessages(capture), std::vector<std::string>{"clGetProgramInfo failed: i=0, length = 0"});
  EXPECT_EQ(mDir.read("old"), "previous cache");
}

TEST_F(CacheWriterTest, UnwritableFiles) {
  const std::string missingFolder = mDir.file("missing/cache");
  standin::LogCapture capture;
  EXPECT_EQ(savePrograms(missingFolder), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(saveCache(missingFolder), SDK_FILE_OPEN_ERR);
  EXPECT_EQ(_save_programs_file(mPrograms, nullptr, 5, 6, 7, 8), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(saveProgramsBinaryToCache(mPrograms, nullptr, 42), SDK_FILE_OPEN_ERR);
  EXPECT_EQ(ocltest::errorMessages(capture),
            (std::vector<std::string>{"Open program file " + missingFolder + " failed",
                                      "open file " + missingFolder + " failed, ret: SDK_FILE_OPEN_ERR!",
                                      "Invalid programs file: nullptr",
                                      "open file nullptr failed, ret: SDK_FILE_OPEN_ERR!"}));

  // A full device takes the bytes into the buffer and fails at the flush:
  // still a failed write. The binary cache file is removed (here the link).
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(symlink("/dev/full", mDir.file("full").c_str()), 0);
  capture.clear();
  EXPECT_EQ(savePrograms(mDir.file("full")), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(saveCache(mDir.file("full")), SDK_FILE_WRITE_ERR);
  EXPECT_FALSE(mDir.exists("full"));
  const std::vector<std::string> errors = ocltest::errorMessages(capture);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("Write file " + mDir.file("full") + " failed, only ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("remove file " + mDir.file("full") + " caused by written size ", 0), 0u) << errors[1];
}

}  // namespace
