// 5 x 5 path of the 1-channel box filter: the first two and last two rows
// fold their window rows, the others take them directly; each output re-sums
// its five column sums.
#pragma once

#include <cstdint>
#include <memory>

#include "qel/types.h"
#include "qel_extension/neon/boxFilterCommon.h"

namespace qel_extension {
namespace neon {
namespace detail20201112 {

// lc[i] = fold(i - 2), rc[i] = fold(width - 4 + i), i = 0..5.
template <typename T, qel::BorderType border, bool kSameType>
void boxFilterForCol(const uint16_t* ws, unsigned char* out, int width, float scale, int /*borderValue*/,
                     const int* lc, const int* rc) {
  using namespace boxfilter_common;
  // Column sums are added as uint32_t: the first operand's cast carries the whole five-term sum
  // into 32 bits.
  auto sum5 = [&](int a, int b, int c, int d, int e) {
    return static_cast<uint32_t>(ws[a]) + ws[b] + ws[c] + ws[d] + ws[e];
  };
  // Output 0 covers columns -2..2. lc[0] and lc[1] hold the folded -2 and -1, and the order of the
  // terms does not change the sum.
  out[0] = roundScaled(sum5(lc[1], lc[0], 0, 1, 2), scale);
  // Output 1 covers columns -1..3, so only lc[1] needs folding.
  out[1] = roundScaled(sum5(0, lc[1], 1, 2, 3), scale);
  // The columns between the two left and two right border outputs go to slideInside.
  slideInside<2>(ws, out, 2, width - 2, scale);
  // Output width-2 covers columns width-4..width. Only width lies outside the row, so only rc[4]
  // is read.
  out[width - 2] = roundScaled(sum5(width - 3, width - 4, width - 2, width - 1, rc[4]), scale);
  // Output width-1 covers columns width-3..width+1 and reads rc[4] and rc[5].
  out[width - 1] = roundScaled(sum5(width - 2, width - 3, width - 1, rc[4], rc[5]), scale);
}

template <typename T, qel::BorderType border, bool kSameType>
void sumFoldedRows(const unsigned char* src, uint16_t* ws, int width, int srcStride, const int* rowIdx) {
  const unsigned char* rows[5];
  // Row numbers are widened to 64 bits before the stride multiply, so offsets on large frames
  // cannot overflow int.
  for (int k = 0; k < 5; ++k) rows[k] = src + static_cast<int64_t>(rowIdx[k]) * srcStride;
  boxfilter_common::addRows(rows, 5, ws, width);
}

// Rows 0 and 1: window rows fold(-2 .. 2) and fold(-1 .. 3).
template <typename T, qel::BorderType border, bool kSameType>
void procTopBorder(const unsigned char* src, unsigned char* dst, uint16_t* ws, int width, int height, int srcStride,
                   int dstStride, float scale, int borderValue, const int* rowTab, const int* lc, const int* rc) {
  // Row 0 reads rowTab[0..4] and row 1 reads rowTab[1..5], because the table slides by one entry
  // per row.
  for (int y = 0; y < 2 && y < height; ++y) {
    sumFoldedRows<T, border, kSameType>(src, ws, width, srcStride, rowTab + y);
    boxFilterForCol<T, border, kSameType>(ws, dst + static_cast<int64_t>(y) * dstStride, width, scale, borderValue,
                                          lc, rc);
  }
}

// Rows height-2 and height-1: fold(height-4 .. height) and fold(height-3 .. height+1).
template <typename T, qel::BorderType border, bool kSameType>
void procBottomBorder(const unsigned char* src, unsigned char* dst, uint16_t* ws, int width, int height,
                      int srcStride, int dstStride, float scale, int borderValue, const int* rowTab, const int* lc,
                      const int* rc) {
  for (int i = 0; i < 2; ++i) {
    // For height 2 these are rows 0 and 1 again. bottomRows then equals topRows (fold(-2..3)), so
    // the same values are written again.
    const int y = height - 2 + i;
    sumFoldedRows<T, border, kSameType>(src, ws, width, srcStride, rowTab + i);
    boxFilterForCol<T, border, kSameType>(ws, dst + static_cast<int64_t>(y) * dstStride, width, scale, borderValue,
                                          lc, rc);
  }
}

// Expects width >= 4 and height >= 2, positive strides; returns 0.
template <typename T, qel::BorderType border, bool kSameType>
int boxFilter5x5_impl(const unsigned char* src, unsigned char* dst, int width, int height, int srcStride,
                      int dstStride, int borderValue) {
  using boxfilter_common::fold;
  // 0.04 is 1/25, which makes each output the mean over its 5 x 5 window.
  const float scale = 0.04f;
  int topRows[6], bottomRows[6], lc[6], rc[6];
  // For height 6, topRows = fold(-2..3) and bottomRows = fold(2..7); only the ends of each range
  // lie outside the frame.
  for (int i = 0; i < 6; ++i) {
    topRows[i] = fold(i - 2, height);
    bottomRows[i] = fold(height - 4 + i, height);
    lc[i] = fold(i - 2, width);
    rc[i] = fold(width - 4 + i, width);
  }
  // One zero-filled buffer of width column sums serves every row stage in turn.
  std::unique_ptr<uint16_t[]> ws(new uint16_t[width]());
  procTopBorder<T, border, kSameType>(src, dst, ws.get(), width, height, srcStride, dstStride, scale, borderValue,
                                      topRows, lc, rc);
  // Rows 2..height-3 have their whole window inside the frame, so their row numbers need no
  // folding.
  for (int y = 2; y < height - 2; ++y) {
    const int rows[5] = {y - 2, y - 1, y, y + 1, y + 2};
    sumFoldedRows<T, border, kSameType>(src, ws.get(), width, srcStride, rows);
    boxFilterForCol<T, border, kSameType>(ws.get(), dst + static_cast<int64_t>(y) * dstStride, width, scale,
                                          borderValue, lc, rc);
  }
  procBottomBorder<T, border, kSameType>(src, dst, ws.get(), width, height, srcStride, dstStride, scale, borderValue,
                                         bottomRows, lc, rc);
  return 0;
}

}  // namespace detail20201112
}  // namespace neon
}  // namespace qel_extension
