// Perspective warp of 3-channel 8-bit images: every destination pixel is
// mapped back into the source through the inverse matrix and sampled
// bilinearly; taps outside the source take a constant border value. The work
// goes per 16 x 16 destination block: one pass fills a small map of source
// taps and fractions, a second blends the block from it. Both passes work
// four pixels per vector step where they can, with the same single-precision
// operations in the same order as their per-pixel forms, which finish the
// rows.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "qel/modes.h"
#include "qel/neon/neon.h"
#include "qel/types.h"

#if defined(__AVX2__) && !(defined(__ARM_NEON) || defined(__aarch64__))
#include <immintrin.h>
#define QEL_WARP_MAP_AVX2 1
#endif

namespace qel {
namespace cpp {
namespace imgproc {
namespace internal_warpPerspective_v00 {

template <typename T, typename F, int channels, int kOne, InterpMode interp, BorderType border, typename P,
          int kZero, bool kFlag>
class WarpPerspective_v00 {
  static_assert(channels == 3 && interp == InterpMode::Bilinear && border == BorderType::Constant,
                "3-channel bilinear warp with a constant border");
  static_assert(std::is_same<T, unsigned char>::value && std::is_same<F, float>::value, "8-bit image, float maps");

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
    // The vector step forms offsets in 32-bit lanes: only when every tap
    // inside the source has one below 2^31.
    const bool offsetsFit32 = static_cast<int64_t>(srcStride) * srcH <= INT32_MAX;
    for (int j = 0; j < bh; ++j) {
      const F fy = static_cast<F>(y + j);
      const F rowW = inv[7] * fy + inv[8];
      const F rowX = inv[1] * fy + inv[2];
      const F rowY = inv[4] * fy + inv[5];
      int64_t* t = taps + static_cast<int64_t>(j) * tapPitch;
      F* f = fracs + static_cast<int64_t>(j) * fracPitch;
      int i = 0;
      if (offsetsFit32) {
#if defined(QEL_WARP_MAP_AVX2)
        for (; i + 8 <= bw; i += 8, t += 32, f += 16) mapStep8(inv, rowW, rowX, rowY, x + i, t, f, srcW, srcH, srcStride);
#endif
        for (; i + 4 <= bw; i += 4, t += 16, f += 8) mapStep4(inv, rowW, rowX, rowY, x + i, t, f, srcW, srcH, srcStride);
      }
      for (; i < bw; ++i, t += 4, f += 2) mapPixel(inv, rowW, rowX, rowY, x + i, t, f, srcW, srcH, srcStride);
    }
  }

  // Blends the block at (x, y) from its maps.
  void remapBlock(const T* src, T* dst, const int64_t* taps, const F* fracs, int x, int y, int bw, int bh,
                  int /*srcStride*/, int dstStride, int tapPitch, int fracPitch, const T* borderValue) const {
    // The border as a tap word (see tapWord).
    const uint32_t borderWord =
        uint32_t(borderValue[0]) << 8 | uint32_t(borderValue[1]) << 16 | uint32_t(borderValue[2]) << 24;
    for (int j = 0; j < bh; ++j) {
      const int64_t* t = taps + static_cast<int64_t>(j) * tapPitch;
      const F* f = fracs + static_cast<int64_t>(j) * fracPitch;
      T* d = dst + static_cast<int64_t>(y + j) * dstStride + 3 * static_cast<int64_t>(x);
      // The next block to the right continues on the same source rows: ask
      // for the lines past this row's last taps now (a prefetch never
      // faults, and the address is only formed as an integer).
      for (int k : {0, 2}) {
        const int64_t last = t[4 * (bw - 1) + k];
        if (last >= 0) __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(src) + last + 64));
      }
      int i = 0;
      for (; i + 4 <= bw; i += 4, t += 16, f += 8, d += 12) remapStep4(src, t, f, d, borderWord);
      for (; i < bw; ++i, t += 4, f += 2, d += 3) remapPixel(src, t, f[0], f[1], d, borderValue);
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

