// Nearest paths: fixed factors against the integer floor mapping, the
// flexible table-lookup instances and the portable resize against the
// single-precision rule.
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "area_test_util.h"
#include "qel/neon/imgproc/area/ResizeNearestFixed.h"
#include "qel/neon/imgproc/area/ResizeNearestFlex.h"
#include "qel/neon/imgproc/area/ResizeNearestGeneric.h"

namespace {

namespace nn = qel::neon::imgproc::internal_resize_v00;
using Generic = qel::cpp::imgproc::internal_resize_v00::Resize_v00<unsigned char, 3, 1, qel::InterpMode::Nearest,
                                                                    float, 0, false>;
using Flex = nn::ResizeNearestFlexRGB;

// Wraps the fixed A:B kernel in the common Kernel signature so run can call it, and requires the
// kernel's return code to be 0.
template <int A, int B>
area_test::Kernel fixedKernel() {
  return [](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
    EXPECT_EQ((nn::ResizeNearestFixedRGB<A, B>::resize(s, d, sw, sh, dw, dh, ss, ds)), 0);
  };
}

struct FixedCase {
  int A, B, srcW, srcH;
};
std::ostream& operator<<(std::ostream& o, const FixedCase& c) {
  return o << c.A << ':' << c.B << ' ' << c.srcW << 'x' << c.srcH;
}

class NearestFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(NearestFixed, MatchesFloorMapping) {
  const FixedCase& c = GetParam();
  area_test::Kernel k;
  // Only these seven A:B pairs are instantiated. A table entry with any other pair leaves k empty,
  // and calling an empty std::function throws std::bad_function_call.
  if (c.A == 1 && c.B == 2) k = fixedKernel<1, 2>();
  if (c.A == 1 && c.B == 3) k = fixedKernel<1, 3>();
  if (c.A == 1 && c.B == 4) k = fixedKernel<1, 4>();
  if (c.A == 2 && c.B == 1) k = fixedKernel<2, 1>();
  if (c.A == 3 && c.B == 1) k = fixedKernel<3, 1>();
  if (c.A == 4 && c.B == 1) k = fixedKernel<4, 1>();
  if (c.A == 3 && c.B == 2) k = fixedKernel<3, 2>();
  // Destination sizes follow the factor with integer division. For example, 3:2 on 51x9 gives
  // 51*2/3 = 34 by 9*2/3 = 6, and 1:3 on 40x3 gives 120x9.
  const int dw = c.srcW * c.B / c.A, dh = c.srcH * c.B / c.A;
  // Source rows carry 4 padding bytes and destination rows carry 5. The seed varies with the
  // width, so each case gets a different random source.
  const auto r = area_test::run(k, c.srcW, c.srcH, dw, dh, 4, 5, 99u + c.srcW);
  // nearestFloor reads source x*A/B on each axis, so for 3:2 destination column 5 reads source
  // column 7.
  area_test::expectSame(r.dst, area_oracle::nearestFloor(r.src, dw, dh, c.A, c.B), "fixed");
  EXPECT_TRUE(r.gapsIntact);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NearestFixed,
    ::testing::Values(FixedCase{1, 2, 31, 3}, FixedCase{1, 2, 32, 2}, FixedCase{1, 2, 33, 3}, FixedCase{1, 2, 64, 2},
                      FixedCase{1, 3, 40, 3}, FixedCase{1, 3, 1, 1}, FixedCase{1, 3, 97, 2}, FixedCase{1, 4, 1, 1},
                      FixedCase{1, 4, 35, 2}, FixedCase{1, 4, 64, 3}, FixedCase{2, 1, 130, 6},
                      FixedCase{3, 1, 99, 6}, FixedCase{4, 1, 132, 8}, FixedCase{3, 2, 51, 9},
                      FixedCase{3, 2, 6, 3}));

// The single-precision rule itself.
TEST(NearestRule, ColumnsOfKnownSizes) {
  // At columns 5, 10 and 20 the exact quotient is whole (1, 2, 4), but the product with the float
  // reciprocal lands just below it and truncates one lower. That is why the run of zeros is six
  // long.
  const int want11to55[] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};
  for (int x = 0; x < 21; ++x) EXPECT_EQ(area_oracle::nearestSingle(x, 11, 55), want11to55[x]) << x;
  const int want100to7[] = {0, 14, 28, 42, 57, 71, 85};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(area_oracle::nearestSingle(x, 100, 7), want100to7[x]) << x;
  // Equal sizes are not the identity under the rule: columns 1, 2, 4 and 8 each read one source
  // column lower, while 47 maps to itself.
  const int want55[] = {0, 0, 1, 3, 3, 5, 6, 7, 7, 9};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(area_oracle::nearestSingle(x, 55, 55), want55[x]) << x;
  EXPECT_EQ(area_oracle::nearestSingle(47, 55, 55), 47);
  // The fixed-factor floor mapping and the rule part ways: 41 -> 82, column 2.
  EXPECT_EQ(area_oracle::nearestSingle(2, 41, 82), 0);
}

TEST(NearestFlex, WindowScaleByWidths) {
  const int cases[][3] = {{15, 30, 0}, {16, 32, 1}, {32, 16, 2}, {33, 32, 2}, {31, 30, 0},
                          {300, 37, 9}, {512, 32, 16}, {48, 3, 0}, {544, 32, 0}};
  // The returned value is pinned per width pair. 300 -> 37 gives 9, the ceiling of 300/37, and 16
  // -> 32 gives 1. The pairs 15 -> 30, 31 -> 30, 48 -> 3 and 544 -> 32 (ratio 17) give 0.
  for (auto& c : cases) EXPECT_EQ(Flex::windowScale(c[0], c[1]), c[2]) << c[0] << "->" << c[1];
}

