// Perspective warp of 3-channel 8-bit images: every destination pixel is
// mapped back into the source through the inverse matrix and sampled
// bilinearly; taps outside the source take a constant border value. The work
// goes per 16 x 16 destination block: one pass fills a small map of source
// taps and fractions, a second blends the block from it.
#pragma once

#include <cmath>
#include <cstdint>

#include "qel/modes.h"
#include "qel/types.h"

namespace qel {
namespace cpp {
namespace imgproc {
namespace internal_warpPerspective_v00 {

template <typename T, typename F, int channels, int kOne, InterpMode interp, BorderType border, typename P,
          int kZero, bool kFlag>
class WarpPerspective_v00 {
  static_assert(channels == 3 && interp == InterpMode::Bilinear && border == BorderType::Constant,
                "3-channel bilinear warp with a constant border");

 public:
  static constexpr int kBlock = 16;
  // Map pitches per block row, in elements: four taps or two fractions per pixel.
  static constexpr int kTapPitch = kBlock * 4;
  static constexpr int kFracPitch = kBlock * 2;

  // M maps source to destination pixel coordinates (row-major 3 x 3). Writes
  // every destination pixel; validates nothing; returns 0. dst must not
  // overlap src. A null borderValue reads as black.
  int warpPerspective(const T* src, const F* M, T* dst, int srcW, int srcH, int dstW, int dstH, int srcStride,
                      int dstStride, const T* borderValue) const {
    static const T kBlack[channels] = {};
    if (borderValue == nullptr) borderValue = kBlack;
    struct Maps {
      int64_t* taps = nullptr;
      F* fracs = nullptr;
      ~Maps() {
        delete[] fracs;
        delete[] taps;
      }
    } maps;
    maps.taps = new int64_t[kBlock * kTapPitch]();
    maps.fracs = new F[kBlock * kFracPitch]();
    F inv[9];
    invert(M, inv);

    for (int by = 0; by < dstH; by += kBlock) {
      const int bh = dstH - by < kBlock ? dstH - by : kBlock;
      for (int bx = 0; bx < dstW; bx += kBlock) {
        const int bw = dstW - bx < kBlock ? dstW - bx : kBlock;
        calcWarpMapIndexPerBlock(inv, maps.taps, maps.fracs, bx, by, bw, bh, srcW, srcH, srcStride, kTapPitch,
                                 kFracPitch);
        remapBlock(src, dst, maps.taps, maps.fracs, bx, by, bw, bh, srcStride, dstStride, kTapPitch, kFracPitch,
                   borderValue);
      }
    }
    return 0;
  }

  // Fills the maps of the block at (x, y): per pixel the byte offsets of the
  // four taps (-1 outside the source) and the fractions fx, fy. A position
  // that is not finite or far outside the source leaves every tap outside.
  void calcWarpMapIndexPerBlock(const F* inv, int64_t* taps, F* fracs, int x, int y, int bw, int bh, int srcW,
                                int srcH, int srcStride, int tapPitch, int fracPitch) const {
    // Far beyond any image: keeps the integer conversion defined.
    const F kLimit = F(1 << 30);
    for (int j = 0; j < bh; ++j) {
      const F fy = static_cast<F>(y + j);
      const F rowW = inv[7] * fy + inv[8];
      const F rowX = inv[1] * fy + inv[2];
      const F rowY = inv[4] * fy + inv[5];
      int64_t* t = taps + static_cast<int64_t>(j) * tapPitch;
      F* f = fracs + static_cast<int64_t>(j) * fracPitch;
      for (int i = 0; i < bw; ++i) {
        const F fx = static_cast<F>(x + i);
        const F W = inv[6] * fx + rowW;
        const F rw = F(1) / W;
        const F X = (inv[0] * fx + rowX) * rw;
        const F Y = (inv[3] * fx + rowY) * rw;
        int64_t* tp = t + 4 * i;
        if (!(X > -kLimit && X < kLimit && Y > -kLimit && Y < kLimit)) {
          tp[0] = tp[1] = tp[2] = tp[3] = -1;
          f[2 * i] = F(0);
          f[2 * i + 1] = F(0);
          continue;
        }
        const F xf = std::floor(X), yf = std::floor(Y);
        const int x0 = static_cast<int>(xf), y0 = static_cast<int>(yf);
        f[2 * i] = X - xf;
        f[2 * i + 1] = Y - yf;
        const bool inX0 = x0 >= 0 && x0 < srcW, inX1 = x0 + 1 >= 0 && x0 + 1 < srcW;
        const bool inY0 = y0 >= 0 && y0 < srcH, inY1 = y0 + 1 >= 0 && y0 + 1 < srcH;
        const int64_t r0 = static_cast<int64_t>(y0) * srcStride, r1 = r0 + srcStride;
        tp[0] = inX0 && inY0 ? r0 + 3 * static_cast<int64_t>(x0) : -1;
        tp[1] = inX1 && inY0 ? r0 + 3 * static_cast<int64_t>(x0 + 1) : -1;
        tp[2] = inX0 && inY1 ? r1 + 3 * static_cast<int64_t>(x0) : -1;
        tp[3] = inX1 && inY1 ? r1 + 3 * static_cast<int64_t>(x0 + 1) : -1;
      }
    }
  }

