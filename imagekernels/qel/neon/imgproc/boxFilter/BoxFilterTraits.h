// Element-type details of the 3-channel box filters: the row-sum entry type,
// the rounding multiplier of each window, and the vector steps of the two
// passes. Every vector step has a plain scalar counterpart with the same
// arithmetic, used for the columns the steps leave over.
#pragma once

#include <cstdint>

#include "qel/neon/neon.h"

#if defined(__AVX2__) && !(defined(__ARM_NEON) || defined(__aarch64__))
#define QEL_BOX_STEPS_AVX2 1
#include "qel/neon/imgproc/boxFilter/BoxFilterStepsAvx2.h"
#endif

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_boxFilter_v01 {

// round(2^31 / (K * K)): the normalisation is (S * m + 2^30) >> 31, which for
// every reachable window sum equals S / K^2 rounded to nearest.
template <int K>
struct BoxMultiplier;
template <>
struct BoxMultiplier<3> {
  static constexpr int32_t value = 238609294;
};
template <>
struct BoxMultiplier<5> {
  static constexpr int32_t value = 85899346;
};
template <>
struct BoxMultiplier<11> {
  static constexpr int32_t value = 17747799;
};

// The channels are filtered alike and the row-sum buffer keeps the image's
// interleaved order (entry 3x + c for column x, channel c), so both passes
// work on runs of consecutive samples: sample j of a row sums into entry j,
// and output sample j sums entries j, j + 3, ..., j + 3(K - 1). No
// deinterleaving is needed for either pass.
template <typename T>
struct BoxTraits;

template <>
struct BoxTraits<unsigned char> {
  using Acc = uint16_t;  // 5 x 255 per column, 25 x 255 per window
  static constexpr int kVertStep = 16;
  static constexpr int kHorzStep = 16;
  static constexpr int32_t kMax = 255;

  // Column sums of 16 pixels (48 samples) at pixel x of the K rows, eight
  // samples per register.
  template <int K>
  static void vertStep(const unsigned char* const rows[K], Acc* out, int x) {
    for (int j = 0; j < 48; j += 8) {
      uint16x8_t s = vaddl_u8(vld1_u8(rows[0] + 3 * x + j), vld1_u8(rows[1] + 3 * x + j));
      for (int k = 2; k < K; ++k) s = vaddw_u8(s, vld1_u8(rows[k] + 3 * x + j));
      vst1q_u16(out + j, s);
    }
  }

  static uint16x4_t normalise4(uint32x4_t s, int32_t m) {
    return vqmovun_s32(vqrdmulhq_n_s32(vreinterpretq_s32_u32(s), m));
  }

  // Window sums of 8 consecutive output samples, normalised.
  template <int K>
  static uint16x8_t windowMeans8(const Acc* buf, int32_t m) {
    uint16x8_t s = vld1q_u16(buf);
    for (int i = 1; i < K; ++i) s = vaddq_u16(s, vld1q_u16(buf + 3 * i));
    return vcombine_u16(normalise4(vmovl_u16(vget_low_u16(s)), m), normalise4(vmovl_u16(vget_high_u16(s)), m));
  }

  // 16 outputs (48 samples) from the K buffer entries of each; buf points at
  // the entry of the window's left column for output 0 of the step.
  template <int K>
  static void horzStep(const Acc* buf, unsigned char* out, int32_t m) {
    for (int j = 0; j < 48; j += 16)
      vst1q_u8(out + j, vcombine_u8(vqmovn_u16(windowMeans8<K>(buf + j, m)),
                                    vqmovn_u16(windowMeans8<K>(buf + j + 8, m))));
  }
};

#if defined(QEL_BOX_STEPS_AVX2)
template <>
struct BoxTraits<unsigned short> : BoxStepsU16Avx2 {
  static constexpr int32_t kMax = 65535;
};
#else
template <>
struct BoxTraits<unsigned short> {
  using Acc = uint32_t;  // 11 x 65535 per column
  static constexpr int kVertStep = 8;
  static constexpr int kHorzStep = 8;
  static constexpr int32_t kMax = 65535;

  // Column sums of 8 pixels (24 samples) at pixel x of the K rows, four
  // samples per register.
  template <int K>
  static void vertStep(const unsigned short* const rows[K], Acc* out, int x) {
    for (int j = 0; j < 24; j += 4) {
      uint32x4_t s = vaddl_u16(vld1_u16(rows[0] + 3 * x + j), vld1_u16(rows[1] + 3 * x + j));
      for (int k = 2; k < K; ++k) s = vaddw_u16(s, vld1_u16(rows[k] + 3 * x + j));
      vst1q_u32(out + j, s);
    }
  }

  // Window sums of 4 consecutive output samples, normalised.
  template <int K>
  static uint16x4_t windowMeans4(const Acc* buf, int32_t m) {
    uint32x4_t s = vld1q_u32(buf);
    for (int i = 1; i < K; ++i) s = vaddq_u32(s, vld1q_u32(buf + 3 * i));
    return vqmovun_s32(vqrdmulhq_n_s32(vreinterpretq_s32_u32(s), m));
  }

  // 8 outputs (24 samples).
  template <int K>
  static void horzStep(const Acc* buf, unsigned short* out, int32_t m) {
    for (int j = 0; j < 24; j += 8)
      vst1q_u16(out + j, vcombine_u16(windowMeans4<K>(buf + j, m), windowMeans4<K>(buf + j + 4, m)));
  }
};
#endif

// Scalar normalisation, identical to the vector one for every reachable sum.
template <typename T>
inline T normaliseScalar(uint32_t s, int32_t m) {
  const int64_t v = (static_cast<int64_t>(s) * m + (int64_t(1) << 30)) >> 31;
  return static_cast<T>(v > BoxTraits<T>::kMax ? BoxTraits<T>::kMax : v);
}

// Reflect-101 fold for offsets up to the window radius (n > radius).
inline int foldOnce(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

}  // namespace internal_boxFilter_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
