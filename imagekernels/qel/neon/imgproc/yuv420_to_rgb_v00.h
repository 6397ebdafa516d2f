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

inline uint16x4_t blockByte4(float32x4_t term, float32x4_t yHalf) {
  const float32x4_t v = vminq_f32(vmaxq_f32(vaddq_f32(term, yHalf), vdupq_n_f32(0.0f)), vdupq_n_f32(255.0f));
  return vmovn_u32(vcvtq_u32_f32(v));
}

// Expects even width and height and strides of at least the row lengths;
// checks nothing. params is not read.
template <typename S, typename D, YUVEncodeStandard standard, int channels>
void yuv420_to_rgb_v00_impl(const S* ySrc, const S* uvSrc, D* dst, int width, int height, int yStride, int uvStride,
                            int dstStride, const float* /*params*/) {
  static_assert(channels == 3 && standard == YUVEncodeStandard::BT601FullRange, "RGB");
  for (int row = 0; row < height; ++row) {
    const unsigned char* yr = ySrc + static_cast<int64_t>(row) * yStride;
    const unsigned char* uv = uvSrc + static_cast<int64_t>(row / 2) * uvStride;
    unsigned char* d = dst + static_cast<int64_t>(row) * dstStride;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const uint8x8x2_t c = vld2_u8(uv + x);
      // Chroma duplicated for both columns of its pair.
      const uint8x16_t vv = vcombine_u8(vzip_u8(c.val[0], c.val[0]).val[0], vzip_u8(c.val[0], c.val[0]).val[1]);
      const uint8x16_t uu = vcombine_u8(vzip_u8(c.val[1], c.val[1]).val[0], vzip_u8(c.val[1], c.val[1]).val[1]);
      const uint8x16_t y = vld1q_u8(yr + x);
      uint16x4_t r4[4], g4[4], b4[4];
      for (int q = 0; q < 4; ++q) {
        auto lane4 = [q](uint8x16_t p) {
          const uint16x8_t w = q < 2 ? vmovl_u8(vget_low_u8(p)) : vmovl_u8(vget_high_u8(p));
          return vcvtq_f32_u32(vmovl_u16(q % 2 == 0 ? vget_low_u16(w) : vget_high_u16(w)));
        };
        const float32x4_t bias = vdupq_n_f32(128.0f);
        const float32x4_t vp = vsubq_f32(lane4(vv), bias);
        const float32x4_t up = vsubq_f32(lane4(uu), bias);
        const float32x4_t yHalf = vaddq_f32(lane4(y), vdupq_n_f32(0.5f));
        r4[q] = blockByte4(vmulq_n_f32(vp, kRV), yHalf);
        g4[q] = blockByte4(vfmaq_f32(vmulq_n_f32(vp, kGV), up, vdupq_n_f32(kGU)), yHalf);
        b4[q] = blockByte4(vmulq_n_f32(up, kBU), yHalf);
      }
      uint8x16x3_t px;
      px.val[0] = vcombine_u8(vmovn_u16(vcombine_u16(r4[0], r4[1])), vmovn_u16(vcombine_u16(r4[2], r4[3])));
      px.val[1] = vcombine_u8(vmovn_u16(vcombine_u16(g4[0], g4[1])), vmovn_u16(vcombine_u16(g4[2], g4[3])));
      px.val[2] = vcombine_u8(vmovn_u16(vcombine_u16(b4[0], b4[1])), vmovn_u16(vcombine_u16(b4[2], b4[3])));
      vst3q_u8(d + 3 * x, px);
    }
    for (; x < width; ++x) pixelScalar(yr[x], uv[x & ~1], uv[(x & ~1) + 1], d + 3 * x);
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