 private:
  // Far beyond any image: keeps the integer conversion defined.
  static constexpr F kLimit = F(1 << 30);

  // The map of pixel (px, row of the row terms): W = i6 x + (i7 y + i8),
  // X = (i0 x + (i1 y + i2)) (1/W), Y likewise, each operation rounded.
  static void mapPixel(const F* inv, F rowW, F rowX, F rowY, int px, int64_t* tp, F* f, int srcW, int srcH,
                       int srcStride) {
    const F fx = static_cast<F>(px);
    const F W = inv[6] * fx + rowW;
    const F rw = F(1) / W;
    const F X = (inv[0] * fx + rowX) * rw;
    const F Y = (inv[3] * fx + rowY) * rw;
    if (!(X > -kLimit && X < kLimit && Y > -kLimit && Y < kLimit)) {
      tp[0] = tp[1] = tp[2] = tp[3] = -1;
      f[0] = F(0);
      f[1] = F(0);
      return;
    }
    const F xf = std::floor(X), yf = std::floor(Y);
    const int x0 = static_cast<int>(xf), y0 = static_cast<int>(yf);
    f[0] = X - xf;
    f[1] = Y - yf;
    const bool inX0 = x0 >= 0 && x0 < srcW, inX1 = x0 + 1 >= 0 && x0 + 1 < srcW;
    const bool inY0 = y0 >= 0 && y0 < srcH, inY1 = y0 + 1 >= 0 && y0 + 1 < srcH;
    const int64_t r0 = static_cast<int64_t>(y0) * srcStride, r1 = r0 + srcStride;
    tp[0] = inX0 && inY0 ? r0 + 3 * static_cast<int64_t>(x0) : -1;
    tp[1] = inX1 && inY0 ? r0 + 3 * static_cast<int64_t>(x0 + 1) : -1;
    tp[2] = inX0 && inY1 ? r1 + 3 * static_cast<int64_t>(x0) : -1;
    tp[3] = inX1 && inY1 ? r1 + 3 * static_cast<int64_t>(x0 + 1) : -1;
  }

