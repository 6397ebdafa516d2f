// Pass sequence of the two-row cache kernel, seen through the test-only
// observer (compiled in only with QEL_RESIZE_CACHE_OBSERVER).
#include <gtest/gtest.h>

#include <vector>

#include "qel/neon/imgproc/resize/ResizeBilinearFlex.h"
#include "resize_oracle.h"

// A stand-in window kernel for gray, height kept, N = 3: it counts its calls
// and writes through the general kernel, so the output stays the rule's.
namespace {
// Counts calls into the window specialization below. It sits at file scope so the static run can
// reach it. DispatcherRunsAnAvailableWindowKernel zeroes it before each case and compares it with
// the expected call count.
int gWindowCalls = 0;
}
namespace qel::neon::imgproc::internal_resize_v01 {
template <>
struct WindowGatherKernel<1, BilinearCoefficients<int, unsigned char, 7>, false, 3> {
  // Marked available so that, in the WindowPlugIn cases, the resize path can pick this
  // specialization for some sizes and not for others.
  static constexpr bool kAvailable = true;
  static void run(const unsigned char* s, unsigned char* d, int sw, int sh, int dw, int dh,
                  int ss, int ds) {
    // Counts first, then hands the unchanged arguments to generalRowKernel. The bytes written are
    // the general kernel's, so only the call count shows which path ran.
    ++gWindowCalls;
    generalRowKernel<1, BilinearCoefficients<int, unsigned char, 7>>(s, d, sw, sh, dw, dh, ss, ds);
  }
};
}  // namespace qel::neon::imgproc::internal_resize_v01

namespace {

using namespace qel::neon::imgproc::internal_resize_v01;
using Bilinear = BilinearCoefficients<int, unsigned char, 7>;
using P = RowCachePass;

// One observed destination row: its pass kind and the two tags after it. operator== lets the whole
// recorded sequence be compared with one EXPECT_EQ.
struct Step {
  P pass;
  int tag0, tag1;
  bool operator==(const Step& o) const {
    return pass == o.pass && tag0 == o.tag0 && tag1 == o.tag1;
  }
};
// Lets gtest print a Step in failure messages, with the pass shown as its integer value.
std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << "{" << static_cast<int>(s.pass) << "," << s.tag0 << "," << s.tag1 << "}";
}

class CacheObserver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures this, so TearDown must clear the observer before the fixture is
    // destroyed. Otherwise a later resize would call into a dead fixture.
    rowCacheObserver() = [this](const RowCacheEvent& e) {
      // Events must arrive one per destination row, in order 0, 1, 2 and so on, so steps[y] is
      // always row y's event. ASSERT_EQ here only leaves the lambda.
      ASSERT_EQ(e.y, static_cast<int>(steps.size()));
      steps.push_back({e.pass, e.tag0, e.tag1});
    };
  }
  void TearDown() override { rowCacheObserver() = nullptr; }
  std::vector<Step> steps;
};

// Runs resizeInternal with packed strides and compares its output with the oracle, using the area
// axes when area is set. This way every observer test also checks the bytes.
template <int CH, typename Coeff>
void runAndCheck(int srcW, int srcH, int dstW, int dstH, bool area) {
  std::vector<uint8_t> src(static_cast<size_t>(srcW) * CH * srcH);
  // Byte i holds (i * 37 + 11) mod 256; for example, byte 1 is 48 and byte 7 is 14.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
  std::vector<uint8_t> dst(static_cast<size_t>(dstW) * CH * dstH), want(dst.size());
  ResizeBilinearFlex<unsigned char, CH, 1, 0, false>::template resizeInternal<Coeff>(
      src.data(), dst.data(), srcW, srcH, dstW, dstH, srcW * CH, dstW * CH);
  const auto ax = area ? resize_oracle::areaAxis(srcW, dstW) : resize_oracle::bilinearAxis(srcW, dstW);
  const auto ay = area ? resize_oracle::areaAxis(srcH, dstH) : resize_oracle::bilinearAxis(srcH, dstH);
  resize_oracle::resize(ax, ay, CH, src.data(), srcW * CH, want.data(), dstW * CH);
  EXPECT_EQ(dst, want);
}

