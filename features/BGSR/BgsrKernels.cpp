#include "BgsrKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "SDKStatusCode.h"
#include "qel/neon/imgproc/boxFilter_v01.h"
#include "qel/neon/imgproc/resize_v01.h"
#include "qel/types.h"

namespace bgsr {

using qel::InterpMode;
using qel::NormalizationType;

int resizeRGB(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh) {
    return qel::neon::imgproc::resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB, InterpMode::Bilinear,
                                          float, 0, NormalizationType::None, NormalizationType::None>(
        src, dst, sw, sh, dw, dh, 0, 0);
}

int resizeRGBA(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh) {
    return qel::neon::imgproc::resize_v01<unsigned char, unsigned char, qel::RGBAFormat::RGBA, InterpMode::Bilinear,
                                          float, 0, NormalizationType::None, NormalizationType::None>(
        src, dst, sw, sh, dw, dh, 0, 0);
}

int boxFilter11RGB16(uint16_t* img, int w, int h) {
    // In place: rows are produced top to bottom, so the rows above the
    // current one already hold their filtered values.
    return qel::neon::imgproc::boxFilter_v01<uint16_t, uint16_t, 3, 1, 11, qel::BorderType::Reflect101, true>(
        img, img, w, h, 0, 0, nullptr);
}

void correctLowFrequency(uint8_t* rgb, int w, int h, const uint16_t* inBlur, const uint16_t* outBlur, int qw,
                         int qh) {
    if (w < 1 || h < 1 || qw < 1 || qh < 1) return;
    const int W = 2 * w, H = 2 * h;
    for (int y = 0; y < H; ++y) {
        const int qy = std::min(y >> 3, qh - 1);
        uint8_t* row = rgb + static_cast<size_t>(y) * W * 3;
        for (int x = 0; x < W; ++x) {
            const int qx = std::min(x >> 3, qw - 1);
            const size_t q = (static_cast<size_t>(qy) * qw + qx) * 3;
            for (int c = 0; c < 3; ++c) {
                const int v = row[3 * x + c] * 257 + inBlur[q + c] - outBlur[q + c];
                row[3 * x + c] = static_cast<uint8_t>(std::min(255, std::max(0, v / 257)));
            }
        }
    }
}

}  // namespace bgsr
