// x86 form of NEON's saturating rounding doubling multiply-high of 32-bit
// lanes (vqrdmulhq_s32): sat((2ab + 2^31) >> 32), which equals
// (ab + 2^30) >> 31 on the exact 64-bit product. Only a = b = INT32_MIN
// saturates; it is the one case whose shifted value reads as INT32_MIN, which
// no other pair of inputs can give.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace qel_neon_shim {
namespace x86 {

// Bits 31..62 of the four products a * b + 2^30, from the even-lane products
// (shifted down into the low word) and the odd-lane ones (shifted up into the
// high word). bOdd holds b's odd lanes in its even ones.
inline __m128i productBits31To62(__m128i a, __m128i b, __m128i bOdd) {
  const __m128i half = _mm_set1_epi64x(int64_t(1) << 30);
  const __m128i even = _mm_add_epi64(_mm_mul_epi32(a, b), half);
  const __m128i odd = _mm_add_epi64(_mm_mul_epi32(_mm_srli_epi64(a, 32), bOdd), half);
  return _mm_blend_epi16(_mm_srli_epi64(even, 31), _mm_slli_epi64(odd, 1), 0xCC);
}

inline __m128i saturateMinTimesMin(__m128i r) {
  return _mm_add_epi32(r, _mm_cmpeq_epi32(r, _mm_set1_epi32(INT32_MIN)));
}

inline __m128i roundingDoublingMulHigh(__m128i a, __m128i b) {
  return saturateMinTimesMin(productBits31To62(a, b, _mm_srli_epi64(b, 32)));
}

// By one multiplier: its odd lanes need no shift, and only INT32_MIN can
// saturate.
inline __m128i roundingDoublingMulHighBy(__m128i a, int32_t n) {
  const __m128i b = _mm_set1_epi32(n);
  const __m128i r = productBits31To62(a, b, b);
  return n == INT32_MIN ? saturateMinTimesMin(r) : r;
}

}  // namespace x86
}  // namespace qel_neon_shim