TEST_F(CacheObserver, BilinearThreeRowsToNine) {
  runAndCheck<3, Bilinear>(4, 3, 7, 9, false);
  // A horizontal pass happens at rows 0, 1, 4 and 7, where a new source row enters the cache.
  // Every other row only blends the two cached rows.
  const std::vector<Step> want = {
      {P::FillBoth, 0, 0},      {P::FillLower, 1, 0},     {P::VerticalOnly, 1, 0},
      {P::VerticalOnly, 1, 0},  {P::FillLower, 1, 2},     {P::VerticalOnly, 1, 2},
      {P::VerticalOnly, 1, 2},  {P::FillLower, 2, 2},     {P::VerticalOnly, 2, 2}};
  EXPECT_EQ(steps, want);
}

TEST_F(CacheObserver, AreaFiveRowsToTwentyThree) {
  using Area = ResizeBilinearMantle<ResizeBilinearFlex<unsigned char, 3, 1, 0, false>>::AreaCoefficients;
  runAndCheck<3, Area>(5, 5, 9, 23, true);
  ASSERT_EQ(steps.size(), 23u);
  // Tags after each row, and which rows needed no horizontal pass.
  const int tags[23][2] = {{0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 2}, {1, 2}, {1, 2},
                           {1, 2}, {1, 2}, {3, 2}, {3, 2}, {3, 2}, {3, 2}, {3, 4}, {3, 4},
                           {3, 4}, {3, 4}, {3, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}};
  // These are exactly the rows whose tags equal the previous row's. For example, row 2 changes
  // {0,0} to {1,0}, so it is absent; rows 3 and 4 keep {1,0}, so they are present. Row 0 is never
  // listed.
  const std::vector<int> verticalOnly = {1, 3, 4, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 18, 20, 21, 22};
  for (int y = 0; y < 23; ++y) {
    EXPECT_EQ(steps[y].tag0, tags[y][0]) << y;
    EXPECT_EQ(steps[y].tag1, tags[y][1]) << y;
    const bool vo = std::find(verticalOnly.begin(), verticalOnly.end(), y) != verticalOnly.end();
    EXPECT_EQ(steps[y].pass == P::VerticalOnly, vo) << y;
  }
}

TEST_F(CacheObserver, SingleSourceRowIsFilledOnce) {
  runAndCheck<4, Bilinear>(9, 1, 20, 6, false);
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[0], (Step{P::FillBoth, 0, 0}));
  // With one source row the cache is filled at row 0 and never again.
  for (size_t y = 1; y < steps.size(); ++y) EXPECT_EQ(steps[y].pass, P::VerticalOnly);
}

TEST_F(CacheObserver, TwoToFiftyRowsBringsRowOneInAtRowThirteen) {
  // Rows 0..12 lie left of source row 0's centre (sign rule), so row 13 is
  // the first to need source row 1.
  runAndCheck<1, Bilinear>(3, 2, 3, 50, false);
  for (int y = 1; y <= 12; ++y) EXPECT_EQ(steps[y].pass, P::VerticalOnly) << y;
  // Row 13 is the first horizontal pass after row 0. It puts source row 1 in the lower slot,
  // giving tags {1, 0}.
  EXPECT_EQ(steps[13], (Step{P::FillLower, 1, 0}));
}

TEST(WindowPlugIn, DispatcherRunsAnAvailableWindowKernel) {
  struct Case {
    int sw, sh, dw, dh, calls;
  };
  // 65 -> 32 selects N = 3 (height kept); 47 -> 16 stays general; an
  // enlarged height has no stand-in and runs the general cache kernel.
  const Case cases[] = {{65, 9, 32, 5, 1}, {48, 6, 16, 6, 1}, {47, 6, 16, 3, 0},
                        {65, 4, 32, 9, 0}, {64, 4, 32, 2, 0}};
  for (const auto& c : cases) {
    // Reset per case, so each case counts only its own calls.
    gWindowCalls = 0;
    std::vector<uint8_t> src(static_cast<size_t>(c.sw) * c.sh, 9), dst(static_cast<size_t>(c.dw) * c.dh);
    ResizeBilinearFlex<unsigned char, 1, 1, 0, false>::resizeInternal<Bilinear>(
        src.data(), dst.data(), c.sw, c.sh, c.dw, c.dh, c.sw, c.dw);
    EXPECT_EQ(gWindowCalls, c.calls) << c.sw << "->" << c.dw;
    // A constant source of 9 must resize to 9 everywhere on either path. This checks the output
    // without an oracle.
    for (uint8_t v : dst) ASSERT_EQ(v, 9);
  }
}

}  // namespace
