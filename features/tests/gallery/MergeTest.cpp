/*
 * Checks the weighted patch merge against a scalar reference that rebuilds each raised-cosine
 * weight and the accumulate step straight from the formula. oracleWeight gives the weight along
 * one axis. oracleMerge multiplies the two axis weights and adds weight times source byte into the
 * float accumulator. The parameterized test runs the real merge and the reference on two copies of
 * one accumulator and compares them bitwise. The other tests cover a null record and an empty
 * patch, two overlapping neighbours that add back to a constant, and the standalone weight helpers
 * checked against oracleWeight.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "GuardPageBuffer.h"
#include "PatchMerge.h"

namespace {

// Weight of one axis written straight from the ramp rule.
float oracleWeight(int k, int pos, int len, int dstLen, int before, int after) {
    // Ramps apply only on sides away from the destination edge. A patch at pos 0 gets no rising
    // ramp, and one reaching dstLen gets no falling ramp, so its border pixels keep weight 1.
    const int L = pos != 0 ? before : 0;
    const int R = pos + len < dstLen ? after : 0;
    const float pi = 3.14159274f;
    float w = 0.0f;
    // Rising half cosine from 0 to 1 over L samples: with L = 3, k = 0, 1, 2 give 0, 0.5, 1.
    // Results are compared bitwise, so the grouping (k·pi times the reciprocal of L−1) and the fma
    // matter; regrouping can flip the last bit. A ramp of 1 fails this test and, at k = 0, the one
    // below, so it gets weight 0.
    if (L >= 2 && k < L) w = std::fma(-0.5f, std::cos((static_cast<float>(k) * pi) * (1.0f / float(L - 1))), 0.5f);
    if (k >= L && k < len - R) w = 1.0f;
    // Checked last, so where the ramps overlap (L + R > len) the falling ramp overrides the rising
    // one, and the flat part is empty.
    if (R >= 2 && k >= len - R)
        w = std::fma(0.5f, std::cos((static_cast<float>(k - (len - R)) * pi) * (1.0f / float(R - 1))), 0.5f);
    return w;
}

// dstStride is in bytes, hence the step through a byte pointer per row before indexing floats.
// Rows and columns past dstHeight or dstWidth are skipped, which clips a patch hanging over the
// far edges.
void oracleMerge(const PatchMergeParams& p, int channels) {
    for (int i = 0; i < p.height && p.y + i < p.dstHeight; ++i) {
        const float wy = oracleWeight(i, p.y, p.height, p.dstHeight, p.overlayTop, p.overlayBottom);
        for (int k = 0; k < p.width && p.x + k < p.dstWidth; ++k) {
            const float wx = oracleWeight(k, p.x, p.width, p.dstWidth, p.overlayLeft, p.overlayRight);
            for (int c = 0; c < channels; ++c) {
                float& acc = *(reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(p.dst) +
                                                        static_cast<size_t>(p.y + i) * p.dstStride) +
                               (p.x + k) * channels + c);
                const uint8_t s = p.src[static_cast<size_t>(i) * p.srcStride + k * channels + c];
                // Accumulates rather than overwrites: wx*wy is rounded once, then fused with the
                // byte and the old value.
                acc = std::fma(wx * wy, static_cast<float>(s), acc);
            }
        }
    }
}

struct MergeCase {
    int channels, x, y, width, height, ovL, ovR, ovT, ovB, dstW, dstH, padSrc, padDst;
};

class MergeOracle : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeOracle, SameFloatsAsFormula) {
    const MergeCase c = GetParam();
    const int srcStride = c.width * c.channels + c.padSrc;
    // Exact size with no padding after the last row, so the patch's final byte ends the guarded
    // buffer and any read past it leaves the buffer.
    const size_t srcBytes = static_cast<size_t>(srcStride) * (c.height - 1) + c.width * c.channels;
    GuardPageBuffer src(srcBytes);
    ASSERT_NE(src.data(), nullptr);
    // Seeded from the shape, so every case is reproducible.
    std::mt19937 rng(c.width * 131 + c.height);
    for (size_t i = 0; i < srcBytes; ++i) src.data()[i] = static_cast<uint8_t>(rng());
    const int dstStrideFloats = c.dstW * c.channels + c.padDst;
    std::vector<float> a(static_cast<size_t>(dstStrideFloats) * c.dstH);
    // A nonzero accumulator in quarter steps checks addition into existing data, not plain writes.
    for (float& v : a) v = static_cast<float>(rng() % 1000) * 0.25f;
    std::vector<float> b = a;
    PatchMergeParams p{src.data(), a.data(), c.x, c.y, c.width, c.height, srcStride, c.ovL, c.ovR, c.ovT, c.ovB,
                       c.dstW, c.dstH, dstStrideFloats * 4};
    if (c.channels == 3) {
        PatchMergeRGBU8 m;
        ASSERT_EQ(m.process(&p), 0);
    } else {
        PatchMergeGrayU8 m;
        ASSERT_EQ(m.process(&p), 0);
    }
    PatchMergeParams q = p;
    q.dst = b.data();
    oracleMerge(q, c.channels);
    // Compares the padding floats too, so the stride gaps must come out unchanged.
    ASSERT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MergeOracle,
    ::testing::Values(MergeCase{3, 0, 0, 896, 896, 98, 98, 160, 160, 1792, 1792, 0, 0},
                      MergeCase{3, 8, 6, 37, 21, 20, 25, 3, 5, 60, 40, 5, 7},   // tails, ramps overlapping
                      MergeCase{3, 20, 10, 50, 40, 1, 1, 1, 1, 70, 50, 0, 3},  // overlays of 1
                      MergeCase{3, 30, 20, 50, 40, 12, 12, 8, 8, 64, 48, 1, 0},  // cut at right and bottom
                      MergeCase{3, 0, 0, 7, 3, 40, 4, 2, 2, 7, 3, 0, 0},       // edges: no ramps
                      MergeCase{1, 4, 4, 33, 17, 10, 9, 4, 4, 50, 30, 3, 2},
                      MergeCase{1, 0, 3, 64, 8, 0, 30, 4, 4, 64, 11, 0, 0},
                      MergeCase{1, 40, 30, 1100, 1000, 60, 60, 50, 50, 1200, 1100, 3, 1},  // banded rows
                      MergeCase{3, 16, 8, 700, 520, 33, 33, 9, 9, 720, 528, 0, 4}));

TEST(Merge, NullRecordAndEmptyPatch) {
    PatchMergeRGBU8 m;
    // A null record is refused with -1. A zero-width patch returns 0 and leaves all twelve floats
    // at 5.
    EXPECT_EQ(m.process(nullptr), -1);
    std::vector<float> acc(12, 5.0f);
    uint8_t px[3] = {1, 2, 3};
    PatchMergeParams p{px, acc.data(), 0, 0, 0, 1, 3, 0, 0, 0, 0, 4, 1, 48};
    EXPECT_EQ(m.process(&p), 0);
    for (float v : acc) EXPECT_EQ(v, 5.0f);
}

TEST(Merge, NeighboursReproduceConstant) {
    // Two patches side by side with facing overlays of 40 rebuild a constant.
    const int w = 100, h = 4, dstW = 160;
    std::vector<uint8_t> patch(static_cast<size_t>(w) * h * 3, 200);
    std::vector<float> acc(static_cast<size_t>(dstW) * h * 3, 0.0f);
    PatchMergeRGBU8 m;
    // Left ends at 100 < 160, so it falls over columns 60–99. Right starts at 60 and reaches 160,
    // so it only rises over the same columns. Both ramps divide by 39, so at column 60 + t the
    // weights 0.5+0.5cos(tπ/39) and 0.5−0.5cos(tπ/39) sum to 1.
    PatchMergeParams left{patch.data(), acc.data(), 0, 0, w, h, w * 3, 0, 40, 0, 0, dstW, h, dstW * 12};
    PatchMergeParams right{patch.data(), acc.data(), 60, 0, w, h, w * 3, 40, 0, 0, 0, dstW, h, dstW * 12};
    ASSERT_EQ(m.process(&left), 0);
    ASSERT_EQ(m.process(&right), 0);
    for (float v : acc) ASSERT_NEAR(v, 200.0f, 200.0f * 2e-6f);
}

TEST(Merge, WeightHelpersMatchProcess) {
    PatchMergeRGBU8 m;
    // Weights need geometry only, so the pixel pointers are null. x = 10 plus width 30 ends at 40
    // < 100, so a 6-wide rising ramp and a 1-wide falling ramp apply.
    PatchMergeParams p{nullptr, nullptr, 10, 0, 30, 20, 90, 6, 1, 4, 4, 100, 20, 1200};
    std::vector<float> wx(30, -1.0f), wy(20, -1.0f);
    ASSERT_EQ(m.makeOverlayXWeight(&p, wx.data()), 0);
    ASSERT_EQ(m.makeOverlayYWeight(&p, wy.data()), 0);
    for (int k = 0; k < 29; ++k) EXPECT_EQ(wx[k], oracleWeight(k, 10, 30, 100, 6, 1)) << k;
    EXPECT_EQ(wx[29], -1.0f);  // a ramp of 1 computes nothing: left as it was
    // y = 0 and y + height = dstHeight: no vertical ramps at all.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(wy[i], 1.0f) << i;
}

}  // namespace
