#include "BgsrKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "SDKStatusCode.h"
#include "qel/neon/imgproc/boxFilter_v01.h"
#include "qel/neon/imgproc/resize_v01.h"
#include "qel/neon/neon.h"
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
        const size_t qRow = static_cast<size_t>(std::min(y >> 3, qh - 1)) * qw;
        uint8_t* row = rgb + static_cast<size_t>(y) * W * 3;
        // Eight result pixels share one quarter-plane pixel.
        for (int x0 = 0; x0 < W; x0 += 8) {
            const size_t q = (qRow + std::min(x0 >> 3, qw - 1)) * 3;
            const int d[3] = {inBlur[q] - outBlur[q], inBlur[q + 1] - outBlur[q + 1], inBlur[q + 2] - outBlur[q + 2]};
            uint8_t* p = row + static_cast<size_t>(x0) * 3;
            const int n = 3 * std::min(8, W - x0);
            for (int i = 0; i < n; ++i) {
                const int v = p[i] * 257 + d[i % 3];
                // v / 257 for 0 <= v < 2^24, exactly; negatives clamp to 0.
                const int qv = v <= 0 ? 0 : static_cast<int>((static_cast<int64_t>(v) * 65281) >> 24);
                p[i] = static_cast<uint8_t>(qv > 255 ? 255 : qv);
            }
        }
    }
}

// Accumulator floats to bytes: clamped to 0..255, then truncated.
void floatsToBytes(const float* src, uint8_t* dst, size_t n) {
    size_t i = 0;
    const float32x4_t lo = vdupq_n_f32(0.0f), hi = vdupq_n_f32(255.0f);
    for (; i + 16 <= n; i += 16) {
        uint16x8_t h0 = vcombine_u16(vmovn_u32(vcvtq_u32_f32(vmaxq_f32(vminq_f32(vld1q_f32(src + i), hi), lo))),
                                     vmovn_u32(vcvtq_u32_f32(vmaxq_f32(vminq_f32(vld1q_f32(src + i + 4), hi), lo))));
        uint16x8_t h1 = vcombine_u16(vmovn_u32(vcvtq_u32_f32(vmaxq_f32(vminq_f32(vld1q_f32(src + i + 8), hi), lo))),
                                     vmovn_u32(vcvtq_u32_f32(vmaxq_f32(vminq_f32(vld1q_f32(src + i + 12), hi), lo))));
        vst1q_u8(dst + i, vcombine_u8(vmovn_u16(h0), vmovn_u16(h1)));
    }
    for (; i < n; ++i) dst[i] = static_cast<uint8_t>(static_cast<int>(std::max(std::min(src[i], 255.0f), 0.0f)));
}

}  // namespace bgsr
