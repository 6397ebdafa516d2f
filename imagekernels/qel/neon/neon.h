// One NEON header for the whole kernel library.
//
// On Arm this is <arm_neon.h>. Elsewhere the same intrinsics come from SIMDe
// with native aliases, plus the few that SIMDe 0.7.4 lacks or does not round
// the way NEON does. Kernels include only this file and compile unchanged on
// both. No SIMDE_FAST_* option is set: they change NaN and conversion rules.
#pragma once

#if defined(__ARM_NEON) || defined(__aarch64__)

#include <arm_neon.h>

#else  // SIMDe on x86

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>

#if defined(__SSE2__)
#include "qel/neon/x86/VectorCast.h"
#include "qel/neon/x86/WidenNarrow.h"
#endif
#if defined(__SSSE3__)
#include "qel/neon/x86/Interleave.h"
#endif
#if defined(__SSE4_1__)
#include "qel/neon/x86/RoundingMultiply.h"
#include "qel/neon/x86/FloatConvert.h"
#include "qel/neon/x86/Transpose.h"
#endif

#include <cmath>
#include <cstdint>
#include <limits>

namespace qel_neon_shim {

// Float to int with NEON's rules: NaN gives 0, out of range saturates.
inline int32_t satS32(double v) {
  // NaN is the only value that compares unequal to itself. It maps to 0, as NEON's conversions do,
  // before any range test can see it.
  if (v != v) return 0;
  // 2147483647.0 is exact in double, so every value from there up saturates. For example, 3e9
  // gives INT32_MAX instead of the undefined result a plain cast would give.
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  // Only values strictly inside the int32 range reach this cast, which truncates toward zero, e.g.
  // -2.7 gives -2 and 2.7 gives 2.
  return static_cast<int32_t>(v);
}
// Unsigned form of satS32: NaN, zero and every negative value give 0, e.g. -0.5 gives 0, and
// anything from 4294967295.0 up saturates to UINT32_MAX.
inline uint32_t satU32(double v) {
  if (v != v || v <= 0.0) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

// Spills the four lanes to an array, applies op to each lane as a scalar and reloads them. The
// conversions below that have no direct vector form use this and its int variants.
template <typename Op>
inline float32x4_t mapF32(float32x4_t a, Op op) {
  float in[4], out[4];
  vst1q_f32(in, a);
  for (int i = 0; i < 4; ++i) out[i] = op(in[i]);
  return vld1q_f32(out);
}
template <typename Op>
inline int32x4_t mapS32(float32x4_t a, Op op) {
  float in[4];
  int32_t out[4];
  vst1q_f32(in, a);
  for (int i = 0; i < 4; ++i) out[i] = op(in[i]);
  return vld1q_s32(out);
}
template <typename Op>
inline uint32x4_t mapU32(float32x4_t a, Op op) {
  float in[4];
  uint32_t out[4];
  vst1q_f32(in, a);
  for (int i = 0; i < 4; ++i) out[i] = op(in[i]);
  return vld1q_u32(out);
}

// a + b * c with one rounding, whatever the build flags.
#if defined(__FMA__)
inline float32x4_t fmaq_f32(float32x4_t a, float32x4_t b, float32x4_t c) {
  using x86::bitCast;
  // _mm_fmadd_ps computes its first two operands' product plus the third, so b and c go first and
  // a last to give NEON's a + b * c.
  return bitCast<float32x4_t>(_mm_fmadd_ps(bitCast<__m128>(b), bitCast<__m128>(c), bitCast<__m128>(a)));
}
#else
// std::fmaf keeps the single rounding per lane even when no FMA instruction is available, so
// results match the __FMA__ build bit for bit.
inline float32x4_t fmaq_f32(float32x4_t a, float32x4_t b, float32x4_t c) {
  float fa[4], fb[4], fc[4], r[4];
  vst1q_f32(fa, a);
  vst1q_f32(fb, b);
  vst1q_f32(fc, c);
  for (int i = 0; i < 4; ++i) r[i] = std::fmaf(fb[i], fc[i], fa[i]);
  return vld1q_f32(r);
}
#endif
inline float32x4_t fmaq_n_f32(float32x4_t a, float32x4_t b, float n) {
  return fmaq_f32(a, b, vdupq_n_f32(n));
}
// a - b * c with one rounding.
inline float32x4_t fmsq_f32(float32x4_t a, float32x4_t b, float32x4_t c) {
  // Negating b is exact, so a + (-b) * c with one rounding equals a - b * c with one rounding.
  return fmaq_f32(a, vnegq_f32(b), c);
}

#if !defined(__SSE4_1__)
// Converting to double is exact. std::round rounds halves away from zero, e.g. 2.5 gives 3 and
// -2.5 gives -3, then satS32 handles NaN and range. With SSE4.1 the vector form further down is
// used instead.
inline int32x4_t cvtaq_s32_f32(float32x4_t a) {
  return mapS32(a, [](float v) { return satS32(std::round(static_cast<double>(v))); });
}
#endif
inline uint32x4_t cvtaq_u32_f32(float32x4_t a) {
  return mapU32(a, [](float v) { return satU32(std::round(static_cast<double>(v))); });
}
inline int32x4_t cvtnq_s32_f32(float32x4_t a) {
  return mapS32(a, [](float v) { return satS32(std::nearbyint(static_cast<double>(v))); });
}
inline uint32x4_t cvtnq_u32_f32(float32x4_t a) {
  return mapU32(a, [](float v) { return satU32(std::nearbyint(static_cast<double>(v))); });
}
// Rounds toward minus infinity, e.g. -1.5 gives -2 and 1.5 gives 1.
inline int32x4_t cvtmq_s32_f32(float32x4_t a) {
  return mapS32(a, [](float v) { return satS32(std::floor(static_cast<double>(v))); });
}
// Rounds toward plus infinity, e.g. -1.5 gives -1 and 1.5 gives 2.
inline int32x4_t cvtpq_s32_f32(float32x4_t a) {
  return mapS32(a, [](float v) { return satS32(std::ceil(static_cast<double>(v))); });
}
#if !defined(__SSE4_1__)
inline float32x4_t rndaq_f32(float32x4_t a) {
  return mapF32(a, [](float v) { return std::round(v); });
}
#endif
// Fixed point: v * 2^n exactly, then truncated toward zero and saturated.
inline int32x4_t cvtq_n_s32_f32(float32x4_t a, int n) {
  // Scaling a float by 2^n in double is exact for these exponents, so only the final truncation
  // rounds. For example, 1.75 with n = 2 gives 7, and -1.3 with n = 1 gives -2.
  return mapS32(a, [n](float v) { return satS32(std::ldexp(static_cast<double>(v), n)); });
}
inline uint32x4_t cvtq_n_u32_f32(float32x4_t a, int n) {
  return mapU32(a, [n](float v) { return satU32(std::ldexp(static_cast<double>(v), n)); });
}

// Replaces lane `lane` of the three vectors with p[0], p[1] and p[2] and keeps every other lane.
// lane must be 0..15; it is not checked.
inline uint8x16x3_t ld3q_lane_u8(const uint8_t* p, uint8x16x3_t v, int lane) {
  uint8_t a[16], b[16], c[16];
  vst1q_u8(a, v.val[0]);
  vst1q_u8(b, v.val[1]);
  vst1q_u8(c, v.val[2]);
  a[lane] = p[0];
  b[lane] = p[1];
  c[lane] = p[2];
  v.val[0] = vld1q_u8(a);
  v.val[1] = vld1q_u8(b);
  v.val[2] = vld1q_u8(c);
  return v;
}
// Eight-lane form of ld3q_lane_u8; lane must be 0..7.
inline uint8x8x3_t ld3_lane_u8(const uint8_t* p, uint8x8x3_t v, int lane) {
  uint8_t a[8], b[8], c[8];
  vst1_u8(a, v.val[0]);
  vst1_u8(b, v.val[1]);
  vst1_u8(c, v.val[2]);
  a[lane] = p[0];
  b[lane] = p[1];
  c[lane] = p[2];
  v.val[0] = vld1_u8(a);
  v.val[1] = vld1_u8(b);
  v.val[2] = vld1_u8(c);
  return v;
}

// Structure loads and stores. SIMDe builds them lane by lane, which is slow
// and, for the three-way loads, reported as maybe-uninitialized by GCC under
// -mavx2. With SSSE3 they are byte shuffles (x86/Interleave.h); without it
// the three-way loads are plain deinterleaving loops.
#if defined(__SSSE3__)
inline uint8x8x2_t ld2_u8(const uint8_t* p) { return x86::loadD<2, 1, uint8x8x2_t>(p); }
// The second template argument follows the element size in bytes (1, 2 or 4), and the first is the
// number of interleaved planes.
inline uint8x8x3_t ld3_u8(const uint8_t* p) { return x86::loadD<3, 1, uint8x8x3_t>(p); }
inline uint16x4x3_t ld3_u16(const uint16_t* p) { return x86::loadD<3, 2, uint16x4x3_t>(p); }
inline uint8x16x3_t ld3q_u8(const uint8_t* p) { return x86::loadQ<3, 1, uint8x16x3_t>(p); }
inline uint16x8x3_t ld3q_u16(const uint16_t* p) { return x86::loadQ<3, 2, uint16x8x3_t>(p); }
inline uint32x4x3_t ld3q_u32(const uint32_t* p) { return x86::loadQ<3, 4, uint32x4x3_t>(p); }
inline float32x4x3_t ld3q_f32(const float* p) { return x86::loadQ<3, 4, float32x4x3_t>(p); }
inline uint8x16x4_t ld4q_u8(const uint8_t* p) { return x86::load4Bytes<uint8x16x4_t>(p); }
inline void st2_u8(uint8_t* p, uint8x8x2_t v) { x86::storeD<2, 1>(p, v); }
inline void st3_u8(uint8_t* p, uint8x8x3_t v) { x86::storeD<3, 1>(p, v); }
inline void st3q_u8(uint8_t* p, uint8x16x3_t v) { x86::storeQ<3, 1>(p, v); }
inline void st3q_u16(uint16_t* p, uint16x8x3_t v) { x86::storeQ<3, 2>(p, v); }
inline void st3q_u32(uint32_t* p, uint32x4x3_t v) { x86::storeQ<3, 4>(p, v); }
inline void st3q_f32(float* p, float32x4x3_t v) { x86::storeQ<3, 4>(p, v); }
inline void st4q_u8(uint8_t* p, uint8x16x4_t v) { x86::store4Bytes(p, v); }
#else
// Reads 3 * N elements from p and sends every third element, starting at offsets 0, 1 and 2, to
// planes val[0], val[1] and val[2].
template <typename T, int N, typename V, typename Load>
inline V ld3(const T* p, Load load) {
  T a[N], b[N], c[N];
  for (int i = 0; i < N; ++i) {
    a[i] = p[3 * i];
    b[i] = p[3 * i + 1];
    c[i] = p[3 * i + 2];
  }
  V v;
  v.val[0] = load(a);
  v.val[1] = load(b);
  v.val[2] = load(c);
  return v;
}
inline uint8x16x3_t ld3q_u8(const uint8_t* p) {
  return ld3<uint8_t, 16, uint8x16x3_t>(p, [](const uint8_t* q) { return vld1q_u8(q); });
}
inline uint8x8x3_t ld3_u8(const uint8_t* p) {
  return ld3<uint8_t, 8, uint8x8x3_t>(p, [](const uint8_t* q) { return vld1_u8(q); });
}
inline uint16x8x3_t ld3q_u16(const uint16_t* p) {
  return ld3<uint16_t, 8, uint16x8x3_t>(p, [](const uint16_t* q) { return vld1q_u16(q); });
}
inline uint16x4x3_t ld3_u16(const uint16_t* p) {
  return ld3<uint16_t, 4, uint16x4x3_t>(p, [](const uint16_t* q) { return vld1_u16(q); });
}
inline uint32x4x3_t ld3q_u32(const uint32_t* p) {
  return ld3<uint32_t, 4, uint32x4x3_t>(p, [](const uint32_t* q) { return vld1q_u32(q); });
}
#endif

// Saturating rounding doubling multiply-high. SIMDe's lane loop returns
// INT32_MIN instead of INT32_MAX for INT32_MIN x INT32_MIN, and GCC leaves it
// scalar inside larger kernels.
#if defined(__SSE4_1__)
inline int32x4_t qrdmulhq_s32(int32x4_t a, int32x4_t b) {
  return x86::fromXmm<int32x4_t>(x86::roundingDoublingMulHigh(x86::toXmm(a), x86::toXmm(b)));
}
inline int32x4_t qrdmulhq_n_s32(int32x4_t a, int32_t n) {
  return x86::fromXmm<int32x4_t>(x86::roundingDoublingMulHighBy(x86::toXmm(a), n));
}
#else
// Scalar form: (x * y + 2^30) >> 31 equals 2xy / 2^32 rounded. The shift floors negative sums.
inline int32x4_t qrdmulhq_s32(int32x4_t a, int32x4_t b) {
  int32_t x[4], y[4], r[4];
  vst1q_s32(x, a);
  vst1q_s32(y, b);
  for (int i = 0; i < 4; ++i) {
    // INT32_MIN x INT32_MIN gives (2^62 + 2^30) >> 31 = 2^31, the one result above INT32_MAX. The
    // most negative product, INT32_MIN x INT32_MAX, gives -2^31 + 1, so only the upper clamp is
    // needed.
    const int64_t v = (static_cast<int64_t>(x[i]) * y[i] + (int64_t(1) << 30)) >> 31;
    r[i] = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
  }
  return vld1q_s32(r);
}
inline int32x4_t qrdmulhq_n_s32(int32x4_t a, int32_t n) { return qrdmulhq_s32(a, vdupq_n_s32(n)); }
#endif

// SIMDe's unsigned truncation gives 2^31 for every value in [2^31, 2^32).
#if defined(__SSE4_1__)
inline uint32x4_t cvtq_u32_f32(float32x4_t a) {
  return x86::fromXmm<uint32x4_t>(x86::truncToU32(x86::bitCast<__m128>(a)));
}
#else
// satU32 truncates over the full unsigned range, e.g. 3e9 gives 3000000000 instead of 2^31.
// Negatives and NaN give 0.
inline uint32x4_t cvtq_u32_f32(float32x4_t a) {
  return mapU32(a, [](float v) { return satU32(static_cast<double>(v)); });
}
#endif

#if defined(__SSE4_1__)
inline int32x4_t cvtq_s32_f32(float32x4_t a) {
  return x86::fromXmm<int32x4_t>(x86::truncToS32(x86::bitCast<__m128>(a)));
}
inline float32x4_t cvtq_f32_u32(uint32x4_t a) { return x86::bitCast<float32x4_t>(x86::u32ToFloat(x86::toXmm(a))); }
inline float32x4_t rndaq_f32(float32x4_t a) {
  return x86::bitCast<float32x4_t>(x86::roundHalfAway(x86::bitCast<__m128>(a)));
}
// rndaq_f32 leaves an integral float, so the truncating conversion that follows adds no further
// rounding. For example, -2.5 becomes -3.0 and then -3.
inline int32x4_t cvtaq_s32_f32(float32x4_t a) { return cvtq_s32_f32(rndaq_f32(a)); }
#endif

#if defined(__SSE4_1__)
// Defines one vtrnq replacement per vector pair type. The helper splits a and b into even and odd
// results, which become val[0] and val[1]. MemberOf<VX2> is the type of those members.
#define QEL_X86_TRN(name, VX2, how)                                             \
  inline VX2 name(x86::MemberOf<VX2> a, x86::MemberOf<VX2> b) {                 \
    __m128i even, odd;                                                          \
    x86::how(x86::toXmm(a), x86::toXmm(b), even, odd);                          \
    VX2 r;                                                                      \
    r.val[0] = x86::fromXmm<x86::MemberOf<VX2>>(even);                          \
    r.val[1] = x86::fromXmm<x86::MemberOf<VX2>>(odd);                           \
    return r;                                                                   \
  }
// The signed and unsigned variants share one helper per lane width, since a transpose only moves
// lanes.
QEL_X86_TRN(trnq_u8, uint8x16x2_t, trnBytes)
QEL_X86_TRN(trnq_s8, int8x16x2_t, trnBytes)
QEL_X86_TRN(trnq_u16, uint16x8x2_t, trnHalfwords)
QEL_X86_TRN(trnq_s16, int16x8x2_t, trnHalfwords)
QEL_X86_TRN(trnq_u32, uint32x4x2_t, trnWords)
QEL_X86_TRN(trnq_s32, int32x4x2_t, trnWords)
#undef QEL_X86_TRN
#endif

// Division (SIMDe 0.7.4 lacks vdivq_f32): IEEE single-precision quotients.
inline float32x4_t divq_f32(float32x4_t a, float32x4_t b) {
  // One IEEE single-precision division per lane. A zero divisor gives an infinity or NaN per that
  // standard instead of a trap.
  return x86::bitCast<float32x4_t>(_mm_div_ps(x86::bitCast<__m128>(a), x86::bitCast<__m128>(b)));
}

}  // namespace qel_neon_shim

#undef vfmaq_f32
#undef vfmaq_n_f32
// These macros send the NEON names that kernels call to the shim above. Each SIMDe alias that
// would clash is removed with #undef before the name is redefined.
#define vfmaq_f32(a, b, c) qel_neon_shim::fmaq_f32((a), (b), (c))
#define vfmaq_n_f32(a, b, n) qel_neon_shim::fmaq_n_f32((a), (b), (n))
#define vfmsq_f32(a, b, c) qel_neon_shim::fmsq_f32((a), (b), (c))
#define vcvtaq_s32_f32(a) qel_neon_shim::cvtaq_s32_f32(a)
#define vcvtaq_u32_f32(a) qel_neon_shim::cvtaq_u32_f32(a)
#define vcvtnq_s32_f32(a) qel_neon_shim::cvtnq_s32_f32(a)
#define vcvtnq_u32_f32(a) qel_neon_shim::cvtnq_u32_f32(a)
#define vcvtmq_s32_f32(a) qel_neon_shim::cvtmq_s32_f32(a)
#define vcvtpq_s32_f32(a) qel_neon_shim::cvtpq_s32_f32(a)
#define vrndaq_f32(a) qel_neon_shim::rndaq_f32(a)
#define vcvtq_n_s32_f32(a, n) qel_neon_shim::cvtq_n_s32_f32((a), (n))
#define vcvtq_n_u32_f32(a, n) qel_neon_shim::cvtq_n_u32_f32((a), (n))
#undef vcvtq_u32_f32
// The unsigned truncation is redirected on every x86 build, to the SSE4.1 helper or to the satU32
// loop.
#define vcvtq_u32_f32(a) qel_neon_shim::cvtq_u32_f32(a)
#define vld3q_lane_u8(p, v, lane) qel_neon_shim::ld3q_lane_u8((p), (v), (lane))
#define vld3_lane_u8(p, v, lane) qel_neon_shim::ld3_lane_u8((p), (v), (lane))
// Built from parts: r stays as the low half and the rounded narrowing of a becomes the high half.
#define vrshrn_high_n_u16(r, a, n) vcombine_u8((r), vrshrn_n_u16((a), (n)))
#undef vdivq_f32
#define vdivq_f32(a, b) qel_neon_shim::divq_f32((a), (b))
#undef vld3q_u8
#undef vld3_u8
#undef vld3q_u16
#undef vld3_u16
#undef vld3q_u32
// The three-way loads are redirected on every x86 build, to the SSSE3 shuffles or to the plain
// deinterleaving loops.
#define vld3q_u8(p) qel_neon_shim::ld3q_u8(p)
#define vld3_u8(p) qel_neon_shim::ld3_u8(p)
#define vld3q_u16(p) qel_neon_shim::ld3q_u16(p)
#define vld3_u16(p) qel_neon_shim::ld3_u16(p)
#define vld3q_u32(p) qel_neon_shim::ld3q_u32(p)
#if defined(__SSSE3__)
#undef vld2_u8
#undef vld3q_f32
#undef vld4q_u8
#undef vst2_u8
#undef vst3_u8
#undef vst3q_u8
#undef vst3q_u16
#undef vst3q_u32
#undef vst3q_f32
#undef vst4q_u8
// Only SSSE3 builds replace these two- and four-way loads and the stores. Without SSSE3 they stay
// SIMDe's own.
#define vld2_u8(p) qel_neon_shim::ld2_u8(p)
#define vld3q_f32(p) qel_neon_shim::ld3q_f32(p)
#define vld4q_u8(p) qel_neon_shim::ld4q_u8(p)
#define vst2_u8(p, v) qel_neon_shim::st2_u8((p), (v))
#define vst3_u8(p, v) qel_neon_shim::st3_u8((p), (v))
#define vst3q_u8(p, v) qel_neon_shim::st3q_u8((p), (v))
#define vst3q_u16(p, v) qel_neon_shim::st3q_u16((p), (v))
#define vst3q_u32(p, v) qel_neon_shim::st3q_u32((p), (v))
#define vst3q_f32(p, v) qel_neon_shim::st3q_f32((p), (v))
#define vst4q_u8(p, v) qel_neon_shim::st4q_u8((p), (v))
#endif
#if defined(__SSE2__)
#undef vmull_u16
#undef vmull_n_u16
#undef vmlal_n_u16
#undef vmull_n_s16
#undef vmlal_n_s16
// The widening multiplies are defined outside this file, in the x86 headers included above under
// the same SSE2 condition.
#define vmull_u16(a, b) qel_neon_shim::mull_u16((a), (b))
#define vmull_n_u16(a, b) qel_neon_shim::mull_n_u16((a), (b))
#define vmlal_n_u16(a, b, c) qel_neon_shim::mlal_n_u16((a), (b), (c))
#define vmull_n_s16(a, b) qel_neon_shim::mull_n_s16((a), (b))
#define vmlal_n_s16(a, b, c) qel_neon_shim::mlal_n_s16((a), (b), (c))
#endif
#if defined(__SSE4_1__)
#undef vmovl_u8
#undef vmovl_s8
#undef vmovl_u16
#undef vmovl_s16
#undef vmovl_u32
#undef vmovl_s32
#undef vmovn_u16
#undef vmovn_u32
#undef vmovn_s32
#undef vqmovn_u16
#undef vqmovn_u32
#undef vqmovun_s16
#undef vqmovun_s32
#undef vaddl_u8
#undef vaddl_u16
#undef vaddw_u8
#undef vaddw_u16
#undef vsubw_u8
#undef vmull_u8
#undef vrshrn_n_u16
#undef vrshrn_n_u32
#undef vmlal_u8
// Widen, narrow and widening-add steps go to shim forms only when SSE4.1 is available. Otherwise
// SIMDe's versions remain.
#define vmovl_u8(a) qel_neon_shim::movl_u8(a)
#define vmovl_s8(a) qel_neon_shim::movl_s8(a)
#define vmovl_u16(a) qel_neon_shim::movl_u16(a)
#define vmovl_s16(a) qel_neon_shim::movl_s16(a)
#define vmovl_u32(a) qel_neon_shim::movl_u32(a)
#define vmovl_s32(a) qel_neon_shim::movl_s32(a)
#define vmovn_u16(a) qel_neon_shim::movn_u16(a)
#define vmovn_u32(a) qel_neon_shim::movn_u32(a)
#define vmovn_s32(a) qel_neon_shim::movn_s32(a)
#define vqmovn_u16(a) qel_neon_shim::qmovn_u16(a)
#define vqmovn_u32(a) qel_neon_shim::qmovn_u32(a)
#define vqmovun_s16(a) qel_neon_shim::qmovun_s16(a)
#define vqmovun_s32(a) qel_neon_shim::qmovun_s32(a)
#define vaddl_u8(a, b) qel_neon_shim::addl_u8((a), (b))
#define vaddl_u16(a, b) qel_neon_shim::addl_u16((a), (b))
#define vaddw_u8(a, b) qel_neon_shim::addw_u8((a), (b))
#define vaddw_u16(a, b) qel_neon_shim::addw_u16((a), (b))
#define vsubw_u8(a, b) qel_neon_shim::subw_u8((a), (b))
#define vmull_u8(a, b) qel_neon_shim::mull_u8((a), (b))
#define vrshrn_n_u16(a, b) qel_neon_shim::rshrn_n_u16((a), (b))
#define vrshrn_n_u32(a, b) qel_neon_shim::rshrn_n_u32((a), (b))
#define vmlal_u8(a, b, c) qel_neon_shim::mlal_u8((a), (b), (c))
#endif
#if defined(__SSE4_1__)
#undef vcvtq_s32_f32
#undef vcvtq_f32_u32
// Signed truncation and unsigned-to-float conversion use the SSE4.1 helpers. cvtaq_s32_f32 above
// depends on this signed truncation.
#define vcvtq_s32_f32(a) qel_neon_shim::cvtq_s32_f32(a)
#define vcvtq_f32_u32(a) qel_neon_shim::cvtq_f32_u32(a)
#endif
#if defined(__SSE4_1__)
#undef vtrnq_u8
#undef vtrnq_s8
#undef vtrnq_u16
#undef vtrnq_s16
#undef vtrnq_u32
#undef vtrnq_s32
// Transposes map to the macro-built functions above, with the same SSE4.1 condition as their
// definitions.
#define vtrnq_u8(a, b) qel_neon_shim::trnq_u8((a), (b))
#define vtrnq_s8(a, b) qel_neon_shim::trnq_s8((a), (b))
#define vtrnq_u16(a, b) qel_neon_shim::trnq_u16((a), (b))
#define vtrnq_s16(a, b) qel_neon_shim::trnq_s16((a), (b))
#define vtrnq_u32(a, b) qel_neon_shim::trnq_u32((a), (b))
#define vtrnq_s32(a, b) qel_neon_shim::trnq_s32((a), (b))
#endif
#undef vqrdmulhq_s32
#undef vqrdmulhq_n_s32
// The saturating doubling multiply is redirected on every x86 build. The SSE4.1 helper or the
// int64 loop replaces SIMDe's INT32_MIN x INT32_MIN result.
#define vqrdmulhq_s32(a, b) qel_neon_shim::qrdmulhq_s32((a), (b))
#define vqrdmulhq_n_s32(a, n) qel_neon_shim::qrdmulhq_n_s32((a), (n))

#endif
