// Tracking switched between a block's allocation and its release, as happens
// when another handle's initialisation rereads the debug property while a
// request runs: the block must neither stay recorded nor unbalance the
// counters, and the last shut-down must find nothing.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/system_properties.h>
#include <unistd.h>

#include <string>

#include "ALGOGalloc.h"
#include "BaseTestSupport.h"
#include "HostRegistry.h"
#include "SDKStatusCode.h"

namespace {

using lmve::AlgorithmMemory;
using lmve::Native;

constexpr const char* kFile = "tracking_switch_test.cpp";

class TrackingSwitchTest : public basetest::BaseTest {
 protected:
  // What an initialisation does to the switch: it rereads the property.
  void initialise(bool tracking) {
    if (tracking)
      __system_property_set("vendor.camera.algo.3as.debug.enable", "1");
    else
      standin_property_clear("vendor.camera.algo.3as.debug.enable");
    AlgorithmMemory::memTraceInit(0);
    ASSERT_EQ(AlgorithmMemory::sDebugEnable != 0, tracking);
    ++mInitialisations;
  }
  // With tracking on again (the counters read 0 while it is off), nothing
  // counted or recorded, and the leak check of the last of as many
  // shut-downs as initialisations finds nothing.
  void expectNothingHeld(const char* what) {
    initialise(true);
    EXPECT_EQ(AlgorithmMemory::getTotalMemSize(), 0) << what;
    EXPECT_TRUE(AlgorithmMemory::sMemMap.empty()) << what;
    int status = SDK_SUCCESS;
    for (; mInitialisations > 0; --mInitialisations) status = AlgorithmMemory::memFinalCheck();
    EXPECT_EQ(status, SDK_SUCCESS) << what;
  }

 private:
  int mInitialisations = 0;
};

const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
char gAttached[40];

struct Lifetime {
  const char* name;
  void* (*take)();
  void (*give)(void*);
};

const Lifetime kLifetimes[] = {
    {"malloc, free", [] { return Native::malloc(100, kFile, 1); },
     [](void* p) { Native::free(p, kFile, 2); }},
    {"malloc, realloc, free", [] { return Native::malloc(100, kFile, 3); },
     [](void* p) { Native::free(Native::realloc(p, 300, kFile, 4), kFile, 5); }},
    {"mmap, munmap",
     [] {
       return Native::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                           0, kFile, 6);
     },
     [](void* p) { Native::munmap(p, kPage, kFile, 7); }},
    {"attach, detach",
     [] { return Native::attach(gAttached, sizeof(gAttached), kFile, 8); },
     [](void* p) { Native::detach(p, kFile, 9); }},
};

// Released by the calls a caller makes, whole, on the other side of the
// switch than the allocation; the host's mirror follows the record.
TEST_F(TrackingSwitchTest, BlockReleasedAcrossTheSwitchIsNeitherKeptNorCounted) {
  for (const Lifetime& l : kLifetimes) {
    for (const bool trackedFirst : {true, false}) {
      const std::string what =
          std::string(l.name) + (trackedFirst ? ", tracked first" : ", tracked last");
      basetest::resetTracker();
      basetest::HostRegistry host;
      auto info = host.info();
      ASSERT_EQ(lmve::ZRSAlgoMemTrace::setZRSMemInfo(&info), SDK_SUCCESS);
      standin::LogCapture cap;
      initialise(trackedFirst);
      void* p = l.take();
      ASSERT_NE(p, nullptr);
      initialise(!trackedFirst);
      l.give(p);
      expectNothingHeld(what.c_str());
      EXPECT_TRUE(host.memMap.empty()) << what;
      EXPECT_EQ(host.nativeUsingSize, 0u) << what;
    }
  }
}

// The switch read by a record's insertion or erasure and the one read by
// the counter change that goes with it may differ: the counter change must
// follow the record all the same.
TEST_F(TrackingSwitchTest, SwitchBetweenARecordAndItsCountKeepsTheCounterBalanced) {
  enum Step { kInsert, kAdd, kDelete, kDec, kSteps };
  const struct {
    const char* name;
    bool tracking[kSteps];  // the switch before each step
  } cases[] = {
      {"off between insertion and add", {true, false, true, true}},
      {"off between erasure and subtraction", {true, true, true, false}},
  };
  alignas(16) static char block[64];
  for (const auto& c : cases) {
    basetest::resetTracker();
    standin::LogCapture cap;
    size_t bytes = 0;
    for (int step = kInsert; step < kSteps; ++step) {
      if (step == kInsert || c.tracking[step] != c.tracking[step - 1]) initialise(c.tracking[step]);
      switch (step) {
        case kInsert: bytes = AlgorithmMemory::mapInsert(block, sizeof(block), 0, kFile, 10); break;
        case kAdd: AlgorithmMemory::nativeMemAdd(bytes); break;
        case kDelete: bytes = AlgorithmMemory::mapDelete(block, kFile, 11); break;
        case kDec: AlgorithmMemory::nativeMemDec(bytes); break;
      }
    }
    EXPECT_EQ(bytes, sizeof(block)) << c.name;
    expectNothingHeld(c.name);
  }
}

}  // namespace
