// Exact-ratio kernels, the bilinear entries and the public resize_v01.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "guard_buffer.h"
#include "qel/neon/imgproc/resize_v01.h"
#include "resize_oracle.h"

namespace {

using namespace qel::neon::imgproc;
using namespace qel::neon::imgproc::internal_resize_v01;
using qel::InterpMode;
using qel::NormalizationType;

// Bilinear Resize_v01 entry with the channel count as the only variable. The tests call its resize
// directly, bypassing the public argument checks.
template <int CH>
using Entry = Resize_v01<unsigned char, CH, 1, InterpMode::Bilinear, 0, false>;

// One exact scale, and the route bilinearRoute must choose when both axes scale by num/den.
struct Ratio {
  BilinearRoute route;
  int num, den;  // dst = src * num / den
};
const Ratio kRatios[] = {
    {BilinearRoute::Quarter, 1, 4}, {BilinearRoute::Third, 1, 3},  {BilinearRoute::Half, 1, 2},
    {BilinearRoute::TwoThirds, 2, 3}, {BilinearRoute::Double, 2, 1}, {BilinearRoute::Triple, 3, 1},
    {BilinearRoute::Quadruple, 4, 1},
};

// Destination widths on both sides of every vector step threshold.
const int kDstWidths[] = {2, 4, 6, 8, 12, 14, 15, 16, 17, 18, 24, 25, 28, 30, 31, 32, 33, 34,
                          36, 48, 50, 51, 52, 54, 60, 63, 64, 65, 66, 67, 68, 69, 72, 96, 130};

// Resizes a padded, seeded source and compares the result with the oracle. dst and want start from
// the same canary fill, so equality also requires the entry to leave the row padding as the oracle
// leaves it. gapsIntact checks dst's padding directly.
template <int CH>
void checkAgainstOracle(int srcW, int srcH, int dstW, int dstH, int padS, int padD,
                        uint32_t seed) {
  const int srcStride = srcW * CH + padS, dstStride = dstW * CH + padD;
  resize_test::GuardedImage src(srcW * CH, srcH, srcStride, seed);
  auto dst = resize_test::canaryImage(dstStride, dstH);
  auto want = resize_test::canaryImage(dstStride, dstH);
  resize_oracle::resize(resize_oracle::bilinearAxis(srcW, dstW),
                        resize_oracle::bilinearAxis(srcH, dstH), CH, src.data(), srcStride,
                        want.data(), dstStride);
  // A return of 0 means the entry accepted the sizes and strides.
  ASSERT_EQ(Entry<CH>::resize(src.data(), dst.data(), srcW, srcH, dstW, dstH, srcStride,
                              dstStride),
            0);
  ASSERT_EQ(dst, want) << CH << "ch " << srcW << "x" << srcH << " -> " << dstW << "x" << dstH;
  ASSERT_TRUE(resize_test::gapsIntact(dst, dstW * CH, dstStride, dstH));
}

class ExactRatio : public ::testing::TestWithParam<Ratio> {};

TEST_P(ExactRatio, EveryChannelCountMatchesTheRule) {
  const Ratio r = GetParam();
  uint32_t seed = 1;
  for (int w : kDstWidths) {
    // Keep widths that the ratio can produce exactly.
    if ((w * r.den) % r.num != 0) continue;
    const int srcW = w * r.den / r.num;
    // Heights of 1, 2 and 3 times num pair with source heights of 1, 2 and 3 times den. For
    // Double, destination heights 2, 4 and 6 come from source heights 1, 2 and 3.
    for (int dstH : {r.num, 2 * r.num, 3 * r.num}) {
      if ((dstH * r.den) % r.num != 0) continue;
      const int srcH = dstH * r.den / r.num;
      // The route is checked before any pixels are compared, so a wrong dispatch is reported as
      // such rather than as a byte mismatch.
      ASSERT_EQ(bilinearRoute(srcW, srcH, w, dstH), r.route) << srcW << "->" << w;
      // The pad cycles through 0 to 4 as seed grows. Each channel count puts it on a different
      // side, and the 4-channel source takes four times as much.
      const int pad = static_cast<int>(seed % 5);
      checkAgainstOracle<1>(srcW, srcH, w, dstH, pad, 3, ++seed);
      checkAgainstOracle<3>(srcW, srcH, w, dstH, 0, pad, ++seed);
      checkAgainstOracle<4>(srcW, srcH, w, dstH, pad * 4, pad, ++seed);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ratios, ExactRatio, ::testing::ValuesIn(kRatios),
                         [](const ::testing::TestParamInfo<Ratio>& i) {
                           // Names each instance by its ratio, for example "1_over_4".
                           return std::to_string(i.param.num) + "_over_" + std::to_string(i.param.den);
                         });

TEST(ExactRatio, OneByOneSourcesAndMixedRatiosGoGeneral) {
  // 1x1 sources enlarged by 2, 3 and 4. RoutingOrderAndGoldenValues pins their routes; here only
  // the bytes are checked.
  for (int f : {2, 3, 4}) {
    checkAgainstOracle<1>(1, 1, f, f, 0, 0, 5);
    checkAgainstOracle<4>(1, 1, f, f, 0, 0, 6);
    checkAgainstOracle<3>(1, 1, f, f, 0, 0, 7);
  }
  struct Case {
    int sw, sh, dw, dh;
  };
  // Exact in one axis only, or different exact ratios per axis, or just
  // beside an exact ratio.
  const Case cases[] = {{8, 4, 4, 4},   {4, 4, 2, 8},   {64, 32, 16, 16}, {10, 10, 20, 30},
                        {33, 8, 16, 4}, {31, 8, 16, 4}, {17, 9, 34, 17},  {49, 6, 16, 2},
                        {65, 4, 16, 1}, {25, 3, 50, 7}, {20, 3, 61, 9},   {24, 6, 17, 4}};
  for (const auto& c : cases) {
    // For example, {8,4,4,4} halves only the width, and {64,32,16,16} quarters the width but
    // halves the height. Neither is a single exact ratio.
    EXPECT_EQ(bilinearRoute(c.sw, c.sh, c.dw, c.dh), BilinearRoute::General);
    checkAgainstOracle<1>(c.sw, c.sh, c.dw, c.dh, 1, 2, 9);
    checkAgainstOracle<3>(c.sw, c.sh, c.dw, c.dh, 2, 0, 10);
    checkAgainstOracle<4>(c.sw, c.sh, c.dw, c.dh, 0, 1, 11);
  }
}

// One pixel more or less than an exact ratio, in one axis or both, takes
// the general path and still writes the rule's bytes.
TEST(ExactRatio, NeighboursOfExactRatiosGoGeneral) {
  uint32_t seed = 100;
  for (const Ratio& r : kRatios) {
    for (int base : {16, 24, 48}) {
      const int dw = base;
      // The source width for this ratio, kept only when exact. Triple with dw = 16 gives 5, and 5
      // * 3 != 16, so it is skipped. Half with dw = 16 gives 32.
      const int sw = dw * r.den / r.num;
      if (sw * r.num != dw * r.den) continue;
      // The height pair 2 * num from 2 * den is always exact, so only the ±1 shift below breaks
      // the ratio.
      const int dh = 2 * r.num, sh = 2 * r.den;
      for (int dx : {-1, 1}) {
        for (bool both : {false, true}) {
          // The width moves one pixel off the exact source, and so does the height when both is
          // set. For example, Half at 16 tries 31 and 33 source columns.
          const int sw2 = sw + dx, sh2 = both ? sh + dx : sh;
          // Skips shifts that would leave an empty source.
          if (sw2 < 1 || sh2 < 1) continue;
          ASSERT_EQ(bilinearRoute(sw2, sh2, dw, dh), BilinearRoute::General) << sw2 << "->" << dw;
          checkAgainstOracle<1>(sw2, sh2, dw, dh, 1, 0, ++seed);
          checkAgainstOracle<3>(sw2, sh2, dw, dh, 0, 2, ++seed);
          checkAgainstOracle<4>(sw2, sh2, dw, dh, 3, 1, ++seed);
        }
      }
    }
  }
}

TEST(ExactRatio, RoutingOrderAndGoldenValues) {
  EXPECT_EQ(bilinearRoute(8, 8, 2, 2), BilinearRoute::Quarter);
  EXPECT_EQ(bilinearRoute(4, 4, 2, 2), BilinearRoute::Half);
  EXPECT_EQ(bilinearRoute(3, 3, 2, 2), BilinearRoute::TwoThirds);
  EXPECT_EQ(bilinearRoute(3, 3, 1, 1), BilinearRoute::Third);
  // 1x1 sources enlarged by 2, 3 and 4 route to the enlarging kernels, so the 1x1 cases above
  // exercise those kernels.
  EXPECT_EQ(bilinearRoute(1, 1, 2, 2), BilinearRoute::Double);
  EXPECT_EQ(bilinearRoute(1, 1, 3, 3), BilinearRoute::Triple);
  EXPECT_EQ(bilinearRoute(1, 1, 4, 4), BilinearRoute::Quadruple);

  struct Golden {
    std::vector<uint8_t> src;
    int sw, sh, dw, dh;
    std::vector<uint8_t> want;
  };
  // Hand-checked gray goldens. For 2 to 4, column 1 samples source position 0.25, and 10 * 0.75 +
  // 20 * 0.25 = 12.5 is expected as 13. For 3x3 to 1x1, the sample falls exactly on index 1 in
  // each axis, so the result is the centre byte 2 and the 9s get no weight. For {0,1,0,0}, the
  // expected 1 holds although the four-pixel mean is 0.25.
  const Golden gold[] = {
      {{10, 20}, 2, 1, 4, 2, {10, 13, 18, 20, 10, 13, 18, 20}},
      {{0, 255}, 2, 1, 6, 3, {0, 0, 86, 171, 255, 255, 0, 0, 86, 171, 255, 255, 0, 0, 86, 171, 255, 255}},
      {{0, 1, 0, 0}, 2, 2, 1, 1, {1}},
      {{0, 0, 1, 3}, 2, 2, 1, 1, {1}},
      {{9, 9, 9, 1, 2, 9, 9, 9, 9}, 3, 3, 1, 1, {2}},
  };
  for (const auto& g : gold) {
    std::vector<uint8_t> dst(g.want.size());
    Entry<1>::resize(g.src.data(), dst.data(), g.sw, g.sh, g.dw, g.dh, g.sw, g.dw);
    EXPECT_EQ(dst, g.want);
  }
  // 2x1 to 8x4 takes the quadruple route. Columns 0 and 1 sample left of source 0 and copy it.
  // Column 2 samples 0.125, and 255 * 0.125 ≈ 31.9 is expected as 32. All four rows come from the
  // single source row, so all must match.
  const uint8_t row[2] = {0, 255};
  uint8_t x4[32];
  Entry<1>::resize(row, x4, 2, 1, 8, 4, 2, 8);
  const uint8_t want4[8] = {0, 0, 32, 96, 159, 223, 255, 255};
  for (int y = 0; y < 4; ++y) EXPECT_EQ(0, memcmp(x4 + 8 * y, want4, 8));
  // 4x4 to 1x1 reads only the four centre pixels.
  uint8_t sq[16];
  // The 4 to 1 sample sits at 1.5 in each axis, between indices 1 and 2. Only bytes 5, 6, 9 and 10
  // may count, and any weight on the 200-plus border bytes would move the result away from 1.
  for (int i = 0; i < 16; ++i) sq[i] = static_cast<uint8_t>(200 + i);
  sq[5] = 0, sq[6] = 1, sq[9] = 0, sq[10] = 0;
  // Preset to 77 so that a missing write cannot pass by chance.
  uint8_t one = 77;
  Entry<1>::resize(sq, &one, 4, 4, 1, 1, 4, 1);
  EXPECT_EQ(one, 1);
}

// The x3 kernel keeps exact thirds far out, where single precision moves
// the rule's weight from 85 to 84.
TEST(ExactRatio, TripleKeepsExactThirdsBeyondTheDriftPoint) {
  const int srcW = 131080, dstW = 3 * srcW;
  std::vector<int32_t> idx(dstW);
  std::vector<uint8_t> w(dstW);
  // The table fill of the rule is run for the same axis. It holds 84 at 393218, the value the
  // kernel output below must not follow.
  fillAxisScalar<BilinearCoefficients<int, unsigned char, 7>>(srcW, dstW, idx.data(), w.data());
  EXPECT_EQ(w[393215], 85);
  EXPECT_EQ(w[393218], 84);
  std::vector<uint8_t> src(srcW, 0), dst(static_cast<size_t>(dstW) * 3);
  // Only source 131073 is nonzero, so output 393218, with taps 131072 and 131073, is 255 times the
  // right weight. A left weight of 85 leaves 43, which gives 86; the table's 84 would leave 44 and
  // give 88.
  src[131073] = 255;
  ASSERT_EQ(Entry<1>::resize(src.data(), dst.data(), srcW, 1, dstW, 3, srcW, dstW), 0);
  EXPECT_EQ(idx[393218], 131072);
  EXPECT_EQ(dst[393218], (43 * 255 + 64) >> 7);  // weight 85 on the left tap
  // The height goes from 1 to 3, so the second output row must equal the first.
  EXPECT_EQ(dst[dstW + 393218], dst[393218]);
}

// The step members of the x3 and x4 kernels, put together in the kernel's
// order, rebuild the kernel's rows.
template <int CH>
void checkStepMembers() {
  const int srcW = 37, srcH = 2;
  std::mt19937 rng(CH);
  std::vector<uint8_t> src(static_cast<size_t>(srcW) * CH * srcH);
  for (auto& v : src) v = static_cast<uint8_t>(rng());
  const uint8_t* top = src.data();
  const uint8_t* bot = src.data() + srcW * CH;
  {  // x3: rows 1..3 come from source rows 0 and 1.
    using K = ResizeBilinearScale<unsigned char, CH, 1, 0, false, 3, 1>;
    // x3 case: the step members write output rows 1 to 3 from source rows 0 and 1. Column 0 is
    // copied from the full output because these members do not write it.
    const int dw = 3 * srcW, dh = 3 * srcH, row = dw * CH;
    std::vector<uint8_t> full(static_cast<size_t>(row) * dh), parts(static_cast<size_t>(row) * 3, 0);
    K::resize(src.data(), full.data(), dw, dh, srcW * CH, row);
    uint8_t* o[3] = {&parts[0], &parts[row], &parts[2 * row]};
    for (int r = 0; r < 3; ++r) memcpy(o[r], full.data() + (1 + r) * row, CH);  // column 0
    int m = 0;
    // A vector block covers 16 source pixels and needs one more for the right tap, hence m + 17 <=
    // srcW. For srcW = 37, blocks run at m = 0 and 16; scalar steps cover 32 to 35; the end member
    // takes pixel 36 at destination column dw - 2 = 109.
    for (; m + 17 <= srcW; m += 16) K::doSimdBlock(o[0], o[1], o[2], top, bot, m, 1 + 3 * m);
    for (; m + 1 < srcW; ++m) K::doScalarBlock(o[0], o[1], o[2], top, bot, m, 1 + 3 * m);
    K::doScalrBlockEnd(o[0], o[1], o[2], top, bot, srcW - 1, dw - 2);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(0, memcmp(o[r], full.data() + (1 + r) * row, row)) << CH << " x3 row " << r;
  }
  {  // x4: border row 0 and rows 2..5.
    using K = ResizeBilinearScale<unsigned char, CH, 1, 0, false, 4, 1>;
    const int dw = 4 * srcW, dh = 4 * srcH, row = dw * CH;
    std::vector<uint8_t> full(static_cast<size_t>(row) * dh), parts(static_cast<size_t>(row) * 5, 0);
    K::resize(src.data(), full.data(), dw, dh, srcW * CH, row);
    uint8_t* b = &parts[0];
    uint8_t* o[4] = {&parts[row], &parts[2 * row], &parts[3 * row], &parts[4 * row]};
    // The border row is built from the top source row only. Its first two and last two pixels are
    // copies of the outer source pixels, and the members fill columns 2 + 4m onwards.
    memcpy(b, top, CH);
    memcpy(b + CH, top, CH);
    int m = 0;
    for (; m + 17 <= srcW; m += 16) K::resizeBorderSimdImplementation(top, b, m, 2 + 4 * m);
    for (; m + 1 < srcW; ++m) K::resizeBorderScalarImplementation(top, b, m, 2 + 4 * m);
    memcpy(b + (dw - 2) * CH, top + (srcW - 1) * CH, CH);
    memcpy(b + (dw - 1) * CH, top + (srcW - 1) * CH, CH);
    EXPECT_EQ(0, memcmp(b, full.data(), row)) << CH << " x4 border";
    // The edge column members fill the left and right edges of rows 2 to 5; the inner loop
    // restarts at m = 0 for the blended rows.
    K::resizeBorderColImplementation(top, bot, o[0], o[1], o[2], o[3], 0, 0);
    for (m = 0; m + 17 <= srcW; m += 16) K::resizeSimdImplementation(top, bot, o[0], o[1], o[2], o[3], m, 2 + 4 * m);
    for (; m + 1 < srcW; ++m) K::resizeScalarImplementation(top, bot, o[0], o[1], o[2], o[3], m, 2 + 4 * m);
    K::resizeBorderColImplementation(top, bot, o[0], o[1], o[2], o[3], srcW - 1, dw - 2);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(0, memcmp(o[r], full.data() + (2 + r) * row, row)) << CH << " x4 row " << r;
  }
}

// The step members write rows and report nothing.
TEST(ExactRatio, StepMembersReturnNothing) {
  using K3 = ResizeBilinearScale<unsigned char, 3, 1, 0, false, 3, 1>;
  using K4 = ResizeBilinearScale<unsigned char, 3, 1, 0, false, 4, 1>;
  unsigned char* o = nullptr;
  const unsigned char* s = nullptr;
  // decltype does not evaluate the call, so the null pointers are never used. These lines only fix
  // each member's return type as void at compile time.
  static_assert(std::is_void<decltype(K3::doSimdBlock(o, o, o, s, s, 0, 1))>::value, "");
  static_assert(std::is_void<decltype(K3::doScalarBlock(o, o, o, s, s, 0, 1))>::value, "");
  static_assert(std::is_void<decltype(K3::doScalrBlockEnd(o, o, o, s, s, 0, 1))>::value, "");
  static_assert(std::is_void<decltype(K4::resizeBorder(s, o, 8))>::value, "");
  static_assert(std::is_void<decltype(K4::resizeBorderSimdImplementation(s, o, 0, 2))>::value, "");
  static_assert(std::is_void<decltype(K4::resizeBorderScalarImplementation(s, o, 0, 2))>::value,
                "");
  static_assert(std::is_void<decltype(K4::resizeBorderColImplementation(s, s, o, o, o, o, 0, 0))>::value,
                "");
  static_assert(std::is_void<decltype(K4::resizeSimdImplementation(s, s, o, o, o, o, 0, 2))>::value,
                "");
  static_assert(std::is_void<decltype(K4::resizeScalarImplementation(s, s, o, o, o, o, 0, 2))>::value,
                "");
  // The body otherwise holds only compile-time checks; SUCCEED records that the test ran.
  SUCCEED();
}

TEST(ExactRatio, StepMembersRebuildTheKernelRows) {
  checkStepMembers<1>();
  checkStepMembers<3>();
  checkStepMembers<4>();
}

// ---- Public entry -------------------------------------------------------

template <int CH>
int publicResize(const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
  // Chooses the public overload by channel count: gray has no format argument, while 3 and 4
  // channels pass the RGB and RGBA tags. All are bilinear with no normalization.
  if constexpr (CH == 1)
    return resize_v01<unsigned char, unsigned char, InterpMode::Bilinear, float, 0,
                      NormalizationType::None, NormalizationType::None>(s, d, sw, sh, dw, dh, ss,
                                                                        ds);
  else if constexpr (CH == 3)
    return resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB, InterpMode::Bilinear,
                      float, 0, NormalizationType::None, NormalizationType::None>(s, d, sw, sh,
                                                                                  dw, dh, ss, ds);
  else
    return resize_v01<unsigned char, unsigned char, qel::RGBAFormat::RGBA, InterpMode::Bilinear,
                      float, 0, NormalizationType::None, NormalizationType::None>(s, d, sw, sh,
                                                                                  dw, dh, ss, ds);
}

TEST(PublicEntry, RejectsBadArguments) {
  uint8_t s[64] = {}, d[64];
  // Every case must fail before writing, and the loop after the cases checks that d still holds
  // 0x5A everywhere.
  memset(d, 0x5A, sizeof d);
  struct Case {
    const uint8_t* s;
    uint8_t* d;
    int sw, sh, dw, dh, ss, ds;
  };
  // The cases are null buffers, zero or negative sizes, and strides whose magnitude is below the
  // row's byte count, for example a width of 4 with a stride of 3 or -3. INT32_MIN is also
  // included, and its magnitude does not fit in an int.
  const Case cases[] = {
      {nullptr, d, 2, 2, 3, 3, 0, 0}, {s, nullptr, 2, 2, 3, 3, 0, 0}, {s, d, 0, 2, 3, 3, 0, 0},
      {s, d, 2, -1, 3, 3, 0, 0},      {s, d, 2, 2, 0, 3, 0, 0},       {s, d, 2, 2, 3, 0, 0, 0},
      {s, d, 4, 2, 3, 3, 3, 0},       {s, d, 2, 2, 3, 3, 0, 2},       {s, d, 4, 2, 3, 3, -3, 0},
      {s, d, 4, 4, 4, 4, 3, 0},       {s, d, 4, 4, 4, 4, 0, 3},       {s, d, 2, 2, 3, 3, INT32_MIN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(publicResize<1>(c.s, c.d, c.sw, c.sh, c.dw, c.dh, c.ss, c.ds),
              SDK_INVALID_ARGUMENT_ERR);
  }
  for (uint8_t v : d) ASSERT_EQ(v, 0x5A);
  // Only the 3-channel entry has an area road; other modes are unsupported.
  EXPECT_EQ((resize_v01<unsigned char, unsigned char, InterpMode::Area, float, 0,
                        NormalizationType::None, NormalizationType::None>(s, d, 2, 2, 3, 3, 0, 0)),
            SDK_ERR_UNSUPPORT);
  EXPECT_EQ((resize_v01<unsigned char, unsigned char, qel::RGBAFormat::RGBA, InterpMode::Nearest,
                        float, 0, NormalizationType::None, NormalizationType::None>(s, d, 2, 2, 3,
                                                                                    3, 0, 0)),
            SDK_ERR_UNSUPPORT);
}

template <int CH>
void checkStrideForms(int sw, int sh, int dw, int dh) {
  const int rowS = sw * CH, rowD = dw * CH;
  // The seed depends on the sizes, so each call gets its own pixels, repeatable across runs.
  std::mt19937 rng(sw * 131 + dh);
  std::vector<uint8_t> src(static_cast<size_t>(rowS) * sh);
  for (auto& v : src) v = static_cast<uint8_t>(rng());
  std::vector<uint8_t> want(static_cast<size_t>(rowD) * dh);
  resize_oracle::resize(resize_oracle::bilinearAxis(sw, dw), resize_oracle::bilinearAxis(sh, dh),
                        CH, src.data(), rowS, want.data(), rowD);
  // Packed (stride 0).
  std::vector<uint8_t> dst(want.size());
  // A stride of 0 is taken as packed rows, so the result must equal the oracle run with explicit
  // row strides.
  ASSERT_EQ(publicResize<CH>(src.data(), dst.data(), sw, sh, dw, dh, 0, 0), SDK_SUCCESS);
  EXPECT_EQ(dst, want);
  // Bottom-up rows on both sides: the pointer names the row at the highest
  // address; the entry re-bases and works in ascending address order, so
  // the result is the resize of the rows as they lie in memory.
  std::vector<uint8_t> flippedSrc(src.size()), flippedDst(want.size(), 0), flippedWant(want.size());
  for (int y = 0; y < sh; ++y)
    memcpy(&flippedSrc[static_cast<size_t>(sh - 1 - y) * rowS], &src[static_cast<size_t>(y) * rowS], rowS);
  // The expectation is the oracle over flippedSrc in address order, not over src.
  resize_oracle::resize(resize_oracle::bilinearAxis(sw, dw), resize_oracle::bilinearAxis(sh, dh),
                        CH, flippedSrc.data(), rowS, flippedWant.data(), rowD);
  ASSERT_EQ(publicResize<CH>(flippedSrc.data() + static_cast<size_t>(sh - 1) * rowS,
                             flippedDst.data() + static_cast<size_t>(dh - 1) * rowD, sw, sh, dw,
                             dh, -rowS, -rowD),
            SDK_SUCCESS);
  EXPECT_EQ(flippedDst, flippedWant);
}

TEST(PublicEntry, PackedAndBottomUpStrides) {
  checkStrideForms<1>(7, 5, 12, 3);
  checkStrideForms<3>(8, 8, 4, 4);
  checkStrideForms<4>(9, 4, 18, 8);
  checkStrideForms<4>(40, 9, 17, 30);
}

TEST(PublicEntry, EqualSizesCopyAndMoveInPlace) {
  const int w = 5, h = 4, ch = 4, row = w * ch;
  std::vector<uint8_t> buf(200);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> dst(row * h + 8, 0xEE);
  // The source stride of 30 exceeds the 20-byte row, so the copy must skip each row's 10 trailing
  // bytes. The 0xEE byte after the last destination row must survive.
  ASSERT_EQ(publicResize<4>(buf.data(), dst.data(), w, h, w, h, 30, row), SDK_SUCCESS);
  for (int y = 0; y < h; ++y) EXPECT_EQ(0, memcmp(&dst[y * row], &buf[y * 30], row));
  EXPECT_EQ(dst[row * h], 0xEE);
  // In place, wider source stride to packed, then back.
  std::vector<uint8_t> inplace = buf, expect(buf);
  // In place from stride 30 to 20, each row moves to a lower or equal address. Copying rows in
  // ascending order reads row y + 1, at 30(y + 1), before any write reaches it; the last write of
  // row y ends at 20y + 19.
  for (int y = 0; y < h; ++y) memmove(&expect[y * row], &buf[y * 30], row);
  ASSERT_EQ(publicResize<4>(inplace.data(), inplace.data(), w, h, w, h, 30, row), SDK_SUCCESS);
  for (int y = 0; y < h; ++y) EXPECT_EQ(0, memcmp(&inplace[y * row], &expect[y * row], row));
  std::vector<uint8_t> back = inplace;
  // Going back from stride 20 to 30 moves rows to higher addresses, yet every row must come back
  // equal to buf's original. The entry must therefore not overwrite a source row before reading
  // it.
  ASSERT_EQ(publicResize<4>(back.data(), back.data(), w, h, w, h, row, 30), SDK_SUCCESS);
  for (int y = 0; y < h; ++y) EXPECT_EQ(0, memcmp(&back[y * 30], &buf[y * 30], row));
}

// Equal sizes with bottom-up strides: rows are copied in address order, so
// two bottom-up sides keep the caller's row order and one reverses it.
TEST(PublicEntry, EqualSizesWithNegativeStrides) {
  const int w = 5, h = 4, ch = 3, row = w * ch;
  std::vector<uint8_t> src(static_cast<size_t>(row) * h);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
  struct Case {
    bool srcUp, dstUp, reversed;
  };
  const Case cases[] = {{true, true, false}, {true, false, true}, {false, true, true}};
  for (const auto& c : cases) {
    std::vector<uint8_t> dst(src.size(), 0);
    const uint8_t* s = c.srcUp ? src.data() + static_cast<size_t>(h - 1) * row : src.data();
    uint8_t* d = c.dstUp ? dst.data() + static_cast<size_t>(h - 1) * row : dst.data();
    ASSERT_EQ(publicResize<3>(s, d, w, h, w, h, c.srcUp ? -row : row, c.dstUp ? -row : row),
              SDK_SUCCESS);
    // Row y as the caller counts it: from the pointer, by the signed stride.
    auto srcRow = [&](int y) { return s + static_cast<ptrdiff_t>(c.srcUp ? -y : y) * row; };
    auto dstRow = [&](int y) { return d + static_cast<ptrdiff_t>(c.dstUp ? -y : y) * row; };
    for (int y = 0; y < h; ++y)
      EXPECT_EQ(0, memcmp(dstRow(y), srcRow(c.reversed ? h - 1 - y : y), row))
          << c.srcUp << c.dstUp << " row " << y;
  }
}

TEST(PublicEntry, OverlappingSourceIsCopiedFirst) {
  const int sw = 13, sh = 7, dw = 20, dh = 11, ch = 3;
  std::vector<uint8_t> buf(4096);
  std::mt19937 rng(3);
  for (auto& v : buf) v = static_cast<uint8_t>(rng());
  std::vector<uint8_t> src(buf.begin() + 100, buf.begin() + 100 + sw * ch * sh);
  std::vector<uint8_t> want(static_cast<size_t>(dw) * ch * dh);
  resize_oracle::resize(resize_oracle::bilinearAxis(sw, dw), resize_oracle::bilinearAxis(sh, dh),
                        ch, src.data(), sw * ch, want.data(), dw * ch);
  // The destination begins 30 bytes into the 273-byte source. The output must still equal the
  // oracle on the untouched copy, so no source byte may be read after a destination write reaches
  // it.
  ASSERT_EQ(publicResize<3>(buf.data() + 100, buf.data() + 130, sw, sh, dw, dh, 0, 0),
            SDK_SUCCESS);
  EXPECT_EQ(0, memcmp(buf.data() + 130, want.data(), want.size()));
}

// A destination over the source block: the source is copied aside first, and
// only its rows' bytes are read, the last row ending at a guard page with no
// gap after it. Every entry, both stride signs on each side; the result must
// be that of the same call from a separate copy, and nothing outside the
// destination's rows may change.
TEST(PublicEntry, OverlappingSourceIsReadOnlyWithinItsRows) {
  using Fn = int (*)(const uint8_t*, uint8_t*, int, int, int, int, int, int);
  // A named entry point with its channel count, so one loop can drive gray, RGB, RGBA and, when
  // built, the RGB area entry.
  struct EntryCase {
    const char* name;
    int ch;
    Fn fn;
  };
  const EntryCase entries[] = {
    {"gray", 1, publicResize<1>},
    {"rgb", 3, publicResize<3>},
    {"rgba", 4, publicResize<4>},
#if QEL_RESIZE_HAS_AREA_ROAD
    {"rgb area", 3,
     [](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
       return resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB, InterpMode::Area, float, 0,
                         NormalizationType::None, NormalizationType::None>(s, d, sw, sh, dw, dh, ss, ds);
     }},
#endif
  };
  struct Size {
    int sw, sh, dw, dh;
  };
  const Size sizes[] = {{8, 4, 4, 2}, {8, 4, 11, 7}, {40, 9, 17, 4}, {7, 5, 21, 10}};
  const int srcPad = 64, dstPad = 3;
  for (const EntryCase& e : entries) {
    for (const Size& z : sizes) {
      // Bit 0 makes the source bottom-up and bit 1 the destination, giving all four sign pairs.
      for (int signs = 0; signs < 4; ++signs) {
        const bool srcUp = signs & 1, dstUp = signs & 2;
        const int sRow = z.sw * e.ch, dRow = z.dw * e.ch;
        const int ss = sRow + srcPad, ds = dRow + dstPad;
        // The span from the first to the last byte of the rows, excluding the last row's padding.
        // With the source placed at the end, its final byte is the block's final byte.
        const size_t sExt = static_cast<size_t>(z.sh - 1) * ss + sRow;
        const size_t dExt = static_cast<size_t>(z.dh - 1) * ds + dRow;
        // Destination from the block's start, source ending at its end.
        const size_t lead = std::max<size_t>(8, dExt > sExt ? dExt - sExt : 0);
        GuardPageBuffer block(lead + sExt);
        std::mt19937 rng(static_cast<uint32_t>(z.sw * 7 + z.dw + signs * 131 + e.ch));
        for (size_t i = 0; i < block.size(); ++i) block.data()[i] = static_cast<uint8_t>(rng());
        const std::vector<uint8_t> before(block.data(), block.data() + block.size());

        // The caller's pointer names row 0: the highest row for bottom-up.
        auto srcArg = [&](const uint8_t* base) { return srcUp ? base + (sExt - sRow) : base; };
        auto dstArg = [&](uint8_t* base) { return dstUp ? base + (dExt - dRow) : base; };
        // want starts as the whole block and receives only the destination rows, resized from a
        // separate copy. Comparing the whole block checks the pixels and every byte outside those
        // rows.
        const std::vector<uint8_t> srcCopy(before.begin() + lead, before.end());
        std::vector<uint8_t> want = before;
        ASSERT_EQ(e.fn(srcArg(srcCopy.data()), dstArg(want.data()), z.sw, z.sh, z.dw, z.dh,
                       srcUp ? -ss : ss, dstUp ? -ds : ds),
                  SDK_SUCCESS);

        const std::string what = std::string(e.name) + " " + std::to_string(z.sw) + "x" +
                                 std::to_string(z.sh) + "->" + std::to_string(z.dw) + "x" +
                                 std::to_string(z.dh) + (srcUp ? " src up" : "") +
                                 (dstUp ? " dst up" : "");
        ASSERT_EQ(e.fn(srcArg(block.data() + lead), dstArg(block.data()), z.sw, z.sh, z.dw, z.dh,
                       srcUp ? -ss : ss, dstUp ? -ds : ds),
                  SDK_SUCCESS)
            << what;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), block.data())) << what;
      }
    }
  }
}

#if QEL_RESIZE_HAS_AREA_ROAD
TEST(PublicEntry, AreaModeEnlargesByTheAreaRule) {
  const int sw = 7, sh = 5, dw = 17, dh = 12, ch = 3;
  std::vector<uint8_t> src(sw * ch * sh);
  std::mt19937 rng(8);
  for (auto& v : src) v = static_cast<uint8_t>(rng());
  std::vector<uint8_t> want(dw * ch * dh), dst(want.size());
  resize_oracle::resize(resize_oracle::areaAxis(sw, dw), resize_oracle::areaAxis(sh, dh), ch,
                        src.data(), sw * ch, want.data(), dw * ch);
  // Packed strides; the RGB area entry must match the area oracle when both axes enlarge.
  ASSERT_EQ((resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB, InterpMode::Area,
                        float, 0, NormalizationType::None, NormalizationType::None>(
                src.data(), dst.data(), sw, sh, dw, dh, 0, 0)),
            SDK_SUCCESS);
  EXPECT_EQ(dst, want);
}
#endif

}  // namespace
