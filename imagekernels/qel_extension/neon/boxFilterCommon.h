// Shared pieces of the 1-channel 8-bit box filters: the repeated Reflect-101
// fold, vertical row additions into 16-bit column sums, and the output
// rounding trunc(S * scale + 0.5) as one single-precision fused step.
#pragma once

#include <cmath>
#include <cstdint>

#include "qel/neon/neon.h"

namespace qel_extension {
namespace neon {
namespace boxfilter_common {

// Folds i into [0, n) by reflecting without repeating the edge, as often as
// needed (offsets may exceed the axis).
inline int fold(int i, int n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * n - 2 - i;
  return i;
}

inline unsigned char roundScaled(uint32_t s, float scale) {
  return static_cast<unsigned char>(static_cast<int>(std::fmaf(static_cast<float>(s), scale, 0.5f)));
}

// Four window sums to bytes with the same rounding.
inline uint16x4_t roundScaled4(uint32x4_t s, float scale) {
  const float32x4_t v = vfmaq_f32(vdupq_n_f32(0.5f), vcvtq_f32_u32(s), vdupq_n_f32(scale));
  return vqmovn_u32(vcvtq_u32_f32(v));
}
inline uint8x8_t roundScaled8(uint32x4_t lo, uint32x4_t hi, float scale) {
  return vqmovn_u16(vcombine_u16(roundScaled4(lo, scale), roundScaled4(hi, scale)));
}

// sums[x] = sum of rows[k][x] over the n rows: 32, 16 and 8 columns per step,
// then single columns.
inline void addRows(const unsigned char* const* rows, int n, uint16_t* sums, int width) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    uint16x8_t lo = vdupq_n_u16(0), hi = vdupq_n_u16(0);
    for (int k = 0; k < n; ++k) {
      const uint8x16_t p = vld1q_u8(rows[k] + x);
      lo = vaddw_u8(lo, vget_low_u8(p));
      hi = vaddw_u8(hi, vget_high_u8(p));
    }
    vst1q_u16(sums + x, lo);
    vst1q_u16(sums + x + 8, hi);
  }
  for (; x + 8 <= width; x += 8) {
    uint16x8_t a = vdupq_n_u16(0);
    for (int k = 0; k < n; ++k) a = vaddw_u8(a, vld1_u8(rows[k] + x));
    vst1q_u16(sums + x, a);
  }
  for (; x < width; ++x) {
    unsigned s = 0;
    for (int k = 0; k < n; ++k) s += rows[k][x];
    sums[x] = static_cast<uint16_t>(s);
  }
}

// Horizontal pass of a fixed small window (2 * r + 1 columns) for the
// outputs x0 .. x1-1 whose window lies inside the row: 8 per step, then
// single outputs.
template <int r>
inline void slideInside(const uint16_t* ws, unsigned char* out, int x0, int x1, float scale) {
  int x = x0;
  for (; x + 8 <= x1; x += 8) {
    uint16x8_t s = vld1q_u16(ws + x - r);
    for (int i = 1; i <= 2 * r; ++i) s = vaddq_u16(s, vld1q_u16(ws + x - r + i));
    vst1_u8(out + x, roundScaled8(vmovl_u16(vget_low_u16(s)), vmovl_u16(vget_high_u16(s)), scale));
  }
  for (; x < x1; ++x) {
    uint32_t s = 0;
    for (int i = -r; i <= r; ++i) s += ws[x + i];
    out[x] = roundScaled(s, scale);
  }
}

}  // namespace boxfilter_common
}  // namespace neon
}  // namespace qel_extension
