// Scalar forms of the image operations of the face stage.
#include "FaceKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "SDKStatusCode.h"

using std::ptrdiff_t;

namespace facek {
namespace {

struct Tap {
    int i0, i1, w0;  // w0 / 128 on i0, the rest on i1
};

std::vector<Tap> bilinearTaps(int nsrc, int ndst) {
    std::vector<Tap> taps(static_cast<size_t>(ndst));
    const float scale = static_cast<float>(nsrc) / static_cast<float>(ndst);
    for (int d = 0; d < ndst; ++d) {
        const float s = std::fmaf(scale, static_cast<float>(d) + 0.5f, -0.5f);
        const int x0 = static_cast<int>(std::floor(s));
        const int idx = std::min(std::max(x0, 0), nsrc - 1);
        int w = static_cast<int>((static_cast<float>(x0 + 1) - s) * 128.f);
        w = std::min(std::max(w, 0), 128);
        taps[d] = Tap{idx, std::min(idx + 1, nsrc - 1), w};
    }
    return taps;
}

inline int reflect101(int i, int n) {
    if (n == 1) return 0;
    while (i < 0 || i >= n) {
        if (i < 0) i = -i;
        if (i >= n) i = 2 * n - 2 - i;
    }
    return i;
}

}  // namespace

int resizeBilinear(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh, int sstride,
                   int dstride, int channels) {
    if (!src || !dst || sw < 1 || sh < 1 || dw < 1 || dh < 1 || channels < 1)
        return SDK_INVALID_ARGUMENT_ERR;
    if (sstride == 0) sstride = sw * channels;
    if (dstride == 0) dstride = dw * channels;
    const std::vector<Tap> tx = bilinearTaps(sw, dw), ty = bilinearTaps(sh, dh);
    for (int y = 0; y < dh; ++y) {
        const uint8_t* r0 = src + static_cast<ptrdiff_t>(ty[y].i0) * sstride;
        const uint8_t* r1 = src + static_cast<ptrdiff_t>(ty[y].i1) * sstride;
        const int wy = ty[y].w0;
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstride;
        for (int x = 0; x < dw; ++x) {
            const int a = tx[x].i0 * channels, b = tx[x].i1 * channels, wx = tx[x].w0;
            for (int c = 0; c < channels; ++c) {
                const int top = r0[a + c] * wx + r0[b + c] * (128 - wx);
                const int bot = r1[a + c] * wx + r1[b + c] * (128 - wx);
                const int v = (top * wy + bot * (128 - wy) + (1 << 13)) >> 14;
                out[x * channels + c] = static_cast<uint8_t>(std::min(v, 255));
            }
        }
    }
    return SDK_SUCCESS;
}

int resizeArea3(const uint8_t* src, uint8_t* dst, int sw, int sh, int dw, int dh, int sstride,
                int dstride) {
    if (!src || !dst || sw < 1 || sh < 1 || dw < 1 || dh < 1) return SDK_INVALID_ARGUMENT_ERR;
    if (sstride == 0) sstride = sw * 3;
    if (dstride == 0) dstride = dw * 3;
    if (dw >= sw && dh >= sh) return resizeBilinear(src, dst, sw, sh, dw, dh, sstride, dstride, 3);
    // True area: each destination pixel is the coverage-weighted mean of the
    // source pixels under it.
    const double fx = static_cast<double>(sw) / dw, fy = static_cast<double>(sh) / dh;
    for (int y = 0; y < dh; ++y) {
        const double y0 = y * fy, y1 = std::min((y + 1) * fy, static_cast<double>(sh));
        for (int x = 0; x < dw; ++x) {
            const double x0 = x * fx, x1 = std::min((x + 1) * fx, static_cast<double>(sw));
            double acc[3] = {0, 0, 0}, area = 0;
            for (int sy = static_cast<int>(y0); sy < sh && sy < y1; ++sy) {
                const double wy = std::min(y1, sy + 1.0) - std::max(y0, static_cast<double>(sy));
                if (wy <= 0) continue;
                for (int sx = static_cast<int>(x0); sx < sw && sx < x1; ++sx) {
                    const double wx = std::min(x1, sx + 1.0) - std::max(x0, static_cast<double>(sx));
                    if (wx <= 0) continue;
                    const uint8_t* p = src + static_cast<ptrdiff_t>(sy) * sstride + sx * 3;
                    for (int c = 0; c < 3; ++c) acc[c] += p[c] * wx * wy;
                    area += wx * wy;
                }
            }
            uint8_t* o = dst + static_cast<ptrdiff_t>(y) * dstride + x * 3;
            for (int c = 0; c < 3; ++c)
                o[c] = static_cast<uint8_t>(std::min(255.0, std::floor(acc[c] / area + 0.5)));
        }
    }
    return SDK_SUCCESS;
}

int copyRect(const uint8_t* src, uint8_t* dst, int srcWidthBytes, int srcHeight, int dstWidthBytes,
             int dstHeight, int srcStride, int dstStride, int rectWidthBytes, int rectHeight,
             int srcX, int srcY, int dstX, int dstY) {
    if (!src || !dst || srcWidthBytes < 1 || srcHeight < 1 || dstWidthBytes < 1 || dstHeight < 1 ||
        rectWidthBytes < 1 || rectHeight < 1 || srcX < 0 || srcY < 0 || dstX < 0 || dstY < 0)
        return SDK_INVALID_ARGUMENT_ERR;
    if (srcStride == 0) srcStride = srcWidthBytes;
    if (dstStride == 0) dstStride = dstWidthBytes;
    if (static_cast<int64_t>(srcX) + rectWidthBytes > srcWidthBytes ||
        static_cast<int64_t>(srcY) + rectHeight > srcHeight ||
        static_cast<int64_t>(dstX) + rectWidthBytes > dstWidthBytes ||
        static_cast<int64_t>(dstY) + rectHeight > dstHeight || srcStride < srcWidthBytes ||
        dstStride < dstWidthBytes)
        return SDK_INVALID_ARGUMENT_ERR;
    for (int r = 0; r < rectHeight; ++r)
        std::memmove(dst + static_cast<ptrdiff_t>(dstY + r) * dstStride + dstX,
                     src + static_cast<ptrdiff_t>(srcY + r) * srcStride + srcX,
                     static_cast<size_t>(rectWidthBytes));
    return SDK_SUCCESS;
}

void rotate(const uint8_t* src, uint8_t* dst, int width, int height, int sstride, int dstride,
            int channels, int degrees) {
    if (!src || !dst || width < 1 || height < 1) return;
    const bool swap = degrees == 90 || degrees == 270;
    if (sstride == 0) sstride = width * channels;
    if (dstride == 0) dstride = (swap ? height : width) * channels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int ox, oy;
            switch (degrees) {
                case 90: ox = height - 1 - y; oy = x; break;
                case 180: ox = width - 1 - x; oy = height - 1 - y; break;
                case 270: ox = y; oy = width - 1 - x; break;
                default: ox = x; oy = y; break;
            }
            std::memcpy(dst + static_cast<ptrdiff_t>(oy) * dstride + ox * channels,
                        src + static_cast<ptrdiff_t>(y) * sstride + x * channels,
                        static_cast<size_t>(channels));
        }
    }
}

