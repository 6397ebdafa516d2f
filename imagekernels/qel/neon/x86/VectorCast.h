// Bit-exact moves between SIMDe's NEON types and SSE registers, for the x86
// forms of intrinsics that SIMDe builds lane by lane.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace qel_neon_shim {
namespace x86 {

// The same 16 bytes as another vector type (NEON type, __m128, __m128i).
template <typename To, typename From>
inline To bitCast(From v) {
  static_assert(sizeof(To) == 16 && sizeof(From) == 16, "128-bit vectors");
  To r;
  std::memcpy(&r, &v, 16);
  return r;
}

// A 128-bit NEON value as an integer register and back.
template <typename V>
inline __m128i toXmm(V v) {
  return bitCast<__m128i>(v);
}
template <typename V>
inline V fromXmm(__m128i x) {
  return bitCast<V>(x);
}

// A 64-bit NEON value in the low half of a register, and the low or high
// half of a register as a 64-bit NEON value.
template <typename V>
inline __m128i lowToXmm(V v) {
  static_assert(sizeof(V) == 8, "a 64-bit vector");
  int64_t bits;
  std::memcpy(&bits, &v, 8);
  return _mm_cvtsi64_si128(bits);
}
template <typename V>
inline V lowFromXmm(__m128i x) {
  static_assert(sizeof(V) == 8, "a 64-bit vector");
  const int64_t bits = _mm_cvtsi128_si64(x);
  V r;
  std::memcpy(&r, &bits, 8);
  return r;
}
template <typename V>
inline V highFromXmm(__m128i x) {
  return lowFromXmm<V>(_mm_unpackhi_epi64(x, x));
}

inline __m128i loadXmm(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void storeXmm(void* p, __m128i x) { _mm_storeu_si128(static_cast<__m128i*>(p), x); }

}  // namespace x86
}  // namespace qel_neon_shim
