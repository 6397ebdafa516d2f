// Vertical pass of the 3-channel box filters: the K window rows of one
// output row summed column by column into the row-sum buffer, including the
// r fold-in columns on each side (Reflect-101), so that the horizontal pass
// never tests an edge.
#pragma once

#include <cstdint>

#include "qel/neon/imgproc/boxFilter/BoxFilterTraits.h"
#include "qel/stride.h"
#include "qel/types.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_boxFilter_v01 {

template <typename T, int channels, int kOne, int K, BorderType border>
class FilterRowSumProcessor {
  static_assert(channels == 3 && K % 2 == 1 && border == BorderType::Reflect101, "3 channels, odd window");

 public:
  using Acc = typename BoxTraits<T>::Acc;
  static constexpr int R = K / 2;

  // Sum of the K rows at image column col (already folded), channel c.
  static Acc columnSum(const T* const rows[K], int col, int c) {
    uint32_t s = 0;
    for (int k = 0; k < K; ++k) s += rows[k][3 * col + c];
    return static_cast<Acc>(s);
  }

  // One buffer column x (-R .. width+R-1), folding the column: the scalar
  // rule of the pass.
  static void rowSumScalar(const T* const rows[K], Acc* buf, int x, int width) {
    const int col = foldOnce(x, width);
    for (int c = 0; c < 3; ++c) buf[(x + R) * 3 + c] = columnSum(rows, col, c);
  }

  // Sums the K given rows into buf for every column -R .. width+R-1. The
  // fold-in columns go first, then whole vector steps from column 0, then
  // single columns.
  template <int kUnused>
  static void doRowSumLineExpanded(const T* const rows[K], Acc* buf, int width) {
    for (int x = -R; x < 0; ++x) rowSumScalar(rows, buf, x, width);
    constexpr int P = BoxTraits<T>::kVertStep;
    int x = 0;
    for (; x + P <= width; x += P) BoxTraits<T>::template vertStep<K>(rows, buf + (x + R) * 3, x);
    for (; x < width + R; ++x) rowSumScalar(rows, buf, x, width);
  }

  // Output row y near the top or bottom: fold the K row numbers first.
  template <int kUnused>
  static void doRowSumYIdxExpandedWithYIdxClamp(const T* src, int srcStride, int y, int height, Acc* buf,
                                                int width) {
    const T* rows[K];
    for (int k = 0; k < K; ++k) rows[k] = qel::detail::rowPtr(src, foldOnce(y - R + k, height), srcStride);
    doRowSumLineExpanded<kUnused>(rows, buf, width);
  }

  // Output row y with its whole window inside the image.
  template <int kUnused>
  static void doRowSumYIdxExpandedWithoutYIdxClamp(const T* src, int srcStride, int y, Acc* buf, int width) {
    const T* rows[K];
    for (int k = 0; k < K; ++k) rows[k] = qel::detail::rowPtr(src, y - R + k, srcStride);
    doRowSumLineExpanded<kUnused>(rows, buf, width);
  }
};

}  // namespace internal_boxFilter_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
