// The face stage's image operations on the library's image kernels.
#include "FaceKernels.h"

#include <cstddef>
#include <cstring>

#include "SDKStatusCode.h"
#include "StatusOf.h"
#include "qel/cpp/imgproc/smoothPatching_v01.h"
#include "qel/cpp/imgproc/warpPerspective_v00.h"
#include "qel/cpp/memory/copyRect_v01.h"
#include "qel/modes.h"
#include "qel/neon/imgproc/alphaFusion_v01.h"
#include "qel/neon/imgproc/boxFilter/BoxFilter.h"
#include "qel/neon/imgproc/resize_v01.h"
#include "qel/neon/imgproc/rgb_to_yuv420_v01.h"
#include "qel/neon/imgproc/rotate_v00.h"
#include "qel/neon/imgproc/yuv420_to_rgb_v00.h"
#include "qel/neon/imgproc/yuv420_to_rgb_v01.h"
#include "qel_extension/neon/boxFilter_v00.h"

namespace facek {
namespace {

using qel::InterpMode;
using qel::NormalizationType;
using qel::RotateMode;
namespace nimg = qel::neon::imgproc;

// Fixes the rotation mode and channel count as template arguments so each combination becomes its
// own instantiation of rotate_v00; sizes and both strides are forwarded as given.
template <RotateMode M, int CH>
void rotateAs(const uint8_t* src, uint8_t* dst, int w, int h, int ss, int ds) {
    nimg::rotate_v00<uint8_t, M, CH, 1>(src, dst, w, h, ss, ds);
}

// Turns a runtime degree value into a compile-time mode. Anything other than exactly 90, 180 or
// 270 takes Rotate0, so -90, 360 or 45 all produce a plain copy.
template <int CH>
void rotateCh(const uint8_t* src, uint8_t* dst, int w, int h, int ss, int ds, int degrees) {
    switch (degrees) {
        case 90: rotateAs<RotateMode::Rotate90, CH>(src, dst, w, h, ss, ds); break;
        case 180: rotateAs<RotateMode::Rotate180, CH>(src, dst, w, h, ss, ds); break;
        case 270: rotateAs<RotateMode::Rotate270, CH>(src, dst, w, h, ss, ds); break;
        default: rotateAs<RotateMode::Rotate0, CH>(src, dst, w, h, ss, ds); break;
    }
}

}  // namespace

// Picks a kernel instantiation by channel count and returns that kernel's status unchanged. The
// 1-channel form takes no pixel format, while 3 and 4 channels name RGB and RGBA. Any other count
// returns SDK_INVALID_ARGUMENT_ERR before dst is touched.
int resizeBilinear(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh, int sstride,
                   int dstride, int channels) {
    switch (channels) {
        case 1:
            return nimg::resize_v01<unsigned char, unsigned char, InterpMode::Bilinear, float, 0,
                                    NormalizationType::None, NormalizationType::None>(
                src, dst, sw, sh, dw, dh, sstride, dstride);
        case 3:
            return nimg::resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB,
                                    InterpMode::Bilinear, float, 0, NormalizationType::None,
                                    NormalizationType::None>(src, dst, sw, sh, dw, dh, sstride, dstride);
        case 4:
            return nimg::resize_v01<unsigned char, unsigned char, qel::RGBAFormat::RGBA,
                                    InterpMode::Bilinear, float, 0, NormalizationType::None,
                                    NormalizationType::None>(src, dst, sw, sh, dw, dh, sstride, dstride);
        default:
            return SDK_INVALID_ARGUMENT_ERR;
    }
}

// Has no channel switch: the source and destination are always read and written as 3-channel RGB,
// whatever the caller holds.
int resizeArea3(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh, int sstride,
                int dstride) {
    return nimg::resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB, InterpMode::Area,
                            float, 0, NormalizationType::None, NormalizationType::None>(
        src, dst, sw, sh, dw, dh, sstride, dstride);
}

// Every width and x offset is in bytes, not pixels, so callers scale by the channel count. For
// example, modelinfer_preblur passes b.x * 3 and size * 3.
int copyRect(const uint8_t* src, uint8_t* dst, int srcWidthBytes, int srcHeight, int dstWidthBytes,
             int dstHeight, int srcStride, int dstStride, int rectWidthBytes, int rectHeight,
             int srcX, int srcY, int dstX, int dstY) {
    return qel::cpp::memory::copyRect_v01<unsigned char, false>(
        src, dst, srcWidthBytes, srcHeight, dstWidthBytes, dstHeight, srcStride, dstStride,
        rectWidthBytes, rectHeight, srcX, srcY, dstX, dstY);
}

// Returns nothing. A channel count other than 1, 3 or 4 leaves dst unwritten, and the caller gets
// no sign of it.
void rotate(const uint8_t* src, uint8_t* dst, int width, int height, int sstride, int dstride,
            int channels, int degrees) {
    switch (channels) {
        case 1: rotateCh<1>(src, dst, width, height, sstride, dstride, degrees); break;
        case 3: rotateCh<3>(src, dst, width, height, sstride, dstride, degrees); break;
        case 4: rotateCh<4>(src, dst, width, height, sstride, dstride, degrees); break;
        default: break;
    }
}

// The width is in bytes, so the channel count is folded into it: a 100-pixel RGB row is passed as
// 300. The kernel's status is returned directly.
int alphaFusionConst(const uint8_t* a, const uint8_t* b, float alpha, uint8_t* dst, int widthBytes,
                     int height, int astride, int bstride, int dstride) {
    return nimg::alphaFusion_v01<unsigned char, unsigned char, float, 0>(a, b, alpha, dst, widthBytes,
                                                                        height, astride, bstride, dstride);
}

int alphaFusionPlane4(const uint8_t* a, const uint8_t* b, const uint8_t* alpha, uint8_t* dst,
                      int width, int height, int astride, int bstride, int alphastride,
                      int dstride) {
    // The kernel runs inside lmve::statusOf, and the int that comes out of it is this function's
    // result.
    return lmve::statusOf([&] {
        return nimg::alphaFusion_v01<unsigned char, unsigned char, 4, 1, unsigned char, 0>(
            a, b, alpha, dst, width, height, astride, bstride, alphastride, dstride);
    });
}

int smoothPatch(const uint8_t* patch, uint8_t* dst, int pw, int ph, int dw, int dh, int pstride,
                int dstride, int x, int y, int feather, int channels) {
    return lmve::statusOf([&] {
        // A channel count other than 3 or 4 pastes nothing, yet the lambda still returns 0.
        if (channels == 3)
            qel::cpp::imgproc::smoothPatching_v01<unsigned char, unsigned char, 3, 1, false,
                                                  qel::SmoothPatchingMode::Linear, 8, 8>(
                patch, dst, pw, ph, dw, dh, pstride, dstride, x, y, feather);
        else if (channels == 4)
            qel::cpp::imgproc::smoothPatching_v01<unsigned char, unsigned char, 4, 1, false,
                                                  qel::SmoothPatchingMode::Linear, 8, 8>(
                patch, dst, pw, ph, dw, dh, pstride, dstride, x, y, feather);
        // The result of smoothPatching_v01 is not read, so 0 here stands for success whenever the
        // paste itself finishes.
        return 0;
    });
}

int warpPerspective3(const uint8_t* src, const float* m, uint8_t* dst, int sw, int sh, int dw,
                     int dh, int sstride, int dstride, const uint8_t border[3]) {
    // These checks run before statusOf, so a null pointer or an empty size returns
    // SDK_INVALID_ARGUMENT_ERR with dst never written.
    if (!src || !m || !dst || sw < 1 || sh < 1 || dw < 1 || dh < 1) return SDK_INVALID_ARGUMENT_ERR;
    return lmve::statusOf([&] {
        // The warp object is value-initialised fresh for each call. Bilinear taps with a constant
        // border and three interleaved channels are fixed by its template arguments.
        const qel::cpp::imgproc::internal_warpPerspective_v00::WarpPerspective_v00<
            unsigned char, float, 3, 1, InterpMode::Bilinear, qel::BorderType::Constant, float, 0, false>
            warp{};
        // A zero stride becomes a packed row of width * 3 bytes. For example, sw = 100 gives a
        // source stride of 300.
        warp.warpPerspective(src, m, dst, sw, sh, dw, dh, sstride ? sstride : sw * 3,
                             dstride ? dstride : dw * 3, border);
        return 0;
    });
}

namespace {
// Instantiates the box filter for a window fixed at compile time. boxFilter3 accepts only 3 and 5.
template <int W>
int boxFilter3Window(const uint8_t* src, uint8_t* dst, int width, int height, int sstride, int dstride) {
    nimg::internal_boxFilter_v01::BoxFilter<unsigned char, 3, 1, W, qel::BorderType::Reflect101, true> f;
    const int s = lmve::statusOf([&] {
        f(src, dst, width, height, sstride, dstride, nullptr);
        return 0;
    });
    // This runs after statusOf returns, on success and on failure alike, so whatever scratch the
    // filter left in mScratch is released before the status goes back.
    delete[] f.mScratch;
    return s;
}
}  // namespace

int boxFilter3(const uint8_t* src, uint8_t* dst, int width, int height, int sstride, int dstride,
               int window) {
    // The size check comes before the strides get their defaults and before the window is matched.
    // For example, a 4-pixel-wide image with window 5 is rejected here.
    if (!src || !dst || width < window || height < window) return SDK_INVALID_ARGUMENT_ERR;
    // Zero means packed rows. A width of 10 gives 30 bytes per row, and the same default applies
    // to dstride below.
    if (sstride == 0) sstride = width * 3;
    if (dstride == 0) dstride = width * 3;
    // Only windows 3 and 5 reach a filter. Any other window returns SDK_INVALID_ARGUMENT_ERR even
    // when the image is large enough.
    if (window == 3) return boxFilter3Window<3>(src, dst, width, height, sstride, dstride);
    if (window == 5) return boxFilter3Window<5>(src, dst, width, height, sstride, dstride);
    return SDK_INVALID_ARGUMENT_ERR;
}

// Does no argument checks of its own. The radius goes straight to the kernel, and its status comes
// back through statusOf.
int boxFilter1(const uint8_t* src, uint8_t* dst, int width, int height, int sstride, int dstride,
               int radius) {
    return lmve::statusOf([&] {
        return qel_extension::neon::boxFilter_v00<unsigned char, qel::BorderType::Reflect101, true>(
            src, dst, width, height, sstride, dstride, radius, 0);
    });
}

void rgbaToNv21(const uint8_t* rgba, uint8_t* y, uint8_t* vu, int width, int height, int sstride,
                int ystride, int vustride) {
    // Odd or too-small sizes return silently with nothing written. For example, 33x32 is rejected,
    // and so is 2x1.
    if (!rgba || !y || !vu || width < 2 || height < 2 || (width & 1) || (height & 1)) return;
    // Zero strides get packed defaults: 4 * width for RGBA, width for Y, and width & ~1 for the
    // interleaved VU rows, which equals width because width is even by this point.
    nimg::internal_rgb_to_yuv_v01::rgb_to_yuv420_v01_impl<unsigned char, unsigned char,
                                                          qel::YUVEncodeStandard::BT601FullRange, 4>(
        rgba, y, vu, width, height, sstride ? sstride : width * 4, ystride ? ystride : width,
        vustride ? vustride : (width & ~1), nullptr);
}

void nv21ToRgba(const uint8_t* y, const uint8_t* vu, uint8_t* rgba, int width, int height,
                int ystride, int vustride, int dstride) {
    // Unlike rgbaToNv21, this does no checks and does not replace zero strides; every stride is
    // passed to the kernel exactly as given.
    nimg::internal_yuv_to_rgb_v01::yuv420_to_rgb_v01_impl<unsigned char, unsigned char, qel::YUVEncodeStandard::BT601FullRange, 4>(
        y, vu, rgba, width, height, ystride, vustride, dstride, nullptr);
}

void nv21ToRgb(const uint8_t* y, const uint8_t* vu, uint8_t* rgb, int width, int height,
               int ystride, int vustride, int dstride) {
    // The 3-channel output goes through the v00 converter, while the RGBA path above uses v01.
    nimg::internal_yuv_to_rgb_v00::yuv420_to_rgb_v00_impl<unsigned char, unsigned char, qel::YUVEncodeStandard::BT601FullRange, 3>(
        y, vu, rgb, width, height, ystride, vustride, dstride, nullptr);
}

}  // namespace facek
