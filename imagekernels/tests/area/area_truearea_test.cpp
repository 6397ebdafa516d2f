// True-area kernels (3:2, general and window instances) and the float
// area-weight fallback against their oracles and the worked examples.
#include <gtest/gtest.h>

#include <ostream>

#include <random>
#include <vector>

#include "area_test_util.h"
#include "qel/neon/imgproc/area/ResizeAreaDispatch.h"

namespace {

namespace ir = qel::neon::imgproc::internal_resize_v01;
namespace td = ir::true_area_detail;
using General = ir::TrueResizeAreaGeneral<unsigned char, 3, 1, 0, false>;
using Spec32 = ir::TrueResizeAreaSpecialisation<unsigned char, 3, 1, 0, false, 2, 3>;
using Fallback = qel::cpp::imgproc::internal_resize_v00::Resize_v00<unsigned char, 3, 1, qel::InterpMode::Area, float,
                                                                     0, false>;
using Dispatch = ir::ResizeAreaDispatchRGB;

// ---- 3:2 ----

std::vector<uint8_t> run32(const std::vector<uint8_t>& values3x3) {
  // Builds a 3x3 grey source (all three channels equal), shrinks it to 2x2, and returns channel 0
  // of each output pixel.
  uint8_t src[27], dst[12];
  for (int i = 0; i < 9; ++i) src[3 * i] = src[3 * i + 1] = src[3 * i + 2] = values3x3[i];
  // The arguments are source width 3, output 2x2, and packed strides of 9 and 6 bytes.
  Spec32::resizeInternal(src, dst, 3, 2, 2, 9, 6);
  return {dst[0], dst[3], dst[6], dst[9]};
}

TEST(TrueArea32, WorkedBlocks) {
  // A lone centre 255 has weight 1 in every output: (255 + 4)/9 = 28.
  EXPECT_EQ(run32({0, 0, 0, 0, 255, 0, 0, 0, 0}), (std::vector<uint8_t>{28, 28, 28, 28}));
  // A top-left 255 has weight 4, and only in output 0: (1020 + 4)/9 = 113.
  EXPECT_EQ(run32({255, 0, 0, 0, 0, 0, 0, 0, 0}), (std::vector<uint8_t>{113, 0, 0, 0}));
  // A top-middle 255 has weight 2 in outputs 0 and 1: (510 + 4)/9 = 57.
  EXPECT_EQ(run32({0, 255, 0, 0, 0, 0, 0, 0, 0}), (std::vector<uint8_t>{57, 57, 0, 0}));
  // Output 0 is 2*10 + 2*30 + 1*40 = 120, and (120 + 4)/9 = 13. Output 1 is 20 + 80 + 40 + 100 =
  // 240, giving 27.
  EXPECT_EQ(run32({0, 10, 20, 30, 40, 50, 60, 70, 80}), (std::vector<uint8_t>{13, 27, 53, 67}));
  // Output 0 sums 1*2 + 1*1 = 3, and (3 + 4)/9 truncates to 0.
  EXPECT_EQ(run32({0, 1, 0, 0, 1, 0, 0, 0, 0}), (std::vector<uint8_t>{0, 0, 0, 0}));
  // Flat blocks stay flat: the weights sum to 9, and (9v + 4)/9 is v for every byte.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(run32(std::vector<uint8_t>(9, v)), std::vector<uint8_t>(4, v)) << v;
}

class TrueArea32Oracle : public ::testing::TestWithParam<std::array<int, 2>> {};
TEST_P(TrueArea32Oracle, MatchesWeightedBlocks) {
  const int dw = GetParam()[0], dh = GetParam()[1];
  const area_test::Kernel k = [](const uint8_t* s, uint8_t* d, int sw, int, int dw2, int dh2, int ss, int ds) {
    Spec32::resizeInternal(s, d, sw, dw2, dh2, ss, ds);
  };
  // The source is 3/2 of each destination side, and all destination sizes are even, so each case
  // tiles whole 3x3 groups. Gaps of 5 and 3 bytes exercise the strides.
  const auto r = area_test::run(k, 3 * dw / 2, 3 * dh / 2, dw, dh, 5, 3, 321u + dw);
  area_test::expectSame(r.dst, area_oracle::trueArea32(r.src), "3:2");
  EXPECT_TRUE(r.gapsIntact);
}
INSTANTIATE_TEST_SUITE_P(Widths, TrueArea32Oracle,
                         ::testing::Values(std::array<int, 2>{2, 2}, std::array<int, 2>{8, 4},
                                           std::array<int, 2>{16, 2}, std::array<int, 2>{34, 6},
                                           std::array<int, 2>{50, 10}));

// ---- coverage tables ----

struct Axis {
  std::vector<int> first, wFirst, last, wLast;
  std::vector<std::vector<int>> whole;
};
// Flattens the production AxisTables for one axis into plain vectors, dropping the -1 entries of
// the whole-pixel slots, so expectations can be written as lists.
Axis axis(int n, int m) {
  td::AxisTables t;
  t.build(n, m, static_cast<float>(n) / static_cast<float>(m));
  Axis a;
  for (int d = 0; d < m; ++d) {
    a.first.push_back(t.firstIndex[d]);
    a.wFirst.push_back(t.firstWeight[d]);
    a.last.push_back(t.lastIndex[d]);
    a.wLast.push_back(t.lastWeight[d]);
    std::vector<int> w;
    for (int k = 0; k < t.wholeSlots; ++k)
      if (t.whole(k, d) != -1) w.push_back(t.whole(k, d));
    a.whole.push_back(w);
  }
  return a;
}

TEST(TrueAreaTables, WorkedAxes) {
  // 10 -> 4 (scale 2.5): position 1 spans 2.5 to 5, so pixel 2 is half covered (16384) and 3 and 4
  // are whole. Its end falls exactly on a pixel edge, leaving last 5 at weight 0.
  const Axis a = axis(10, 4);
  EXPECT_EQ(a.first, (std::vector<int>{0, 2, 4, 7}));
  EXPECT_EQ(a.wFirst, (std::vector<int>{0, 16384, 0, 16384}));
  EXPECT_EQ(a.whole, (std::vector<std::vector<int>>{{0, 1}, {3, 4}, {5, 6}, {8, 9}}));
  EXPECT_EQ(a.last, (std::vector<int>{2, 5, 7, 9}));
  EXPECT_EQ(a.wLast, (std::vector<int>{16384, 0, 16384, 0}));

  // 4 -> 10 (scale 0.4): position 2 spans 0.8 to 1.2, so pixels 0 and 1 each get 0.2 (6554) and no
  // pixel is whole.
  const Axis g = axis(4, 10);
  EXPECT_EQ(g.first, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 2, 2, 3}));
  EXPECT_EQ(g.wFirst, (std::vector<int>{0, 0, 6554, 0, 13107, 0, 0, 6554, 0, 13107}));
  EXPECT_EQ(g.last, (std::vector<int>{0, 0, 1, 1, 2, 2, 2, 3, 3, 3}));
  EXPECT_EQ(g.wLast, (std::vector<int>{13107, 13107, 6554, 13107, 0, 13107, 13107, 6554, 13107, 0}));

  // 5 -> 2: the middle pixel 2 goes half to each position.
  const Axis f = axis(5, 2);
  EXPECT_EQ(f.first, (std::vector<int>{0, 2}));
  EXPECT_EQ(f.wFirst, (std::vector<int>{0, 16384}));
  EXPECT_EQ(f.whole, (std::vector<std::vector<int>>{{0, 1}, {3, 4}}));
  EXPECT_EQ(f.last, (std::vector<int>{2, 4}));
  EXPECT_EQ(f.wLast, (std::vector<int>{16384, 0}));

  // 130 -> 17 (scale 7.647059): 0.647059, 0.352941, 0.294118 and 0.647056 of
  // a pixel at the partly covered ends.
  const Axis s = axis(130, 17);
  EXPECT_EQ(s.first[0], 0);
  EXPECT_EQ(s.wFirst[0], 0);
  EXPECT_EQ(s.whole[0], (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(s.last[0], 7);
  // The partial ends are checked to within one Q15 unit.
  EXPECT_NEAR(s.wLast[0], 0.647059 * 32768, 1.0);
  EXPECT_EQ(s.first[1], 7);
  EXPECT_NEAR(s.wFirst[1], 0.352941 * 32768, 1.0);
  EXPECT_EQ(s.whole[1], (std::vector<int>{8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(s.last[1], 15);
  EXPECT_NEAR(s.wLast[1], 0.294118 * 32768, 1.0);
  EXPECT_EQ(s.first[16], 122);
  EXPECT_NEAR(s.wFirst[16], 0.647056 * 32768, 1.0);
  EXPECT_EQ(s.whole[16], (std::vector<int>{123, 124, 125, 126, 127, 128, 129}));
  EXPECT_EQ(s.last[16], 129);
  EXPECT_EQ(s.wLast[16], 0);

  // A single destination covers the whole axis as whole pixels, with no partial ends.
  const Axis one = axis(9, 1);
  EXPECT_EQ(one.wFirst[0], 0);
  EXPECT_EQ(one.whole[0], (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(one.last[0], 8);
  EXPECT_EQ(one.wLast[0], 0);

  // 8193 -> 1024 (scale about 8.00098): position 1 starts about 0.00098 into pixel 8, leaving it
  // 32768 - 32 = 32736. It ends about 0.00195 into pixel 16, giving 64.
  const Axis b = axis(8193, 1024);
  EXPECT_EQ(b.whole[0], (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(b.last[0], 8);
  EXPECT_EQ(b.wLast[0], 0);
  EXPECT_EQ(b.first[1], 8);
  EXPECT_EQ(b.wFirst[1], 32736);
  EXPECT_EQ(b.whole[1], (std::vector<int>{9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(b.last[1], 16);
  EXPECT_EQ(b.wLast[1], 64);

  // 2^28/6.25 is 42949672.96, but a float at that size steps by 4, so the quotient held in a float
  // rounds to 42949672.
  EXPECT_EQ(td::areaNormFactor(2.5f, 2.5f), 42949672u);
}

// Long axes with a scale just below a whole number: the last footprint holds
// one whole pixel more than floor(scale); it is stored and counted.
TEST(TrueAreaTables, ExtraWholePixelIsKept) {
  // 16383 -> 2048: the last footprint holds the eight pixels 16375 to 16382, while floor(scale) is
  // 7.
  const Axis a = axis(16383, 2048);
  std::vector<int> want;
  for (int p = 16384 - 9; p <= 16384 - 2; ++p) want.push_back(p);
  EXPECT_EQ(a.whole.back(), want);
  const Axis b = axis(8191, 4096);
  // 8191 -> 4096: the last footprint holds two whole pixels, while floor(scale) is 1.
  EXPECT_EQ(b.whole.back().size(), 2u);
}

// ---- window preparation ----

// The per-table rule: base = first entry that is not -1, lowered to srcW - W.
TEST(TrueAreaWindows, PerTableBasesOf40To25) {
  // 25 destination columns make 3 blocks of 8, leaving column 24 as a tail outside the blocks.
  td::Columns<1> c;  // N = 2, W = 16
  c.build(40, 25, 40.0f / 25.0f);
  ASSERT_EQ(c.blocks, 3);
  for (int k = 0; k < c.blocks; ++k) c.prepareTables(40, k);
  // Block 2's first indices start at 25, but the 16-pixel window must end inside the 40-pixel row.
  // The base is therefore lowered to 24, and column 16 (first index 25) gets offset 1.
  EXPECT_EQ(c.firstBase[2], 24);
  const int wantFirst[] = {1, 3, 4, 6, 7, 9, 11, 12}, wantLast[] = {3, 4, 6, 8, 9, 11, 12, 14};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(c.colFirstWindowOffset[16 + i], wantFirst[i]);
    EXPECT_EQ(c.colLastWindowOffset[16 + i], wantLast[i]);
  }
  EXPECT_EQ(c.lastBase[2], 24);
  // 255 marks a column with no whole pixel; column 2 spans 3.2 to 4.8 and fully covers none.
  const int wantWhole[] = {0, 2, 255, 5, 7, 8, 10, 255};
  EXPECT_EQ(c.wholeBase[0], 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.colWholeWindowOffset[i], wantWhole[i]);
  for (int k = 0; k < c.blocks; ++k) EXPECT_EQ(c.direct[k], 0) << k;
  EXPECT_EQ(c.t.firstIndex[24], 38);  // tail columns keep their indices
  EXPECT_EQ(c.t.lastIndex[24], 39);
}

TEST(TrueAreaWindows, PerTableBaseLoweredAtTheRightEdge) {
  td::Columns<4> c;  // N = 8, W = 64
  c.build(128, 16, 8.0f);
  for (int k = 0; k < c.blocks; ++k) c.prepareTables(128, k);
  // 128 -> 16 (scale 8): block 1's last indices run from 72 to 127, so the base is lowered from 72
  // to 128 - 64 = 64. This gives offsets 8 to 56, plus 63 for the clamped final column.
  EXPECT_EQ(c.lastBase[1], 64);
  const int wantLast[] = {8, 16, 24, 32, 40, 48, 56, 63};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.colLastWindowOffset[8 + i], wantLast[i]);
  // The first indices 63, 71, ..., 119 fit in a window from their own start, so firstBase stays at
  // 63 and the offsets step by 8.
  EXPECT_EQ(c.firstBase[1], 63);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.colFirstWindowOffset[8 + i], 8 * i);
}

// Whatever layout a block gets, every tap that carries weight sits at its
// offset inside its window, and the window lies inside the row.
template <int P>
void checkWindows(int srcW, int dstW, int* shared) {
  // For each block not marked direct, every weighted tap must sit at offset index minus base
  // inside a window [base, base + W) lying within the row; unweighted taps may hold 255 or that
  // offset. one is true when first, last and every whole slot share one base.
  td::Columns<P> c;
  c.build(srcW, dstW, static_cast<float>(srcW) / static_cast<float>(dstW));
  const int W = 16 * P;
  // Only whole 8-column blocks are tabled, so tail columns are outside this check.
  ASSERT_EQ(c.blocks, dstW / 8);
  for (int k = 0; k < c.blocks; ++k) {
    if (c.direct[k]) continue;
    auto check = [&](int32_t idx, bool counts, int32_t base, uint8_t off) {
      ASSERT_GE(base, 0);
      ASSERT_LE(base + W, srcW);
      if (!counts) {
        EXPECT_TRUE(off == 255 || off == idx - base) << k;
        return;
      }
      EXPECT_EQ(off, idx - base) << srcW << "->" << dstW << " block " << k;
    };
    bool one = c.firstBase[k] == c.lastBase[k];
    for (int i = 0; i < 8; ++i) {
      const int x = 8 * k + i;
      check(c.t.firstIndex[x], c.t.firstWeight[x] != 0, c.firstBase[k], c.colFirstWindowOffset[x]);
      check(c.t.lastIndex[x], c.t.lastWeight[x] != 0, c.lastBase[k], c.colLastWindowOffset[x]);
      for (int s = 0; s < c.t.wholeSlots; ++s) {
        const int32_t v = c.t.whole(s, x);
        // Whole-slot bases are stored slot-major with one entry per block, while whole offsets are
        // slot-major with one entry per destination column.
        const int32_t b = c.wholeBase[static_cast<size_t>(s) * c.blocks + k];
        one = one && b == c.firstBase[k];
        if (v == -1) {
          EXPECT_EQ(c.colWholeWindowOffset[static_cast<size_t>(s) * dstW + x], 255);
        } else {
          check(v, true, b, c.colWholeWindowOffset[static_cast<size_t>(s) * dstW + x]);
        }
      }
    }
    *shared += one;
  }
}

TEST(TrueAreaWindows, EveryWeightedTapIsInItsWindow) {
  int shared = 0;
  checkWindows<1>(40, 25, &shared);
  checkWindows<1>(199, 100, &shared);
  checkWindows<1>(64, 32, &shared);
  checkWindows<2>(299, 100, &shared);
  checkWindows<3>(401, 100, &shared);
  checkWindows<4>(130, 17, &shared);
  checkWindows<4>(799, 100, &shared);
  checkWindows<4>(128, 16, &shared);
  checkWindows<8>(1200, 80, &shared);
  checkWindows<1>(8191, 4096, &shared);
  // At least one tested block must use a single shared base for all its tables.
  EXPECT_GT(shared, 0);
}

// Instance choice of resizeScaleXDispatch<true>: N = max(ceil(srcW / dstW), 2)
// when the source holds 16 x N pixels, else the general instance (0).
TEST(TrueAreaDispatch, WindowInstanceByWidths) {
  const int cases[][3] = {{40, 30, 2},  {33, 16, 0},   {40, 50, 2},   {31, 30, 0},   {32, 40, 2},
                          {48, 16, 3},  {47, 16, 0},   {299, 100, 3}, {401, 100, 5}, {799, 100, 8},
                          {1000, 100, 10}, {1500, 100, 15}, {1501, 100, 0}, {3200, 100, 0}, {239, 16, 0}};
  // Worked examples: 1500 -> 100 needs 15 and gets it; 1501 -> 100 would need 16 and gets 0; 47 ->
  // 16 needs 3 but 47 < 48 pixels; growth 40 -> 50 is raised to 2.
  for (auto& c : cases) EXPECT_EQ(General::windowInstance(c[0], c[1]), c[2]) << c[0] << "->" << c[1];
}

// ---- general and window instances against the integer oracle ----

struct TrueCase {
  int sw, sh, dw, dh, srcGap, dstGap;
};
std::ostream& operator<<(std::ostream& o, const TrueCase& c) {
  return o << c.sw << 'x' << c.sh << "->" << c.dw << 'x' << c.dh;
}

class TrueAreaOracle : public ::testing::TestWithParam<TrueCase> {};

TEST_P(TrueAreaOracle, GeneralAndWindowInstancesMatch) {
  const TrueCase& c = GetParam();
  // windowed 1 runs resizeScaleXDispatch<true> and windowed 0 runs resizeInternal<false, 0>. Both
  // must equal the integer oracle and leave the stride gaps untouched.
  for (int windowed = 0; windowed < 2; ++windowed) {
    const area_test::Kernel k = [&](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
      if (windowed) {
        General::resizeScaleXDispatch<true>(s, d, sw, sh, dw, dh, ss, ds);
      } else {
        General::resizeInternal<false, 0>(s, d, sw, sh, dw, dh, ss, ds);
      }
    };
    const auto r = area_test::run(k, c.sw, c.sh, c.dw, c.dh, c.srcGap, c.dstGap, 4242u + c.sw + 13 * c.dw);
    area_test::expectSame(r.dst, area_oracle::trueArea(r.src, c.dw, c.dh), windowed ? "window" : "general");
    EXPECT_TRUE(r.gapsIntact);
  }
}

std::vector<TrueCase> trueCases() {
  // The table mixes shrinking, equal width, growth, mixed directions, 1-pixel axes and the
  // 8191-row case. The loop adds 20N + 3 -> 21 for N = 3 to 15 (e.g. 63 -> 21, ratio exactly 3),
  // and 21 columns leave a 5-column tail after two blocks of 8.
  std::vector<TrueCase> v = {
      {40, 13, 30, 5, 0, 3},   {40, 9, 40, 7, 2, 0},   {40, 13, 60, 5, 1, 1},  {64, 7, 32, 3, 0, 0},
      {96, 7, 32, 3, 3, 2},    {128, 9, 32, 4, 0, 5},  {299, 5, 100, 3, 1, 0}, {401, 5, 100, 4, 0, 0},
      {799, 4, 100, 3, 2, 2},  {40, 9, 25, 4, 0, 1},   {48, 9, 17, 5, 4, 4},   {60, 9, 25, 23, 1, 2},
      {33, 10, 16, 7, 0, 0},   {10, 20, 25, 10, 0, 3}, {130, 5, 17, 3, 5, 1},  {7, 7, 3, 3, 0, 0},
      {5, 5, 2, 2, 1, 1},      {2100, 3, 140, 2, 0, 0}, {1, 9, 1, 4, 0, 0},    {9, 1, 4, 5, 0, 0},
      {5, 8191, 3, 4096, 2, 1}};  // the extra whole pixel on the row axis
  for (int N = 3; N <= 15; ++N) v.push_back({20 * N + 3, 11, 21, 4, N % 4, N % 3});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Table, TrueAreaOracle, ::testing::ValuesIn(trueCases()));

// Uniform images stay uniform for every value, shrinking or growing.
TEST(TrueArea, UniformStaysUniform) {
  // Every byte value through the dispatcher must come back unchanged at every output pixel, for
  // shrinking and growing shapes alike, which pins the normalisation on both paths.
  const int sizes[][4] = {{130, 5, 17, 3}, {5, 5, 2, 2}, {7, 7, 3, 3}, {100, 100, 7, 6}, {10, 20, 25, 10}};
  for (auto& s : sizes) {
    std::vector<uint8_t> src(3 * s[0] * s[1]), dst(3 * s[2] * s[3]);
    for (int v = 0; v < 256; ++v) {
      std::fill(src.begin(), src.end(), static_cast<uint8_t>(v));
      ASSERT_EQ(Dispatch::resize(src.data(), dst.data(), s[0], s[1], s[2], s[3], 3 * s[0], 3 * s[2]), 0);
      for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst[i], v) << s[0] << "x" << s[1] << "->" << s[2] << "x" << s[3];
    }
  }
}

// 8191 -> 4096: the last column's second whole pixel stays inside the tables
// (checked by AddressSanitizer) and is counted, so the column is not darker.
TEST(TrueArea, LongAxisJustBelowWholeScale) {
  const int sw = 8191, sh = 3, dw = 4096, dh = 2;
  for (int windowed = 0; windowed < 2; ++windowed) {
    const area_test::Kernel k = [&](const uint8_t* s, uint8_t* d, int a, int b, int c, int e, int ss, int ds) {
      if (windowed) {
        General::resizeScaleXDispatch<true>(s, d, a, b, c, e, ss, ds);
      } else {
        General::resizeInternal<false, 0>(s, d, a, b, c, e, ss, ds);
      }
    };
    // The flat run checks the last column's value directly. The random run, with gaps 3 and 1,
    // then checks every pixel against the oracle.
    const auto flat = area_test::run(k, sw, sh, dw, dh, 0, 0, 1, [](int, int, int) { return uint8_t(200); });
    for (int y = 0; y < dh; ++y)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(flat.dst.at(dw - 1, y, c), 200);
    area_test::expectSame(flat.dst, area_oracle::trueArea(flat.src, dw, dh), "8191 flat");
    const auto r = area_test::run(k, sw, sh, dw, dh, 3, 1, 2);
    area_test::expectSame(r.dst, area_oracle::trueArea(r.src, dw, dh), "8191");
  }
}

// The 32-bit vector form of the vertical pass and the 64-bit form used for
// footprints past 2^32 / 255 pixels give the same bytes.
TEST(TrueArea, VerticalPassFormsAgree) {
  // A fixed seed makes the rounds reproducible. Weights span 0..32768, M ranges up to 2^30, and
  // column sums stay under 20000, so both forms see identical inputs.
  std::mt19937 rng(7);
  const size_t n = 3 * 37;
  for (int round = 0; round < 50; ++round) {
    const uint32_t wt = rng() % 32769, wb = rng() % 32769;
    const uint32_t M = 1u + rng() % (1u << 30);
    const uint32_t hmax = 1u + rng() % 20000;
    std::vector<uint32_t> top(n), whole(n), bottom(n), acc(n);
    std::vector<uint64_t> accWide(n);
    for (size_t i = 0; i < n; ++i) {
      top[i] = rng() % hmax;
      whole[i] = rng() % hmax;
      bottom[i] = rng() % hmax;
    }
    std::vector<uint8_t> a(n), b(n);
    // Rounds divisible by 5 pass no top row, and rounds divisible by 3 pass no bottom row,
    // covering footprints without a partial end.
    td::Vertical::top(acc.data(), round % 5 ? top.data() : nullptr, wt, n);
    td::Vertical::topWide(accWide.data(), round % 5 ? top.data() : nullptr, wt, n);
    td::Vertical::add(acc.data(), whole.data(), n);
    td::Vertical::addWide(accWide.data(), whole.data(), n);
    // Checking the accumulators first separates accumulation mismatches from mismatches in the
    // normalising output step.
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(acc[i], accWide[i]);
    const uint32_t* h = round % 3 ? bottom.data() : nullptr;
    td::Vertical::output(a.data(), acc.data(), h, wb, M, n);
    td::Vertical::outputWide(b.data(), accWide.data(), h, wb, M, n);
    ASSERT_EQ(a, b) << round;
  }
}

// Footprint rows of more than 16,843,007 whole pixels (sources past ~33.7
// million pixels wide at dstW = 2) would wrap a 32-bit column sum: they take
// the 64-bit exact-weight form. Such rows are too large to run here.
TEST(TrueArea, ColumnSumWidthLimit) {
  // The pair 16843007 and 16843008 pins the limit exactly, and zero whole pixels fits.
  EXPECT_TRUE(td::columnSumsFit32(0));
  EXPECT_TRUE(td::columnSumsFit32(16843007));
  EXPECT_FALSE(td::columnSumsFit32(16843008));
  EXPECT_FALSE(td::columnSumsFit32(uint64_t(1) << 31));
}

// ---- float area-weight fallback ----

using W = Fallback::WeightStruct;
std::vector<W> weights(int n, int m) {
  // Allocates the capacity the fallback reports, then trims to the entry count returned by its
  // weight builder.
  std::vector<W> w(Fallback::weightCapacity(n, m));
  w.resize(Fallback::computeResizeAreaWeight(n, m, 1, static_cast<float>(n) / static_cast<float>(m), w.data()));
  return w;
}

TEST(AreaWeight, WorkedTables) {
  const auto a = weights(10, 4);
  // 10 -> 4 gives 12 entries, three per destination. Output 0 takes pixels 0 and 1 at 1/2.5 = 0.4
  // and half of pixel 2 at 0.5/2.5 = 0.2.
  ASSERT_EQ(a.size(), 12u);
  const int src0[] = {0, 1, 2, 2, 3, 4};
  const float w0[] = {0.4f, 0.4f, 0.2f, 0.2f, 0.4f, 0.4f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(a[i].dstIndex, i / 3);
    EXPECT_EQ(a[i].srcIndex, src0[i]);
    EXPECT_NEAR(a[i].weight, w0[i], 1e-6);
  }
  const auto b = weights(9, 3);
  ASSERT_EQ(b.size(), 9u);
  // 9 -> 3 has whole pixels only, each weighted 1/3.
  for (const W& e : b) EXPECT_NEAR(e.weight, 1.0f / 3.0f, 1e-6);
  const auto g = weights(2, 5);
  // 2 -> 5 gives 6 entries: position 2 spans 0.8 to 1.2 and splits 0.5 and 0.5 between pixels 0
  // and 1, so destination 2 has two entries.
  ASSERT_EQ(g.size(), 6u);
  EXPECT_EQ(g[2].dstIndex, 2);
  EXPECT_EQ(g[3].dstIndex, 2);
  EXPECT_NEAR(g[2].weight, 0.5f, 1e-5);
}

struct FallbackCase {
  int sw, sh, dw, dh;
};
std::ostream& operator<<(std::ostream& o, const FallbackCase& c) {
  return o << c.sw << 'x' << c.sh << "->" << c.dw << 'x' << c.dh;
}

class AreaWeightOracle : public ::testing::TestWithParam<FallbackCase> {};
TEST_P(AreaWeightOracle, MatchesFloatRule) {
  const FallbackCase& c = GetParam();
  const area_test::Kernel k = [](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
    EXPECT_EQ(Fallback::resizeAreaShrink(s, d, sw, sh, dw, dh, ss, ds), 0);
  };
  // The cases include growth on one axis with shrinking on the other, and 2 -> 1200 growth; gaps
  // are 2 and 5.
  const auto r = area_test::run(k, c.sw, c.sh, c.dw, c.dh, 2, 5, 66u + c.dw);
  area_test::expectSame(r.dst, area_oracle::areaWeight(r.src, c.dw, c.dh), "area weight");
  EXPECT_TRUE(r.gapsIntact);
}
INSTANTIATE_TEST_SUITE_P(Table, AreaWeightOracle,
                         ::testing::Values(FallbackCase{3, 40, 60, 25}, FallbackCase{40, 3, 25, 60},
                                           FallbackCase{10, 9, 4, 3}, FallbackCase{2, 7, 5, 2},
                                           FallbackCase{2, 1000, 1200, 500}, FallbackCase{1000, 2, 500, 1200}));

// Growth of 600x: every destination row and column is written from the
// source pixel under it.
TEST(AreaWeight, HugeGrowthLeavesNothingUnwritten) {
  const area_test::Kernel k = [](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
    EXPECT_EQ(Dispatch::resize(s, d, sw, sh, dw, dh, ss, ds), 0);
  };
  // For 2 -> 1200 columns, each source column spans 600 destination columns. Columns 599 and 600
  // at the source boundary are left unchecked; every other column must equal its source value, 10
  // or 200.
  const auto r = area_test::run(k, 2, 1000, 1200, 500, 0, 0, 9, [](int x, int, int) { return uint8_t(x ? 200 : 10); });
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 1200; ++x) {
      const int v = r.dst.at(x, y, 0);
      if (x < 599) {
        ASSERT_EQ(v, 10) << x << "," << y;
      } else if (x > 600) {
        ASSERT_EQ(v, 200) << x << "," << y;
      }
    }
  // The same check along rows for 2 -> 1200, reading channel 1 of column 7.
  const auto t = area_test::run(k, 1000, 2, 500, 1200, 0, 0, 9, [](int, int y, int) { return uint8_t(y ? 200 : 10); });
  for (int y = 0; y < 1200; ++y) {
    const int v = t.dst.at(7, y, 1);
    if (y < 599) {
      ASSERT_EQ(v, 10) << y;
    } else if (y > 600) {
      ASSERT_EQ(v, 200) << y;
    }
  }
}

}  // namespace