int alphaFusionConst(const uint8_t* a, const uint8_t* b, float alpha, uint8_t* dst, int widthBytes,
                     int height, int astride, int bstride, int dstride) {
    if (!a || !b || !dst || widthBytes < 1 || height < 1 || !(alpha >= 0.f && alpha <= 1.f))
        return SDK_INVALID_ARGUMENT_ERR;
    if (astride == 0) astride = widthBytes;
    if (bstride == 0) bstride = widthBytes;
    if (dstride == 0) dstride = widthBytes;
    const int w = static_cast<int>(alpha * 128.f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < widthBytes; ++x)
            dst[static_cast<ptrdiff_t>(y) * dstride + x] = static_cast<uint8_t>(
                (a[static_cast<ptrdiff_t>(y) * astride + x] * w +
                 b[static_cast<ptrdiff_t>(y) * bstride + x] * (128 - w)) >> 7);
    return SDK_SUCCESS;
}

int alphaFusionPlane4(const uint8_t* a, const uint8_t* b, const uint8_t* alpha, uint8_t* dst,
                      int width, int height, int astride, int bstride, int alphastride,
                      int dstride) {
    if (!a || !b || !alpha || !dst || width < 1 || height < 1) return SDK_INVALID_ARGUMENT_ERR;
    if (astride == 0) astride = width * 4;
    if (bstride == 0) bstride = width * 4;
    if (dstride == 0) dstride = width * 4;
    if (alphastride == 0) alphastride = width;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int w = static_cast<int>(alpha[static_cast<ptrdiff_t>(y) * alphastride + x] /
                                           255.f * 128.f);
            for (int c = 0; c < 4; ++c)
                dst[static_cast<ptrdiff_t>(y) * dstride + x * 4 + c] = static_cast<uint8_t>(
                    (a[static_cast<ptrdiff_t>(y) * astride + x * 4 + c] * w +
                     b[static_cast<ptrdiff_t>(y) * bstride + x * 4 + c] * (128 - w)) >> 7);
        }
    return SDK_SUCCESS;
}

void smoothPatch(const uint8_t* patch, uint8_t* dst, int pw, int ph, int dw, int dh, int pstride,
                 int dstride, int x, int y, int feather, int channels) {
    if (pstride == 0) pstride = pw * channels;
    if (dstride == 0) dstride = dw * channels;
    for (int i = 0; i < ph; ++i) {
        const int oy = y + i;
        if (oy < 0 || oy >= dh) continue;
        for (int j = 0; j < pw; ++j) {
            const int ox = x + j;
            if (ox < 0 || ox >= dw) continue;
            const int d = std::min(std::min(i, ph - 1 - i), std::min(j, pw - 1 - j));
            const uint8_t* p = patch + static_cast<ptrdiff_t>(i) * pstride + j * channels;
            uint8_t* q = dst + static_cast<ptrdiff_t>(oy) * dstride + ox * channels;
            if (d >= feather) {
                std::memcpy(q, p, static_cast<size_t>(channels));
                continue;
            }
            const int w = ((d + 1) * 128) / (feather + 1);  // weight of the patch
            for (int c = 0; c < channels; ++c)
                q[c] = static_cast<uint8_t>((p[c] * w + q[c] * (128 - w) + 64) >> 7);
        }
    }
}

