#pragma once
// The image kernels the tile pipeline calls, in one place.
#include <cstdint>

namespace bgsr {
// Bilinear resize of packed 3- or 4-channel images; returns the kernel status.
int resizeRGB(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh);
int resizeRGBA(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh);
// 11 x 11 mean of a packed 3-channel 16-bit image, in place, Reflect101 borders.
int boxFilter11RGB16(uint16_t* img, int w, int h);
}  // namespace bgsr
