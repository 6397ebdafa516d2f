// Smooth patching: pastes a patch into a larger image so that it fades into
// the destination over a feathered border of featherWidth pixels on all four
// edges and is copied unchanged inside it. Weights are in 1/256 of the
// patch's share and are tabulated once per call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "SDKStatusCode.h"
#include "qel/modes.h"
#include "qel/stride.h"

namespace qel {
namespace cpp {
namespace imgproc {
namespace internal_smoothPatching_v01 {

// Per-call geometry and the three row processors. S, D: element types; W: the
// weight type.
template <typename S, typename D, typename W, int channels, int kOne, bool kFlag, SmoothPatchingMode mode,
          int kShift>
class SmoothPatchingRowsProcessor {
 public:
  int32_t colBegin = 0;      // first patch column processed
  int32_t leftEnd = 0;       // end of the left border columns
  int32_t midEnd = 0;        // end of the copied middle columns
  int32_t colEnd = 0;        // end of the columns processed
  int32_t srcColOffset = 0;  // source column of destination column dstX

  // Blends one of the first featherWidth rows of the patch. Left-band columns take topLeft[r * fw
  // + c], and middle columns take the row weight upRow[r]. Right-band columns take topRight
  // indexed by their position inside the right band, fw + c - srcW, which runs from 0 to fw - 1.
  // Starting the right loop at max(leftEnd, midEnd) keeps a column from being blended twice when
  // the bands meet.
  template <int kUnused>
  void smoothPatchForTopRowsByVerticalIdx(const S* srcRow, D* dstRow, int srcW, int /*srcH*/, int /*srcStride*/,
                                          int /*dstStride*/, const W* topLeft, const W* upRow, const W* topRight,
                                          int maxValue, int featherWidth, int r) const {
    const int fw = featherWidth;
    // Source samples are shifted by srcColOffset columns, while the weights stay indexed by patch
    // column c.
    const S* s = srcRow + static_cast<int64_t>(srcColOffset) * channels;
    for (int c = colBegin; c < leftEnd; ++c) blend(s, dstRow, c, topLeft[static_cast<int64_t>(r) * fw + c], maxValue);
    for (int c = leftEnd; c < midEnd; ++c) blend(s, dstRow, c, upRow[r], maxValue);
    for (int c = std::max(leftEnd, midEnd); c < colEnd; ++c)
      blend(s, dstRow, c, topRight[static_cast<int64_t>(r) * fw + (fw + c - srcW)], maxValue);
  }

  // Inner rows are weighted by column alone: the left band by upCol[c], the right band by downCol
  // indexed within that band. The middle is copied unchanged.
  template <int kUnused>
  void smoothPatchForMidRowsByVerticalIdx(const S* srcRow, D* dstRow, int srcW, int /*srcH*/, int /*srcStride*/,
                                          int /*dstStride*/, const W* upCol, const W* downCol, int maxValue,
                                          int featherWidth, int /*r*/) const {
    const int fw = featherWidth;
    const S* s = srcRow + static_cast<int64_t>(srcColOffset) * channels;
    for (int c = colBegin; c < leftEnd; ++c) blend(s, dstRow, c, upCol[c], maxValue);
    // The middle is copied as raw bytes. With a feather of 0, leftEnd is 0 and midEnd equals
    // colEnd, so the whole clipped row is copied and neither band loop runs.
    if (midEnd > leftEnd)
      std::memcpy(dstRow + static_cast<int64_t>(leftEnd) * channels, s + static_cast<int64_t>(leftEnd) * channels,
                  static_cast<size_t>(midEnd - leftEnd) * channels * sizeof(D));
    for (int c = std::max(leftEnd, midEnd); c < colEnd; ++c) blend(s, dstRow, c, downCol[fw + c - srcW], maxValue);
  }

  // j = r + fw - srcH counts rows from the start of the bottom band. For example, with srcH 10 and
  // fw 4, rows 6 to 9 use j 0 to 3, so downRow weights fall from the full scale to scale / fw.
  template <int kUnused>
  void smoothPatchForDownRowsByVerticalIdx(const S* srcRow, D* dstRow, int srcW, int srcH, int /*srcStride*/,
                                           int /*dstStride*/, const W* bottomLeft, const W* downRow,
                                           const W* bottomRight, int maxValue, int featherWidth, int r) const {
    const int fw = featherWidth;
    const int j = r + fw - srcH;
    const S* s = srcRow + static_cast<int64_t>(srcColOffset) * channels;
    for (int c = colBegin; c < leftEnd; ++c) blend(s, dstRow, c, bottomLeft[static_cast<int64_t>(j) * fw + c], maxValue);
    for (int c = leftEnd; c < midEnd; ++c) blend(s, dstRow, c, downRow[j], maxValue);
    for (int c = std::max(leftEnd, midEnd); c < colEnd; ++c)
      blend(s, dstRow, c, bottomRight[static_cast<int64_t>(j) * fw + (fw + c - srcW)], maxValue);
  }

