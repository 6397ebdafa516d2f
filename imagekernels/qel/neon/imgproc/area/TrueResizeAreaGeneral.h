// True-area resize of interleaved 8-bit RGB images in which at least one axis
// shrinks: every destination pixel is the mean of the source pixels under its
// footprint, each weighted by the covered part. Per-axis coverage tables in
// single precision with 15-bit weights, integer column sums per source row,
// and one vertical pass scaled by a 28-bit reciprocal of the footprint area.
//
// The window instances resizeInternal<true, N> gather the pixels of 8
// destination columns from a window of 16 * ceil(N / 2) source pixels by byte
// table lookups; they write the bytes of resizeInternal<false, 0>.
#pragma once

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "qel/neon/imgproc/area/AreaCommon.h"
#include "qel/neon/neon.h"
#include "qel/neon/neon_lanes.h"

#if QEL_NEON_LANES_SSSE3 && defined(__SSE4_1__)
#define QEL_TRUE_AREA_X86 1
#else
#define QEL_TRUE_AREA_X86 0
#endif

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_resize_v01 {

namespace true_area_detail {

inline uint16_t weight15(float fraction) {
  // fraction * 32768 to the nearest integer, halves away from zero.
  return static_cast<uint16_t>(std::round(fraction * 32768.0f));
}

inline uint32_t r15(uint32_t v) { return (v + 16384u) >> 15; }

// Coverage tables of one axis. wholeSlots is floor(scale), plus one when the
// single-precision footprint of some position covers one more whole pixel
// (long axes with a scale just below a whole number): that pixel is stored and
// counted too.
struct AxisTables {
  int length = 0;      // destination positions
  int wholeSlots = 0;  // rows of wholeIndex
  std::unique_ptr<int32_t[]> firstIndex;
  std::unique_ptr<int32_t[]> wholeIndex;
  std::unique_ptr<int32_t[]> lastIndex;
  std::unique_ptr<uint16_t[]> firstWeight;
  std::unique_ptr<uint16_t[]> lastWeight;

  int whole(int k, int d) const { return wholeIndex[static_cast<size_t>(k) * length + d]; }

  void build(int n, int m, float scale) {
    length = m;
    const float thr = 0.001f;
    const uint64_t whole = static_cast<uint64_t>(std::floor(scale));
    auto footprint = [&](int d, float& a, float& b, uint64_t& c0, uint64_t& c1) {
      a = static_cast<float>(d) * scale;
      b = a + scale;
      c1 = static_cast<uint64_t>(std::floor(b));
      if (c1 > static_cast<uint64_t>(n)) c1 = static_cast<uint64_t>(n);
      c0 = static_cast<uint64_t>(std::ceil(a));
      if (c0 > c1) c0 = c1;
    };
    uint64_t slots = whole;
    for (int d = 0; d < m; ++d) {
      float a, b;
      uint64_t c0, c1;
      footprint(d, a, b, c0, c1);
      if (c1 - c0 > slots) slots = c1 - c0;
    }
    wholeSlots = static_cast<int>(slots);
    firstIndex = area_detail::scratch<int32_t>(static_cast<size_t>(m));
    wholeIndex = area_detail::scratch<int32_t>(static_cast<size_t>(slots) * m);
    lastIndex = area_detail::scratch<int32_t>(static_cast<size_t>(m));
    firstWeight = area_detail::scratch<uint16_t>(static_cast<size_t>(m));
    lastWeight = area_detail::scratch<uint16_t>(static_cast<size_t>(m));
    if (slots) std::memset(wholeIndex.get(), 0xFF, sizeof(int32_t) * static_cast<size_t>(slots) * m);
    for (int d = 0; d < m; ++d) {
      float a, b;
      uint64_t c0, c1;
      footprint(d, a, b, c0, c1);
      firstIndex[d] = static_cast<int32_t>((c0 > 1 ? c0 : 1) - 1);
      const float u = static_cast<float>(c0) - a;
      firstWeight[d] = u > thr ? weight15(u) : 0;
      for (uint64_t k = 0; k < c1 - c0; ++k) wholeIndex[k * m + d] = static_cast<int32_t>(c0 + k);
      lastIndex[d] = static_cast<int32_t>(c1 < static_cast<uint64_t>(n - 1) ? c1 : static_cast<uint64_t>(n - 1));
      const float v = b - static_cast<float>(c1);
      lastWeight[d] = v > thr ? weight15(v < scale ? v : scale) : 0;
    }
  }
};

// 2^28 / (scaleY * scaleX), each step in single precision, to the nearest
// unsigned integer (halves away from zero).
inline uint32_t areaNormFactor(float scaleX, float scaleY) {
  const float q = 268435456.0f / (scaleY * scaleX);
  const float r = std::round(q);
  if (!(r < 4294967296.0f)) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

// Column tables plus, for the window instances, the window of every block of
// 8 destination columns per index table.
template <int Pieces>
struct Columns {
  static constexpr int W = 16 * Pieces;  // window width in pixels (0: general)
  AxisTables t;
  int blocks = 0;
  // Window bases per block: first, last, then one row per whole slot.
  std::unique_ptr<int32_t[]> firstBase, lastBase, wholeBase;
  std::unique_ptr<uint8_t[]> colFirstWindowOffset, colWholeWindowOffset, colLastWindowOffset;
  // Blocks whose taps do not fit their window take the direct path.
  std::unique_ptr<uint8_t[]> direct;

  void build(int srcW, int dstW, float scaleX) {
    t.build(srcW, dstW, scaleX);
    // Block sums are kept in 16-bit lanes: at most 255 x (whole pixels + 2).
    if (Pieces == 0 || dstW < 8 || srcW < W || t.wholeSlots > 250) return;
    blocks = dstW / 8;
    const int slots = t.wholeSlots;
    colFirstWindowOffset = area_detail::scratch<uint8_t>(static_cast<size_t>(dstW));
    colWholeWindowOffset = area_detail::scratch<uint8_t>(static_cast<size_t>(slots) * dstW);
    colLastWindowOffset = area_detail::scratch<uint8_t>(static_cast<size_t>(dstW));
    firstBase = area_detail::scratch<int32_t>(static_cast<size_t>(blocks));
    lastBase = area_detail::scratch<int32_t>(static_cast<size_t>(blocks));
    wholeBase = area_detail::scratch<int32_t>(static_cast<size_t>(slots) * blocks);
    direct = area_detail::scratch<uint8_t>(static_cast<size_t>(blocks));
    for (int k = 0; k < blocks; ++k) {
      if (!prepareShared(srcW, k)) prepareTables(srcW, k);
    }
  }

  // One window for all index tables of block k when every tap that carries
  // weight fits in it: the window is then loaded once per block and source
  // row. Taps of weight 0 add nothing, so they look up offset 255.
  bool prepareShared(int srcW, int k) {
    const int dstW = t.length, slots = t.wholeSlots;
    int32_t lo = INT32_MAX, hi = -1;
    auto see = [&](int32_t v) {
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    };
    for (int i = 0; i < 8; ++i) {
      const int x = 8 * k + i;
      if (t.firstWeight[x]) see(t.firstIndex[x]);
      if (t.lastWeight[x]) see(t.lastIndex[x]);
      for (int s = 0; s < slots; ++s)
        if (t.whole(s, x) != -1) see(t.whole(s, x));
    }
    int32_t b = hi < 0 ? 0 : lo;
    if (b > srcW - W) b = srcW - W;
    if (hi >= 0 && hi - b >= W) return false;
    firstBase[k] = lastBase[k] = b;
    for (int s = 0; s < slots; ++s) wholeBase[static_cast<size_t>(s) * blocks + k] = b;
    for (int i = 0; i < 8; ++i) {
      const int x = 8 * k + i;
      colFirstWindowOffset[x] = t.firstWeight[x] ? static_cast<uint8_t>(t.firstIndex[x] - b) : 255;
      colLastWindowOffset[x] = t.lastWeight[x] ? static_cast<uint8_t>(t.lastIndex[x] - b) : 255;
      for (int s = 0; s < slots; ++s) {
        const int32_t v = t.whole(s, x);
        colWholeWindowOffset[static_cast<size_t>(s) * dstW + x] = v == -1 ? 255 : static_cast<uint8_t>(v - b);
      }
    }
    return true;
  }

  // A window per index table: its base is the block's first entry that is not
  // -1 (0 when there is none), lowered to srcW - W if larger; offsets are the
  // entries minus the base, 255 for -1. A tap outside its window sends the
  // block to the direct path.
  void prepareTable(int srcW, const int32_t* idx, uint8_t* off, int32_t* base, int k) {
    int32_t b = 0;
    for (int i = 0; i < 8; ++i) {
      if (idx[8 * k + i] != -1) {
        b = idx[8 * k + i];
        break;
      }
    }
    if (b > srcW - W) b = srcW - W;
    base[k] = b;
    for (int i = 0; i < 8; ++i) {
      const int32_t v = idx[8 * k + i];
      if (v == -1) {
        off[8 * k + i] = 255;
      } else if (v < b || v - b >= W) {
        direct[k] = 1;
      } else {
        off[8 * k + i] = static_cast<uint8_t>(v - b);
      }
    }
  }

  void prepareTables(int srcW, int k) {
    const int dstW = t.length;
    prepareTable(srcW, t.firstIndex.get(), colFirstWindowOffset.get(), firstBase.get(), k);
    prepareTable(srcW, t.lastIndex.get(), colLastWindowOffset.get(), lastBase.get(), k);
    for (int s = 0; s < t.wholeSlots; ++s) {
      prepareTable(srcW, t.wholeIndex.get() + static_cast<size_t>(s) * dstW,
                   colWholeWindowOffset.get() + static_cast<size_t>(s) * dstW,
                   wholeBase.get() + static_cast<size_t>(s) * blocks, k);
    }
  }

  // H of one column, all three channels.
  inline void sumDirect(const uint8_t* p, uint32_t* h, int x) const {
    const uint8_t* f = p + 3 * int64_t(t.firstIndex[x]);
    const uint8_t* l = p + 3 * int64_t(t.lastIndex[x]);
    const uint32_t wf = t.firstWeight[x], wl = t.lastWeight[x];
    for (int c = 0; c < 3; ++c) h[3 * x + c] = r15(wf * f[c]) + r15(wl * l[c]);
    for (int s = 0; s < t.wholeSlots; ++s) {
      const int32_t j = t.whole(s, x);
      if (j == -1) continue;
      const uint8_t* q = p + 3 * int64_t(j);
      h[3 * x] += q[0];
      h[3 * x + 1] += q[1];
      h[3 * x + 2] += q[2];
    }
  }

  // The window of Pieces x 16 pixels, split by channel; reloaded only when the
  // base changes.
  struct Window {
    int32_t base = -1;
    uint8x16x3_t piece[Pieces > 0 ? Pieces : 1];
    Window() {
      for (auto& q : piece) q.val[0] = q.val[1] = q.val[2] = vdupq_n_u8(0);
    }
    inline void load(const uint8_t* p, int32_t b) {
      if (b == base) return;
      base = b;
      const uint8_t* w = p + 3 * int64_t(b);
      for (int g = 0; g < Pieces; ++g) piece[g] = vld3q_u8(w + 48 * g);
    }
    // The 8 taps at the given offsets, per channel; offsets of W or more give 0.
    inline void lookup(const uint8_t* off, uint8x8_t out[3]) const {
      const uint8x8_t idx = vld1_u8(off);
      for (int c = 0; c < 3; ++c) out[c] = vqtbl1_u8(piece[0].val[c], idx);
      for (int g = 1; g < Pieces; ++g) {
        const uint8x8_t ig = vsub_u8(idx, vdup_n_u8(static_cast<uint8_t>(16 * g)));
        for (int c = 0; c < 3; ++c) out[c] = vqtbx1_u8(out[c], piece[g].val[c], ig);
      }
    }
  };

  static inline uint16x8_t weighted(uint8x8_t tap, uint16x8_t w) {
    const uint16x8_t p = vmovl_u8(tap);
    const uint32x4_t lo = vmull_u16(vget_low_u16(p), vget_low_u16(w));
    const uint32x4_t hi = vmull_u16(vget_high_u16(p), vget_high_u16(w));
    return vcombine_u16(vrshrn_n_u32(lo, 15), vrshrn_n_u32(hi, 15));
  }

  // Column sums H of source row p for every destination column.
  void sums(const uint8_t* p, uint32_t* h) const {
    const int dstW = t.length;
    int x = 0;
    if (Pieces > 0 && blocks > 0) {
      const int slots = t.wholeSlots;
      Window win;
      for (int k = 0; k < blocks; ++k, x += 8) {
        if (direct[k]) {
          for (int i = 0; i < 8; ++i) sumDirect(p, h, x + i);
          continue;
        }
        uint8x8_t tf[3], tl[3], tw[3];
        win.load(p, firstBase[k]);
        win.lookup(colFirstWindowOffset.get() + x, tf);
        win.load(p, lastBase[k]);
        win.lookup(colLastWindowOffset.get() + x, tl);
        const uint16x8_t wf = vld1q_u16(t.firstWeight.get() + x);
        const uint16x8_t wl = vld1q_u16(t.lastWeight.get() + x);
        uint16x8_t acc[3];
        for (int c = 0; c < 3; ++c) acc[c] = vaddq_u16(weighted(tf[c], wf), weighted(tl[c], wl));
        for (int s = 0; s < slots; ++s) {
          win.load(p, wholeBase[static_cast<size_t>(s) * blocks + k]);
          win.lookup(colWholeWindowOffset.get() + static_cast<size_t>(s) * dstW + x, tw);
          for (int c = 0; c < 3; ++c) acc[c] = vaddw_u8(acc[c], tw[c]);
        }
        uint32x4x3_t lo, hi;
        for (int c = 0; c < 3; ++c) {
          lo.val[c] = vmovl_u16(vget_low_u16(acc[c]));
          hi.val[c] = vmovl_u16(vget_high_u16(acc[c]));
        }
        vst3q_u32(h + 3 * x, lo);
        vst3q_u32(h + 3 * x + 12, hi);
      }
    }
    if (x == 0) {
      // General form: the partial terms, then one whole-pixel row at a time
      // (the index table is read in memory order).
      for (int c = 0; c < dstW; ++c) {
        const uint8_t* f = p + 3 * int64_t(t.firstIndex[c]);
        const uint8_t* l = p + 3 * int64_t(t.lastIndex[c]);
        const uint32_t wf = t.firstWeight[c], wl = t.lastWeight[c];
        for (int ch = 0; ch < 3; ++ch) h[3 * c + ch] = r15(wf * f[ch]) + r15(wl * l[ch]);
      }
      for (int s = 0; s < t.wholeSlots; ++s) {
        const int32_t* idx = t.wholeIndex.get() + static_cast<size_t>(s) * dstW;
        for (int c = 0; c < dstW; ++c) {
          if (idx[c] == -1) continue;
          const uint8_t* q = p + 3 * int64_t(idx[c]);
          h[3 * c] += q[0];
          h[3 * c + 1] += q[1];
          h[3 * c + 2] += q[2];
        }
      }
      return;
    }
    for (; x < dstW; ++x) sumDirect(p, h, x);
  }
};

// Exact-weight form for requests in which an axis grows: the per-product
// rounding of the integer column sums would drift (a flat 1 becomes 0 at
// 10x20 -> 25x10), so the weighted sums are kept whole and divided by the sum
// of the weights that were counted. Its 64-bit column sums also serve rows
// whose footprint is too wide for 32-bit column sums.
inline void resizeGrowing(const AxisTables& cx, const AxisTables& cy, const uint8_t* src, uint8_t* dst, int dstW,
                          int dstH, int srcStride, int dstStride) {
  const size_t n = 3 * static_cast<size_t>(dstW);
  auto colDen = area_detail::scratch<uint64_t>(static_cast<size_t>(dstW));
  auto hq = area_detail::scratch<uint64_t>(n);
  auto acc = area_detail::scratch<double>(n);
  for (int x = 0; x < dstW; ++x) {
    uint64_t den = uint64_t(cx.firstWeight[x]) + cx.lastWeight[x];
    for (int s = 0; s < cx.wholeSlots; ++s) den += cx.whole(s, x) != -1 ? 32768u : 0u;
    colDen[x] = den;
  }
  auto rowSums = [&](int r) {
    const uint8_t* p = area_detail::rowAt(src, r, srcStride);
    for (int x = 0; x < dstW; ++x) {
      const uint8_t* f = p + 3 * int64_t(cx.firstIndex[x]);
      const uint8_t* l = p + 3 * int64_t(cx.lastIndex[x]);
      const uint64_t wf = cx.firstWeight[x], wl = cx.lastWeight[x];
      for (int c = 0; c < 3; ++c) hq[3 * x + c] = wf * f[c] + wl * l[c];
      for (int s = 0; s < cx.wholeSlots; ++s) {
        const int32_t j = cx.whole(s, x);
        if (j == -1) continue;
        for (int c = 0; c < 3; ++c) hq[3 * x + c] += 32768u * p[3 * int64_t(j) + c];
      }
    }
  };
  auto add = [&](double w) {
    for (size_t i = 0; i < n; ++i) acc[i] += w * static_cast<double>(hq[i]);
  };
  for (int y = 0; y < dstH; ++y) {
    std::fill(acc.get(), acc.get() + n, 0.0);
    double den = 0;
    if (cy.firstWeight[y]) {
      rowSums(cy.firstIndex[y]);
      add(cy.firstWeight[y]);
      den += cy.firstWeight[y];
    }
    for (int s = 0; s < cy.wholeSlots; ++s) {
      const int32_t r = cy.whole(s, y);
      if (r == -1) continue;
      rowSums(r);
      add(32768.0);
      den += 32768.0;
    }
    if (cy.lastWeight[y]) {
      rowSums(cy.lastIndex[y]);
      add(cy.lastWeight[y]);
      den += cy.lastWeight[y];
    }
    uint8_t* d = area_detail::rowAt(dst, y, dstStride);
    for (int x = 0; x < dstW; ++x) {
      const double total = den * static_cast<double>(colDen[x]);
      for (int c = 0; c < 3; ++c) {
        const double v = total > 0 ? std::floor(acc[3 * x + c] / total + 0.5) : 0.0;
        d[3 * x + c] = static_cast<uint8_t>(v > 255.0 ? 255.0 : v);
      }
    }
  }
}

// Vertical pass of one destination row: the top row's sums weighted,
// the whole rows added, the bottom row's sums weighted, scaled by the area
// multiplier: byte = min(255, low 32 bits of (v * M + 2^27) >> 28).
struct Vertical {
#if QEL_TRUE_AREA_X86
  // x86 has no 64-bit lanes' rounding narrow: per lane (v * m + 2^(S-1)) >> S,
  // low 32 bits, from the even and odd 32-bit lanes' 64-bit products. The
  // rounding bit is added after the shift, so no sum can wrap.
  template <int S>
  static inline __m128i mulRound(__m128i v, uint32_t m) {
    const __m128i vm = _mm_set1_epi64x(m), one = _mm_set1_epi64x(1);
    auto half = [&](__m128i p) {
      return _mm_add_epi64(_mm_srli_epi64(p, S), _mm_and_si128(_mm_srli_epi64(p, S - 1), one));
    };
    const __m128i even = half(_mm_mul_epu32(v, vm));
    const __m128i odd = half(_mm_mul_epu32(_mm_srli_epi64(v, 32), vm));
    return _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
  }
  static inline uint32x4_t r15w(uint32x4_t h, uint32_t w) {
    return simde_uint32x4_from_m128i(mulRound<15>(simde_uint32x4_to_m128i(h), w));
  }
#else
  static inline uint32x4_t r15w(uint32x4_t h, uint32_t w) {
    return vcombine_u32(vrshrn_n_u64(vmull_n_u32(vget_low_u32(h), w), 15),
                        vrshrn_n_u64(vmull_n_u32(vget_high_u32(h), w), 15));
  }
#endif
  static inline uint32_t scale(uint64_t v, uint32_t M) {
    return static_cast<uint32_t>((v * M + (1u << 27)) >> 28);
  }
  static inline uint8_t sat(uint32_t v) { return static_cast<uint8_t>(v < 255 ? v : 255); }

  static void top(uint32_t* acc, const uint32_t* h, uint32_t w, size_t n) {
    if (h == nullptr) {
      std::fill(acc, acc + n, 0u);
      return;
    }
    size_t i = 0;
    for (; i + 4 <= n; i += 4) vst1q_u32(acc + i, r15w(vld1q_u32(h + i), w));
    for (; i < n; ++i) acc[i] = static_cast<uint32_t>((uint64_t(h[i]) * w + 16384u) >> 15);
  }
  static void add(uint32_t* acc, const uint32_t* h, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) vst1q_u32(acc + i, vaddq_u32(vld1q_u32(acc + i), vld1q_u32(h + i)));
    for (; i < n; ++i) acc[i] += h[i];
  }
  static void output(uint8_t* d, const uint32_t* acc, const uint32_t* h, uint32_t w, uint32_t M, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint32x4_t a0 = vld1q_u32(acc + i), a1 = vld1q_u32(acc + i + 4);
      if (h != nullptr) {
        a0 = vaddq_u32(a0, r15w(vld1q_u32(h + i), w));
        a1 = vaddq_u32(a1, r15w(vld1q_u32(h + i + 4), w));
      }
#if QEL_TRUE_AREA_X86
      // min(255, scaled) is what the two saturating narrows give.
      const __m128i k255 = _mm_set1_epi32(255);
      const __m128i o0 = _mm_min_epu32(mulRound<28>(simde_uint32x4_to_m128i(a0), M), k255);
      const __m128i o1 = _mm_min_epu32(mulRound<28>(simde_uint32x4_to_m128i(a1), M), k255);
      const __m128i o = _mm_packus_epi32(o0, o1);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(o, o));
#else
      const uint32x4_t o0 = vcombine_u32(vrshrn_n_u64(vmull_n_u32(vget_low_u32(a0), M), 28),
                                         vrshrn_n_u64(vmull_n_u32(vget_high_u32(a0), M), 28));
      const uint32x4_t o1 = vcombine_u32(vrshrn_n_u64(vmull_n_u32(vget_low_u32(a1), M), 28),
                                         vrshrn_n_u64(vmull_n_u32(vget_high_u32(a1), M), 28));
      vst1_u8(d + i, vqmovn_u16(vcombine_u16(vqmovn_u32(o0), vqmovn_u32(o1))));
#endif
    }
    for (; i < n; ++i) {
      uint64_t v = acc[i];
      if (h != nullptr) v += (uint64_t(h[i]) * w + 16384u) >> 15;
      d[i] = sat(scale(v, M));
    }
  }

  static void topWide(uint64_t* acc, const uint32_t* h, uint32_t w, size_t n) {
    for (size_t i = 0; i < n; ++i) acc[i] = h == nullptr ? 0 : (uint64_t(h[i]) * w + 16384u) >> 15;
  }
  static void addWide(uint64_t* acc, const uint32_t* h, size_t n) {
    for (size_t i = 0; i < n; ++i) acc[i] += h[i];
  }
  static void outputWide(uint8_t* d, const uint64_t* acc, const uint32_t* h, uint32_t w, uint32_t M, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      uint64_t v = acc[i];
      if (h != nullptr) v += (uint64_t(h[i]) * w + 16384u) >> 15;
      // The scaled value is about the mean (<= 255 plus rounding), far
      // below 2^32 even for the widest footprints.
      d[i] = sat(scale(v, M));
    }
  }
};

