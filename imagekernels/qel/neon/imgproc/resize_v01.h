// Public resize entries: gray, RGB and RGBA bilinear, RGB area.
//
//   resize_v01<uchar, uchar, InterpMode::Bilinear, float, 0, None, None>
//   resize_v01<uchar, uchar, RGBFormat::RGB, InterpMode::Bilinear | Area, float, 0, None, None>
//   resize_v01<uchar, uchar, RGBAFormat::RGBA, InterpMode::Bilinear, float, 0, None, None>
//
// An entry validates its arguments, resolves 0 (packed) and negative
// (bottom-up) strides, serves equal sizes with a row copy, copies a source
// that overlaps the destination into scratch first, and hands the rest to
// the engine of its channel count. No exception leaves an entry: a failed
// scratch allocation returns SDK_MEMORY_ALLOCATE_ERR with the destination
// untouched.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "SDKStatusCode.h"
#include "qel/cpp/memory/copyRect_v00.h"
#include "qel/modes.h"
#include "qel/neon/imgproc/resize/ResizeBilinear.h"
#include "qel/stride.h"
#include "qel/types.h"

#if __has_include("qel/neon/imgproc/area/ResizeAreaDispatch.h")
#include "qel/neon/imgproc/area/ResizeAreaDispatch.h"
#define QEL_RESIZE_HAS_AREA_ROAD 1
#else
#define QEL_RESIZE_HAS_AREA_ROAD 0
#endif

