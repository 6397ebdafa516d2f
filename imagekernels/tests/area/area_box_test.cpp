// Box averaging: vector kernels, portable kernels and the dispatcher against
// the block-mean oracle.
#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <vector>

#include "area_test_util.h"
#include "qel/neon/imgproc/area/AverageUxV.h"

namespace {

namespace nb = qel::neon::imgproc::internal_averageUxV_v01;
namespace cb = qel::cpp::imgproc::internal_averageUxV_v00;
using Dispatch = nb::AverageUxVDispatch<unsigned char, 3, 1, 0, false>;

// One destination pixel from a uniform-per-channel block given as values.
uint8_t blockMean(int fx, int fy, const std::vector<uint8_t>& values) {
  // Each value becomes one pixel whose three channels all hold it, so the source is a packed
  // 3-channel block of fx by fy pixels.
  std::vector<uint8_t> src(3 * values.size());
  for (size_t i = 0; i < values.size(); ++i) src[3 * i] = src[3 * i + 1] = src[3 * i + 2] = values[i];
  uint8_t dst[3] = {};
  // The source width and height equal the factors, so the whole buffer is one block and produces
  // exactly one destination pixel. The last argument asks for rounding.
  Dispatch::averageUxV(src.data(), dst, fx, fy, fx, fy, 3 * fx, 3, true);
  // Equal channels in must come out equal, so a per-channel slip shows here.
  EXPECT_EQ(dst[0], dst[1]);
  EXPECT_EQ(dst[0], dst[2]);
  return dst[0];
}

TEST(BoxAverage, RoundedMeansOfSmallBlocks) {
  // The 2x2 sums are 1, 2 and 7 over 4, giving means 0.25, 0.5 and 1.75. They must come out as 0,
  // 1 and 2, so an exact half rounds up.
  EXPECT_EQ(blockMean(2, 2, {0, 0, 0, 1}), 0);
  EXPECT_EQ(blockMean(2, 2, {0, 0, 1, 1}), 1);
  EXPECT_EQ(blockMean(2, 2, {1, 2, 2, 2}), 2);
  EXPECT_EQ(blockMean(3, 3, {1, 1, 1, 1, 1, 2, 2, 2, 2}), 1);  // 13 / 9
  EXPECT_EQ(blockMean(3, 3, {1, 1, 1, 1, 2, 2, 2, 2, 2}), 2);  // 14 / 9
  EXPECT_EQ(blockMean(3, 3, std::vector<uint8_t>(9, 255)), 255);
  std::vector<uint8_t> b16(16, 0);
  for (int i = 0; i < 8; ++i) b16[i] = 1;
  EXPECT_EQ(blockMean(4, 4, b16), 1);  // 8 / 16
  b16[7] = 0;
  EXPECT_EQ(blockMean(4, 4, b16), 0);  // 7 / 16
}

TEST(BoxAverage, TwoByOneRoundsOrTruncates) {
  const uint8_t src[6] = {10, 10, 10, 11, 11, 11};
  uint8_t d[3];
  // The pixels 10 and 11 in each channel average to 10.5. The template flag picks between
  // rounding, which gives 11, and truncating, which gives 10.
  cb::average2x1<cb::SaturateAverage<unsigned char, 0, true>>(src, d, 2, 1, 6, 3);
  EXPECT_EQ(d[0], 11);
  cb::average2x1<cb::SaturateAverage<unsigned char, 0, false>>(src, d, 2, 1, 6, 3);
  EXPECT_EQ(d[0], 10);
}

// Dispatcher over factor pairs and widths around the vector block of 16.
struct BoxCase {
  // Source width and height are the factors times dstW and dstH. srcGap and dstGap go to
  // area_test::run as the row gaps of source and destination.
  int fx, fy, dstW, dstH;
  bool round;
  int srcGap, dstGap;
};
std::ostream& operator<<(std::ostream& o, const BoxCase& c) {
  return o << c.fx << 'x' << c.fy << " dst " << c.dstW << 'x' << c.dstH << (c.round ? " round" : " trunc");
}

class BoxOracle : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxOracle, MatchesBlockMean) {
  const BoxCase& c = GetParam();
  // The two unnamed parameters are the destination size, which averageUxV does not take; the
  // factors come from the case instead.
  const area_test::Kernel k = [&](const uint8_t* s, uint8_t* d, int sw, int sh, int, int, int ss, int ds) {
    Dispatch::averageUxV(s, d, sw, sh, c.fx, c.fy, ss, ds, c.round);
  };
  const int sw = c.fx * c.dstW, sh = c.fy * c.dstH;
  // The seed comes from the factor and the width, so the data differ between cases but repeat from
  // run to run.
  const auto r = area_test::run(k, sw, sh, c.dstW, c.dstH, c.srcGap, c.dstGap, 77u * c.fx + c.dstW);
  area_test::expectSame(r.dst, area_oracle::boxAverage(r.src, c.fx, c.fy, c.round), "box");
  EXPECT_TRUE(r.gapsIntact);
}

