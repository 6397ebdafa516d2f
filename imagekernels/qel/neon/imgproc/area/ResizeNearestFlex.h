// Flexible nearest-neighbour resize of interleaved 8-bit RGB images: blocks of
// 16 destination columns are gathered by byte-table lookups from a window of
// 16 x N source pixels. Writes the bytes of the portable nearest resize.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qel/neon/imgproc/area/AreaCommon.h"
#include "qel/neon/imgproc/area/ResizeNearestGeneric.h"
#include "qel/neon/neon.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_resize_v00 {

// Gather tables of one call for window scale N.
template <typename T, size_t N>
struct FastGatherBase {
  // Number of whole 16-column blocks: count / 16. The remaining count % 16 columns are handled one
  // at a time by the caller.
  uint64_t blockCount;
  // Owned here: release deletes it with delete[], including when a later allocation throws.
  uint64_t* sourceIndex;
  uint64_t* windowBase;
  uint8_t* windowOffset;
  // Blocks with a column outside their window (equal widths can make 16
  // columns reach 17 pixels); those columns are read through sourceIndex.
  uint8_t* blockSpill;

  // Each allocation has at least one element, so the arrays are valid even with no whole block.
  // The value-initialising () zeroes blockSpill, so only blocks that actually spill get set.
  FastGatherBase(uint64_t* index, uint64_t count, uint64_t srcW)
      : blockCount(count / 16), sourceIndex(index), windowBase(nullptr), windowOffset(nullptr), blockSpill(nullptr) {
    try {
      windowBase = new uint64_t[blockCount ? blockCount : 1]();
      windowOffset = new uint8_t[blockCount ? 16 * blockCount : 1]();
      blockSpill = new uint8_t[blockCount ? blockCount : 1]();
    } catch (...) {
      release();
      throw;
    }
    // A window is 16 * N pixels wide and its base is capped at srcW - 16 * N, so the loads stay
    // inside the row. The dispatch only picks scale N when srcW >= 16 * N. Example: N = 2 and srcW
    // = 40 give bound 8; a block starting at index 20 gets base 8, and column index 39 gets offset
    // 31.
    const uint64_t bound = srcW - 16 * N;
    for (uint64_t b = 0; b < blockCount; ++b) {
      const uint64_t first = sourceIndex[16 * b];
      const uint64_t base = first < bound ? first : bound;
      windowBase[b] = base;
      for (int j = 0; j < 16; ++j) {
        const uint64_t off = sourceIndex[16 * b + j] - base;
        windowOffset[16 * b + j] = static_cast<uint8_t>(off);
        // Offsets of 16 * N or more cannot be gathered from the window, so the block is flagged.
        // resize rewrites those columns directly from the source.
        if (off >= 16 * N) blockSpill[b] = 1;
      }
    }
  }
  ~FastGatherBase() { release(); }
  FastGatherBase(const FastGatherBase&) = delete;
  FastGatherBase& operator=(const FastGatherBase&) = delete;

 private:
  void release() {
    delete[] blockSpill;
    delete[] windowOffset;
    delete[] windowBase;
    delete[] sourceIndex;
    blockSpill = nullptr;
    windowOffset = nullptr;
    windowBase = nullptr;
    sourceIndex = nullptr;
  }
};

template <typename T, int CH, size_t N>
struct FastGather;

template <size_t N>
struct FastGather<unsigned char, 3, N> : FastGatherBase<unsigned char, N> {
  using Base = FastGatherBase<unsigned char, N>;
  using Base::Base;

  // The 16 pixels of block b from source row s, as three channel planes.
  inline uint8x16x3_t gather(const uint8_t* s, uint64_t b) const {
    const uint8_t* w = s + 3 * this->windowBase[b];
    const uint8x16_t off = vld1q_u8(this->windowOffset + 16 * b);
    uint8x16x3_t piece = vld3q_u8(w);
    uint8x16x3_t out;
    for (int c = 0; c < 3; ++c) out.val[c] = vqtbl1q_u8(piece.val[c], off);
    for (size_t g = 1; g < N; ++g) {
      piece = vld3q_u8(w + 48 * g);
      const uint8x16_t o = vsubq_u8(off, vdupq_n_u8(static_cast<uint8_t>(16 * g)));
      for (int c = 0; c < 3; ++c) out.val[c] = vqtbx1q_u8(out.val[c], piece.val[c], o);
    }
    return out;
  }
};

template <typename T, int CH>
struct ResizeNearestWriter;
template <>
struct ResizeNearestWriter<unsigned char, 3> {
  static inline void write16(uint8_t* d, const uint8x16x3_t& px) { vst3q_u8(d, px); }
  static inline void write1(uint8_t* d, const uint8_t* s) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
};

template <typename T, int CH>
struct ResizeNearestLineDuplicator;
template <>
struct ResizeNearestLineDuplicator<unsigned char, 3> {
  // The previous destination row already holds the pixels of this source row, so copying it
  // replaces a new gather.
  static inline void duplicate(const uint8_t* prev, uint8_t* cur, int dstW) {
    std::memmove(cur, prev, 3 * static_cast<size_t>(dstW));
  }
};

