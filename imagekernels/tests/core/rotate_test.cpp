/*
 * Checks the rotate_v00 kernel on 8-bit images against an index oracle. mapPixel gives the
 * destination of each source pixel, and every channel of every pixel is compared after a call made
 * through rotateAny, which turns a runtime channel count and mode into template arguments. Images
 * are GuardedImage buffers, so access past the last byte faults and gapsIntact catches writes into
 * row padding. Further tests cover in-place half turns, quarter and half turn round trips, refused
 * arguments that must leave both buffers untouched, and a refused overlapping quarter turn.
 */
#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

#include "kernel_test_support.h"
#include "qel/neon/imgproc/rotate_v00.h"

namespace {

using qel::RotateMode;
using qel::neon::imgproc::rotate_v00;

// Destination (column, row) of source pixel (x, y) under a clockwise turn.
void mapPixel(RotateMode m, int x, int y, int w, int h, int* dx, int* dy) {
  // Example with w=4, h=2: under Rotate90 source (0,0) lands at column h-1-0=1, row 0, so the
  // source's left column becomes the top row read bottom to top; under Rotate270 source (3,0)
  // lands at column 0, row w-1-3=0.
  switch (m) {
    case RotateMode::Rotate0: *dx = x; *dy = y; break;
    case RotateMode::Rotate90: *dx = h - 1 - y; *dy = x; break;
    case RotateMode::Rotate270: *dx = y; *dy = w - 1 - x; break;
    case RotateMode::Rotate180: *dx = w - 1 - x; *dy = h - 1 - y; break;
  }
}

template <RotateMode m, int ch>
int callRotate(const unsigned char* s, unsigned char* d, int w, int h, int ss, int ds) {
  // Only unsigned char elements are tested, and the last template argument is 1 in every call of
  // this file.
  return rotate_v00<unsigned char, m, ch, 1>(s, d, w, h, ss, ds);
}

template <int ch>
int dispatch(RotateMode m, const unsigned char* s, unsigned char* d, int w, int h, int ss, int ds) {
  // The default branch means any mode value other than the first three runs the Rotate270
  // instantiation.
  switch (m) {
    case RotateMode::Rotate0: return callRotate<RotateMode::Rotate0, ch>(s, d, w, h, ss, ds);
    case RotateMode::Rotate90: return callRotate<RotateMode::Rotate90, ch>(s, d, w, h, ss, ds);
    case RotateMode::Rotate180: return callRotate<RotateMode::Rotate180, ch>(s, d, w, h, ss, ds);
    default: return callRotate<RotateMode::Rotate270, ch>(s, d, w, h, ss, ds);
  }
}

int rotateAny(int ch, RotateMode m, const unsigned char* s, unsigned char* d, int w, int h, int ss, int ds) {
  // Any channel count other than 1 or 3 runs the 4-channel instantiation.
  if (ch == 1) return dispatch<1>(m, s, d, w, h, ss, ds);
  if (ch == 3) return dispatch<3>(m, s, d, w, h, ss, ds);
  return dispatch<4>(m, s, d, w, h, ss, ds);
}

// Quarter turns swap the destination's width and height.
bool turned(RotateMode m) { return m == RotateMode::Rotate90 || m == RotateMode::Rotate270; }

using Param = std::tuple<int /*ch*/, RotateMode, std::pair<int, int> /*w,h*/, int /*pad*/>;

class RotateOracle : public ::testing::TestWithParam<Param> {};

TEST_P(RotateOracle, EveryPixelFollowsTheMapping) {
  const int ch = std::get<0>(GetParam());
  const RotateMode m = std::get<1>(GetParam());
  const int w = std::get<2>(GetParam()).first, h = std::get<2>(GetParam()).second;
  const int pad = std::get<3>(GetParam());
  // Example: a 17x33 source under Rotate90 needs a destination 33 pixels wide and 17 rows tall.
  const int dw = turned(m) ? h : w, dh = turned(m) ? w : h;
  kts::GuardedImage src(w * ch, h, w * ch + pad);
  kts::GuardedImage dst(dw * ch, dh, dw * ch + pad);
  // The seed depends on shape and channel count, so each parameter set gets its own data yet the
  // same data on every run.
  src.fillRandom(static_cast<uint32_t>(w * 131 + h * 7 + ch));
  // With pad 0 the strides are passed as 0 and the buffers have no gaps, so the kernel must read 0
  // as packed rows; with padding the real strides are passed.
  ASSERT_EQ(rotateAny(ch, m, src.data(), dst.data(), w, h, pad ? src.stride() : 0, pad ? dst.stride() : 0),
            SDK_SUCCESS);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int dx = 0, dy = 0;
      mapPixel(m, x, y, w, h, &dx, &dy);
      for (int c = 0; c < ch; ++c)
        ASSERT_EQ(dst.row(dy)[dx * ch + c], src.row(y)[x * ch + c]) << "x " << x << " y " << y << " c " << c;
    }
  // Only the destination's gaps are checked, since the source is never meant to be written.
  EXPECT_TRUE(dst.gapsIntact());
}

