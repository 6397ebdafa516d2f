// Byte-lane steps that kernels use beside the plain intrinsics of neon.h:
// the rounded 7-bit blend of two byte vectors (one or two at a time) and the
// three-way split of 16 pixels already held in three vectors. On Arm each is
// the NEON sequence itself. On x86, where SIMDe builds these lane by lane,
// each has a direct form of the same lanes (SIMDe's vectors are __m128i
// there). The (de)interleaving loads and stores themselves are neon.h's.
#pragma once

#include <cstdint>

#include "qel/neon/neon.h"

#if !(defined(__ARM_NEON) || defined(__aarch64__)) && defined(__SSSE3__)
#include <immintrin.h>
#define QEL_NEON_LANES_SSSE3 1
#else
#define QEL_NEON_LANES_SSSE3 0
#endif

namespace qel_neon_lanes {

#define QEL_NEON_LANES_INLINE __attribute__((always_inline))
#define QEL_NEON_LANES_STEP inline QEL_NEON_LANES_INLINE

#if QEL_NEON_LANES_SSSE3
QEL_NEON_LANES_STEP __m128i x86(uint8x16_t v) { return simde_uint8x16_to_m128i(v); }
QEL_NEON_LANES_STEP uint8x16_t neon(__m128i v) { return simde_uint8x16_from_m128i(v); }
#endif

// (a * w + b * w1 + 64) >> 7 per lane, for weights with w + w1 = 128.
QEL_NEON_LANES_STEP uint8x16_t blend7q_u8(uint8x16_t a, uint8x16_t b, uint8x16_t w,
                                          uint8x16_t w1) {
#if QEL_NEON_LANES_SSSE3
  // With a and b moved to signed bytes (x - 128) one multiply-add forms
  // w a + w1 b - 128 * 128, which stays inside 16 signed bits.
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i as = _mm_xor_si128(x86(a), bias), bs = _mm_xor_si128(x86(b), bias);
  const __m128i lo = _mm_maddubs_epi16(_mm_unpacklo_epi8(x86(w), x86(w1)), _mm_unpacklo_epi8(as, bs));
  const __m128i hi = _mm_maddubs_epi16(_mm_unpackhi_epi8(x86(w), x86(w1)), _mm_unpackhi_epi8(as, bs));
  const __m128i round = _mm_set1_epi16(128 * 128 + 64);
  return neon(_mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, round), 7),
                               _mm_srli_epi16(_mm_add_epi16(hi, round), 7)));
#else
  const uint16x8_t lo = vmlal_u8(vmull_u8(vget_low_u8(a), vget_low_u8(w)), vget_low_u8(b),
                                 vget_low_u8(w1));
  const uint16x8_t hi = vmlal_u8(vmull_u8(vget_high_u8(a), vget_high_u8(w)), vget_high_u8(b),
                                 vget_high_u8(w1));
  return vcombine_u8(vrshrn_n_u16(lo, 7), vrshrn_n_u16(hi, 7));
#endif
}

// blend7q_u8 on a[0], a[1] (and b, w, w1 alike) into o[0], o[1]: on x86
// with AVX2 as one 256-bit blend.
QEL_NEON_LANES_STEP void blend7q_u8_x2(const uint8x16_t* a, const uint8x16_t* b, const uint8x16_t* w,
                                       const uint8x16_t* w1, uint8x16_t* o) {
#if QEL_NEON_LANES_SSSE3 && defined(__AVX2__)
  auto pair = [](const uint8x16_t* v) QEL_NEON_LANES_INLINE {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(x86(v[0])), x86(v[1]), 1);
  };
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i as = _mm256_xor_si256(pair(a), bias), bs = _mm256_xor_si256(pair(b), bias);
  const __m256i wa = pair(w), wb = pair(w1);
  const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(wa, wb), _mm256_unpacklo_epi8(as, bs));
  const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(wa, wb), _mm256_unpackhi_epi8(as, bs));
  const __m256i round = _mm256_set1_epi16(128 * 128 + 64);
  const __m256i r = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(lo, round), 7),
                                        _mm256_srli_epi16(_mm256_add_epi16(hi, round), 7));
  o[0] = neon(_mm256_castsi256_si128(r));
  o[1] = neon(_mm256_extracti128_si256(r, 1));
#else
  o[0] = blend7q_u8(a[0], b[0], w[0], w1[0]);
  o[1] = blend7q_u8(a[1], b[1], w[1], w1[1]);
#endif
}

// 48 bytes of 16 three-byte pixels, held in three vectors, into three
// planes.
QEL_NEON_LANES_STEP uint8x16x3_t uzp3q_u8(uint8x16_t a, uint8x16_t b, uint8x16_t c) {
#if QEL_NEON_LANES_SSSE3
  using Layout = qel_neon_shim::x86::DeinterleaveQ<3, 1>;
  const __m128i in[3] = {x86(a), x86(b), x86(c)};
  __m128i out[3];
  qel_neon_shim::x86::permute<Layout>(in, out);
  uint8x16x3_t r;
  for (int k = 0; k < 3; ++k) r.val[k] = neon(out[k]);
  return r;
#else
  alignas(16) uint8_t t[48];
  vst1q_u8(t, a);
  vst1q_u8(t + 16, b);
  vst1q_u8(t + 32, c);
  return vld3q_u8(t);
#endif
}

#undef QEL_NEON_LANES_STEP
#undef QEL_NEON_LANES_INLINE

}  // namespace qel_neon_lanes