template <typename T, int K, typename Gather, typename Writer, typename Duplicator>
struct ResizeNearestFlex;

template <size_t N>
struct ResizeNearestFlex<unsigned char, 1, FastGather<unsigned char, 3, N>, ResizeNearestWriter<unsigned char, 3>,
                         ResizeNearestLineDuplicator<unsigned char, 3>> {
  static int resize(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW, int dstH, int srcStride,
                    int dstStride) {
    using Writer = ResizeNearestWriter<unsigned char, 3>;
    // Ownership passes to gather, whose destructor deletes it.
    uint64_t* index = new uint64_t[dstW]();
    const float invW = 1.0f / static_cast<float>(dstW);
    for (int x = 0; x < dstW; ++x) index[x] = static_cast<uint64_t>(area_detail::nearestIndex(x, srcW, invW));
    const FastGather<unsigned char, 3, N> gather(index, static_cast<uint64_t>(dstW), static_cast<uint64_t>(srcW));

    const float invH = 1.0f / static_cast<float>(dstH);
    // -1 matches no source row, so destination row 0 is always gathered. After that, sy == prev
    // only for y > 0, which makes d - dstStride a row already written.
    int prev = -1;
    for (int y = 0; y < dstH; ++y) {
      const int sy = area_detail::nearestIndex(y, srcH, invH);
      uint8_t* d = area_detail::rowAt(dst, y, dstStride);
      if (sy == prev) {
        ResizeNearestLineDuplicator<unsigned char, 3>::duplicate(d - dstStride, d, dstW);
        continue;
      }
      prev = sy;
      const uint8_t* s = area_detail::rowAt(src, sy, srcStride);
      uint64_t x = 0;
      if (dstW >= 16) {
        for (uint64_t b = 0; b < gather.blockCount; ++b, x += 16) {
          Writer::write16(d + 3 * x, gather.gather(s, b));
          // The vector store left unusable lanes in the spilled columns, so each column whose
          // index lies outside the window is rewritten from the source pixel.
          if (gather.blockSpill[b]) {
            for (int j = 0; j < 16; ++j) {
              if (gather.sourceIndex[x + j] - gather.windowBase[b] >= 16 * N) {
                Writer::write1(d + 3 * (x + j), s + 3 * gather.sourceIndex[x + j]);
              }
            }
          }
        }
      }
      // Tail columns after the last whole block, or every column when dstW < 16.
      for (; x < static_cast<uint64_t>(dstW); ++x) Writer::write1(d + 3 * x, s + 3 * gather.sourceIndex[x]);
    }
    return 0;
  }
};

// Empty tag type; it only names the family in ResizeNearestFlexDispatch.
template <typename T, int CH, int K>
struct ResizeNearestFlexMantle {};

template <typename Mantle, typename Fallback>
struct ResizeNearestFlexDispatch {
  using Fn = int (*)(const uint8_t*, uint8_t*, int, int, int, int, int, int);
  template <size_t N>
  using Instance = ResizeNearestFlex<unsigned char, 1, FastGather<unsigned char, 3, N>,
                                     ResizeNearestWriter<unsigned char, 3>, ResizeNearestLineDuplicator<unsigned char, 3>>;
  // Entry N - 1 holds the instance with window scale N, for N = 1..16.
  static constexpr Fn table[16] = {
      &Instance<1>::resize,  &Instance<2>::resize,  &Instance<3>::resize,  &Instance<4>::resize,
      &Instance<5>::resize,  &Instance<6>::resize,  &Instance<7>::resize,  &Instance<8>::resize,
      &Instance<9>::resize,  &Instance<10>::resize, &Instance<11>::resize, &Instance<12>::resize,
      &Instance<13>::resize, &Instance<14>::resize, &Instance<15>::resize, &Instance<16>::resize};

  // Window scale for a width pair, or 0 when the portable resize takes it.
  static int windowScale(int srcW, int dstW) {
    // N = ceil(srcW / dstW) in single precision. For 100 -> 30, q is about 3.33, so N = 4, which
    // needs srcW >= 64. Enlarging gives N = 1. The negated range test also rejects NaN, infinity
    // (dstW = 0) and scales above 16.
    const float q = static_cast<float>(srcW) / static_cast<float>(dstW);
    const float n = std::ceil(q);
    if (!(n >= 1.0f && n <= 16.0f)) return 0;
    const int N = static_cast<int>(n);
    if (int64_t(srcW) < 16 * int64_t(N)) return 0;
    return N;
  }

  static int resize(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW, int dstH, int srcStride,
                    int dstStride) {
    // A result of 0 sends the request to the portable nearest resize; that code writes the same
    // bytes as the instances.
    const int N = windowScale(srcW, dstW);
    if (N == 0) return Fallback::resize(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
    return table[N - 1](src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
  }
};

using ResizeNearestFlexRGB =
    ResizeNearestFlexDispatch<ResizeNearestFlexMantle<unsigned char, 3, 1>,
                              qel::cpp::imgproc::internal_resize_v00::Resize_v00<unsigned char, 3, 1, qel::InterpMode::Nearest,
                                                                                 float, 0, false>>;

}  // namespace internal_resize_v00
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
