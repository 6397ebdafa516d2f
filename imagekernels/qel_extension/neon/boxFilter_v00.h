// Box (mean) filter for 1-channel 8-bit images, square window of 2r + 1,
// Reflect-101 borders; output = trunc(S * scale + 0.5) in single precision.
#pragma once

#include <cstdint>

#include "SDKStatusCode.h"
#include "qel/stride.h"
#include "qel/types.h"
#include "qel_extension/neon/boxFilter3x3.h"
#include "qel_extension/neon/boxFilter5x5.h"
#include "qel_extension/neon/boxFilterGeneral.h"

namespace qel_extension {
namespace neon {

// Strides in bytes (0 packed, negative bottom-up). src and dst must not
// overlap. SDK_INVALID_ARGUMENT_ERR for a null image, a radius below 1, an
// image smaller than the radius or than its pass needs (width 2 for radius
// 1, width 4 for radius 2, width 2r + 1 and height 2r or r + 1 otherwise) or
// a stride below the width, or overlapping images; SDK_ERR_UNSUPPORT for a radius above 127.
template <typename T, qel::BorderType border, bool kSameType>
int boxFilter_v00(const T* src, T* dst, int width, int height, int srcStride, int dstStride, int radius,
                  int borderValue) {
  static_assert(sizeof(T) == 1 && border == qel::BorderType::Reflect101 && kSameType, "8-bit, Reflect-101");
  if (src == nullptr || dst == nullptr) return SDK_INVALID_ARGUMENT_ERR;
  if (height < radius || radius < 1 || width < radius) return SDK_INVALID_ARGUMENT_ERR;
  if (radius > 127) return SDK_ERR_UNSUPPORT;
  // Sizes the passes cannot serve without reaching outside their rows.
  if (radius == 1 && width < 2) return SDK_INVALID_ARGUMENT_ERR;
  if (radius == 2 && width < 4) return SDK_INVALID_ARGUMENT_ERR;
  if (radius >= 3 && (width < 2 * radius + 1 || (height < 2 * radius && height != radius + 1)))
    return SDK_INVALID_ARGUMENT_ERR;
  if (!qel::detail::normalizeStride(src, srcStride, width, height) ||
      !qel::detail::normalizeStride(dst, dstStride, width, height))
    return SDK_INVALID_ARGUMENT_ERR;
  if (srcStride < width || dstStride < width) return SDK_INVALID_ARGUMENT_ERR;
  // The passes read source rows after writing destination rows: a shared
  // buffer would give a wrong image reported as success.
  {
    const auto* sb = reinterpret_cast<const unsigned char*>(src);
    const auto* db = reinterpret_cast<const unsigned char*>(dst);
    const auto* se = sb + static_cast<ptrdiff_t>(height - 1) * srcStride + width;
    const auto* de = db + static_cast<ptrdiff_t>(height - 1) * dstStride + width;
    if (sb < de && db < se) return SDK_INVALID_ARGUMENT_ERR;
  }
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  unsigned char* d = reinterpret_cast<unsigned char*>(dst);
  if (radius == 2) return detail20201112::boxFilter5x5_impl<T, border, kSameType>(s, d, width, height, srcStride, dstStride, borderValue);
  if (radius == 1) return detail20201109::boxFilter3x3_impl<T, border, kSameType>(s, d, width, height, srcStride, dstStride, borderValue);
  return detail20201023::boxFilter_u8_u8_impl<T, border, kSameType>(s, d, width, height, srcStride, dstStride, radius,
                                                                    borderValue);
}

}  // namespace neon
}  // namespace qel_extension
