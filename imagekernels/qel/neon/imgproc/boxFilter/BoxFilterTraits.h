// Element-type details of the 3-channel box filters: the row-sum entry type,
// the rounding multiplier of each window, and the vector steps of the two
// passes. Every vector step has a plain scalar counterpart with the same
// arithmetic, used for the columns the steps leave over.
#pragma once

#include <cstdint>

#include "qel/neon/imgproc/common/Deinterleave.h"
#include "qel/neon/neon.h"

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

template <typename T>
struct BoxTraits;

template <>
struct BoxTraits<unsigned char> {
  using Acc = uint16_t;  // 5 x 255 per column, 25 x 255 per window
  static constexpr int kVertStep = 16;
  static constexpr int kHorzStep = 16;
  static constexpr int32_t kMax = 255;

  // Column sums of 16 pixels (48 samples) at pixel x of the K rows.
  template <int K>
  static void vertStep(const unsigned char* const rows[K], Acc* out, int x) {
    uint8x16x3_t p = common::ld3q_u8(rows[0] + 3 * x);
    uint16x8_t lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
      lo[c] = vmovl_u8(vget_low_u8(p.val[c]));
      hi[c] = vmovl_u8(vget_high_u8(p.val[c]));
    }
    for (int k = 1; k < K; ++k) {
      p = common::ld3q_u8(rows[k] + 3 * x);
      for (int c = 0; c < 3; ++c) {
        lo[c] = vaddw_u8(lo[c], vget_low_u8(p.val[c]));
        hi[c] = vaddw_u8(hi[c], vget_high_u8(p.val[c]));
      }
    }
    uint16x8x3_t a, b;
    for (int c = 0; c < 3; ++c) {
      a.val[c] = lo[c];
      b.val[c] = hi[c];
    }
    vst3q_u16(out, a);
    vst3q_u16(out + 24, b);
  }

  static uint16x4_t normalise4(uint32x4_t s, int32_t m) {
    return vqmovun_s32(vqrdmulhq_n_s32(vreinterpretq_s32_u32(s), m));
  }

  // 16 outputs from the K buffer entries of each; buf points at the entry of
  // the window's left column for output 0 of the step.
  template <int K>
  static void horzStep(const Acc* buf, unsigned char* out, int32_t m) {
    uint16x8_t s0[3], s1[3];
    uint16x8x3_t a = common::ld3q_u16(buf), b = common::ld3q_u16(buf + 24);
    for (int c = 0; c < 3; ++c) {
      s0[c] = a.val[c];
      s1[c] = b.val[c];
    }
    for (int i = 1; i < K; ++i) {
      a = common::ld3q_u16(buf + 3 * i);
      b = common::ld3q_u16(buf + 3 * i + 24);
      for (int c = 0; c < 3; ++c) {
        s0[c] = vaddq_u16(s0[c], a.val[c]);
        s1[c] = vaddq_u16(s1[c], b.val[c]);
      }
    }
    uint8x16x3_t o;
    for (int c = 0; c < 3; ++c) {
      const uint16x8_t n0 = vcombine_u16(normalise4(vmovl_u16(vget_low_u16(s0[c])), m),
                                         normalise4(vmovl_u16(vget_high_u16(s0[c])), m));
      const uint16x8_t n1 = vcombine_u16(normalise4(vmovl_u16(vget_low_u16(s1[c])), m),
                                         normalise4(vmovl_u16(vget_high_u16(s1[c])), m));
      o.val[c] = vcombine_u8(vqmovn_u16(n0), vqmovn_u16(n1));
    }
    vst3q_u8(out, o);
  }
};

template <>
struct BoxTraits<unsigned short> {
  using Acc = uint32_t;  // 11 x 65535 per column
  static constexpr int kVertStep = 8;
  static constexpr int kHorzStep = 8;
  static constexpr int32_t kMax = 65535;

  template <int K>
  static void vertStep(const unsigned short* const rows[K], Acc* out, int x) {
    uint16x8x3_t p = common::ld3q_u16(rows[0] + 3 * x);
    uint32x4_t lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
      lo[c] = vmovl_u16(vget_low_u16(p.val[c]));
      hi[c] = vmovl_u16(vget_high_u16(p.val[c]));
    }
    for (int k = 1; k < K; ++k) {
      p = common::ld3q_u16(rows[k] + 3 * x);
      for (int c = 0; c < 3; ++c) {
        lo[c] = vaddw_u16(lo[c], vget_low_u16(p.val[c]));
        hi[c] = vaddw_u16(hi[c], vget_high_u16(p.val[c]));
      }
    }
    uint32x4x3_t a, b;
    for (int c = 0; c < 3; ++c) {
      a.val[c] = lo[c];
      b.val[c] = hi[c];
    }
    vst3q_u32(out, a);
    vst3q_u32(out + 12, b);
  }

  template <int K>
  static void horzStep(const Acc* buf, unsigned short* out, int32_t m) {
    uint32x4x3_t a = common::ld3q_u32(buf), b = common::ld3q_u32(buf + 12);
    uint32x4_t s0[3], s1[3];
    for (int c = 0; c < 3; ++c) {
      s0[c] = a.val[c];
      s1[c] = b.val[c];
    }
    for (int i = 1; i < K; ++i) {
      a = common::ld3q_u32(buf + 3 * i);
      b = common::ld3q_u32(buf + 3 * i + 12);
      for (int c = 0; c < 3; ++c) {
        s0[c] = vaddq_u32(s0[c], a.val[c]);
        s1[c] = vaddq_u32(s1[c], b.val[c]);
      }
    }
    uint16x8x3_t o;
    for (int c = 0; c < 3; ++c)
      o.val[c] = vcombine_u16(vqmovun_s32(vqrdmulhq_n_s32(vreinterpretq_s32_u32(s0[c]), m)),
                              vqmovun_s32(vqrdmulhq_n_s32(vreinterpretq_s32_u32(s1[c]), m)));
    vst3q_u16(out, o);
  }
};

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