  // mapPixel for pixels px .. px + 3. Positions outside the limits are
  // replaced by 0 before the floor and conversion and their taps masked.
  static void mapStep4(const F* inv, F rowW, F rowX, F rowY, int px, int64_t* tp, F* f, int srcW, int srcH,
                       int srcStride) {
    const int32_t lane[4] = {0, 1, 2, 3};
    const float32x4_t fx = vcvtq_f32_s32(vaddq_s32(vdupq_n_s32(px), vld1q_s32(lane)));
    const float32x4_t W = vaddq_f32(vmulq_n_f32(fx, inv[6]), vdupq_n_f32(rowW));
    const float32x4_t rw = vdivq_f32(vdupq_n_f32(1.0f), W);
    const float32x4_t X = vmulq_f32(vaddq_f32(vmulq_n_f32(fx, inv[0]), vdupq_n_f32(rowX)), rw);
    const float32x4_t Y = vmulq_f32(vaddq_f32(vmulq_n_f32(fx, inv[3]), vdupq_n_f32(rowY)), rw);
    const float32x4_t lo = vdupq_n_f32(-kLimit), hi = vdupq_n_f32(kLimit), zero = vdupq_n_f32(0.0f);
    const uint32x4_t ok = vandq_u32(vandq_u32(vcgtq_f32(X, lo), vcltq_f32(X, hi)),
                                    vandq_u32(vcgtq_f32(Y, lo), vcltq_f32(Y, hi)));
    const float32x4_t Xs = vbslq_f32(ok, X, zero), Ys = vbslq_f32(ok, Y, zero);
    const float32x4_t xf = vrndmq_f32(Xs), yf = vrndmq_f32(Ys);
    float32x4x2_t fr;
    fr.val[0] = vsubq_f32(Xs, xf);
    fr.val[1] = vsubq_f32(Ys, yf);
    vst2q_f32(f, fr);

    const int32x4_t x0 = vcvtq_s32_f32(xf), y0 = vcvtq_s32_f32(yf), one = vdupq_n_s32(1);
    // 0 <= v < n as one unsigned comparison.
    auto inside = [](int32x4_t v, int n) { return vcltq_u32(vreinterpretq_u32_s32(v), vdupq_n_u32(n)); };
    const uint32x4_t inX0 = vandq_u32(ok, inside(x0, srcW)), inX1 = vandq_u32(ok, inside(vaddq_s32(x0, one), srcW));
    const uint32x4_t inY0 = inside(y0, srcH), inY1 = inside(vaddq_s32(y0, one), srcH);
    // Offsets of taps outside the source may wrap; they are masked to -1.
    const int32x4_t t00 = vmlaq_n_s32(vmulq_n_s32(x0, 3), y0, srcStride);
    const int32x4_t t10 = vaddq_s32(t00, vdupq_n_s32(3)), t01 = vaddq_s32(t00, vdupq_n_s32(srcStride));
    const int32x4_t t11 = vaddq_s32(t01, vdupq_n_s32(3)), out = vdupq_n_s32(-1);
    const int32x4_t a00 = vbslq_s32(vandq_u32(inX0, inY0), t00, out), a10 = vbslq_s32(vandq_u32(inX1, inY0), t10, out);
    const int32x4_t a01 = vbslq_s32(vandq_u32(inX0, inY1), t01, out), a11 = vbslq_s32(vandq_u32(inX1, inY1), t11, out);
    // Per pixel the four taps in order, widened to the map's 64 bits.
    const int32x4_t lo0 = vzip1q_s32(a00, a10), lo1 = vzip1q_s32(a01, a11);
    const int32x4_t hi0 = vzip2q_s32(a00, a10), hi1 = vzip2q_s32(a01, a11);
    const int32x4_t px4[4] = {
        vreinterpretq_s32_s64(vzip1q_s64(vreinterpretq_s64_s32(lo0), vreinterpretq_s64_s32(lo1))),
        vreinterpretq_s32_s64(vzip2q_s64(vreinterpretq_s64_s32(lo0), vreinterpretq_s64_s32(lo1))),
        vreinterpretq_s32_s64(vzip1q_s64(vreinterpretq_s64_s32(hi0), vreinterpretq_s64_s32(hi1))),
        vreinterpretq_s32_s64(vzip2q_s64(vreinterpretq_s64_s32(hi0), vreinterpretq_s64_s32(hi1)))};
    for (int p = 0; p < 4; ++p) {
      vst1q_s64(tp + 4 * p, vmovl_s32(vget_low_s32(px4[p])));
      vst1q_s64(tp + 4 * p + 2, vmovl_s32(vget_high_s32(px4[p])));
    }
  }

#if defined(QEL_WARP_MAP_AVX2)
  // mapStep4 for eight pixels on x86 with AVX2: the same operations in the
  // same order, eight lanes per register. Lanes outside the limits keep
  // fractions 0 and taps -1 through the mask; their floor and conversion
  // results are never used.
  static void mapStep8(const F* inv, F rowW, F rowX, F rowY, int px, int64_t* tp, F* f, int srcW, int srcH,
                       int srcStride) {
    const __m256 fx = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(px), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256 W = _mm256_add_ps(_mm256_mul_ps(fx, _mm256_set1_ps(inv[6])), _mm256_set1_ps(rowW));
    const __m256 rw = _mm256_div_ps(_mm256_set1_ps(1.0f), W);
    const __m256 X = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(fx, _mm256_set1_ps(inv[0])), _mm256_set1_ps(rowX)), rw);
    const __m256 Y = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(fx, _mm256_set1_ps(inv[3])), _mm256_set1_ps(rowY)), rw);
    const __m256 lo = _mm256_set1_ps(-kLimit), hi = _mm256_set1_ps(kLimit);
    const __m256 okF = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(X, lo, _CMP_GT_OQ), _mm256_cmp_ps(X, hi, _CMP_LT_OQ)),
                                     _mm256_and_ps(_mm256_cmp_ps(Y, lo, _CMP_GT_OQ), _mm256_cmp_ps(Y, hi, _CMP_LT_OQ)));
    const __m256 xf = _mm256_floor_ps(X), yf = _mm256_floor_ps(Y);
    const __m256 fracX = _mm256_and_ps(_mm256_sub_ps(X, xf), okF), fracY = _mm256_and_ps(_mm256_sub_ps(Y, yf), okF);
    const __m256 xy0 = _mm256_unpacklo_ps(fracX, fracY), xy1 = _mm256_unpackhi_ps(fracX, fracY);
    _mm256_storeu_ps(f, _mm256_permute2f128_ps(xy0, xy1, 0x20));
    _mm256_storeu_ps(f + 8, _mm256_permute2f128_ps(xy0, xy1, 0x31));

    const __m256i ok = _mm256_castps_si256(okF), one = _mm256_set1_epi32(1), sign = _mm256_set1_epi32(INT32_MIN);
    const __m256i x0 = _mm256_cvttps_epi32(xf), y0 = _mm256_cvttps_epi32(yf);
    // 0 <= v < n as a signed comparison of values shifted by 2^31.
    auto inside = [&](__m256i v, int n) {
      return _mm256_cmpgt_epi32(_mm256_set1_epi32(n ^ INT32_MIN), _mm256_xor_si256(v, sign));
    };
    const __m256i inX0 = _mm256_and_si256(ok, inside(x0, srcW));
    const __m256i inX1 = _mm256_and_si256(ok, inside(_mm256_add_epi32(x0, one), srcW));
    const __m256i inY0 = inside(y0, srcH), inY1 = inside(_mm256_add_epi32(y0, one), srcH);
    const __m256i t00 = _mm256_add_epi32(_mm256_mullo_epi32(x0, _mm256_set1_epi32(3)),
                                         _mm256_mullo_epi32(y0, _mm256_set1_epi32(srcStride)));
    const __m256i t10 = _mm256_add_epi32(t00, _mm256_set1_epi32(3));
    const __m256i t01 = _mm256_add_epi32(t00, _mm256_set1_epi32(srcStride));
    const __m256i t11 = _mm256_add_epi32(t01, _mm256_set1_epi32(3));
    const __m256i out = _mm256_set1_epi32(-1);
    const __m256i a00 = _mm256_blendv_epi8(out, t00, _mm256_and_si256(inX0, inY0));
    const __m256i a10 = _mm256_blendv_epi8(out, t10, _mm256_and_si256(inX1, inY0));
    const __m256i a01 = _mm256_blendv_epi8(out, t01, _mm256_and_si256(inX0, inY1));
    const __m256i a11 = _mm256_blendv_epi8(out, t11, _mm256_and_si256(inX1, inY1));
    // Per pixel the four taps in order (pixels p and p + 4 share a register),
    // widened to the map's 64 bits.
    const __m256i lo0 = _mm256_unpacklo_epi32(a00, a10), lo1 = _mm256_unpacklo_epi32(a01, a11);
    const __m256i hi0 = _mm256_unpackhi_epi32(a00, a10), hi1 = _mm256_unpackhi_epi32(a01, a11);
    const __m256i pix[4] = {_mm256_unpacklo_epi64(lo0, lo1), _mm256_unpackhi_epi64(lo0, lo1),
                            _mm256_unpacklo_epi64(hi0, hi1), _mm256_unpackhi_epi64(hi0, hi1)};
    for (int p = 0; p < 4; ++p) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(tp + 4 * p), _mm256_cvtepi32_epi64(_mm256_castsi256_si128(pix[p])));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(tp + 4 * (p + 4)),
                          _mm256_cvtepi32_epi64(_mm256_extracti128_si256(pix[p], 1)));
    }
  }
