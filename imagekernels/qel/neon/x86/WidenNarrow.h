// x86 forms of NEON's widening and narrowing intrinsics. SIMDe builds these
// through its 64-bit vector types lane by lane, which GCC turns into chains
// of shifts, masks and repacks; each is one or two instructions here. Every
// form gives NEON's result for every input. The 16-bit widening multiplies
// need only SSE2 (SIMDe's own multiply 16-bit lanes as signed 32-bit ones,
// which overflows for large unsigned products); the rest need SSE4.1.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "qel/neon/x86/VectorCast.h"

namespace qel_neon_shim {
namespace x86 {

#if defined(__SSE4_1__)
// Keeps byte or halfword 0, 2, 4, ... (the low half of each wider lane) in
// the low 8 bytes.
inline __m128i narrowBytes(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -128, -128, -128, -128, -128, -128, -128, -128));
}
inline __m128i narrowHalfwords(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -128, -128, -128, -128, -128, -128, -128, -128));
}

#endif

// a * b of the low four 16-bit lanes as full 32-bit products (SSE2).
inline __m128i mulWideU16(__m128i a, __m128i b) {
  return _mm_unpacklo_epi16(_mm_mullo_epi16(a, b), _mm_mulhi_epu16(a, b));
}
inline __m128i mulWideS16(__m128i a, __m128i b) {
  return _mm_unpacklo_epi16(_mm_mullo_epi16(a, b), _mm_mulhi_epi16(a, b));
}

}  // namespace x86

inline uint32x4_t mull_u16(uint16x4_t a, uint16x4_t b) {
  return x86::fromXmm<uint32x4_t>(x86::mulWideU16(x86::lowToXmm(a), x86::lowToXmm(b)));
}
inline uint32x4_t mull_n_u16(uint16x4_t a, uint16_t n) {
  return x86::fromXmm<uint32x4_t>(x86::mulWideU16(x86::lowToXmm(a), _mm_set1_epi16(static_cast<int16_t>(n))));
}
inline uint32x4_t mlal_n_u16(uint32x4_t acc, uint16x4_t a, uint16_t n) {
  return x86::fromXmm<uint32x4_t>(_mm_add_epi32(x86::toXmm(acc), x86::toXmm(mull_n_u16(a, n))));
}
inline int32x4_t mull_n_s16(int16x4_t a, int16_t n) {
  return x86::fromXmm<int32x4_t>(x86::mulWideS16(x86::lowToXmm(a), _mm_set1_epi16(n)));
}
inline int32x4_t mlal_n_s16(int32x4_t acc, int16x4_t a, int16_t n) {
  return x86::fromXmm<int32x4_t>(_mm_add_epi32(x86::toXmm(acc), x86::toXmm(mull_n_s16(a, n))));
}

#if defined(__SSE4_1__)
#define QEL_X86_WIDEN(name, R, A, op) \
  inline R name(A a) { return x86::fromXmm<R>(op(x86::lowToXmm(a))); }
QEL_X86_WIDEN(movl_u8, uint16x8_t, uint8x8_t, _mm_cvtepu8_epi16)
QEL_X86_WIDEN(movl_s8, int16x8_t, int8x8_t, _mm_cvtepi8_epi16)
QEL_X86_WIDEN(movl_u16, uint32x4_t, uint16x4_t, _mm_cvtepu16_epi32)
QEL_X86_WIDEN(movl_s16, int32x4_t, int16x4_t, _mm_cvtepi16_epi32)
QEL_X86_WIDEN(movl_u32, uint64x2_t, uint32x2_t, _mm_cvtepu32_epi64)
QEL_X86_WIDEN(movl_s32, int64x2_t, int32x2_t, _mm_cvtepi32_epi64)
#undef QEL_X86_WIDEN

