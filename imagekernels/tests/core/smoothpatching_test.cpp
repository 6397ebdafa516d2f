/*
 * Checks smoothPatching_v01 in Linear mode on 8-bit 3- and 4-channel images against oracle, which
 * blends a source patch into the destination at (x, y) with a weight that ramps up over the
 * feather width fw from the patch edges and is 256 inside. A case table and a seeded sweep cover
 * feathers, clipping and patches wider than the destination, CornerGoldens pins two corner pixels,
 * Arguments lists refused inputs that must leave the destination untouched, and the last test
 * shows that bottom-up negative strides give the same result as top-down ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kernel_test_support.h"
#include "qel/cpp/imgproc/smoothPatching_v01.h"

namespace {

using qel::SmoothPatchingMode;

template <int ch>
int paste(const unsigned char* s, unsigned char* d, int sw, int sh, int dw, int dh, int ss, int ds, int x, int y,
          int fw) {
  // Both 8 template arguments are fixed for every call in this file.
  return qel::cpp::imgproc::smoothPatching_v01<unsigned char, unsigned char, ch, 1, false, SmoothPatchingMode::Linear,
                                               8, 8>(s, d, sw, sh, dw, dh, ss, ds, x, y, fw);
}
int pasteAny(int ch, const unsigned char* s, unsigned char* d, int sw, int sh, int dw, int dh, int ss, int ds, int x,
             int y, int fw) {
  // Any channel count other than 3 runs the 4-channel instantiation.
  return ch == 3 ? paste<3>(s, d, sw, sh, dw, dh, ss, ds, x, y, fw) : paste<4>(s, d, sw, sh, dw, dh, ss, ds, x, y, fw);
}

// Weight v * 256 / n in single precision, truncated.
int ramp(int v, int n) { return static_cast<int>(static_cast<float>(v) * 256.0f * (1.0f / static_cast<float>(n))); }

// Patch weight of patch pixel (c, r); 256 inside the feather.
int weightAt(int c, int r, int sw, int sh, int fw) {
  // bottom only holds when top does not, so on a patch shorter than 2*fw the top ramp wins; the
  // bottom distance reduces to sh - r, so with sh=30 the last row r=29 gets a=1 while the first
  // row r=0 gets a=0.
  const bool top = r < fw, bottom = !top && r >= sh - fw;
  const bool left = c < fw, right = !left && c >= sw - fw;
  const int a = top ? r : bottom ? fw - (r + fw - sh) : -1;
  const int b = left ? c : right ? fw - (fw + c - sw) : -1;
  // Corner pixels multiply both distances over fw*fw; example with fw=16 and a=b=8: ramp(64, 256)
  // = 64*256/256 = 64.
  if (a >= 0 && b >= 0) return ramp(a * b, fw * fw);
  if (a >= 0) return ramp(a, fw);
  if (b >= 0) return ramp(b, fw);
  return 256;
}

std::vector<unsigned char> oracle(int ch, const kts::GuardedImage& src, const kts::GuardedImage& dst, int sw, int sh,
                                  int dw, int dh, int x0, int y0, int fw) {
  std::vector<unsigned char> out = dst.pixels();
  // When the patch would run past the right edge yet is no wider than the destination, columns are
  // taken from further into the source: sw=40, dw=50, x0=20 gives colOff 10, so patch columns
  // c=0..29 read source columns 10..39 while weights still use c.
  const int colOff = (x0 + sw - dw > 0 && sw <= dw) ? x0 + sw - dw : 0;
  const int rowOff = (y0 + sh - dh > 0 && sh <= dh) ? y0 + sh - dh : 0;
  // Rows and columns are clipped to what fits in the destination, at most the patch size.
  for (int r = 0; r < std::min(dh - y0, sh); ++r)
    for (int c = 0; c < std::min(dw - x0, sw); ++c) {
      const int w = weightAt(c, r, sw, sh, fw);
      for (int k = 0; k < ch; ++k) {
        const int s = src.row(rowOff + r)[(colOff + c) * ch + k];
        unsigned char& d = out[static_cast<size_t>(y0 + r) * dw * ch + (x0 + c) * ch + k];
        // Adding 128 before the shift rounds to nearest; the min keeps the result within a byte.
        d = static_cast<unsigned char>(std::min(255, (w * s + (256 - w) * d + 128) >> 8));
      }
    }
  return out;
}

struct Case {
  int ch, sw, sh, dw, dh, x, y, fw, pad;
};

class SmoothPatch : public ::testing::TestWithParam<Case> {};

TEST_P(SmoothPatch, MatchesOracle) {
  const Case c = GetParam();
  kts::GuardedImage src(c.sw * c.ch, c.sh, c.sw * c.ch + c.pad);
  kts::GuardedImage dst(c.dw * c.ch, c.dh, c.dw * c.ch + c.pad);
  src.fillRandom(21);
  dst.fillRandom(22);
  const auto expect = oracle(c.ch, src, dst, c.sw, c.sh, c.dw, c.dh, c.x, c.y, c.fw);
  ASSERT_EQ(pasteAny(c.ch, src.data(), dst.data(), c.sw, c.sh, c.dw, c.dh, c.pad ? src.stride() : 0,
                     c.pad ? dst.stride() : 0, c.x, c.y, c.fw),
            SDK_SUCCESS);
  EXPECT_EQ(kts::firstDiff(dst.pixels(), expect), -1);
  EXPECT_TRUE(dst.gapsIntact());
}

INSTANTIATE_TEST_SUITE_P(Table, SmoothPatch,
                         ::testing::Values(Case{3, 82, 82, 100, 90, 5, 4, 41, 0},   // no copied middle
                                           Case{4, 40, 30, 64, 48, 3, 7, 10, 3},
                                           Case{3, 40, 30, 64, 48, 3, 7, 0, 0},    // plain copy
                                           Case{4, 33, 33, 33, 33, 0, 0, 16, 0},
                                           Case{3, 40, 30, 50, 35, 20, 12, 10, 2},  // clipped right and bottom
                                           Case{4, 60, 40, 50, 30, 10, 5, 12, 0},   // patch wider than dst
                                           Case{3, 17, 17, 17, 17, 16, 16, 8, 1},   // one pixel left
                                           Case{4, 2, 2, 5, 5, 1, 1, 1, 0}));

// Seeded sweep of placements: clipped at the right and bottom, patches wider
// or taller than the destination, every feather up to half the patch.
TEST(SmoothPatch, SeededSweep) {
  std::mt19937 rng(11);
  for (int it = 0; it < 150; ++it) {
    const int ch = rng() % 2 ? 3 : 4;
    const int sw = 1 + static_cast<int>(rng() % 40), sh = 1 + static_cast<int>(rng() % 40);
    const int dw = 1 + static_cast<int>(rng() % 50), dh = 1 + static_cast<int>(rng() % 50);
    // x and y always fall inside the destination, so every placement is accepted.
    const int x = static_cast<int>(rng() % dw), y = static_cast<int>(rng() % dh);
    // fw ranges from 0 to the smaller half of the patch; a 1-pixel-wide patch only gets fw 0.
    const int fw = static_cast<int>(rng() % (1 + std::min(sw / 2, sh / 2)));
    const int pad = static_cast<int>(rng() % 5);
    kts::GuardedImage src(sw * ch, sh, sw * ch + pad), dst(dw * ch, dh, dw * ch + pad);
    src.fillRandom(static_cast<uint32_t>(it));
    dst.fillRandom(static_cast<uint32_t>(it + 1000));
    const auto expect = oracle(ch, src, dst, sw, sh, dw, dh, x, y, fw);
    ASSERT_EQ(pasteAny(ch, src.data(), dst.data(), sw, sh, dw, dh, src.stride(), dst.stride(), x, y, fw), SDK_SUCCESS);
    ASSERT_EQ(kts::firstDiff(dst.pixels(), expect), -1)
        << sw << "x" << sh << " into " << dw << "x" << dh << " at " << x << "," << y << " fw " << fw;
    ASSERT_TRUE(dst.gapsIntact());
  }
}

TEST(SmoothPatch, CornerGoldens) {
  for (int fw : {16, 17, 41}) {
    // With n = 2*fw+2 the bottom-right pixel has a=b=1 and weight 256/(fw*fw) truncated: 1 for
    // fw=16, 0 for 17 and 41; for fw=16 the expected value is (1*200 + 255*100 + 128) >> 8 = 100.
    const int n = 2 * fw + 2;
    kts::GuardedImage src(3 * n, n, 3 * n), dst(3 * n, n, 3 * n);
    src.fill(200);
    dst.fill(100);
    ASSERT_EQ(paste<3>(src.data(), dst.data(), n, n, n, n, 0, 0, 0, 0, fw), SDK_SUCCESS);
    // The top-left pixel has a=b=0, so its weight is 0 and the destination value stays.
    EXPECT_EQ(dst.row(0)[0], 100);  // weight 0 at the top-left pixel
    const int w = 256 / (fw * fw);
    EXPECT_EQ(dst.row(n - 1)[3 * (n - 1)], (w * 200 + (256 - w) * 100 + 128) >> 8) << fw;
  }
}

TEST(SmoothPatch, Arguments) {
  std::vector<unsigned char> s(41 * 41 * 4, 9), d(64 * 64 * 4, 7);
  const auto d0 = d;
  // Each entry breaks one rule: fw 21 exceeds 41/2 = 20, 163 is below the 41*4 = 164 source row
  // bytes, and 255 is below the 64*4 = 256 destination row bytes.
  struct Bad {
    int sw, sh, dw, dh, ss, ds, x, y, fw;
  } bad[] = {
      {41, 41, 64, 64, 0, 0, 0, 0, 21},   // feather above half the patch
      {41, 41, 64, 64, 0, 0, -1, 0, 4},   // before the destination
      {41, 41, 64, 64, 0, 0, 0, -1, 4},
      {41, 41, 64, 64, 0, 0, 0, 0, -1},
      {41, 41, 64, 64, 0, 0, 64, 0, 4},
      {41, 41, 64, 64, 0, 0, 0, 64, 4},
      {41, 41, 64, 64, 163, 0, 0, 0, 4},  // stride below the row
      {41, 41, 64, 64, 0, 255, 0, 0, 4},
      {0, 41, 64, 64, 0, 0, 0, 0, 0},
  };
  for (const Bad& b : bad)
    EXPECT_EQ(paste<4>(s.data(), d.data(), b.sw, b.sh, b.dw, b.dh, b.ss, b.ds, b.x, b.y, b.fw),
              SDK_INVALID_ARGUMENT_ERR);
  // Source and destination on the same buffer are refused.
  EXPECT_EQ(paste<4>(d.data(), d.data(), 8, 8, 64, 64, 0, 0, 0, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(paste<4>(nullptr, d.data(), 8, 8, 64, 64, 0, 0, 0, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  // None of the refused calls may have written to the destination.
  EXPECT_EQ(d, d0);
}

TEST(SmoothPatch, NegativeStridesAreBottomUp) {
  // (last row, -stride) describes the same rows as (first row, stride): the
  // kernel sees them in ascending address order either way.
  const int sw = 20, sh = 16, dw = 30, dh = 24, ch = 3;
  kts::GuardedImage src(sw * ch, sh, sw * ch + 2), dst(dw * ch, dh, dw * ch + 1), dst2(dw * ch, dh, dw * ch + 1);
  src.fillRandom(31);
  dst.fillRandom(32);
  // setPixels copies only pixel bytes, so dst2 starts equal to dst while its gaps keep their
  // canaries.
  dst2.setPixels(dst.pixels());
  ASSERT_EQ(paste<3>(src.data(), dst.data(), sw, sh, dw, dh, src.stride(), dst.stride(), 4, 3, 5), SDK_SUCCESS);
  // The second call describes the same rows from the last one with negated strides.
  ASSERT_EQ(paste<3>(src.lastRow(), dst2.lastRow(), sw, sh, dw, dh, -src.stride(), -dst2.stride(), 4, 3, 5),
            SDK_SUCCESS);
  EXPECT_EQ(dst2.pixels(), dst.pixels());
  EXPECT_TRUE(dst2.gapsIntact());
}

}  // namespace
