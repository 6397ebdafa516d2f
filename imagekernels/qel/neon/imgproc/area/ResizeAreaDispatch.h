// Area-interpolation road of the 3-channel 8-bit resize: classifies a request
// by its size ratios and hands it to box averaging, nearest enlargement, the
// area-coefficient bilinear resize, or one of the true-area kernels.
//
// The public resize entry checks and normalises the request first: non-null
// pointers, sizes >= 1, positive strides, sizes that differ, no overlap.
#pragma once

#include <cmath>
#include <cstdint>

#include "SDKStatusCode.h"
#include "qel/neon/imgproc/area/AverageUxV.h"
#include "qel/neon/imgproc/area/ResizeAreaFallback.h"
#include "qel/neon/imgproc/area/ResizeNearestFixed.h"
#include "qel/neon/imgproc/area/ResizeNearestFlex.h"
#include "qel/neon/imgproc/area/ResizeNearestGeneric.h"
#include "qel/neon/imgproc/area/TrueResizeArea32.h"
#include "qel/neon/imgproc/area/TrueResizeAreaGeneral.h"
#include "qel/types.h"

#if __has_include("qel/neon/imgproc/resize/ResizeBilinearFlex.h")
#include "qel/neon/imgproc/resize/ResizeBilinearFlex.h"
#define QEL_AREA_HAS_BILINEAR_FLEX 1
#else
#define QEL_AREA_HAS_BILINEAR_FLEX 0
#endif

namespace qel {
namespace neon {
namespace imgproc {

namespace internal_resize_v00 {
// Nearest family as the area dispatch names it: the fixed-factor instances
// and the flexible dispatcher.
template <typename T, int CH, int K, qel::InterpMode M, typename F, int B, bool C>
struct Resize_v00;

template <>
struct Resize_v00<unsigned char, 3, 1, qel::InterpMode::Nearest, float, 0, false> {
  template <int A, int B>
  using Fixed = ResizeNearestFixedRGB<A, B>;
  using Flex = ResizeNearestFlexRGB;
};
}  // namespace internal_resize_v00

namespace internal_resize_v01 {

// Where a request ends on the area road.
enum class AreaRoute : int {
  BoxAverage,       // whole-factor shrink (a factor of 1 on one axis included)
  NearestFixed21,   // listed in the nearest chain; unreachable on this road
  NearestFixed31,
  NearestFixed41,
  NearestFixed12,   // both axes x2
  NearestFixed13,   // both axes x3
  NearestFixed14,   // both axes x4
  NearestFixed32,   // unreachable on this road
  NearestFlex,      // any other whole-factor enlargement
  AreaBilinear,     // no axis shrinks, not whole factors
  AreaWeightFallback,  // an axis shrinks while the other grows more than 16x
  TrueArea32,       // exact 3:2 on both axes
  TrueAreaWindowed, // resizeScaleXDispatch<true>
  TrueAreaGeneral,  // resizeScaleXDispatch<false>
};

struct AreaRouteInfo {
  AreaRoute route;
  int factorX;      // box average factors
  int factorY;
  uint64_t windowScale;  // true-area window scale N
};

// Classification of a request W x H -> w x h (sizes >= 1, not both equal).
inline AreaRouteInfo classifyAreaResize(int W, int H, int w, int h) {
  AreaRouteInfo info{AreaRoute::NearestFlex, 0, 0, 0};
  enum { kNearest, kBilinear, kTrueArea } next;
  if (W % w == 0 && H % h == 0) {
    if (W > w || H > h) {
      info.route = AreaRoute::BoxAverage;
      info.factorX = W / w;
      info.factorY = H / h;
      return info;
    }
    next = kNearest;
  } else if (w % W == 0) {
    if (H > h) {
      next = kTrueArea;
    } else if (h % H == 0) {
      next = kNearest;
    } else {
      next = kBilinear;
    }
  } else {
    if (W > w) {
      next = kTrueArea;
    } else if (H <= h) {
      next = kBilinear;
    } else {
      next = kTrueArea;
    }
  }
  const int64_t W64 = W, H64 = H, w64 = w, h64 = h;
  if (next == kBilinear) {
    info.route = AreaRoute::AreaBilinear;
  } else if (next == kNearest) {
    if (W64 == 2 * w64 && H64 == 2 * h64) {
      info.route = AreaRoute::NearestFixed21;
    } else if (W64 == 3 * w64 && H64 == 3 * h64) {
      info.route = AreaRoute::NearestFixed31;
    } else if (W64 == 4 * w64 && H64 == 4 * h64) {
      info.route = AreaRoute::NearestFixed41;
    } else if (w64 == 2 * W64 && h64 == 2 * H64) {
      info.route = AreaRoute::NearestFixed12;
    } else if (w64 == 3 * W64 && h64 == 3 * H64) {
      info.route = AreaRoute::NearestFixed13;
    } else if (w64 == 4 * W64 && h64 == 4 * H64) {
      info.route = AreaRoute::NearestFixed14;
    } else if (2 * H64 == 3 * h64 && 2 * W64 == 3 * w64) {
      info.route = AreaRoute::NearestFixed32;
    } else {
      info.route = AreaRoute::NearestFlex;
    }
  } else {
    if (w64 > 16 * W64 || h64 > 16 * H64) {
      info.route = AreaRoute::AreaWeightFallback;
    } else if (3 * w64 == 2 * W64 && 3 * h64 == 2 * H64) {
      info.route = AreaRoute::TrueArea32;
    } else {
      info.windowScale = TrueResizeAreaGeneral<unsigned char, 3, 1, 0, false>::windowScale(W, w);
      info.route = info.windowScale < 16 ? AreaRoute::TrueAreaWindowed : AreaRoute::TrueAreaGeneral;
    }
  }
  return info;
}

// Calls the area-coefficient bilinear resize of the bilinear family.
template <typename Mantle, typename = void>
struct AreaBilinearCall {
  static int run(const uint8_t*, uint8_t*, int, int, int, int, int, int) { return SDK_ERR_UNSUPPORT; }
};

#if QEL_AREA_HAS_BILINEAR_FLEX
template <typename Flex>
struct AreaBilinearCall<ResizeBilinearMantle<Flex>, void> {
  static int run(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW, int dstH, int srcStride,
                 int dstStride) {
    Flex::template resizeInternal<typename ResizeBilinearMantle<Flex>::AreaCoefficients>(
        src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
    return 0;
  }
};
#endif

template <typename Nearest, typename BilinearMantle, typename Average, typename TrueArea, typename Fallback, bool C>
struct ResizeAreaDispatch {
  using Kernel = int (*)(const uint8_t*, uint8_t*, int, int, int, int, int, int);
  // The nearest chain in the order of AreaRoute::NearestFixed21 .. NearestFlex.
  static constexpr Kernel kNearestChain[8] = {
      &Nearest::template Fixed<2, 1>::resize, &Nearest::template Fixed<3, 1>::resize,
      &Nearest::template Fixed<4, 1>::resize, &Nearest::template Fixed<1, 2>::resize,
      &Nearest::template Fixed<1, 3>::resize, &Nearest::template Fixed<1, 4>::resize,
      &Nearest::template Fixed<3, 2>::resize, &Nearest::Flex::resize};

