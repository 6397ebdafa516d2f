// General path of the 1-channel box filter (radius 3 to 127): running column
// sums go down the image (one row added, one removed per output row) and a
// running window sum slides along each row, so the cost does not depend on
// the radius. src and dst must be different buffers: source rows are
// subtracted after the rows above them were written.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qel/types.h"
#include "qel_extension/neon/boxFilterCommon.h"

namespace qel_extension {
namespace neon {
namespace detail20201023 {

// windowSums = partialSums + in; partialSums = windowSums - out (16-bit
// columns; 16, then 8 columns per step, then single columns).
inline void slideRows(uint16_t* partial, uint16_t* window, const unsigned char* in, const unsigned char* out,
                      int width) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8x16_t a = vld1q_u8(in + x), b = vld1q_u8(out + x);
    const uint16x8_t w0 = vaddw_u8(vld1q_u16(partial + x), vget_low_u8(a));
    const uint16x8_t w1 = vaddw_u8(vld1q_u16(partial + x + 8), vget_high_u8(a));
    vst1q_u16(window + x, w0);
    vst1q_u16(window + x + 8, w1);
    vst1q_u16(partial + x, vsubw_u8(w0, vget_low_u8(b)));
    vst1q_u16(partial + x + 8, vsubw_u8(w1, vget_high_u8(b)));
  }
  for (; x + 8 <= width; x += 8) {
    const uint16x8_t w0 = vaddw_u8(vld1q_u16(partial + x), vld1_u8(in + x));
    vst1q_u16(window + x, w0);
    vst1q_u16(partial + x, vsubw_u8(w0, vld1_u8(out + x)));
  }
  for (; x < width; ++x) {
    window[x] = static_cast<uint16_t>(partial[x] + in[x]);
    partial[x] = static_cast<uint16_t>(window[x] - out[x]);
  }
}

// Horizontal pass of one row; lc[i] = fold(i - r), rc[i] = fold(width - 2r + i).
template <typename T, qel::BorderType border, bool kSameType>
void boxFilterForCol(const uint16_t* ws, unsigned char* out, int width, int radius, float scale, int /*borderValue*/,
                     const int* lc, const int* rc) {
  using boxfilter_common::roundScaled;
  using boxfilter_common::roundScaled8;
  const int r = radius;
  uint32_t s = 0;
  for (int i = 0; i < 2 * r; ++i) s += ws[lc[i]];
  for (int x = 0; x <= r; ++x) {
    s += ws[lc[x + 2 * r]];
    out[x] = roundScaled(s, scale);
    s -= ws[lc[x]];
  }
  int x = r + 1;
  if (r < width - r - 8) {
    // Eight outputs per step: prefix sums of (incoming - outgoing column).
    const int32x4_t zero = vdupq_n_s32(0);
    // Window of output r, the last one produced: s lost column 0 after it.
    int32_t prev = static_cast<int32_t>(s + ws[lc[r]]);
    for (; x + 8 <= width - r; x += 8) {
      const uint16x8_t inc = vld1q_u16(ws + x + r), dec = vld1q_u16(ws + x - r - 1);
      int32x4_t d0 = vsubq_s32(vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(inc))),
                               vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(dec))));
      int32x4_t d1 = vsubq_s32(vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(inc))),
                               vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(dec))));
      d0 = vaddq_s32(d0, vextq_s32(zero, d0, 3));
      d0 = vaddq_s32(d0, vextq_s32(zero, d0, 2));
      d1 = vaddq_s32(d1, vextq_s32(zero, d1, 3));
      d1 = vaddq_s32(d1, vextq_s32(zero, d1, 2));
      d0 = vaddq_s32(d0, vdupq_n_s32(prev));
      d1 = vaddq_s32(d1, vdupq_n_s32(vgetq_lane_s32(d0, 3)));
      prev = vgetq_lane_s32(d1, 3);
      vst1_u8(out + x, roundScaled8(vreinterpretq_u32_s32(d0), vreinterpretq_u32_s32(d1), scale));
    }
  }
  s = 0;
  for (int i = x - r; i < x + r; ++i) s += ws[i];
  for (; x < width - r; ++x) {
    s += ws[x + r];
    out[x] = roundScaled(s, scale);
    s -= ws[x - r];
  }
  for (int i = 0; i < r; ++i) {
    s += ws[rc[2 * r + i]];
    out[width - r + i] = roundScaled(s, scale);
    s -= ws[rc[i]];
  }
}

