#include "BgsrKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "SDKStatusCode.h"

namespace bgsr {
namespace {

struct Tap {
    int i0, i1, w;  // weight w (0..128) on i0, 128 - w on i1
};

std::vector<Tap> bilinearTaps(int nSrc, int nDst) {
    std::vector<Tap> taps(static_cast<size_t>(nDst));
    const float scale = static_cast<float>(nSrc) / static_cast<float>(nDst);
    for (int d = 0; d < nDst; ++d) {
        const float s = std::fma(scale, static_cast<float>(d) + 0.5f, -0.5f);
        const int x0 = static_cast<int>(std::floor(s));
        const int idx = std::min(std::max(x0, 0), nSrc - 1);
        int w = static_cast<int>((static_cast<float>(x0 + 1) - s) * 128.0f);
        w = std::min(std::max(w, 0), 128);
        taps[static_cast<size_t>(d)] = Tap{idx, std::min(idx + 1, nSrc - 1), w};
    }
    return taps;
}

template <int C>
int bilinear(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh) {
    if (!src || !dst || sw < 1 || sh < 1 || dw < 1 || dh < 1) return SDK_INVALID_ARGUMENT_ERR;
    if (sw == dw && sh == dh) {
        std::memmove(dst, src, static_cast<size_t>(sw) * sh * C);
        return SDK_SUCCESS;
    }
    const std::vector<Tap> cx = bilinearTaps(sw, dw);
    const std::vector<Tap> cy = bilinearTaps(sh, dh);
    const size_t sStride = static_cast<size_t>(sw) * C, dStride = static_cast<size_t>(dw) * C;
    for (int i = 0; i < dh; ++i) {
        const uint8_t* rt = src + cy[i].i0 * sStride;
        const uint8_t* ru = src + cy[i].i1 * sStride;
        const int wy = cy[i].w;
        uint8_t* out = dst + i * dStride;
        for (int j = 0; j < dw; ++j) {
            const Tap& t = cx[static_cast<size_t>(j)];
            for (int c = 0; c < C; ++c) {
                const int ht = (rt[t.i0 * C + c] * t.w + rt[t.i1 * C + c] * (128 - t.w) + 64) >> 7;
                const int hu = (ru[t.i0 * C + c] * t.w + ru[t.i1 * C + c] * (128 - t.w) + 64) >> 7;
                out[j * C + c] = static_cast<uint8_t>((ht * wy + hu * (128 - wy) + 64) >> 7);
            }
        }
    }
    return SDK_SUCCESS;
}

int reflect101(int i, int n) {
    if (n == 1) return 0;
    while (i < 0 || i >= n) {
        if (i < 0) i = -i;
        if (i >= n) i = 2 * (n - 1) - i;
    }
    return i;
}

}  // namespace

int resizeRGB(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh) {
    return bilinear<3>(src, dst, sw, sh, dw, dh);
}

int resizeRGBA(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh) {
    return bilinear<4>(src, dst, sw, sh, dw, dh);
}

int boxFilter11RGB16(uint16_t* img, int w, int h) {
    constexpr int r = 5;
    if (!img || w < 11 || h < 11) return SDK_INVALID_ARGUMENT_ERR;
    // Rows are produced top to bottom in place: the rows above the current
    // one already hold their filtered values when it is computed.
    std::vector<uint32_t> colSum(static_cast<size_t>(w) * 3);
    std::vector<uint16_t> rowOut(static_cast<size_t>(w) * 3);
    const size_t stride = static_cast<size_t>(w) * 3;
    for (int y = 0; y < h; ++y) {
        std::fill(colSum.begin(), colSum.end(), 0u);
        for (int k = -r; k <= r; ++k) {
            const uint16_t* row = img + reflect101(y + k, h) * stride;
            for (size_t i = 0; i < stride; ++i) colSum[i] += row[i];
        }
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                uint64_t sum = 0;
                for (int k = -r; k <= r; ++k) sum += colSum[static_cast<size_t>(reflect101(x + k, w)) * 3 + c];
                const uint64_t v = (sum * 17747799ull + (1ull << 30)) >> 31;
                rowOut[static_cast<size_t>(x) * 3 + c] = static_cast<uint16_t>(std::min<uint64_t>(v, 65535));
            }
        }
        std::memcpy(img + y * stride, rowOut.data(), stride * sizeof(uint16_t));
    }
    return SDK_SUCCESS;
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
