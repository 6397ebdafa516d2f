// Three-way deinterleaving loads of the kernels: the vld3q forms of the NEON
// header (native on Arm, byte shuffles on x86).
#pragma once

#include <cstdint>

#include "qel/neon/neon.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace common {

inline uint8x16x3_t ld3q_u8(const uint8_t* p) { return vld3q_u8(p); }
inline uint16x8x3_t ld3q_u16(const uint16_t* p) { return vld3q_u16(p); }
inline uint32x4x3_t ld3q_u32(const uint32_t* p) { return vld3q_u32(p); }

}  // namespace common
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
