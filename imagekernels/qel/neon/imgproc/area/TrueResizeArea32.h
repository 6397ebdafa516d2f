// Exact 3:2 true-area shrink of interleaved 8-bit RGB images: each 3x3 source
// block becomes 2x2 destination pixels with weights 4, 2, 2, 1 (of 9).
#pragma once

#include <cstdint>

#include "qel/neon/imgproc/area/AreaCommon.h"
#include "qel/neon/neon.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_resize_v01 {

template <typename T, int CH, int A, int B, bool C, int DstUnits, int SrcUnits>
struct TrueResizeAreaSpecialisation;

template <>
struct TrueResizeAreaSpecialisation<unsigned char, 3, 1, 0, false, 2, 3> {
  // Column sums of one source row in halves: 2 x (wholly covered pixel) +
  // (half-covered middle pixel), for every destination column and channel.
  static inline void columnSums(const uint8_t* p, uint32_t* h, int dstW) {
    int x = 0;
    for (; x + 16 <= dstW; x += 16) {
      // 16 destination columns from 24 source pixels (three groups of 8).
      const uint8_t* s = p + 3 * (3 * x / 2);
      const uint8x8x3_t g0 = vld3_u8(s), g1 = vld3_u8(s + 24), g2 = vld3_u8(s + 48);
      for (int c = 0; c < 3; ++c) {
        // Even column 2k: 2 * P[3k] + P[3k + 1]; odd column: 2 * P[3k + 2] + P[3k + 1].
        static const uint8_t kF[16] = {0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 23};
        static const uint8_t kH[16] = {1, 1, 4, 4, 7, 7, 10, 10, 13, 13, 16, 16, 19, 19, 22, 22};
        const uint8x16x2_t t = {{vcombine_u8(g0.val[c], g1.val[c]), vcombine_u8(g2.val[c], vdup_n_u8(0))}};
        const uint8x16_t f = vqtbl2q_u8(t, vld1q_u8(kF));
        const uint8x16_t m = vqtbl2q_u8(t, vld1q_u8(kH));
        const uint16x8_t lo = vaddw_u8(vshll_n_u8(vget_low_u8(f), 1), vget_low_u8(m));
        const uint16x8_t hi = vaddw_u8(vshll_n_u8(vget_high_u8(f), 1), vget_high_u8(m));
        uint32_t tmp[16];
        vst1q_u32(tmp, vmovl_u16(vget_low_u16(lo)));
        vst1q_u32(tmp + 4, vmovl_u16(vget_high_u16(lo)));
        vst1q_u32(tmp + 8, vmovl_u16(vget_low_u16(hi)));
        vst1q_u32(tmp + 12, vmovl_u16(vget_high_u16(hi)));
        for (int i = 0; i < 16; ++i) h[3 * (x + i) + c] = tmp[i];
      }
    }
    for (; x < dstW; ++x) {
      const int k = x / 2;
      const int F = (x & 1) ? 3 * k + 2 : 3 * k;
      const int H = 3 * k + 1;
      for (int c = 0; c < 3; ++c) h[3 * x + c] = 2u * p[3 * F + c] + p[3 * H + c];
    }
  }

  static inline uint8_t div9(uint32_t v) { return static_cast<uint8_t>((v * 116508u + 524288u) >> 20); }

  static void resizeInternal(const uint8_t* src, uint8_t* dst, int srcW, int dstW, int dstH, int srcStride,
                             int dstStride) {
    (void)srcW;
    const size_t n = 3 * static_cast<size_t>(dstW);
    auto firstRowSums = area_detail::scratch<uint32_t>(n);
    auto middleRowSums = area_detail::scratch<uint32_t>(n);
    auto h = area_detail::scratch<uint32_t>(n);
    for (int y = 0; y + 1 < dstH; y += 2) {
      const int64_t r = 3 * int64_t(y) / 2;
      uint8_t* d0 = area_detail::rowAt(dst, y, dstStride);
      uint8_t* d1 = area_detail::rowAt(dst, int64_t(y) + 1, dstStride);
      columnSums(area_detail::rowAt(src, r, srcStride), h.get(), dstW);
      for (size_t i = 0; i < n; ++i) firstRowSums[i] = 2 * h[i];
      columnSums(area_detail::rowAt(src, r + 1, srcStride), h.get(), dstW);
      for (size_t i = 0; i < n; ++i) {
        d0[i] = div9(firstRowSums[i] + h[i]);
        middleRowSums[i] = h[i];
      }
      columnSums(area_detail::rowAt(src, r + 2, srcStride), h.get(), dstW);
      for (size_t i = 0; i < n; ++i) d1[i] = div9(middleRowSums[i] + 2 * h[i]);
    }
  }
};

}  // namespace internal_resize_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
