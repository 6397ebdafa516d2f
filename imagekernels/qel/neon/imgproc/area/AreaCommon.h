// Small helpers shared by the area-road kernels: per-call scratch tables and
// 64-bit row addressing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qel {
namespace area_detail {

// Zero-filled scratch table, released with delete[] on every exit (including
// when a later allocation throws).
template <typename T>
inline std::unique_ptr<T[]> scratch(size_t count) {
  return std::unique_ptr<T[]>(new T[count ? count : 1]());
}

// Row offsets go through 64 bits: rows times strides pass 2^31 on large frames.
inline const uint8_t* rowAt(const uint8_t* base, int64_t row, int stride) {
  return base + row * static_cast<int64_t>(stride);
}
inline uint8_t* rowAt(uint8_t* base, int64_t row, int stride) {
  return base + row * static_cast<int64_t>(stride);
}

}  // namespace area_detail
}  // namespace qel
