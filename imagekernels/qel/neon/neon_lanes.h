// Byte-lane steps that kernels use beside the plain intrinsics of neon.h:
// the rounded 7-bit blend of two byte vectors and the 3- and 4-way
// (de)interleaving loads and stores of 16 pixels. On Arm each is the NEON
// sequence itself. On x86, where SIMDe builds these lane by lane, each has
// a direct SSSE3 form of the same lanes (SIMDe's vectors are __m128i there).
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
  const __m128i v0 = x86(a), v1 = x86(b), v2 = x86(c);
  uint8x16x3_t r;
  r.val[0] = neon(_mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(v0, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                   _mm_shuffle_epi8(v1, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1))),
      _mm_shuffle_epi8(v2, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13))));
  r.val[1] = neon(_mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(v0, _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                   _mm_shuffle_epi8(v1, _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1))),
      _mm_shuffle_epi8(v2, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14))));
  r.val[2] = neon(_mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(v0, _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                   _mm_shuffle_epi8(v1, _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1))),
      _mm_shuffle_epi8(v2, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15))));
  return r;
#else
  alignas(16) uint8_t t[48];
  vst1q_u8(t, a);
  vst1q_u8(t + 16, b);
  vst1q_u8(t + 32, c);
  return vld3q_u8(t);
#endif
}

// 48 bytes of 16 three-byte pixels into three planes.
QEL_NEON_LANES_STEP uint8x16x3_t ld3q_u8(const uint8_t* p) {
#if QEL_NEON_LANES_SSSE3
  return uzp3q_u8(vld1q_u8(p), vld1q_u8(p + 16), vld1q_u8(p + 32));
#else
  return vld3q_u8(p);
#endif
}

// Three planes into 48 bytes of 16 three-byte pixels.
QEL_NEON_LANES_STEP void st3q_u8(uint8_t* p, uint8x16x3_t v) {
#if QEL_NEON_LANES_SSSE3
  const __m128i a = x86(v.val[0]), b = x86(v.val[1]), c = x86(v.val[2]);
  const __m128i o0 = _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5)),
                   _mm_shuffle_epi8(b, _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1))),
      _mm_shuffle_epi8(c, _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)));
  const __m128i o1 = _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1)),
                   _mm_shuffle_epi8(b, _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10))),
      _mm_shuffle_epi8(c, _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1)));
  const __m128i o2 = _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1)),
                   _mm_shuffle_epi8(b, _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1))),
      _mm_shuffle_epi8(c, _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), o0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), o1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), o2);
#else
  vst3q_u8(p, v);
#endif
}

// 64 bytes of 16 four-byte pixels into four planes.
QEL_NEON_LANES_STEP uint8x16x4_t ld4q_u8(const uint8_t* p) {
#if QEL_NEON_LANES_SSSE3
  // Each vector to [c0 x4 | c1 x4 | c2 x4 | c3 x4], then a 4 x 4 transpose
  // of 32-bit groups.
  const __m128i m = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i v0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), m);
  const __m128i v1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), m);
  const __m128i v2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), m);
  const __m128i v3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), m);
  const __m128i t0 = _mm_unpacklo_epi32(v0, v1), t1 = _mm_unpackhi_epi32(v0, v1);
  const __m128i t2 = _mm_unpacklo_epi32(v2, v3), t3 = _mm_unpackhi_epi32(v2, v3);
  uint8x16x4_t r;
  r.val[0] = neon(_mm_unpacklo_epi64(t0, t2));
  r.val[1] = neon(_mm_unpackhi_epi64(t0, t2));
  r.val[2] = neon(_mm_unpacklo_epi64(t1, t3));
  r.val[3] = neon(_mm_unpackhi_epi64(t1, t3));
  return r;
#else
  return vld4q_u8(p);
#endif
}

// Four planes into 64 bytes of 16 four-byte pixels.
QEL_NEON_LANES_STEP void st4q_u8(uint8_t* p, uint8x16x4_t v) {
#if QEL_NEON_LANES_SSSE3
  const __m128i a = x86(v.val[0]), b = x86(v.val[1]), c = x86(v.val[2]), d = x86(v.val[3]);
  const __m128i t0 = _mm_unpacklo_epi8(a, b), t1 = _mm_unpackhi_epi8(a, b);
  const __m128i t2 = _mm_unpacklo_epi8(c, d), t3 = _mm_unpackhi_epi8(c, d);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(t0, t2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi16(t0, t2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_unpacklo_epi16(t1, t3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), _mm_unpackhi_epi16(t1, t3));
#else
  vst4q_u8(p, v);
#endif
}

#undef QEL_NEON_LANES_STEP
#undef QEL_NEON_LANES_INLINE

}  // namespace qel_neon_lanes