// A column sum is at most 255 x (whole pixels + 2): it fits 32 bits up to
// 16,843,007 whole pixels per footprint row (2^32 - 1 = 255 x 16,843,009).
inline bool columnSumsFit32(uint64_t wholeSlots) { return 255u * (wholeSlots + 2) <= 0xFFFFFFFFull; }

template <int Pieces>
inline void resizeTrueArea(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW, int dstH, int srcStride,
                           int dstStride) {
  const float scaleX = static_cast<float>(srcW) / static_cast<float>(dstW);
  const float scaleY = static_cast<float>(srcH) / static_cast<float>(dstH);
  // An axis that grows, or footprint rows too wide for 32-bit column sums
  // (floor(scaleX) + 1 bounds their whole pixels), take the exact-weight form.
  const bool exact = dstW > srcW || dstH > srcH ||
                     !columnSumsFit32(static_cast<uint64_t>(std::floor(scaleX)) + 1);

  Columns<Pieces> cols;
  if (exact) {
    cols.t.build(srcW, dstW, scaleX);
  } else {
    cols.build(srcW, dstW, scaleX);
  }
  AxisTables rows;
  rows.build(srcH, dstH, scaleY);
  if (exact) {
    resizeGrowing(cols.t, rows, src, dst, dstW, dstH, srcStride, dstStride);
    return;
  }

  const uint32_t M = areaNormFactor(scaleX, scaleY);
  const size_t n = 3 * static_cast<size_t>(dstW);
  auto rowSumCache = area_detail::scratch<uint32_t>(2 * n);
  auto wholeSums = area_detail::scratch<uint32_t>(n);
  // A column sum is at most 255 * (whole pixels + 2). When a footprint can
  // reach 2^32 / 255 (about 16.8 million) pixels the accumulator is 64-bit,
  // otherwise 32-bit lanes take the vertical pass.
  const uint64_t maxColumnSum = 255u * (static_cast<uint64_t>(cols.t.wholeSlots) + 2);
  const bool wide = maxColumnSum * (static_cast<uint64_t>(rows.wholeSlots) + 3) > 0xFFFFFFFFull;
  auto areaAccumulator = area_detail::scratch<uint32_t>(wide ? 0 : n);
  auto areaAccumulatorWide = area_detail::scratch<uint64_t>(wide ? n : 0);
  int32_t tag[2] = {-1, -1};
  auto slot = [&](int s) { return rowSumCache.get() + static_cast<size_t>(s) * n; };
  auto find = [&](int32_t r) { return tag[0] == r ? 0 : (tag[1] == r ? 1 : -1); };

  for (int y = 0; y < dstH; ++y) {
    const int32_t top = rows.firstIndex[y], bottom = rows.lastIndex[y];
    const uint32_t wt = rows.firstWeight[y], wb = rows.lastWeight[y];
    int topSlot = find(top);
    int bottomSlot = find(bottom);
    const uint32_t* hTop = nullptr;
    if (wt != 0) {
      if (topSlot < 0) {
        topSlot = bottomSlot == 0 ? 1 : 0;
        cols.sums(area_detail::rowAt(src, top, srcStride), slot(topSlot));
        tag[topSlot] = top;
      }
      hTop = slot(topSlot);
    }
    if (wide) {
      Vertical::topWide(areaAccumulatorWide.get(), hTop, wt, n);
    } else {
      Vertical::top(areaAccumulator.get(), hTop, wt, n);
    }
    for (int s = 0; s < rows.wholeSlots; ++s) {
      const int32_t r = rows.whole(s, y);
      if (r == -1) continue;
      cols.sums(area_detail::rowAt(src, r, srcStride), wholeSums.get());
      if (wide) {
        Vertical::addWide(areaAccumulatorWide.get(), wholeSums.get(), n);
      } else {
        Vertical::add(areaAccumulator.get(), wholeSums.get(), n);
      }
    }
    const uint32_t* hBottom = nullptr;
    if (wb != 0) {
      if (bottomSlot < 0) {
        bottomSlot = (wt != 0 && topSlot == 0) ? 1 : 0;
        cols.sums(area_detail::rowAt(src, bottom, srcStride), slot(bottomSlot));
        tag[bottomSlot] = bottom;
      }
      hBottom = slot(bottomSlot);
    }
    uint8_t* d = area_detail::rowAt(dst, y, dstStride);
    if (wide) {
      Vertical::outputWide(d, areaAccumulatorWide.get(), hBottom, wb, M, n);
    } else {
      Vertical::output(d, areaAccumulator.get(), hBottom, wb, M, n);
    }
  }
}

}  // namespace true_area_detail