  static int resize(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW, int dstH, int srcStride,
                    int dstStride) {
    const AreaRouteInfo info = classifyAreaResize(srcW, srcH, dstW, dstH);
    using General = typename TrueArea::General;
    switch (info.route) {
      case AreaRoute::BoxAverage:
        Average::averageUxV(src, dst, srcW, srcH, info.factorX, info.factorY, srcStride, dstStride, true);
        return 0;
      case AreaRoute::NearestFixed21:
      case AreaRoute::NearestFixed31:
      case AreaRoute::NearestFixed41:
      case AreaRoute::NearestFixed12:
      case AreaRoute::NearestFixed13:
      case AreaRoute::NearestFixed14:
      case AreaRoute::NearestFixed32:
      case AreaRoute::NearestFlex:
        return kNearestChain[static_cast<int>(info.route) - static_cast<int>(AreaRoute::NearestFixed21)](
            src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
      case AreaRoute::AreaBilinear:
        return AreaBilinearCall<BilinearMantle>::run(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
      case AreaRoute::AreaWeightFallback:
        return Fallback::resizeAreaShrink(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
      case AreaRoute::TrueArea32:
        TrueResizeAreaSpecialisation<unsigned char, 3, 1, 0, false, 2, 3>::resizeInternal(src, dst, srcW, dstW, dstH,
                                                                                          srcStride, dstStride);
        return 0;
      case AreaRoute::TrueAreaWindowed:
        General::template resizeScaleXDispatch<true>(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
        return 0;
      case AreaRoute::TrueAreaGeneral:
        General::template resizeScaleXDispatch<false>(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
        return 0;
    }
    return 0;
  }
};

#if QEL_AREA_HAS_BILINEAR_FLEX
using AreaBilinearMantleRGB = ResizeBilinearMantle<ResizeBilinearFlex<unsigned char, 3, 1, 0, false>>;
#else
struct AreaBilinearMantleRGB {};
#endif

// The 3-channel 8-bit instance that the public area resize entry calls.
using ResizeAreaDispatchRGB = ResizeAreaDispatch<
    qel::neon::imgproc::internal_resize_v00::Resize_v00<unsigned char, 3, 1, qel::InterpMode::Nearest, float, 0, false>,
    AreaBilinearMantleRGB,
    qel::neon::imgproc::internal_averageUxV_v01::averageUxV_v01<unsigned char, 3, 1, 0, false>,
    TrueResizeAreaMantle<unsigned char, 3, 1, 0, false>,
    qel::cpp::imgproc::internal_resize_v00::Resize_v00<unsigned char, 3, 1, qel::InterpMode::Area, float, 0, false>,
    false>;

}  // namespace internal_resize_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
