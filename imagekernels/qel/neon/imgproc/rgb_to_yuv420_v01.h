// RGBA to NV21 (BT.601 full range) in 15-bit fixed point: a full-size luma
// plane and a half-size plane of V, U pairs, one pair per 2 x 2 block.
#pragma once

#include <cstdint>

#include "SDKStatusCode.h"
#include "qel/modes.h"
#include "qel/neon/neon.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_rgb_to_yuv_v01 {

inline unsigned char lumaScalar(int r, int g, int b) {
  return static_cast<unsigned char>((9797 * r + 19234 * g + 3735 * b + 16384) >> 15);
}

// D / 4 truncated toward zero, recentred on 128 with halves moved away from
// 128, limited to 255 (never negative).
inline unsigned char chromaScalar(int32_t d) {
  const int32_t q = d / 4;
  const int32_t v = (q + 4194304 + (q >= 0 ? 16384 : 16383)) >> 15;
  return static_cast<unsigned char>(v > 255 ? 255 : v);
}

// One pair of rows, column pairs from x (even) to width: the scalar rule.
inline void blockPairsScalar(const unsigned char* s0, const unsigned char* s1, unsigned char* y0, unsigned char* y1,
                             unsigned char* uv, int x, int width) {
  for (; x + 1 < width; x += 2) {
    const unsigned char* p[4] = {s0 + 4 * x, s0 + 4 * x + 4, s1 + 4 * x, s1 + 4 * x + 4};
    y0[x] = lumaScalar(p[0][0], p[0][1], p[0][2]);
    y0[x + 1] = lumaScalar(p[1][0], p[1][1], p[1][2]);
    y1[x] = lumaScalar(p[2][0], p[2][1], p[2][2]);
    y1[x + 1] = lumaScalar(p[3][0], p[3][1], p[3][2]);
    const int32_t sr = p[0][0] + p[1][0] + p[2][0] + p[3][0];
    const int32_t sg = p[0][1] + p[1][1] + p[2][1] + p[3][1];
    const int32_t sb = p[0][2] + p[1][2] + p[2][2] + p[3][2];
    uv[x] = chromaScalar(16384 * sr - 13719 * sg - 2664 * sb);
    uv[x + 1] = chromaScalar(-5529 * sr - 10854 * sg + 16384 * sb);
  }
}

inline uint8x8_t luma8(uint8x8_t r, uint8x8_t g, uint8x8_t b) {
  const uint16x8_t r16 = vmovl_u8(r), g16 = vmovl_u8(g), b16 = vmovl_u8(b);
  uint32x4_t lo = vmull_n_u16(vget_low_u16(r16), 9797);
  lo = vmlal_n_u16(lo, vget_low_u16(g16), 19234);
  lo = vmlal_n_u16(lo, vget_low_u16(b16), 3735);
  uint32x4_t hi = vmull_n_u16(vget_high_u16(r16), 9797);
  hi = vmlal_n_u16(hi, vget_high_u16(g16), 19234);
  hi = vmlal_n_u16(hi, vget_high_u16(b16), 3735);
  return vmovn_u16(vcombine_u16(vrshrn_n_u32(lo, 15), vrshrn_n_u32(hi, 15)));
}

inline uint8x16_t luma16(const uint8x16x4_t& p) {
  return vcombine_u8(luma8(vget_low_u8(p.val[0]), vget_low_u8(p.val[1]), vget_low_u8(p.val[2])),
                     luma8(vget_high_u8(p.val[0]), vget_high_u8(p.val[1]), vget_high_u8(p.val[2])));
}

inline uint16x4_t chroma4(int32x4_t d) {
  // Truncating divide by 4: add 3 to negative values before the shift.
  const int32x4_t q = vshrq_n_s32(vaddq_s32(d, vandq_s32(vshrq_n_s32(d, 31), vdupq_n_s32(3))), 2);
  // 4194304 + 16384, one less for negative q.
  const int32x4_t v = vaddq_s32(vaddq_s32(q, vdupq_n_s32(4194304 + 16384)), vshrq_n_s32(q, 31));
  return vqmovun_s32(vshrq_n_s32(v, 15));
}

