// Exact-ratio bilinear kernels for 1, 3 and 4 channels: shrinks by 4, 3, 2
// and 3:2, enlargements by 2, 3 and 4 (the same ratio in both axes).
//
// At these ratios the bilinear rule's weights form a fixed cycle, so the
// kernels apply the cycle directly: no tables, no floating point, no heap.
// Every pixel gets the rule's two rounded passes, horizontal first; the
// reduced forms ((3a + b + 2) >> 2 and the like) are the same numbers. The
// x3 enlargement keeps exact thirds (85, 42) at every position.
//
// Vector steps work on channel planes of 16 pixels; tails run per pixel
// with the same arithmetic. Only pixels inside the source rectangle are
// read and only the first ch * dstW bytes of each destination row written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "qel/neon/imgproc/resize/ResizeRowKernels.h"
#include "qel/neon/neon.h"
#include "qel/neon/neon_lanes.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_resize_v01 {

namespace exact {

using rowk::blend1;
using rowk::blend16;

// Calls fn(integral_constant<int, I>) for I = 0 .. N-1, so that per-phase
// weights are compile-time constants (a runtime-indexed weight table inside
// the vector loops also trips a GCC 12 loop-optimiser fault).
template <typename Fn, int... I>
inline void forEachImpl(Fn&& fn, std::integer_sequence<int, I...>) {
  (fn(std::integral_constant<int, I>{}), ...);
}
template <int N, typename Fn>
inline void forEach(Fn&& fn) {
  forEachImpl(fn, std::make_integer_sequence<int, N>{});
}

// Weight 128 gives a back exactly: (128a + 64) >> 7 = a.
inline uint8x16_t blendConst(uint8x16_t a, uint8x16_t b, unsigned w) {
  return blend16(a, b, vdupq_n_u8(static_cast<uint8_t>(w)),
                 vdupq_n_u8(static_cast<uint8_t>(128 - w)));
}

// Three-way byte de-interleave of 48 bytes, held in three vectors or in
// memory, and its inverse: the lane steps (Arm's own instructions there,
// byte shuffles on x86).
inline uint8x16x3_t deinterleave3(uint8x16_t a, uint8x16_t b, uint8x16_t c) {
  return qel_neon_lanes::uzp3q_u8(a, b, c);
}

inline uint8x16x3_t load3(const uint8_t* p) { return vld3q_u8(p); }

inline void store3(uint8_t* p, const uint8x16x3_t& t) { vst3q_u8(p, t); }

// Four-way split of four consecutive vectors into phases (phase k holds
// elements k, k + 4, k + 8, ...) and its inverse; the elements are bytes or
// whole RGBA pixels.
inline uint8x16x2_t uzp(uint8x16_t a, uint8x16_t b) { return vuzpq_u8(a, b); }
inline uint32x4x2_t uzp(uint32x4_t a, uint32x4_t b) { return vuzpq_u32(a, b); }
inline uint8x16x2_t zip(uint8x16_t a, uint8x16_t b) { return vzipq_u8(a, b); }
inline uint32x4x2_t zip(uint32x4_t a, uint32x4_t b) { return vzipq_u32(a, b); }

template <typename V>
inline void unzip4(V a, V b, V c, V d, V* ph) {
  const auto t01 = uzp(a, b);
  const auto t23 = uzp(c, d);
  const auto e = uzp(t01.val[0], t23.val[0]);
  const auto o = uzp(t01.val[1], t23.val[1]);
  ph[0] = e.val[0];
  ph[1] = o.val[0];
  ph[2] = e.val[1];
  ph[3] = o.val[1];
}

template <typename V>
inline void zip4(const V* ph, V* out) {
  const auto a = zip(ph[0], ph[2]);
  const auto b = zip(ph[1], ph[3]);
  const auto lo = zip(a.val[0], b.val[0]);
  const auto hi = zip(a.val[1], b.val[1]);
  out[0] = lo.val[0];
  out[1] = lo.val[1];
  out[2] = hi.val[0];
  out[3] = hi.val[1];
}

// A vector unit of consecutive pixels, and its phase loads and stores.
// Gray and RGBA keep pixels interleaved (a pixel is a u8 or a u32 lane), so
// phases come from de-interleaving loads of bytes or words; RGB keeps three
// channel planes. Byte arithmetic is the same on every layout, since each
// byte only meets the same channel of another pixel.
template <int CH>
struct Px;

template <>
struct Px<1> {
  static constexpr int P = 16;  // pixels per unit
  static constexpr int NV = 1;  // vectors per unit
  struct U {
    uint8x16_t v[1];
  };
  static inline U load(const uint8_t* p) { return U{{vld1q_u8(p)}}; }
  static inline void store(uint8_t* p, const U& u) { vst1q_u8(p, u.v[0]); }
  template <int F>
  static inline void loadPhases(const uint8_t* p, U* ph) {
    if constexpr (F == 2) {
      const uint8x16x2_t t = vuzpq_u8(vld1q_u8(p), vld1q_u8(p + 16));
      ph[0].v[0] = t.val[0];
      ph[1].v[0] = t.val[1];
    } else if constexpr (F == 3) {
      const uint8x16x3_t t = load3(p);
      for (int k = 0; k < 3; ++k) ph[k].v[0] = t.val[k];
    } else {
      uint8x16_t q[4];
      unzip4(vld1q_u8(p), vld1q_u8(p + 16), vld1q_u8(p + 32), vld1q_u8(p + 48), q);
      for (int k = 0; k < 4; ++k) ph[k].v[0] = q[k];
    }
  }
  template <int F>
  static inline void storePhases(uint8_t* p, const U* ph) {
    if constexpr (F == 2) {
      const uint8x16x2_t z = vzipq_u8(ph[0].v[0], ph[1].v[0]);
      vst1q_u8(p, z.val[0]);
      vst1q_u8(p + 16, z.val[1]);
    } else if constexpr (F == 3) {
      uint8x16x3_t t;
      for (int k = 0; k < 3; ++k) t.val[k] = ph[k].v[0];
      store3(p, t);
    } else {
      const uint8x16_t q[4] = {ph[0].v[0], ph[1].v[0], ph[2].v[0], ph[3].v[0]};
      uint8x16_t z[4];
      zip4(q, z);
      for (int i = 0; i < 4; ++i) vst1q_u8(p + 16 * i, z[i]);
    }
  }
};

template <>
struct Px<4> {
  static constexpr int P = 4;
  static constexpr int NV = 1;
  struct U {
    uint8x16_t v[1];
  };
  static inline U load(const uint8_t* p) { return U{{vld1q_u8(p)}}; }
  static inline void store(uint8_t* p, const U& u) { vst1q_u8(p, u.v[0]); }
  template <int F>
  static inline void loadPhases(const uint8_t* p, U* ph) {
    if constexpr (F == 2) {
      const uint8x16_t a = vld1q_u8(p), b = vld1q_u8(p + 16);
      const uint32x4x2_t t = vuzpq_u32(vreinterpretq_u32_u8(a), vreinterpretq_u32_u8(b));
      for (int k = 0; k < 2; ++k) ph[k].v[0] = vreinterpretq_u8_u32(t.val[k]);
    } else if constexpr (F == 3) {
      // Through an aligned copy: the row need not be 4-byte aligned.
      uint32_t tmp[12];
      std::memcpy(tmp, p, sizeof tmp);
      const uint32x4x3_t t = vld3q_u32(tmp);
      for (int k = 0; k < 3; ++k) ph[k].v[0] = vreinterpretq_u8_u32(t.val[k]);
    } else {
      uint32x4_t q[4];
      unzip4(vreinterpretq_u32_u8(vld1q_u8(p)), vreinterpretq_u32_u8(vld1q_u8(p + 16)),
             vreinterpretq_u32_u8(vld1q_u8(p + 32)), vreinterpretq_u32_u8(vld1q_u8(p + 48)), q);
      for (int k = 0; k < 4; ++k) ph[k].v[0] = vreinterpretq_u8_u32(q[k]);
    }
  }
  template <int F>
  static inline void storePhases(uint8_t* p, const U* ph) {
    if constexpr (F == 2) {
      const uint32x4x2_t z =
          vzipq_u32(vreinterpretq_u32_u8(ph[0].v[0]), vreinterpretq_u32_u8(ph[1].v[0]));
      vst1q_u8(p, vreinterpretq_u8_u32(z.val[0]));
      vst1q_u8(p + 16, vreinterpretq_u8_u32(z.val[1]));
    } else if constexpr (F == 3) {
      uint32x4x3_t t;
      for (int k = 0; k < 3; ++k) t.val[k] = vreinterpretq_u32_u8(ph[k].v[0]);
      uint32_t tmp[12];
      vst3q_u32(tmp, t);
      std::memcpy(p, tmp, sizeof tmp);
    } else {
      uint32x4_t q[4], z[4];
      for (int k = 0; k < 4; ++k) q[k] = vreinterpretq_u32_u8(ph[k].v[0]);
      zip4(q, z);
      for (int i = 0; i < 4; ++i) vst1q_u8(p + 16 * i, vreinterpretq_u8_u32(z[i]));
    }
  }
};

template <>
struct Px<3> {
  static constexpr int P = 16;
  static constexpr int NV = 3;
  struct U {
    uint8x16_t v[3];
  };
  static inline U load(const uint8_t* p) {
    const uint8x16x3_t t = load3(p);
    return U{{t.val[0], t.val[1], t.val[2]}};
  }
  static inline void store(uint8_t* p, const U& u) {
    uint8x16x3_t t;
    t.val[0] = u.v[0];
    t.val[1] = u.v[1];
    t.val[2] = u.v[2];
    store3(p, t);
  }
  template <int F>
  static inline void loadPhases(const uint8_t* p, U* ph) {
    U g[F];
    for (int i = 0; i < F; ++i) g[i] = load(p + 48 * i);
    for (int c = 0; c < 3; ++c) {
      if constexpr (F == 2) {
        const uint8x16x2_t t = vuzpq_u8(g[0].v[c], g[1].v[c]);
        ph[0].v[c] = t.val[0];
        ph[1].v[c] = t.val[1];
      } else if constexpr (F == 4) {
        uint8x16_t q[4];
        unzip4(g[0].v[c], g[1].v[c], g[2].v[c], g[3].v[c], q);
        for (int k = 0; k < 4; ++k) ph[k].v[c] = q[k];
      } else {
        const uint8x16x3_t t = deinterleave3(g[0].v[c], g[1].v[c], g[2].v[c]);
        for (int k = 0; k < 3; ++k) ph[k].v[c] = t.val[k];
      }
    }
  }
  template <int F>
  static inline void storePhases(uint8_t* p, const U* ph) {
    U g[F];
    for (int c = 0; c < 3; ++c) {
      if constexpr (F == 2) {
        const uint8x16x2_t z = vzipq_u8(ph[0].v[c], ph[1].v[c]);
        g[0].v[c] = z.val[0];
        g[1].v[c] = z.val[1];
      } else if constexpr (F == 4) {
        const uint8x16_t q[4] = {ph[0].v[c], ph[1].v[c], ph[2].v[c], ph[3].v[c]};
        uint8x16_t z[4];
        zip4(q, z);
        for (int i = 0; i < 4; ++i) g[i].v[c] = z[i];
      } else {
        alignas(16) uint8_t tmp[48];
        uint8x16x3_t t;
        for (int k = 0; k < 3; ++k) t.val[k] = ph[k].v[c];
        store3(tmp, t);
        for (int i = 0; i < 3; ++i) g[i].v[c] = vld1q_u8(tmp + 16 * i);
      }
    }
    for (int i = 0; i < F; ++i) store(p + 48 * i, g[i]);
  }
};

template <int CH>
inline typename Px<CH>::U blendU(const typename Px<CH>::U& a, const typename Px<CH>::U& b,
                                 unsigned w) {
  typename Px<CH>::U r;
  for (int i = 0; i < Px<CH>::NV; ++i) r.v[i] = blendConst(a.v[i], b.v[i], w);
  return r;
}

template <int CH>
inline typename Px<CH>::U rhaddU(const typename Px<CH>::U& a, const typename Px<CH>::U& b) {
  typename Px<CH>::U r;
  for (int i = 0; i < Px<CH>::NV; ++i) r.v[i] = vrhaddq_u8(a.v[i], b.v[i]);
  return r;
}

inline uint8_t* rowPtr(uint8_t* base, int y, int stride) {
  return base + static_cast<ptrdiff_t>(y) * stride;
}
inline const uint8_t* rowPtr(const uint8_t* base, int y, int stride) {
  return base + static_cast<ptrdiff_t>(y) * stride;
}

// Shrink by F (2 or 4): output (x, y) averages source rows F*y + F/2 - 1,
// F*y + F/2 at columns F*x + F/2 - 1, F*x + F/2: rows first, then the two
// row results, each rounded half up.
template <int CH, int F>
inline void shrinkPow2(const uint8_t* src, uint8_t* dst, int dstW, int dstH, int srcStride,
                       int dstStride) {
  constexpr int a = F / 2 - 1;
  for (int y = 0; y < dstH; ++y) {
    const uint8_t* r0 = rowPtr(src, F * y + a, srcStride);
    const uint8_t* r1 = rowPtr(src, F * y + a + 1, srcStride);
    uint8_t* out = rowPtr(dst, y, dstStride);
    int x = 0;
    using X = Px<CH>;
    for (; x + X::P <= dstW; x += X::P) {
      typename X::U p0[F], p1[F];
      X::template loadPhases<F>(r0 + static_cast<ptrdiff_t>(F) * x * CH, p0);
      X::template loadPhases<F>(r1 + static_cast<ptrdiff_t>(F) * x * CH, p1);
      X::store(out + static_cast<ptrdiff_t>(x) * CH,
               rhaddU<CH>(rhaddU<CH>(p0[a], p0[a + 1]), rhaddU<CH>(p1[a], p1[a + 1])));
    }
    for (; x < dstW; ++x) {
      const ptrdiff_t s0 = (static_cast<ptrdiff_t>(F) * x + a) * CH;
      for (int c = 0; c < CH; ++c) {
        const unsigned t = (r0[s0 + c] + r0[s0 + CH + c] + 1u) >> 1;
        const unsigned b = (r1[s0 + c] + r1[s0 + CH + c] + 1u) >> 1;
        out[static_cast<ptrdiff_t>(x) * CH + c] = static_cast<uint8_t>((t + b + 1u) >> 1);
      }
    }
  }
}

// One third: output (x, y) is source pixel (3x + 1, 3y + 1).
template <int CH>
inline void centrePick(const uint8_t* src, uint8_t* dst, int dstW, int dstH, int srcStride,
                       int dstStride) {
  for (int y = 0; y < dstH; ++y) {
    const uint8_t* r = rowPtr(src, 3 * y + 1, srcStride);
    uint8_t* out = rowPtr(dst, y, dstStride);
    int x = 0;
    using X = Px<CH>;
    for (; x + X::P <= dstW; x += X::P) {
      typename X::U ph[3];
      X::template loadPhases<3>(r + static_cast<ptrdiff_t>(3) * x * CH, ph);
      X::store(out + static_cast<ptrdiff_t>(x) * CH, ph[1]);
    }
    for (; x < dstW; ++x)
      std::memcpy(out + static_cast<ptrdiff_t>(x) * CH, r + (3 * static_cast<ptrdiff_t>(x) + 1) * CH, CH);
  }
}

// Two thirds: each 3x3 source block gives a 2x2 output block; weights 96
// and 32 in both axes.
template <int CH>
inline void twoThirds(const uint8_t* src, uint8_t* dst, int dstW, int dstH, int srcStride,
                      int dstStride) {
  const int pairsX = dstW / 2;
  for (int i = 0; i < dstH / 2; ++i) {
    const uint8_t* r[3] = {rowPtr(src, 3 * i, srcStride), rowPtr(src, 3 * i + 1, srcStride),
                           rowPtr(src, 3 * i + 2, srcStride)};
    uint8_t* o0 = rowPtr(dst, 2 * i, dstStride);
    uint8_t* o1 = rowPtr(dst, 2 * i + 1, dstStride);
    int k = 0;
    using X = Px<CH>;
    for (; k + X::P <= pairsX; k += X::P) {
      typename X::U L[3], R[3];
      for (int j = 0; j < 3; ++j) {
        typename X::U ph[3];
        X::template loadPhases<3>(r[j] + static_cast<ptrdiff_t>(3) * k * CH, ph);
        L[j] = blendU<CH>(ph[0], ph[1], 96);
        R[j] = blendU<CH>(ph[1], ph[2], 32);
      }
      const typename X::U top[2] = {blendU<CH>(L[0], L[1], 96), blendU<CH>(R[0], R[1], 96)};
      const typename X::U bot[2] = {blendU<CH>(L[1], L[2], 32), blendU<CH>(R[1], R[2], 32)};
      X::template storePhases<2>(o0 + static_cast<ptrdiff_t>(2) * k * CH, top);
      X::template storePhases<2>(o1 + static_cast<ptrdiff_t>(2) * k * CH, bot);
    }
    for (; k < pairsX; ++k) {
      const ptrdiff_t so = 3 * static_cast<ptrdiff_t>(k) * CH;
      const ptrdiff_t dl = 2 * static_cast<ptrdiff_t>(k) * CH, dr = dl + CH;
      for (int c = 0; c < CH; ++c) {
        unsigned Lv[3], Rv[3];
        for (int j = 0; j < 3; ++j) {
          const uint8_t* p = r[j] + so + c;
          Lv[j] = blend1(p[0], p[CH], 96);
          Rv[j] = blend1(p[CH], p[2 * CH], 32);
        }
        o0[dl + c] = blend1(Lv[0], Lv[1], 96);
        o0[dr + c] = blend1(Rv[0], Rv[1], 96);
        o1[dl + c] = blend1(Lv[1], Lv[2], 32);
        o1[dr + c] = blend1(Rv[1], Rv[2], 32);
      }
    }
  }
}

// Enlargement by F (2, 3, 4). Along an axis, positions 0 .. lead-1 copy
// source 0, positions lead + F*m + q (m = 0 .. n-2) blend m and m+1 with the
// first-tap weight W[q], and the last `trail` positions copy source n-1.
template <int F>
struct UpCycle;
template <>
struct UpCycle<2> {
  static constexpr int lead = 1, trail = 1;
  static constexpr unsigned W[2] = {96, 32};
};
template <>
struct UpCycle<3> {
  static constexpr int lead = 1, trail = 2;
  static constexpr unsigned W[3] = {128, 85, 42};
};
template <>
struct UpCycle<4> {
  static constexpr int lead = 2, trail = 2;
  static constexpr unsigned W[4] = {112, 80, 48, 16};
};

// Horizontal pass of one source row (srcW pixels) into one output row.
// Horizontal pass of the P source pairs m .. m + P: P * F output pixels.
template <int CH, int F>
inline void upRowBlock(const uint8_t* s, uint8_t* out, int m) {
  using C = UpCycle<F>;
  using X = Px<CH>;
  const typename X::U A = X::load(s + static_cast<ptrdiff_t>(m) * CH);
  const typename X::U B = X::load(s + static_cast<ptrdiff_t>(m + 1) * CH);
  typename X::U ph[F];
  forEach<F>([&](auto q) { ph[q] = blendU<CH>(A, B, C::W[q]); });
  X::template storePhases<F>(out + static_cast<ptrdiff_t>(C::lead + F * m) * CH, ph);
}

// Horizontal pass of the source pair m, m + 1: F output pixels.
template <int CH, int F>
inline void upRowPixel(const uint8_t* s, uint8_t* out, int m) {
  using C = UpCycle<F>;
  const uint8_t* a = s + static_cast<ptrdiff_t>(m) * CH;
  uint8_t* o = out + (C::lead + static_cast<ptrdiff_t>(F) * m) * CH;
  for (int q = 0; q < F; ++q)
    for (int c = 0; c < CH; ++c) o[q * CH + c] = blend1(a[c], a[CH + c], C::W[q]);
}

// Horizontal pass of one source row (srcW pixels) into one output row.
template <int CH, int F>
inline void upRow(const uint8_t* s, uint8_t* out, int srcW) {
  using C = UpCycle<F>;
  for (int x = 0; x < C::lead; ++x) std::memcpy(out + static_cast<ptrdiff_t>(x) * CH, s, CH);
  int m = 0;
  const int pairs = srcW - 1;  // source pairs m, m + 1
  for (; m + Px<CH>::P <= pairs; m += Px<CH>::P) upRowBlock<CH, F>(s, out, m);
  for (; m < pairs; ++m) upRowPixel<CH, F>(s, out, m);
  const int dstW = F * srcW;
  for (int x = dstW - C::trail; x < dstW; ++x)
    std::memcpy(out + static_cast<ptrdiff_t>(x) * CH, s + static_cast<ptrdiff_t>(srcW - 1) * CH, CH);
}

// P source pairs (m .. m + P) of the two rows: P * F output pixels in
// each of the F output rows.
template <int CH, int F>
inline void upBlock(const uint8_t* t, const uint8_t* b, uint8_t* const* out, int m) {
  using C = UpCycle<F>;
  using X = Px<CH>;
  typename X::U ht[F], hb[F];
  {
    const typename X::U A = X::load(t + static_cast<ptrdiff_t>(m) * CH);
    const typename X::U B = X::load(t + static_cast<ptrdiff_t>(m + 1) * CH);
    forEach<F>([&](auto p) { ht[p] = blendU<CH>(A, B, C::W[p]); });
  }
  {
    const typename X::U A = X::load(b + static_cast<ptrdiff_t>(m) * CH);
    const typename X::U B = X::load(b + static_cast<ptrdiff_t>(m + 1) * CH);
    forEach<F>([&](auto p) { hb[p] = blendU<CH>(A, B, C::W[p]); });
  }
  const ptrdiff_t at = static_cast<ptrdiff_t>(C::lead + F * m) * CH;
  forEach<F>([&](auto q) {
    typename X::U o[F];
    for (int p = 0; p < F; ++p) o[p] = blendU<CH>(ht[p], hb[p], C::W[q]);
    X::template storePhases<F>(out[q] + at, o);
  });
}

// One output pixel column x (interior) of the F output rows.
template <int CH, int F>
inline void upPixel(const uint8_t* t, const uint8_t* b, uint8_t* const* out, int m, int p) {
  using C = UpCycle<F>;
  const ptrdiff_t x = (C::lead + static_cast<ptrdiff_t>(F) * m + p) * CH;
  const uint8_t* ta = t + static_cast<ptrdiff_t>(m) * CH;
  const uint8_t* ba = b + static_cast<ptrdiff_t>(m) * CH;
  for (int c = 0; c < CH; ++c) {
    const unsigned ht = blend1(ta[c], ta[CH + c], C::W[p]);
    const unsigned hb = blend1(ba[c], ba[CH + c], C::W[p]);
    for (int q = 0; q < F; ++q) out[q][x + c] = blend1(ht, hb, C::W[q]);
  }
}

// Edge column x whose horizontal pass copies source column sx.
template <int CH, int F>
inline void upEdge(const uint8_t* t, const uint8_t* b, uint8_t* const* out, int x, int sx) {
  using C = UpCycle<F>;
  const ptrdiff_t o = static_cast<ptrdiff_t>(x) * CH, so = static_cast<ptrdiff_t>(sx) * CH;
  for (int c = 0; c < CH; ++c) {
    const unsigned tv = t[so + c], bv = b[so + c];
    for (int q = 0; q < F; ++q) out[q][o + c] = blend1(tv, bv, C::W[q]);
  }
}

// The F output rows lead + F*k + q of the source rows k (upper) and k + 1.
template <int CH, int F>
inline void upRowGroup(const uint8_t* t, const uint8_t* b, uint8_t* const* out, int srcW) {
  using C = UpCycle<F>;
  const int dstW = F * srcW;
  for (int x = 0; x < C::lead; ++x) upEdge<CH, F>(t, b, out, x, 0);
  int m = 0;
  const int pairs = srcW - 1;
  for (; m + Px<CH>::P <= pairs; m += Px<CH>::P) upBlock<CH, F>(t, b, out, m);
  for (; m < pairs; ++m)
    for (int p = 0; p < F; ++p) upPixel<CH, F>(t, b, out, m, p);
  for (int x = dstW - C::trail; x < dstW; ++x) upEdge<CH, F>(t, b, out, x, srcW - 1);
}

template <int CH, int F>
inline void scaleUp(const uint8_t* src, uint8_t* dst, int dstW, int dstH, int srcStride,
                    int dstStride) {
  using C = UpCycle<F>;
  const int srcW = dstW / F;
  const int srcH = dstH / F;
  if (srcW < 1 || srcH < 1) return;
  const size_t rowBytes = static_cast<size_t>(dstW) * CH;
  upRow<CH, F>(src, rowPtr(dst, 0, dstStride), srcW);
  for (int y = 1; y < C::lead; ++y)
    std::memcpy(rowPtr(dst, y, dstStride), rowPtr(dst, 0, dstStride), rowBytes);
  for (int k = 0; k + 1 < srcH; ++k) {
    uint8_t* out[F];
    for (int q = 0; q < F; ++q) out[q] = rowPtr(dst, C::lead + F * k + q, dstStride);
    upRowGroup<CH, F>(rowPtr(src, k, srcStride), rowPtr(src, k + 1, srcStride), out, srcW);
  }
  const int firstTrail = dstH - C::trail;
  upRow<CH, F>(rowPtr(src, srcH - 1, srcStride), rowPtr(dst, firstTrail, dstStride), srcW);
  for (int y = firstTrail + 1; y < dstH; ++y)
    std::memcpy(rowPtr(dst, y, dstStride), rowPtr(dst, firstTrail, dstStride), rowBytes);
}

}  // namespace exact