void warpPerspective3(const uint8_t* src, const float* m, uint8_t* dst, int sw, int sh, int dw,
                      int dh, int sstride, int dstride, const uint8_t border[3]) {
    if (sstride == 0) sstride = sw * 3;
    if (dstride == 0) dstride = dw * 3;
    // Invert the source-to-destination matrix.
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
                 k = m[8];
    const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    if (det == 0.0) {
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) std::memcpy(dst + y * static_cast<ptrdiff_t>(dstride) + x * 3, border, 3);
        return;
    }
    const double inv[9] = {(e * k - f * h) / det, (c * h - b * k) / det, (b * f - c * e) / det,
                           (f * g - d * k) / det, (a * k - c * g) / det, (c * d - a * f) / det,
                           (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    auto tap = [&](int yy, int xx, int ch) -> int {
        if (xx < 0 || yy < 0 || xx >= sw || yy >= sh) return border[ch];
        return src[static_cast<ptrdiff_t>(yy) * sstride + xx * 3 + ch];
    };
    for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) {
            const double wz = inv[6] * x + inv[7] * y + inv[8];
            const double sx = (inv[0] * x + inv[1] * y + inv[2]) / wz;
            const double sy = (inv[3] * x + inv[4] * y + inv[5]) / wz;
            uint8_t* o = dst + static_cast<ptrdiff_t>(y) * dstride + x * 3;
            if (!(sx > -2.0 && sy > -2.0 && sx < sw + 1.0 && sy < sh + 1.0)) {
                std::memcpy(o, border, 3);
                continue;
            }
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            const int fx = static_cast<int>((sx - x0) * 1024.0 + 0.5);
            const int fy = static_cast<int>((sy - y0) * 1024.0 + 0.5);
            for (int ch = 0; ch < 3; ++ch) {
                const int top = tap(y0, x0, ch) * (1024 - fx) + tap(y0, x0 + 1, ch) * fx;
                const int bot = tap(y0 + 1, x0, ch) * (1024 - fx) + tap(y0 + 1, x0 + 1, ch) * fx;
                const int v = (top * (1024 - fy) + bot * fy + (1 << 19)) >> 20;
                o[ch] = static_cast<uint8_t>(std::min(std::max(v, 0), 255));
            }
        }
    }
}

void boxFilter3(const uint8_t* src, uint8_t* dst, int width, int height, int sstride, int dstride,
                int window) {
    if (!src || !dst || width < 1 || height < 1) return;
    if (sstride == 0) sstride = width * 3;
    if (dstride == 0) dstride = width * 3;
    const int r = window / 2, n = window * window;
    std::vector<uint8_t> copy(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(&copy[static_cast<size_t>(y) * width * 3], src + static_cast<ptrdiff_t>(y) * sstride,
                    static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx)
                        sum += copy[(static_cast<size_t>(reflect101(y + dy, height)) * width +
                                     reflect101(x + dx, width)) * 3 + c];
                dst[static_cast<ptrdiff_t>(y) * dstride + x * 3 + c] =
                    static_cast<uint8_t>((sum + n / 2) / n);
            }
}

int boxFilter1(const uint8_t* src, uint8_t* dst, int width, int height, int sstride, int dstride,
               int radius) {
    if (!src || !dst || radius < 1 || width < radius || height < radius) return SDK_INVALID_ARGUMENT_ERR;
    if (radius > 127) return SDK_ERR_UNSUPPORT;
    if (sstride == 0) sstride = width;
    if (dstride == 0) dstride = width;
    const int n = (2 * radius + 1) * (2 * radius + 1);
    std::vector<int> rows(static_cast<size_t>(width) * height);
    // Horizontal sums, then vertical sums.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int s = 0;
            for (int d = -radius; d <= radius; ++d) s += src[static_cast<ptrdiff_t>(y) * sstride + reflect101(x + d, width)];
            rows[static_cast<size_t>(y) * width + x] = s;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int s = 0;
            for (int d = -radius; d <= radius; ++d) s += rows[static_cast<size_t>(reflect101(y + d, height)) * width + x];
            dst[static_cast<ptrdiff_t>(y) * dstride + x] = static_cast<uint8_t>((s + n / 2) / n);
        }
    return SDK_SUCCESS;
}

void rgbaToLuma(const uint8_t* rgba, uint8_t* y, int width, int height, int sstride, int ystride) {
    if (sstride == 0) sstride = width * 4;
    if (ystride == 0) ystride = width;
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = rgba + static_cast<ptrdiff_t>(r) * sstride + x * 4;
            const int v = (9797 * p[0] + 19234 * p[1] + 3735 * p[2] + 16384) >> 15;
            y[static_cast<ptrdiff_t>(r) * ystride + x] = static_cast<uint8_t>(std::min(v, 255));
        }
}

}  // namespace facek
