/*
 * Tests a single-channel 8-bit box filter with a runtime radius r and Reflect-101 borders. Results
 * are compared with an oracle that sums the folded window and rounds with the same float rule the
 * tests expect from the kernel. Coverage includes parameterised size tables per radius, a seeded
 * random sweep, and a framed mask. There are rounding goldens showing where the float rule stops
 * matching exact rounding, argument and overlap rejection, and negative strides.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "kernel_test_support.h"
#include "qel_extension/neon/boxFilter_v00.h"

namespace {

int box(const unsigned char* s, unsigned char* d, int w, int h, int ss, int ds, int r) {
  return qel_extension::neon::boxFilter_v00<unsigned char, qel::BorderType::Reflect101, true>(s, d, w, h, ss, ds, r, 0);
}

unsigned char roundRule(uint32_t s, int r) {
  const int d = 2 * r + 1;
  // Computes s*(1/d^2)+0.5 in one fused step and truncates. For r=7, with 225 pixels, 112 gives
  // about 0.998, so 0, and 113 gives about 1.002, so 1.
  return static_cast<unsigned char>(static_cast<int>(std::fmaf(static_cast<float>(s), 1.0f / static_cast<float>(d * d), 0.5f)));
}

std::vector<unsigned char> oracle(const kts::GuardedImage& img, int w, int h, int r) {
  std::vector<unsigned char> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t s = 0;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) s += img.row(kts::fold101(y + dy, h))[kts::fold101(x + dx, w)];
      out[static_cast<size_t>(y) * w + x] = roundRule(s, r);
    }
  return out;
}

using Case = std::tuple<int /*r*/, int /*w*/, int /*h*/, int /*pad*/>;

class ExtBox : public ::testing::TestWithParam<Case> {};