template <typename T, int CH, int P1, int shrinkFactor>
struct ResizeBilinearShrinkPowerOf2Traits {
  static constexpr int channels = CH;
  static constexpr int factor = shrinkFactor;
};

// One half (factor 2) or one quarter (factor 4) in both axes.
template <int P0, bool B, typename Traits>
struct ResizeBilinearShrinkPowerOf2 {
  static int resize(const unsigned char* src, unsigned char* dst, int dstW, int dstH,
                    int srcStride, int dstStride) {
    exact::shrinkPow2<Traits::channels, Traits::factor>(src, dst, dstW, dstH, srcStride,
                                                        dstStride);
    return 0;
  }
};

// Output-to-input ratio dstFactor : srcFactor in both axes.
template <typename T, int CH, int P1, int P0, bool B, int dstFactor, int srcFactor>
struct ResizeBilinearScale;

template <int CH, int P1, int P0, bool B>
struct ResizeBilinearScale<unsigned char, CH, P1, P0, B, 2, 3> {
  static int resize(const unsigned char* src, unsigned char* dst, int dstW, int dstH,
                    int srcStride, int dstStride) {
    exact::twoThirds<CH>(src, dst, dstW, dstH, srcStride, dstStride);
    return 0;
  }
};

// Enlargements by 2, 3 and 4. The members below are the steps the
// kernel is made of, by the source column srcX they start from (the output
// column follows from it); their results are not used.
template <int CH, int P1, int P0, bool B, int F>
struct ResizeBilinearScaleUp {
  static_assert(F >= 2 && F <= 4, "enlargement by 2, 3 or 4");
  static constexpr int kBlockPairs = 16;  // source pairs of one vector step

