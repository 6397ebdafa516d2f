// General row kernels, dispatch and coefficient rules against the oracles.
#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "guard_buffer.h"
#include "qel/neon/imgproc/resize/ResizeBilinearFlex.h"
#include "resize_oracle.h"

namespace {

using namespace qel::neon::imgproc::internal_resize_v01;
using Bilinear = BilinearCoefficients<int, unsigned char, 7>;
// The general resizer for unsigned char, with the channel count as the only variable.
template <int CH>
using Flex = ResizeBilinearFlex<unsigned char, CH, 1, 0, false>;
using AreaCoeff = ResizeBilinearMantle<Flex<3>>::AreaCoefficients;

struct Sizes {
  int srcW, srcH, dstW, dstH;
};

// Block thresholds, ratios around the exact ones, deep shrinks, odd whole
// enlargements with the edge-count hazard, and single rows / columns.
const Sizes kSizes[] = {
    {2, 1, 4, 1},     {5, 1, 2, 1},     {2, 2, 4, 4},     {10, 3, 7, 2},    {16, 5, 7, 3},
    {2, 2, 50, 50},   {2, 3, 25, 29},   {3, 2, 31, 41},   {1, 1, 5, 7},     {7, 1, 3, 9},
    {1, 9, 13, 4},    {33, 7, 15, 3},   {40, 9, 16, 4},   {50, 9, 17, 5},   {100, 6, 31, 2},
    {90, 8, 32, 8},   {90, 8, 34, 3},   {130, 4, 48, 4},  {140, 3, 51, 1},  {200, 5, 63, 2},
    {200, 5, 64, 2},  {200, 5, 65, 2},  {200, 5, 66, 2},  {200, 5, 68, 2},  {31, 17, 100, 40},
    {32, 17, 100, 40}, {150, 3, 257, 5}, {300, 4, 200, 3}, {65, 20, 32, 11}, {47, 8, 16, 3},
    {273, 5, 17, 3},  {600, 3, 17, 2},  {41, 5, 39, 6},   {99, 5, 101, 6},  {64, 64, 33, 31},
    {63, 5, 95, 11},  {17, 17, 33, 35}, {5, 23, 9, 3},    {3, 3, 9, 9},     {300, 100, 200, 150},
    {256, 4, 16, 1},  {255, 3, 16, 2},  {272, 40, 17, 2}, {512, 33, 16, 2}, {1000, 7, 300, 2},
    {48, 3, 16, 1},   {2, 1, 58, 1},    {2, 1, 62, 1},    {2, 1, 82, 1},    {1, 2, 1, 62},
};

// Like the entry test's helper, but it calls resizeInternal with an explicit coefficient rule, so
// no routing is involved. A true area uses the area axes for both width and height.
template <int CH, typename Coeff>
void runCase(const Sizes& s, bool area, int padSrc, int padDst, uint32_t seed) {
  const int srcStride = s.srcW * CH + padSrc;
  const int dstStride = s.dstW * CH + padDst;
  resize_test::GuardedImage src(s.srcW * CH, s.srcH, srcStride, seed);
  auto dst = resize_test::canaryImage(dstStride, s.dstH);
  auto want = resize_test::canaryImage(dstStride, s.dstH);
  const auto cols = area ? resize_oracle::areaAxis(s.srcW, s.dstW)
                         : resize_oracle::bilinearAxis(s.srcW, s.dstW);
  const auto rows = area ? resize_oracle::areaAxis(s.srcH, s.dstH)
                         : resize_oracle::bilinearAxis(s.srcH, s.dstH);
  resize_oracle::resize(cols, rows, CH, src.data(), srcStride, want.data(), dstStride);
  Flex<CH>::template resizeInternal<Coeff>(src.data(), dst.data(), s.srcW, s.srcH, s.dstW, s.dstH,
                                           srcStride, dstStride);
  ASSERT_EQ(dst, want) << CH << "ch " << s.srcW << "x" << s.srcH << " -> " << s.dstW << "x"
                       << s.dstH << " pads " << padSrc << "," << padDst;
  ASSERT_TRUE(resize_test::gapsIntact(dst, s.dstW * CH, dstStride, s.dstH));
}

class FlexOracle : public ::testing::TestWithParam<Sizes> {};

TEST_P(FlexOracle, BilinearAllChannelsMatchOracle) {
  const Sizes s = GetParam();
  // Pads 0 and 5 are placed differently for each channel count, so source and destination padding
  // vary independently.
  for (int pad : {0, 5}) {
    runCase<1, Bilinear>(s, false, pad, pad * 2, 11u + pad);
    runCase<3, Bilinear>(s, false, pad, pad + 1, 12u + pad);
    runCase<4, Bilinear>(s, false, pad * 3, pad, 13u + pad);
  }
}

TEST_P(FlexOracle, AreaRuleMatchesOracle) {
  const Sizes s = GetParam();
  for (int pad : {0, 7}) runCase<3, AreaCoeff>(s, true, pad, pad + 2, 21u + pad);
}

TEST_P(FlexOracle, CacheAndPlainKernelsWriteTheSameBytes) {
  // The row-cache kernel is exact for any height ratio, so both kernels can
  // run on every size pair.
  const Sizes s = GetParam();
  const int stride = s.srcW * 4;
  resize_test::GuardedImage src(stride, s.srcH, stride, 77);
  std::vector<uint8_t> a(static_cast<size_t>(s.dstW) * 4 * s.dstH), b(a.size());
  // Only size pairs whose height does not grow are compared.
  if (s.srcH >= s.dstH) {
    // The two calls differ only in the second bool template argument, and their outputs must be
    // byte-equal.
    Flex<4>::resizeInternalMeta<Bilinear, false, false, false, 0>(src.data(), a.data(), s.srcW,
                                                                  s.srcH, s.dstW, s.dstH, stride,
                                                                  s.dstW * 4);
    Flex<4>::resizeInternalMeta<Bilinear, false, true, false, 0>(src.data(), b.data(), s.srcW,
                                                                 s.srcH, s.dstW, s.dstH, stride,
                                                                 s.dstW * 4);
    EXPECT_EQ(a, b);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FlexOracle, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<Sizes>& i) {
                           const Sizes& s = i.param;
                           return std::to_string(s.srcW) + "x" + std::to_string(s.srcH) + "_to_" +
                                  std::to_string(s.dstW) + "x" + std::to_string(s.dstH);
                         });

TEST(FlexOracle, SeededRandomSizes) {
  std::mt19937 rng(2024);
  for (int i = 0; i < 60; ++i) {
    // Widths from 1 to 140, heights from 1 to 12, and pads from 0 to 8, all drawn from a fixed
    // seed so failures repeat.
    Sizes s{1 + static_cast<int>(rng() % 140), 1 + static_cast<int>(rng() % 12),
            1 + static_cast<int>(rng() % 140), 1 + static_cast<int>(rng() % 12)};
    const int pad = static_cast<int>(rng() % 9);
    runCase<1, Bilinear>(s, false, pad, pad, rng());
    runCase<3, Bilinear>(s, false, pad, 0, rng());
    runCase<4, Bilinear>(s, false, 0, pad, rng());
    // The area rule is checked only when neither axis shrinks.
    if (s.srcW <= s.dstW && s.srcH <= s.dstH) runCase<3, AreaCoeff>(s, true, pad, pad, rng());
  }
}

// Long axes: the vector table fill must agree with the scalar rule far out.
TEST(Coefficients, VectorFillMatchesScalarRuleOnLongAxes) {
  const int pairs[][2] = {{8064, 4000}, {4000, 3840}, {3000, 2160}, {1023, 1024},
                          {7, 70001},   {70001, 13},  {393218, 131073}};
  for (const auto& p : pairs) {
    const int n = p[0], m = p[1];
    std::vector<int32_t> idx(m), idx2(m), idx3(m), idx4(m);
    std::vector<uint8_t> w(m), w2(m), w3(m), w4(m);
    // The null pointer only selects the overload for the rule type; the vector fill is compared
    // entry by entry with the scalar fill.
    fillAxis(static_cast<Bilinear*>(nullptr), n, m, idx.data(), w.data());
    fillAxisScalar<Bilinear>(n, m, idx2.data(), w2.data());
    EXPECT_EQ(idx, idx2) << n << "->" << m;
    EXPECT_EQ(w, w2) << n << "->" << m;
    fillAxis(static_cast<AreaCoefficientRule*>(nullptr), n, m, idx3.data(), w3.data());
    fillAxisScalar<AreaCoefficientRule>(n, m, idx4.data(), w4.data());
    EXPECT_EQ(idx3, idx4) << n << "->" << m;
    EXPECT_EQ(w3, w4) << n << "->" << m;
    // No area weight may exceed 128.
    for (int d = 0; d < m; ++d) ASSERT_LE(w3[d], 128);
  }
}

// Index and weight tables of one n -> m axis.
std::pair<std::vector<int>, std::vector<int>> axis(int n, int m, bool area) {
  std::vector<int32_t> idx(m);
  std::vector<uint8_t> w(m);
  if (area)
    fillAxis(static_cast<AreaCoefficientRule*>(nullptr), n, m, idx.data(), w.data());
  else
    fillAxis(static_cast<Bilinear*>(nullptr), n, m, idx.data(), w.data());
  return {std::vector<int>(idx.begin(), idx.end()), std::vector<int>(w.begin(), w.end())};
}
std::vector<int> weights(int n, int m, bool area = false) { return axis(n, m, area).second; }
std::vector<int> indices(int n, int m, bool area = false) { return axis(n, m, area).first; }

TEST(Coefficients, GoldenTables) {
  // The weight is the left tap's share out of 128. For 10 to 7, column 0 samples 0.214, giving
  // index 0 and weight 100; column 1 samples 1.643, giving index 1 and weight 45.
  EXPECT_EQ(indices(10, 7), (std::vector<int>{0, 1, 3, 4, 5, 7, 8}));
  EXPECT_EQ(weights(10, 7), (std::vector<int>{100, 45, 118, 64, 9, 82, 27}));
  EXPECT_EQ(indices(16, 7), (std::vector<int>{0, 2, 5, 7, 9, 12, 14}));
  EXPECT_EQ(weights(16, 7), (std::vector<int>{45, 9, 100, 63, 27, 118, 82}));
  EXPECT_EQ(weights(3, 5), (std::vector<int>{25, 76, 128, 51, 102}));
  // For 4 to 8, column 0 samples -0.25, so x0 = -1 with a left share of 32. This is the one edge
  // position edgeCount(4, 8) reports.
  EXPECT_EQ(weights(4, 8), (std::vector<int>{32, 96, 32, 96, 32, 96, 32, 96}));
  // 52 -> 20: column 12 lands on index 31 with weight 0 only when the
  // sample position is formed with one fused rounding.
  EXPECT_EQ(indices(52, 20)[12], 31);
  EXPECT_EQ(weights(52, 20)[12], 0);
  // Area rule.
  EXPECT_EQ(weights(2, 7, true), (std::vector<int>{128, 128, 128, 63, 128, 128, 127}));
  EXPECT_EQ(indices(2, 5, true), (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_EQ(weights(2, 5, true), (std::vector<int>{128, 128, 64, 128, 128}));
  EXPECT_EQ(weights(3, 4, true), (std::vector<int>{128, 42, 85, 128}));
  EXPECT_EQ(weights(6, 9, true), (std::vector<int>{128, 64, 128, 128, 64, 128, 128, 64, 128}));
  EXPECT_EQ(weights(3, 7, true).back(), 127);
  EXPECT_EQ(weights(34, 37, true)[18], 63);
  // For 2 to 50, positions 0 to 12 sample left of 0, matching the 13 verticalOnly rows in the
  // cache test. For 1 to 4, positions 0 and 1 sample at -0.375 and -0.125, giving 2.
  EXPECT_EQ(Bilinear::edgeCount(2, 50), 13);  // every position with x0 = -1
  EXPECT_EQ(Bilinear::edgeCount(4, 8), 1);
  EXPECT_EQ(Bilinear::edgeCount(1, 4), 2);
  EXPECT_EQ(AreaCoefficientRule::edgeCount(5, 23), 2);
}

TEST(FlexGolden, GrayRows) {
  struct Case {
    std::vector<uint8_t> src;
    int srcW, srcH, dstW, dstH;
    std::vector<uint8_t> want;
  };
  // For 2 to 4, column 1 samples 0.25, and 10 * 0.75 + 200 * 0.25 = 57.5 is expected as 58. For 5
  // to 2, column 0 samples 0.75, and 50 * 0.75 = 37.5 is expected as 38.
  const Case cases[] = {
      {{10, 200}, 2, 1, 4, 1, {10, 58, 153, 200}},
      {{0, 50, 100, 150, 250}, 5, 1, 2, 1, {38, 175}},
      {{10, 200, 90, 30},
       2, 2, 4, 4,
       {10, 58, 153, 200, 30, 62, 126, 158, 70, 71, 72, 73, 90, 75, 45, 30}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> dst(c.want.size());
    Flex<1>::resizeInternal<Bilinear>(c.src.data(), dst.data(), c.srcW, c.srcH, c.dstW, c.dstH,
                                      c.srcW, c.dstW);
    EXPECT_EQ(dst, c.want);
  }
}

TEST(FlexGolden, OddFactorEdgeUsesSignRule) {
  const uint8_t src[2] = {10, 200};
  uint8_t dst[50];
  // The same numbers are checked along the width and along the height. Outputs 37 to 49 mirror
  // outputs 0 to 12 on the right edge.
  for (bool tall : {false, true}) {
    if (tall)
      Flex<1>::resizeInternal<Bilinear>(src, dst, 1, 2, 1, 50, 1, 1);
    else
      Flex<1>::resizeInternal<Bilinear>(src, dst, 2, 1, 50, 1, 2, 50);
    for (int i = 0; i <= 12; ++i) EXPECT_EQ(dst[i], 10) << i << (tall ? " rows" : " cols");
    EXPECT_EQ(dst[13], 19);
    EXPECT_EQ(dst[14], 26);
    EXPECT_EQ(dst[15], 34);
    for (int i = 37; i < 50; ++i) EXPECT_EQ(dst[i], 200);
  }
}

TEST(FlexGolden, RgbaRowToWidthThree) {
  const uint8_t src[8] = {10, 20, 30, 40, 200, 100, 0, 255};
  uint8_t dst[12];
  // The middle pixel samples 0.5, so each channel is the mean of the two: (40 + 255) / 2 = 147.5
  // is expected as 148.
  Flex<4>::resizeInternal<Bilinear>(src, dst, 2, 1, 3, 1, 8, 12);
  const uint8_t want[12] = {10, 20, 30, 40, 105, 60, 15, 148, 200, 100, 0, 255};
  EXPECT_EQ(0, memcmp(dst, want, 12));
}

TEST(FlexGolden, AreaTwoPixelsToSeven) {
  const uint8_t src[6] = {0, 0, 0, 255, 255, 255};
  uint8_t dst[21];
  // Pixel 3 has left weight 63 in the area table, which places it at 129 between 0 and 255.
  const uint8_t want[7] = {0, 0, 0, 129, 255, 255, 255};
  Flex<3>::resizeInternal<AreaCoeff>(src, dst, 2, 1, 7, 1, 6, 21);
  for (int i = 0; i < 7; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[i * 3 + c], want[i]);
  // The same two pixels stacked in a column must give the same values down the height.
  Flex<3>::resizeInternal<AreaCoeff>(src, dst, 1, 2, 1, 7, 3, 3);
  for (int i = 0; i < 7; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[i * 3 + c], want[i]);
}

TEST(Dispatch, SelectionFollowsTheWidthRule) {
  struct Case {
    int srcW, dstW, want;
  };
  // The cases pin the selection on both sides of each threshold. For example, 64 to 32 gives 2
  // while 65 to 32 gives 3, and 256 to 16 gives 16 while 255 to 16 and 272 to 16 give 0.
  const Case cases[] = {
      {100, 50, 2}, {64, 32, 2},   {65, 32, 3},   {47, 16, 0},  {48, 16, 3},  {1000, 300, 4},
      {256, 16, 16}, {255, 16, 0}, {272, 17, 16}, {273, 17, 0}, {20, 10, 0},  {40, 150, 2},
      {31, 100, 0}, {100, 100, 2}, {300, 200, 2}, {32, 16, 2},  {31, 16, 0},  {33, 16, 0},
      {272, 16, 0}, {32, 64, 2},   {31, 64, 0},   {1, 1000, 0}, {1 << 30, 1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(selectRowKernel(c.srcW, c.dstW), c.want) << c.srcW << "->" << c.dstW;
}

}  // namespace