namespace qel {
namespace neon {
namespace imgproc {

namespace internal_resize_v01 {

// Engine of a (channels, mode) pair; Supported false gives SDK_ERR_UNSUPPORT.
template <int CH, qel::InterpMode Mode>
struct ResizeEngine {
  static constexpr bool kSupported = false;
  static int run(const unsigned char*, unsigned char*, int, int, int, int, int, int) {
    return SDK_ERR_UNSUPPORT;
  }
};

template <int CH>
struct ResizeEngine<CH, qel::InterpMode::Bilinear> {
  static constexpr bool kSupported = true;
  static int run(const unsigned char* src, unsigned char* dst, int srcW, int srcH, int dstW,
                 int dstH, int srcStride, int dstStride) {
    return Resize_v01<unsigned char, CH, 1, qel::InterpMode::Bilinear, 0, false>::resize(
        src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
  }
};

#if QEL_RESIZE_HAS_AREA_ROAD
template <>
struct ResizeEngine<3, qel::InterpMode::Area> {
  static constexpr bool kSupported = true;
  static int run(const unsigned char* src, unsigned char* dst, int srcW, int srcH, int dstW,
                 int dstH, int srcStride, int dstStride) {
    return ResizeAreaDispatchRGB::resize(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
  }
};
#endif

// The checks and the routing shared by every instance.
template <int CH, qel::InterpMode Mode>
inline int resizeEntry(const unsigned char* src, unsigned char* dst, int srcW, int srcH,
                       int dstW, int dstH, int srcStride, int dstStride) {
  if (src == nullptr || dst == nullptr || srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1)
    return SDK_INVALID_ARGUMENT_ERR;
  if (!ResizeEngine<CH, Mode>::kSupported) return SDK_ERR_UNSUPPORT;
  const int64_t srcRow = static_cast<int64_t>(srcW) * CH;
  const int64_t dstRow = static_cast<int64_t>(dstW) * CH;
  if (srcRow > INT32_MAX || dstRow > INT32_MAX) return SDK_INVALID_ARGUMENT_ERR;
  if (!qel::detail::normalizeStride(src, srcStride, static_cast<int>(srcRow), srcH) ||
      !qel::detail::normalizeStride(dst, dstStride, static_cast<int>(dstRow), dstH))
    return SDK_INVALID_ARGUMENT_ERR;
  // A stride shorter than the row would make rows overlap: refused on every
  // path, not only for equal sizes.
  if (srcStride < srcRow || dstStride < dstRow) return SDK_INVALID_ARGUMENT_ERR;

  try {
    if (srcW == dstW && srcH == dstH) {
      const size_t n = static_cast<size_t>(srcRow);
      if (src != dst) {
        // Overlap-safe; an awkward overlap stages the rows in scratch.
        qel::cpp::memory::internal_copyRect_v00::Core<unsigned char>::copyRectDifferentPtr(
            src, dst, static_cast<int>(srcRow), srcH, srcStride, dstStride);
      } else if (srcStride > dstStride) {
        for (int r = 0; r < srcH; ++r)
          std::memmove(dst + static_cast<int64_t>(r) * dstStride,
                       src + static_cast<int64_t>(r) * srcStride, n);
      } else if (srcStride < dstStride) {
        for (int r = srcH - 1; r >= 0; --r)
          std::memmove(dst + static_cast<int64_t>(r) * dstStride,
                       src + static_cast<int64_t>(r) * srcStride, n);
      }
      return SDK_SUCCESS;
    }

    // The bytes the rows span: the last row ends at its pixels, and the
    // caller's buffer may end there too.
    const int64_t srcBytes = qel::detail::rowOffset(srcH - 1, srcStride) + srcRow;
    const int64_t dstBytes = qel::detail::rowOffset(dstH - 1, dstStride) + dstRow;
    const uintptr_t s0 = reinterpret_cast<uintptr_t>(src);
    const uintptr_t d0 = reinterpret_cast<uintptr_t>(dst);
    const bool overlap = s0 < d0 + static_cast<uintptr_t>(dstBytes) &&
                         s0 + static_cast<uintptr_t>(srcBytes) > d0;
    if (overlap) {
      // Same stride in the copy, so the engine reads it like the source.
      std::unique_ptr<unsigned char[]> copy(new unsigned char[static_cast<size_t>(srcBytes)]());
      std::memcpy(copy.get(), src, static_cast<size_t>(srcBytes));
      return ResizeEngine<CH, Mode>::run(copy.get(), dst, srcW, srcH, dstW, dstH, srcStride,
                                         dstStride);
    }
    return ResizeEngine<CH, Mode>::run(src, dst, srcW, srcH, dstW, dstH, srcStride, dstStride);
  } catch (const std::bad_alloc&) {
    // Every kernel, and the staged row copy, allocates before its first write.
    return SDK_MEMORY_ALLOCATE_ERR;
  }
}

}  // namespace internal_resize_v01

// Gray.
template <typename SrcT, typename DstT, qel::InterpMode Mode, typename F, int Z,
          qel::NormalizationType SrcNorm, qel::NormalizationType DstNorm>
inline int resize_v01(const SrcT* src, DstT* dst, int srcW, int srcH, int dstW, int dstH,
                      int srcStride, int dstStride) {
  static_assert(sizeof(SrcT) == 1 && sizeof(DstT) == 1, "8-bit images");
  return internal_resize_v01::resizeEntry<1, Mode>(
      reinterpret_cast<const unsigned char*>(src), reinterpret_cast<unsigned char*>(dst), srcW,
      srcH, dstW, dstH, srcStride, dstStride);
}

// RGB.
template <typename SrcT, typename DstT, qel::RGBFormat Fmt, qel::InterpMode Mode, typename F,
          int Z, qel::NormalizationType SrcNorm, qel::NormalizationType DstNorm>
inline int resize_v01(const SrcT* src, DstT* dst, int srcW, int srcH, int dstW, int dstH,
                      int srcStride, int dstStride) {
  static_assert(sizeof(SrcT) == 1 && sizeof(DstT) == 1, "8-bit images");
  return internal_resize_v01::resizeEntry<3, Mode>(
      reinterpret_cast<const unsigned char*>(src), reinterpret_cast<unsigned char*>(dst), srcW,
      srcH, dstW, dstH, srcStride, dstStride);
}

// RGBA.
template <typename SrcT, typename DstT, qel::RGBAFormat Fmt, qel::InterpMode Mode, typename F,
          int Z, qel::NormalizationType SrcNorm, qel::NormalizationType DstNorm>
inline int resize_v01(const SrcT* src, DstT* dst, int srcW, int srcH, int dstW, int dstH,
                      int srcStride, int dstStride) {
  static_assert(sizeof(SrcT) == 1 && sizeof(DstT) == 1, "8-bit images");
  return internal_resize_v01::resizeEntry<4, Mode>(
      reinterpret_cast<const unsigned char*>(src), reinterpret_cast<unsigned char*>(dst), srcW,
      srcH, dstW, dstH, srcStride, dstStride);
}

}  // namespace imgproc
}  // namespace neon
}  // namespace qel
