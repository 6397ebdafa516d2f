// General bilinear row kernels for 1, 3 and 4 interleaved channels, with and
// without the two-row cache. One template serves every channel count and
// both coefficient rules; only the tables differ between the rules.
//
// Pixel arithmetic (each channel, unsigned):
//   h   = (S[r][xl] * wx + S[r][xr] * (128 - wx) + 64) >> 7   for both rows
//   out = (hU * wy + hL * (128 - wy) + 64) >> 7
// Each pass is rounded to 8 bits before the next; sums stay below 2^15.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "qel/neon/imgproc/resize/ResizeCoefficients.h"
#include "qel/neon/imgproc/resize/ResizeTaps.h"
#include "qel/neon/neon.h"
#include "qel/neon/neon_lanes.h"

#if defined(QEL_RESIZE_CACHE_OBSERVER)
#include <functional>
#endif

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_resize_v01 {

// Passes of the two-row cache kernel.
enum class RowCachePass : int { FillBoth = 0, FillLower = 1, VerticalOnly = 2 };

#if defined(QEL_RESIZE_CACHE_OBSERVER)
// Test builds only: reports every output row of the cache kernel with the
// pass it took and the tags afterwards.
struct RowCacheEvent {
  int y;
  RowCachePass pass;
  int tag0;
  int tag1;
};
inline std::function<void(const RowCacheEvent&)>& rowCacheObserver() {
  static std::function<void(const RowCacheEvent&)> fn;
  return fn;
}
__attribute__((noinline)) inline void notifyRowCache(int y, RowCachePass pass, int t0, int t1) {
  if (rowCacheObserver()) rowCacheObserver()(RowCacheEvent{y, pass, t0, t1});
}
#define QEL_RESIZE_OBSERVE_ROW(y, pass, t0, t1) \
  ::qel::neon::imgproc::internal_resize_v01::notifyRowCache((y), (pass), (t0), (t1))
#else
#define QEL_RESIZE_OBSERVE_ROW(y, pass, t0, t1) \
  do {                                          \
  } while (0)
#endif

// Whole-row steps stay out of line: a call per row costs nothing, and the
// row loops that inline them trip a GCC 12 loop-optimiser fault.
#define QEL_RESIZE_ROW_STEP __attribute__((noinline))

namespace rowk {

// (a * w + b * (128 - w) + 64) >> 7 on 16 lanes.
inline __attribute__((always_inline)) uint8x16_t blend16(uint8x16_t a, uint8x16_t b, uint8x16_t w,
                                                         uint8x16_t w1) {
  return qel_neon_lanes::blend7q_u8(a, b, w, w1);
}

// blend16 over n vectors, two at a time where the target has wider lanes.
template <int N>
inline __attribute__((always_inline)) void blendLanes(const uint8x16_t* a, const uint8x16_t* b,
                                                      const uint8x16_t* w, const uint8x16_t* w1,
                                                      uint8x16_t* o) {
  int i = 0;
  for (; i + 2 <= N; i += 2) qel_neon_lanes::blend7q_u8_x2(a + i, b + i, w + i, w1 + i, o + i);
  if (i < N) o[i] = blend16(a[i], b[i], w[i], w1[i]);
}

// The same with one weight pair for every vector.
template <int N>
inline __attribute__((always_inline)) void blendLanes(const uint8x16_t* a, const uint8x16_t* b,
                                                      uint8x16_t w, uint8x16_t w1, uint8x16_t* o) {
  uint8x16_t wv[N], w1v[N];
  for (int i = 0; i < N; ++i) {
    wv[i] = w;
    w1v[i] = w1;
  }
  blendLanes<N>(a, b, wv, w1v, o);
}

inline uint8_t blend1(unsigned a, unsigned b, unsigned w) {
  return static_cast<uint8_t>((a * w + b * (128u - w) + 64u) >> 7);
}

// Blocks keep pixels interleaved ("pixel lanes"): 16 output pixels are CH
// byte vectors laid out like the output row, so a block is stored with plain
// stores and the cache halves are filled the same way. Each weight is
// repeated over the CH bytes of its pixel.
template <int CH>
inline void expandWeights(const uint8_t* cw, uint8x16_t* w, uint8x16_t* w1) {
  const uint8x16_t v = vld1q_u8(cw);
  if constexpr (CH == 1) {
    w[0] = v;
  } else if constexpr (CH == 4) {
    const uint8x16x2_t d = vzipq_u8(v, v);
    const uint8x16x2_t lo = vzipq_u8(d.val[0], d.val[0]);
    const uint8x16x2_t hi = vzipq_u8(d.val[1], d.val[1]);
    w[0] = lo.val[0];
    w[1] = lo.val[1];
    w[2] = hi.val[0];
    w[3] = hi.val[1];
  } else {
    static const uint8_t kIdx[48] = {0,  0,  0,  1,  1,  1,  2,  2,  2,  3,  3,  3,
                                     4,  4,  4,  5,  5,  5,  6,  6,  6,  7,  7,  7,
                                     8,  8,  8,  9,  9,  9,  10, 10, 10, 11, 11, 11,
                                     12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15};
    w[0] = vqtbl1q_u8(v, vld1q_u8(kIdx));
    w[1] = vqtbl1q_u8(v, vld1q_u8(kIdx + 16));
    w[2] = vqtbl1q_u8(v, vld1q_u8(kIdx + 32));
  }
  const uint8x16_t k128 = vdupq_n_u8(128);
  for (int i = 0; i < CH; ++i) w1[i] = vsubq_u8(k128, w[i]);
}

// Horizontal pass of 16 output columns of one source row.
template <int CH>
inline void horizontal16(const uint8_t* row, const int32_t* ci, const uint8x16_t* w,
                         const uint8x16_t* w1, int lastCol, uint8x16_t* h) {
  // Indices never decrease, so the block's last column bounds every tap.
#if QEL_RESIZE_DIRECT_TAPS
  if constexpr (CH == 1) {
    uint8x16_t l, r;
    if (ci[15] < lastCol && lastCol >= 31 && taps::nearGrayTaps(row, ci, lastCol, &l, &r)) {
      h[0] = blend16(l, r, w[0], w1[0]);
      return;
    }
  }
  if (ci[15] + taps::kAdjacentReach<CH> <= lastCol) {
    uint8x16_t l[CH], r[CH];
    taps::adjacentTaps<CH>(row, taps::LeftFromIndex{ci}, l, r);
    blendLanes<CH>(l, r, w, w1, h);
    return;
  }
#else
  if constexpr (CH == 1 || CH == 4) {
    // Both taps of a column are adjacent pixels unless the left one is the
    // last column: one load per column then, split by unzipping.
    if (ci[15] < lastCol) {
      alignas(16) uint8_t pairs[32 * CH];
      for (int i = 0; i < 16; ++i)
        std::memcpy(pairs + i * 2 * CH, row + static_cast<ptrdiff_t>(ci[i]) * CH, 2 * CH);
      for (int i = 0; i < CH; ++i) {
        uint8x16_t l, r;
        if constexpr (CH == 1) {
          const uint8x16x2_t t = vuzpq_u8(vld1q_u8(pairs), vld1q_u8(pairs + 16));
          l = t.val[0];
          r = t.val[1];
        } else {
          const uint32x4x2_t t = vuzpq_u32(vreinterpretq_u32_u8(vld1q_u8(pairs + 32 * i)),
                                           vreinterpretq_u32_u8(vld1q_u8(pairs + 32 * i + 16)));
          l = vreinterpretq_u8_u32(t.val[0]);
          r = vreinterpretq_u8_u32(t.val[1]);
        }
        h[i] = blend16(l, r, w[i], w1[i]);
      }
      return;
    }
  }
#endif
  uint8x16_t l[CH], r[CH];
  taps::gatherTaps<CH>(row, taps::LeftFromIndex{ci}, lastCol, l, r);
  for (int i = 0; i < CH; ++i) h[i] = blend16(l[i], r[i], w[i], w1[i]);
}

// Edge columns of a row pair: both taps on source column ci[x] (0), so only
// the vertical pass applies.
template <int CH>
inline void edgeBlend(const uint8_t* rowU, const uint8_t* rowL, uint8_t* out, const int32_t* ci,
                      int edge, unsigned wy) {
  for (int x = 0; x < edge; ++x) {
    const ptrdiff_t o = static_cast<ptrdiff_t>(ci[x]) * CH;
    for (int c = 0; c < CH; ++c)
      out[static_cast<ptrdiff_t>(x) * CH + c] = blend1(rowU[o + c], rowL[o + c], wy);
  }
}

// Columns from..dstW-1 of a row pair, one pixel at a time.
template <int CH>
inline void tailBlend(const uint8_t* rowU, const uint8_t* rowL, uint8_t* out, const int32_t* ci,
                      const uint8_t* cw, int from, int srcW, int dstW, unsigned wy) {
  const int lastCol = srcW - 1;
  for (int x = from; x < dstW; ++x) {
    const int xl = ci[x];
    const int xr = std::min(xl + 1, lastCol);
    const unsigned wx = cw[x];
    const ptrdiff_t ol = static_cast<ptrdiff_t>(xl) * CH, orr = static_cast<ptrdiff_t>(xr) * CH;
    for (int c = 0; c < CH; ++c) {
      const unsigned hu = blend1(rowU[ol + c], rowU[orr + c], wx);
      const unsigned hl = blend1(rowL[ol + c], rowL[orr + c], wx);
      out[static_cast<ptrdiff_t>(x) * CH + c] = blend1(hu, hl, wy);
    }
  }
}

// Edge columns of one source row into a cache half: the pixel itself.
template <int CH>
inline void edgeCopy(const uint8_t* row, uint8_t* half, const int32_t* ci, int edge) {
  for (int x = 0; x < edge; ++x) {
    const ptrdiff_t o = static_cast<ptrdiff_t>(ci[x]) * CH;
    for (int c = 0; c < CH; ++c) half[static_cast<ptrdiff_t>(x) * CH + c] = row[o + c];
  }
}

// Columns from..dstW-1 of one source row into a cache half.
template <int CH>
inline void tailHorizontal(const uint8_t* row, uint8_t* half, const int32_t* ci, const uint8_t* cw,
                           int from, int srcW, int dstW) {
  const int lastCol = srcW - 1;
  for (int x = from; x < dstW; ++x) {
    const int xl = ci[x];
    const int xr = std::min(xl + 1, lastCol);
    const unsigned wx = cw[x];
    const ptrdiff_t ol = static_cast<ptrdiff_t>(xl) * CH, orr = static_cast<ptrdiff_t>(xr) * CH;
    for (int c = 0; c < CH; ++c)
      half[static_cast<ptrdiff_t>(x) * CH + c] = blend1(row[ol + c], row[orr + c], wx);
  }
}

// 16 output columns from bx of a row pair.
template <int CH>
inline __attribute__((always_inline)) void blendColumns16(const uint8_t* rowU, const uint8_t* rowL,
                                                          uint8_t* out, const int32_t* ci,
                                                          const uint8_t* cw, int bx, int lastCol,
                                                          uint8x16_t vwy, uint8x16_t vwy1) {
  uint8x16_t w[CH], w1[CH], hU[CH], hL[CH];
  expandWeights<CH>(cw + bx, w, w1);
  horizontal16<CH>(rowU, ci + bx, w, w1, lastCol, hU);
  horizontal16<CH>(rowL, ci + bx, w, w1, lastCol, hL);
  uint8x16_t v[CH];
  blendLanes<CH>(hU, hL, vwy, vwy1, v);
  uint8_t* o = out + static_cast<ptrdiff_t>(bx) * CH;
  for (int i = 0; i < CH; ++i) vst1q_u8(o + 16 * i, v[i]);
}

// 16 output columns from bx of one source row into a cache half.
template <int CH>
inline __attribute__((always_inline)) void horizontalColumns16(const uint8_t* row, uint8_t* half,
                                                               const int32_t* ci,
                                                               const uint8_t* cw, int bx,
                                                               int lastCol) {
  uint8x16_t w[CH], w1[CH], h[CH];
  expandWeights<CH>(cw + bx, w, w1);
  horizontal16<CH>(row, ci + bx, w, w1, lastCol, h);
  uint8_t* o = half + static_cast<ptrdiff_t>(bx) * CH;
  for (int i = 0; i < CH; ++i) vst1q_u8(o + 16 * i, h[i]);
}

// The columns from..dstW-1 left after the blocks (fewer than 16). On x86,
// where the per-pixel steps cost several times a block's share, one more
// block ending at dstW takes them when it stays clear of the edge columns:
// the columns it shares with the block before get the same bytes again.
// colIndex must hold the rule's indices for those 16 columns.
template <int CH>
inline bool tailAsBlock(int edge, int from, int dstW) {
#if QEL_RESIZE_DIRECT_TAPS
  return from < dstW && dstW - 16 >= edge;
#else
  (void)edge;
  (void)from;
  (void)dstW;
  return false;
#endif
}

template <int CH>
inline void blendTail(const uint8_t* rowU, const uint8_t* rowL, uint8_t* out, const int32_t* ci,
                      const uint8_t* cw, int edge, int from, int srcW, int dstW, unsigned wy) {
  if (tailAsBlock<CH>(edge, from, dstW)) {
    blendColumns16<CH>(rowU, rowL, out, ci, cw, dstW - 16, srcW - 1,
                       vdupq_n_u8(static_cast<uint8_t>(wy)),
                       vdupq_n_u8(static_cast<uint8_t>(128u - wy)));
    return;
  }
  tailBlend<CH>(rowU, rowL, out, ci, cw, from, srcW, dstW, wy);
}

template <int CH>
inline void horizontalTail(const uint8_t* row, uint8_t* half, const int32_t* ci, const uint8_t* cw,
                           int edge, int from, int srcW, int dstW) {
  if (tailAsBlock<CH>(edge, from, dstW)) {
    horizontalColumns16<CH>(row, half, ci, cw, dstW - 16, srcW - 1);
    return;
  }
  tailHorizontal<CH>(row, half, ci, cw, from, srcW, dstW);
}

// One output row from two source rows, no cache: edge columns take the
// vertical pass of source column 0, then blocks of 64 and 16, then pixels.
template <int CH>
QEL_RESIZE_ROW_STEP inline void rowFromSource(const uint8_t* rowU, const uint8_t* rowL, uint8_t* out,
                          const int32_t* ci, const uint8_t* cw, int edge, int srcW, int dstW,
                          unsigned wy) {
  const int lastCol = srcW - 1;
  edgeBlend<CH>(rowU, rowL, out, ci, edge, wy);
  const uint8x16_t vwy = vdupq_n_u8(static_cast<uint8_t>(wy));
  const uint8x16_t vwy1 = vdupq_n_u8(static_cast<uint8_t>(128u - wy));
  int x = edge;
  for (; x + 64 <= dstW; x += 64) {
    blendColumns16<CH>(rowU, rowL, out, ci, cw, x, lastCol, vwy, vwy1);
    blendColumns16<CH>(rowU, rowL, out, ci, cw, x + 16, lastCol, vwy, vwy1);
    blendColumns16<CH>(rowU, rowL, out, ci, cw, x + 32, lastCol, vwy, vwy1);
    blendColumns16<CH>(rowU, rowL, out, ci, cw, x + 48, lastCol, vwy, vwy1);
  }
  for (; x + 16 <= dstW; x += 16) blendColumns16<CH>(rowU, rowL, out, ci, cw, x, lastCol, vwy, vwy1);
  blendTail<CH>(rowU, rowL, out, ci, cw, edge, x, srcW, dstW, wy);
}

// Horizontal pass of one source row into a cache half laid out like a
// packed output row.
template <int CH>
QEL_RESIZE_ROW_STEP inline void horizontalRow(const uint8_t* row, uint8_t* half, const int32_t* ci,
                          const uint8_t* cw, int edge, int srcW, int dstW) {
  const int lastCol = srcW - 1;
  edgeCopy<CH>(row, half, ci, edge);
  int x = edge;
  for (; x + 16 <= dstW; x += 16) horizontalColumns16<CH>(row, half, ci, cw, x, lastCol);
  horizontalTail<CH>(row, half, ci, cw, edge, x, srcW, dstW);
}

// Vertical pass over two cache halves; channel-blind, so it runs on bytes.
QEL_RESIZE_ROW_STEP inline void verticalRow(const uint8_t* up, const uint8_t* lo, uint8_t* out, ptrdiff_t bytes,
                        unsigned wy) {
  const uint8x16_t vwy = vdupq_n_u8(static_cast<uint8_t>(wy));
  const uint8x16_t vwy1 = vdupq_n_u8(static_cast<uint8_t>(128u - wy));
  ptrdiff_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    uint8x16_t a[4], b[4], o[4];
    for (int k = 0; k < 4; ++k) {
      a[k] = vld1q_u8(up + i + 16 * k);
      b[k] = vld1q_u8(lo + i + 16 * k);
    }
    blendLanes<4>(a, b, vwy, vwy1, o);
    for (int k = 0; k < 4; ++k) vst1q_u8(out + i + 16 * k, o[k]);
  }
  for (; i + 16 <= bytes; i += 16)
    vst1q_u8(out + i, blend16(vld1q_u8(up + i), vld1q_u8(lo + i), vwy, vwy1));
  if (i + 8 <= bytes) {
    const uint16x8_t s = vmlal_u8(vmull_u8(vld1_u8(up + i), vget_low_u8(vwy)), vld1_u8(lo + i),
                                  vget_low_u8(vwy1));
    vst1_u8(out + i, vrshrn_n_u16(s, 7));
    i += 8;
  }
  for (; i < bytes; ++i) out[i] = blend1(up[i], lo[i], wy);
}

}  // namespace rowk

