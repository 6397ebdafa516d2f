// Allocation failures in the functions of the OpenCL layer: each allocation
// a call makes fails in turn, and the call answers with its failure status,
// leaves the caller's list and any earlier file as they were and leaks no
// OpenCL object. This binary replaces the global operator new.
#define FAILING_NEW_DEFINE_OPERATORS
#include "FailingNew.h"

#include <functional>

#include "CacheFileBytes.h"
#include "FailEachAllocation.h"
#include "FakeOpenCLTest.h"

namespace {

using Binaries = std::vector<std::vector<unsigned char>>;
using ocltest::failEachAllocation;
using ocltest::FakeOpenCLTest;

// The one entry the caller's list already holds; each check requires the list to be exactly this
// entry again, so a refused read may neither append a binary nor drop or change what was there.
const std::vector<unsigned char> kEarlier = {0xEE, 0xEE};  // already in the caller's list
const std::vector<std::string> kBinaries = {"first binary", "the second binary, longer than the first"};
const std::string kSource = "__kernel void add(__global int* a) {}";

TEST(AllocationFailure, ReadersRefuseTheFileAndKeepTheList) {
  basetest::TempDir dir;
  // The version words 7, 0, 0, 1 and the cache version 9 are the ones the readers are given below,
  // so the unarmed run accepts both files and any failed run can only be caused by the failing
  // allocation.
  const uint32_t version[4] = {7, 0, 0, 1};
  dir.write("programs", ocltest::programsFile(version, kBinaries));
  dir.write("cache", ocltest::binaryCacheFile(9, kBinaries));
  const std::string programsPath = dir.file("programs");
  const std::string cachePath = dir.file("cache");
  // Each reader is paired with the status it must answer when an allocation fails: the
  // programs-file reader answers SDK_MEMORY_ALLOCATE_ERR, the binary-cache reader
  // SDK_FILE_READ_ERR.
  const struct {
    const char* name;
    std::function<int(Binaries&)> read;
    int status;
  } readers[] = {
      {"programs file",
       [&](Binaries& b) { return _load_programs_from_file(programsPath.c_str(), 2, 7, 0, 0, 1, b); },
       SDK_MEMORY_ALLOCATE_ERR},
      {"binary cache file", [&](Binaries& b) { return loadProgramsBinaryFromCache(cachePath.c_str(), b, 9); },
       SDK_FILE_READ_ERR},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    Binaries binaries;
    // The list is reset to {kEarlier} before every run, so each run starts from the same list
    // whatever the run before it left behind.
    const long failed = failEachAllocation([&] { binaries = {kEarlier}; }, [&] { return reader.read(binaries); },
                                           [&](int status) {
                                             EXPECT_EQ(status, reader.status);
                                             EXPECT_EQ(binaries, Binaries{kEarlier});
                                           });
    // Four is the least count of failing allocations expected per reader, one for each of the
    // things the message names.
    EXPECT_GE(failed, 4) << "the file, the table, the binaries and the list";
  }
}

TEST(AllocationFailure, DumpsOfBytesWriteNothing) {
  basetest::TempDir dir;
  const std::string path = dir.file("dump");
  const std::vector<unsigned char> bytes(100, 0x5A);
  std::vector<unsigned char> copy;
  Binaries binaries;
  // Two names for the two binaries that the scrambled-header dump writes out.
  std::vector<const char*> names = {"first", "second"};
  const struct {
    const char* name;
    std::function<int()> write;
  } dumps[] = {
      {"text", [&] { return writeBinaryToTxt(std::move(copy), bytes.size(), path.c_str()); }},
      {"header", [&] { return writeBinaryToHeader("k", std::move(copy), bytes.size(), path.c_str()); }},
      {"scrambled header", [&] { return encryptCodesToHeader(binaries, names, path.c_str()); }},
  };
  for (const auto& dump : dumps) {
    SCOPED_TRACE(dump.name);
    failEachAllocation(
        [&] {
          // The text and header dumps take `copy` by move, so it is filled again before each run;
          // the dump file is rewritten so that the check can tell whether a failed run touched it.
          copy = bytes;
          binaries = {bytes, bytes};
          dir.write("dump", "earlier dump");
        },
        dump.write,
        [&](int status) {
          EXPECT_EQ(status, SDK_MEMORY_ALLOCATE_ERR);
          EXPECT_EQ(dir.read("dump"), "earlier dump");
        });
  }
}

using AllocationFailureWithPrograms = FakeOpenCLTest;

TEST_F(AllocationFailureWithPrograms, WritersAndProgramDumpsTouchNoFile) {
  basetest::TempDir dir;
  const std::string path = dir.file("out");
  auto wrapper = readyWrapper();
  // Two programs built from the same source, so the writers that take a list have more than one
  // program to write.
  const std::vector<cl_program> programs = {sourceProgram(*wrapper, kSource), sourceProgram(*wrapper, kSource)};
  cl_program first = programs[0];
  std::vector<cl_program> copy;
  const struct {
    const char* name;
    std::function<int()> write;
    int status;
  } writers[] = {
      {"programs file", [&] { return _save_programs_file(std::move(copy), path.c_str(), 1, 2, 3, 4); }, SDK_FAILURE},
      {"binary cache file", [&] { return saveProgramsBinaryToCache(std::move(copy), path.c_str(), 9); }, SDK_FAILURE},
      {"program text", [&] { return writeProgramToTxt(first, path.c_str()); }, SDK_MEMORY_ALLOCATE_ERR},
      {"program header", [&] { return writeProgramToHeader("k", first, path.c_str()); }, SDK_MEMORY_ALLOCATE_ERR},
  };
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.name);
    const long failed = failEachAllocation(
        [&] {
          // `copy` is refilled for the same reason as above: the two list writers take it by move.
          copy = programs;
          dir.write("out", "earlier file");
        },
        writer.write,
        [&](int status) {
          EXPECT_EQ(status, writer.status);
          EXPECT_EQ(dir.read("out"), "earlier file");
        });
    // Every writer must make at least one allocation, otherwise the sweep tests nothing.
    EXPECT_GT(failed, 0);
  }
}

