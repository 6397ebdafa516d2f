// NV21 to RGB or RGBA (BT.601 full range) in 10-bit fixed point. Each V, U
// pair serves its 2 x 2 block.
#pragma once

#include <cstdint>

#include "SDKStatusCode.h"
#include "qel/modes.h"
#include "qel/neon/imgproc/common/Yuv420Args.h"
#include "qel/neon/neon.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_yuv_to_rgb_v01 {

inline unsigned char clampByte(int v) { return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The scalar rule for one pixel.
template <int channels>
inline void pixelScalar(int y, int v, int u, unsigned char* d) {
  const int vp = v - 128, up = u - 128;
  d[0] = clampByte((1024 * y + 1435 * vp + 512) >> 10);
  d[1] = clampByte((1024 * y - 352 * up - 731 * vp + 512) >> 10);
  d[2] = clampByte((1024 * y + 1814 * up + 512) >> 10);
  if (channels == 4) d[3] = 255;
}

// Chroma terms of 8 pairs: (k_v V' + k_u U' + 512) >> 10. Since 1024 Y is a
// multiple of 1024, (1024 Y + t) >> 10 == Y + (t >> 10) exactly.
inline int16x8_t chromaTerm(int16x8_t vp, int16x8_t up, int16_t kv, int16_t ku) {
  int32x4_t lo = vmull_n_s16(vget_low_s16(vp), kv);
  lo = vmlal_n_s16(lo, vget_low_s16(up), ku);
  int32x4_t hi = vmull_n_s16(vget_high_s16(vp), kv);
  hi = vmlal_n_s16(hi, vget_high_s16(up), ku);
  const int32x4_t half = vdupq_n_s32(512);
  return vcombine_s16(vmovn_s32(vshrq_n_s32(vaddq_s32(lo, half), 10)),
                      vmovn_s32(vshrq_n_s32(vaddq_s32(hi, half), 10)));
}

inline uint8x16_t addLuma(uint8x16_t y, int16x8x2_t t) {
  const int16x8_t lo = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(y))), t.val[0]);
  const int16x8_t hi = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(y))), t.val[1]);
  return vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi));
}

template <int channels>
inline void store16(unsigned char* d, uint8x16_t r, uint8x16_t g, uint8x16_t b) {
  if constexpr (channels == 4) {
    uint8x16x4_t px;
    px.val[0] = r;
    px.val[1] = g;
    px.val[2] = b;
    px.val[3] = vdupq_n_u8(255);
    vst4q_u8(d, px);
  } else {
    uint8x16x3_t px;
    px.val[0] = r;
    px.val[1] = g;
    px.val[2] = b;
    vst3q_u8(d, px);
  }
}

// Expects even width and height and strides of at least the row lengths;
// checks nothing. params is not read.
template <typename S, typename D, YUVEncodeStandard standard, int channels>
void yuv420_to_rgb_v01_impl(const S* ySrc, const S* uvSrc, D* dst, int width, int height, int yStride, int uvStride,
                            int dstStride, const float* /*params*/) {
  static_assert((channels == 3 || channels == 4) && standard == YUVEncodeStandard::BT601FullRange, "RGB(A)");
  for (int i = 0; i < height / 2; ++i) {
    const common::Yuv420RowPair r = common::yuv420RowPair(ySrc, uvSrc, dst, i, yStride, uvStride, dstStride);
    const unsigned char* const* yr = r.y;
    const unsigned char* uv = r.uv;
    unsigned char* const* dr = r.d;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const uint8x8x2_t c = vld2_u8(uv + x);  // V, U
      const int16x8_t bias = vdupq_n_s16(128);
      const int16x8_t vp = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(c.val[0])), bias);
      const int16x8_t up = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(c.val[1])), bias);
      const int16x8_t tr = chromaTerm(vp, up, 1435, 0);
      const int16x8_t tg = chromaTerm(vp, up, -731, -352);
      const int16x8_t tb = chromaTerm(vp, up, 0, 1814);
      // Each pair serves two columns.
      const int16x8x2_t r2 = vzipq_s16(tr, tr), g2 = vzipq_s16(tg, tg), b2 = vzipq_s16(tb, tb);
      for (int k = 0; k < 2; ++k) {
        const uint8x16_t y = vld1q_u8(yr[k] + x);
        store16<channels>(dr[k] + channels * x, addLuma(y, r2), addLuma(y, g2), addLuma(y, b2));
      }
    }
    for (; x + 1 < width; x += 2) {
      const int v = uv[x], u = uv[x + 1];
      for (int k = 0; k < 2; ++k) {
        pixelScalar<channels>(yr[k][x], v, u, dr[k] + channels * x);
        pixelScalar<channels>(yr[k][x + 1], v, u, dr[k] + channels * (x + 1));
      }
    }
  }
}

}  // namespace internal_yuv_to_rgb_v01

// Entry with the checks of checkYuv420ToRgbArgs. Nothing is written on
// failure.
template <typename S, typename D, YUVEncodeStandard standard, int channels>
int yuv420_to_rgb_v01(const S* ySrc, const S* uvSrc, D* dst, int width, int height, int yStride, int uvStride,
                      int dstStride, const float* params) {
  const int status =
      common::checkYuv420ToRgbArgs(ySrc, uvSrc, dst, width, height, channels, yStride, uvStride, dstStride);
  if (status != SDK_SUCCESS) return status;
  internal_yuv_to_rgb_v01::yuv420_to_rgb_v01_impl<S, D, standard, channels>(ySrc, uvSrc, dst, width, height, yStride,
                                                                            uvStride, dstStride, params);
  return SDK_SUCCESS;
}

}  // namespace imgproc
}  // namespace neon
}  // namespace qel
