// NV21 to RGB (BT.601 full range) in single precision. The 16-pixel vector
// blocks and the scalar tail round differently by design: blocks truncate
// the clamped (product + (Y + 0.5)) with green as U' x -0.344 fused onto the
// rounded V' x -0.714; the tail rounds (product + Y) half away from zero with
// green as V' x -0.714 fused onto the rounded U' x -0.344. Green can differ by
// one between them where the exact value sits on a half.
#pragma once

#include <cmath>
#include <cstdint>

#include "SDKStatusCode.h"
#include "qel/modes.h"
#include "qel/neon/imgproc/common/Yuv420Args.h"
#include "qel/neon/neon.h"

#if defined(__AVX2__) && !(defined(__ARM_NEON) || defined(__aarch64__))
#include <immintrin.h>
#define QEL_YUV_FLOAT_AVX2 1
#endif

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_yuv_to_rgb_v00 {

constexpr float kRV = 1.402f;
constexpr float kGV = -0.714f;
constexpr float kGU = -0.344f;
constexpr float kBU = 1.772f;

inline unsigned char tailByte(float v) {
  const float r = std::round(v);
  return static_cast<unsigned char>(r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r));
}

// The scalar (tail) rule for one pixel.
inline void pixelScalar(int y, int v, int u, unsigned char* d) {
  const float yf = static_cast<float>(y);
  const float vp = static_cast<float>(v - 128), up = static_cast<float>(u - 128);
  d[0] = tailByte(kRV * vp + yf);
  d[1] = tailByte(std::fmaf(vp, kGV, up * kGU) + yf);
  d[2] = tailByte(kBU * up + yf);
}

// 16 bytes of one channel from its four term registers: the truncation of
// the clamped (term + (Y + 0.5)). Clamping to [0, 255] and then truncating
// equals truncating and then narrowing with saturation, for every finite
// value.
#if defined(__ARM_NEON) || defined(__aarch64__) || !defined(__SSE4_1__)
inline uint16x4_t blockByte4(float32x4_t term, float32x4_t yHalf) {
  return vqmovun_s32(vcvtq_s32_f32(vaddq_f32(term, yHalf)));
}

inline uint8x16_t blockBytes16(const float32x4_t term[4], const float32x4_t yHalf[4]) {
  const uint16x8_t lo = vcombine_u16(blockByte4(term[0], yHalf[0]), blockByte4(term[1], yHalf[1]));
  const uint16x8_t hi = vcombine_u16(blockByte4(term[2], yHalf[2]), blockByte4(term[3], yHalf[3]));
  return vcombine_u8(vqmovn_u16(lo), vqmovn_u16(hi));
}
#else
// x86: the sums are finite and within +-1024, where the plain truncating
// conversion and the signed-input packs (whose NaN, overflow and above-32767
// rules differ from NEON's) give the same bytes, in 7 instructions instead
// of NEON's forms one by one.
inline uint8x16_t blockBytes16(const float32x4_t term[4], const float32x4_t yHalf[4]) {
  using qel_neon_shim::x86::bitCast;
  __m128i t[4];
  for (int q = 0; q < 4; ++q) t[q] = _mm_cvttps_epi32(_mm_add_ps(bitCast<__m128>(term[q]), bitCast<__m128>(yHalf[q])));
  return bitCast<uint8x16_t>(_mm_packus_epi16(_mm_packus_epi32(t[0], t[1]), _mm_packus_epi32(t[2], t[3])));
}
#endif

// Eight bytes as single precision, four per register (exact: the values
// are far below 2^24).
inline void bytesToFloat8(uint8x8_t b, float32x4_t out[2]) {
  const uint16x8_t w = vmovl_u8(b);
  out[0] = vcvtq_f32_s32(vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(w))));
  out[1] = vcvtq_f32_s32(vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(w))));
}

// Each chroma term of 8 pairs spread over the 16 columns it serves.
inline void perColumn(const float32x4_t pair[2], float32x4_t out[4]) {
  const float32x4x2_t a = vzipq_f32(pair[0], pair[0]), b = vzipq_f32(pair[1], pair[1]);
  out[0] = a.val[0];
  out[1] = a.val[1];
  out[2] = b.val[0];
  out[3] = b.val[1];
}

// Columns x .. x + 15 of a pair of rows: the chroma terms of the 8 pairs
// once, then each row's 16 pixels.
#if defined(QEL_YUV_FLOAT_AVX2)
// x86 with AVX2: the same operations, eight lanes per register; bytes as in
// the SSE form of blockBytes16.
inline __m128i channelBytes16(__m256 term0, __m256 term1, __m256 yHalf0, __m256 yHalf1) {
  const __m256i w = _mm256_packus_epi32(_mm256_cvttps_epi32(_mm256_add_ps(term0, yHalf0)),
                                        _mm256_cvttps_epi32(_mm256_add_ps(term1, yHalf1)));
  const __m256i ordered = _mm256_permute4x64_epi64(w, 0xD8);  // packus works per 128-bit half
  return _mm_packus_epi16(_mm256_castsi256_si128(ordered), _mm256_extracti128_si256(ordered, 1));
}

// Each pair's term for its two columns: columns 0..7 and 8..15.
inline void perColumn8(__m256 pair, __m256& cols0, __m256& cols1) {
  const __m256 lo = _mm256_unpacklo_ps(pair, pair), hi = _mm256_unpackhi_ps(pair, pair);
  cols0 = _mm256_permute2f128_ps(lo, hi, 0x20);
  cols1 = _mm256_permute2f128_ps(lo, hi, 0x31);
}

inline __m256 bytesToFloat8(const unsigned char* p) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

