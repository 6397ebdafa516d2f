// 3 x 3 path of the 1-channel box filter: each output row re-sums its three
// source rows, each output its three column sums.
#pragma once

#include <cstdint>
#include <memory>

#include "qel/types.h"
#include "qel_extension/neon/boxFilterCommon.h"

namespace qel_extension {
namespace neon {
namespace detail20201109 {

// Horizontal pass: lc = folded columns (-1, 0, 1), rc = (width-2, width-1, width).
template <typename T, qel::BorderType border, bool kSameType>
void boxFilterForCol(const uint16_t* ws, unsigned char* out, int width, float scale, int /*borderValue*/,
                     const int* lc, const int* rc) {
  using namespace boxfilter_common;
  out[0] = roundScaled(static_cast<uint32_t>(ws[0]) + ws[lc[0]] + ws[1], scale);
  slideInside<1>(ws, out, 1, width - 1, scale);
  out[width - 1] = roundScaled(static_cast<uint32_t>(ws[width - 1]) + ws[rc[0]] + ws[rc[2]], scale);
}

// Expects width >= 2 and height >= 1, positive strides; returns 0.
template <typename T, qel::BorderType border, bool kSameType>
int boxFilter3x3_impl(const unsigned char* src, unsigned char* dst, int width, int height, int srcStride,
                      int dstStride, int borderValue) {
  using namespace boxfilter_common;
  const float scale = 1.0f / 9.0f;
  const int lc[3] = {fold(-1, width), 0, fold(1, width)};
  const int rc[3] = {fold(width - 2, width), width - 1, fold(width, width)};
  std::unique_ptr<uint16_t[]> ws(new uint16_t[width]());
  for (int y = 0; y < height; ++y) {
    const unsigned char* rows[3];
    for (int k = 0; k < 3; ++k) rows[k] = src + static_cast<int64_t>(fold(y - 1 + k, height)) * srcStride;
    addRows(rows, 3, ws.get(), width);
    boxFilterForCol<T, border, kSameType>(ws.get(), dst + static_cast<int64_t>(y) * dstStride, width, scale,
                                          borderValue, lc, rc);
  }
  return 0;
}

}  // namespace detail20201109
}  // namespace neon
}  // namespace qel_extension
