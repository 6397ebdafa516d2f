// Routing of the area road, and each road end to end against its oracle.
#include "qel/neon/imgproc/area/ResizeAreaDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>

#include "area_test_util.h"

namespace {

using qel::neon::imgproc::internal_resize_v01::AreaRoute;
using qel::neon::imgproc::internal_resize_v01::classifyAreaResize;
using Dispatch = qel::neon::imgproc::internal_resize_v01::ResizeAreaDispatchRGB;

// Source size W x H and destination size w x h, with the route the classifier must pick. fx and fy
// are checked only for BoxAverage, and N only for the two true-area window routes; elsewhere they
// are 0.
struct RouteCase {
  int W, H, w, h;
  AreaRoute route;
  int fx, fy;   // box factors
  uint64_t N;   // true-area window scale
};

std::ostream& operator<<(std::ostream& o, const RouteCase& c) {
  return o << c.W << 'x' << c.H << "->" << c.w << 'x' << c.h;
}

class AreaRouting : public ::testing::TestWithParam<RouteCase> {};

TEST_P(AreaRouting, ClassifiesLikeTheRoutingRules) {
  const RouteCase& c = GetParam();
  // classifyAreaResize takes the source size and then the destination size. It returns the route,
  // the box factors and the window scale.
  const auto info = classifyAreaResize(c.W, c.H, c.w, c.h);
  EXPECT_EQ(static_cast<int>(info.route), static_cast<int>(c.route));
  if (c.route == AreaRoute::BoxAverage) {
    EXPECT_EQ(info.factorX, c.fx);
    EXPECT_EQ(info.factorY, c.fy);
  }
  if (c.route == AreaRoute::TrueAreaWindowed || c.route == AreaRoute::TrueAreaGeneral) {
    EXPECT_EQ(info.windowScale, c.N);
  }
}

// In this table, whole-factor shrinks go to BoxAverage even with factor 1 on one axis. Equal
// enlargements by 2, 3 or 4 go to the fixed nearest routes, while 5 or unequal factors go to
// NearestFlex. 1.5 on an axis goes to AreaBilinear. 300 to 200 on both axes goes to TrueArea32,
// but 199 on one axis makes it windowed. A window scale of 15 stays windowed while 16 and 32 go
// general. Widening 10 to 170 falls back to area weights, whereas 160 stays windowed.
INSTANTIATE_TEST_SUITE_P(
    Examples, AreaRouting,
    ::testing::Values(RouteCase{300, 200, 100, 100, AreaRoute::BoxAverage, 3, 2, 0},
                      RouteCase{200, 100, 100, 100, AreaRoute::BoxAverage, 2, 1, 0},
                      RouteCase{100, 300, 100, 100, AreaRoute::BoxAverage, 1, 3, 0},
                      RouteCase{1700, 1700, 100, 100, AreaRoute::BoxAverage, 17, 17, 0},
                      RouteCase{100, 100, 200, 200, AreaRoute::NearestFixed12, 0, 0, 0},
                      RouteCase{100, 100, 300, 300, AreaRoute::NearestFixed13, 0, 0, 0},
                      RouteCase{100, 100, 400, 400, AreaRoute::NearestFixed14, 0, 0, 0},
                      RouteCase{100, 100, 500, 500, AreaRoute::NearestFlex, 0, 0, 0},
                      RouteCase{100, 100, 200, 300, AreaRoute::NearestFlex, 0, 0, 0},
                      RouteCase{100, 100, 100, 200, AreaRoute::NearestFlex, 0, 0, 0},
                      RouteCase{100, 100, 150, 150, AreaRoute::AreaBilinear, 0, 0, 0},
                      RouteCase{100, 100, 100, 150, AreaRoute::AreaBilinear, 0, 0, 0},
                      RouteCase{100, 100, 200, 150, AreaRoute::AreaBilinear, 0, 0, 0},
                      RouteCase{300, 300, 200, 200, AreaRoute::TrueArea32, 0, 0, 0},
                      RouteCase{300, 300, 200, 199, AreaRoute::TrueAreaWindowed, 0, 0, 2},
                      RouteCase{100, 300, 200, 100, AreaRoute::TrueAreaWindowed, 0, 0, 2},
                      RouteCase{1000, 100, 100, 101, AreaRoute::TrueAreaWindowed, 0, 0, 10},
                      RouteCase{3200, 100, 100, 99, AreaRoute::TrueAreaGeneral, 0, 0, 32},
                      RouteCase{10, 1000, 170, 500, AreaRoute::AreaWeightFallback, 0, 0, 0},
                      RouteCase{10, 1000, 160, 500, AreaRoute::TrueAreaWindowed, 0, 0, 2},
                      RouteCase{1000, 10, 500, 170, AreaRoute::AreaWeightFallback, 0, 0, 0},
                      RouteCase{1500, 100, 100, 99, AreaRoute::TrueAreaWindowed, 0, 0, 15},
                      RouteCase{1501, 100, 100, 99, AreaRoute::TrueAreaGeneral, 0, 0, 16}));

// Each road through the dispatch writes its oracle's bytes and nothing else.
enum class Oracle { Box, Floor, Single, Area32, TrueArea, AreaWeight };
// Pairs a shape with the oracle that builds its expected image.
struct EndCase {
  int W, H, w, h;
  Oracle oracle;
};

std::ostream& operator<<(std::ostream& o, const EndCase& c) {
  return o << c.W << 'x' << c.H << "->" << c.w << 'x' << c.h;
}

class AreaRoad : public ::testing::TestWithParam<EndCase> {};

TEST_P(AreaRoad, WritesTheBytesOfItsRule) {
  const EndCase& c = GetParam();
  // Every road must report status 0, besides writing the right bytes.
  const area_test::Kernel k = [](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
    EXPECT_EQ(Dispatch::resize(s, d, sw, sh, dw, dh, ss, ds), 0);
  };
  // Row gaps of 5 and 7 bytes, with a seed that depends on the shape.
  const auto r = area_test::run(k, c.W, c.H, c.w, c.h, 5, 7, 1234u + c.W * 7 + c.h);
  area_oracle::Img want;
  switch (c.oracle) {
    // The box factors come from integer division, and these shapes divide exactly: for example, 60
    // to 20 and 40 to 20 give 3 and 2.
    case Oracle::Box: want = area_oracle::boxAverage(r.src, c.W / c.w, c.H / c.h, true); break;
    // The enlargement factor is w / W, for example 33 to 66 gives 2, 41 to 123 gives 3, and 37 to
    // 148 gives 4. The heights grow by the same factor in each case.
    case Oracle::Floor: want = area_oracle::nearestFloor(r.src, c.w, c.h, 1, c.w / c.W); break;
    // These shapes enlarge by unequal factors (2 and 3) or by 5, the NearestFlex cases of the
    // routing table.
    case Oracle::Single: want = area_oracle::nearestGeneric(r.src, c.w, c.h); break;
    // trueArea32 takes no size, so the 3:2 shrink (51 to 34, 27 to 18) fixes the output size.
    case Oracle::Area32: want = area_oracle::trueArea32(r.src); break;
    case Oracle::TrueArea: want = area_oracle::trueArea(r.src, c.w, c.h); break;
    case Oracle::AreaWeight: want = area_oracle::areaWeight(r.src, c.w, c.h); break;
  }
  area_test::expectSame(r.dst, want, "area road");
  EXPECT_TRUE(r.gapsIntact);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, AreaRoad,
    ::testing::Values(EndCase{60, 40, 20, 20, Oracle::Box}, EndCase{34, 17, 17, 17, Oracle::Box},
                      EndCase{51, 51, 17, 17, Oracle::Box}, EndCase{68, 8, 17, 2, Oracle::Box},
                      EndCase{85, 85, 5, 5, Oracle::Box}, EndCase{33, 7, 66, 14, Oracle::Floor},
                      EndCase{41, 5, 123, 15, Oracle::Floor}, EndCase{37, 3, 148, 12, Oracle::Floor},
                      EndCase{41, 6, 82, 18, Oracle::Single}, EndCase{11, 3, 55, 6, Oracle::Single},
                      EndCase{20, 3, 40, 9, Oracle::Single}, EndCase{51, 27, 34, 18, Oracle::Area32},
                      EndCase{60, 9, 25, 23, Oracle::TrueArea}, EndCase{300, 30, 37, 29, Oracle::TrueArea},
                      EndCase{100, 300, 200, 100, Oracle::TrueArea}, EndCase{1200, 20, 80, 13, Oracle::TrueArea},
                      EndCase{3, 40, 60, 25, Oracle::AreaWeight}, EndCase{40, 3, 25, 60, Oracle::AreaWeight}));

// Enlargements that are not whole factors go to the area-coefficient bilinear
// resize: 2 -> 7 mixes only the cell that straddles the two source pixels.
TEST(AreaRoadBilinear, TwoPixelsToSeven) {
  const uint8_t want[7] = {0, 0, 0, 129, 255, 255, 255};
  uint8_t src[6] = {0, 0, 0, 255, 255, 255};
  uint8_t dst[21] = {};
  // Two pixels in one row. The strides are 6 and 21 bytes, which are 3 channels times the pixel
  // counts.
  ASSERT_EQ(Dispatch::resize(src, dst, 2, 1, 7, 1, 6, 21), 0);
  for (int x = 0; x < 7; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dst[3 * x + c], want[x]) << x;
  uint8_t dcol[21] = {};
  // The same two pixels as one column must give the same seven values down the column, so both
  // axes use the same coefficients.
  ASSERT_EQ(Dispatch::resize(src, dcol, 1, 2, 1, 7, 3, 3), 0);
  for (int y = 0; y < 7; ++y) EXPECT_EQ(dcol[3 * y], want[y]) << y;
}

}  // namespace