  static int resize(const unsigned char* src, unsigned char* dst, int dstW, int dstH,
                    int srcStride, int dstStride) {
    exact::scaleUp<CH, F>(src, dst, dstW, dstH, srcStride, dstStride);
    return 0;
  }
  // One output row from one source row: the horizontal pass alone.
  static void resizeBorder(const unsigned char* srcRow, unsigned char* dstRow, int dstW) {
    exact::upRow<CH, F>(srcRow, dstRow, dstW / F);
  }

 protected:
  // Output columns of the 16 source pairs srcX .. srcX + 16, horizontal only.
  static void rowBlock(const unsigned char* srcRow, unsigned char* dstRow, int srcX) {
    for (int i = 0; i < kBlockPairs; i += exact::Px<CH>::P)
      exact::upRowBlock<CH, F>(srcRow, dstRow, srcX + i);
  }
  // The F output rows of the 16 source pairs srcX .. srcX + 16.
  static void groupBlock(const unsigned char* top, const unsigned char* bottom,
                         unsigned char* const* out, int srcX) {
    for (int i = 0; i < kBlockPairs; i += exact::Px<CH>::P)
      exact::upBlock<CH, F>(top, bottom, out, srcX + i);
  }
  static void groupPair(const unsigned char* top, const unsigned char* bottom,
                        unsigned char* const* out, int srcX) {
    for (int p = 0; p < F; ++p) exact::upPixel<CH, F>(top, bottom, out, srcX, p);
  }
  // Edge columns dstX, dstX + 1 (vertical pass of source column srcX).
  static void groupEdge2(const unsigned char* top, const unsigned char* bottom,
                         unsigned char* const* out, int srcX, int dstX) {
    exact::upEdge<CH, F>(top, bottom, out, dstX, srcX);
    exact::upEdge<CH, F>(top, bottom, out, dstX + 1, srcX);
  }
};

