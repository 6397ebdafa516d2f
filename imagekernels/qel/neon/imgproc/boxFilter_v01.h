// Public box (mean) filter for 3-channel images with Reflect-101 borders:
// 16-bit 11 x 11 and 8-bit 3 x 3 and 5 x 5 windows.
#pragma once

#include <cstdint>

#include "SDKStatusCode.h"
#include "qel/neon/imgproc/boxFilter/BoxFilter.h"
#include "qel/stride.h"
#include "qel/types.h"

namespace qel {
namespace neon {
namespace imgproc {

// Strides in bytes: 0 means packed rows, a negative stride bottom-up rows.
// src == dst with equal strides filters in place (row-ordered result).
// Returns SDK_INVALID_ARGUMENT_ERR for a null image, an image smaller than
// the window, a stride below the row length or one that is not a whole
// number of samples; SDK_SUCCESS otherwise.
template <typename S, typename D, int channels, int kOne, int kernelSize, BorderType border, bool kSameType>
int boxFilter_v01(const S* src, D* dst, int width, int height, int srcStride, int dstStride, const S* borderValue) {
  static_assert(std::is_same<S, D>::value, "same element type in and out");
  if (src == nullptr || dst == nullptr || width < kernelSize || height < kernelSize) return SDK_INVALID_ARGUMENT_ERR;
  const int64_t row64 = static_cast<int64_t>(channels) * static_cast<int64_t>(sizeof(S)) * width;
  if (row64 > INT32_MAX) return SDK_INVALID_ARGUMENT_ERR;
  const int row = static_cast<int>(row64);
  if (!qel::detail::strideHoldsWholeSamples<S>(srcStride) || !qel::detail::strideHoldsWholeSamples<D>(dstStride))
    return SDK_INVALID_ARGUMENT_ERR;
  if (!qel::detail::normalizeStride(src, srcStride, row, height) ||
      !qel::detail::normalizeStride(dst, dstStride, row, height))
    return SDK_INVALID_ARGUMENT_ERR;
  if (srcStride < row || dstStride < row) return SDK_INVALID_ARGUMENT_ERR;
  internal_boxFilter_v01::BoxFilter<S, channels, kOne, kernelSize, border, kSameType> filter;
  filter(src, dst, width, height, srcStride, dstStride, borderValue);
  delete[] filter.mScratch;
  return SDK_SUCCESS;
}

}  // namespace imgproc
}  // namespace neon
}  // namespace qel
