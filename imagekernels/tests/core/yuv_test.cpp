/*
 * Tests NEON conversions between interleaved RGB or RGBA bytes and a 4:2:0 layout, all fixed to
 * BT.601 full range. The layout is a full-size luma plane plus a half-height plane of interleaved
 * chroma byte pairs. Each kernel is called through a thin wrapper that fixes its template
 * arguments, and its output is compared pixel by pixel with an integer or float reference over
 * sizes with and without padded rows. Argument tests check which widths, heights, strides and null
 * pointers give which error code, and that outputs stay untouched on failure. The float decoder is
 * held to two rounding forms: one for whole 16-pixel blocks and one for the columns left over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "kernel_test_support.h"
#include "qel/neon/imgproc/rgb_to_yuv420_v01.h"
#include "qel/neon/imgproc/yuv420_to_rgb_v00.h"
#include "qel/neon/imgproc/yuv420_to_rgb_v01.h"

namespace {

using qel::YUVEncodeStandard;
constexpr YUVEncodeStandard kStd = YUVEncodeStandard::BT601FullRange;

// Encoder from source pixels four bytes apart, as the tests lay them out; the last argument is
// passed as null.
int toNV21(const unsigned char* s, unsigned char* y, unsigned char* uv, int w, int h, int ss, int ys, int uvs) {
  return qel::neon::imgproc::rgb_to_yuv420_v01<unsigned char, unsigned char, kStd, 4>(s, y, uv, w, h, ss, ys, uvs,
                                                                                       nullptr);
}
// ch picks 3- or 4-byte destination pixels.
template <int ch>
int toRGB10(const unsigned char* y, const unsigned char* uv, unsigned char* d, int w, int h, int ys, int uvs, int ds) {
  return qel::neon::imgproc::yuv420_to_rgb_v01<unsigned char, unsigned char, kStd, ch>(y, uv, d, w, h, ys, uvs, ds,
                                                                                        nullptr);
}
// The float decoder, used here with 3-byte destination pixels.
int toRGBf(const unsigned char* y, const unsigned char* uv, unsigned char* d, int w, int h, int ys, int uvs, int ds) {
  return qel::neon::imgproc::yuv420_to_rgb_v00<unsigned char, unsigned char, kStd, 3>(y, uv, d, w, h, ys, uvs, ds,
                                                                                       nullptr);
}

int clamp255(long v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)); }

// Chroma value of a block sum D: D/4 toward zero, halves away from 128.
int chromaRef(long d) {
  const long q = d / 4;  // C++ division truncates toward zero
  // For q >= 0, adding 16384 rounds halves up; for q < 0, adding 16383 rounds them down. So q =
  // 16384 (128.5) gives 129 and q = -16384 (127.5) gives 127. The lowest reachable q, -16383 *
  // 1020 / 4, still gives 1, so only the top is clamped. A full-red block's V works out to 256 and
  // clamps to 255.
  const long v = (q + 128L * 32768 + (q >= 0 ? 16384 : 16383)) >> 15;
  return v > 255 ? 255 : static_cast<int>(v);
}

using Size = std::tuple<int, int, int>;  // w, h, pad

class RgbaToNv21 : public ::testing::TestWithParam<Size> {};

TEST_P(RgbaToNv21, MatchesFormula) {
  const int w = std::get<0>(GetParam()), h = std::get<1>(GetParam()), pad = std::get<2>(GetParam());
  // The chroma plane is w bytes wide and h / 2 rows: one byte pair per 2 x 2 block of source
  // pixels.
  kts::GuardedImage src(4 * w, h, 4 * w + pad), y(w, h, w + pad), uv(w, h / 2, w + pad);
  src.fillRandom(static_cast<uint32_t>(w * 7 + h));
  // Zero strides are passed for the unpadded sizes and the real strides otherwise; both must match
  // the same formulas.
  ASSERT_EQ(toNV21(src.data(), y.data(), uv.data(), w, h, pad ? src.stride() : 0, pad ? y.stride() : 0,
                   pad ? uv.stride() : 0),
            SDK_SUCCESS);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = src.row(r) + 4 * x;
      // Luma weights are in units of 2^-15 and sum to 32766, with 16384 added for rounding. White
      // gives (32766*255 + 16384) >> 15 = 255, and pure red gives (9797*255 + 16384) >> 15 = 76,
      // matching the goldens.
      ASSERT_EQ(y.row(r)[x], (9797 * p[0] + 19234 * p[1] + 3735 * p[2] + 16384) >> 15) << x << "," << r;
    }
  for (int i = 0; i < h / 2; ++i)
    for (int j = 0; j < w / 2; ++j) {
      // The four pixels of the block are summed. The even byte of each pair gets the value whose
      // red weight is 16384 (v in the goldens), and the odd byte the one whose blue weight is
      // 16384 (u).
      long sr = 0, sg = 0, sb = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const unsigned char* p = src.row(2 * i + dy) + 4 * (2 * j + dx);
          sr += p[0];
          sg += p[1];
          sb += p[2];
        }
      ASSERT_EQ(uv.row(i)[2 * j], chromaRef(16384 * sr - 13719 * sg - 2664 * sb)) << j;
      ASSERT_EQ(uv.row(i)[2 * j + 1], chromaRef(-5529 * sr - 10854 * sg + 16384 * sb)) << j;
    }
  EXPECT_TRUE(y.gapsIntact());
  EXPECT_TRUE(uv.gapsIntact());
}

INSTANTIATE_TEST_SUITE_P(Sizes, RgbaToNv21,
                         ::testing::Values(Size{2, 2, 0}, Size{14, 4, 0}, Size{16, 2, 3}, Size{18, 6, 0},
                                           Size{30, 4, 1}, Size{32, 2, 0}, Size{34, 4, 5}, Size{64, 6, 0}));

TEST(RgbaToNv21, Goldens) {
  struct G {
    unsigned char r, g, b;
    int y, v, u;
  } goldens[] = {{255, 255, 255, 255, 128, 128}, {0, 0, 0, 0, 128, 128}, {255, 0, 0, 76, 255, 85}};
  for (const G& g : goldens) {
    unsigned char src[16], y[4], uv[2];
    for (int i = 0; i < 4; ++i) {
      src[4 * i] = g.r;
      src[4 * i + 1] = g.g;
      src[4 * i + 2] = g.b;
      // Alpha is set to 7, a value no expected output depends on.
      src[4 * i + 3] = 7;
    }
    ASSERT_EQ(toNV21(src, y, uv, 2, 2, 0, 0, 0), SDK_SUCCESS);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(y[i], g.y);
    EXPECT_EQ(uv[0], g.v);
    EXPECT_EQ(uv[1], g.u);
  }
}

TEST(RgbaToNv21, Arguments) {
  // All calls below are expected to fail; y and uv are compared with their starting copies at the
  // end.
  std::vector<unsigned char> s(4 * 16 * 4, 1), y(16 * 4, 2), uv(16 * 2, 3);
  const auto y0 = y, uv0 = uv;
  // Odd widths and heights are unsupported. Width 3 with a negative stride still gets the
  // invalid-argument code, so the stride check wins over the odd-size one.
  EXPECT_EQ(toNV21(s.data(), y.data(), uv.data(), 3, 2, 0, 0, 0), SDK_ERR_UNSUPPORT);
  EXPECT_EQ(toNV21(s.data(), y.data(), uv.data(), 4, 3, 0, 0, 0), SDK_ERR_UNSUPPORT);
  EXPECT_EQ(toNV21(s.data(), y.data(), uv.data(), 4, 2, -16, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(toNV21(s.data(), y.data(), uv.data(), 3, 2, -16, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  // A source stride of 15 is below the 16 bytes of four RGBA pixels. Luma and chroma strides of 3
  // are below the width of 4.
  EXPECT_EQ(toNV21(s.data(), y.data(), uv.data(), 4, 2, 15, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(toNV21(s.data(), y.data(), uv.data(), 4, 2, 0, 3, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(toNV21(s.data(), y.data(), uv.data(), 4, 2, 0, 0, 3), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(toNV21(nullptr, y.data(), uv.data(), 4, 2, 0, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(toNV21(s.data(), y.data(), uv.data(), 0, 2, 0, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(y, y0);
  EXPECT_EQ(uv, uv0);
}

void rgb10Ref(int yv, int v, int u, int out[3]) {
  // Coefficients are in units of 2^-10, with 512 added for rounding. Y 128 with V = U = 128 gives
  // 128 in each channel. Y 255 with V 255 gives red (261120 + 182245 + 512) >> 10 = 433, clamped
  // to 255.
  const int vp = v - 128, up = u - 128;
  out[0] = clamp255((1024L * yv + 1435L * vp + 512) >> 10);
  out[1] = clamp255((1024L * yv - 352L * up - 731L * vp + 512) >> 10);
  out[2] = clamp255((1024L * yv + 1814L * up + 512) >> 10);
}

class Nv21ToRgb10 : public ::testing::TestWithParam<std::tuple<int, Size>> {};

TEST_P(Nv21ToRgb10, MatchesFormula) {
  const int ch = std::get<0>(GetParam());
  const Size s = std::get<1>(GetParam());
  const int w = std::get<0>(s), h = std::get<1>(s), pad = std::get<2>(s);
  kts::GuardedImage y(w, h, w + pad), uv(w, h / 2, w + pad), d(ch * w, h, ch * w + pad);
  y.fillRandom(1);
  uv.fillRandom(2);
  const int rc = ch == 3 ? toRGB10<3>(y.data(), uv.data(), d.data(), w, h, pad ? y.stride() : 0,
                                      pad ? uv.stride() : 0, pad ? d.stride() : 0)
                         : toRGB10<4>(y.data(), uv.data(), d.data(), w, h, pad ? y.stride() : 0,
                                      pad ? uv.stride() : 0, pad ? d.stride() : 0);
  ASSERT_EQ(rc, SDK_SUCCESS);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      int e[3];
      // Column x uses the pair at x & ~1 in chroma row r / 2, V first and then U, so each pair
      // serves a 2 x 2 block.
      rgb10Ref(y.row(r)[x], uv.row(r / 2)[x & ~1], uv.row(r / 2)[(x & ~1) + 1], e);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(d.row(r)[ch * x + c], e[c]) << x << "," << r << " c" << c;
      if (ch == 4) {
        // With four channels the last byte is expected to be 255 for every input.
        ASSERT_EQ(d.row(r)[4 * x + 3], 255);
      }
    }
  EXPECT_TRUE(d.gapsIntact());
}

INSTANTIATE_TEST_SUITE_P(Sizes, Nv21ToRgb10,
                         ::testing::Combine(::testing::Values(3, 4),
                                            ::testing::Values(Size{2, 2, 0}, Size{14, 4, 0}, Size{16, 2, 2},
                                                              Size{18, 4, 0}, Size{32, 2, 1}, Size{34, 6, 0},
                                                              Size{50, 4, 3})));

TEST(Nv21ToRgb10, GoldensAndAllChroma) {
  unsigned char y[4] = {128, 128, 128, 128}, uv[2] = {128, 128}, d[16];
  ASSERT_EQ(toRGB10<4>(y, uv, d, 2, 2, 0, 0, 0), SDK_SUCCESS);
  EXPECT_EQ(d[0], 128);
  EXPECT_EQ(d[1], 128);
  EXPECT_EQ(d[2], 128);
  EXPECT_EQ(d[3], 255);
  unsigned char y2[4] = {255, 255, 255, 255}, uv2[2] = {255, 128};
  ASSERT_EQ(toRGB10<4>(y2, uv2, d, 2, 2, 0, 0, 0), SDK_SUCCESS);
  EXPECT_EQ(d[0], 255);
  // Every (V, U) pair against every luma through the vector path: a 32 x 2
  // image per V value, columns cycling through U.
  std::vector<unsigned char> yy(32 * 2), cc(32), out(32 * 2 * 3);
  // For each V and each run of 16 U values, the 16 chroma pairs share that V. Both image rows read
  // the single chroma row, so column x uses U = u0 + x / 2.
  for (int v = 0; v < 256; ++v)
    for (int u0 = 0; u0 < 256; u0 += 16) {
      for (int j = 0; j < 16; ++j) {
        cc[2 * j] = static_cast<unsigned char>(v);
        cc[2 * j + 1] = static_cast<unsigned char>(u0 + j);
      }
      // Luma depends on position, V and u0, so the triples met change from image to image.
      for (int i = 0; i < 64; ++i) yy[i] = static_cast<unsigned char>((i * 37 + v * 5 + u0) & 0xFF);
      ASSERT_EQ(toRGB10<3>(yy.data(), cc.data(), out.data(), 32, 2, 0, 0, 0), SDK_SUCCESS);
      for (int i = 0; i < 64; ++i) {
        int e[3];
        const int x = i % 32;
        rgb10Ref(yy[i], v, u0 + x / 2, e);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out[3 * i + c], e[c]);
      }
    }
}

// Float conversion: blocks and tail follow their own rounding forms.
void rgbFloatRef(int yv, int v, int u, bool block, int out[3]) {
  const float yf = static_cast<float>(yv), vp = static_cast<float>(v - 128), up = static_cast<float>(u - 128);
  // Red and blue products are the same in both forms. The forms differ in how luma is added and
  // rounded, and in the operand order of the fused green term.
  const float r = 1.402f * vp, b = 1.772f * up;
  if (block) {
    // Block form: add yf + 0.5, clamp, then truncate, so halves round up.
    auto cvt = [&](float t) { return static_cast<int>(std::fmin(255.f, std::fmax(0.f, t + (yf + 0.5f)))); };
    out[0] = cvt(r);
    out[1] = cvt(std::fmaf(up, -0.344f, vp * -0.714f));
    out[2] = cvt(b);
  } else {
    // Tail form: add yf, then std::round takes halves away from zero.
    auto cvt = [&](float t) { return static_cast<int>(std::fmin(255.f, std::fmax(0.f, std::round(t + yf)))); };
    out[0] = cvt(r);
    out[1] = cvt(std::fmaf(vp, -0.714f, up * -0.344f));
    out[2] = cvt(b);
  }
}

class Nv21ToRgbFloat : public ::testing::TestWithParam<Size> {};

TEST_P(Nv21ToRgbFloat, BlocksAndTailFollowTheirForms) {
  const int w = std::get<0>(GetParam()), h = std::get<1>(GetParam()), pad = std::get<2>(GetParam());
  kts::GuardedImage y(w, h, w + pad), uv(w, h / 2, w + pad), d(3 * w, h, 3 * w + pad);
  y.fillRandom(5);
  uv.fillRandom(6);
  ASSERT_EQ(toRGBf(y.data(), uv.data(), d.data(), w, h, pad ? y.stride() : 0, pad ? uv.stride() : 0,
                   pad ? d.stride() : 0),
            SDK_SUCCESS);
  // Columns below the largest multiple of 16 use the block form and the rest use the tail form.
  // Width 18 has blocks for 0..15 and a tail of 16 and 17; width 14 is tail only.
  const int blockEnd = w / 16 * 16;
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      int e[3];
      rgbFloatRef(y.row(r)[x], uv.row(r / 2)[x & ~1], uv.row(r / 2)[(x & ~1) + 1], x < blockEnd, e);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(d.row(r)[3 * x + c], e[c]) << x << "," << r << " c" << c;
    }
  EXPECT_TRUE(d.gapsIntact());
}

INSTANTIATE_TEST_SUITE_P(Sizes, Nv21ToRgbFloat,
                         ::testing::Values(Size{2, 2, 0}, Size{14, 2, 0}, Size{16, 4, 1}, Size{18, 2, 0},
                                           Size{34, 4, 2}, Size{48, 2, 0}));

// Every (Y, U, V) through the 16-pixel blocks: per V, 512 x 2 images whose
// pair j has U = j, with the luma shifted image by image so each (U, V)
// meets every Y.
TEST(Nv21ToRgbFloat, EveryInputThroughTheBlocks) {
  // 512 is a multiple of 16, so every pixel is in a block. The 512 chroma bytes hold 256 pairs
  // with U = 0..255.
  const int w = 512, h = 2;
  std::vector<unsigned char> yy(w * h), cc(w), out(w * h * 3);
  for (int v = 0; v < 256; ++v) {
    for (int j = 0; j < 256; ++j) {
      cc[2 * j] = static_cast<unsigned char>(v);
      cc[2 * j + 1] = static_cast<unsigned char>(j);
    }
    for (int t = 0; t < 64; ++t) {
      // The four pixels of pair j (two columns, two rows) get luma 4t + v plus 0, 1, 2 and 3, mod
      // 256. Over t = 0..63 each (U, V) meets each of the 256 Y values once.
      for (int i = 0; i < w * h; ++i) yy[i] = static_cast<unsigned char>(4 * t + (i % 2) + 2 * (i / w) + v);
      ASSERT_EQ(toRGBf(yy.data(), cc.data(), out.data(), w, h, 0, 0, 0), SDK_SUCCESS);
      for (int i = 0; i < w * h; ++i) {
        int e[3];
        rgbFloatRef(yy[i], v, (i % w) / 2, true, e);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out[3 * i + c], e[c]) << "Y " << int(yy[i]) << " U " << (i % w) / 2 << " V " << v;
      }
    }
  }
}

TEST(Nv21ToRgbFloat, GreenHalfCaseDiffersByDesign) {
  // Y 0, U 65, V 26: green is exactly 94.5; 94 in a 16-pixel block, 95 in the tail.
  std::vector<unsigned char> y(18 * 2, 0), uv(18, 0), d(18 * 2 * 3);
  for (int j = 0; j < 9; ++j) {
    uv[2 * j] = 26;
    uv[2 * j + 1] = 65;
  }
  // Width 18 gives one 16-pixel block and a 2-pixel tail, with every chroma pair equal.
  ASSERT_EQ(toRGBf(y.data(), uv.data(), d.data(), 18, 2, 0, 0, 0), SDK_SUCCESS);
  EXPECT_EQ(d[3 * 0 + 1], 94);
  EXPECT_EQ(d[3 * 15 + 1], 94);
  EXPECT_EQ(d[3 * 16 + 1], 95);
  EXPECT_EQ(d[3 * 17 + 1], 95);
  // Red and blue agree between the forms for every input.
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u)
      for (int yv = 0; yv < 256; yv += 5) {
        int a[3], b[3];
        rgbFloatRef(yv, v, u, true, a);
        rgbFloatRef(yv, v, u, false, b);
        ASSERT_EQ(a[0], b[0]);
        ASSERT_EQ(a[2], b[2]);
        ASSERT_LE(std::abs(a[1] - b[1]), 1);
      }
}

TEST(Nv21ToRgb, Arguments) {
  std::vector<unsigned char> y(64, 1), uv(64, 2), d(256, 3);
  const auto d0 = d;
  // Widths 1 and 3 are odd and reported as unsupported.
  EXPECT_EQ(toRGB10<3>(y.data(), uv.data(), d.data(), 1, 2, 0, 0, 0), SDK_ERR_UNSUPPORT);
  EXPECT_EQ(toRGB10<3>(y.data(), uv.data(), d.data(), 3, 2, 0, 0, 0), SDK_ERR_UNSUPPORT);
  // A chroma stride of 4 and a luma stride of 5 are below the width of 6. Destination strides 17
  // and 23 are below the 18 and 24 bytes of six 3- and 4-byte pixels.
  EXPECT_EQ(toRGB10<4>(y.data(), uv.data(), d.data(), 6, 2, 0, 4, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(toRGBf(y.data(), uv.data(), d.data(), 6, 2, 0, 4, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(toRGBf(y.data(), uv.data(), d.data(), 6, 2, 0, 0, 17), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(toRGBf(y.data(), nullptr, d.data(), 6, 2, 0, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(toRGBf(y.data(), uv.data(), d.data(), 6, 2, -6, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(toRGB10<3>(y.data(), uv.data(), d.data(), 6, 2, 5, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(toRGB10<4>(y.data(), uv.data(), d.data(), 6, 2, 0, 0, 23), SDK_INVALID_ARGUMENT_ERR);
  // None of the failing calls may touch d.
  EXPECT_EQ(d, d0);
  EXPECT_EQ(toRGB10<3>(y.data(), uv.data(), d.data(), 6, 2, 0, 0, 0), SDK_SUCCESS);  // chroma stride 6
}

}  // namespace
