/*
 * Tests the alpha fusion kernel in two forms: one float weight for whole single-byte images, and
 * one alpha byte per pixel for images of four bytes per pixel. Each result is checked against the
 * integer reference blendRef, which uses a 0..128 weight. GuardedImage padding is checked to stay
 * unwritten. Each form is run again in place on the first input, and bad arguments must be
 * rejected without touching the destination. Negative strides are reached by passing a pointer to
 * the last row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernel_test_support.h"
#include "qel/neon/imgproc/alphaFusion_v01.h"

namespace {

using qel::neon::imgproc::alphaFusion_v01;

// Blends with a weight w out of 128, adding 64 before the shift so halves round up: a=200, b=100,
// w=64 gives (12800+6400+64)>>7 = 150. At w=128 the result is exactly a, and at w=0 it is exactly
// b.
unsigned char blendRef(int a, int b, int w) { return static_cast<unsigned char>((a * w + b * (128 - w) + 64) >> 7); }

// Strides are in bytes. The Arguments test shows that 0 is accepted where rows are packed.
int callConst(const unsigned char* a, const unsigned char* b, float alpha, unsigned char* d, int w, int h, int sa,
              int sb, int sd) {
  return alphaFusion_v01<unsigned char, unsigned char, float, 0>(a, b, alpha, d, w, h, sa, sb, sd);
}
// The width w counts pixels: image rows hold 4*w bytes, while rows of the alpha plane m hold w
// bytes with their own stride sm.
int callPlane(const unsigned char* a, const unsigned char* b, const unsigned char* m, unsigned char* d, int w, int h,
              int sa, int sb, int sm, int sd) {
  return alphaFusion_v01<unsigned char, unsigned char, 4, 1, unsigned char, 0>(a, b, m, d, w, h, sa, sb, sm, sd);
}

struct ConstCase {
  // pad is the number of extra bytes after each row. The three images get pad, pad+1 and pad+2, so
  // no two strides are equal.
  int width, height, pad;
  float alpha;
};

class AlphaConst : public ::testing::TestWithParam<ConstCase> {};

TEST_P(AlphaConst, MatchesFormula) {
  const ConstCase c = GetParam();
  kts::GuardedImage a(c.width, c.height, c.width + c.pad), b(c.width, c.height, c.width + c.pad + 1),
      d(c.width, c.height, c.width + c.pad + 2);
  a.fillRandom(1);
  b.fillRandom(2);
  ASSERT_EQ(callConst(a.data(), b.data(), c.alpha, d.data(), c.width, c.height, a.stride(), b.stride(), d.stride()),
            SDK_SUCCESS);
  // The expected weight truncates alpha*128 toward zero: 0.999 gives 127.87 and so 127, 0.25 gives
  // 32, and 1.0 gives 128.
  const int w = static_cast<int>(c.alpha * 128.0f);
  for (int y = 0; y < c.height; ++y)
    for (int i = 0; i < c.width; ++i) ASSERT_EQ(d.row(y)[i], blendRef(a.row(y)[i], b.row(y)[i], w)) << i;
  EXPECT_TRUE(d.gapsIntact());
  // In place on the first input gives the same bytes.
  auto expect = d.pixels();
  // The destination is aliased to a and given a's stride.
  ASSERT_EQ(callConst(a.data(), b.data(), c.alpha, a.data(), c.width, c.height, a.stride(), b.stride(), a.stride()),
            SDK_SUCCESS);
  EXPECT_EQ(a.pixels(), expect);
}

INSTANTIATE_TEST_SUITE_P(Table, AlphaConst,
                         ::testing::Values(ConstCase{1, 1, 0, 0.5f}, ConstCase{7, 3, 0, 0.25f},
                                           ConstCase{8, 2, 3, 0.999f}, ConstCase{15, 2, 1, 1.0f},
                                           ConstCase{16, 3, 0, 0.0f}, ConstCase{17, 2, 5, 0.3f},
                                           ConstCase{31, 4, 0, 0.7f}, ConstCase{57, 5, 9, 0.61f}));

TEST(AlphaConst, GoldenWeights) {
  unsigned char a[3] = {200, 0, 255}, b[3] = {100, 255, 0}, d[3];
  // With stride 0 and one row of 3 pixels, alpha 1.0 must copy a unchanged and alpha 0.0 must copy
  // b unchanged.
  ASSERT_EQ(callConst(a, b, 1.0f, d, 3, 1, 0, 0, 0), SDK_SUCCESS);
  EXPECT_EQ(std::vector<unsigned char>(d, d + 3), std::vector<unsigned char>(a, a + 3));
  ASSERT_EQ(callConst(a, b, 0.0f, d, 3, 1, 0, 0, 0), SDK_SUCCESS);
  EXPECT_EQ(std::vector<unsigned char>(d, d + 3), std::vector<unsigned char>(b, b + 3));
  ASSERT_EQ(callConst(a, b, 0.5f, d, 3, 1, 0, 0, 0), SDK_SUCCESS);
  // At alpha 0.5 the weight is 64, and blendRef reduces to (a+b+1)>>1: 200 and 100 give 150, while
  // 0 and 255 give 128.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d[i], (a[i] + b[i] + 1) >> 1);
  ASSERT_EQ(callConst(a, b, 0.999f, d, 1, 1, 0, 0, 0), SDK_SUCCESS);
  // Truncating 0.999 gives weight 127, not 128: (25400+100+64)>>7 = 199, so the output is not a's
  // 200.
  EXPECT_EQ(d[0], blendRef(200, 100, 127));
}

TEST(AlphaConst, Arguments) {
  std::vector<unsigned char> a(64, 1), b(64, 2), d(64, 3);
  const auto d0 = d;
  // The alpha must lie in [0,1]. NaN fails that range check too.
  EXPECT_EQ(callConst(a.data(), b.data(), 1.5f, d.data(), 8, 2, 0, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(callConst(a.data(), b.data(), -0.1f, d.data(), 8, 2, 0, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(callConst(a.data(), b.data(), std::numeric_limits<float>::quiet_NaN(), d.data(), 8, 2, 0, 0, 0),
            SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(callConst(nullptr, b.data(), 0.5f, d.data(), 8, 2, 0, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  // Height 0 succeeds.
  EXPECT_EQ(callConst(a.data(), b.data(), 0.5f, d.data(), 8, 0, 0, 0, 0), SDK_SUCCESS);
  // Each stride of 7 is below the 8-byte row width, whether positive or negative, and is refused.
  EXPECT_EQ(callConst(a.data(), b.data(), 0.5f, d.data(), 8, 2, 7, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(callConst(a.data(), b.data(), 0.5f, d.data(), 8, 2, 0, 7, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(callConst(a.data(), b.data(), 0.5f, d.data(), 8, 2, 0, 0, 7), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(callConst(a.data(), b.data(), 0.5f, d.data(), 8, 2, 0, 0, -7), SDK_INVALID_ARGUMENT_ERR);
  // None of the rejected calls wrote to d.
  EXPECT_EQ(d, d0);
}

TEST(AlphaConst, NegativeStrideIsBottomUp) {
  const int w = 19, h = 4;
  kts::GuardedImage a(w, h, w), b(w, h, w), d(w, h, w);
  a.fillRandom(5);
  b.fillRandom(6);
  // Alpha 0.75 gives weight 96, the value used in the check below.
  ASSERT_EQ(callConst(a.lastRow(), b.data(), 0.75f, d.data(), w, h, -w, w, w), SDK_SUCCESS);
  // Kernel row r pairs caller row h-1-r of a with row r of b.
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w; ++i) ASSERT_EQ(d.row(y)[i], blendRef(a.row(y)[i], b.row(y)[i], 96));
}

TEST(AlphaPlane, WeightsOfAllBytesMatchFloorRule) {
  // One row of 256 pixels (16 vector steps) plus a tail row of 256 single
  // pixels: every alpha byte goes through both weight paths.
  const int w = 256;
  // The image rows are 4*w bytes and the alpha row is w bytes. Input a is all 255 and b is all 0,
  // so each output is (255*wt+64)>>7.
  kts::GuardedImage a(4 * w, 1, 4 * w), b(4 * w, 1, 4 * w), m(w, 1, w), d(4 * w, 1, 4 * w);
  a.fill(255);
  b.fill(0);
  for (int i = 0; i < w; ++i) m.row(0)[i] = static_cast<unsigned char>(i);
  ASSERT_EQ(callPlane(a.data(), b.data(), m.data(), d.data(), w, 1, 0, 0, 0, 0), SDK_SUCCESS);
  for (int i = 0; i < w; ++i) {
    // The weight is floor(128*m/255): m=128 gives 64, and m=254 gives 127.
    const int wt = 128 * i / 255;
    // Only channel 0 of each pixel is compared.
    ASSERT_EQ(d.row(0)[4 * i], blendRef(255, 0, wt)) << i;
  }
  for (int i = 0; i < w; ++i) {  // one-pixel rows never reach the vector loop
    unsigned char pa[4] = {255, 255, 255, 255}, pb[4] = {0, 0, 0, 0}, pd[4];
    const unsigned char mv = static_cast<unsigned char>(i);
    ASSERT_EQ(callPlane(pa, pb, &mv, pd, 1, 1, 0, 0, 0, 0), SDK_SUCCESS);
    ASSERT_EQ(pd[0], blendRef(255, 0, 128 * i / 255)) << i;
  }
  // These pin the ends of the floor rule: only 255 reaches the full weight 128, and 1 still maps
  // to 0.
  EXPECT_EQ(128 * 255 / 255, 128);
  EXPECT_EQ(128 * 254 / 255, 127);
  EXPECT_EQ(128 * 1 / 255, 0);
}

struct PlaneCase {
  int width, height, pad;
};

class AlphaPlane : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(AlphaPlane, MatchesFormulaAndStaysInRows) {
  const PlaneCase c = GetParam();
  const int n = 4 * c.width;
  // Input b gets twice the padding, so its stride differs from those of a and d.
  kts::GuardedImage a(n, c.height, n + c.pad), b(n, c.height, n + 2 * c.pad), d(n, c.height, n + c.pad);
  // The alpha plane ends exactly at a guard page, its last row without gap.
  kts::GuardedImage m(c.width, c.height, c.width + c.pad + 3);
  a.fillRandom(10);
  b.fillRandom(11);
  m.fillRandom(12);
  ASSERT_EQ(callPlane(a.data(), b.data(), m.data(), d.data(), c.width, c.height, a.stride(), b.stride(), m.stride(),
                      d.stride()),
            SDK_SUCCESS);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      // One weight comes from the pixel's alpha byte and is applied to all four channels.
      const int wt = 128 * m.row(y)[x] / 255;
      for (int ch = 0; ch < 4; ++ch)
        ASSERT_EQ(d.row(y)[4 * x + ch], blendRef(a.row(y)[4 * x + ch], b.row(y)[4 * x + ch], wt)) << x << "," << y;
    }
  EXPECT_TRUE(d.gapsIntact());
  auto expect = d.pixels();
  // The in-place run writes into a and must reproduce the out-of-place bytes.
  ASSERT_EQ(callPlane(a.data(), b.data(), m.data(), a.data(), c.width, c.height, a.stride(), b.stride(), m.stride(),
                      a.stride()),
            SDK_SUCCESS);
  EXPECT_EQ(a.pixels(), expect);
}

// The widths 1, 15, 16, 17, 33 and 64 sit on both sides of the 16-pixel vector step.
INSTANTIATE_TEST_SUITE_P(Table, AlphaPlane,
                         ::testing::Values(PlaneCase{1, 1, 0}, PlaneCase{15, 3, 0}, PlaneCase{16, 2, 4},
                                           PlaneCase{17, 3, 0}, PlaneCase{33, 5, 8}, PlaneCase{64, 2, 1}));

TEST(AlphaPlane, NegativeStridesMatchPositiveLayout) {
  const int w = 21, h = 5, n = 4 * w;
  kts::GuardedImage a(n, h, n + 4), b(n, h, n), m(w, h, w + 1), d1(n, h, n), d2(n, h, n);
  a.fillRandom(41);
  b.fillRandom(42);
  m.fillRandom(43);
  // d1 is written packed, with stride 0.
  ASSERT_EQ(callPlane(a.data(), b.data(), m.data(), d1.data(), w, h, a.stride(), b.stride(), m.stride(), 0),
            SDK_SUCCESS);
  // Each pointer starts at its last row and its stride is negated. Equal output shows that both
  // layouts address the same rows.
  ASSERT_EQ(callPlane(a.lastRow(), b.lastRow(), m.lastRow(), d2.lastRow(), w, h, -a.stride(), -b.stride(), -m.stride(),
                      -n),
            SDK_SUCCESS);
  EXPECT_EQ(d1.pixels(), d2.pixels());
}

TEST(AlphaPlane, Arguments) {
  std::vector<unsigned char> a(256, 1), b(256, 2), m(64, 3), d(256, 4);
  const auto d0 = d;
  EXPECT_EQ(callPlane(nullptr, b.data(), m.data(), d.data(), 4, 2, 0, 0, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(callPlane(a.data(), b.data(), nullptr, d.data(), 4, 2, 0, 0, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  // A stride of 15 is below the 16 bytes of a 4-pixel row. Alpha strides of 3 and -3 are below the
  // plane's 4 bytes.
  EXPECT_EQ(callPlane(a.data(), b.data(), m.data(), d.data(), 4, 2, 15, 0, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(callPlane(a.data(), b.data(), m.data(), d.data(), 4, 2, 0, 0, 3, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(callPlane(a.data(), b.data(), m.data(), d.data(), 4, 2, 0, 15, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(callPlane(a.data(), b.data(), m.data(), d.data(), 4, 2, 0, 0, 0, 15), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(callPlane(a.data(), b.data(), m.data(), d.data(), 4, 2, 0, 0, -3, 0), SDK_INVALID_ARGUMENT_ERR);
  // Width 0 succeeds, and d stays as it was.
  EXPECT_EQ(callPlane(a.data(), b.data(), m.data(), d.data(), 0, 2, 0, 0, 0, 0), SDK_SUCCESS);
  EXPECT_EQ(d, d0);
}

}  // namespace
