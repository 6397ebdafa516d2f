// Argument checks and row addressing shared by the NV21 to RGB entries.
#pragma once

#include <cstdint>

#include "SDKStatusCode.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace common {

// Null plane or size below 1 gives SDK_INVALID_ARGUMENT_ERR, an odd size
// SDK_ERR_UNSUPPORT; then strides 0 take their defaults (luma width, chroma
// width rounded down to even, channels x width) and a stride below its
// default gives SDK_INVALID_ARGUMENT_ERR. Returns SDK_SUCCESS otherwise.
inline int checkYuv420ToRgbArgs(const void* ySrc, const void* uvSrc, const void* dst, int width, int height,
                                int channels, int& yStride, int& uvStride, int& dstStride) {
  if (ySrc == nullptr || uvSrc == nullptr || dst == nullptr || width < 1 || height < 1) return SDK_INVALID_ARGUMENT_ERR;
  if (width % 2 != 0 || height % 2 != 0) return SDK_ERR_UNSUPPORT;
  if (static_cast<int64_t>(width) * channels > INT32_MAX) return SDK_INVALID_ARGUMENT_ERR;
  const int yMin = width, uvMin = width & ~1, dMin = channels * width;
  if (yStride == 0) yStride = yMin;
  if (uvStride == 0) uvStride = uvMin;
  if (dstStride == 0) dstStride = dMin;
  if (yStride < yMin || uvStride < uvMin || dstStride < dMin) return SDK_INVALID_ARGUMENT_ERR;
  return SDK_SUCCESS;
}

// The two luma rows, the chroma row and the two destination rows of row
// pair i (rows 2i and 2i + 1) of an NV21 to RGB(A) conversion.
struct Yuv420RowPair {
  const unsigned char* y[2];
  const unsigned char* uv;
  unsigned char* d[2];
};
inline Yuv420RowPair yuv420RowPair(const unsigned char* ySrc, const unsigned char* uvSrc, unsigned char* dst, int i,
                                   int yStride, int uvStride, int dstStride) {
  Yuv420RowPair r;
  for (int k = 0; k < 2; ++k) {
    r.y[k] = ySrc + static_cast<int64_t>(2 * i + k) * yStride;
    r.d[k] = dst + static_cast<int64_t>(2 * i + k) * dstStride;
  }
  r.uv = uvSrc + static_cast<int64_t>(i) * uvStride;
  return r;
}

}  // namespace common
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