TEST(NearestFlex, WindowTablesOf20To40) {
  auto* index = new uint64_t[40];
  const float inv = 1.0f / 40.0f;
  // Each of the 40 destination columns of a 20 -> 40 doubling gets its source index from the same
  // helper the kernels use, with the reciprocal of 40 formed once.
  for (int x = 0; x < 40; ++x) index[x] = static_cast<uint64_t>(qel::area_detail::nearestIndex(x, 20, inv));
  const nn::FastGather<unsigned char, 3, 1> g(index, 40, 20);
  // The first 32 columns fall into two blocks of 16. Block 1 starts at source 4, so column 16 + j,
  // whose source index is 8 + j/2, is stored as offset 4 + j/2, i.e. its index minus the block
  // base.
  ASSERT_EQ(g.blockCount, 2u);
  EXPECT_EQ(g.windowBase[0], 0u);
  EXPECT_EQ(g.windowBase[1], 4u);
  for (int j = 0; j < 16; ++j) {
    EXPECT_EQ(g.windowOffset[j], j / 2);
    EXPECT_EQ(g.windowOffset[16 + j], 4 + j / 2);
  }
}

// Flexible dispatcher (instances 1 to 16 and the portable fallback) and the
// portable resize against the rule.
struct FlexCase {
  int sw, sh, dw, dh;
};
std::ostream& operator<<(std::ostream& o, const FlexCase& c) {
  return o << c.sw << 'x' << c.sh << "->" << c.dw << 'x' << c.dh;
}

class NearestFlexOracle : public ::testing::TestWithParam<FlexCase> {};

TEST_P(NearestFlexOracle, MatchesSinglePrecisionRule) {
  const FlexCase& c = GetParam();
  // The flexible dispatcher (which = 0) and the portable resize (which = 1) must both reproduce
  // the single-precision oracle on identical sources and leave the stride gaps untouched.
  for (int which = 0; which < 2; ++which) {
    const area_test::Kernel k = [&](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
      EXPECT_EQ(which ? Generic::resize(s, d, sw, sh, dw, dh, ss, ds) : Flex::resize(s, d, sw, sh, dw, dh, ss, ds), 0);
    };
    const auto r = area_test::run(k, c.sw, c.sh, c.dw, c.dh, 6, 2, 500u + c.sw * 3 + c.dw);
    area_test::expectSame(r.dst, area_oracle::nearestGeneric(r.src, c.dw, c.dh), which ? "generic" : "flex");
    EXPECT_TRUE(r.gapsIntact);
  }
}

// The list covers growth, exact doubling, the 41 -> 82 case where the rule and the floor mapping
// part, and 1-pixel axes. The loop adds 21N -> 21 or 22 columns; for example, N = 3 gives 63 ->
// 22, whose ratio rounds up to 3.
std::vector<FlexCase> flexCases() {
  std::vector<FlexCase> v = {{55, 10, 55, 20}, {20, 3, 40, 9}, {15, 2, 30, 4}, {16, 2, 32, 4}, {41, 6, 82, 18},
                             {11, 3, 55, 6},   {100, 2, 7, 3}, {33, 3, 32, 2}, {1, 1, 17, 3},  {17, 2, 1, 1}};
  // One reduction per window scale N = 2 .. 16, with tails.
  for (int N = 2; N <= 16; ++N) v.push_back({21 * N, 3, 21 + (N & 1), 2});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Table, NearestFlexOracle, ::testing::ValuesIn(flexCases()));

// From 2^22 destination pixels on an axis the two roundings of the rule can
// give the source length itself (5 -> 6712295 maps the last column to 5): the
// index is held at the last source pixel. The source ends at a guard page.
TEST(NearestRule, LongAxesStayInsideTheSource) {
  const FlexCase cases[] = {{5, 1, 6712295, 1}, {21, 1, 6753369, 1}, {1, 5, 1, 6712295}};
  for (const FlexCase& c : cases) {
    // The long axis is whichever destination size is larger, so the third case exercises rows
    // rather than columns.
    const bool rows = c.dh > c.dw;
    const int n = rows ? c.sh : c.sw, m = rows ? c.dh : c.dw;
    // Recomputes the rule for the last destination index m - 1 without the clamp. volatile keeps
    // each product rounded to float, as nearestSingle does.
    volatile float inv = 1.0f / static_cast<float>(m);
    volatile float p = static_cast<float>(m - 1) * static_cast<float>(n);
    volatile float q = p * inv;
    // This guard proves the case really reaches the clamp: without it the last index would be n or
    // more.
    ASSERT_GE(static_cast<long long>(q), n) << c;  // the unclamped rule would read past the end
    for (int which = 0; which < 2; ++which) {
      const area_test::Kernel k = [&](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
        EXPECT_EQ(which ? Generic::resize(s, d, sw, sh, dw, dh, ss, ds) : Flex::resize(s, d, sw, sh, dw, dh, ss, ds),
                  0);
      };
      // With zero gaps the last source pixel sits directly against the guard page, so any read
      // past it lands on that page.
      const auto r = area_test::run(k, c.sw, c.sh, c.dw, c.dh, 0, 0, 77u + c.sw);
      // The last destination pixel must come from the last source pixel on both axes, i.e. from
      // the clamped index n - 1.
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(r.dst.at(c.dw - 1, c.dh - 1, ch), r.src.at(c.sw - 1, c.sh - 1, ch)) << c;
      area_test::expectSame(r.dst, area_oracle::nearestGeneric(r.src, c.dw, c.dh), which ? "generic" : "flex");
    }
  }
}

}  // namespace
