// Wrappers made on several threads at once: the loader is made once, and
// the vendor code is found and kept without a data race.
#include <atomic>
#include <thread>

#include "FakeOpenCLTest.h"
#include "OpenCLDevice.h"

namespace {

using ocltest::FakeOpenCLTest;

TEST_F(FakeOpenCLTest, FirstWrappersOnManyThreadsShareOneLoaderAndVendorCode) {
  fake().oclfake_set_device_name("Mali-G78 MP20");
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::vector<int> codes(kThreads, -1);
  std::vector<int> ready(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      MurelOpenCLWrapperCstyle wrapper(nullptr, nullptr);
      ready[t] = wrapper.mCommandQueue != nullptr;
      codes[t] = getOpenCLDeviceName();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(ready[t]) << t;
    EXPECT_EQ(codes[t], 2) << t;
  }
  EXPECT_NE(MurelOCL::OpenCLSymbolsOperator::getOpenclSymbolsPtr(), nullptr);
  EXPECT_EQ(fake().oclfake_live_objects(), 0);
}

}  // namespace
