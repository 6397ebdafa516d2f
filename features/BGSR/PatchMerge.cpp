/*
 * Adds an 8-bit patch of one or three interleaved channels into a float accumulator, each byte
 * scaled by its column weight times its row weight. makeAxisWeights gives each axis a rising
 * raised-cosine ramp over the leading overlap, ones in the middle and a falling ramp over the
 * trailing overlap, and drops a ramp where the patch meets the accumulator's edge. mergePatch
 * validates and clamps the parameters, builds both weight arrays and blends rows with NEON, in
 * parallel bands when the patch is large. The class methods only forward to mergePatch and the
 * weight helpers.
 */
#include "PatchMerge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "FramePasses.h"
#include "qel/neon/neon.h"

namespace bgsr {

// Worked example with both ramps 3, len 10 and the patch away from both edges: out[0..2] is 0,
// 0.5, 1; out[3..6] is 1; out[7..9] is 1, 0.5, 0. A neighbour's facing ramp of the same length
// runs the other way, so overlapping weights sum to 1.
void makeAxisWeights(int pos, int len, int dstLen, int rampBefore, int rampAfter, float* out) {
    if (len <= 0) return;
    // No ramp at the accumulator's first row or column, nor, below, at its last one, so the edge
    // keeps full weight.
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
    // When L + R exceeds len this loop runs zero times, and the falling ramp, written last,
    // overwrites the tail of the rising one.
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

// Patches of at least this many floats are merged on kMergeThreads threads.
constexpr int64_t kBandedFloats = 1 << 20;
// Passed as maxThreads; forEachBand still lowers it to the CPUs the calling thread may run on.
constexpr int kMergeThreads = 4;

// Accepts only what the scratch arrays and the accumulator can hold.
bool paramsUsable(PatchMergeParams const* p) {
    // A patch may reach past the accumulator's right or bottom edge, where mergePatch clips it;
    // width and height are capped at kMaxSide, the length of the weight arrays.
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
    // Null params fail with -1, but unusable ones return 0, so the caller sees success with
    // nothing merged.
    if (!params) return -1;
    if (!paramsUsable(params)) return 0;
    PatchMergeParams p = *params;
    clampRamps(p);
    // Zero-filled arrays of full side length: weights cover the whole patch even where it is
    // clipped.
    std::unique_ptr<float[]> wx(new (std::nothrow) float[PatchMerge::kMaxSide]());
    std::unique_ptr<float[]> wy(new (std::nothrow) float[PatchMerge::kMaxSide]());
    if (!wx || !wy) return -1;
    makeAxisWeights(p.x, p.width, p.dstWidth, p.overlayLeft, p.overlayRight, wx.get());
    makeAxisWeights(p.y, p.height, p.dstHeight, p.overlayTop, p.overlayBottom, wy.get());
    // Example: dstWidth 1000, x 700 and width 448 give cols 300 and, for RGB, n 900.
    const int cols = std::min(p.width, p.dstWidth - p.x);
    const int n = cols * C;
    // Each column weight repeated once per channel: a row is then one run of
    // n floats whatever the channel count, with no de-interleaving.
    std::unique_ptr<float[]> wxc;
    const float* wrowx = wx.get();
    if (C > 1) {
        wxc.reset(new (std::nothrow) float[static_cast<size_t>(n)]);
        if (!wxc) return -1;
        for (int k = 0; k < cols; ++k)
            for (int c = 0; c < C; ++c) wxc[C * k + c] = wx[k];
        wrowx = wxc.get();
    }
    // Rows touch rows of their own, so a large patch is merged in bands of
    // rows on a few threads.
    const float* const wyv = wy.get();
    // Captured by value so every band reads the same settings; rows are addressed with byte
    // strides, and each destination row starts x * C floats in.
    auto mergeRows = [p, wrowx, wyv, n](int i0, int i1) {
        for (int i = i0; i < i1; ++i) {
            const uint8_t* s = p.src + static_cast<ptrdiff_t>(i) * p.srcStride;
            float* d = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(p.dst) +
                                                static_cast<ptrdiff_t>(p.y + i) * p.dstStride) +
                       static_cast<ptrdiff_t>(p.x) * C;
            const float wrow = wyv[i];
            int j = 0;
            // Sixteen bytes per step, widened u8 to u16 to u32 to float in four vectors of four,
            // each fused-added into the accumulator with its column weight times wrow.
            for (; j + 16 <= n; j += 16) {
                const uint8x16_t px = vld1q_u8(s + j);
                const uint16x8_t lo16 = vmovl_u8(vget_low_u8(px)), hi16 = vmovl_u8(vget_high_u8(px));
                const uint16x4_t q[4] = {vget_low_u16(lo16), vget_high_u16(lo16), vget_low_u16(hi16),
                                         vget_high_u16(hi16)};
                for (int v = 0; v < 4; ++v) {
                    // Bytes fit a signed lane, so the signed conversion is exact.
                    const float32x4_t f = vcvtq_f32_s32(vreinterpretq_s32_u32(vmovl_u16(q[v])));
                    const float32x4_t w = vmulq_n_f32(vld1q_f32(wrowx + j + 4 * v), wrow);
                    vst1q_f32(d + j + 4 * v, vfmaq_f32(vld1q_f32(d + j + 4 * v), w, f));
                }
            }
            // The leftover n % 16 values, same arithmetic one at a time.
            for (; j < n; ++j) d[j] = std::fma(wrowx[j] * wrow, static_cast<float>(s[j]), d[j]);
        }
    };
    const int rows = std::min(p.height, p.dstHeight - p.y);
    // Example: a 448 x 448 RGB patch is 602112 floats, below 1 << 20, and runs on this thread;
    // 1024 rows of 1344 floats (1376256) run in bands of whole rows, and any band's nonzero status
    // becomes -1.
    if (static_cast<int64_t>(rows) * n >= kBandedFloats)
        return forEachBand(rows, 1, mergeRows, kMergeThreads) != 0 ? -1 : 0;
    mergeRows(0, rows);
    return 0;
}

// Unlike process, checks only for nulls: len is capped at kMaxSide and the ramps at the patch
// side, and out must hold that many floats.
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
