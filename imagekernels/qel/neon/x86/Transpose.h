// x86 forms (SSE4.1) of NEON's two-register transposes (vtrnq): val[0]
// takes the even lanes of a and b alternately, val[1] the odd ones. SIMDe
// builds them lane by lane.
#pragma once

#include <immintrin.h>

namespace qel_neon_shim {
namespace x86 {

// Each pair of lanes of the wider type holds (a even, b even) or (a odd,
// b odd): one shift and one blend per result.
inline void trnBytes(__m128i a, __m128i b, __m128i& even, __m128i& odd) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  even = _mm_blendv_epi8(_mm_slli_epi16(b, 8), a, low);
  odd = _mm_blendv_epi8(b, _mm_srli_epi16(a, 8), low);
}
inline void trnHalfwords(__m128i a, __m128i b, __m128i& even, __m128i& odd) {
  even = _mm_blend_epi16(a, _mm_slli_epi32(b, 16), 0xAA);
  odd = _mm_blend_epi16(_mm_srli_epi32(a, 16), b, 0xAA);
}
inline void trnWords(__m128i a, __m128i b, __m128i& even, __m128i& odd) {
  even = _mm_blend_epi16(a, _mm_slli_epi64(b, 32), 0xCC);
  odd = _mm_blend_epi16(_mm_srli_epi64(a, 32), b, 0xCC);
}

}  // namespace x86
}  // namespace qel_neon_shim
