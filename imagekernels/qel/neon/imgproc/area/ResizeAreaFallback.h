// Portable area-weight resize of interleaved 8-bit RGB images in single
// precision: each destination pixel is the mean of the source area its cell
// covers. The area road uses it when one axis grows more than 16 times while
// the other shrinks.
#pragma once

#include <cmath>
#include <cstdint>

#include "qel/neon/imgproc/area/AreaCommon.h"
#include "qel/neon/imgproc/area/ResizeNearestGeneric.h"
#include "qel/types.h"

namespace qel {
namespace cpp {
namespace imgproc {
namespace internal_resize_v00 {

template <>
struct Resize_v00<unsigned char, 3, 1, qel::InterpMode::Area, float, 0, false> {
  struct WeightStruct {
    int32_t dstIndex;
    int32_t srcIndex;
    float weight;
  };

  // Entries one axis can need: every source position once, two partial
  // pixels per destination position, and one position of overlap per
  // destination position where single-precision cell ends cross.
  static size_t weightCapacity(int srcSize, int dstSize) {
    return 2 * (static_cast<size_t>(srcSize) + static_cast<size_t>(dstSize)) + 2;
  }

  static int computeResizeAreaWeight(int srcSize, int dstSize, int step, float scale, WeightStruct* weights) {
    if (dstSize < 1) return 0;
    const float thr = 0.001f;
    int count = 0;
    for (int d = 0; d < dstSize; ++d) {
      const float a = static_cast<float>(d) * scale;
      const float b = a + scale;
      const float srcLeft = static_cast<float>(srcSize) - a;
      const float cell = srcLeft < scale ? srcLeft : scale;
      int first = static_cast<int>(std::ceil(a));
      int last = static_cast<int>(std::floor(b));
      if (last > srcSize - 1) last = srcSize - 1;
      if (first > last) first = last;
      const int before = count;
      const float left = static_cast<float>(first) - a;
      if (left > thr) weights[count++] = {d * step, (first - 1) * step, left / cell};
      for (int s = first; s < last; ++s) weights[count++] = {d * step, s * step, 1.0f / cell};
      const float right = b - static_cast<float>(last);
      if (right > thr) {
        float share = right < 1.0f ? right : 1.0f;
        share = share < cell ? share : cell;
        weights[count++] = {d * step, last * step, share / cell};
      }
      if (count == before) {
        // A cell so small (growth of ~500x and more) that both of its shares
        // fall under the threshold: it takes the source pixel holding most
        // of it, so no destination row or column is left unwritten.
        int p = left > right ? first - 1 : last;
        p = p < 0 ? 0 : (p > srcSize - 1 ? srcSize - 1 : p);
        weights[count++] = {d * step, p * step, 1.0f};
      }
    }
    return count;
  }

  static inline uint8_t toByte(float v) {
    const float r = std::round(v);
    return static_cast<uint8_t>(r <= 0.0f ? 0.0f : (r >= 255.0f ? 255.0f : r));
  }

  static int resizeAreaShrink(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW, int dstH, int srcStride,
                              int dstStride) {
    auto xWeights = area_detail::scratch<WeightStruct>(weightCapacity(srcW, dstW));
    auto yWeights = area_detail::scratch<WeightStruct>(weightCapacity(srcH, dstH));
    const int nx = computeResizeAreaWeight(srcW, dstW, 1, static_cast<float>(srcW) / static_cast<float>(dstW),
                                           xWeights.get());
    const int ny = computeResizeAreaWeight(srcH, dstH, 1, static_cast<float>(srcH) / static_cast<float>(dstH),
                                           yWeights.get());
    const size_t n = 3 * static_cast<size_t>(dstW);
    auto rowBuffer = area_detail::scratch<float>(n);
    auto rowSum = area_detail::scratch<float>(n);

    auto writeRow = [&](int dy) {
      uint8_t* d = area_detail::rowAt(dst, dy, dstStride);
      for (size_t i = 0; i < n; ++i) d[i] = toByte(rowSum[i]);
    };
    int current = 0;
    for (int e = 0; e < ny; ++e) {
      const WeightStruct& ry = yWeights[e];
      for (size_t i = 0; i < n; ++i) rowBuffer[i] = 0.0f;
      const uint8_t* s = area_detail::rowAt(src, ry.srcIndex, srcStride);
      for (int k = 0; k < nx; ++k) {
        const WeightStruct& cx = xWeights[k];
        const uint8_t* p = s + 3 * int64_t(cx.srcIndex);
        float* b = rowBuffer.get() + 3 * int64_t(cx.dstIndex);
        for (int c = 0; c < 3; ++c) b[c] = std::fma(static_cast<float>(p[c]), cx.weight, b[c]);
      }
      if (ry.dstIndex == current) {
        for (size_t i = 0; i < n; ++i) rowSum[i] = std::fma(rowBuffer[i], ry.weight, rowSum[i]);
      } else {
        writeRow(current);
        for (size_t i = 0; i < n; ++i) rowSum[i] = rowBuffer[i] * ry.weight;
        current = ry.dstIndex;
      }
    }
    writeRow(current);
    return 0;
  }
};

}  // namespace internal_resize_v00
}  // namespace imgproc
}  // namespace cpp
}  // namespace qel