inline void block16(const unsigned char* const yr[2], const unsigned char* uv, unsigned char* const dr[2], int x) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + x));  // V, U of 8 pairs
  const __m128i split = _mm_shuffle_epi8(c, _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15));
  const __m256 bias = _mm256_set1_ps(128.0f), half = _mm256_set1_ps(0.5f);
  const __m256 vp = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(split)), bias);
  const __m256 up = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(split, 8))), bias);
  __m256 r[2], g[2], b[2];
  perColumn8(_mm256_mul_ps(vp, _mm256_set1_ps(kRV)), r[0], r[1]);
  perColumn8(_mm256_fmadd_ps(up, _mm256_set1_ps(kGU), _mm256_mul_ps(vp, _mm256_set1_ps(kGV))), g[0], g[1]);
  perColumn8(_mm256_mul_ps(up, _mm256_set1_ps(kBU)), b[0], b[1]);
  for (int k = 0; k < 2; ++k) {
    const __m256 y0 = _mm256_add_ps(bytesToFloat8(yr[k] + x), half);
    const __m256 y1 = _mm256_add_ps(bytesToFloat8(yr[k] + x + 8), half);
    uint8x16x3_t px;
    px.val[0] = qel_neon_shim::x86::fromXmm<uint8x16_t>(channelBytes16(r[0], r[1], y0, y1));
    px.val[1] = qel_neon_shim::x86::fromXmm<uint8x16_t>(channelBytes16(g[0], g[1], y0, y1));
    px.val[2] = qel_neon_shim::x86::fromXmm<uint8x16_t>(channelBytes16(b[0], b[1], y0, y1));
    vst3q_u8(dr[k] + 3 * x, px);
  }
}
#else
inline void block16(const unsigned char* const yr[2], const unsigned char* uv, unsigned char* const dr[2], int x) {
  const float32x4_t bias = vdupq_n_f32(128.0f), half = vdupq_n_f32(0.5f);
  const uint8x8x2_t c = vld2_u8(uv + x);  // V, U of 8 pairs
  float32x4_t vp[2], up[2];
  bytesToFloat8(c.val[0], vp);
  bytesToFloat8(c.val[1], up);
  float32x4_t rPair[2], gPair[2], bPair[2];
  for (int h = 0; h < 2; ++h) {
    vp[h] = vsubq_f32(vp[h], bias);
    up[h] = vsubq_f32(up[h], bias);
    rPair[h] = vmulq_n_f32(vp[h], kRV);
    gPair[h] = vfmaq_f32(vmulq_n_f32(vp[h], kGV), up[h], vdupq_n_f32(kGU));
    bPair[h] = vmulq_n_f32(up[h], kBU);
  }
  float32x4_t rTerm[4], gTerm[4], bTerm[4];
  perColumn(rPair, rTerm);
  perColumn(gPair, gTerm);
  perColumn(bPair, bTerm);
  for (int k = 0; k < 2; ++k) {
    const uint8x16_t y = vld1q_u8(yr[k] + x);
    float32x4_t yHalf[4];
    bytesToFloat8(vget_low_u8(y), yHalf);
    bytesToFloat8(vget_high_u8(y), yHalf + 2);
    for (int q = 0; q < 4; ++q) yHalf[q] = vaddq_f32(yHalf[q], half);
    uint8x16x3_t px;
    px.val[0] = blockBytes16(rTerm, yHalf);
    px.val[1] = blockBytes16(gTerm, yHalf);
    px.val[2] = blockBytes16(bTerm, yHalf);
    vst3q_u8(dr[k] + 3 * x, px);
  }
}
#endif

// Expects even width and height and strides of at least the row lengths;
// checks nothing. params is not read. Two rows per pass: the chroma terms of
// a pair of rows are formed once, each product once per V, U pair.
template <typename S, typename D, YUVEncodeStandard standard, int channels>
void yuv420_to_rgb_v00_impl(const S* ySrc, const S* uvSrc, D* dst, int width, int height, int yStride, int uvStride,
                            int dstStride, const float* /*params*/) {
  static_assert(channels == 3 && standard == YUVEncodeStandard::BT601FullRange, "RGB");
  for (int i = 0; i < height / 2; ++i) {
    const common::Yuv420RowPair r = common::yuv420RowPair(ySrc, uvSrc, dst, i, yStride, uvStride, dstStride);
    int x = 0;
    for (; x + 16 <= width; x += 16) block16(r.y, r.uv, r.d, x);
    for (int k = 0; k < 2; ++k)
      for (int t = x; t < width; ++t)
        pixelScalar(r.y[k][t], r.uv[t & ~1], r.uv[(t & ~1) + 1], r.d[k] + 3 * static_cast<int64_t>(t));
  }
}

}  // namespace internal_yuv_to_rgb_v00

// Entry with the checks of the 10-bit conversion (3 channels).
template <typename S, typename D, YUVEncodeStandard standard, int channels>
int yuv420_to_rgb_v00(const S* ySrc, const S* uvSrc, D* dst, int width, int height, int yStride, int uvStride,
                      int dstStride, const float* params) {
  const int status =
      common::checkYuv420ToRgbArgs(ySrc, uvSrc, dst, width, height, channels, yStride, uvStride, dstStride);
  if (status != SDK_SUCCESS) return status;
  internal_yuv_to_rgb_v00::yuv420_to_rgb_v00_impl<S, D, standard, channels>(ySrc, uvSrc, dst, width, height, yStride,
                                                                            uvStride, dstStride, params);
  return SDK_SUCCESS;
}

}  // namespace imgproc
}  // namespace neon
}  // namespace qel