#endif

  // One destination pixel: top = fx p10 + (1 - fx) p00 (the second product
  // rounded, one fused step), d = fx p11 + ((1 - fx) p01 - top) (two fused
  // steps), value = top + d fy (fused), rounded half away from zero and
  // limited to [0, 255].
  static void remapPixel(const T* src, const int64_t* tp, F fx, F fy, T* d, const T* borderValue) {
    const F gx = F(1) - fx;
    for (int c = 0; c < channels; ++c) {
      const F p00 = static_cast<F>(tp[0] < 0 ? borderValue[c] : src[tp[0] + c]);
      const F p10 = static_cast<F>(tp[1] < 0 ? borderValue[c] : src[tp[1] + c]);
      const F p01 = static_cast<F>(tp[2] < 0 ? borderValue[c] : src[tp[2] + c]);
      const F p11 = static_cast<F>(tp[3] < 0 ? borderValue[c] : src[tp[3] + c]);
      const F top = std::fma(fx, p10, gx * p00);
      const F d1 = std::fma(fx, p11, std::fma(gx, p01, -top));
      const F v = std::round(std::fma(d1, fy, top));
      d[c] = static_cast<T>(v > F(255) ? F(255) : (v < F(0) ? F(0) : v));
    }
  }

  // The four bytes whose last three are the tap at byte offset off, channels
  // in bytes 1..3: read from one byte before the tap, which keeps the load
  // inside the image; offset 0 is read byte by byte. Outside taps give the
  // border's word.
  static uint32_t tapWord(const T* src, int64_t off, uint32_t borderWord) {
    if (off < 0) return borderWord;
    uint32_t w;
    if (off > 0)
      std::memcpy(&w, src + off - 1, 4);
    else
      w = uint32_t(src[0]) << 8 | uint32_t(src[1]) << 16 | uint32_t(src[2]) << 24;
    return w;
  }

