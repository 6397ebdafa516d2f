// Left and right taps of 16 output columns, in pixel lanes (CH byte vectors
// laid out like the output row), read from a source row.
//
// gatherTaps: any taps; the right tap is min(left + 1, lastCol). Built in
// memory, then loaded.
// adjacentTaps (x86 only): the right tap is the next pixel for every
// column. Each column's pair of pixels is one scalar or 8-byte load, and
// the pairs are split into left and right lanes in registers: on x86 this
// costs the same whatever the spread of the taps, where byte-table lookups
// over a window cost in proportion to its width.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qel/neon/neon.h"
#include "qel/neon/neon_lanes.h"

#if QEL_NEON_LANES_SSSE3 && defined(__SSE4_1__)
#define QEL_RESIZE_DIRECT_TAPS 1
#else
#define QEL_RESIZE_DIRECT_TAPS 0
#endif

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_resize_v01 {
namespace taps {

// Lambdas too: out of line, emulated vectors would go through memory.
#define QEL_RESIZE_TAPS_INLINE __attribute__((always_inline))
#define QEL_RESIZE_TAPS_STEP inline QEL_RESIZE_TAPS_INLINE

// Left taps of a block's 16 columns: leftAt(i) is column i's source
// column.
struct LeftFromIndex {  // colIndex
  const int32_t* ci;
  QEL_RESIZE_TAPS_STEP ptrdiff_t operator()(int i) const { return ci[i]; }
};
struct LeftFromOffsets {  // colWindowOffset, from a window base
  const uint8_t* o;
  QEL_RESIZE_TAPS_STEP ptrdiff_t operator()(int i) const { return o[i]; }
};

template <int CH, typename LeftAt>
QEL_RESIZE_TAPS_STEP void gatherTaps(const uint8_t* row, LeftAt leftAt, int lastCol, uint8x16_t* l,
                                     uint8x16_t* r) {
  alignas(16) uint8_t lb[16 * CH];
  alignas(16) uint8_t rb[16 * CH];
  for (int i = 0; i < 16; ++i) {
    const ptrdiff_t xl = leftAt(i);
    const ptrdiff_t xr = std::min<ptrdiff_t>(xl + 1, lastCol);
    std::memcpy(lb + i * CH, row + xl * CH, CH);
    std::memcpy(rb + i * CH, row + xr * CH, CH);
  }
  for (int c = 0; c < CH; ++c) {
    l[c] = vld1q_u8(lb + 16 * c);
    r[c] = vld1q_u8(rb + 16 * c);
  }
}

// Extra pixels past the left tap that adjacentTaps reads: the right tap,
// and for 3 channels the 8-byte load's two further bytes.
template <int CH>
constexpr int kAdjacentReach = CH == 3 ? 2 : 1;

#if QEL_RESIZE_DIRECT_TAPS

namespace detail {

// Three channels: vector T[k] holds columns 2k and 2k+1 as the 8 bytes
// from each one's left tap (left pixel, right pixel, two spare bytes).
// Lane vector v of the left (or right) taps takes its bytes from T[k] for
// k = first(v) .. first(v) + 3; kRgbMask[tap][v][s] is the byte shuffle of
// T[first(v) + s] (-128: lane not from that vector).
constexpr int rgbFirst(int v) { return (16 * v) / 6; }
constexpr int rgbLast(int v) { return (16 * v + 15) / 6; }

struct RgbMasks {
  int8_t m[2][3][4][16];
};

constexpr RgbMasks makeRgbMasks() {
  RgbMasks t{};
  for (int tap = 0; tap < 2; ++tap)
    for (int v = 0; v < 3; ++v)
      for (int s = 0; s < 4; ++s)
        for (int b = 0; b < 16; ++b) {
          const int g = 16 * v + b, j = g / 3, c = g % 3;
          t.m[tap][v][s][b] =
              static_cast<int8_t>(j / 2 == rgbFirst(v) + s ? (j % 2) * 8 + 3 * tap + c : -128);
        }
  return t;
}

alignas(16) inline constexpr RgbMasks kRgbMasks = makeRgbMasks();

QEL_RESIZE_TAPS_STEP __m128i mask(int tap, int v, int s) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kRgbMasks.m[tap][v][s]));
}

QEL_RESIZE_TAPS_STEP __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Lane vector v of one tap from the T vectors it draws on.
template <int v>
QEL_RESIZE_TAPS_STEP __m128i rgbLanes(const __m128i* T, int tap) {
  constexpr int f = rgbFirst(v);
  constexpr int n = rgbLast(v) - f + 1;
  static_assert(n <= 4 && f + n <= 8, "sources inside the block");
  __m128i o = _mm_shuffle_epi8(T[f], mask(tap, v, 0));
  for (int s = 1; s < n; ++s) o = _mm_or_si128(o, _mm_shuffle_epi8(T[f + s], mask(tap, v, s)));
  return o;
}

}  // namespace detail

