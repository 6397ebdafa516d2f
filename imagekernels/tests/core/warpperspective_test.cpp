/*
 * Checks a bilinear, constant-border perspective warp of 3-channel byte images against a scalar
 * oracle that recomputes each output pixel on its own. The parameterized suite runs a table of
 * matrices, including singular, non-finite and horizon-crossing ones, each with packed and padded
 * rows. For each it compares every byte with the oracle and checks that the canaries in the
 * destination's row gaps survive. Three fixed tests cover an exact copy, a shift that exposes the
 * border, an all-NaN matrix and a strided destination.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernel_test_support.h"
#include "qel/cpp/imgproc/warpPerspective_v00.h"

namespace {

using Warp = qel::cpp::imgproc::internal_warpPerspective_v00::WarpPerspective_v00<
    unsigned char, float, 3, 1, qel::InterpMode::Bilinear, qel::BorderType::Constant, float, 0, false>;

// Direct per-pixel evaluation of the warp's formula, written separately from
// the block kernel.
std::vector<unsigned char> oracle(const kts::GuardedImage& src, const float* m, int sw, int sh, int dw, int dh,
                                  const unsigned char* border) {
  // fms(a, b, c, d) is a*b - c*d with the first product left unrounded; every 2x2 minor below uses
  // it.
  auto fms = [](float a, float b, float c, float d) { return std::fmaf(a, b, -(c * d)); };
  // r, u and t are the first-row cofactors, so det is the expansion along that row. For "singular"
  // (rows 1,2,3 and 2,4,6) r = -2, u = 4, t = -2, and det = 3*(-2) + (2*4 + 1*(-2)) = 0.
  const float r = fms(m[8], m[4], m[7], m[5]);
  const float t = fms(m[3], m[7], m[6], m[4]);
  const float u = fms(m[6], m[5], m[3], m[8]);
  float det = std::fmaf(m[2], t, std::fmaf(m[1], u, m[0] * r));
  // A determinant smaller in magnitude than this threshold, zero included, is raised by it so
  // 1/det stays finite. A NaN determinant fails the comparison and passes through, making every
  // inverse coefficient NaN.
  if (std::fabs(det) < 1.1920929e-7f) det += 1.1920929e-7f;
  const float q = 1.0f / det;
  // iv is the adjugate times 1/det in row-major order. m maps source to destination, so iv takes
  // each destination pixel back to its source position.
  const float iv[9] = {q * r, q * fms(m[2], m[7], m[1], m[8]), q * fms(m[1], m[5], m[2], m[4]),
                       q * u, q * fms(m[0], m[8], m[2], m[6]), q * fms(m[3], m[2], m[0], m[5]),
                       q * t, q * fms(m[6], m[1], m[0], m[7]), q * fms(m[0], m[4], m[3], m[1])};
  std::vector<unsigned char> out(static_cast<size_t>(dw) * dh * 3);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      const float fx_ = static_cast<float>(x), fy_ = static_cast<float>(y);
      // W is the third row of iv applied to (x, y, 1), and X, Y are the first two rows divided by
      // it. A zero W makes rw infinite and X or Y non-finite.
      const float W = iv[6] * fx_ + (iv[7] * fy_ + iv[8]);
      const float rw = 1.0f / W;
      const float X = (iv[0] * fx_ + (iv[1] * fy_ + iv[2])) * rw;
      const float Y = (iv[3] * fx_ + (iv[4] * fy_ + iv[5])) * rw;
      // NaN, infinite or very large coordinates set x0 and y0 to -1e12, so all four taps fall
      // outside. With fx = fy = 0 the blend then returns border[c] unchanged.
      const bool finite = std::isfinite(X) && std::isfinite(Y) && std::fabs(X) < 1e9f && std::fabs(Y) < 1e9f;
      // floor is kept in double so x0 + 1 and y0 + 1 stay exact for the bounds test in tap.
      const double x0 = finite ? std::floor(X) : -1e12, y0 = finite ? std::floor(Y) : -1e12;
      const float fx = finite ? X - static_cast<float>(x0) : 0.f, fy = finite ? Y - static_cast<float>(y0) : 0.f;
      for (int c = 0; c < 3; ++c) {
        auto tap = [&](double tx, double ty) -> float {
          // A tap outside [0, sw) x [0, sh) reads this channel's border value, so a pixel
          // straddling an edge blends image and border.
          if (tx < 0 || ty < 0 || tx >= sw || ty >= sh) return border[c];
          return src.row(static_cast<int>(ty))[static_cast<int>(tx) * 3 + c];
        };
        const float p00 = tap(x0, y0), p10 = tap(x0 + 1, y0), p01 = tap(x0, y0 + 1), p11 = tap(x0 + 1, y0 + 1);
        // top interpolates along x on row y0. d is the lower row's value minus top. v = top + fy*d
        // is rounded half away from zero and clamped to 0..255 before the store.
        const float top = std::fmaf(fx, p10, (1.0f - fx) * p00);
        const float d = std::fmaf(fx, p11, std::fmaf(1.0f - fx, p01, -top));
        const float v = std::round(std::fmaf(d, fy, top));
        out[(static_cast<size_t>(y) * dw + x) * 3 + c] = static_cast<unsigned char>(std::fmin(255.f, std::fmax(0.f, v)));
      }
    }
  return out;
}

struct Case {
  const char* name;
  int sw, sh, dw, dh;
  float m[9];
};

class WarpOracle : public ::testing::TestWithParam<Case> {};

TEST_P(WarpOracle, MatchesFormula) {
  const Case& c = GetParam();
  // Packed, then padded rows with canaries in the gaps; both end at a guard page.
  for (int pad : {0, 5}) {
    kts::GuardedImage src(3 * c.sw, c.sh, 3 * c.sw + pad);
    // The destination stride is two bytes wider than its row, so even the pad 0 pass writes into a
    // destination whose gaps are checked.
    kts::GuardedImage dst(3 * c.dw, c.dh, 3 * c.dw + pad + 2);
    src.fillRandom(77);
    const unsigned char border[3] = {10, 20, 30};
    EXPECT_EQ(Warp().warpPerspective(src.data(), c.m, dst.data(), c.sw, c.sh, c.dw, c.dh, src.stride(), dst.stride(),
                                     border),
              0);
    // A full match is expected to report -1. Otherwise the message names the case and the pad.
    EXPECT_EQ(kts::firstDiff(dst.pixels(), oracle(src, c.m, c.sw, c.sh, c.dw, c.dh, border)), -1)
        << c.name << " pad " << pad;
    EXPECT_TRUE(dst.gapsIntact()) << c.name;
  }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, WarpOracle,
    ::testing::Values(Case{"identity", 17, 17, 17, 17, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
                      Case{"translate", 20, 18, 33, 35, {1, 0, 5.5f, 0, 1, 3.25f, 0, 0, 1}},
                      Case{"scale", 32, 32, 47, 47, {1.5f, 0, 0, 0, 1.5f, 0, 0, 0, 1}},
                      Case{"rotate", 40, 30, 40, 30, {0.9f, -0.3f, 6, 0.3f, 0.9f, -4, 0, 0, 1}},
                      Case{"projective", 32, 32, 31, 33, {1.1f, 0.05f, 2, -0.02f, 0.95f, 1, 0.001f, -0.0015f, 1}},
                      Case{"singular", 16, 16, 16, 16, {1, 2, 3, 2, 4, 6, 1, 1, 1}},
                      Case{"nan", 16, 16, 17, 16, {kNaN, 0, 0, 0, 1, 0, 0, 0, 1}},
                      Case{"inf", 16, 16, 16, 17, {1, 0, kInf, 0, 1, 0, 0, 0, 1}},
                      Case{"far", 16, 16, 16, 16, {1e-30f, 0, 0, 0, 1e-30f, 0, 0, 0, 1}},
                      Case{"horizon", 16, 16, 16, 16, {1, 0, 0, 0, 1, 0, 0.1f, 0, 1}}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(Warp, IdentityCopiesAndTranslationShowsBorder) {
  const int n = 19;
  kts::GuardedImage src(3 * n, n, 3 * n), dst(3 * n, n, 3 * n);
  src.fillRandom(5);
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const unsigned char border[3] = {1, 2, 3};
  // Only pixels are compared in this test; return codes are not checked.
  Warp().warpPerspective(src.data(), id, dst.data(), n, n, n, n, 3 * n, 3 * n, border);
  EXPECT_EQ(dst.pixels(), src.pixels());
  const float shift[9] = {1, 0, 4, 0, 1, 0, 0, 0, 1};  // source x = dest x - 4
  Warp().warpPerspective(src.data(), shift, dst.data(), n, n, n, n, 3 * n, 3 * n, border);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.row(y)[3 * x + c], border[c]);
    for (int x = 4; x < n; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.row(y)[3 * x + c], src.row(y)[3 * (x - 4) + c]);
  }
}

TEST(Warp, NonFiniteMapsToBorder) {
  kts::GuardedImage src(3 * 8, 8, 3 * 8), dst(3 * 8, 8, 3 * 8);
  src.fillRandom(6);
  // With every entry NaN, the determinant, the inverse and every coordinate are NaN, so each pixel
  // should take the border 7, 8, 9.
  const float m[9] = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  const unsigned char border[3] = {7, 8, 9};
  Warp().warpPerspective(src.data(), m, dst.data(), 8, 8, 8, 8, 24, 24, border);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(dst.row(y)[3 * x + c], border[c]);
}

TEST(Warp, StridedDestinationKeepsGaps) {
  // Source and destination have 4 and 5 spare bytes per row, and a 21 x 18 output is taken from a
  // 20 x 20 source. Only the gaps are checked, not the pixel values.
  kts::GuardedImage src(3 * 20, 20, 3 * 20 + 4), dst(3 * 21, 18, 3 * 21 + 5);
  src.fillRandom(8);
  const float m[9] = {0.8f, 0.1f, 1, -0.1f, 0.9f, 2, 0, 0, 1};
  const unsigned char border[3] = {0, 0, 0};
  Warp().warpPerspective(src.data(), m, dst.data(), 20, 20, 21, 18, src.stride(), dst.stride(), border);
  EXPECT_TRUE(dst.gapsIntact());
}

}  // namespace