// Per-call scratch tables, allocated in this order with array new (zero
// filled) and released in the reverse order on every exit, including an
// allocation failure part way through.
struct ResizeTables {
  std::unique_ptr<int32_t[]> colIndex;
  std::unique_ptr<uint8_t[]> colWeight;
  std::unique_ptr<int32_t[]> rowIndex;
  std::unique_ptr<uint8_t[]> rowWeight;

  ResizeTables(int dstW, int dstH)
      : colIndex(new int32_t[static_cast<size_t>(dstW)]()),
        colWeight(new uint8_t[static_cast<size_t>(dstW)]()),
        rowIndex(new int32_t[static_cast<size_t>(dstH)]()),
        rowWeight(new uint8_t[static_cast<size_t>(dstH)]()) {}
};

// Column side of the general kernels: every tap gathered from colIndex.
template <int CH>
struct GeneralColumns {
  const int32_t* ci;
  const uint8_t* cw;
  int edge, srcW, dstW;
  void blend(const uint8_t* rowU, const uint8_t* rowL, uint8_t* out, unsigned wy) const {
    rowk::rowFromSource<CH>(rowU, rowL, out, ci, cw, edge, srcW, dstW, wy);
  }
  void horizontal(const uint8_t* row, uint8_t* half) const {
    rowk::horizontalRow<CH>(row, half, ci, cw, edge, srcW, dstW);
  }
};