TEST_P(ExtBox, MatchesWindowMean) {
  const int r = std::get<0>(GetParam()), w = std::get<1>(GetParam()), h = std::get<2>(GetParam());
  const int pad = std::get<3>(GetParam());
  kts::GuardedImage src(w, h, w + pad), dst(w, h, w + pad);
  // The seed is derived from the case parameters, so each case sees different data.
  src.fillRandom(static_cast<uint32_t>(r * 1000 + w * 10 + h));
  // Pad 0 sends stride 0 for packed rows.
  ASSERT_EQ(box(src.data(), dst.data(), w, h, pad ? src.stride() : 0, pad ? dst.stride() : 0, r), SDK_SUCCESS);
  EXPECT_EQ(kts::firstDiff(dst.pixels(), oracle(src, w, h, r)), -1) << "r " << r << " " << w << "x" << h;
  EXPECT_TRUE(dst.gapsIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Radius1, ExtBox,
    ::testing::Combine(::testing::Values(1), ::testing::Values(2, 3, 8, 9, 16, 17, 33, 40),
                       ::testing::Values(1, 2, 5), ::testing::Values(0, 3)));
INSTANTIATE_TEST_SUITE_P(
    Radius2, ExtBox,
    ::testing::Combine(::testing::Values(2), ::testing::Values(4, 5, 9, 16, 17, 33),
                       ::testing::Values(2, 3, 5, 8), ::testing::Values(0, 2)));
INSTANTIATE_TEST_SUITE_P(
    General, ExtBox,
    ::testing::Combine(::testing::Values(3, 4, 7), ::testing::Values(15, 16, 17, 23, 24, 40, 57),
                       ::testing::Values(8, 14, 15, 30), ::testing::Values(0, 5)));
INSTANTIATE_TEST_SUITE_P(
    GeneralSmall, ExtBox,
    ::testing::Values(Case{3, 7, 4, 0}, Case{3, 7, 6, 0}, Case{3, 8, 7, 1}, Case{3, 14, 4, 0}, Case{3, 15, 6, 2},
                      Case{5, 11, 6, 0}, Case{5, 19, 10, 0}, Case{10, 21, 20, 0}, Case{10, 60, 11, 0}));

// Seeded sweep over radii and every size the passes serve, padded or packed.
TEST(ExtBox, SeededSweep) {
  std::mt19937 rng(7);
  for (int it = 0; it < 80; ++it) {
    const int r = 1 + static_cast<int>(rng() % 12);
    int w = 0, h = 0;
    // The size ranges follow the tables: r=1 from 2x1, r=2 from 4x2, otherwise width at least
    // 2r+1. Height is either exactly r+1 or at least 2r.
    if (r == 1) {
      w = 2 + static_cast<int>(rng() % 50);
      h = 1 + static_cast<int>(rng() % 20);
    } else if (r == 2) {
      w = 4 + static_cast<int>(rng() % 50);
      h = 2 + static_cast<int>(rng() % 20);
    } else {
      w = 2 * r + 1 + static_cast<int>(rng() % 50);
      h = rng() % 4 == 0 ? r + 1 : 2 * r + static_cast<int>(rng() % 20);
    }
    // Half the runs are packed; the rest get 0 to 6 bytes of padding.
    const int pad = rng() % 2 ? 0 : static_cast<int>(rng() % 7);
    kts::GuardedImage src(w, h, w + pad), dst(w, h, w + pad);
    src.fillRandom(static_cast<uint32_t>(it));
    ASSERT_EQ(box(src.data(), dst.data(), w, h, src.stride(), dst.stride(), r), SDK_SUCCESS);
    ASSERT_EQ(kts::firstDiff(dst.pixels(), oracle(src, w, h, r)), -1) << "r " << r << " " << w << "x" << h;
    ASSERT_TRUE(dst.gapsIntact());
  }
}

TEST(ExtBox, MaskFrameRadius7) {
  const int n = 256;
  kts::GuardedImage src(n, n, n), dst(n, n, n);
  src.fill(0);
  // A 255 square sits inside a 16-pixel zero frame.
  for (int y = 16; y < n - 16; ++y)
    for (int x = 16; x < n - 16; ++x) src.row(y)[x] = 255;
  ASSERT_EQ(box(src.data(), dst.data(), n, n, 0, 0, 7), SDK_SUCCESS);
  EXPECT_EQ(dst.pixels(), oracle(src, n, n, 7));
  EXPECT_EQ(dst.row(128)[128], 255);
  // At row 23 the radius-7 window covers rows 16 to 30, all inside the square, so the result is
  // 255. At (2,2) the window spans -5 to 9, which folds into rows 0 to 9, all in the frame, so the
  // result is 0.
  EXPECT_EQ(dst.row(23)[128], 255);
  EXPECT_EQ(dst.row(2)[2], 0);
}

TEST(ExtBox, RoundingGoldens) {
  // Radius 7: 112/225 rounds down, 113/225 up.
  EXPECT_EQ(roundRule(112, 7), 0);
  EXPECT_EQ(roundRule(113, 7), 1);
  // Up to radius 81 the float rule is exact rounding; from 82 on it is not.
  for (int r : {3, 7, 40, 81}) {
    const uint32_t n = static_cast<uint32_t>((2 * r + 1) * (2 * r + 1));
    for (uint32_t s = 0; s <= 255 * n; s += (r > 20 ? 13 : 1)) ASSERT_EQ(roundRule(s, r), (2 * s + n) / (2 * n)) << r;
  }
  const int r = 82, d = 2 * r + 1;
  const uint32_t n = static_cast<uint32_t>(d * d);
  uint32_t odd = 0;
  // Finds the first sum at radius 82 where the two rules disagree.
  for (uint32_t s = 0; s <= 255 * n && odd == 0; ++s)
    if (roundRule(s, r) != (2 * s + n) / (2 * n)) odd = s;
  ASSERT_NE(odd, 0u) << "radius 82 has a sum the float rule rounds differently";
  // The centre window of a d x d image holds every pixel once: make it sum to odd.
  kts::GuardedImage src(d, d, d), dst(d, d, d);
  // The sum is spread greedily in raster order, 255 per pixel. It fits because odd is at most
  // 255*n.
  uint32_t left = odd;
  for (int y = 0; y < d; ++y)
    for (int x = 0; x < d; ++x) {
      const uint32_t v = left > 255 ? 255 : left;
      src.row(y)[x] = static_cast<unsigned char>(v);
      left -= v;
    }
  ASSERT_EQ(box(src.data(), dst.data(), d, d, 0, 0, r), SDK_SUCCESS);
  // The kernel follows the float rule, not exact rounding.
  EXPECT_EQ(dst.row(r)[r], roundRule(odd, r));
  EXPECT_NE(dst.row(r)[r], (2 * odd + n) / (2 * n));
}

TEST(ExtBox, Arguments) {
  std::vector<unsigned char> a(300 * 300, 1), b(a.size(), 2);
  const auto b0 = b;
  struct Bad {
    int w, h, ss, ds, r, expect;
  } bad[] = {
      {300, 300, 0, 0, 0, SDK_INVALID_ARGUMENT_ERR},   {300, 300, 0, 0, -1, SDK_INVALID_ARGUMENT_ERR},
      {300, 300, 0, 0, 128, SDK_ERR_UNSUPPORT},        {100, 100, 0, 0, 128, SDK_INVALID_ARGUMENT_ERR},
      {1, 5, 0, 0, 1, SDK_INVALID_ARGUMENT_ERR},       {3, 5, 0, 0, 2, SDK_INVALID_ARGUMENT_ERR},
      {6, 20, 0, 0, 3, SDK_INVALID_ARGUMENT_ERR},      {20, 5, 0, 0, 3, SDK_INVALID_ARGUMENT_ERR},
      {20, 20, 19, 0, 3, SDK_INVALID_ARGUMENT_ERR},    {20, 20, 0, -19, 3, SDK_INVALID_ARGUMENT_ERR},
      {20, 20, 0, 19, 1, SDK_INVALID_ARGUMENT_ERR},    {20, 20, -19, 0, 2, SDK_INVALID_ARGUMENT_ERR},
      {20, 2, 0, 0, 3, SDK_INVALID_ARGUMENT_ERR},
  };
  for (const Bad& c : bad)
    EXPECT_EQ(box(a.data(), b.data(), c.w, c.h, c.ss, c.ds, c.r), c.expect) << c.w << "x" << c.h << " r " << c.r;
  EXPECT_EQ(box(nullptr, b.data(), 20, 20, 0, 0, 3), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(b, b0);
}

TEST(ExtBox, OverlappingImagesAreRefused) {
  std::vector<unsigned char> buf(64 * 64 * 2, 7);
  const auto before = buf;
  struct Case {
    ptrdiff_t dstOffset;
    int radius;
  } cases[] = {{0, 1}, {0, 2}, {0, 5}, {64 * 10, 3}, {1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(box(buf.data(), buf.data() + c.dstOffset, 64, 32, 64, 64, c.radius), SDK_INVALID_ARGUMENT_ERR)
        << "offset " << c.dstOffset << " r " << c.radius;
  }
  EXPECT_EQ(buf, before);
  // Adjacent, not overlapping: accepted.
  EXPECT_EQ(box(buf.data(), buf.data() + 64 * 32, 64, 32, 64, 64, 3), SDK_SUCCESS);
}

TEST(ExtBox, NegativeStridesMatchPositiveLayout) {
  for (int r : {1, 2, 5}) {
    const int w = 37, h = 21;
    kts::GuardedImage src(w, h, w + 3), d1(w, h, w), d2(w, h, w);
    src.fillRandom(17);
    // d1 is packed with stride 0, and d2 is written bottom-up with stride -w. Both must hold the
    // same bytes.
    ASSERT_EQ(box(src.data(), d1.data(), w, h, src.stride(), 0, r), SDK_SUCCESS);
    ASSERT_EQ(box(src.lastRow(), d2.lastRow(), w, h, -src.stride(), -w, r), SDK_SUCCESS);
    EXPECT_EQ(d1.pixels(), d2.pixels()) << r;
  }
}

}  // namespace
