// Coefficient rules of the bilinear resize family.
//
// A rule fills, for one axis of n source and m destination positions, an
// index table (first tap, int32) and a weight table (first tap's weight in
// 128ths, uint8), and tells how many leading positions are edge positions
// (both taps on source position 0). The second tap of every other position
// is min(index + 1, n - 1). The tables are part of the output: every kernel
// of the family reads the same tables, so they are built in one place.
//
// Single precision throughout; the fused multiply-adds are where they are
// on purpose (std::fmaf in the scalar form, the NEON header's fused forms in
// the vector form). Both forms compute identical lanes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "qel/neon/neon.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_resize_v01 {

// The bilinear rule with 7 fraction bits: output position d samples the
// source at s = (d + 0.5) * n/m - 0.5 (one fused rounding).
template <typename IndexT, typename WeightT, int FracBits>
struct BilinearCoefficients;

template <>
struct BilinearCoefficients<int, unsigned char, 7> {
  static inline void scalarAt(int d, float scale, int n, int32_t* index, uint8_t* weight) {
    const float p = static_cast<float>(d) + 0.5f;
    const float s = std::fmaf(p, scale, -0.5f);
    const int x0 = static_cast<int>(std::floor(s));
    index[d] = x0 < 0 ? 0 : std::min(x0, n - 1);
    const float f = static_cast<float>(x0 + 1) - s;
    weight[d] = static_cast<uint8_t>(static_cast<int>(f * 128.0f));
  }

  // Four lanes d0 .. d0 + 3, each exactly scalarAt.
  static inline void vectorAt(int d0, float32x4_t vscale, int32x4_t vlast, int32_t* index,
                              int32_t* w32) {
    static const int32_t kLane[4] = {0, 1, 2, 3};
    const int32x4_t vd = vaddq_s32(vdupq_n_s32(d0), vld1q_s32(kLane));
    const float32x4_t p = vaddq_f32(vcvtq_f32_s32(vd), vdupq_n_f32(0.5f));
    const float32x4_t s = vfmaq_f32(vdupq_n_f32(-0.5f), p, vscale);
    const int32x4_t x0 = vcvtmq_s32_f32(s);
    const int32x4_t idx = vminq_s32(vmaxq_s32(x0, vdupq_n_s32(0)), vlast);
    const float32x4_t f = vsubq_f32(vcvtq_f32_s32(vaddq_s32(x0, vdupq_n_s32(1))), s);
    vst1q_s32(index, idx);
    vst1q_s32(w32, vcvtq_s32_f32(vmulq_n_f32(f, 128.0f)));
  }

  static inline float axisScale(int n, int m) { return static_cast<float>(n) / static_cast<float>(m); }

  // Leading positions left of source pixel 0's centre (x0 negative). Both
  // taps of those positions are source position 0. Counted from the
  // positions themselves, so the count and the tables never disagree.
  static inline int edgeCount(int n, int m) {
    const float scale = axisScale(n, m);
    if (!(scale < 1.0f)) return 0;
    int e = 0;
    while (e < m) {
      const float s = std::fmaf(static_cast<float>(e) + 0.5f, scale, -0.5f);
      if (std::floor(s) >= 0.0f) break;
      ++e;
    }
    return e;
  }
};

// The area-coefficient rule: output cell d over the source grid; the first
// tap gets the share of the cell left of the boundary (x0 + 1) * m/n.
struct AreaCoefficientRule {
  static inline void scalarAt(int d, float scale, float inv, int n, int32_t* index,
                              uint8_t* weight) {
    const int x0 = static_cast<int>(std::floor(static_cast<float>(d) * scale));
    float f = std::fmaf(-static_cast<float>(x0 + 1), inv, static_cast<float>(d + 1));
    // Clamped on both sides so that no weight leaves 0..128 at any length.
    f = std::min(std::max(f, 0.0f), 1.0f);
    const float w = std::fmaf(-f, 128.0f, 128.0f);
    index[d] = std::min(std::max(x0, 0), n - 1);
    weight[d] = static_cast<uint8_t>(static_cast<int>(w));
  }

  static inline void vectorAt(int d0, float32x4_t vscale, float32x4_t vinv, int32x4_t vlast,
                              int32_t* index, int32_t* w32) {
    static const int32_t kLane[4] = {0, 1, 2, 3};
    const int32x4_t vd = vaddq_s32(vdupq_n_s32(d0), vld1q_s32(kLane));
    const int32x4_t one = vdupq_n_s32(1);
    const int32x4_t x0 = vcvtmq_s32_f32(vmulq_f32(vcvtq_f32_s32(vd), vscale));
    float32x4_t f = vfmsq_f32(vcvtq_f32_s32(vaddq_s32(vd, one)),
                              vcvtq_f32_s32(vaddq_s32(x0, one)), vinv);
    f = vminq_f32(vmaxq_f32(f, vdupq_n_f32(0.0f)), vdupq_n_f32(1.0f));
    const float32x4_t w = vfmsq_f32(vdupq_n_f32(128.0f), f, vdupq_n_f32(128.0f));
    vst1q_s32(index, vminq_s32(vmaxq_s32(x0, vdupq_n_s32(0)), vlast));
    vst1q_s32(w32, vcvtq_s32_f32(w));
  }