// Primes partialSums with the first 2r window rows of row 0 and produces
// rows 0 .. r-1.
template <typename T, qel::BorderType border, bool kSameType>
void procTopBorder(const unsigned char* src, unsigned char* dst, uint16_t* partialSums, uint16_t* windowSums,
                   int width, int /*height*/, int srcStride, int dstStride, int radius, float scale, int borderValue,
                   const int* topRows, const int* leftCols, const int* rightCols) {
  const int r = radius;
  auto row = [&](int y) { return src + static_cast<int64_t>(y) * srcStride; };
  for (int i = 0; i < 2 * r; ++i) {
    const unsigned char* p = row(topRows[i]);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const uint8x16_t a = vld1q_u8(p + x);
      vst1q_u16(partialSums + x, vaddw_u8(vld1q_u16(partialSums + x), vget_low_u8(a)));
      vst1q_u16(partialSums + x + 8, vaddw_u8(vld1q_u16(partialSums + x + 8), vget_high_u8(a)));
    }
    for (; x < width; ++x) partialSums[x] = static_cast<uint16_t>(partialSums[x] + p[x]);
  }
  for (int j = 0; j < r; ++j) {
    slideRows(partialSums, windowSums, row(topRows[j + 2 * r]), row(topRows[j]), width);
    boxFilterForCol<T, border, kSameType>(windowSums, dst + static_cast<int64_t>(j) * dstStride, width, r, scale,
                                          borderValue, leftCols, rightCols);
  }
}

// Expects width >= 2r + 1 and height >= 2r (or height == r + 1), positive
// strides, src and dst distinct; returns 0.
template <typename T, qel::BorderType border, bool kSameType>
int boxFilter_u8_u8_impl(const unsigned char* src, unsigned char* dst, int width, int height, int srcStride,
                         int dstStride, int radius, int borderValue) {
  using boxfilter_common::fold;
  const int r = radius;
  const int d = 2 * r + 1;
  const float scale = 1.0f / static_cast<float>(d * d);
  std::vector<int> tabs(4 * static_cast<size_t>(3 * r + 1));
  int* topRows = tabs.data();
  int* bottomRows = topRows + 3 * r + 1;
  int* leftCols = bottomRows + 3 * r + 1;
  int* rightCols = leftCols + 3 * r + 1;
  for (int i = 0; i <= 3 * r; ++i) {
    topRows[i] = fold(i - r, height);
    bottomRows[i] = fold(height - 2 * r + i, height);
    leftCols[i] = fold(i - r, width);
    rightCols[i] = fold(width - 2 * r + i, width);
  }
  std::unique_ptr<uint16_t[]> windowSums(new uint16_t[width]());
  std::unique_ptr<uint16_t[]> partialSums(new uint16_t[width]());
  auto row = [&](int y) { return src + static_cast<int64_t>(y) * srcStride; };
  procTopBorder<T, border, kSameType>(src, dst, partialSums.get(), windowSums.get(), width, height, srcStride,
                                      dstStride, r, scale, borderValue, topRows, leftCols, rightCols);
  if (height - r > r) {
    for (int y = r; y < height - r; ++y) {
      slideRows(partialSums.get(), windowSums.get(), row(y + r), row(y - r), width);
      boxFilterForCol<T, border, kSameType>(windowSums.get(), dst + static_cast<int64_t>(y) * dstStride, width, r,
                                            scale, borderValue, leftCols, rightCols);
    }
  }
  for (int i = 0; i < r; ++i) {
    slideRows(partialSums.get(), windowSums.get(), row(bottomRows[i + 2 * r]), row(bottomRows[i]), width);
    boxFilterForCol<T, border, kSameType>(windowSums.get(), dst + static_cast<int64_t>(height - r + i) * dstStride,
                                          width, r, scale, borderValue, leftCols, rightCols);
  }
  return 0;
}

}  // namespace detail20201023
}  // namespace neon
}  // namespace qel_extension
