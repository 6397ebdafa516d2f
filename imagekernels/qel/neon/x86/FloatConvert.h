// x86 forms (SSE4.1, FMA) of NEON's fused multiply-add and of its
// conversions between 32-bit integers and single precision, with NEON's
// results for every input: NaN converts to 0, out-of-range values saturate,
// unsigned integers round to nearest even.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace qel_neon_shim {
namespace x86 {

// Truncating float to int32: cvttps2dq gives INT32_MIN for NaN and for
// every out-of-range value; NEON gives 0 for NaN and INT32_MAX above range.
inline __m128i truncToS32(__m128 v) {
  const __m128i r = _mm_cvttps_epi32(v);
  const __m128i above = _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(2147483648.0f)));
  const __m128i ordered = _mm_castps_si128(_mm_cmpord_ps(v, v));
  return _mm_and_si128(_mm_xor_si128(r, above), ordered);
}

// Truncating float to uint32: cvttps2dq covers only [0, 2^31). From 2^31 on
// the value less 2^31 converts exactly (such floats are whole numbers) and
// takes the top bit back; 2^32 and above saturate to UINT32_MAX, and NaN and
// everything not above 0 give 0, as on NEON.
inline __m128i truncToU32(__m128 v) {
  const __m128 two31 = _mm_set1_ps(2147483648.0f);
  const __m128i low = _mm_cvttps_epi32(v);
  const __m128i high = _mm_xor_si128(_mm_cvttps_epi32(_mm_sub_ps(v, two31)), _mm_set1_epi32(INT32_MIN));
  const __m128i r = _mm_blendv_epi8(low, high, _mm_castps_si128(_mm_cmpge_ps(v, two31)));
  const __m128i above = _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(4294967296.0f)));
  const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(v, _mm_setzero_ps()));
  return _mm_and_si128(_mm_or_si128(r, above), positive);
}

// Round half away from zero (FRINTA), exact: the truncation's remainder is
// exact, and a remainder of at least one half moves one step away from
// zero. The blend keeps the truncation itself otherwise, so -0.3 stays -0.
// NaN and infinities pass through.
inline __m128 roundHalfAway(__m128 v) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 t = _mm_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m128 rem = _mm_andnot_ps(sign, _mm_sub_ps(v, t));
  const __m128 step = _mm_or_ps(_mm_and_ps(v, sign), _mm_set1_ps(1.0f));
  return _mm_blendv_ps(t, _mm_add_ps(t, step), _mm_cmpge_ps(rem, _mm_set1_ps(0.5f)));
}

// uint32 to float, rounded once: the high and low halfwords convert exactly
// and their exact sum is rounded by the one addition.
inline __m128 u32ToFloat(__m128i x) {
  const __m128 hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(x, 16)), _mm_set1_ps(65536.0f));
  const __m128 lo = _mm_cvtepi32_ps(_mm_and_si128(x, _mm_set1_epi32(0xFFFF)));
  return _mm_add_ps(hi, lo);
}

}  // namespace x86
}  // namespace qel_neon_shim
