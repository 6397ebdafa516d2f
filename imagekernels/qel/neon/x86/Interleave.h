// x86 forms of NEON's structure loads and stores (vld2/3/4, vst2/3/4): the
// members are gathered with byte shuffles instead of lane by lane. Each form
// reads and writes exactly the bytes of its structure run, no more.
//
// Three- and two-way forms are one byte permutation each: every output
// register byte names the run byte it takes, and a register is the OR of one
// shuffle per input register. The tables are built at compile time from the
// NEON layout rule, so a form cannot disagree with its definition lane by
// lane. Four-way forms use a 4 x 4 word transpose, cheaper than 16 shuffles.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <type_traits>
#include <utility>

#include "qel/neon/x86/VectorCast.h"

namespace qel_neon_shim {
namespace x86 {

// The vector type of a structure's members.
template <typename VN>
using MemberOf = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<VN&>().val[0])>>;

// Byte b (0..15) of the lane-byte numbering of member c of an N-way run of
// E-byte elements lies at run byte (N * lane + c) * E + byte within the lane.
constexpr int memberByteInRun(int N, int E, int c, int b) { return (N * (b / E) + c) * E + b % E; }

// Loads of 128-bit members: N input blocks of 16 run bytes, output register
// r is member r.
template <int N, int E>
struct DeinterleaveQ {
  static constexpr int kIn = N, kOut = N;
  static constexpr int source(int r, int b) { return memberByteInRun(N, E, r, b); }
};

// Loads of 64-bit members: 8N run bytes; output register r holds members 2r
// (low half) and 2r + 1 (high half).
template <int N, int E>
struct DeinterleaveD {
  static constexpr int kIn = (8 * N + 15) / 16, kOut = (N + 1) / 2;
  static constexpr int source(int r, int b) {
    return 2 * r + b / 8 < N ? memberByteInRun(N, E, 2 * r + b / 8, b % 8) : -1;
  }
};

// Stores of 128-bit members: input register c is member c (numbered as run
// bytes 16c ..), output register s is run block s.
template <int N, int E>
struct InterleaveQ {
  static constexpr int kIn = N, kOut = N;
  static constexpr int source(int s, int j) {
    return ((16 * s + j) / E % N) * 16 + (16 * s + j) / E / N * E + (16 * s + j) % E;
  }
};

// Stores of 64-bit members: input register r holds members 2r and 2r + 1,
// output register s is run block s (the last one may be half used).
template <int N, int E>
struct InterleaveD {
  static constexpr int kIn = (N + 1) / 2, kOut = (8 * N + 15) / 16;
  static constexpr int source(int s, int j) {
    return 16 * s + j >= 8 * N ? -1
                               : ((16 * s + j) / E % N / 2) * 16 + ((16 * s + j) / E % N % 2) * 8 +
                                     (16 * s + j) / E / N * E + (16 * s + j) % E;
  }
};

// Shuffle controls of a layout: mask[r][s] moves the bytes that output r
// takes from input s into place (-128 clears a byte); used[r][s] tells
// whether input s contributes to output r at all.
template <class Layout>
struct PermuteMasks {
  alignas(16) int8_t mask[Layout::kOut][Layout::kIn][16];
  bool used[Layout::kOut][Layout::kIn];
  constexpr PermuteMasks() : mask(), used() {
    for (int r = 0; r < Layout::kOut; ++r)
      for (int s = 0; s < Layout::kIn; ++s) {
        used[r][s] = false;
        for (int b = 0; b < 16; ++b) {
          const int at = Layout::source(r, b);
          const bool here = at >= 0 && at / 16 == s;
          mask[r][s][b] = here ? static_cast<int8_t>(at % 16) : static_cast<int8_t>(-128);
          used[r][s] = used[r][s] || here;
        }
      }
  }
};

template <class Layout>
inline constexpr PermuteMasks<Layout> kPermuteMasks{};

template <class Layout>
inline void permute(const __m128i (&in)[Layout::kIn], __m128i (&out)[Layout::kOut]) {
  constexpr const PermuteMasks<Layout>& k = kPermuteMasks<Layout>;
  for (int r = 0; r < Layout::kOut; ++r) {
    __m128i acc = _mm_setzero_si128();
    for (int s = 0; s < Layout::kIn; ++s)
      if (k.used[r][s]) acc = _mm_or_si128(acc, _mm_shuffle_epi8(in[s], loadXmm(k.mask[r][s])));
    out[r] = acc;
  }
}

// N-way load of 128-bit members (16 * N bytes).
template <int N, int E, typename VN>
inline VN loadQ(const void* p) {
  using Layout = DeinterleaveQ<N, E>;
  __m128i in[Layout::kIn], out[Layout::kOut];
  for (int s = 0; s < N; ++s) in[s] = loadXmm(static_cast<const uint8_t*>(p) + 16 * s);
  permute<Layout>(in, out);
  VN v;
  for (int c = 0; c < N; ++c) v.val[c] = fromXmm<MemberOf<VN>>(out[c]);
  return v;
}

// N-way store of 128-bit members.
template <int N, int E, typename VN>
inline void storeQ(void* p, const VN& v) {
  using Layout = InterleaveQ<N, E>;
  __m128i in[Layout::kIn], out[Layout::kOut];
  for (int c = 0; c < N; ++c) in[c] = toXmm(v.val[c]);
  permute<Layout>(in, out);
  for (int s = 0; s < N; ++s) storeXmm(static_cast<uint8_t*>(p) + 16 * s, out[s]);
}

// Reads 8 * N bytes (N = 2 or 3) as whole and half blocks.
template <int N>
inline void loadRunD(const void* p, __m128i (&in)[(8 * N + 15) / 16]) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  in[0] = loadXmm(b);
  if (N == 3) in[1] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 16));
}

