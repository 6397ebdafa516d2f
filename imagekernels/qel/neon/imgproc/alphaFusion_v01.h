// Alpha fusion with 7-bit weights: one constant alpha for the whole image, or
// a per-pixel 8-bit alpha plane for RGBA images. Every output byte depends
// only on the input bytes at its own position, so dst may be one of the
// inputs.
#pragma once

#include <cmath>
#include <cstdint>

#include "SDKStatusCode.h"
#include "qel/neon/neon.h"
#include "qel/stride.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_alphaFusion_v01 {

// dst = (a * w + b * (128 - w) + 64) >> 7, w in 0..128.
inline unsigned char blendScalar(unsigned a, unsigned b, unsigned w) {
  return static_cast<unsigned char>((a * w + b * (128u - w) + 64u) >> 7);
}

inline uint8x16_t blend16(uint8x16_t a, uint8x16_t b, uint8x16_t w, uint8x16_t wInv) {
  uint16x8_t lo = vmlal_u8(vmull_u8(vget_low_u8(a), vget_low_u8(w)), vget_low_u8(b), vget_low_u8(wInv));
  uint16x8_t hi = vmlal_u8(vmull_u8(vget_high_u8(a), vget_high_u8(w)), vget_high_u8(b), vget_high_u8(wInv));
  return vcombine_u8(vrshrn_n_u16(lo, 7), vrshrn_n_u16(hi, 7));
}

// One row of the constant form: 16 bytes per step, then 8, then single bytes.
inline void blendRowConst(const unsigned char* a, const unsigned char* b, unsigned char* d, int n, int w) {
  const uint8x16_t wv = vdupq_n_u8(static_cast<uint8_t>(w));
  const uint8x16_t wi = vdupq_n_u8(static_cast<uint8_t>(128 - w));
  int i = 0;
  for (; i + 16 <= n; i += 16) vst1q_u8(d + i, blend16(vld1q_u8(a + i), vld1q_u8(b + i), wv, wi));
  for (; i + 8 <= n; i += 8) {
    uint16x8_t s = vmlal_u8(vmull_u8(vld1_u8(a + i), vget_low_u8(wv)), vld1_u8(b + i), vget_low_u8(wi));
    vst1_u8(d + i, vrshrn_n_u16(s, 7));
  }
  for (; i < n; ++i) d[i] = blendScalar(a[i], b[i], static_cast<unsigned>(w));
}

// Weight of an alpha byte for the pixels after the last vector step:
// floor(byte * 128 / 255), which equals the vector path's float weights.
inline unsigned tailWeight(unsigned char m) {
  return static_cast<unsigned>(std::floor(static_cast<double>(m) * 128.0 / 255.0));
}

// One RGBA row of the alpha-plane form. wf holds byte * (1/255) per pixel.
inline void blendRowPlane(const unsigned char* a, const unsigned char* b, const float* wf,
                          const unsigned char* alpha, unsigned char* d, int width) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    uint32x4_t w32[4];
    for (int k = 0; k < 4; ++k) w32[k] = vcvtq_u32_f32(vmulq_n_f32(vld1q_f32(wf + x + 4 * k), 128.0f));
    const uint16x8_t w16lo = vcombine_u16(vmovn_u32(w32[0]), vmovn_u32(w32[1]));
    const uint16x8_t w16hi = vcombine_u16(vmovn_u32(w32[2]), vmovn_u32(w32[3]));
    const uint8x16_t w = vcombine_u8(vmovn_u16(w16lo), vmovn_u16(w16hi));
    const uint8x16_t wi = vsubq_u8(vdupq_n_u8(128), w);
    uint8x16x4_t pa = vld4q_u8(a + 4 * x);
    uint8x16x4_t pb = vld4q_u8(b + 4 * x);
    uint8x16x4_t out;
    for (int c = 0; c < 4; ++c) out.val[c] = blend16(pa.val[c], pb.val[c], w, wi);
    vst4q_u8(d + 4 * x, out);
  }
  for (; x < width; ++x) {
    const unsigned w = tailWeight(alpha[x]);
    const int64_t o = 4 * static_cast<int64_t>(x);
    for (int c = 0; c < 4; ++c) d[o + c] = blendScalar(a[o + c], b[o + c], w);
  }
}

