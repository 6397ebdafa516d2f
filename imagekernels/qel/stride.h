// Stride normalisation shared by the public kernel entries.
#pragma once

#include <cstdint>
#include <type_traits>

namespace qel {
namespace detail {

// 0 means packed rows; a negative stride describes bottom-up rows, so the
// pointer moves to the row at the lowest address and the stride flips sign.
// Afterwards rows are processed in ascending address order.
// Returns false for a stride that cannot be negated (INT_MIN).
template <typename P>
inline bool normalizeStride(P*& ptr, int& stride, int rowBytes, int height) {
  if (stride == INT32_MIN) return false;
  if (stride == 0) {
    stride = rowBytes;
  } else if (stride < 0) {
    ptr = reinterpret_cast<P*>(reinterpret_cast<uintptr_t>(ptr) -
                               static_cast<uintptr_t>(static_cast<int64_t>(height - 1) *
                                                      static_cast<int64_t>(-stride)));
    stride = -stride;
  }
  return true;
}

// Strides count bytes; for samples wider than a byte a stride must still be
// a whole number of them, or every other row would start misaligned.
template <typename T>
inline bool strideHoldsWholeSamples(int stride) {
  return stride % static_cast<int>(sizeof(T)) == 0;
}

// Byte offset of row r as a pointer-sized value (row counts times strides can
// pass 2^31 on large frames).
inline int64_t rowOffset(int row, int stride) {
  return static_cast<int64_t>(row) * static_cast<int64_t>(stride);
}

template <typename T>
inline T* rowPtr(T* base, int row, int stride) {
  using B = typename std::conditional<std::is_const<T>::value, const unsigned char, unsigned char>::type;
  return reinterpret_cast<T*>(reinterpret_cast<B*>(base) + rowOffset(row, stride));
}

}  // namespace detail
}  // namespace qel
