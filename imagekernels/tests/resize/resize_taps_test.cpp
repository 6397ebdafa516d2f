// Tap loads of 16 output columns against their definition: pixel lanes of
// the left taps and of min(left + 1, last column), read from rows that end
// at a guard page, with the left taps up to the last column each load form
// may take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "guard_buffer.h"
#include "qel/neon/imgproc/resize/ResizeTaps.h"

namespace {

using namespace qel::neon::imgproc::internal_resize_v01;

// 16 nondecreasing left taps in [lo, hi], the last one hi.
std::vector<int32_t> leftTaps(std::mt19937& rng, int lo, int hi) {
  std::vector<int32_t> t(16);
  for (auto& v : t) v = lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
  std::sort(t.begin(), t.end());
  t[15] = hi;
  return t;
}

template <int CH>
void expectTaps(const uint8_t* row, const std::vector<int32_t>& left, int lastCol, const uint8x16_t* l,
                const uint8x16_t* r) {
  uint8_t lb[16 * CH], rb[16 * CH];
  for (int c = 0; c < CH; ++c) {
    vst1q_u8(lb + 16 * c, l[c]);
    vst1q_u8(rb + 16 * c, r[c]);
  }
  for (int i = 0; i < 16; ++i) {
    const int xr = std::min(left[i] + 1, lastCol);
    for (int c = 0; c < CH; ++c) {
      ASSERT_EQ(lb[i * CH + c], row[left[i] * CH + c]) << "column " << i << " channel " << c;
      ASSERT_EQ(rb[i * CH + c], row[xr * CH + c]) << "column " << i << " channel " << c;
    }
  }
}

template <int CH>
void sweep() {
  std::mt19937 rng(1234u + CH);
  for (int trial = 0; trial < 300; ++trial) {
    const int width = 17 + static_cast<int>(rng() % 400);
    const int lastCol = width - 1;
    resize_test::GuardedImage img(width * CH, 1, width * CH, rng());
    const uint8_t* row = img.data();
    uint8x16_t l[CH], r[CH];

    // Any taps, up to the last column: the right tap is held there.
    const std::vector<int32_t> any = leftTaps(rng, 0, lastCol);
    taps::gatherTaps<CH>(row, taps::LeftFromIndex{any.data()}, lastCol, l, r);
    expectTaps<CH>(row, any, lastCol, l, r);

#if QEL_RESIZE_DIRECT_TAPS
    // Adjacent loads up to the furthest left tap they allow.
    const int reach = taps::kAdjacentReach<CH>;
    const std::vector<int32_t> near = leftTaps(rng, 0, lastCol - reach);
    taps::adjacentTaps<CH>(row, taps::LeftFromIndex{near.data()}, l, r);
    expectTaps<CH>(row, near, lastCol, l, r);

    // Gray taps spanning fewer than 32 pixels, anywhere up to the row's
    // end: the loads move left to stay inside the row.
    if constexpr (CH == 1) {
      if (lastCol >= 31) {
        const int start = static_cast<int>(rng() % static_cast<unsigned>(lastCol - 1));
        const int span = std::min(1 + static_cast<int>(rng() % 30), lastCol - 1 - start);
        const std::vector<int32_t> close = leftTaps(rng, start, start + span);
        ASSERT_TRUE(taps::nearGrayTaps(row, close.data(), lastCol, l, r));
        expectTaps<CH>(row, close, lastCol, l, r);
        const std::vector<int32_t> wide = leftTaps(rng, 0, lastCol - 1);
        if (wide[15] - wide[0] >= 31) {
          EXPECT_FALSE(taps::nearGrayTaps(row, wide.data(), lastCol, l, r));
        }
      }
    }

    // The same taps as byte offsets from a window base.
    const int base = near[0];
    std::vector<uint8_t> off(16);
    bool fits = true;
    for (int i = 0; i < 16; ++i) {
      fits = fits && near[i] - base < 256;
      off[i] = static_cast<uint8_t>(near[i] - base);
    }
    if (fits) {
      taps::adjacentTaps<CH>(row + base * CH, taps::LeftFromOffsets{off.data()}, l, r);
      expectTaps<CH>(row, near, lastCol, l, r);
    }
#endif
  }
}

TEST(ResizeTaps, GrayMatchesDefinition) { sweep<1>(); }
TEST(ResizeTaps, RgbMatchesDefinition) { sweep<3>(); }
TEST(ResizeTaps, RgbaMatchesDefinition) { sweep<4>(); }

}  // namespace
