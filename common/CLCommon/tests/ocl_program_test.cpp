// Programs and kernels of the wrapper, and the programs-file cache in front
// of the source build, against the fault-injection library.
#include "CacheFileBytes.h"
#include "FakeOpenCLTest.h"

namespace {

using ocltest::FakeOpenCLTest;
using ocltest::fakeBinary;

// Two kernels, add and scale, against the single kernel other in kOtherSource; the cache cases
// tell which binary a program came from by the kernel it holds.
const std::string kSource = "__kernel void add(__global int* a) {}\n__kernel void scale(__global int* a) {}";
const std::string kOtherSource = "__kernel void other(__global int* a) {}";
// Version parts passed to makeProgram and written into programs files; the log lines print them as
// 3,1,4,1.
const uint32_t kVersion[4] = {3, 1, 4, 1};

class ProgramTest : public FakeOpenCLTest {
 protected:
  void SetUp() override {
    FakeOpenCLTest::SetUp();
    mWrapper = readyWrapper();
  }
  // The wrapper is destroyed before the fake's live object count is read, so the check needs its
  // destructor to have released every object made through it.
  void TearDown() override {
    mWrapper.reset();
    EXPECT_EQ(fake().oclfake_live_objects(), 0);
    FakeOpenCLTest::TearDown();
  }

  // makeProgram with the test's version, counting the source callbacks.
  cl_program make(const char* cacheFile, int programCount, bool save, const std::string& source = kSource,
                  const uint32_t (&version)[4] = kVersion) {
    // The callback holds its own copy of source and bumps mSourceCalls each time makeProgram asks
    // for the text.
    return mWrapper->makeProgram(
        cacheFile,
        [this, source] {
          ++mSourceCalls;
          return source;
        },
        programCount, version[0], version[1], version[2], version[3], save);
  }

