// Public rotation entry: checks and normalises the arguments, then hands the
// image to the row copy (0 degrees), the row reversers (180) or the block
// transposes (90 and 270 clockwise).
#pragma once

#include <cstdint>

#include "SDKStatusCode.h"
#include "qel/cpp/memory/copyRect_v00.h"
#include "qel/neon/imgproc/rotate/LoadStoreAdaptor.h"
#include "qel/neon/imgproc/rotate/Rotate180LineReverser.h"
#include "qel/neon/imgproc/rotate/RotateImplementation.h"
#include "qel/stride.h"
#include "qel/types.h"

namespace qel {
namespace neon {
namespace imgproc {

namespace internal_rotate_v00 {

// True when the bytes touched by two blocks of rows intersect.
inline bool blocksOverlap(const void* a, int aRowBytes, int aRows, int aStride, const void* b,
                          int bRowBytes, int bRows, int bStride) {
  const uintptr_t a0 = reinterpret_cast<uintptr_t>(a);
  const uintptr_t b0 = reinterpret_cast<uintptr_t>(b);
  const uintptr_t a1 = a0 + static_cast<uintptr_t>(static_cast<int64_t>(aRows - 1) * aStride + aRowBytes);
  const uintptr_t b1 = b0 + static_cast<uintptr_t>(static_cast<int64_t>(bRows - 1) * bStride + bRowBytes);
  return a0 < b1 && b0 < a1;
}

template <typename T, int channels>
void rotate180(const T* src, T* dst, int width, int height, int srcStride, int dstStride) {
  using Rev = Rotate180LineReverser<T, channels, LoadStoreAdaptor<channels>>;
  auto row = [](auto* base, int r, int stride) { return qel::detail::rowPtr(base, r, stride); };
  if (src != dst) {
    for (int i = 0; i < height; ++i) Rev::reverseMoveLine(row(dst, height - 1 - i, dstStride), row(src, i, srcStride), width);
    return;
  }
  for (int i = 0; i < height / 2; ++i)
    Rev::reverseSwapLine(row(dst, i, dstStride), row(dst, height - 1 - i, dstStride), width);
  if (height % 2 != 0) {
    // The halves of the middle row swap reversed; an odd centre pixel stays.
    T* mid = row(dst, height / 2, dstStride);
    Rev::reverseSwapLine(mid, mid + (width - width / 2) * channels, width / 2);
  }
}

}  // namespace internal_rotate_v00

// width and height are the source's, in pixels; strides in bytes, 0 meaning
// packed rows. Returns SDK_SUCCESS, SDK_INVALID_ARGUMENT_ERR or SDK_ERR_UNSUPPORT.
template <typename T, RotateMode mode, int channels, int kOne>
int rotate_v00(const T* src, T* dst, int width, int height, int srcStride, int dstStride) {
  static_assert(channels == 1 || channels == 3 || channels == 4, "1, 3 or 4 channels");
  static_assert(sizeof(T) == 1, "8-bit images");
  if (src == nullptr || dst == nullptr || width < 1 || height < 1) return SDK_INVALID_ARGUMENT_ERR;
  const int64_t n64 = static_cast<int64_t>(channels) * width;
  const bool turned = mode == RotateMode::Rotate90 || mode == RotateMode::Rotate270;
  const int64_t dn64 = turned ? static_cast<int64_t>(channels) * height : n64;
  if (n64 > INT32_MAX || dn64 > INT32_MAX) return SDK_INVALID_ARGUMENT_ERR;
  const int n = static_cast<int>(n64), dn = static_cast<int>(dn64);
  if (srcStride == 0) srcStride = n;
  if (dstStride == 0) dstStride = dn;
  const int dstRows = turned ? width : height;

  if (!turned) {
    if (static_cast<const void*>(src) == static_cast<const void*>(dst) && srcStride != dstStride)
      return SDK_ERR_UNSUPPORT;
    if (srcStride < n || dstStride < dn) return SDK_INVALID_ARGUMENT_ERR;
  } else {
    if (static_cast<const void*>(src) == static_cast<const void*>(dst)) return SDK_ERR_UNSUPPORT;
    if (srcStride < n || dstStride < dn) return SDK_INVALID_ARGUMENT_ERR;
  }
  // Only the 0-degree copy is overlap-safe, and 180 degrees works on one
  // buffer only when it is exactly the same image.
  if (mode != RotateMode::Rotate0 && static_cast<const void*>(src) != static_cast<const void*>(dst) &&
      internal_rotate_v00::blocksOverlap(src, n, height, srcStride, dst, dn, dstRows, dstStride))
    return SDK_ERR_UNSUPPORT;

  if constexpr (mode == RotateMode::Rotate0) {
    if (static_cast<const void*>(src) != static_cast<const void*>(dst))
      qel::cpp::memory::internal_copyRect_v00::Core<T>::copyRectDifferentPtr(src, dst, n, height,
                                                                             srcStride, dstStride);
  } else if constexpr (mode == RotateMode::Rotate180) {
    internal_rotate_v00::rotate180<T, channels>(src, dst, width, height, srcStride, dstStride);
  } else {
    using Core = internal_rotate_v00::RotateImplementationCore<T, mode, channels>;
    internal_rotate_v00::RotateImplementation<mode, 1, Core>::rotateNotInplace(src, dst, width, height,
                                                                               srcStride, dstStride);
  }
  return SDK_SUCCESS;
}

}  // namespace imgproc
}  // namespace neon
}  // namespace qel