inline uint8x8_t chroma8(int16x8_t sr, int16x8_t sg, int16x8_t sb, int16_t kr, int16_t kg, int16_t kb) {
  int32x4_t lo = vmull_n_s16(vget_low_s16(sr), kr);
  lo = vmlal_n_s16(lo, vget_low_s16(sg), kg);
  lo = vmlal_n_s16(lo, vget_low_s16(sb), kb);
  int32x4_t hi = vmull_n_s16(vget_high_s16(sr), kr);
  hi = vmlal_n_s16(hi, vget_high_s16(sg), kg);
  hi = vmlal_n_s16(hi, vget_high_s16(sb), kb);
  return vqmovn_u16(vcombine_u16(chroma4(lo), chroma4(hi)));
}

// Expects even width and height and strides of at least the row lengths;
// checks nothing. Alpha is not read. params is not read.
template <typename S, typename D, YUVEncodeStandard standard, int channels>
void rgb_to_yuv420_v01_impl(const S* src, D* yDst, D* uvDst, int width, int height, int srcStride, int yStride,
                            int uvStride, const float* /*params*/) {
  static_assert(channels == 4 && standard == YUVEncodeStandard::BT601FullRange, "RGBA, BT.601 full range");
  for (int i = 0; i < height / 2; ++i) {
    const unsigned char* s0 = src + static_cast<int64_t>(2 * i) * srcStride;
    const unsigned char* s1 = s0 + srcStride;
    unsigned char* y0 = yDst + static_cast<int64_t>(2 * i) * yStride;
    unsigned char* y1 = y0 + yStride;
    unsigned char* uv = uvDst + static_cast<int64_t>(i) * uvStride;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const uint8x16x4_t a = vld4q_u8(s0 + 4 * x), b = vld4q_u8(s1 + 4 * x);
      vst1q_u8(y0 + x, luma16(a));
      vst1q_u8(y1 + x, luma16(b));
      // Block sums: both rows, then adjacent columns.
      const int16x8_t sr = vreinterpretq_s16_u16(vaddq_u16(vpaddlq_u8(a.val[0]), vpaddlq_u8(b.val[0])));
      const int16x8_t sg = vreinterpretq_s16_u16(vaddq_u16(vpaddlq_u8(a.val[1]), vpaddlq_u8(b.val[1])));
      const int16x8_t sb = vreinterpretq_s16_u16(vaddq_u16(vpaddlq_u8(a.val[2]), vpaddlq_u8(b.val[2])));
      uint8x8x2_t vu;
      vu.val[0] = chroma8(sr, sg, sb, 16384, -13719, -2664);
      vu.val[1] = chroma8(sr, sg, sb, -5529, -10854, 16384);
      vst2_u8(uv + x, vu);
    }
    blockPairsScalar(s0, s1, y0, y1, uv, x, width);
  }
}

}  // namespace internal_rgb_to_yuv_v01

// Entry: strides 0 take their defaults (src 4 x width, luma width, chroma
// width rounded down to even); a stride below its default, a null plane or a
// size below 1 gives SDK_INVALID_ARGUMENT_ERR, then an odd size
// SDK_ERR_UNSUPPORT. Nothing is written on failure.
template <typename S, typename D, YUVEncodeStandard standard, int channels>
int rgb_to_yuv420_v01(const S* src, D* yDst, D* uvDst, int width, int height, int srcStride, int yStride,
                      int uvStride, const float* params) {
  if (src == nullptr || yDst == nullptr || uvDst == nullptr || width < 1 || height < 1) return SDK_INVALID_ARGUMENT_ERR;
  if (static_cast<int64_t>(width) * channels > INT32_MAX) return SDK_INVALID_ARGUMENT_ERR;
  const int srcMin = channels * width, yMin = width, uvMin = width & ~1;
  if (srcStride == 0) srcStride = srcMin;
  if (yStride == 0) yStride = yMin;
  if (uvStride == 0) uvStride = uvMin;
  if (srcStride < srcMin || yStride < yMin || uvStride < uvMin) return SDK_INVALID_ARGUMENT_ERR;
  if (width % 2 != 0 || height % 2 != 0) return SDK_ERR_UNSUPPORT;
  internal_rgb_to_yuv_v01::rgb_to_yuv420_v01_impl<S, D, standard, channels>(src, yDst, uvDst, width, height, srcStride,
                                                                            yStride, uvStride, params);
  return SDK_SUCCESS;
}

}  // namespace imgproc
}  // namespace neon
}  // namespace qel
