// Portable nearest-neighbour resize of interleaved 8-bit RGB images and its
// single-precision index rule, the reference of the table-lookup instances.
#pragma once

#include <cstdint>
#include <cstring>

#include "qel/neon/imgproc/area/AreaCommon.h"
#include "qel/types.h"

namespace qel {
namespace area_detail {

// Source index of destination position d: trunc(fl(fl(d * srcLen) * inv)),
// inv = fl(1 / dstLen). Clamped to the last source position: from 2^22 on the
// two roundings can reach srcLen.
inline int nearestIndex(int d, int srcLen, float inv) {
  const float p = static_cast<float>(d) * static_cast<float>(srcLen);
  const float q = p * inv;
  const int64_t i = static_cast<int64_t>(q);
  return static_cast<int>(i < srcLen ? i : srcLen - 1);
}

}  // namespace area_detail

namespace cpp {
namespace imgproc {
namespace internal_resize_v00 {

template <typename T, int CH, int A, qel::InterpMode M, typename F, int B, bool C>
struct Resize_v00;

template <>
struct Resize_v00<unsigned char, 3, 1, qel::InterpMode::Nearest, float, 0, false> {
  static int resize(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW, int dstH, int srcStride,
                    int dstStride) {
    auto sourceIndex = area_detail::scratch<int32_t>(static_cast<size_t>(dstW));
    const float invW = 1.0f / static_cast<float>(dstW);
    for (int x = 0; x < dstW; ++x) sourceIndex[x] = area_detail::nearestIndex(x, srcW, invW);
    const float invH = 1.0f / static_cast<float>(dstH);
    for (int y = 0; y < dstH; ++y) {
      const int sy = area_detail::nearestIndex(y, srcH, invH);
      const uint8_t* s = area_detail::rowAt(src, sy, srcStride);
      uint8_t* d = area_detail::rowAt(dst, y, dstStride);
      for (int x = 0; x < dstW; ++x) {
        const uint8_t* p = s + 3 * int64_t(sourceIndex[x]);
        d[3 * x] = p[0];
        d[3 * x + 1] = p[1];
        d[3 * x + 2] = p[2];
      }
    }
    return 0;
  }
};

}  // namespace internal_resize_v00
}  // namespace imgproc
}  // namespace cpp
}  // namespace qel