// Row side shared by every kernel of the family: which source rows each
// output row reads, and with which weight.
struct RowPlan {
  const uint8_t* src;
  uint8_t* dst;
  int srcH, dstH, srcStride, dstStride;
  const int32_t* rowIndex;
  const uint8_t* rowWeight;
  int edgeY;
  const uint8_t* srcRow(int r) const { return src + static_cast<ptrdiff_t>(r) * srcStride; }
  uint8_t* dstRow(int y) const { return dst + static_cast<ptrdiff_t>(y) * dstStride; }
};

// Height kept or reduced: both source rows of every output row are
// interpolated afresh.
template <typename Columns>
inline void rowsFromSource(const RowPlan& p, const Columns& cols) {
  for (int y = 0; y < p.dstH; ++y) {
    const int u = p.rowIndex[y];
    const int l = y < p.edgeY ? u : std::min(u + 1, p.srcH - 1);
    cols.blend(p.srcRow(u), p.srcRow(l), p.dstRow(y), p.rowWeight[y]);
  }
}

// Height enlarged: two halves of horizontally interpolated source rows,
// each tagged with its source row (cachedRow). A source row is
// interpolated about once per call; rows that share a pair of source rows
// cost a vertical pass only.
template <typename Columns>
inline void rowsThroughCache(const RowPlan& p, uint8_t* rowCache, ptrdiff_t rowBytes,
                             const Columns& cols) {
  uint8_t* half[2] = {rowCache, rowCache + rowBytes};
  int cachedRow[2] = {-1, -1};
  for (int y = 0; y < p.dstH; ++y) {
    const int u = p.rowIndex[y];
    const int l = y < p.edgeY ? 0 : std::min(u + 1, p.srcH - 1);
    int hu, hl;
    RowCachePass pass;
    if (cachedRow[0] != u && cachedRow[1] != u) {
      cols.horizontal(p.srcRow(u), half[0]);
      cols.horizontal(p.srcRow(l), half[1]);
      cachedRow[0] = u;
      cachedRow[1] = l;
      hu = 0;
      hl = 1;
      pass = RowCachePass::FillBoth;
    } else {
      hu = cachedRow[1] == u ? 1 : 0;
      hl = 1 - hu;
      if (cachedRow[hl] == l) {
        pass = RowCachePass::VerticalOnly;
      } else {
        cols.horizontal(p.srcRow(l), half[hl]);
        cachedRow[hl] = l;
        pass = RowCachePass::FillLower;
      }
    }
    rowk::verticalRow(half[hu], half[hl], p.dstRow(y), rowBytes, p.rowWeight[y]);
    QEL_RESIZE_OBSERVE_ROW(y, pass, cachedRow[0], cachedRow[1]);
    (void)pass;
  }
}

