// Flexible bilinear resize: any pair of sizes, 1, 3 or 4 channels, with the
// bilinear rule or the area-coefficient rule.
//
//   resizeInternal<Coeff>                 picks upscaleX / upscaleY
//   resizeDispatch<Coeff, upX, upY>       picks the general kernel or window N
//   resizeInternalMeta<Coeff, upX, upY, fixedWindow, N>   a row kernel
//
// WindowGatherKernel names, per (channels, rule, upscaleY, N), the window
// kernel the dispatcher runs; upscaleX changes nothing in a kernel. The
// selection itself is selectRowKernel(), a pure function.
//
// Kernels validate nothing: sizes >= 1, positive strides, separate buffers.
// Scratch allocation failures propagate (std::bad_alloc) after the tables
// already made are released and before any destination byte is written.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "qel/neon/imgproc/resize/ResizeCoefficients.h"
#include "qel/neon/imgproc/resize/ResizeRowKernels.h"
#include "qel/neon/imgproc/resize/ResizeWindowGather.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_resize_v01 {

// Window scale of a width pair: max(ceil(srcW / dstW), 2) in single
// precision.
inline unsigned windowScaleOf(int srcW, int dstW) {
  const float rx = static_cast<float>(srcW) / static_cast<float>(dstW);
  const float n = std::max(std::ceil(rx), 2.0f);
  if (!(n < 4294967296.0f)) return 0xFFFFFFFFu;
  return static_cast<unsigned>(n);
}

// 0: the general kernel; N (2..16): the window-gather kernel N. Only the
// widths take part.
inline int selectRowKernel(int srcW, int dstW) {
  const unsigned n = windowScaleOf(srcW, dstW);
  if (n <= 16u && srcW >= 16 * static_cast<int>(n)) return static_cast<int>(n);
  return 0;
}

// The fixed-window row kernels: every channel count with the bilinear
// rule, and the area-coefficient rule for 3 channels (the area road's only
// user). A pair without one runs the general kernel, which writes the same
// bytes.
template <int CH, typename Rule>
struct WindowKernelFamily : std::integral_constant<bool, std::is_same_v<Rule, BilinearCoefficients<int, unsigned char, 7>> ||
                                                   (CH == 3 && std::is_same_v<Rule, AreaCoefficientRule>)> {};

template <int CH, typename Coeff, bool upscaleY, int windowScale>
struct WindowGatherKernel {
  using Rule = typename CoefficientRuleOf<Coeff>::type;
  static constexpr bool kAvailable =
      WindowKernelFamily<CH, Rule>::value && windowScale >= 2 && windowScale <= 16;
  static void run(const unsigned char* src, unsigned char* dst, int srcW, int srcH, int dstW,
                  int dstH, int srcStride, int dstStride) {
    if constexpr (kAvailable)
      windowRowKernel<CH, Rule, upscaleY, windowScale>(src, dst, srcW, srcH, dstW, dstH,
                                                       srcStride, dstStride);
  }
};

template <typename T, int CH, int P1, int P0, bool B>
struct ResizeBilinearFlex;

// Nested coefficient types of the area-coefficient family.
template <typename Flex>
struct ResizeBilinearMantle {
  struct AreaCoefficients {
    using Rule = AreaCoefficientRule;
  };
};

template <int CH, int P1, int P0, bool B>
struct ResizeBilinearFlex<unsigned char, CH, P1, P0, B> {
  static_assert(CH == 1 || CH == 3 || CH == 4, "1, 3 or 4 channels");

  template <typename Coeff>
  static void resizeInternal(const unsigned char* src, unsigned char* dst, int srcW, int srcH,
                             int dstW, int dstH, int srcStride, int dstStride) {
    const float sx = static_cast<float>(srcW) / static_cast<float>(dstW);
    const float sy = static_cast<float>(srcH) / static_cast<float>(dstH);
    const bool upX = !(sx >= 1.0f);
    const bool upY = !(sy >= 1.0f);
    if (upX) {
      if (upY)
        resizeDispatch<Coeff, true, true>(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
      else
        resizeDispatch<Coeff, true, false>(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
    } else {
      if (upY)
        resizeDispatch<Coeff, false, true>(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
      else
        resizeDispatch<Coeff, false, false>(src, dst, srcW, srcH, dstW, dstH, srcStride,
                                            dstStride);
    }
  }

  template <typename Coeff, bool upscaleX, bool upscaleY>
  static void resizeDispatch(const unsigned char* src, unsigned char* dst, int srcW, int srcH,
                             int dstW, int dstH, int srcStride, int dstStride) {
    const int n = selectRowKernel(srcW, dstW);
#define QEL_RESIZE_WINDOW_CASE(N)                                                          \
  case N:                                                                                  \
    if constexpr (WindowGatherKernel<CH, Coeff, upscaleY, N>::kAvailable) {                \
      resizeInternalMeta<Coeff, upscaleX, upscaleY, true, N>(src, dst, srcW, srcH, dstW,   \
                                                             dstH, srcStride, dstStride);  \
      return;                                                                              \
    }                                                                                      \
    break;
    switch (n) {
      QEL_RESIZE_WINDOW_CASE(2)
      QEL_RESIZE_WINDOW_CASE(3)
      QEL_RESIZE_WINDOW_CASE(4)
      QEL_RESIZE_WINDOW_CASE(5)
      QEL_RESIZE_WINDOW_CASE(6)
      QEL_RESIZE_WINDOW_CASE(7)
      QEL_RESIZE_WINDOW_CASE(8)
      QEL_RESIZE_WINDOW_CASE(9)
      QEL_RESIZE_WINDOW_CASE(10)
      QEL_RESIZE_WINDOW_CASE(11)
      QEL_RESIZE_WINDOW_CASE(12)
      QEL_RESIZE_WINDOW_CASE(13)
      QEL_RESIZE_WINDOW_CASE(14)
      QEL_RESIZE_WINDOW_CASE(15)
      QEL_RESIZE_WINDOW_CASE(16)
      default:
        break;
    }
#undef QEL_RESIZE_WINDOW_CASE
    resizeInternalMeta<Coeff, upscaleX, upscaleY, false, 0>(src, dst, srcW, srcH, dstW, dstH,
                                                            srcStride, dstStride);
  }

  // upscaleX selects nothing inside: the column rule covers both
  // directions. upscaleY selects the cache kernel.
  template <typename Coeff, bool upscaleX, bool upscaleY, bool fixedWindow, int windowScale>
  static void resizeInternalMeta(const unsigned char* src, unsigned char* dst, int srcW,
                                 int srcH, int dstW, int dstH, int srcStride, int dstStride) {
    using Rule = typename CoefficientRuleOf<Coeff>::type;
    if constexpr (fixedWindow) {
      if constexpr (WindowGatherKernel<CH, Coeff, upscaleY, windowScale>::kAvailable) {
        WindowGatherKernel<CH, Coeff, upscaleY, windowScale>::run(src, dst, srcW, srcH, dstW,
                                                                  dstH, srcStride, dstStride);
        return;
      }
    }
    if constexpr (upscaleY)
      cachedRowKernel<CH, Rule>(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
    else
      generalRowKernel<CH, Rule>(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
  }
};

}  // namespace internal_resize_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