  // Blends the block at (x, y) from its maps.
  void remapBlock(const T* src, T* dst, const int64_t* taps, const F* fracs, int x, int y, int bw, int bh,
                  int /*srcStride*/, int dstStride, int tapPitch, int fracPitch, const T* borderValue) const {
    for (int j = 0; j < bh; ++j) {
      const int64_t* t = taps + static_cast<int64_t>(j) * tapPitch;
      const F* f = fracs + static_cast<int64_t>(j) * fracPitch;
      T* d = dst + static_cast<int64_t>(y + j) * dstStride + 3 * static_cast<int64_t>(x);
      for (int i = 0; i < bw; ++i) {
        const int64_t* tp = t + 4 * i;
        const F fx = f[2 * i], fy = f[2 * i + 1];
        const F gx = F(1) - fx;
        for (int c = 0; c < channels; ++c) {
          const F p00 = static_cast<F>(tp[0] < 0 ? borderValue[c] : src[tp[0] + c]);
          const F p10 = static_cast<F>(tp[1] < 0 ? borderValue[c] : src[tp[1] + c]);
          const F p01 = static_cast<F>(tp[2] < 0 ? borderValue[c] : src[tp[2] + c]);
          const F p11 = static_cast<F>(tp[3] < 0 ? borderValue[c] : src[tp[3] + c]);
          const F top = std::fma(fx, p10, gx * p00);
          const F d1 = std::fma(fx, p11, std::fma(gx, p01, -top));
          const F v = std::round(std::fma(d1, fy, top));
          d[3 * i + c] = static_cast<T>(v > F(255) ? F(255) : (v < F(0) ? F(0) : v));
        }
      }
    }
  }

  // Inverse by cofactors in single precision, each 2 x 2 bracket one fused
  // multiply-subtract; a near-singular determinant is nudged, never refused.
  static void invert(const F* m, F* inv) {
    const F r = std::fma(m[8], m[4], -(m[7] * m[5]));
    const F t = std::fma(m[3], m[7], -(m[6] * m[4]));
    const F u = std::fma(m[6], m[5], -(m[3] * m[8]));
    F det = std::fma(m[2], t, std::fma(m[1], u, m[0] * r));
    const F eps = F(1.1920928955078125e-7);
    if (std::fabs(det) < eps) det = det + eps;
    const F q = F(1) / det;
    inv[0] = q * r;
    inv[1] = q * std::fma(m[2], m[7], -(m[1] * m[8]));
    inv[2] = q * std::fma(m[1], m[5], -(m[2] * m[4]));
    inv[3] = q * u;
    inv[4] = q * std::fma(m[0], m[8], -(m[2] * m[6]));
    inv[5] = q * std::fma(m[3], m[2], -(m[0] * m[5]));
    inv[6] = q * t;
    inv[7] = q * std::fma(m[6], m[1], -(m[0] * m[7]));
    inv[8] = q * std::fma(m[0], m[4], -(m[3] * m[1]));
  }
};

}  // namespace internal_warpPerspective_v00
}  // namespace imgproc
}  // namespace cpp
}  // namespace qel
