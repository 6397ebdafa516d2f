// Three-way deinterleaving loads. On Arm these are the plain vld3q forms; on
// x86 SIMDe's versions of them trip -Wuninitialized under AVX2 builds, so the
// planes are gathered in scalar code there (same lanes, same results).
#pragma once

#include <cstdint>

#include "qel/neon/neon.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace common {

#if defined(__ARM_NEON) || defined(__aarch64__)

inline uint8x16x3_t ld3q_u8(const uint8_t* p) { return vld3q_u8(p); }
inline uint16x8x3_t ld3q_u16(const uint16_t* p) { return vld3q_u16(p); }
inline uint32x4x3_t ld3q_u32(const uint32_t* p) { return vld3q_u32(p); }

#else

inline uint8x16x3_t ld3q_u8(const uint8_t* p) {
  uint8_t a[3][16];
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) a[c][i] = p[3 * i + c];
  uint8x16x3_t r;
  r.val[0] = vld1q_u8(a[0]);
  r.val[1] = vld1q_u8(a[1]);
  r.val[2] = vld1q_u8(a[2]);
  return r;
}
inline uint16x8x3_t ld3q_u16(const uint16_t* p) {
  uint16_t a[3][8];
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 3; ++c) a[c][i] = p[3 * i + c];
  uint16x8x3_t r;
  r.val[0] = vld1q_u16(a[0]);
  r.val[1] = vld1q_u16(a[1]);
  r.val[2] = vld1q_u16(a[2]);
  return r;
}
inline uint32x4x3_t ld3q_u32(const uint32_t* p) {
  uint32_t a[3][4];
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) a[c][i] = p[3 * i + c];
  uint32x4x3_t r;
  r.val[0] = vld1q_u32(a[0]);
  r.val[1] = vld1q_u32(a[1]);
  r.val[2] = vld1q_u32(a[2]);
  return r;
}

#endif

}  // namespace common
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