 private:
  // Mixes w / 2^kShift of the source with the remainder of the destination, rounding half up and
  // clamping only from above at maxValue. With kShift 8, w 128, s 200 and d 100: (25600 + 12800 +
  // 128) >> 8 = 150.
  static void blend(const S* s, D* d, int c, W w, int maxValue) {
    const int64_t o = static_cast<int64_t>(c) * channels;
    for (int k = 0; k < channels; ++k) {
      const int v = (static_cast<int>(w) * s[o + k] + ((1 << kShift) - static_cast<int>(w)) * d[o + k] +
                     (1 << (kShift - 1))) >>
                    kShift;
      d[o + k] = static_cast<D>(std::min(maxValue, v));
    }
  }
};

// Builds the eight weight tables for one call, then drives the row processor over the top band,
// the inner rows and the bottom band. The patch is clipped to the destination's right and bottom
// edges.
template <typename S, typename D, int channels, int kOne, bool kFlag, SmoothPatchingMode mode, int kShiftA,
          int kShiftB>
class SmoothPatching_v01 {
  static_assert(mode == SmoothPatchingMode::Linear, "linear feather ramps only");
  using Rows = SmoothPatchingRowsProcessor<S, D, int, channels, kOne, kFlag, mode, kShiftB>;

 public:
  // Pastes src at (dstX, dstY). Validates nothing: smoothPatching_v01 is the
  // checking entry.
  void operator()(const S* src, D* dst, int srcW, int srcH, int dstW, int dstH, int srcStride, int dstStride,
                  int dstX, int dstY, int featherWidth) {
    const int fw = featherWidth;
    // Table weights are in units of 1 / 2^kShiftA, while blend divides by 2^kShiftB.
    const int scale = 1 << kShiftA;
    const size_t ramp = static_cast<size_t>(fw > 0 ? fw : 0);
    const size_t corner = ramp * ramp;
    // Released in reverse order on every exit, also when an allocation fails.
    struct Tables {
      int* t[8] = {};
      ~Tables() {
        for (int i = 7; i >= 0; --i) delete[] t[i];
      }
    } tb;
    int*& upRow = tb.t[0];
    int*& downRow = tb.t[1];
    int*& upCol = tb.t[2];
    int*& downCol = tb.t[3];
    int*& topLeft = tb.t[4];
    int*& bottomLeft = tb.t[5];
    int*& topRight = tb.t[6];
    int*& bottomRight = tb.t[7];
    // Each table gets one spare zero-initialized element, so even with a feather of 0 every table
    // holds at least one entry.
    upRow = new int[ramp + 1]();
    downRow = new int[ramp + 1]();
    upCol = new int[ramp + 1]();
    downCol = new int[ramp + 1]();
    topLeft = new int[corner + 1]();
    bottomLeft = new int[corner + 1]();
    topRight = new int[corner + 1]();
    bottomRight = new int[corner + 1]();

    if (fw > 0) {
      const float rRamp = 1.0f / static_cast<float>(fw);
      const int64_t f = fw;
      const float rCorner = 1.0f / static_cast<float>(f * f);
      // Weights truncate toward zero. With fw 3 and scale 256, upRow is 0, 85, 170 and downRow is
      // 256, 170, 85.
      auto weight = [scale](int64_t v, float r) {
        return static_cast<int>(static_cast<float>(v) * static_cast<float>(scale) * r);
      };
      for (int i = 0; i < fw; ++i) {
        upRow[i] = upCol[i] = weight(i, rRamp);
        downRow[i] = downCol[i] = weight(fw - i, rRamp);
      }
      // Corner weights are the product of the two edge ramps divided by fw squared. For fw 4 and
      // scale 256, topLeft at row 3, column 2 is 3 * 2 * 256 / 16 = 96.
      for (int64_t j = 0; j < f; ++j)
        for (int64_t k = 0; k < f; ++k) {
          topLeft[j * f + k] = weight(j * k, rCorner);
          bottomLeft[j * f + k] = weight((f - j) * k, rCorner);
          topRight[j * f + k] = weight(j * (f - k), rCorner);
          bottomRight[j * f + k] = weight((f - j) * (f - k), rCorner);
        }
    }

    Rows rows;
    // minW clips the patch at the destination's right edge. leftEnd, midEnd and colEnd then split
    // the kept columns into the left band, the copied middle and the right band.
    const int minW = std::min(dstW - dstX, srcW);
    rows.colBegin = 0;
    rows.leftEnd = std::min(fw, minW);
    rows.midEnd = std::min(srcW - fw, minW);
    rows.colEnd = minW;
    // When the patch overhangs the right edge but is no wider than the destination, the source is
    // read shifted by the overhang. For example, dstW 100, dstX 90 and srcW 20 keep ten columns
    // that read source columns 10 to 19 but use the weights of columns 0 to 9.
    rows.srcColOffset = (dstX + srcW - dstW > 0 && srcW <= dstW) ? dstX + srcW - dstW : 0;

    const int minH = std::min(dstH - dstY, srcH);
    const int topEnd = std::min(fw, minH);
    const int midRowEnd = std::min(srcH - fw, minH);
    // The same shift applies to rows when the patch overhangs the bottom edge.
    const int srcRowOffset = (dstY + srcH - dstH > 0 && srcH <= dstH) ? dstY + srcH - dstH : 0;
    // Results are clamped to 255 whatever type D is.
    const int maxValue = 255;

    auto srcRow = [&](int r) { return qel::detail::rowPtr(src, srcRowOffset + r, srcStride); };
    auto dstRow = [&](int r) {
      return qel::detail::rowPtr(dst, dstY + r, dstStride) + static_cast<int64_t>(dstX) * channels;
    };
    for (int r = 0; r < topEnd; ++r)
      rows.template smoothPatchForTopRowsByVerticalIdx<0>(srcRow(r), dstRow(r), srcW, srcH, srcStride, dstStride,
                                                          topLeft, upRow, topRight, maxValue, fw, r);
    for (int r = topEnd; r < midRowEnd; ++r)
      rows.template smoothPatchForMidRowsByVerticalIdx<0>(srcRow(r), dstRow(r), srcW, srcH, srcStride, dstStride,
                                                          upCol, downCol, maxValue, fw, r);
    // Starting at max(topEnd, midRowEnd) keeps the bottom band from repeating rows already handled
    // when the bands meet or the clip cuts them short.
    for (int r = std::max(topEnd, midRowEnd); r < minH; ++r)
      rows.template smoothPatchForDownRowsByVerticalIdx<0>(srcRow(r), dstRow(r), srcW, srcH, srcStride, dstStride,
                                                           bottomLeft, downRow, bottomRight, maxValue, fw, r);
  }
};

}  // namespace internal_smoothPatching_v01

// Checking entry: SDK_INVALID_ARGUMENT_ERR for null images, sizes below 1,
// src == dst, a position outside the destination (negative included), a
// negative feather or one wider than half the patch, a stride below the row
// length or one that is not a whole number of samples; the destination is
// then untouched.
template <typename S, typename D, int channels, int kOne, bool kFlag, SmoothPatchingMode mode, int kShiftA,
          int kShiftB>
int smoothPatching_v01(const S* src, D* dst, int srcW, int srcH, int dstW, int dstH, int srcStride, int dstStride,
                       int dstX, int dstY, int featherWidth) {
  // Every rejection returns before any table is allocated or any destination sample is written.
  if (src == nullptr || dst == nullptr) return SDK_INVALID_ARGUMENT_ERR;
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return SDK_INVALID_ARGUMENT_ERR;
  if (static_cast<const void*>(src) == static_cast<const void*>(dst)) return SDK_INVALID_ARGUMENT_ERR;
  if (dstX < 0 || dstY < 0 || dstX >= dstW || dstY >= dstH) return SDK_INVALID_ARGUMENT_ERR;
  // Keeping fw at most half of each side means srcW - fw >= fw and srcH - fw >= fw, so opposite
  // bands never overlap.
  if (featherWidth < 0 || featherWidth > srcW / 2 || featherWidth > srcH / 2) return SDK_INVALID_ARGUMENT_ERR;
  // Row lengths in bytes are formed in 64 bits and must fit in int32 before the stride checks use
  // them.
  const int64_t sn = static_cast<int64_t>(channels) * srcW * static_cast<int64_t>(sizeof(S));
  const int64_t dn = static_cast<int64_t>(channels) * dstW * static_cast<int64_t>(sizeof(D));
  if (sn > INT32_MAX || dn > INT32_MAX) return SDK_INVALID_ARGUMENT_ERR;
  if (!qel::detail::strideHoldsWholeSamples<S>(srcStride) || !qel::detail::strideHoldsWholeSamples<D>(dstStride))
    return SDK_INVALID_ARGUMENT_ERR;
  if (!qel::detail::normalizeStride(src, srcStride, static_cast<int>(sn), srcH) ||
      !qel::detail::normalizeStride(dst, dstStride, static_cast<int>(dn), dstH))
    return SDK_INVALID_ARGUMENT_ERR;
  // The strides are compared with the row lengths only after normalizeStride has accepted both of
  // them.
  if (srcStride < sn || dstStride < dn) return SDK_INVALID_ARGUMENT_ERR;
  internal_smoothPatching_v01::SmoothPatching_v01<S, D, channels, kOne, kFlag, mode, kShiftA, kShiftB> op{};
  op(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride, dstX, dstY, featherWidth);
  return SDK_SUCCESS;
}

}  // namespace imgproc
}  // namespace cpp
}  // namespace qel