template <int CH, int P1, int P0, bool B>
struct ResizeBilinearScale<unsigned char, CH, P1, P0, B, 2, 1>
    : ResizeBilinearScaleUp<CH, P1, P0, B, 2> {};

template <int CH, int P1, int P0, bool B>
struct ResizeBilinearScale<unsigned char, CH, P1, P0, B, 3, 1>
    : ResizeBilinearScaleUp<CH, P1, P0, B, 3> {
  using Base = ResizeBilinearScaleUp<CH, P1, P0, B, 3>;
  // Output columns dstX .. dstX + 47 of three rows (16 source pairs).
  static void doSimdBlock(unsigned char* out0, unsigned char* out1, unsigned char* out2,
                         const unsigned char* srcTop, const unsigned char* srcBottom, int srcX,
                         int /*dstX*/) {
    unsigned char* out[3] = {out0, out1, out2};
    Base::groupBlock(srcTop, srcBottom, out, srcX);
  }
  // Output columns dstX .. dstX + 2 from source columns srcX, srcX + 1.
  static void doScalarBlock(unsigned char* out0, unsigned char* out1, unsigned char* out2,
                           const unsigned char* srcTop, const unsigned char* srcBottom, int srcX,
                           int /*dstX*/) {
    unsigned char* out[3] = {out0, out1, out2};
    Base::groupPair(srcTop, srcBottom, out, srcX);
  }
  // The last two output columns (srcX = srcW - 1, dstX = dstW - 2).
  static void doScalrBlockEnd(unsigned char* out0, unsigned char* out1, unsigned char* out2,
                             const unsigned char* srcTop, const unsigned char* srcBottom,
                             int srcX, int dstX) {
    unsigned char* out[3] = {out0, out1, out2};
    Base::groupEdge2(srcTop, srcBottom, out, srcX, dstX);
  }
};