std::vector<BoxCase> boxCases() {
  std::vector<BoxCase> v;
  const int pairs[][2] = {{2, 2}, {3, 3}, {4, 4}, {2, 1}, {1, 2}, {3, 2}, {5, 1}, {1, 7}, {16, 16}, {20, 15}};
  // 15, 16 and 17 sit on either side of one 16-pixel vector block, and 33 lies just past two.
  // Width 1 has no full block, so both the vector loop and the leftover path run.
  const int widths[] = {1, 15, 16, 17, 33};
  for (auto& p : pairs)
    for (int w : widths)
      for (bool round : {true, false}) v.push_back({p[0], p[1], w, 3, round, (w * 7) % 5, (w * 3) % 4});
  // A factor of 300 makes one block wider than many vector blocks.
  v.push_back({300, 1, 2, 2, true, 3, 1});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Table, BoxOracle, ::testing::ValuesIn(boxCases()));

// Sizes that are not multiples of the factors make partial blocks.
TEST(BoxAverage, PartialBlocksAtTheEdges) {
  for (const auto& sz : {std::array<int, 4>{5, 5, 2, 2}, {5, 1, 2, 1}, {7, 8, 3, 3}, {34, 9, 4, 4}}) {
    const area_test::Kernel k = [&](const uint8_t* s, uint8_t* d, int sw, int sh, int, int, int ss, int ds) {
      Dispatch::averageUxV(s, d, sw, sh, sz[2], sz[3], ss, ds, true);
    };
    // Rounding up keeps a last, partial block. For example, width 5 with factor 2 gives 3 columns,
    // and the last one covers a single source column.
    const int dw = (sz[0] + sz[2] - 1) / sz[2], dh = (sz[1] + sz[3] - 1) / sz[3];
    const auto r = area_test::run(k, sz[0], sz[1], dw, dh, 2, 3, 5u + sz[0]);
    area_test::expectSame(r.dst, area_oracle::boxAverage(r.src, sz[2], sz[3], true), "partial");
    EXPECT_TRUE(r.gapsIntact);
  }
}

// A block of more than 2^31 / 255 pixels: the sum needs more than 32 bits.
TEST(BoxAverage, HugeBlockStaysExact) {
  const int n = 2903;  // 2903^2 = 8,427,409 pixels
  std::vector<uint8_t> src(3 * static_cast<size_t>(n) * n, 255);
  src[0] = 0;  // mean 254.99997 rounds to 255
  uint8_t d[3] = {};
  // Channel 0 sums to 255 * (8,427,409 - 1) = 2,148,989,040, which is above 2^31 - 1. Channels 1
  // and 2 are all 255.
  Dispatch::averageUxV(src.data(), d, n, n, n, n, 3 * n, 3, true);
  EXPECT_EQ(d[0], 255);
  EXPECT_EQ(d[1], 255);
  // When truncating, only channel 0, whose mean lies just under 255, drops to 254.
  Dispatch::averageUxV(src.data(), d, n, n, n, n, 3 * n, 3, false);
  EXPECT_EQ(d[0], 254);
  EXPECT_EQ(d[1], 255);
}

}  // namespace
