// The image operations the face stage needs, behind one narrow interface.
// Images are raw pointers with sizes in pixels and strides in bytes (0 means
// packed rows); channels are interleaved. A kernel whose scratch cannot be
// had answers 1039 (SDK_MEMORY_ALLOCATE_ERR) and leaves its output unfinished.
#pragma once

#include <cstdint>

namespace facek {

// Bilinear resize with 7-bit weights, 1, 3 or 4 channels. 0 or 769.
int resizeBilinear(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh, int sstride,
                   int dstride, int channels);
// Area resize, 3 channels. 0 or 769.
int resizeArea3(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh, int sstride,
                int dstride);
// Rectangle copy with the public checks (sizes in bytes). 0 or 769.
int copyRect(const uint8_t* src, uint8_t* dst, int srcWidthBytes, int srcHeight, int dstWidthBytes,
             int dstHeight, int srcStride, int dstStride, int rectWidthBytes, int rectHeight,
             int srcX, int srcY, int dstX, int dstY);
// Rotations between distinct buffers; degrees clockwise: 90, 180 or 270
// (anything else copies). dst rows hold height pixels for 90/270.
void rotate(const uint8_t* src, uint8_t* dst, int width, int height, int sstride, int dstride,
            int channels, int degrees);
// Constant alpha: byte = (a * w + b * (128 - w)) >> 7, w = trunc(alpha * 128).
int alphaFusionConst(const uint8_t* a, const uint8_t* b, float alpha, uint8_t* dst, int widthBytes,
                     int height, int astride, int bstride, int dstride);
// Per-pixel alpha plane, 4 channels: w = trunc(m / 255 * 128). 0 or 1039.
int alphaFusionPlane4(const uint8_t* a, const uint8_t* b, const uint8_t* alpha, uint8_t* dst,
                      int width, int height, int astride, int bstride, int alphastride,
                      int dstride);
// Pastes a patch at (x, y) with a linearly feathered border (3 or 4 channels).
// The caller has checked the arguments. 0 or 1039.
int smoothPatch(const uint8_t* patch, uint8_t* dst, int pw, int ph, int dw, int dh, int pstride,
                int dstride, int x, int y, int feather, int channels);
// 3-channel bilinear perspective warp; m maps source to destination
// coordinates (row-major 3x3); taps outside the source read `border`.
// 0, 769 (nothing written) or 1039.
int warpPerspective3(const uint8_t* src, const float* m, uint8_t* dst, int sw, int sh, int dw,
                     int dh, int sstride, int dstride, const uint8_t border[3]);
// 3-channel 8-bit box mean (window 3 or 5), Reflect101; in place allowed.
// 0, 769 (nothing written) or 1039.
int boxFilter3(const uint8_t* src, uint8_t* dst, int width, int height, int sstride, int dstride,
               int window);
// 1-channel box mean of a (2r+1)^2 window, Reflect101. 0, 769, 1039 or 1536.
int boxFilter1(const uint8_t* src, uint8_t* dst, int width, int height, int sstride, int dstride,
               int radius);
// Packed RGBA to NV21 (BT.601 full range); even width and height.
void rgbaToNv21(const uint8_t* rgba, uint8_t* y, uint8_t* vu, int width, int height, int sstride,
                int ystride, int vustride);
// NV21 to packed RGBA (alpha 255); even width and height.
void nv21ToRgba(const uint8_t* y, const uint8_t* vu, uint8_t* rgba, int width, int height,
                int ystride, int vustride, int dstride);
// NV21 to packed RGB.
void nv21ToRgb(const uint8_t* y, const uint8_t* vu, uint8_t* rgb, int width, int height,
               int ystride, int vustride, int dstride);

}  // namespace facek