template <int CH, int P1, int P0, bool B>
struct ResizeBilinearScale<unsigned char, CH, P1, P0, B, 4, 1>
    : ResizeBilinearScaleUp<CH, P1, P0, B, 4> {
  using Base = ResizeBilinearScaleUp<CH, P1, P0, B, 4>;
  // Output columns dstX .. dstX + 63 of one row (16 source pairs).
  static void resizeBorderSimdImplementation(const unsigned char* srcRow, unsigned char* dstRow,
                                            int srcX, int /*dstX*/) {
    Base::rowBlock(srcRow, dstRow, srcX);
  }
  // Output columns dstX .. dstX + 3 of one row.
  static void resizeBorderScalarImplementation(const unsigned char* srcRow,
                                              unsigned char* dstRow, int srcX, int /*dstX*/) {
    exact::upRowPixel<CH, 4>(srcRow, dstRow, srcX);
  }
  // Output columns dstX, dstX + 1 of four rows from source column srcX.
  static void resizeBorderColImplementation(const unsigned char* srcTop,
                                           const unsigned char* srcBottom, unsigned char* out0,
                                           unsigned char* out1, unsigned char* out2,
                                           unsigned char* out3, int srcX, int dstX) {
    unsigned char* out[4] = {out0, out1, out2, out3};
    Base::groupEdge2(srcTop, srcBottom, out, srcX, dstX);
  }
  // Output columns dstX .. dstX + 63 of four rows.
  static void resizeSimdImplementation(const unsigned char* srcTop, const unsigned char* srcBottom,
                                      unsigned char* out0, unsigned char* out1,
                                      unsigned char* out2, unsigned char* out3, int srcX,
                                      int /*dstX*/) {
    unsigned char* out[4] = {out0, out1, out2, out3};
    Base::groupBlock(srcTop, srcBottom, out, srcX);
  }
  // Output columns dstX .. dstX + 3 of four rows.
  static void resizeScalarImplementation(const unsigned char* srcTop,
                                        const unsigned char* srcBottom, unsigned char* out0,
                                        unsigned char* out1, unsigned char* out2,
                                        unsigned char* out3, int srcX, int /*dstX*/) {
    unsigned char* out[4] = {out0, out1, out2, out3};
    Base::groupPair(srcTop, srcBottom, out, srcX);
  }
};

}  // namespace internal_resize_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