template <typename T, int CH, int A, int B, bool C>
struct TrueResizeAreaGeneral;

template <>
struct TrueResizeAreaGeneral<unsigned char, 3, 1, 0, false> {
  // Window scale max(ceil(srcW / dstW), 2) in single precision.
  static uint64_t windowScale(int srcW, int dstW) {
    const float q = std::ceil(static_cast<float>(srcW) / static_cast<float>(dstW));
    const float n = q > 2.0f ? q : 2.0f;
    return static_cast<uint64_t>(n);
  }

  // The window instance resizeScaleXDispatch<true> runs for a width pair, or
  // 0 for the general one: a source narrower than 16 x N has no room for the
  // window. Window scales above 15 (which the area dispatch sends to <false>)
  // also take the general instance, so a direct caller still gets its image.
  static int windowInstance(int srcW, int dstW) {
    const uint64_t N = windowScale(srcW, dstW);
    if (int64_t(srcW) < 16 * static_cast<int64_t>(N) || N > 15) return 0;
    return static_cast<int>(N);
  }

  template <bool fixedWindow, int windowScale>
  static void resizeInternal(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW, int dstH, int srcStride,
                             int dstStride) {
    static_assert(fixedWindow ? (windowScale >= 1 && windowScale <= 15) : windowScale == 0, "window scale");
    constexpr int pieces = fixedWindow ? (windowScale + 1) / 2 : 0;
    true_area_detail::resizeTrueArea<pieces>(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
  }

  template <bool allowFixedWindow>
  static void resizeScaleXDispatch(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW, int dstH,
                                   int srcStride, int dstStride) {
    if constexpr (!allowFixedWindow) {
      resizeInternal<false, 0>(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
    } else {
      using Fn = void (*)(const uint8_t*, uint8_t*, int, int, int, int, int, int);
      static constexpr Fn table[15] = {
          &resizeInternal<true, 1>,  &resizeInternal<true, 2>,  &resizeInternal<true, 3>,  &resizeInternal<true, 4>,
          &resizeInternal<true, 5>,  &resizeInternal<true, 6>,  &resizeInternal<true, 7>,  &resizeInternal<true, 8>,
          &resizeInternal<true, 9>,  &resizeInternal<true, 10>, &resizeInternal<true, 11>, &resizeInternal<true, 12>,
          &resizeInternal<true, 13>, &resizeInternal<true, 14>, &resizeInternal<true, 15>};
      const int N = windowInstance(srcW, dstW);
      if (N == 0) {
        resizeInternal<false, 0>(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
      } else {
        table[N - 1](src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
      }
    }
  }
};

// True-area family as the area dispatch names it.
template <typename T, int CH, int A, int B, bool C>
struct TrueResizeAreaMantle {
  using General = TrueResizeAreaGeneral<T, CH, A, B, C>;
};

}  // namespace internal_resize_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