// Alpha-plane blend of RGBA images; positive strides, alphaStride >= width.
// Validates nothing; returns SDK_SUCCESS.
template <typename S, typename D, int channels, int kOne, typename A, int kZero>
int alphaFusion_v01(const S* src1, const S* src2, const A* alpha, D* dst, int width, int height,
                    int src1Stride, int src2Stride, int alphaStride, int dstStride) {
  static_assert(channels == 4 && sizeof(S) == 1 && sizeof(D) == 1 && sizeof(A) == 1, "RGBA, 8-bit");
  // Only the row's own width alpha bytes are converted: the last alpha row
  // may end right after its pixels.
  float* wf = new float[width > 0 ? width : 1]();
  const float inv255 = 1.0f / 255.0f;
  for (int y = 0; y < height; ++y) {
    const unsigned char* ar = reinterpret_cast<const unsigned char*>(alpha) + static_cast<int64_t>(y) * alphaStride;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      const uint16x8_t m = vmovl_u8(vld1_u8(ar + x));
      vst1q_f32(wf + x, vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vget_low_u16(m))), inv255));
      vst1q_f32(wf + x + 4, vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(vget_high_u16(m))), inv255));
    }
    for (; x < width; ++x) wf[x] = static_cast<float>(ar[x]) * inv255;
    blendRowPlane(reinterpret_cast<const unsigned char*>(src1) + static_cast<int64_t>(y) * src1Stride,
                  reinterpret_cast<const unsigned char*>(src2) + static_cast<int64_t>(y) * src2Stride, wf, ar,
                  reinterpret_cast<unsigned char*>(dst) + static_cast<int64_t>(y) * dstStride, width);
  }
  delete[] wf;
  return SDK_SUCCESS;
}

}  // namespace internal_alphaFusion_v01

// Constant alpha: width counts bytes (channels x pixels). alpha is the weight
// of src1, in [0, 1]; w = trunc(alpha * 128).
template <typename S, typename D, typename F, int kZero>
int alphaFusion_v01(const S* src1, const S* src2, F alpha, D* dst, int width, int height, int src1Stride,
                    int src2Stride, int dstStride) {
  static_assert(sizeof(S) == 1 && sizeof(D) == 1, "8-bit images");
  if (src1 == nullptr || src2 == nullptr || dst == nullptr) return SDK_INVALID_ARGUMENT_ERR;
  if (!(alpha >= F(0) && alpha <= F(1))) return SDK_INVALID_ARGUMENT_ERR;  // NaN fails too
  if (width < 1 || height < 1) return SDK_SUCCESS;
  if (!detail::normalizeStride(src1, src1Stride, width, height) ||
      !detail::normalizeStride(src2, src2Stride, width, height) ||
      !detail::normalizeStride(dst, dstStride, width, height))
    return SDK_INVALID_ARGUMENT_ERR;
  if (src1Stride < width || src2Stride < width || dstStride < width) return SDK_INVALID_ARGUMENT_ERR;
  const int w = static_cast<int>(alpha * F(128));
  for (int y = 0; y < height; ++y)
    internal_alphaFusion_v01::blendRowConst(
        reinterpret_cast<const unsigned char*>(src1) + static_cast<int64_t>(y) * src1Stride,
        reinterpret_cast<const unsigned char*>(src2) + static_cast<int64_t>(y) * src2Stride,
        reinterpret_cast<unsigned char*>(dst) + static_cast<int64_t>(y) * dstStride, width, w);
  return SDK_SUCCESS;
}

// Alpha plane: width in RGBA pixels, one alpha byte per pixel (255 is all
// src1). Strides 0 mean packed rows; negative strides are bottom-up rows.
template <typename S, typename D, int channels, int kOne, typename A, int kZero>
int alphaFusion_v01(const S* src1, const S* src2, const A* alpha, D* dst, int width, int height,
                    int src1Stride, int src2Stride, int alphaStride, int dstStride) {
  if (src1 == nullptr || src2 == nullptr || alpha == nullptr || dst == nullptr) return SDK_INVALID_ARGUMENT_ERR;
  if (width < 1 || height < 1) return SDK_SUCCESS;
  if (static_cast<int64_t>(width) * channels > INT32_MAX) return SDK_INVALID_ARGUMENT_ERR;
  const int n = width * channels;
  if (!detail::normalizeStride(src1, src1Stride, n, height) || !detail::normalizeStride(src2, src2Stride, n, height) ||
      !detail::normalizeStride(alpha, alphaStride, width, height) ||
      !detail::normalizeStride(dst, dstStride, n, height))
    return SDK_INVALID_ARGUMENT_ERR;
  if (src1Stride < n || src2Stride < n || dstStride < n || alphaStride < width) return SDK_INVALID_ARGUMENT_ERR;
  return internal_alphaFusion_v01::alphaFusion_v01<S, D, channels, kOne, A, kZero>(
      src1, src2, alpha, dst, width, height, src1Stride, src2Stride, alphaStride, dstStride);
}

}  // namespace imgproc
}  // namespace neon
}  // namespace qel