// Three channel counts, four modes, ten shapes and two paddings give 3*4*10*2 = 240 cases.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RotateOracle,
    ::testing::Combine(::testing::Values(1, 3, 4),
                       ::testing::Values(RotateMode::Rotate0, RotateMode::Rotate90, RotateMode::Rotate180,
                                         RotateMode::Rotate270),
                       ::testing::Values(std::make_pair(1, 1), std::make_pair(15, 15), std::make_pair(16, 16),
                                         std::make_pair(17, 17), std::make_pair(17, 33), std::make_pair(33, 17),
                                         std::make_pair(4, 8), std::make_pair(5, 9), std::make_pair(3, 40),
                                         std::make_pair(48, 32)),
                       ::testing::Values(0, 5)));

// Seeded sweep of odd shapes: partial bands and block columns of every
// channel count and mode, padded rows with canaries.
TEST(Rotate, SeededSweep) {
  // A fixed seed gives the same 120 shapes on every run, so a failing iteration can be reproduced.
  std::mt19937 rng(5);
  const int chs[3] = {1, 3, 4};
  for (int it = 0; it < 120; ++it) {
    const int ch = chs[rng() % 3];
    // The cast takes values 0 to 3 of RotateMode; dispatch sends any value it does not name to
    // Rotate270.
    const RotateMode m = static_cast<RotateMode>(rng() % 4);
    const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 70);
    const int pad = static_cast<int>(rng() % 9);
    const int dw = turned(m) ? h : w, dh = turned(m) ? w : h;
    kts::GuardedImage src(w * ch, h, w * ch + pad), dst(dw * ch, dh, dw * ch + pad);
    src.fillRandom(static_cast<uint32_t>(it));
    // Unlike the parameterized test, real strides are passed here even when pad is 0.
    ASSERT_EQ(rotateAny(ch, m, src.data(), dst.data(), w, h, src.stride(), dst.stride()), SDK_SUCCESS);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int dx = 0, dy = 0;
        mapPixel(m, x, y, w, h, &dx, &dy);
        for (int c = 0; c < ch; ++c)
          ASSERT_EQ(dst.row(dy)[dx * ch + c], src.row(y)[x * ch + c])
              << "ch " << ch << " mode " << static_cast<int>(m) << " " << w << "x" << h;
      }
    ASSERT_TRUE(dst.gapsIntact());
  }
}

// Parameters are a channel count and a (width, height) pair; the image is both source and
// destination.
class RotateInPlace180 : public ::testing::TestWithParam<std::tuple<int, std::pair<int, int>>> {};

TEST_P(RotateInPlace180, MatchesMapping) {
  const int ch = std::get<0>(GetParam());
  const int w = std::get<1>(GetParam()).first, h = std::get<1>(GetParam()).second;
  kts::GuardedImage img(w * ch, h, w * ch + 3);
  img.fillRandom(99);
  // The snapshot is needed because the kernel overwrites the only copy of the source.
  const auto before = img.pixels();
  ASSERT_EQ(rotateAny(ch, RotateMode::Rotate180, img.data(), img.data(), w, h, img.stride(), img.stride()),
            SDK_SUCCESS);
  const int rb = w * ch;
  // Source pixel (x, y) must land at (w-1-x, h-1-y); with h=3 the middle row maps onto itself and
  // must be reversed within that row.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c)
        ASSERT_EQ(img.row(h - 1 - y)[(w - 1 - x) * ch + c], before[static_cast<size_t>(y) * rb + x * ch + c]);
  EXPECT_TRUE(img.gapsIntact());
}

// The 1x1 and 9x1 shapes have a single row, so the whole turn is a reversal within one row.
INSTANTIATE_TEST_SUITE_P(Sizes, RotateInPlace180,
                         ::testing::Combine(::testing::Values(1, 3, 4),
                                            ::testing::Values(std::make_pair(1, 1), std::make_pair(5, 3),
                                                              std::make_pair(33, 3), std::make_pair(32, 4),
                                                              std::make_pair(35, 7), std::make_pair(9, 1))));