#if defined(__ARM_NEON) || defined(__aarch64__) || !defined(__SSE4_1__)
  static float32x4_t bytesToLanes(uint32_t w) {
    const uint16x8_t h = vmovl_u8(vcreate_u8(w));
    return vcvtq_f32_s32(vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(h))));
  }

  // Rounded half away from zero; the narrowings that follow limit to
  // [0, 255].
  static int32x4_t roundedLanes(float32x4_t v) { return vcvtaq_s32_f32(v); }
#else
  static float32x4_t bytesToLanes(uint32_t w) {
    return qel_neon_shim::x86::bitCast<float32x4_t>(
        _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(w)))));
  }

  // x86: the blend values are finite and far inside the int32 range, and
  // the narrowings that follow send every negative result to 0. So the
  // truncation plus one where the (exact) remainder is at least one half
  // rounds half away from zero wherever it matters.
  static int32x4_t roundedLanes(float32x4_t v) {
    const __m128 x = qel_neon_shim::x86::bitCast<__m128>(v);
    const __m128i t = _mm_cvttps_epi32(x);
    const __m128 rem = _mm_sub_ps(x, _mm_cvtepi32_ps(t));
    return qel_neon_shim::x86::bitCast<int32x4_t>(
        _mm_sub_epi32(t, _mm_castps_si128(_mm_cmpge_ps(rem, _mm_set1_ps(0.5f)))));
  }
#endif

  // remapPixel for four pixels, channels in lanes 1..3 of one register per
  // pixel; the twelve bytes are gathered and stored together.
