// Rectangle copy: the inner copy that callers with validated geometry use
// directly, and the validating public entry.
#pragma once

#include <cstdint>
#include <cstring>

#include "SDKStatusCode.h"
#include "qel/cpp/memory/copyRect_v00.h"
#include "qel/stride.h"

namespace qel {
namespace cpp {
namespace memory {
namespace internal_copyRect_v01 {

template <typename T, bool kUnused, typename Inner>
class Core {
 public:
  static void copy(const T* src, T* dst, int rowBytes, int height, int srcStride, int dstStride) {
    Inner::copyRectDifferentPtr(src, dst, rowBytes, height, srcStride, dstStride);
  }
};

// Copies the rectW x rectH rectangle at (srcX, srcY) to (dstX, dstY); x and
// widths count elements, strides bytes. dstW is not used. Validates nothing.
template <typename T, bool kUnused, typename CoreT>
void copyRect_v01(const T* src, T* dst, int /*dstW*/, int srcStride, int dstStride, int rectW,
                  int rectH, int srcX, int srcY, int dstX, int dstY) {
  const T* s = reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(src) +
                                          static_cast<int64_t>(srcY) * srcStride) +
               srcX;
  T* d = reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(dst) +
                              static_cast<int64_t>(dstY) * dstStride) +
         dstX;
  if (s != d) {
    CoreT::copy(s, d, rectW, rectH, srcStride, dstStride);
    return;
  }
  if (srcStride == dstStride || rectW <= 0) return;
  const size_t n = static_cast<size_t>(rectW) * sizeof(T);
  const unsigned char* sb = reinterpret_cast<const unsigned char*>(s);
  unsigned char* db = reinterpret_cast<unsigned char*>(d);
  // Same start: the wider-strided side runs ahead, so walk away from it.
  if (srcStride > dstStride) {
    for (int64_t i = 0; i < rectH; ++i) std::memmove(db + i * dstStride, sb + i * srcStride, n);
  } else {
    for (int64_t i = static_cast<int64_t>(rectH) - 1; i >= 0; --i)
      std::memmove(db + i * dstStride, sb + i * srcStride, n);
  }
}

}  // namespace internal_copyRect_v01

// Validating rectangle copy. Widths, x positions and strides of the 8-bit
// instance are bytes; a stride of 0 means packed rows of the image width.
template <typename T, bool kUnused>
int copyRect_v01(const T* src, T* dst, int srcW, int srcH, int dstW, int dstH, int srcStride,
                 int dstStride, int rectW, int rectH, int srcX, int srcY, int dstX, int dstY) {
  if (src == nullptr || dst == nullptr) return SDK_INVALID_ARGUMENT_ERR;
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1 || rectW < 1 || rectH < 1)
    return SDK_INVALID_ARGUMENT_ERR;
  if (rectW > srcW || rectW > dstW || rectH > srcH || rectH > dstH) return SDK_INVALID_ARGUMENT_ERR;
  if (srcX < 0 || srcX >= srcW || srcY < 0 || srcY >= srcH || dstX < 0 || dstX >= dstW ||
      dstY < 0 || dstY >= dstH)
    return SDK_INVALID_ARGUMENT_ERR;
  if (srcX > srcW - rectW || dstX > dstW - rectW || srcY > srcH - rectH || dstY > dstH - rectH)
    return SDK_INVALID_ARGUMENT_ERR;
  if (!qel::detail::strideHoldsWholeSamples<T>(srcStride) || !qel::detail::strideHoldsWholeSamples<T>(dstStride))
    return SDK_INVALID_ARGUMENT_ERR;
  if (srcStride == 0) srcStride = srcW * static_cast<int>(sizeof(T));
  if (dstStride == 0) dstStride = dstW * static_cast<int>(sizeof(T));
  // Signed comparison: a negative stride fails here too.
  if (srcStride < srcW * static_cast<int>(sizeof(T)) || dstStride < dstW * static_cast<int>(sizeof(T)))
    return SDK_INVALID_ARGUMENT_ERR;
  using Inner = internal_copyRect_v00::Core<T>;
  internal_copyRect_v01::copyRect_v01<T, kUnused, internal_copyRect_v01::Core<T, kUnused, Inner>>(
      src, dst, dstW, srcStride, dstStride, rectW, rectH, srcX, srcY, dstX, dstY);
  return SDK_SUCCESS;
}

}  // namespace memory
}  // namespace cpp
}  // namespace qel
