// Horizontal pass of the 3-channel box filters: each output is the sum of K
// consecutive row-sum entries of its channel, normalised by the rounding
// multiply and stored.
#pragma once

#include <cstdint>

#include "qel/neon/imgproc/boxFilter/BoxFilterTraits.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_boxFilter_v01 {

template <typename T, int channels, int kOne, int K, bool kSameType>
class FilterColSumProcessor {
  static_assert(channels == 3 && K % 2 == 1, "3 channels, odd window");

 public:
  using Acc = typename BoxTraits<T>::Acc;

  // Scalar rule for output x: buffer entries x .. x+K-1 (window columns
  // x-R .. x+R).
  static void colSumScalar(const Acc* buf, T* out, int x) {
    constexpr int32_t m = BoxMultiplier<K>::value;
    for (int c = 0; c < 3; ++c) {
      uint32_t s = 0;
      for (int i = 0; i < K; ++i) s += buf[(x + i) * 3 + c];
      out[3 * x + c] = normaliseScalar<T>(s, m);
    }
  }

  template <int kUnused>
  static void doColSumAndOutputXIdxExpanded(const Acc* buf, T* out, int width) {
    constexpr int P = BoxTraits<T>::kHorzStep;
    int x = 0;
    for (; x + P <= width; x += P) BoxTraits<T>::template horzStep<K>(buf + x * 3, out + 3 * x, BoxMultiplier<K>::value);
    for (; x < width; ++x) colSumScalar(buf, out, x);
  }
};

}  // namespace internal_boxFilter_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