namespace {

// Seeded sweep of shapes through the dispatch: each lands on some road and
// must write that road's oracle bytes, within the row, with gaps intact.
TEST(AreaRoadSweep, RandomShapesMatchTheirRoadsOracle) {
  // A fixed seed makes the sweep repeat exactly from run to run.
  std::mt19937 rng(20261212);
  // len returns a value in 1 .. hi.
  auto len = [&](int hi) { return 1 + static_cast<int>(rng() % static_cast<unsigned>(hi)); };
  int checked = 0;
  for (int i = 0; i < 160; ++i) {
    int W = len(300), H = len(40), w = len(300), h = len(40);
    // For every fourth shape, W is divided by 1 to 5 and then cut to a multiple of w, so x becomes
    // a whole-factor shrink or stays equal. For example, W = 250 divided by 3 gives w = 83 and W =
    // 249.
    if (i % 4 == 0) {  // whole factors are rare at random: make some
      w = std::max(1, W / (1 + static_cast<int>(rng() % 5)));
      W = w * (W / w);
    }
    // Same-size shapes are skipped and not counted.
    if (W == w && H == h) continue;
    const auto info = classifyAreaResize(W, H, w, h);
    area_oracle::Img (*oracle)(const area_oracle::Img&, int, int) = nullptr;
    // BoxAverage and TrueArea32 leave oracle null and get their own oracles below. AreaBilinear
    // gets none and is skipped at the comparison. Every route not named here falls to
    // nearestGeneric.
    switch (info.route) {
      case AreaRoute::BoxAverage:
      case AreaRoute::AreaBilinear:
        break;
      case AreaRoute::TrueArea32:
        break;
      case AreaRoute::AreaWeightFallback: oracle = &area_oracle::areaWeight; break;
      case AreaRoute::TrueAreaWindowed:
      case AreaRoute::TrueAreaGeneral: oracle = &area_oracle::trueArea; break;
      default: oracle = &area_oracle::nearestGeneric; break;
    }
    const area_test::Kernel k = [](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
      EXPECT_EQ(Dispatch::resize(s, d, sw, sh, dw, dh, ss, ds), 0);
    };
    // The resize runs for every route, AreaBilinear included, so the gap check below covers shapes
    // that are then skipped.
    const auto r = area_test::run(k, W, H, w, h, static_cast<int>(rng() % 7), static_cast<int>(rng() % 7), rng());
    EXPECT_TRUE(r.gapsIntact) << W << "x" << H << "->" << w << "x" << h;
    area_oracle::Img want;
    if (info.route == AreaRoute::BoxAverage) {
      want = area_oracle::boxAverage(r.src, info.factorX, info.factorY, true);
    } else if (info.route == AreaRoute::TrueArea32) {
      want = area_oracle::trueArea32(r.src);
    } else if (oracle != nullptr) {
      want = oracle(r.src, w, h);
    } else {
      continue;
    }
    // This relies on the order of AreaRoute. Routes between NearestFixed21 and NearestFixed32,
    // other than NearestFlex, are compared against nearestFloor with factor w / W instead.
    if (info.route >= AreaRoute::NearestFixed21 && info.route <= AreaRoute::NearestFixed32 &&
        info.route != AreaRoute::NearestFlex) {
      want = area_oracle::nearestFloor(r.src, w, h, 1, w / W);
    }
    area_test::expectSame(r.dst, want, "sweep");
    ++checked;
  }
  // More than 100 of the 160 draws must reach a comparison, so the skips cannot quietly empty the
  // sweep.
  EXPECT_GT(checked, 100);
}

}  // namespace
