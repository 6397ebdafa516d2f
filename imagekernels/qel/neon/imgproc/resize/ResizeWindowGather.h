// Window-gather row kernels of the bilinear family: the fast road to the
// bytes of the general row kernels when a block of 16 output columns takes
// all its taps from one window of at most 16 chunks of 16 source pixels.
//
// One template serves every channel count (1, 3, 4), both coefficient rules
// (the rule only fills the tables), both height modes (the row loops and the
// two-row cache are the general kernels' own) and every window scale N; N
// enters only as the clamp srcW - 16 N of the window bases.
//
// Per call, besides the general tables, colWindowOffset holds each block
// column's left tap minus its block's window base, and colIndex holds the
// base at the block's first column. Per block and row the taps come from
// byte table lookups into the window's chunks, split into channel planes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "qel/neon/imgproc/resize/ResizeCoefficients.h"
#include "qel/neon/imgproc/resize/ResizeRowKernels.h"
#include "qel/neon/imgproc/resize/ResizeTaps.h"
#include "qel/neon/neon.h"
#include "qel/neon/neon_lanes.h"

#if defined(QEL_RESIZE_WINDOW_OBSERVER)
#include <functional>
#endif

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_resize_v01 {

#if defined(QEL_RESIZE_WINDOW_OBSERVER)
// Test builds only: reports each call of a window kernel.
struct WindowKernelEvent {
  int channels;
  int windowScale;
  bool upscaleY;
  bool windowed;  // false when the call fell back to the general columns
};
inline std::function<void(const WindowKernelEvent&)>& windowKernelObserver() {
  static std::function<void(const WindowKernelEvent&)> fn;
  return fn;
}
__attribute__((noinline)) inline void notifyWindowKernel(const WindowKernelEvent& e) {
  if (windowKernelObserver()) windowKernelObserver()(e);
}
#define QEL_RESIZE_OBSERVE_WINDOW(...) \
  ::qel::neon::imgproc::internal_resize_v01::notifyWindowKernel(WindowKernelEvent{__VA_ARGS__})
#else
#define QEL_RESIZE_OBSERVE_WINDOW(...) \
  do {                                 \
  } while (0)
#endif

namespace wgather {

// The block steps are small and run per block and row; out of line, their
// vector arguments would go through memory where the vectors are emulated.
#define QEL_WINDOW_STEP inline __attribute__((always_inline))

constexpr int kMaxChunks = 16;  // 256 pixels: every offset fits a byte

// Lane i gets byte idx[i] of the K vectors t[0..K) seen as one table, or 0
// when idx[i] >= 16 K. Up to four vectors per lookup, then extensions that
// leave the lanes outside their group alone.
template <int M>
QEL_WINDOW_STEP uint8x16_t tableLookup(const uint8x16_t* t, uint8x16_t idx) {
  if constexpr (M == 1) {
    return vqtbl1q_u8(t[0], idx);
  } else if constexpr (M == 2) {
    const uint8x16x2_t q = {{t[0], t[1]}};
    return vqtbl2q_u8(q, idx);
  } else if constexpr (M == 3) {
    const uint8x16x3_t q = {{t[0], t[1], t[2]}};
    return vqtbl3q_u8(q, idx);
  } else {
    const uint8x16x4_t q = {{t[0], t[1], t[2], t[3]}};
    return vqtbl4q_u8(q, idx);
  }
}
template <int M>
QEL_WINDOW_STEP uint8x16_t tableExtend(uint8x16_t r, const uint8x16_t* t, uint8x16_t idx) {
  if constexpr (M == 1) {
    return vqtbx1q_u8(r, t[0], idx);
  } else if constexpr (M == 2) {
    const uint8x16x2_t q = {{t[0], t[1]}};
    return vqtbx2q_u8(r, q, idx);
  } else if constexpr (M == 3) {
    const uint8x16x3_t q = {{t[0], t[1], t[2]}};
    return vqtbx3q_u8(r, q, idx);
  } else {
    const uint8x16x4_t q = {{t[0], t[1], t[2], t[3]}};
    return vqtbx4q_u8(r, q, idx);
  }
}
template <int K>
QEL_WINDOW_STEP uint8x16_t lookup(const uint8x16_t* t, uint8x16_t idx) {
  static_assert(K >= 1 && K <= kMaxChunks, "1 to 16 chunks");
  uint8x16_t r = tableLookup<(K < 4 ? K : 4)>(t, idx);
  if constexpr (K > 4) r = tableExtend<(K - 4 < 4 ? K - 4 : 4)>(r, t + 4, vsubq_u8(idx, vdupq_n_u8(64)));
  if constexpr (K > 8) r = tableExtend<(K - 8 < 4 ? K - 8 : 4)>(r, t + 8, veorq_u8(idx, vdupq_n_u8(128)));
  if constexpr (K > 12) r = tableExtend<K - 12>(r, t + 12, vaddq_u8(idx, vdupq_n_u8(64)));
  return r;
}

// Chunk k of a window: 16 pixels, split into CH planes P[c][k].
template <int CH>
QEL_WINDOW_STEP void loadChunk(const uint8_t* p, uint8x16_t (*P)[kMaxChunks], int k) {
  if constexpr (CH == 1) {
    P[0][k] = vld1q_u8(p);
  } else if constexpr (CH == 3) {
    const uint8x16x3_t v = vld3q_u8(p);
    P[0][k] = v.val[0];
    P[1][k] = v.val[1];
    P[2][k] = v.val[2];
  } else {
    const uint8x16x4_t v = vld4q_u8(p);
    P[0][k] = v.val[0];
    P[1][k] = v.val[1];
    P[2][k] = v.val[2];
    P[3][k] = v.val[3];
  }
}

// 16 pixels of CH planes to their interleaved bytes.
template <int CH>
QEL_WINDOW_STEP void storePlanes(uint8_t* p, const uint8x16_t* v) {
  if constexpr (CH == 1) {
    vst1q_u8(p, v[0]);
  } else if constexpr (CH == 3) {
    uint8x16x3_t q;
    q.val[0] = v[0];
    q.val[1] = v[1];
    q.val[2] = v[2];
    vst3q_u8(p, q);
  } else {
    uint8x16x4_t q;
    q.val[0] = v[0];
    q.val[1] = v[1];
    q.val[2] = v[2];
    q.val[3] = v[3];
    vst4q_u8(p, q);
  }
}

// What a block needs, derived once and shared by every row gathered for it.
struct Block {
  ptrdiff_t base;    // window base, a source column
  uint8x16_t left;   // left-tap offsets into the window
  uint8x16_t right;  // right-tap offsets: left + 1, held at the row's last pixel
  uint8x16_t w, w1;  // left and right weights
  int chunks;        // chunks that hold every tap: right[15] / 16 + 1
  int room;          // the row's last pixel, as an offset into the window
  const uint8_t* offsets;  // the left-tap offsets in colWindowOffset
  const uint8_t* weights;  // the left-tap weights in colWeight
};

QEL_WINDOW_STEP Block blockAt(const int32_t* ci, const uint8_t* cw, const uint8_t* cwo, int x, int srcW) {
  Block b;
  b.base = ci[x];
  b.room = srcW - 1 - ci[x];
  const uint8x16_t limit = vdupq_n_u8(static_cast<uint8_t>(b.room < 255 ? b.room : 255));
  b.left = vld1q_u8(cwo + x);
  b.right = vminq_u8(vqaddq_u8(b.left, vdupq_n_u8(1)), limit);
  b.w = vld1q_u8(cw + x);
  b.w1 = vsubq_u8(vdupq_n_u8(128), b.w);
  b.chunks = (vgetq_lane_u8(b.right, 15) >> 4) + 1;
  b.offsets = cwo + x;
  b.weights = cw + x;
  return b;
}

// Horizontal pass of one source row over a block, as CH planes of 16.
template <int CH, int K>
QEL_WINDOW_STEP void gatherWindowBlock(const uint8_t* row, const Block& b, uint8x16_t* h) {
  uint8x16_t P[CH][kMaxChunks];
  const uint8_t* win = row + b.base * CH;
  for (int k = 0; k < K; ++k) loadChunk<CH>(win + 16 * CH * k, P, k);
  for (int c = 0; c < CH; ++c)
    h[c] = rowk::blend16(lookup<K>(P[c], b.left), lookup<K>(P[c], b.right), b.w, b.w1);
}

// Calls op with the chunk count as a constant (1 .. 16).
template <typename Op>
QEL_WINDOW_STEP void withChunks(int k, Op&& op) {
  switch (k) {
#define QEL_WINDOW_CHUNKS(K) \
  case K:                    \
    op(std::integral_constant<int, K>{}); \
    return;
    QEL_WINDOW_CHUNKS(1)
    QEL_WINDOW_CHUNKS(2)
    QEL_WINDOW_CHUNKS(3)
    QEL_WINDOW_CHUNKS(4)
    QEL_WINDOW_CHUNKS(5)
    QEL_WINDOW_CHUNKS(6)
    QEL_WINDOW_CHUNKS(7)
    QEL_WINDOW_CHUNKS(8)
    QEL_WINDOW_CHUNKS(9)
    QEL_WINDOW_CHUNKS(10)
    QEL_WINDOW_CHUNKS(11)
    QEL_WINDOW_CHUNKS(12)
    QEL_WINDOW_CHUNKS(13)
    QEL_WINDOW_CHUNKS(14)
    QEL_WINDOW_CHUNKS(15)
    default:
      op(std::integral_constant<int, 16>{});
      return;
#undef QEL_WINDOW_CHUNKS
  }
}

#if QEL_RESIZE_DIRECT_TAPS
// On x86 a byte-table lookup over M vectors is about 3 M instructions, while
// loading each column's pair of taps straight from the window base plus its
// offset costs the same at any window width. Gray blocks of up to
// kLookupChunks chunks still take the lookups; every other block loads its
// taps, and blocks of 3 and 4 channels stay in pixel lanes (laid out like
// the output row), which spares the split into planes and back.
constexpr int kLookupChunks = 4;
template <int CH>
constexpr bool kPixelLanes = CH > 1;

template <int CH>
QEL_WINDOW_STEP void loadWindowTaps(const uint8_t* row, const Block& b, const uint8x16_t* w,
                                    const uint8x16_t* w1, uint8x16_t* h) {
  const uint8_t* win = row + b.base * CH;
  const uint8_t* o = b.offsets;
  uint8x16_t l[CH], r[CH];
  if (o[15] + taps::kAdjacentReach<CH> <= b.room)
    taps::adjacentTaps<CH>(win, taps::LeftFromOffsets{o}, l, r);
  else
    taps::gatherTaps<CH>(win, taps::LeftFromOffsets{o}, b.room, l, r);
  rowk::blendLanes<CH>(l, r, w, w1, h);
}
#else
template <int CH>
constexpr bool kPixelLanes = false;
#endif

// Calls op(fetch), where fetch(row, h) is the block's horizontal pass of one
// source row into h (planes, or pixel lanes where kPixelLanes).
template <int CH, typename Op>
QEL_WINDOW_STEP void withBlockFetch(const Block& b, Op&& op) {
#if QEL_RESIZE_DIRECT_TAPS
  if (kPixelLanes<CH> || b.chunks > kLookupChunks) {
    uint8x16_t w[CH], w1[CH];
    if constexpr (kPixelLanes<CH>) {
      rowk::expandWeights<CH>(b.weights, w, w1);
    } else {
      w[0] = b.w;
      w1[0] = b.w1;
    }
    op([&](const uint8_t* row, uint8x16_t* h) QEL_RESIZE_TAPS_INLINE { loadWindowTaps<CH>(row, b, w, w1, h); });
    return;
  }
  if constexpr (!kPixelLanes<CH>)
#endif
    withChunks(b.chunks, [&](auto k) QEL_RESIZE_TAPS_INLINE {
      op([&](const uint8_t* row, uint8x16_t* h) QEL_RESIZE_TAPS_INLINE {
        gatherWindowBlock<CH, decltype(k)::value>(row, b, h);
      });
    });
}

// Stores a block's 16 pixels.
template <int CH>
QEL_WINDOW_STEP void storeBlock(uint8_t* p, const uint8x16_t* v) {
  if constexpr (kPixelLanes<CH>) {
    for (int c = 0; c < CH; ++c) vst1q_u8(p + 16 * c, v[c]);
  } else {
    storePlanes<CH>(p, v);
  }
}

// One output row from two source rows: head columns, window blocks, tail.
template <int CH>
QEL_RESIZE_ROW_STEP inline void rowFromWindows(const uint8_t* rowU, const uint8_t* rowL, uint8_t* out,
                                               const int32_t* ci, const uint8_t* cw,
                                               const uint8_t* cwo, int head, int srcW, int dstW,
                                               unsigned wy) {
  rowk::edgeBlend<CH>(rowU, rowL, out, ci, head, wy);
  const uint8x16_t vwy = vdupq_n_u8(static_cast<uint8_t>(wy));
  const uint8x16_t vwy1 = vdupq_n_u8(static_cast<uint8_t>(128u - wy));
  int x = head;
  if (wy == 128u || wy == 0u) {
    // One row carries all the weight: (h * 128 + 64) >> 7 = h, so the
    // blocks are that row's horizontal pass (a kept height, for one).
    const uint8_t* row = wy == 128u ? rowU : rowL;
    for (; x + 16 <= dstW; x += 16) {
      const Block b = blockAt(ci, cw, cwo, x, srcW);
      withBlockFetch<CH>(b, [&](auto&& fetch) QEL_RESIZE_TAPS_INLINE {
        uint8x16_t h[CH];
        fetch(row, h);
        storeBlock<CH>(out + static_cast<ptrdiff_t>(x) * CH, h);
      });
    }
  }
  for (; x + 16 <= dstW; x += 16) {
    const Block b = blockAt(ci, cw, cwo, x, srcW);
    withBlockFetch<CH>(b, [&](auto&& fetch) QEL_RESIZE_TAPS_INLINE {
      uint8x16_t hU[CH], hL[CH], o[CH];
      fetch(rowU, hU);
      fetch(rowL, hL);
      rowk::blendLanes<CH>(hU, hL, vwy, vwy1, o);
      storeBlock<CH>(out + static_cast<ptrdiff_t>(x) * CH, o);
    });
  }
  // The tail's 16 columns hold no block start, so colIndex is the rule's.
  rowk::blendTail<CH>(rowU, rowL, out, ci, cw, head, x, srcW, dstW, wy);
}

// Horizontal pass of one source row into a cache half.
template <int CH>
QEL_RESIZE_ROW_STEP inline void interpolateRowToCache(const uint8_t* row, uint8_t* half,
                                                      const int32_t* ci, const uint8_t* cw,
                                                      const uint8_t* cwo, int head, int srcW,
                                                      int dstW) {
  rowk::edgeCopy<CH>(row, half, ci, head);
  int x = head;
  for (; x + 16 <= dstW; x += 16) {
    const Block b = blockAt(ci, cw, cwo, x, srcW);
    withBlockFetch<CH>(b, [&](auto&& fetch) QEL_RESIZE_TAPS_INLINE {
      uint8x16_t h[CH];
      fetch(row, h);
      storeBlock<CH>(half + static_cast<ptrdiff_t>(x) * CH, h);
    });
  }
  rowk::horizontalTail<CH>(row, half, ci, cw, head, x, srcW, dstW);
}

}  // namespace wgather

// Window bases and offsets of every block of 16 columns from the head on.
// A block's base is its first left tap, pulled left to srcW - 16 N so that
// the window stays inside the row; where single-precision rounding lets a
// block's taps reach past 16 N pixels (N = 2 beyond about 2^19 pixels) the
// base is pulled further, to srcW - 16 K for the K chunks the taps need.
// Returns false, with colIndex as the rule left it, when some block's taps
// cannot be held in 16 chunks inside the row; the caller then gathers the
// taps directly.
inline bool prepareWindows(int32_t* ci, uint8_t* cwo, int head, int srcW, int dstW,
                           int windowScale) {
  int x = head;
  for (; x <= dstW - 16; x += 16) {
    const int first = ci[x];
    const int last = ci[x + 15];
    int base = std::min(first, srcW - 16 * windowScale);
    if (base < 0) break;
    const int reach = std::min(last + 1, srcW - 1) - base;
    const int chunks = reach / 16 + 1;
    if (chunks > wgather::kMaxChunks) break;
    if (base > srcW - 16 * chunks) base = srcW - 16 * chunks;
    if (base < 0) break;
    for (int i = 0; i < 16; ++i) cwo[x + i] = static_cast<uint8_t>(ci[x + i] - base);
    ci[x] = base;
  }
  if (x <= dstW - 16) {
    for (int y = head; y < x; y += 16) {
      ci[y] += cwo[y];
      for (int i = 0; i < 16; ++i) cwo[y + i] = 0;
    }
    return false;
  }
  return true;
}

// Column side of the window kernels.
template <int CH>
struct WindowColumns {
  const int32_t* ci;
  const uint8_t* cw;
  const uint8_t* cwo;
  int head, srcW, dstW;
  void blend(const uint8_t* rowU, const uint8_t* rowL, uint8_t* out, unsigned wy) const {
    wgather::rowFromWindows<CH>(rowU, rowL, out, ci, cw, cwo, head, srcW, dstW, wy);
  }
  void horizontal(const uint8_t* row, uint8_t* half) const {
    wgather::interpolateRowToCache<CH>(row, half, ci, cw, cwo, head, srcW, dstW);
  }
};

// The general kernel's tables plus colWindowOffset, allocated after them.
struct WindowTables : ResizeTables {
  std::unique_ptr<uint8_t[]> colWindowOffset;
  WindowTables(int dstW, int dstH)
      : ResizeTables(dstW, dstH), colWindowOffset(new uint8_t[static_cast<size_t>(dstW)]()) {}
};

// The window kernel of window scale N. Caller's guarantees as for the
// dispatcher's calls: sizes >= 1, positive strides, separate buffers,
// srcW >= 16 N and srcW / dstW <= N.
template <int CH, typename Rule, bool upscaleY, int windowScale>
inline void windowRowKernel(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW,
                            int dstH, int srcStride, int dstStride) {
  static_assert(windowScale >= 2 && windowScale <= 16, "window scale 2 to 16");
  WindowTables t(dstW, dstH);
  std::unique_ptr<uint8_t[]> rowCache;
  const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(dstW) * CH;
  if (upscaleY) rowCache.reset(new uint8_t[static_cast<size_t>(2 * rowBytes)]());
  fillTables<Rule>(t, srcW, srcH, dstW, dstH);
  const int head = Rule::edgeCount(srcW, dstW);
  const bool windowed =
      prepareWindows(t.colIndex.get(), t.colWindowOffset.get(), head, srcW, dstW, windowScale);
  QEL_RESIZE_OBSERVE_WINDOW(CH, windowScale, upscaleY, windowed);
  const RowPlan p{src, dst, srcH, dstH, srcStride, dstStride, t.rowIndex.get(), t.rowWeight.get(),
                  Rule::edgeCount(srcH, dstH)};
  auto run = [&](const auto& cols) {
    if constexpr (upscaleY)
      rowsThroughCache(p, rowCache.get(), rowBytes, cols);
    else
      rowsFromSource(p, cols);
  };
  if (windowed)
    run(WindowColumns<CH>{t.colIndex.get(), t.colWeight.get(), t.colWindowOffset.get(), head,
                          srcW, dstW});
  else
    run(GeneralColumns<CH>{t.colIndex.get(), t.colWeight.get(), head, srcW, dstW});
}

}  // namespace internal_resize_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