template <typename Rule>
inline void fillTables(ResizeTables& t, int srcW, int srcH, int dstW, int dstH) {
  fillAxis(static_cast<Rule*>(nullptr), srcW, dstW, t.colIndex.get(), t.colWeight.get());
  fillAxis(static_cast<Rule*>(nullptr), srcH, dstH, t.rowIndex.get(), t.rowWeight.get());
}

// General kernel, height kept or reduced.
template <int CH, typename Rule>
inline void generalRowKernel(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW,
                             int dstH, int srcStride, int dstStride) {
  ResizeTables t(dstW, dstH);
  fillTables<Rule>(t, srcW, srcH, dstW, dstH);
  const RowPlan p{src, dst, srcH, dstH, srcStride, dstStride, t.rowIndex.get(), t.rowWeight.get(),
                  Rule::edgeCount(srcH, dstH)};
  rowsFromSource(p, GeneralColumns<CH>{t.colIndex.get(), t.colWeight.get(),
                                       Rule::edgeCount(srcW, dstW), srcW, dstW});
}

// General kernel, height enlarged (the two-row cache).
template <int CH, typename Rule>
inline void cachedRowKernel(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW,
                            int dstH, int srcStride, int dstStride) {
  ResizeTables t(dstW, dstH);
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(dstW) * CH;
  std::unique_ptr<uint8_t[]> rowCache(new uint8_t[static_cast<size_t>(2 * rowBytes)]());
  fillTables<Rule>(t, srcW, srcH, dstW, dstH);
  const RowPlan p{src, dst, srcH, dstH, srcStride, dstStride, t.rowIndex.get(), t.rowWeight.get(),
                  Rule::edgeCount(srcH, dstH)};
  rowsThroughCache(p, rowCache.get(), rowBytes,
                   GeneralColumns<CH>{t.colIndex.get(), t.colWeight.get(),
                                      Rule::edgeCount(srcW, dstW), srcW, dstW});
}

}  // namespace internal_resize_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