inline uint16x8_t addl_u8(uint8x8_t a, uint8x8_t b) {
  return x86::fromXmm<uint16x8_t>(
      _mm_add_epi16(_mm_cvtepu8_epi16(x86::lowToXmm(a)), _mm_cvtepu8_epi16(x86::lowToXmm(b))));
}
inline uint32x4_t addl_u16(uint16x4_t a, uint16x4_t b) {
  return x86::fromXmm<uint32x4_t>(
      _mm_add_epi32(_mm_cvtepu16_epi32(x86::lowToXmm(a)), _mm_cvtepu16_epi32(x86::lowToXmm(b))));
}
inline uint16x8_t addw_u8(uint16x8_t a, uint8x8_t b) {
  return x86::fromXmm<uint16x8_t>(_mm_add_epi16(x86::toXmm(a), _mm_cvtepu8_epi16(x86::lowToXmm(b))));
}
inline uint32x4_t addw_u16(uint32x4_t a, uint16x4_t b) {
  return x86::fromXmm<uint32x4_t>(_mm_add_epi32(x86::toXmm(a), _mm_cvtepu16_epi32(x86::lowToXmm(b))));
}
inline uint16x8_t subw_u8(uint16x8_t a, uint8x8_t b) {
  return x86::fromXmm<uint16x8_t>(_mm_sub_epi16(x86::toXmm(a), _mm_cvtepu8_epi16(x86::lowToXmm(b))));
}

inline uint16x8_t mull_u8(uint8x8_t a, uint8x8_t b) {
  return x86::fromXmm<uint16x8_t>(
      _mm_mullo_epi16(_mm_cvtepu8_epi16(x86::lowToXmm(a)), _mm_cvtepu8_epi16(x86::lowToXmm(b))));
}
inline uint16x8_t mlal_u8(uint16x8_t acc, uint8x8_t a, uint8x8_t b) {
  return x86::fromXmm<uint16x8_t>(_mm_add_epi16(x86::toXmm(acc), x86::toXmm(mull_u8(a, b))));
}
inline uint8x8_t movn_u16(uint16x8_t a) { return x86::lowFromXmm<uint8x8_t>(x86::narrowBytes(x86::toXmm(a))); }
inline uint16x4_t movn_u32(uint32x4_t a) {
  return x86::lowFromXmm<uint16x4_t>(x86::narrowHalfwords(x86::toXmm(a)));
}
inline int16x4_t movn_s32(int32x4_t a) { return x86::lowFromXmm<int16x4_t>(x86::narrowHalfwords(x86::toXmm(a))); }
inline uint8x8_t qmovn_u16(uint16x8_t a) {
  const __m128i m = _mm_min_epu16(x86::toXmm(a), _mm_set1_epi16(255));
  return x86::lowFromXmm<uint8x8_t>(_mm_packus_epi16(m, m));
}
inline uint16x4_t qmovn_u32(uint32x4_t a) {
  const __m128i m = _mm_min_epu32(x86::toXmm(a), _mm_set1_epi32(65535));
  return x86::lowFromXmm<uint16x4_t>(_mm_packus_epi32(m, m));
}
inline uint8x8_t qmovun_s16(int16x8_t a) {
  const __m128i x = x86::toXmm(a);
  return x86::lowFromXmm<uint8x8_t>(_mm_packus_epi16(x, x));
}
inline uint16x4_t qmovun_s32(int32x4_t a) {
  const __m128i x = x86::toXmm(a);
  return x86::lowFromXmm<uint16x4_t>(_mm_packus_epi32(x, x));
}

// Rounding narrowing shifts, 1 <= n <= half the lane width: the rounding add
// may wrap in the wide lane, but only in a bit that the narrowing drops.
inline uint8x8_t rshrn_n_u16(uint16x8_t a, int n) {
  const __m128i r = _mm_add_epi16(x86::toXmm(a), _mm_set1_epi16(static_cast<int16_t>(1 << (n - 1))));
  return x86::lowFromXmm<uint8x8_t>(x86::narrowBytes(_mm_srli_epi16(r, n)));
}
inline uint16x4_t rshrn_n_u32(uint32x4_t a, int n) {
  const __m128i r = _mm_add_epi32(x86::toXmm(a), _mm_set1_epi32(1 << (n - 1)));
  return x86::lowFromXmm<uint16x4_t>(x86::narrowHalfwords(_mm_srli_epi32(r, n)));
}

#endif  // __SSE4_1__

}  // namespace qel_neon_shim