  std::unique_ptr<MurelOpenCLWrapperCstyle> mWrapper;
  basetest::TempDir mDir;
  int mSourceCalls = 0;
};

TEST_F(ProgramTest, BuildsKeepTheirProgramsAndKernels) {
  const cl_program program = sourceProgram(*mWrapper, kSource);
  ASSERT_NE(program, nullptr);
  // Argument 3 of clBuildProgram is the options string, so the build must pass the wrapper's
  // mBuildOptions pointer itself.
  EXPECT_EQ(fake().lastArgs("clBuildProgram")[3], reinterpret_cast<uintptr_t>(mWrapper->mBuildOptions));
  const std::string binary = fakeBinary(kSource);
  const cl_program fromBinary =
      mWrapper->makeProgramFromBinary(reinterpret_cast<const unsigned char*>(binary.data()), binary.size());
  ASSERT_NE(fromBinary, nullptr);
  // Programs are kept in the order they were made, from source or binary alike.
  EXPECT_EQ(mWrapper->mPrograms, (std::vector<cl_program>{program, fromBinary}));

  const cl_kernel add = mWrapper->makeKernel(program, "add");
  const cl_kernel scale = mWrapper->makeKernel(fromBinary, "scale");
  ASSERT_NE(add, nullptr);
  ASSERT_NE(scale, nullptr);
  standin::LogCapture capture;
  EXPECT_EQ(mWrapper->makeKernel(program, "missing"), nullptr);
  // A null name logs "nullptr" with -30, CL_INVALID_VALUE; neither failed kernel enters mKernels.
  EXPECT_EQ(mWrapper->makeKernel(program, nullptr), nullptr);
  EXPECT_EQ(ocltest::errorMessages(capture),
            (std::vector<std::string>{"make kernel missing error -46, ", "make kernel nullptr error -30, "}));
  EXPECT_EQ(mWrapper->mKernels, (std::vector<cl_kernel>{add, scale}));
}

// One build failure: source or binary, which fake entry fails with which code, the log the build
// reports, and the error lines expected.
struct BuildFault {
  const char* name;
  bool fromSource;
  const char* entry;  // entry made to fail, or null
  int code;
  std::string buildLog;  // a failing build's log, or empty
  std::vector<std::string> errors;
};

// A failed build is released at once and never kept; its log is reported.
TEST_F(ProgramTest, FailedBuildsReportTheirLogAndKeepNothing) {
  // 600000 bytes exceed 512 KiB, 524288 bytes, so the log does not fit and the insufficient-space
  // line is expected; from source an empty "Build error: " line follows it, from a binary nothing
  // does.
  const std::string longLog(600000, 'x');  // larger than the 512 KiB buffer
  const char* const insufficient =
      "There was a build error, but there is insufficient space allocated to show the build logs.";
  const BuildFault faults[] = {
      {"source, log", true, nullptr, 0, "3:1: error: expected ';'",
       {"Error -11 : with clBuildProgram.", "Build error:3:1: error: expected ';' "}},
      {"binary, log", false, nullptr, 0, "link failed", {"Error -11 : with clBuildProgram.", "Build error:link failed "}},
      {"source, log too long", true, nullptr, 0, longLog,
       {"Error -11 : with clBuildProgram.", insufficient, "Build error: "}},
      {"binary, log too long", false, nullptr, 0, longLog, {"Error -11 : with clBuildProgram.", insufficient}},
      {"source not taken", true, "clCreateProgramWithSource", CL_OUT_OF_HOST_MEMORY, "",
       {"Error -6 : with clCreateProgramWithSource"}},
      {"binary not taken", false, "clCreateProgramWithBinary", CL_INVALID_BINARY, "",
       {"Error -42 : with clCreateProgramWithBinary, status: 0"}},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    // The third argument of oclfake_fail is the number of calls let through first, so 0 fails the
    // next call; code 0 at the end of the loop clears the fault.
    if (f.entry != nullptr) fake().oclfake_fail(f.entry, f.code, 0);
    if (!f.buildLog.empty()) fake().oclfake_set_build_log(f.buildLog.c_str());
    standin::LogCapture capture;
    cl_program program = nullptr;
    if (f.fromSource) {
      program = sourceProgram(*mWrapper, kSource);
    } else {
      const std::string binary = fakeBinary(kSource);
      program = mWrapper->makeProgramFromBinary(reinterpret_cast<const unsigned char*>(binary.data()), binary.size());
    }
    EXPECT_EQ(program, nullptr);
    EXPECT_EQ(ocltest::errorMessages(capture), f.errors);
    EXPECT_TRUE(mWrapper->mPrograms.empty());
    // Two live objects, the context and the queue, show the failed program was released.
    EXPECT_EQ(fake().oclfake_live_objects(), 2) << "only the context and the queue";
    if (f.entry != nullptr) fake().oclfake_fail(f.entry, 0, 0);
    fake().oclfake_set_build_log(nullptr);
  }

  // A binary the device does not take reports its binary status.
  const std::string foreign = "not a binary of this device";
  standin::LogCapture capture;
  EXPECT_EQ(mWrapper->makeProgramFromBinary(reinterpret_cast<const unsigned char*>(foreign.data()), foreign.size()),
            nullptr);
  EXPECT_EQ(ocltest::errorMessages(capture),
            (std::vector<std::string>{"Error -42 : with clCreateProgramWithBinary, status: -42"}));
}

TEST_F(ProgramTest, CacheMissBuildsFromSourceAndSavesThenHitLoadsTheBinary) {
  const std::string cache = mDir.file("kernels.bin");
  standin::LogCapture capture;
  const cl_program built = make(cache.c_str(), 1, true);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(mSourceCalls, 1);
  // With no file yet the load fails and logs code 769 before the source build; the saved file must
  // then equal one binary under kVersion.
  EXPECT_EQ(ocltest::errorMessages(capture),
            (std::vector<std::string>{"Open program file " + cache + " failed",
                                      "makeProgram loadProgramsBinaryFromCache failed. kernelCacheFile: " + cache +
                                          ", versionNumber: 3,1,4,1, error code: 769."}));
  EXPECT_TRUE(basetest::hasMessage(
      capture, "makeProgram saveProgramsBinaryToCache success. kernelCacheFile: " + cache + ", versionNumber: 3,1,4,1."));
  EXPECT_EQ(mDir.read("kernels.bin"), ocltest::programsFile(kVersion, {fakeBinary(kSource)}));

  // The same program again comes from the file without the source, and both
  // programs are kept.
  capture.clear();
  const cl_program cached = make(cache.c_str(), 1, true);
  ASSERT_NE(cached, nullptr);
  // The cache hit makes a new program object rather than returning the first, and both are kept in
  // order.
  EXPECT_NE(cached, built);
  EXPECT_EQ(mSourceCalls, 1);
  EXPECT_TRUE(ocltest::errorMessages(capture).empty());
  EXPECT_TRUE(basetest::hasMessage(capture, "makeProgram makeProgramFromBinary success. kernelCacheFile: " + cache +
                                                ", versionNumber: 3,1,4,1."));
  EXPECT_EQ(mWrapper->mPrograms, (std::vector<cl_program>{built, cached}));
  EXPECT_NE(mWrapper->makeKernel(cached, "scale"), nullptr);
}

// fileAfter is compared byte for byte with the cache file, and kernelOfResult must exist in the
// returned program, showing which source or binary it came from.
struct CacheCase {
  const char* name;
  std::string fileBytes;  // the cache file before the call
  int programCount;
  bool save;
  std::vector<std::string> errors;  // with {} standing for the cache path
  int sourceCalls;
  std::string fileAfter;  // the cache file after the call
  const char* kernelOfResult;
};

// Replaces only the first {}; text with none comes back unchanged. For example "file {} bad" with
// path /t gives "file /t bad".
std::string withPath(std::string text, const std::string& path) {
  const size_t at = text.find("{}");
  return at == std::string::npos ? text : text.replace(at, 2, path);
}

TEST_F(ProgramTest, UnusableCachesFallBackToTheSource) {
  const uint32_t otherVersion[4] = {3, 1, 4, 2};
  const std::string current = ocltest::programsFile(kVersion, {fakeBinary(kSource)});
  const std::string twoPrograms = ocltest::programsFile(kVersion, {fakeBinary(kOtherSource), fakeBinary(kSource)});
  const std::string stale = ocltest::programsFile(kVersion, {"compiled for another driver"});
  // A different version is rejected, rebuilt and overwritten with the current binary; a count of 0
  // with save off builds from source and leaves the file alone; a binary the device refuses is
  // rebuilt and replaced; with two programs the first binary is used without the source, so the
  // result holds kernel other.
  const CacheCase cases[] = {
      {"other version", ocltest::programsFile(otherVersion, {fakeBinary(kOtherSource)}), 1, true,
       {"Invalid program binary version 3-1-4-2, should be 3-1-4-1",
        "makeProgram loadProgramsBinaryFromCache failed. kernelCacheFile: {}, versionNumber: 3,1,4,1, error code: 65535."},
       1, current, "add"},
      {"no program in it", ocltest::programsFile(kVersion, {}), 0, false,
       {"makeProgram loadProgramsBinaryFromCache failed. kernelCacheFile: {}, versionNumber: 3,1,4,1, error code: 0."},
       1, ocltest::programsFile(kVersion, {}), "add"},
      {"binary no longer builds", stale, 1, true,
       {"Error -42 : with clCreateProgramWithBinary, status: -42",
        "makeProgram makeProgramFromBinary failed. kernelCacheFile: {}, versionNumber: 3,1,4,1."},
       1, current, "add"},
      {"only the first of several", twoPrograms, 2, true, {}, 0, twoPrograms, "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own bytes over the same file and resets the source counter.
    mDir.write("cache.bin", c.fileBytes);
    const std::string cache = mDir.file("cache.bin");
    mSourceCalls = 0;
    standin::LogCapture capture;
    const cl_program program = make(cache.c_str(), c.programCount, c.save);
    ASSERT_NE(program, nullptr);
    std::vector<std::string> errors;
    for (const auto& e : c.errors) errors.push_back(withPath(e, cache));
    EXPECT_EQ(ocltest::errorMessages(capture), errors);
    EXPECT_EQ(mSourceCalls, c.sourceCalls);
    EXPECT_EQ(mDir.read("cache.bin"), c.fileAfter);
    EXPECT_NE(mWrapper->makeKernel(program, c.kernelOfResult), nullptr);
  }
}

TEST_F(ProgramTest, SourceOnlyPathsAndSaveFailures) {
  standin::LogCapture capture;
  // No cache file: a warning, the source, and a save that cannot happen.
  ASSERT_NE(make(nullptr, 1, true), nullptr);
  // A null cache path skips the load and still builds from source, but the later save logs an
  // error.
  EXPECT_TRUE(basetest::hasMessage(capture, "makeProgram nullptr kernelCacheFile. Will try to make from source."));
  EXPECT_EQ(ocltest::errorMessages(capture),
            (std::vector<std::string>{"makeProgram saveProgramsBinaryToCache failed because kernelCacheFile is nullptr."}));

  // Nowhere to save: logged, and the program is still returned.
  capture.clear();
  // A directory that does not exist makes the save fail with code 769, yet the built program is
  // returned.
  const std::string unwritable = mDir.file("missing/cache.bin");
  ASSERT_NE(make(unwritable.c_str(), 1, true), nullptr);
  EXPECT_TRUE(basetest::hasMessage(capture, "makeProgram saveProgramsBinaryToCache failed. kernelCacheFile: " +
                                                unwritable + ", versionNumber: 3,1,4,1, error code: 769."));

  // Not asked to save: nothing is written.
  capture.clear();
  const std::string unsaved = mDir.file("unsaved.bin");
  ASSERT_NE(make(unsaved.c_str(), 1, false), nullptr);
  EXPECT_FALSE(mDir.exists("unsaved.bin"));
  EXPECT_TRUE(basetest::hasMessage(capture, "makeProgram didn't specifiy to save. kernelCacheFile: " + unsaved +
                                                ", versionNumber: 3,1,4,1."));

  // No source and no cache: null, with "nullptr" for the missing path.
  capture.clear();
  // An empty callback and a null path leave nothing to build from, so the call returns null.
  EXPECT_EQ(mWrapper->makeProgram(nullptr, {}, 1, 3, 1, 4, 1, true), nullptr);
  EXPECT_TRUE(basetest::hasMessage(capture,
                                   "makeProgram makeProgramFromSource failed because kernelSrcCallback is nullptr. "
                                   "kernelCacheFile: nullptr, versionNumber: 3,1,4,1."));

  // A source that does not build.
  fake().oclfake_set_build_log("bad");
  capture.clear();
  EXPECT_EQ(make(nullptr, 1, false), nullptr);
  EXPECT_TRUE(basetest::hasMessage(
      capture, "makeProgram makeProgramFromSource failed. kernelCacheFile: nullptr, versionNumber: 3,1,4,1."));
  // Three programs from the three successful calls above; the two failed calls kept none.
  EXPECT_EQ(mWrapper->mPrograms.size(), 3u);
}

}  // namespace
