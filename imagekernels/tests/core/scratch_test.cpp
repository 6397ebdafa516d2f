// Scratch memory of the kernels: a failed array allocation must pass through
// as std::bad_alloc before any destination byte is written, and every table
// already taken must be released on the way out. Array new of this binary is
// replaced so that the k-th allocation of a call can be made to fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "kernel_test_support.h"
#include "qel/cpp/imgproc/smoothPatching_v01.h"
#include "qel/cpp/imgproc/warpPerspective_v00.h"
#include "qel/cpp/memory/copyRect_v00.h"
#include "qel/neon/imgproc/alphaFusion_v01.h"
#include "qel/neon/imgproc/boxFilter_v01.h"
#include "qel_extension/neon/boxFilter_v00.h"

namespace {
int gFailAt = -1;  // index of the array allocation that throws; -1 none
int gCount = 0;    // array allocations since arming
long gLive = 0;    // array blocks not yet released

// Out of line so that the compiler does not pair the inlined release with
// the array allocation it came from.
__attribute__((noinline)) void releaseBlock(void* p) {
  if (p != nullptr) --gLive;
  std::free(p);
}
}  // namespace

void* operator new[](std::size_t n) {
  if (gFailAt >= 0 && gCount++ == gFailAt) throw std::bad_alloc();
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  ++gLive;
  return p;
}
void operator delete[](void* p) noexcept { releaseBlock(p); }
void operator delete[](void* p, std::size_t) noexcept { releaseBlock(p); }

namespace {

// Makes allocation 0, 1, 2, ... of call() fail in turn until a run passes
// without a failure; each failed run must leave dst and the live count as
// they were. Returns the number of allocations the call makes.
int failEachAllocation(const std::function<void()>& call, const kts::GuardedImage& dst) {
  const std::vector<unsigned char> before = dst.pixels();
  for (int k = 0; k < 64; ++k) {
    const long live = gLive;
    bool threw = false;
    gCount = 0;
    gFailAt = k;
    try {
      call();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    gFailAt = -1;
    if (!threw) return k;
    EXPECT_EQ(gLive, live) << "allocation " << k << " leaked a table";
    EXPECT_EQ(dst.pixels(), before) << "allocation " << k << " failed after a write";
    EXPECT_TRUE(dst.gapsIntact());
  }
  ADD_FAILURE() << "call kept allocating";
  return -1;
}

TEST(ScratchMemory, SmoothPatchingTables) {
  kts::GuardedImage src(3 * 20, 16, 3 * 20), dst(3 * 40, 30, 3 * 40 + 3);
  src.fillRandom(1);
  dst.fillRandom(2);
  const int n = failEachAllocation(
      [&] {
        qel::cpp::imgproc::smoothPatching_v01<unsigned char, unsigned char, 3, 1, false,
                                              qel::SmoothPatchingMode::Linear, 8, 8>(
            src.data(), dst.data(), 20, 16, 40, 30, 0, dst.stride(), 5, 4, 6);
      },
      dst);
  EXPECT_EQ(n, 8);
}

TEST(ScratchMemory, WarpMaps) {
  kts::GuardedImage src(3 * 20, 20, 3 * 20), dst(3 * 20, 20, 3 * 20);
  src.fillRandom(3);
  dst.fillRandom(4);
  const float m[9] = {1.1f, 0.1f, 2, -0.1f, 0.9f, 1, 0, 0, 1};
  const unsigned char border[3] = {0, 0, 0};
  using Warp = qel::cpp::imgproc::internal_warpPerspective_v00::WarpPerspective_v00<
      unsigned char, float, 3, 1, qel::InterpMode::Bilinear, qel::BorderType::Constant, float, 0, false>;
  EXPECT_EQ(failEachAllocation([&] { Warp().warpPerspective(src.data(), m, dst.data(), 20, 20, 20, 20, 60, 60, border); },
                               dst),
            2);
}

TEST(ScratchMemory, BoxFilterRowSums) {
  kts::GuardedImage s16(6 * 13, 12, 6 * 13), d16(6 * 13, 12, 6 * 13);
  s16.fillRandomT<unsigned short>(5, 0, 65535);
  d16.fillRandom(6);
  EXPECT_EQ(failEachAllocation(
                [&] {
                  qel::neon::imgproc::boxFilter_v01<unsigned short, unsigned short, 3, 1, 11,
                                                    qel::BorderType::Reflect101, true>(
                      s16.as<unsigned short>(), d16.as<unsigned short>(), 13, 12, 0, 0, nullptr);
                },
                d16),
            1);
  // In place: the failure must come before the first row is replaced.
  kts::GuardedImage img(3 * 17, 9, 3 * 17 + 2);
  img.fillRandom(7);
  EXPECT_EQ(failEachAllocation(
                [&] {
                  qel::neon::imgproc::boxFilter_v01<unsigned char, unsigned char, 3, 1, 5,
                                                    qel::BorderType::Reflect101, true>(
                      img.data(), img.data(), 17, 9, img.stride(), img.stride(), nullptr);
                },
                img),
            1);
}

TEST(ScratchMemory, ExtensionBoxFilterColumnSums) {
  for (int r : {1, 2, 4}) {
    kts::GuardedImage src(30, 12, 30), dst(30, 12, 30);
    src.fillRandom(8);
    dst.fillRandom(9);
    const int n = failEachAllocation(
        [&] {
          qel_extension::neon::boxFilter_v00<unsigned char, qel::BorderType::Reflect101, true>(
              src.data(), dst.data(), 30, 12, 0, 0, r, 0);
        },
        dst);
    EXPECT_EQ(n, r >= 3 ? 2 : 1) << r;
  }
}

TEST(ScratchMemory, AlphaPlaneRowBuffer) {
  kts::GuardedImage a(4 * 19, 3, 4 * 19), b(4 * 19, 3, 4 * 19), m(19, 3, 19), d(4 * 19, 3, 4 * 19);
  a.fillRandom(10);
  b.fillRandom(11);
  m.fillRandom(12);
  d.fillRandom(13);
  EXPECT_EQ(failEachAllocation(
                [&] {
                  qel::neon::imgproc::alphaFusion_v01<unsigned char, unsigned char, 4, 1, unsigned char, 0>(
                      a.data(), b.data(), m.data(), d.data(), 19, 3, 0, 0, 0, 0);
                },
                d),
            1);
}

TEST(ScratchMemory, CopyStagingBuffer) {
  // Source one row above the destination with the wider stride: only the
  // staging buffer gives a safe order.
  kts::GuardedImage buf(4000, 1, 4000);
  buf.fillRandom(14);
  EXPECT_EQ(failEachAllocation(
                [&] {
                  qel::cpp::memory::internal_copyRect_v00::Core<unsigned char>::copyRectDifferentPtr(
                      buf.data(), buf.data() + 40, 30, 20, 80, 40);
                },
                buf),
            1);
}

}  // namespace
