// Whole-pixel vector loads and stores for the rotation kernels: 16 pixels per
// register group for 1 and 3 channels (3 channels deinterleaved into planes),
// 4 pixels per register for 4 channels.
#pragma once

#include "qel/neon/imgproc/common/Deinterleave.h"
#include "qel/neon/neon.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_rotate_v00 {

// Reverses the 16 bytes of a register.
inline uint8x16_t reverseBytes(uint8x16_t v) {
  const uint8x16_t r = vrev64q_u8(v);
  return vextq_u8(r, r, 8);  // swap the halves
}

template <int channels>
struct LoadStoreAdaptor;

template <>
struct LoadStoreAdaptor<1> {
  using Vec = uint8x16_t;
  static constexpr int kPixels = 16;
  static Vec load(const unsigned char* p) { return vld1q_u8(p); }
  static void store(unsigned char* p, Vec v) { vst1q_u8(p, v); }
  static Vec reverse(Vec v) { return reverseBytes(v); }
};

template <>
struct LoadStoreAdaptor<3> {
  using Vec = uint8x16x3_t;
  static constexpr int kPixels = 16;
  static Vec load(const unsigned char* p) { return common::ld3q_u8(p); }
  static void store(unsigned char* p, Vec v) { vst3q_u8(p, v); }
  static Vec reverse(Vec v) {
    v.val[0] = reverseBytes(v.val[0]);
    v.val[1] = reverseBytes(v.val[1]);
    v.val[2] = reverseBytes(v.val[2]);
    return v;
  }
};

template <>
struct LoadStoreAdaptor<4> {
  using Vec = uint32x4_t;
  static constexpr int kPixels = 4;
  static Vec load(const unsigned char* p) { return vreinterpretq_u32_u8(vld1q_u8(p)); }
  static void store(unsigned char* p, Vec v) { vst1q_u8(p, vreinterpretq_u8_u32(v)); }
  static Vec reverse(Vec v) {
    const uint32x4_t r = vrev64q_u32(v);
    return vextq_u32(r, r, 2);  // swap the halves
  }
};

}  // namespace internal_rotate_v00
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