  // ceil(ceil(1/scale - 1) / 2) leading positions sample source position 0
  // alone (index 0, weight 128), so treating them as edge positions writes
  // the same bytes as the two-tap formula.
  static inline int edgeCount(int n, int m) {
    const float scale = static_cast<float>(n) / static_cast<float>(m);
    const float q = std::ceil((1.0f / scale) - 1.0f);
    if (!(q >= 1.0f)) return 0;
    const int qi = static_cast<int>(q);
    return ((qi - 1) >> 1) + 1;
  }
};

namespace coeff_detail {

inline void storeWeights(const int32_t* w32, uint8_t* weight, int count) {
  for (int i = 0; i < count; ++i) weight[i] = static_cast<uint8_t>(w32[i]);
}

}  // namespace coeff_detail

// Fills index[0..m) and weight[0..m) by the bilinear rule: 16 entries per
// step with four 4-lane vectors, then 4, then 1.
inline void fillAxis(BilinearCoefficients<int, unsigned char, 7>*, int n, int m, int32_t* index,
                     uint8_t* weight) {
  using R = BilinearCoefficients<int, unsigned char, 7>;
  const float scale = R::axisScale(n, m);
  const float32x4_t vscale = vdupq_n_f32(scale);
  const int32x4_t vlast = vdupq_n_s32(n - 1);
  int32_t w32[16];
  int d = 0;
  for (; d + 16 <= m; d += 16) {
    for (int q = 0; q < 4; ++q) R::vectorAt(d + 4 * q, vscale, vlast, index + d + 4 * q, w32 + 4 * q);
    coeff_detail::storeWeights(w32, weight + d, 16);
  }
  for (; d + 4 <= m; d += 4) {
    R::vectorAt(d, vscale, vlast, index + d, w32);
    coeff_detail::storeWeights(w32, weight + d, 4);
  }
  for (; d < m; ++d) R::scalarAt(d, scale, n, index, weight);
}

inline void fillAxis(AreaCoefficientRule*, int n, int m, int32_t* index, uint8_t* weight) {
  using R = AreaCoefficientRule;
  const float scale = static_cast<float>(n) / static_cast<float>(m);
  const float inv = 1.0f / scale;
  const float32x4_t vscale = vdupq_n_f32(scale);
  const float32x4_t vinv = vdupq_n_f32(inv);
  const int32x4_t vlast = vdupq_n_s32(n - 1);
  int32_t w32[16];
  int d = 0;
  for (; d + 16 <= m; d += 16) {
    for (int q = 0; q < 4; ++q)
      R::vectorAt(d + 4 * q, vscale, vinv, vlast, index + d + 4 * q, w32 + 4 * q);
    coeff_detail::storeWeights(w32, weight + d, 16);
  }
  for (; d + 4 <= m; d += 4) {
    R::vectorAt(d, vscale, vinv, vlast, index + d, w32);
    coeff_detail::storeWeights(w32, weight + d, 4);
  }
  for (; d < m; ++d) R::scalarAt(d, scale, inv, n, index, weight);
}

// Maps a coefficient type (the bilinear rule, or a type nested in a mantle
// that names its rule) to the rule that fills the tables.
template <typename Coeff>
struct CoefficientRuleOf {
  using type = typename Coeff::Rule;
};
template <>
struct CoefficientRuleOf<BilinearCoefficients<int, unsigned char, 7>> {
  using type = BilinearCoefficients<int, unsigned char, 7>;
};

// Scalar, single-entry forms for callers that need one position (tests and
// the window kernels' edge handling).
template <typename Rule>
inline void fillAxisScalar(int n, int m, int32_t* index, uint8_t* weight);

template <>
inline void fillAxisScalar<BilinearCoefficients<int, unsigned char, 7>>(int n, int m,
                                                                       int32_t* index,
                                                                       uint8_t* weight) {
  const float scale = static_cast<float>(n) / static_cast<float>(m);
  for (int d = 0; d < m; ++d)
    BilinearCoefficients<int, unsigned char, 7>::scalarAt(d, scale, n, index, weight);
}

template <>
inline void fillAxisScalar<AreaCoefficientRule>(int n, int m, int32_t* index, uint8_t* weight) {
  const float scale = static_cast<float>(n) / static_cast<float>(m);
  const float inv = 1.0f / scale;
  for (int d = 0; d < m; ++d) AreaCoefficientRule::scalarAt(d, scale, inv, n, index, weight);
}

}  // namespace internal_resize_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
