// Window-gather row kernels against the general kernels and the scalar
// oracle: every instance (channels, rule, height mode, width direction,
// window scale) called directly over a seeded table of sizes, on sources
// that end at a guard page and destinations with canaries in the stride
// gaps.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "guard_buffer.h"
#include "qel/neon/imgproc/resize/ResizeBilinearFlex.h"
#include "resize_oracle.h"

namespace {

using namespace qel::neon::imgproc::internal_resize_v01;
using Bilinear = BilinearCoefficients<int, unsigned char, 7>;
template <int CH>
using Flex = ResizeBilinearFlex<unsigned char, CH, 1, 0, false>;
using AreaCoeff = ResizeBilinearMantle<Flex<3>>::AreaCoefficients;

using Kernel = void (*)(const unsigned char*, unsigned char*, int, int, int, int, int, int);

// Instance table of one (channels, rule, upscaleX, upscaleY): index N.
template <int CH, typename Coeff, bool upX, bool upY, std::size_t... I>
std::array<Kernel, 17> instances(std::index_sequence<I...>) {
  return {{nullptr, nullptr,
           &Flex<CH>::template resizeInternalMeta<Coeff, upX, upY, true, static_cast<int>(I) + 2>...}};
}
template <int CH, typename Coeff, bool upX, bool upY>
Kernel windowInstance(int n) {
  static const auto table = instances<CH, Coeff, upX, upY>(std::make_index_sequence<15>{});
  return table[n];
}
template <int CH, typename Coeff, bool upX, bool upY>
Kernel generalInstance() {
  return &Flex<CH>::template resizeInternalMeta<Coeff, upX, upY, false, 0>;
}

struct Sizes {
  int srcW, srcH, dstW, dstH;
};
std::string describe(int ch, bool area, int n, const Sizes& s, int padS, int padD) {
  return std::to_string(ch) + "ch " + (area ? "area" : "bilinear") + " N=" + std::to_string(n) +
         " " + std::to_string(s.srcW) + "x" + std::to_string(s.srcH) + "->" +
         std::to_string(s.dstW) + "x" + std::to_string(s.dstH) + " pads " +
         std::to_string(padS) + "," + std::to_string(padD);
}

// Runs window instance N and the general kernel of the same directions;
// both must write the oracle's bytes and nothing else.
template <int CH, typename Coeff, bool area>
void checkInstance(int n, const Sizes& s, int padS, int padD, uint32_t seed) {
  const float qx = static_cast<float>(s.srcW) / static_cast<float>(s.dstW);
  const float qy = static_cast<float>(s.srcH) / static_cast<float>(s.dstH);
  const bool upX = !(qx >= 1.0f), upY = !(qy >= 1.0f);
  Kernel win, gen;
  if (upX) {
    win = upY ? windowInstance<CH, Coeff, true, true>(n) : windowInstance<CH, Coeff, true, false>(n);
    gen = upY ? generalInstance<CH, Coeff, true, true>() : generalInstance<CH, Coeff, true, false>();
  } else {
    win = upY ? windowInstance<CH, Coeff, false, true>(n) : windowInstance<CH, Coeff, false, false>(n);
    gen = upY ? generalInstance<CH, Coeff, false, true>() : generalInstance<CH, Coeff, false, false>();
  }
  const int srcStride = s.srcW * CH + padS, dstStride = s.dstW * CH + padD;
  resize_test::GuardedImage src(s.srcW * CH, s.srcH, srcStride, seed);
  auto want = resize_test::canaryImage(dstStride, s.dstH);
  const auto cols = area ? resize_oracle::areaAxis(s.srcW, s.dstW) : resize_oracle::bilinearAxis(s.srcW, s.dstW);
  const auto rows = area ? resize_oracle::areaAxis(s.srcH, s.dstH) : resize_oracle::bilinearAxis(s.srcH, s.dstH);
  resize_oracle::resize(cols, rows, CH, src.data(), srcStride, want.data(), dstStride);
  auto got = resize_test::canaryImage(dstStride, s.dstH);
  win(src.data(), got.data(), s.srcW, s.srcH, s.dstW, s.dstH, srcStride, dstStride);
  ASSERT_EQ(got, want) << "window " << describe(CH, area, n, s, padS, padD);
  auto general = resize_test::canaryImage(dstStride, s.dstH);
  gen(src.data(), general.data(), s.srcW, s.srcH, s.dstW, s.dstH, srcStride, dstStride);
  ASSERT_EQ(general, want) << "general " << describe(CH, area, n, s, padS, padD);
}

template <typename F>
void forEachChannelCount(F&& f) {
  f(std::integral_constant<int, 1>{});
  f(std::integral_constant<int, 3>{});
  f(std::integral_constant<int, 4>{});
}

// Widths for instance N: the row holds 16 N pixels or more and the width
// ratio is at most N. Reduced or kept widths with 1 to 9 blocks and tails
// of 0 to 15 columns, and enlarged widths with head columns.
std::vector<std::pair<int, int>> widthsFor(int n, std::mt19937& rng) {
  std::vector<std::pair<int, int>> w;
  w.push_back({16 * n, 16});           // one window covers the row
  w.push_back({16 * n, 16 * n});       // width kept
  w.push_back({16 * n + 5, 16 * n + 5});
  for (int blocks = 1; blocks <= 9; ++blocks) {
    const int tail = static_cast<int>(rng() % 16);
    const int dstW = 16 * blocks + tail;
    // From the least source for N up to the largest ratio N allows.
    const int lo = std::max(16 * n, n > 2 ? (n - 1) * dstW + 1 : dstW);
    const int hi = n * dstW;
    if (lo <= hi) w.push_back({lo + static_cast<int>(rng() % (hi - lo + 1)), dstW});
    if (lo <= hi) w.push_back({hi, dstW});  // ratio N exactly
  }
  // Enlarged widths: head columns, blocks aligned to the head, odd factors
  // whose head count differs between the sign rule and the formula.
  w.push_back({16 * n, 16 * n + 1});
  w.push_back({16 * n, 2 * 16 * n + 3});
  w.push_back({16 * n + 7, 3 * (16 * n + 7) + 10});
  for (int f : {25, 29, 31}) w.push_back({16 * n, f * 16 * n});
  return w;
}

// Heights: kept, reduced, single rows, and (for the cache mode) enlarged by
// whole, odd and fractional factors.
const Sizes kHeights[] = {{0, 3, 0, 3}, {0, 7, 0, 2}, {0, 1, 0, 1}, {0, 2, 0, 1}, {0, 9, 0, 4},
                          {0, 2, 0, 5}, {0, 3, 0, 7}, {0, 2, 0, 50}, {0, 2, 0, 58}, {0, 5, 0, 13},
                          {0, 1, 0, 3}, {0, 4, 0, 9}};

// Every window scale over its widths, each with a few of the heights.
template <typename Check>
void sweepInstances(uint32_t seed, Check&& check) {
  std::mt19937 rng(seed);
  for (int n = 2; n <= 16; ++n) {
    for (const auto& wd : widthsFor(n, rng)) {
      for (const Sizes& h : kHeights) {
        if ((rng() & 3) != 0 && h.srcH != 3) continue;  // keeps the run short
        const Sizes s{wd.first, h.srcH, wd.second, h.dstH};
        check(n, s, static_cast<int>(rng() % 3) * 7, static_cast<int>(rng() % 3) * 5, rng());
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(WindowInstances, BilinearEveryInstanceMatchesGeneralAndOracle) {
  sweepInstances(911, [](int n, const Sizes& s, int padS, int padD, uint32_t seed) {
    forEachChannelCount([&](auto ch) {
      checkInstance<decltype(ch)::value, Bilinear, false>(n, s, padS, padD, seed);
    });
  });
}

TEST(WindowInstances, AreaRuleEveryInstanceMatchesGeneralAndOracle) {
  sweepInstances(1212, [](int n, const Sizes& s, int padS, int padD, uint32_t seed) {
    checkInstance<3, AreaCoeff, true>(n, s, padS + 1, padD + 2, seed);
  });
}

// The area road's own shapes: non-whole growth of one axis, the other kept.
TEST(WindowInstances, AreaRoadShapes) {
  const Sizes shapes[] = {{301, 280, 412, 280}, {32, 5, 33, 5},   {37, 3, 64, 3},
                          {100, 4, 250, 4},     {32, 2, 1024, 2}, {40, 40, 40, 61},
                          {64, 30, 64, 47},     {301, 17, 301, 40}};
  uint32_t seed = 5;
  for (const Sizes& s : shapes)
    for (int pad : {0, 6}) checkInstance<3, AreaCoeff, true>(2, s, pad, pad + 3, ++seed);
}

// Through the dispatcher: pairs that select a window instance and their
// neighbours just below the window threshold, which stay general.
TEST(WindowDispatch, SelectedPairsMatchOracle) {
  struct Case {
    int sw, sh, dw, dh;
  };
  const Case cases[] = {{2192, 7, 730, 3},  {2400, 5, 888, 2},   {2400, 4, 1680, 3},
                        {1024, 6, 613, 4},  {613, 3, 1024, 7},   {512, 4, 731, 9},
                        {256, 3, 400, 5},   {31, 3, 16, 2},      {32, 3, 16, 2},
                        {47, 3, 16, 2},     {48, 3, 16, 2},      {255, 2, 16, 1},
                        {256, 2, 16, 1},    {31201, 2, 2080, 1}, {400, 3, 87, 2},
                        {1000, 2, 112, 1},  {500, 3, 32, 3},     {40, 2, 32, 2}};
  uint32_t seed = 77;
  for (const auto& c : cases) {
    forEachChannelCount([&](auto chc) {
      constexpr int CH = decltype(chc)::value;
      const int ss = c.sw * CH + 3, ds = c.dw * CH + 1;
      resize_test::GuardedImage src(c.sw * CH, c.sh, ss, ++seed);
      auto want = resize_test::canaryImage(ds, c.dh);
      resize_oracle::resize(resize_oracle::bilinearAxis(c.sw, c.dw), resize_oracle::bilinearAxis(c.sh, c.dh),
                            CH, src.data(), ss, want.data(), ds);
      auto got = resize_test::canaryImage(ds, c.dh);
      Flex<CH>::template resizeInternal<Bilinear>(src.data(), got.data(), c.sw, c.sh, c.dw, c.dh, ss, ds);
      EXPECT_EQ(got, want) << CH << "ch " << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh;
    });
  }
}

// Window scale 2 on rows just above 2^19 pixels, where single-precision
// sample positions let one block's taps span 31 columns (579723 -> 289979
// at column 262240, 1054863 -> 527718 at column 524560): its extra chunk
// and every window stay inside the row, which ends at a guard page.
TEST(WindowInstances, WideRowsStayInsideTheRow) {
  const Sizes cases[] = {{525000, 1, 262600, 1}, {524320, 2, 262161, 1}, {579723, 1, 289979, 1},
                         {530000, 2, 530000, 1}, {1054863, 1, 527718, 1}};
  uint32_t seed = 3;
  for (const Sizes& s : cases) {
    checkInstance<1, Bilinear, false>(2, s, 0, 0, ++seed);
    checkInstance<3, Bilinear, false>(2, s, 0, 0, ++seed);
    checkInstance<4, Bilinear, false>(2, s, 0, 0, ++seed);
    checkInstance<3, AreaCoeff, true>(2, s, 0, 0, ++seed);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A block whose taps need one chunk more than its window, at the end of a
// row that ends at a guard page: its window moves left so that all three
// chunks lie inside the row, and the bytes are those of the direct taps.
TEST(WindowTables, BlockReachingPastItsWindowMovesLeft) {
  const int srcW = 100, dstW = 48;
  std::vector<int32_t> ci(dstW), plain;
  std::vector<uint8_t> cw(dstW), cwo(dstW, 0);
  std::mt19937 rng(4);
  for (int x = 0; x < 32; ++x) ci[x] = 2 * x;           // spans of 30
  for (int x = 32; x < 48; ++x) ci[x] = 60 + 2 * (x - 32) + (x == 47 ? 1 : 0);  // 60 .. 91
  for (auto& w : cw) w = static_cast<uint8_t>(rng() % 129);
  plain = ci;
  ASSERT_TRUE(prepareWindows(ci.data(), cwo.data(), 0, srcW, dstW, 2));
  EXPECT_EQ(ci[32], 52);  // srcW - 48: three chunks end at the row's end
  EXPECT_EQ(cwo[32], 8);
  EXPECT_EQ(cwo[47], 39);
  EXPECT_EQ(ci[16], 32);  // a block with room keeps its first tap
  forEachChannelCount([&](auto chc) {
    constexpr int CH = decltype(chc)::value;
    resize_test::GuardedImage row(srcW * CH, 1, srcW * CH, 9 + CH);
    std::vector<uint8_t> a(dstW * CH), b(dstW * CH);
    WindowColumns<CH>{ci.data(), cw.data(), cwo.data(), 0, srcW, dstW}.horizontal(row.data(), a.data());
    GeneralColumns<CH>{plain.data(), cw.data(), 0, srcW, dstW}.horizontal(row.data(), b.data());
    EXPECT_EQ(a, b) << CH;
  });
}

// Taps that no window of 16 chunks holds leave the tables as the rule
// made them, and the kernel gathers directly.
TEST(WindowTables, UnservableBlockLeavesTablesUntouched) {
  const int srcW = 1000, dstW = 48;
  std::vector<int32_t> ci(dstW);
  std::vector<uint8_t> cwo(dstW, 0);
  for (int x = 0; x < dstW; ++x) ci[x] = x < 32 ? x : 100 + 20 * (x - 32);  // last block spans 300
  const auto plain = ci;
  EXPECT_FALSE(prepareWindows(ci.data(), cwo.data(), 0, srcW, dstW, 16));
  EXPECT_EQ(ci, plain);
  EXPECT_EQ(cwo, std::vector<uint8_t>(dstW, 0));
}

// Golden bytes of the head columns at an odd factor of 25: the sign rule
// gives column 12 (s just below 0) source column 0, as the general kernel.
TEST(WindowGolden, OddFactorHeadFollowsTheSignRule) {
  std::vector<uint8_t> src(32, 255);
  src[0] = 0;
  std::vector<uint8_t> dst(800, 1);
  windowInstance<1, Bilinear, true, false>(2)(src.data(), dst.data(), 32, 1, 800, 1, 32, 800);
  for (int x = 0; x <= 12; ++x) EXPECT_EQ(dst[x], 0) << x;
  EXPECT_EQ(dst[13], 12);
  EXPECT_EQ(dst[14], 22);
  EXPECT_EQ(dst[15], 32);
}

// Negative strides reach a kernel only by direct call; rows are then read
// and written at decreasing addresses with the same bytes per row.
TEST(WindowInstances, NegativeStridesWriteTheSameRows) {
  const int sw = 100, sh = 6, dw = 40, dh = 4, ch = 3;
  std::mt19937 rng(8);
  std::vector<uint8_t> src(static_cast<size_t>(sw) * ch * sh);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> up(static_cast<size_t>(dw) * ch * dh), down(up.size());
  windowInstance<3, Bilinear, false, false>(3)(src.data(), up.data(), sw, sh, dw, dh, sw * ch, dw * ch);
  std::vector<uint8_t> flipped(src.size());
  for (int y = 0; y < sh; ++y)
    std::copy_n(&src[static_cast<size_t>(y) * sw * ch], sw * ch, &flipped[static_cast<size_t>(sh - 1 - y) * sw * ch]);
  windowInstance<3, Bilinear, false, false>(3)(flipped.data() + (sh - 1) * sw * ch,
                                               down.data() + (dh - 1) * dw * ch, sw, sh, dw, dh,
                                               -sw * ch, -dw * ch);
  for (int y = 0; y < dh; ++y)
    EXPECT_EQ(0, memcmp(&up[static_cast<size_t>(y) * dw * ch],
                        &down[static_cast<size_t>(dh - 1 - y) * dw * ch], dw * ch))
        << y;
}

}  // namespace