// A wrapper's whole life: set-up, a program built from source and saved to
// its cache, the same program from the cache, a kernel, the device report.
// Whatever allocation fails, every OpenCL object made is released once.
TEST_F(AllocationFailureWithPrograms, WrapperReleasesWhatItMadeWhicheverAllocationFails) {
  basetest::TempDir dir;
  const std::string cache = dir.file("cache");
  // Longer than any fixed buffer: the name and extension list are allocated.
  fake().oclfake_set_device_name(std::string(300, 'n').c_str());
  fake().oclfake_set_extensions((std::string(300, 'e') + " cl_khr_priority_hints").c_str());
  auto life = [&] {
    MurelOpenCLWrapperCstyle wrapper(nullptr, nullptr);
    auto source = [] { return kSource; };
    cl_program built = wrapper.makeProgram(cache.c_str(), source, 1, 1, 2, 3, 4, true);
    cl_program cached = wrapper.makeProgram(cache.c_str(), source, 1, 1, 2, 3, 4, false);
    // The kernel is made from the cached program when the cache read gave one, and from the built
    // one when it gave null, so a kernel is still attempted in the runs where the cache step
    // failed.
    wrapper.makeKernel(cached != nullptr ? cached : built, "add");
    wrapper.showDeviceInfo();
    // The sizes are returned only so that the call has a non-void result: failEachAllocation
    // value-initialises a variable of the call's result type. The check ignores that value.
    return wrapper.mPrograms.size() + wrapper.mKernels.size();
  };
  // Removing the cache before every run makes each run build from source again, not read a cache
  // an earlier run left. After the wrapper is destroyed, the fake must report no live object and
  // no bad release.
  const long failed = failEachAllocation([&] { std::remove(cache.c_str()); }, life, [&](size_t) {
    EXPECT_EQ(fake().oclfake_live_objects(), 0);
    EXPECT_EQ(fake().oclfake_bad_releases(), 0);
  });
  EXPECT_GT(failed, 0);
}

}  // namespace
