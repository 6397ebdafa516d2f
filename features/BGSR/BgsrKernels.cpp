#include "BgsrKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "SDKStatusCode.h"
#include "StatusOf.h"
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
    return lmve::statusOf([&] {
        return qel::neon::imgproc::boxFilter_v01<uint16_t, uint16_t, 3, 1, 11, qel::BorderType::Reflect101, true>(
            img, img, w, h, 0, 0, nullptr);
    });
}

namespace {
// floor(d / 257) for |d| < 2^16.
int floorDiv257(int d) { return d >= 0 ? d / 257 : -((256 - d) / 257); }

// p[i] = clamp(p[i] + off[i], 0, 255) for n bytes.
void addOffsets(uint8_t* p, const int16_t* off, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint8x16_t v = vld1q_u8(p + i);
        const int16x8_t lo = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(v))), vld1q_s16(off + i));
        const int16x8_t hi = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(v))), vld1q_s16(off + i + 8));
        vst1q_u8(p + i, vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi)));
    }
    for (; i < n; ++i) p[i] = static_cast<uint8_t>(std::min(255, std::max(0, p[i] + off[i])));
}
}  // namespace

void correctLowFrequencyRows(uint8_t* rgb, int w, int h, const uint16_t* inBlur, const uint16_t* outBlur, int qw,
                             int qh, int y0, int y1) {
    if (w < 1 || h < 1 || qw < 1 || qh < 1) return;
    const int W = 2 * w, H = 2 * h;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, H);
    // v = 257 p + d and 257 p is a multiple of 257, so trunc(v / 257), with
    // negatives clamped to 0, is exactly clamp(p + floor(d / 257), 0, 255):
    // one offset per quarter-plane value, added to eight rows of eight pixels.
    constexpr int kChunk = 256;
    int16_t off[3 * kChunk];
    for (int yb = y0; yb < y1;) {
        const int ye = std::min(y1, (yb / 8 + 1) * 8);
        const size_t qRow = static_cast<size_t>(std::min(yb >> 3, qh - 1)) * qw;
        for (int x0 = 0; x0 < W; x0 += kChunk) {
            const int nx = std::min(kChunk, W - x0);
            for (int b = 0; b < nx; b += 8) {
                const size_t q = (qRow + std::min((x0 + b) >> 3, qw - 1)) * 3;
                int16_t e[3];
                for (int c = 0; c < 3; ++c) e[c] = static_cast<int16_t>(floorDiv257(inBlur[q + c] - outBlur[q + c]));
                for (int i = b; i < std::min(b + 8, nx); ++i) {
                    off[3 * i] = e[0];
                    off[3 * i + 1] = e[1];
                    off[3 * i + 2] = e[2];
                }
            }
            for (int y = yb; y < ye; ++y) addOffsets(rgb + (static_cast<size_t>(y) * W + x0) * 3, off, 3 * nx);
        }
        yb = ye;
    }
}

void correctLowFrequency(uint8_t* rgb, int w, int h, const uint16_t* inBlur, const uint16_t* outBlur, int qw,
                         int qh) {
    correctLowFrequencyRows(rgb, w, h, inBlur, outBlur, qw, qh, 0, 2 * h);
}

// Accumulator floats to bytes: clamped to 0..255, then truncated. Truncating
// first and saturating after gives the same byte for every float (NaN: 0).
void floatsToBytes(const float* src, uint8_t* dst, size_t n) {
    size_t i = 0;
    auto half = [](const float* p) {
        return vcombine_s16(vqmovn_s32(vcvtq_s32_f32(vld1q_f32(p))), vqmovn_s32(vcvtq_s32_f32(vld1q_f32(p + 4))));
    };
    for (; i + 16 <= n; i += 16) vst1q_u8(dst + i, vcombine_u8(vqmovun_s16(half(src + i)), vqmovun_s16(half(src + i + 8))));
    for (; i < n; ++i) {
        const float v = src[i];
        dst[i] = !(v > 0.0f) ? 0 : (v >= 255.0f ? 255 : static_cast<uint8_t>(static_cast<int>(v)));
    }
}

}  // namespace bgsr
