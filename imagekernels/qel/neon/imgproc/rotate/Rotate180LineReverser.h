// Row reversal for the 180-degree rotation: into another row, or swapping two
// rows with both reversed (which lets the rotation work in place).
#pragma once

#include <cstring>

#include "qel/neon/imgproc/rotate/LoadStoreAdaptor.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_rotate_v00 {

template <typename T, int channels, typename Adaptor>
class Rotate180LineReverser {
  static constexpr int kStep = Adaptor::kPixels;
  static constexpr int kPix = channels * static_cast<int>(sizeof(T));

 public:
  // Pixel i of lineA takes the former pixel pixels-1-i of lineB and the other
  // way round. The two lines must not overlap.
  static void reverseSwapLine(T* lineA, T* lineB, int pixels) {
    unsigned char* a = reinterpret_cast<unsigned char*>(lineA);
    unsigned char* b = reinterpret_cast<unsigned char*>(lineB);
    int i = 0;
    for (; i + kStep <= pixels; i += kStep) {
      unsigned char* pa = a + i * kPix;
      unsigned char* pb = b + (pixels - i - kStep) * kPix;
      typename Adaptor::Vec va = Adaptor::load(pa);
      typename Adaptor::Vec vb = Adaptor::load(pb);
      Adaptor::store(pa, Adaptor::reverse(vb));
      Adaptor::store(pb, Adaptor::reverse(va));
    }
    for (; i < pixels; ++i) swapLineScalar(a + i * kPix, b + (pixels - 1 - i) * kPix);
  }

  // Pixel pixels-1-i of dstLine takes pixel i of srcLine.
  static void reverseMoveLine(T* dstLine, const T* srcLine, int pixels) {
    unsigned char* d = reinterpret_cast<unsigned char*>(dstLine);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(srcLine);
    int i = 0;
    for (; i + kStep <= pixels; i += kStep)
      Adaptor::store(d + (pixels - i - kStep) * kPix, Adaptor::reverse(Adaptor::load(s + i * kPix)));
    for (; i < pixels; ++i) std::memcpy(d + (pixels - 1 - i) * kPix, s + i * kPix, kPix);
  }

 private:
  static void swapLineScalar(unsigned char* pa, unsigned char* pb) {
    unsigned char tmp[kPix];
    std::memcpy(tmp, pa, kPix);
    std::memcpy(pa, pb, kPix);
    std::memcpy(pb, tmp, kPix);
  }
};

}  // namespace internal_rotate_v00
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