#if defined(QEL_WARP_MAP_AVX2)
  // x86 with AVX2: two pixels per register (lanes 1..3 and 5..7).
  static void remapStep4(const T* src, const int64_t* tp, const F* f, T* d, uint32_t borderWord) {
    __m256i r[2];
    for (int h = 0; h < 2; ++h) {
      const int64_t* q = tp + 8 * h;
      const F* fr = f + 4 * h;
      auto taps = [&](int k) {
        const __m128i w = _mm_insert_epi32(_mm_cvtsi32_si128(static_cast<int>(tapWord(src, q[k], borderWord))),
                                           static_cast<int>(tapWord(src, q[4 + k], borderWord)), 1);
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(w));
      };
      auto pairOf = [](float a, float b) { return _mm256_set_m128(_mm_set1_ps(b), _mm_set1_ps(a)); };
      const __m256 fx = pairOf(fr[0], fr[2]), fy = pairOf(fr[1], fr[3]);
      const __m256 gx = _mm256_sub_ps(_mm256_set1_ps(1.0f), fx);
      const __m256 p00 = taps(0), p10 = taps(1), p01 = taps(2), p11 = taps(3);
      const __m256 top = _mm256_fmadd_ps(fx, p10, _mm256_mul_ps(gx, p00));
      const __m256 d1 = _mm256_fmadd_ps(fx, p11, _mm256_fmsub_ps(gx, p01, top));
      const __m256 v = _mm256_fmadd_ps(d1, fy, top);
      // Rounded half away from zero where it matters, as roundedLanes.
      const __m256i t = _mm256_cvttps_epi32(v);
      const __m256 rem = _mm256_sub_ps(v, _mm256_cvtepi32_ps(t));
      r[h] = _mm256_sub_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(rem, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
    }
    // Pixels 0, 2 | 1, 3 after the per-half pack; reorder, then to bytes.
    const __m256i w = _mm256_permute4x64_epi64(_mm256_packus_epi32(r[0], r[1]), 0xD8);
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
    const __m128i packed = _mm_shuffle_epi8(bytes, _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), packed);
    const uint32_t last = static_cast<uint32_t>(_mm_extract_epi32(packed, 2));
    std::memcpy(d + 8, &last, 4);
  }
#else
  static void remapStep4(const T* src, const int64_t* tp, const F* f, T* d, uint32_t borderWord) {
    int32x4_t r[4];
    for (int p = 0; p < 4; ++p) {
      const int64_t* q = tp + 4 * p;
      const float32x4_t fx = vdupq_n_f32(f[2 * p]), gx = vdupq_n_f32(F(1) - f[2 * p]), fy = vdupq_n_f32(f[2 * p + 1]);
      const float32x4_t p00 = bytesToLanes(tapWord(src, q[0], borderWord));
      const float32x4_t p10 = bytesToLanes(tapWord(src, q[1], borderWord));
      const float32x4_t p01 = bytesToLanes(tapWord(src, q[2], borderWord));
      const float32x4_t p11 = bytesToLanes(tapWord(src, q[3], borderWord));
      const float32x4_t top = vfmaq_f32(vmulq_f32(gx, p00), fx, p10);
      const float32x4_t d1 = vfmaq_f32(vfmaq_f32(vnegq_f32(top), gx, p01), fx, p11);
      r[p] = roundedLanes(vfmaq_f32(top, d1, fy));
    }
    // Saturating narrowings limit to [0, 255] as the clamp of the rounded
    // value does.
    const uint8x16_t bytes = vcombine_u8(vqmovn_u16(vcombine_u16(vqmovun_s32(r[0]), vqmovun_s32(r[1]))),
                                         vqmovn_u16(vcombine_u16(vqmovun_s32(r[2]), vqmovun_s32(r[3]))));
    const uint8_t kChannels[16] = {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 0, 0, 0, 0};
    const uint8x16_t packed = vqtbl1q_u8(bytes, vld1q_u8(kChannels));
    vst1_u8(d, vget_low_u8(packed));
    const uint32_t last = vgetq_lane_u32(vreinterpretq_u32_u8(packed), 2);
    std::memcpy(d + 8, &last, 4);
  }
#endif
};

}  // namespace internal_warpPerspective_v00
}  // namespace imgproc
}  // namespace cpp
}  // namespace qel