TEST(Rotate, RoundTrips) {
  for (int ch : {1, 3, 4}) {
    const int w = 37, h = 21;
    kts::GuardedImage src(w * ch, h, w * ch);
    // The intermediate image is h pixels wide and w rows tall, matching the quarter turn.
    kts::GuardedImage mid(h * ch, w, h * ch);
    kts::GuardedImage back(w * ch, h, w * ch);
    src.fillRandom(1234);
    ASSERT_EQ(rotateAny(ch, RotateMode::Rotate90, src.data(), mid.data(), w, h, 0, 0), SDK_SUCCESS);
    // Width and height are passed swapped because they describe the intermediate image.
    ASSERT_EQ(rotateAny(ch, RotateMode::Rotate270, mid.data(), back.data(), h, w, 0, 0), SDK_SUCCESS);
    EXPECT_EQ(back.pixels(), src.pixels());
    ASSERT_EQ(rotateAny(ch, RotateMode::Rotate180, src.data(), back.data(), w, h, 0, 0), SDK_SUCCESS);
    // The second half turn runs in place on back, so it also checks in-place output against the
    // source.
    ASSERT_EQ(rotateAny(ch, RotateMode::Rotate180, back.data(), back.data(), w, h, 0, 0), SDK_SUCCESS);
    EXPECT_EQ(back.pixels(), src.pixels());
  }
}

struct BadCase {
  RotateMode mode;
  bool sameBuffer;
  int w, h, ss, ds, expect;
};

TEST(Rotate, ArgumentChecks) {
  // Every case uses 3 channels, so a 4-pixel row is 12 bytes: strides 11 and -12 are refused, in
  // place is accepted only with equal strides and not for a quarter turn, and a 4x2 quarter turn
  // needs destination rows of at least 2*3 = 6 bytes.
  const BadCase cases[] = {
      {RotateMode::Rotate0, false, 0, 4, 0, 0, SDK_INVALID_ARGUMENT_ERR},
      {RotateMode::Rotate0, false, 4, 0, 0, 0, SDK_INVALID_ARGUMENT_ERR},
      {RotateMode::Rotate0, false, 4, 4, 11, 0, SDK_INVALID_ARGUMENT_ERR},
      {RotateMode::Rotate0, false, 4, 4, -12, 0, SDK_INVALID_ARGUMENT_ERR},
      {RotateMode::Rotate0, false, 4, 4, 0, 11, SDK_INVALID_ARGUMENT_ERR},
      {RotateMode::Rotate180, false, 4, 4, 11, 0, SDK_INVALID_ARGUMENT_ERR},
      {RotateMode::Rotate180, false, 4, 4, 0, 11, SDK_INVALID_ARGUMENT_ERR},
      {RotateMode::Rotate270, false, 4, 2, 11, 0, SDK_INVALID_ARGUMENT_ERR},
      {RotateMode::Rotate0, true, 4, 4, 12, 16, SDK_ERR_UNSUPPORT},
      {RotateMode::Rotate0, true, 4, 4, 16, 16, SDK_SUCCESS},
      {RotateMode::Rotate180, true, 4, 4, 12, 16, SDK_ERR_UNSUPPORT},
      {RotateMode::Rotate180, false, 4, 4, 0, -12, SDK_INVALID_ARGUMENT_ERR},
      {RotateMode::Rotate90, true, 4, 4, 0, 0, SDK_ERR_UNSUPPORT},
      {RotateMode::Rotate90, false, 4, 2, 0, 5, SDK_INVALID_ARGUMENT_ERR},  // dst rows hold 2 px = 6 bytes
      {RotateMode::Rotate270, false, 4, 2, 0, 6, SDK_SUCCESS},
  };
  for (const BadCase& c : cases) {
    // Fresh buffers per case keep a write by one case from hiding another case's write.
    std::vector<unsigned char> a(4096, 1), b(4096, 2);
    const auto b0 = b, a0 = a;
    unsigned char* dst = c.sameBuffer ? a.data() : b.data();
    const int rc = rotateAny(3, c.mode, a.data(), dst, c.w, c.h, c.ss, c.ds);
    EXPECT_EQ(rc, c.expect) << static_cast<int>(c.mode) << " " << c.w << "x" << c.h;
    // Only refused calls must leave both buffers as they were; accepted calls may write.
    if (rc != SDK_SUCCESS) {
      EXPECT_EQ(a, a0);
      EXPECT_EQ(b, b0);
    }
  }
  unsigned char px[4] = {};
  // A null source or destination is refused even for a 1x1 image.
  EXPECT_EQ((rotate_v00<unsigned char, RotateMode::Rotate0, 1, 1>(nullptr, px, 1, 1, 0, 0)), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ((rotate_v00<unsigned char, RotateMode::Rotate90, 1, 1>(px, nullptr, 1, 1, 0, 0)), SDK_INVALID_ARGUMENT_ERR);
}

// The destination starts 8 bytes into the 64-byte 8x8 source, so the two overlap; the call must be
// refused with nothing written.
TEST(Rotate, OverlappingTurnIsRefused) {
  std::vector<unsigned char> buf(256, 7);
  const auto before = buf;
  EXPECT_EQ((rotate_v00<unsigned char, RotateMode::Rotate90, 1, 1>(buf.data(), buf.data() + 8, 8, 8, 0, 0)),
            SDK_ERR_UNSUPPORT);
  EXPECT_EQ(buf, before);
}

}  // namespace
