#pragma once
// The image kernels the tile pipeline calls, in one place.
#include <cstddef>
#include <cstdint>

namespace bgsr {
// Bilinear resize of packed 3- or 4-channel images; returns the kernel status.
int resizeRGB(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh);
int resizeRGBA(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh);
// 11 x 11 mean of a packed 3-channel 16-bit image, in place, Reflect101
// borders; the kernel status, or SDK_MEMORY_ALLOCATE_ERR without its scratch.
int boxFilter11RGB16(uint16_t* img, int w, int h);
// Low-frequency correction of the 2w x 2h RGB result against quarter-size
// blurred planes (qw x qh, 16-bit); indices past the planes are clamped.
void correctLowFrequency(uint8_t* rgb, int w, int h, const uint16_t* inBlur, const uint16_t* outBlur, int qw,
                         int qh);
// The same for result rows y0 to y1 - 1 only.
void correctLowFrequencyRows(uint8_t* rgb, int w, int h, const uint16_t* inBlur, const uint16_t* outBlur, int qw,
                             int qh, int y0, int y1);
// Accumulator floats to bytes: min(max(v, 0), 255) truncated (NaN gives 0).
void floatsToBytes(const float* src, uint8_t* dst, size_t n);
}  // namespace bgsr
