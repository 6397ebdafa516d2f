// Bilinear resize entries for gray, RGB and RGBA images.
//
// Seven exact ratios (the same in both axes) take fixed-weight kernels, in
// this order: 1/4, 1/3, 1/2, 2/3, x2, x3, x4; every other pair of sizes
// takes the flexible path. All paths write the bytes of the bilinear rule.
// The entries validate nothing (the public resize_v01 does) and return 0.
#pragma once

#include "SDKStatusCode.h"
#include "qel/neon/imgproc/resize/ResizeBilinearExact.h"
#include "qel/neon/imgproc/resize/ResizeBilinearFlex.h"
#include "qel/types.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_resize_v01 {

template <typename T, int CH, int P1, qel::InterpMode Mode, int P0, bool B>
struct Resize_v01;

// Which kernel an entry takes for a pair of sizes; the routing order is
// part of the contract (tests check it).
enum class BilinearRoute : int {
  Quarter = 1,
  Third = 2,
  Half = 3,
  TwoThirds = 4,
  Double = 5,
  Triple = 6,
  Quadruple = 7,
  General = 8
};

inline BilinearRoute bilinearRoute(int srcW, int srcH, int dstW, int dstH) {
  const long long sw = srcW, sh = srcH, dw = dstW, dh = dstH;
  if (sw == 4 * dw && sh == 4 * dh) return BilinearRoute::Quarter;
  if (sw == 3 * dw && sh == 3 * dh) return BilinearRoute::Third;
  if (sw == 2 * dw && sh == 2 * dh) return BilinearRoute::Half;
  if (2 * sw == 3 * dw && 2 * sh == 3 * dh) return BilinearRoute::TwoThirds;
  if (dw == 2 * sw && dh == 2 * sh) return BilinearRoute::Double;
  if (dw == 3 * sw && dh == 3 * sh) return BilinearRoute::Triple;
  if (dw == 4 * sw && dh == 4 * sh) return BilinearRoute::Quadruple;
  return BilinearRoute::General;
}

template <int CH, int P1, int P0, bool B>
struct Resize_v01<unsigned char, CH, P1, qel::InterpMode::Bilinear, P0, B> {
  static_assert(CH == 1 || CH == 3 || CH == 4, "1, 3 or 4 channels");

  static int resize(const unsigned char* src, unsigned char* dst, int srcW, int srcH, int dstW,
                    int dstH, int srcStride, int dstStride) {
    switch (bilinearRoute(srcW, srcH, dstW, dstH)) {
      case BilinearRoute::Quarter:
        return ResizeBilinearShrinkPowerOf2<0, false,
                                            ResizeBilinearShrinkPowerOf2Traits<unsigned char, CH, 1, 4>>::
            resize(src, dst, dstW, dstH, srcStride, dstStride);
      case BilinearRoute::Third:
        exact::centrePick<CH>(src, dst, dstW, dstH, srcStride, dstStride);
        return SDK_SUCCESS;
      case BilinearRoute::Half:
        if constexpr (CH == 1) {
          // Gray computes one half inline.
          exact::shrinkPow2<1, 2>(src, dst, dstW, dstH, srcStride, dstStride);
          return SDK_SUCCESS;
        } else {
          return ResizeBilinearShrinkPowerOf2<
              0, false, ResizeBilinearShrinkPowerOf2Traits<unsigned char, CH, 1, 2>>::resize(src, dst, dstW,
                                                                                  dstH, srcStride,
                                                                                  dstStride);
        }
      case BilinearRoute::TwoThirds:
        return ResizeBilinearScale<unsigned char, CH, 1, 0, false, 2, 3>::resize(
            src, dst, dstW, dstH, srcStride, dstStride);
      case BilinearRoute::Double:
        return ResizeBilinearScale<unsigned char, CH, 1, 0, false, 2, 1>::resize(
            src, dst, dstW, dstH, srcStride, dstStride);
      case BilinearRoute::Triple:
        return ResizeBilinearScale<unsigned char, CH, 1, 0, false, 3, 1>::resize(
            src, dst, dstW, dstH, srcStride, dstStride);
      case BilinearRoute::Quadruple:
        return ResizeBilinearScale<unsigned char, CH, 1, 0, false, 4, 1>::resize(
            src, dst, dstW, dstH, srcStride, dstStride);
      case BilinearRoute::General:
      default:
        break;
    }
    ResizeBilinearFlex<unsigned char, CH, 1, 0, false>::template resizeInternal<
        BilinearCoefficients<int, unsigned char, 7>>(src, dst, srcW, srcH, dstW, dstH, srcStride,
                                                     dstStride);
    return SDK_SUCCESS;
  }
};

}  // namespace internal_resize_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
