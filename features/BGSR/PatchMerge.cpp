#include "PatchMerge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "qel/neon/neon.h"

namespace bgsr {

void makeAxisWeights(int pos, int len, int dstLen, int rampBefore, int rampAfter, float* out) {
    if (len <= 0) return;
    const int L = (pos != 0) ? rampBefore : 0;
    const int R = (pos + len < dstLen) ? rampAfter : 0;
    const float pi = 3.14159274f;
    if (L >= 2) {
        const float inv = 1.0f / static_cast<float>(L - 1);
        for (int k = 0; k < L && k < len; ++k) {
            const float c = std::cos((static_cast<float>(k) * pi) * inv);
            out[k] = std::fma(-0.5f, c, 0.5f);
        }
    }
    for (int k = std::max(L, 0); k < len - std::max(R, 0); ++k) out[k] = 1.0f;
    if (R >= 2) {
        const float inv = 1.0f / static_cast<float>(R - 1);
        for (int k = std::max(len - R, 0); k < len; ++k) {
            const float c = std::cos((static_cast<float>(k - (len - R)) * pi) * inv);
            out[k] = std::fma(0.5f, c, 0.5f);
        }
    }
}

namespace {

// Accepts only what the scratch arrays and the accumulator can hold.
bool paramsUsable(PatchMergeParams const* p) {
    return p->src && p->dst && p->x >= 0 && p->y >= 0 && p->width > 0 && p->height > 0 &&
           p->width <= PatchMerge::kMaxSide && p->height <= PatchMerge::kMaxSide && p->x < p->dstWidth &&
           p->y < p->dstHeight;
}

// Clamps the ramps so that no index reaches past the patch side.
void clampRamps(PatchMergeParams& q) {
    q.overlayLeft = std::min(std::max(q.overlayLeft, 0), q.width);
    q.overlayRight = std::min(std::max(q.overlayRight, 0), q.width);
    q.overlayTop = std::min(std::max(q.overlayTop, 0), q.height);
    q.overlayBottom = std::min(std::max(q.overlayBottom, 0), q.height);
}

template <int C>
int mergePatch(PatchMergeParams const* params) {
    if (!params) return -1;
    if (!paramsUsable(params)) return 0;
    PatchMergeParams p = *params;
    clampRamps(p);
    std::unique_ptr<float[]> wx(new (std::nothrow) float[PatchMerge::kMaxSide]());
    std::unique_ptr<float[]> wy(new (std::nothrow) float[PatchMerge::kMaxSide]());
    if (!wx || !wy) return -1;
    makeAxisWeights(p.x, p.width, p.dstWidth, p.overlayLeft, p.overlayRight, wx.get());
    makeAxisWeights(p.y, p.height, p.dstHeight, p.overlayTop, p.overlayBottom, wy.get());
    const int cols = std::min(p.width, p.dstWidth - p.x);
    for (int i = 0; i < p.height; ++i) {
        if (p.y + i >= p.dstHeight) break;
        const uint8_t* s = p.src + static_cast<ptrdiff_t>(i) * p.srcStride;
        float* d = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(p.dst) +
                                            static_cast<ptrdiff_t>(p.y + i) * p.dstStride) +
                   static_cast<ptrdiff_t>(p.x) * C;
        const float wrow = wy[i];
        int k = 0;
        if (C == 3) {
            for (; k + 8 <= cols; k += 8) {
                const uint8x8x3_t px = vld3_u8(s + 3 * k);
                const float32x4_t w0 = vmulq_n_f32(vld1q_f32(&wx[k]), wrow);
                const float32x4_t w1 = vmulq_n_f32(vld1q_f32(&wx[k + 4]), wrow);
                float32x4x3_t a0 = vld3q_f32(d + 3 * k);
                float32x4x3_t a1 = vld3q_f32(d + 3 * k + 12);
                for (int c = 0; c < 3; ++c) {
                    const uint16x8_t v16 = vmovl_u8(px.val[c]);
                    const float32x4_t lo = vcvtq_f32_u32(vmovl_u16(vget_low_u16(v16)));
                    const float32x4_t hi = vcvtq_f32_u32(vmovl_u16(vget_high_u16(v16)));
                    a0.val[c] = vfmaq_f32(a0.val[c], w0, lo);
                    a1.val[c] = vfmaq_f32(a1.val[c], w1, hi);
                }
                vst3q_f32(d + 3 * k, a0);
                vst3q_f32(d + 3 * k + 12, a1);
            }
        } else {
            for (; k + 8 <= cols; k += 8) {
                const uint16x8_t v16 = vmovl_u8(vld1_u8(s + k));
                const float32x4_t w0 = vmulq_n_f32(vld1q_f32(&wx[k]), wrow);
                const float32x4_t w1 = vmulq_n_f32(vld1q_f32(&wx[k + 4]), wrow);
                const float32x4_t lo = vcvtq_f32_u32(vmovl_u16(vget_low_u16(v16)));
                const float32x4_t hi = vcvtq_f32_u32(vmovl_u16(vget_high_u16(v16)));
                vst1q_f32(d + k, vfmaq_f32(vld1q_f32(d + k), w0, lo));
                vst1q_f32(d + k + 4, vfmaq_f32(vld1q_f32(d + k + 4), w1, hi));
            }
        }
        for (; k < cols; ++k) {
            const float w = wx[k] * wrow;
            for (int c = 0; c < C; ++c) {
                d[C * k + c] = std::fma(w, static_cast<float>(s[C * k + c]), d[C * k + c]);
            }
        }
    }
    return 0;
}

int weightsX(PatchMergeParams const* p, float* out) {
    if (!p || !out) return -1;
    makeAxisWeights(p->x, std::min(p->width, PatchMerge::kMaxSide), p->dstWidth,
                    std::min(p->overlayLeft, p->width), std::min(p->overlayRight, p->width), out);
    return 0;
}

int weightsY(PatchMergeParams const* p, float* out) {
    if (!p || !out) return -1;
    makeAxisWeights(p->y, std::min(p->height, PatchMerge::kMaxSide), p->dstHeight,
                    std::min(p->overlayTop, p->height), std::min(p->overlayBottom, p->height), out);
    return 0;
}

}  // namespace
}  // namespace bgsr

int PatchMergeRGBU8::process(PatchMergeParams const* params) { return bgsr::mergePatch<3>(params); }
int PatchMergeRGBU8::makeOverlayXWeight(PatchMergeParams const* p, float* out) { return bgsr::weightsX(p, out); }
int PatchMergeRGBU8::makeOverlayYWeight(PatchMergeParams const* p, float* out) { return bgsr::weightsY(p, out); }
int PatchMergeGrayU8::process(PatchMergeParams const* params) { return bgsr::mergePatch<1>(params); }
int PatchMergeGrayU8::makeOverlayXWeight(PatchMergeParams const* p, float* out) { return bgsr::weightsX(p, out); }
int PatchMergeGrayU8::makeOverlayYWeight(PatchMergeParams const* p, float* out) { return bgsr::weightsY(p, out); }
