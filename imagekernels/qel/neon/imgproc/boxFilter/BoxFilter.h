// The box-filter function object: per output row, top to bottom, the window
// rows are summed into the row-sum buffer and the row is produced from it
// and stored before the next row is summed. With dst == src the rows above
// the current one therefore contribute their filtered values: the in-place
// result is row-ordered and partly recursive by design, and no copy of the
// source is made.
#pragma once

#include <cstdint>
#include <memory>

#include "qel/neon/imgproc/boxFilter/FilterColSumProcessor.h"
#include "qel/neon/imgproc/boxFilter/FilterRowSumProcessor.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_boxFilter_v01 {

template <typename T, int channels, int kOne, int K, BorderType border, bool kSameType>
class BoxFilter {
 public:
  // Scratch the instance may keep for the caller to release (array delete);
  // these instances take their memory inside the call and leave it empty.
  T* mScratch = nullptr;
  size_t mScratchSize = 0;

  // Expects width and height of at least K and positive byte strides; checks
  // nothing. borderValue is not read.
  void operator()(const T* src, T* dst, int width, int height, int srcStride, int dstStride,
                  const T* /*borderValue*/) {
    using Rows = FilterRowSumProcessor<T, channels, kOne, K, border>;
    using Cols = FilterColSumProcessor<T, channels, kOne, K, kSameType>;
    using Acc = typename Rows::Acc;
    constexpr int R = K / 2;
    const size_t n = (static_cast<size_t>(width) + 2 * R) * channels;
    std::unique_ptr<Acc[]> buf(new Acc[n]());
    for (int y = 0; y < height; ++y) {
      if (y < R || y >= height - R)
        Rows::template doRowSumYIdxExpandedWithYIdxClamp<0>(src, srcStride, y, height, buf.get(), width);
      else
        Rows::template doRowSumYIdxExpandedWithoutYIdxClamp<0>(src, srcStride, y, buf.get(), width);
      Cols::template doColSumAndOutputXIdxExpanded<0>(buf.get(), qel::detail::rowPtr(dst, y, dstStride), width);
    }
  }
};

}  // namespace internal_boxFilter_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