// Caller: leftAt(i) + kAdjacentReach<CH> <= lastCol for every column.
template <int CH, typename LeftAt>
QEL_RESIZE_TAPS_STEP void adjacentTaps(const uint8_t* row, LeftAt leftAt, uint8x16_t* l,
                                       uint8x16_t* r) {
  using qel_neon_lanes::neon;
  if constexpr (CH == 1) {
    // Eight pairs per vector, one 16-bit insert each.
    auto pair = [&](int i) QEL_RESIZE_TAPS_INLINE -> int {
      uint16_t v;
      std::memcpy(&v, row + leftAt(i), 2);
      return v;
    };
    auto eight = [&](int i) QEL_RESIZE_TAPS_INLINE {
      __m128i v = _mm_cvtsi32_si128(pair(i));
      v = _mm_insert_epi16(v, pair(i + 1), 1);
      v = _mm_insert_epi16(v, pair(i + 2), 2);
      v = _mm_insert_epi16(v, pair(i + 3), 3);
      v = _mm_insert_epi16(v, pair(i + 4), 4);
      v = _mm_insert_epi16(v, pair(i + 5), 5);
      v = _mm_insert_epi16(v, pair(i + 6), 6);
      return _mm_insert_epi16(v, pair(i + 7), 7);
    };
    const __m128i a = eight(0), b = eight(8);
    const __m128i lo = _mm_set1_epi16(0xff);
    l[0] = neon(_mm_packus_epi16(_mm_and_si128(a, lo), _mm_and_si128(b, lo)));
    r[0] = neon(_mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  } else if constexpr (CH == 4) {
    // Two columns per vector: [l0 r0 l1 r1] in 32-bit groups.
    auto two = [&](int i) QEL_RESIZE_TAPS_INLINE {
      return _mm_unpacklo_epi64(detail::load8(row + 4 * static_cast<ptrdiff_t>(leftAt(i))),
                                detail::load8(row + 4 * static_cast<ptrdiff_t>(leftAt(i + 1))));
    };
    for (int v = 0; v < 4; ++v) {
      const __m128 a = _mm_castsi128_ps(two(4 * v)), b = _mm_castsi128_ps(two(4 * v + 2));
      l[v] = neon(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
      r[v] = neon(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    }
  } else {
    static_assert(CH == 3, "1, 3 or 4 channels");
    __m128i T[8];
    for (int k = 0; k < 8; ++k)
      T[k] = _mm_unpacklo_epi64(detail::load8(row + 3 * static_cast<ptrdiff_t>(leftAt(2 * k))),
                                detail::load8(row + 3 * static_cast<ptrdiff_t>(leftAt(2 * k + 1))));
    for (int tap = 0; tap < 2; ++tap) {
      uint8x16_t* o = tap ? r : l;
      o[0] = neon(detail::rgbLanes<0>(T, tap));
      o[1] = neon(detail::rgbLanes<1>(T, tap));
      o[2] = neon(detail::rgbLanes<2>(T, tap));
    }
  }
}

// Gray columns whose taps span fewer than 32 pixels (scales up to about 2):
// one or two 16-byte loads from base = min(ci[0], srcW - 32) and byte
// shuffles by the taps' offsets, instead of a 16-bit insert per column.
// Caller: ci[15] < lastCol and lastCol >= 31.
QEL_RESIZE_TAPS_STEP bool nearGrayTaps(const uint8_t* row, const int32_t* ci, int lastCol,
                                       uint8x16_t* l, uint8x16_t* r) {
  const int32_t base = std::min(ci[0], lastCol + 1 - 32);
  if (ci[15] + 1 - base > 31) return false;
  const __m128i vb = _mm_set1_epi32(base);
  auto at = [&](int i) QEL_RESIZE_TAPS_INLINE {
    return _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ci + i)), vb);
  };
  const __m128i off = _mm_packus_epi16(_mm_packus_epi32(at(0), at(4)), _mm_packus_epi32(at(8), at(12)));
  const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base));
  const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base + 16));
  const __m128i k15 = _mm_set1_epi8(15);
  auto pick = [&](__m128i o) QEL_RESIZE_TAPS_INLINE {
    // Offsets 16..31 come from t1; pshufb uses the low four bits only.
    return _mm_blendv_epi8(_mm_shuffle_epi8(t0, o), _mm_shuffle_epi8(t1, o), _mm_cmpgt_epi8(o, k15));
  };
  l[0] = qel_neon_lanes::neon(pick(off));
  r[0] = qel_neon_lanes::neon(pick(_mm_add_epi8(off, _mm_set1_epi8(1))));
  return true;
}

#endif  // QEL_RESIZE_DIRECT_TAPS


}  // namespace taps
}  // namespace internal_resize_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
