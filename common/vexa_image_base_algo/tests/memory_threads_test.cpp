/*
 * Runs AlgorithmMemory from several threads at once and checks that its maps, counters, init count
 * and log output stay consistent. The stress test registers a host registry through
 * ZRSAlgoMemTrace and mixes allocate, realloc, object registration and free across four seeded
 * threads, then expects every map and counter back at zero. The shut-down test races memFinalCheck
 * on a count raised to four. The last test checks that concurrent log lines reach the capture
 * whole.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "ALGOGalloc.h"
#include "BaseTestSupport.h"
#include "HostRegistry.h"
#include "SDKStatusCode.h"

namespace {

using basetest::TrackedTest;
using lmve::AlgorithmMemory;
using lmve::Native;

// Fixed-size object registered through Native::create; its size is what mapDelete must return.
struct Obj {
  int v[5];
};

// Four threads allocate, resize, register objects and free, with the host
// registry shared; every counter and map must return to zero.
TEST_F(TrackedTest, FourThreadStressReturnsToZero) {
  basetest::HostRegistry host;
  auto info = host.info();
  // After registration, native blocks are also tracked in host.memMap and host.nativeUsingSize,
  // both checked empty at the end; sZRSMemEnable is cleared last.
  ASSERT_EQ(lmve::ZRSAlgoMemTrace::setZRSMemInfo(&info), SDK_SUCCESS);
  // Only error lines are kept, so the capture stays empty unless an error such as a failed delete
  // is logged.
  lmve::LogPrintf::setLogStatus(lmve::LOG_LEVEL_ERROR);
  standin::LogCapture cap;

  constexpr int kThreads = 4;
  constexpr int kRounds = 1500;
  std::atomic<int> failures{0};
  auto worker = [&](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<void*> live;
    for (int i = 0; i < kRounds; ++i) {
      // Ops 0 and 1 allocate (as does any op while nothing is live), 2 reallocs, 3 registers and
      // unregisters an object, and 4 frees. Allocation is twice as likely as the others, so live
      // rarely empties.
      const int op = static_cast<int>(rng() % 5);
      if (op <= 1 || live.empty()) {
        const size_t n = 1 + rng() % 256;
        auto* p = static_cast<unsigned char*>(Native::malloc(n, "stress.cpp", 1));
        if (!p) { ++failures; continue; }
        std::memset(p, 0x5A, n);
        live.push_back(p);
      } else if (op == 2) {
        const size_t at = rng() % live.size();
        // realloc may move the block, so the slot takes the returned pointer and the old one is
        // not used again.
        void* q = Native::realloc(live[at], 1 + rng() % 512, "stress.cpp", 2);
        if (!q) { ++failures; continue; }
        live[at] = q;
      } else if (op == 3) {
        auto* o = new Obj();
        Native::create(o, sizeof(Obj), "stress.cpp", 3);
        // mapDelete removes only the record; the native counter raised by create is lowered by
        // hand, or the totals checked below would not reach zero.
        if (AlgorithmMemory::mapDelete(o, "stress.cpp", 4) != sizeof(Obj)) ++failures;
        AlgorithmMemory::nativeMemDec(sizeof(Obj));
        delete o;
      } else {
        const size_t at = rng() % live.size();
        Native::free(live[at], "stress.cpp", 5);
        // Removal swaps the last element into the slot, keeping live compact.
        live[at] = live.back();
        live.pop_back();
      }
    }
    // Whatever is still live is freed, so each thread leaves nothing behind.
    for (void* p : live) Native::free(p, "stress.cpp", 6);
  };
  std::vector<std::thread> threads;
  // Distinct fixed seeds make each thread's sequence different but repeatable.
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, 1234u + t);
  for (auto& t : threads) t.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(cap.lines().empty()) << cap.lines().front().text;  // no "not in map!"
  EXPECT_EQ(AlgorithmMemory::getInternalMemSize(), 0);
  EXPECT_EQ(AlgorithmMemory::getTotalMemSize(), 0);
  // A non-zero peak shows the counters actually moved during the run.
  EXPECT_GT(AlgorithmMemory::getInternalMemMaxSize(), 0);
  EXPECT_TRUE(AlgorithmMemory::sMemMap.empty());
  EXPECT_TRUE(host.memMap.empty());
  EXPECT_EQ(host.nativeUsingSize, 0u);
  EXPECT_EQ(AlgorithmMemory::memFinalCheck(), SDK_SUCCESS);
  lmve::ZRSAlgoMemTrace::sZRSMemEnable = 0;
}

// Shut-downs racing to the last one: exactly one of them sees the count reach
// 0 and runs the check, and every count value is seen once.
TEST_F(TrackedTest, ConcurrentLastShutDownsReportOnce) {
  constexpr int kThreads = 4;
  // Each round resets the count to 0 and raises it to 4. The threads spin until all have arrived,
  // so their memFinalCheck calls start together. The four decrements must log each value 3, 2, 1
  // and 0 once, and only the thread that reaches 0 prints the OK line.
  for (int round = 0; round < 50; ++round) {
    standin::LogCapture cap;
    AlgorithmMemory::sInitNumber = 0;
    for (int i = 0; i < kThreads; ++i) AlgorithmMemory::memTraceInit(256);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&ready] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        AlgorithmMemory::memFinalCheck();
      });
    for (auto& th : threads) th.join();
    int reports = 0;
    std::vector<int> seen(kThreads, 0);
    for (const auto& m : basetest::messages(cap)) {
      if (m == "release memory is OK!") ++reports;
      int count = -1;
      // Only counts 0 to 3 are tallied; any other value leaves an entry of seen short.
      if (std::sscanf(m.c_str(), "[memFinalCheck] sInitNumber:%d", &count) == 1 && count >= 0 &&
          count < kThreads)
        ++seen[count];
    }
    ASSERT_EQ(reports, 1) << "round " << round;
    ASSERT_EQ(seen, std::vector<int>(kThreads, 1)) << "round " << round;
  }
}

// Logging from several threads while each formats into its own buffer.
TEST_F(TrackedTest, ConcurrentLogLinesStayWhole) {
  standin::LogCapture cap;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) LMVE_LOGE("thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  const auto lines = cap.lines();
  // 800 is 4 threads times 200 lines. Each message must start with "thread ", so no line was split
  // or merged with another.
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& l : lines) EXPECT_EQ(basetest::messageOf(l.text).rfind("thread ", 0), 0u);
}

}  // namespace
