// Allocation failures injected into the base services' exported functions.
// This binary replaces the global operator new: once armed, the n-th
// allocation made on the calling thread throws std::bad_alloc (a nothrow new
// then returns null).
#define FAILING_NEW_DEFINE_OPERATORS
#include "FailingNew.h"

#include "AllocationSweep.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ALGOGalloc.h"
#include "BaseTestSupport.h"
#include "FileOperation.h"
#include "HostRegistry.h"
#include "ImageOperation.h"
#include "SDKStatusCode.h"
#include "TempDir.h"
#include "ZRSAlgoMemTrace.h"

// strdup of this binary: once armed, the n-th copy fails as malloc would.
namespace {
std::atomic<int> gStrdupFailAt{-1};
std::atomic<int> gStrdupCount{0};
}  // namespace

extern "C" char* strdup(const char* text) noexcept {
  if (gStrdupFailAt.load() >= 0 && gStrdupCount.fetch_add(1) == gStrdupFailAt.load()) return nullptr;
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

namespace {

using basetest::HostRegistry;
using failnew::expectNoEscapeAtAnyAllocation;
using lmve::AlgorithmMemory;
using lmve::Native;
using lmve::ZRSAlgoMemTrace;

// Silent, with the tracker on and its blocks mirrored into a host registry.
class TrackedInject : public basetest::TrackedTest {
 protected:
  void SetUp() override {
    TrackedTest::SetUp();
    lmve::LogPrintf::setLogStatus(0);
    auto info = host.info();
    ASSERT_EQ(ZRSAlgoMemTrace::setZRSMemInfo(&info), SDK_SUCCESS);
  }
  void TearDown() override {
    ZRSAlgoMemTrace::sZRSMemEnable = 0;
    TrackedTest::TearDown();
  }
  // Nothing tracked, nothing mirrored.
  void expectEmpty(long n) {
    {
      std::lock_guard<std::mutex> g(AlgorithmMemory::sMapLock);
      EXPECT_TRUE(AlgorithmMemory::sMemMap.empty()) << "allocation " << n;
    }
    EXPECT_EQ(AlgorithmMemory::getTotalMemSize(), 0) << "allocation " << n;
    EXPECT_TRUE(host.memMap.empty()) << "allocation " << n;
    EXPECT_TRUE(host.refNum.empty()) << "allocation " << n;
    EXPECT_EQ(host.nativeUsingSize, 0u) << "allocation " << n;
  }
  HostRegistry host;
};

// Sharing with the host is set up, or refused, whatever the first call of the
// process can allocate. First in this binary: that call makes the record of
// the keys the library enters into the host's map.
TEST(HostTraceInject, FirstSharingNeedsNoAllocation) {
  HostRegistry host;
  auto info = host.info();
  int status = -100;
  expectNoEscapeAtAnyAllocation([&] { status = ZRSAlgoMemTrace::setZRSMemInfo(&info); },
        [&](long n) {
          EXPECT_EQ(status, SDK_SUCCESS) << "allocation " << n;
          EXPECT_EQ(ZRSAlgoMemTrace::sZRSMemEnable, 1) << "allocation " << n;
        });
  ZRSAlgoMemTrace::sZRSMemEnable = 0;
}

// Each tracked allocation interface, made and released while the tracker
// cannot allocate its records: the caller gets its block (untracked) or its
// failure value, and nothing stays in either registry.
TEST_F(TrackedInject, TrackedAllocationsNeverThrow) {
  static char external[64];
  const char* F = "inject.cpp";
  struct Row {
    const char* name;
    std::function<void()> makeAndRelease;
  } rows[] = {
      {"malloc", [&] { Native::free(Native::malloc(100, F, 1), F, 2); }},
      {"mallocAlign", [&] { Native::free(Native::mallocAlign(64, 100, F, 3), F, 4); }},
      {"calloc", [&] { Native::free(Native::calloc(10, 10, F, 5), F, 6); }},
      {"realloc", [&] {
         void* p = Native::malloc(16, F, 7);
         void* q = p ? Native::realloc(p, 4096, F, 8) : nullptr;
         Native::free(q ? q : p, F, 9);
       }},
      {"create", [&] {
         auto* object = new (std::nothrow) int[8];
         Native::create(object, sizeof(int[8]), F, 10);
         AlgorithmMemory::nativeMemDec(AlgorithmMemory::mapDelete(object, F, 11));
         delete[] object;
       }},
      {"mmap", [&] {
         void* p = Native::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0, F, 12);
         if (p != MAP_FAILED) Native::munmap(p, 4096, F, 13);
       }},
      {"attach", [&] {
         Native::attach(external, sizeof(external), F, 14);
         Native::detach(external, F, 15);
       }},
      {"virtual block", [&] {
         AlgorithmMemory::virtureMemAdd(AlgorithmMemory::virtureMapInsert(77, external, 8, 2, F, 16));
         AlgorithmMemory::virtureMemDec(AlgorithmMemory::virtureMapDelete(77));
       }},
      {"hardware buffer", [&] {
         ZRSAlgoMemTrace::mapZRSHardwareBuffInsert(external, 64, F, 17, 1, 2, 3);
         ZRSAlgoMemTrace::mapZRSHardwareBuffDelete(external, F, 18);
       }},
      {"image", [&] { lmve::freeImage(lmve::createImage(nullptr, 16, 8, IMAGE_FORMAT_RGBA8888)); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    expectNoEscapeAtAnyAllocation(r.makeAndRelease, [&](long n) { expectEmpty(n); });
  }
}

// The leak report at the last shut-down lists a leaked block and reports the
// leak even when it cannot allocate the lines of its list.
TEST_F(TrackedInject, LeakReportNeverThrows) {
  void* leaked = Native::malloc(48, "a_rather_long_source_file_name.cpp", 20);
  ASSERT_NE(leaked, nullptr);
  int status = -100;
  expectNoEscapeAtAnyAllocation(
      [&] {
        AlgorithmMemory::sInitNumber = 1;
        status = AlgorithmMemory::memFinalCheck();
      },
      [&](long n) { EXPECT_EQ(status, SDK_OUT_OF_MEMORY_ERR) << "allocation " << n; });
  Native::free(leaked, "inject.cpp", 21);
}

// Listing a folder: all the names, or SDK_MEMORY_ALLOCATE_ERR with an empty
// list (and, for the char* form, nothing left to free).
TEST(FileInject, FolderListingsNeverThrow) {
  basetest::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "a_header_name_longer_than_sso_" + std::to_string(i) + ".h";
    dir.write(name, "x");
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  const int32_t level = lmve::LogPrintf::mLogLevel;
  lmve::LogPrintf::setLogStatus(0);
  int status = -100;
  std::vector<std::string> names;
  expectNoEscapeAtAnyAllocation([&] { status = lmve::getFileNames(dir.path().c_str(), names, ".h"); },
        [&](long n) {
          if (status == SDK_SUCCESS) {
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, expected) << "allocation " << n;
          } else {
            EXPECT_EQ(status, SDK_MEMORY_ALLOCATE_ERR) << "allocation " << n;
            EXPECT_TRUE(names.empty()) << "allocation " << n;
          }
        });
  std::vector<char*> raw;
  expectNoEscapeAtAnyAllocation([&] { status = lmve::getFiles(dir.path().c_str(), raw, ".h"); },
        [&](long n) {
          if (status == SDK_SUCCESS) {
            EXPECT_EQ(raw.size(), expected.size()) << "allocation " << n;
          } else {
            EXPECT_EQ(status, SDK_MEMORY_ALLOCATE_ERR) << "allocation " << n;
            EXPECT_TRUE(raw.empty()) << "allocation " << n;
          }
          for (char* p : raw) free(p);
          raw.clear();
        });
  lmve::LogPrintf::setLogStatus(level);
}

// A name that cannot be copied is no listing: the char* form reports it
// rather than answering success with the name missing.
TEST(FileInject, NameThatCannotBeCopiedFailsTheListing) {
  basetest::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (int i = 0; i < 3; ++i) dir.write("h" + std::to_string(i) + ".h", "x");
  const int32_t level = lmve::LogPrintf::mLogLevel;
  lmve::LogPrintf::setLogStatus(0);
  for (int failAt = 0; failAt < 3; ++failAt) {
    std::vector<char*> raw;
    gStrdupCount = 0;
    gStrdupFailAt = failAt;
    const int status = lmve::getFiles(dir.path().c_str(), raw, ".h");
    gStrdupFailAt = -1;
    EXPECT_EQ(status, SDK_MEMORY_ALLOCATE_ERR) << "copy " << failAt;
    EXPECT_TRUE(raw.empty()) << "copy " << failAt;
    for (char* p : raw) free(p);
  }
  lmve::LogPrintf::setLogStatus(level);
}

}  // namespace
