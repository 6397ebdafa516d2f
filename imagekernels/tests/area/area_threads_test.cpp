// The area road keeps no state: concurrent calls on separate images give the
// bytes of the same calls made one after another.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qel/neon/imgproc/area/ResizeAreaDispatch.h"

namespace {

using Dispatch = qel::neon::imgproc::internal_resize_v01::ResizeAreaDispatchRGB;

struct Job {
  int sw, sh, dw, dh;
  std::vector<uint8_t> src, want, got;
};

// Expected bytes come from serial calls first. Then each job runs four times on its own thread
// into its own got buffer, so any state shared between calls would show up as a mismatch.
TEST(AreaThreads, ConcurrentCallsMatchSerialOnes) {
  const int shapes[][4] = {{300, 40, 37, 29}, {60, 40, 20, 20}, {20, 6, 40, 18}, {45, 12, 30, 8},
                           {3, 40, 60, 25},   {33, 10, 16, 7},  {51, 51, 17, 17}, {1200, 20, 80, 13}};
  std::vector<Job> jobs;
  for (auto& s : shapes) {
    Job j{s[0], s[1], s[2], s[3], {}, {}, {}};
    j.src.resize(3 * static_cast<size_t>(j.sw) * j.sh);
    // Deterministic source pattern: bits 24 to 31 of the index times a constant.
    for (size_t i = 0; i < j.src.size(); ++i) j.src[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    j.want.resize(3 * static_cast<size_t>(j.dw) * j.dh);
    j.got.resize(j.want.size());
    // Strides are 3*width, meaning packed rows with no padding bytes.
    ASSERT_EQ(Dispatch::resize(j.src.data(), j.want.data(), j.sw, j.sh, j.dw, j.dh, 3 * j.sw, 3 * j.dw), 0);
    jobs.push_back(std::move(j));
  }
  std::vector<std::thread> threads;
  // Each thread captures a reference into jobs. jobs is not resized after this point, and no two
  // threads share a buffer.
  for (Job& j : jobs) {
    threads.emplace_back([&j] {
      for (int rep = 0; rep < 4; ++rep) Dispatch::resize(j.src.data(), j.got.data(), j.sw, j.sh, j.dw, j.dh, 3 * j.sw, 3 * j.dw);
    });
  }
  for (auto& t : threads) t.join();
  for (const Job& j : jobs) EXPECT_EQ(j.got, j.want) << j.sw << "x" << j.sh << "->" << j.dw << "x" << j.dh;
}

}  // namespace