// N-way load of 64-bit members (8 * N bytes).
template <int N, int E, typename VN>
inline VN loadD(const void* p) {
  using Layout = DeinterleaveD<N, E>;
  __m128i in[Layout::kIn], out[Layout::kOut];
  loadRunD<N>(p, in);
  permute<Layout>(in, out);
  using V = MemberOf<VN>;
  VN v;
  for (int c = 0; c < N; ++c) v.val[c] = c % 2 == 0 ? lowFromXmm<V>(out[c / 2]) : highFromXmm<V>(out[c / 2]);
  return v;
}

// N-way store of 64-bit members (8 * N bytes).
template <int N, int E, typename VN>
inline void storeD(void* p, const VN& v) {
  using Layout = InterleaveD<N, E>;
  __m128i in[Layout::kIn], out[Layout::kOut];
  for (int r = 0; r < Layout::kIn; ++r)
    in[r] = 2 * r + 1 < N ? _mm_unpacklo_epi64(lowToXmm(v.val[2 * r]), lowToXmm(v.val[2 * r + 1]))
                          : lowToXmm(v.val[2 * r]);
  permute<Layout>(in, out);
  uint8_t* b = static_cast<uint8_t*>(p);
  storeXmm(b, out[0]);
  if (N == 3) _mm_storel_epi64(reinterpret_cast<__m128i*>(b + 16), out[1]);
}

// Four-way byte load: each block grouped by member (one word per member),
// then the four words of each member gathered by a word transpose.
template <typename VN>
inline VN load4Bytes(const uint8_t* p) {
  const __m128i byMember = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m128i t[4];
  for (int s = 0; s < 4; ++s) t[s] = _mm_shuffle_epi8(loadXmm(p + 16 * s), byMember);
  const __m128i m01a = _mm_unpacklo_epi32(t[0], t[1]), m01b = _mm_unpacklo_epi32(t[2], t[3]);
  const __m128i m23a = _mm_unpackhi_epi32(t[0], t[1]), m23b = _mm_unpackhi_epi32(t[2], t[3]);
  using V = MemberOf<VN>;
  VN v;
  v.val[0] = fromXmm<V>(_mm_unpacklo_epi64(m01a, m01b));
  v.val[1] = fromXmm<V>(_mm_unpackhi_epi64(m01a, m01b));
  v.val[2] = fromXmm<V>(_mm_unpacklo_epi64(m23a, m23b));
  v.val[3] = fromXmm<V>(_mm_unpackhi_epi64(m23a, m23b));
  return v;
}

// Four-way byte store by byte and word interleaving (plain SSE2).
template <typename VN>
inline void store4Bytes(uint8_t* p, const VN& v) {
  const __m128i m0 = toXmm(v.val[0]), m1 = toXmm(v.val[1]), m2 = toXmm(v.val[2]), m3 = toXmm(v.val[3]);
  const __m128i lo01 = _mm_unpacklo_epi8(m0, m1), hi01 = _mm_unpackhi_epi8(m0, m1);
  const __m128i lo23 = _mm_unpacklo_epi8(m2, m3), hi23 = _mm_unpackhi_epi8(m2, m3);
  storeXmm(p, _mm_unpacklo_epi16(lo01, lo23));
  storeXmm(p + 16, _mm_unpackhi_epi16(lo01, lo23));
  storeXmm(p + 32, _mm_unpacklo_epi16(hi01, hi23));
  storeXmm(p + 48, _mm_unpackhi_epi16(hi01, hi23));
}

}  // namespace x86
}  // namespace qel_neon_shim
