/*
 * Exercises the tile pipeline's operators one at a time. It covers patch copy, inference and merge
 * on their failure and cancel paths, the merge queue in TileRunState, float RGB to NV21 with and
 * without mask fusion, NV21 to RGB, the dequant table, and Bgsr's merge buffers and serial
 * dispatch. Task records are filled by hand as the dispatch would fill them and passed to execute.
 * Results are judged by return code, by what is left in records, pools and accumulators, and
 * against reference formulas in plain integer arithmetic. One TileRunState per run carries the
 * failed and cancelled flags and the merge sequence, so the tests hand the same state to inference
 * and merge.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ALGOGalloc.h"
#include "BufferPool.h"
#include "CancelSignal.h"
#include "GuardPageBuffer.h"
#include "PatchOps.h"

namespace {

// The inference and merge records of one tile, as the dispatch fills them.
smart_pointer<PatchInferenceOpTask> inferenceTask(TilePatch* in, TilePatch* out, BufferPool* pool, Buffer* buffer,
                                                  TileRunState* state) {
    // Fields are written directly, as the dispatch would, with no validation in between.
    smart_pointer<PatchInferenceOpTask> t(new PatchInferenceOpTask(nullptr, OpTypePatchInference));
    t->mInPatch = in;
    t->mOutPatch = out;
    t->mPool = pool;
    t->mBuffer = buffer;
    t->mRunState = state;
    return t;
}

// A merge of a 16 x 16 patch into `acc` (16 x 16 RGB floats); the merge
// frees `patch`.
smart_pointer<PatchMergeOpTask> mergeTask(TilePatch* patch, TileRunState* state, int seq, float* acc) {
    smart_pointer<PatchMergeOpTask> t(new PatchMergeOpTask(nullptr, OpTypePatchMerge));
    t->mPatch = patch;
    t->mRunState = state;
    t->mMergeSeq = seq;
    // Destination stride 16 × 12 bytes is one row of 16 pixels of three 4-byte floats.
    t->mParams = PatchMergeParams{nullptr, acc, 0, 0, 16, 16, 2688, 0, 0, 0, 0, 16, 16, 16 * 12};
    return t;
}

// A tile whose copy fails still reaches the inference as a record without
// pixels: the pool buffer comes back, the request learns of the failure, and
// the merge takes its turn without touching the accumulator.
TEST(PatchOps, FailedCopyReturnsPoolBufferAndMergesNothing) {
    CPUPatchCopyRectOp copyOp(nullptr, 0);
    NPUPatchInferenceOp inferOp(nullptr, 3);
    CPUPatchMergeOp mergeOp(nullptr, 2);
    EXPECT_EQ(copyOp.getOpType(), OpTypePatchCopyRect);
    EXPECT_EQ(inferOp.getNodeType(), NodeTypeNPU1);
    EXPECT_EQ(inferOp.getCoreType(), 1);
    EXPECT_EQ(mergeOp.getCoreType(), 255);

    smart_pointer<BufferPool> pool(new BufferPool());
    pool->configure(1, 1, BUFFER_MEM_HEAP, 16, 1, BUF_FMT_C1_8, true);
    Buffer* buffer = pool->dequeue(1);
    ASSERT_NE(buffer, nullptr);
    void* mem = nullptr;
    // The input record lives inside the pool buffer's memory, so it is only valid while that
    // buffer is held.
    ASSERT_EQ(buffer->lock(0, &mem), 0);
    auto* inRec = static_cast<TilePatch*>(mem);
    std::memset(inRec, 0xCD, sizeof(TilePatch));  // a reused buffer's leftovers

    TileInfo tile{0, 0, 0, 500, 0, 448, 1, 0, 0, 0, 0};  // wider than the frame
    std::vector<uint8_t> rgb(100 * 100 * 3, 7);
    TileRunState state;

    smart_pointer<PatchCopyRectOpTask> copy(new PatchCopyRectOpTask(nullptr, OpTypePatchCopyRect));
    copy->mSrcImage = rgb.data();
    copy->mOutPatch = inRec;
    copy->mSrcWidth = 100;
    copy->mSrcHeight = 100;
    copy->mTile = &tile;
    // The tile reaches past the 100-pixel frame, so the copy returns 769. It still overwrites the
    // 0xCD fill with the tile pointer and a null data pointer, so the inference never sees the
    // leftover bytes as pixels.
    EXPECT_EQ(copyOp.execute(0, 0, copy.get()), 769);
    EXPECT_EQ(inRec->tile, &tile);
    EXPECT_EQ(inRec->data, nullptr);

    // Taken from the library allocator because the merge releases it.
    auto* outRec = static_cast<TilePatch*>(LMVE_MALLOC(sizeof(TilePatch)));
    ASSERT_NE(outRec, nullptr);
    *outRec = TilePatch{&tile, nullptr};
    smart_pointer<PatchInferenceOpTask> infer = inferenceTask(inRec, outRec, pool.get(), buffer, &state);
    // A pixel-less record still returns 0. The failure travels through state.failed, and the
    // output record stays without data.
    EXPECT_EQ(inferOp.execute(0, 0, infer.get()), 0);
    EXPECT_TRUE(state.failed.load());
    EXPECT_EQ(outRec->data, nullptr);
    // The buffer is back: a blocking dequeue returns at once.
    Buffer* again = pool->dequeue(1);
    EXPECT_EQ(again, buffer);
    pool->enqueue(again);

    std::vector<float> acc(16 * 16 * 3, 1.5f);
    smart_pointer<PatchMergeOpTask> merge = mergeTask(outRec, &state, 0, acc.data());
    // Seq 0 is first in line, so it runs at once. It returns 769 for the failed run, counts as
    // done and leaves every accumulator value at 1.5.
    EXPECT_EQ(mergeOp.execute(0, 0, merge.get()), 769);
    EXPECT_EQ(state.mergesDone(), 1);
    for (float v : acc) ASSERT_EQ(v, 1.5f);
    pool->clear();
}

// A cancel seen by an inference skips the network, frees the tile's pixels,
// gives the pool buffer back and hands the merge nothing; the run state keeps
// the cancel, so later tiles skip too after the flag was cleared.
TEST(PatchOps, CancelledTileMergesNothing) {
    NPUPatchInferenceOp inferOp(nullptr, 3);
    CPUPatchMergeOp mergeOp(nullptr, 2);
    smart_pointer<BufferPool> pool(new BufferPool());
    pool->configure(1, 1, BUFFER_MEM_HEAP, 16, 1, BUF_FMT_C1_8, true);
    TileInfo tile{0, 0, 0, 8, 0, 8, 0, 0, 0, 0, 0};
    TileRunState state;
    std::vector<float> acc(16 * 16 * 3, 1.5f);
    const bool flags[] = {true, false};  // the cancel call may already have cleared the flag
    for (int seq = 0; seq < 2; ++seq) {
        // A global atomic seen by every test in the process, hence the reset after the loop.
        CancelSignal::cancel.store(flags[seq]);
        Buffer* buffer = pool->dequeue(1);
        ASSERT_NE(buffer, nullptr);
        void* mem = nullptr;
        ASSERT_EQ(buffer->lock(0, &mem), 0);
        auto* inRec = static_cast<TilePatch*>(mem);
        *inRec = TilePatch{&tile, static_cast<uint8_t*>(LMVE_MALLOC(kPatchInBytes))};
        ASSERT_NE(inRec->data, nullptr);
        auto* outRec = static_cast<TilePatch*>(LMVE_MALLOC(sizeof(TilePatch)));
        ASSERT_NE(outRec, nullptr);
        *outRec = TilePatch{&tile, nullptr};
        smart_pointer<PatchInferenceOpTask> infer = inferenceTask(inRec, outRec, pool.get(), buffer, &state);
        EXPECT_EQ(inferOp.execute(0, 0, infer.get()), 0) << seq;
        // On seq 1 the flag is already false, yet cancelled stays set from seq 0. The network is
        // skipped again, and failed is never set.
        EXPECT_TRUE(state.cancelled.load()) << seq;
        EXPECT_FALSE(state.failed.load()) << seq;
        EXPECT_EQ(inRec->data, nullptr) << seq;
        EXPECT_EQ(outRec->data, nullptr) << seq;
        Buffer* again = pool->dequeue(1);  // back at once
        EXPECT_EQ(again, buffer) << seq;
        pool->enqueue(again);

        smart_pointer<PatchMergeOpTask> merge = mergeTask(outRec, &state, seq, acc.data());
        // Merges of a cancelled run return 769 but still count, so seq 0 and then seq 1 each
        // advance mergesDone.
        EXPECT_EQ(mergeOp.execute(0, 0, merge.get()), 769) << seq;
        EXPECT_EQ(state.mergesDone(), seq + 1);
    }
    CancelSignal::cancel.store(false);
    for (float v : acc) ASSERT_EQ(v, 1.5f);
    pool->clear();
}

// A merge parked behind a tile that never takes its turn still frees its
// patch when the dispatch's run state goes.
TEST(PatchOps, ParkedMergeFreesItsPatch) {
    lmve::AlgorithmMemory::memTraceInit(256);  // tracking on, to count the bytes
    // Baseline taken after tracking starts, so only this block's allocations move the count.
    const int64_t before = lmve::AlgorithmMemory::getInternalMemSize();
    std::vector<float> acc(4 * 4 * 3, 0.0f);
    {
        TileRunState state;
        CPUPatchMergeOp mergeOp(nullptr, 2);
        auto* outRec = static_cast<TilePatch*>(LMVE_MALLOC(sizeof(TilePatch)));
        ASSERT_NE(outRec, nullptr);
        *outRec = TilePatch{nullptr, static_cast<uint8_t*>(LMVE_MALLOC(kPatchOutBytes))};
        ASSERT_NE(outRec->data, nullptr);
        EXPECT_GT(lmve::AlgorithmMemory::getInternalMemSize(), before);
        smart_pointer<PatchMergeOpTask> merge(new PatchMergeOpTask(nullptr, OpTypePatchMerge));
        merge->mPatch = outRec;
        merge->mRunState = &state;
        merge->mMergeSeq = 1;  // seq 0 never comes
        merge->mParams = PatchMergeParams{nullptr, acc.data(), 0, 0, 4, 4, 2688, 0, 0, 0, 0, 4, 4, 4 * 12};
        // With seq 0 missing the merge waits: execute returns 0, and nothing is counted or
        // written.
        EXPECT_EQ(mergeOp.execute(0, 0, merge.get()), 0);
        EXPECT_EQ(state.mergesDone(), 0);
    }
    // Leaving the scope destroys state, the operator and the task. The tracked size must fall back
    // to the baseline, so the waiting record and its kPatchOutBytes pixels are released there.
    EXPECT_EQ(lmve::AlgorithmMemory::getInternalMemSize(), before);
    lmve::AlgorithmMemory::memTraceInit(0);
    for (float v : acc) ASSERT_EQ(v, 0.0f);
}

// Merges that arrive out of order run in tile order, each exactly once.
TEST(PatchOps, MergesRunInTileOrder) {
    TileRunState state;
    std::vector<int> order;
    // Trace: 2 waits; 0 runs; 3 waits; 1 runs and releases 2 and 3; 5 waits; 4 runs and releases
    // 5. The order is checked right after the loop, so every callback must have run by the time
    // the last submitMerge returns.
    for (int seq : {2, 0, 3, 1, 5, 4}) state.submitMerge(seq, [&order, seq] { order.push_back(seq); });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(state.mergesDone(), 6);
}

// Four pixels of a 2 × 2 block in row-major order, their four Y values, and the block's shared V
// and U.
struct NV21Case {
    int rgb[4][3];
    uint8_t y[4], v, u;
};

TEST(PatchOps, FloatRGBToNV21Blocks) {
    // Pure red gives Y = (9797·255 + 16384) >> 15 = 76, as in nv21Oracle. V from the red sum 1020
    // comes to 256 and clamps to 255. In the last case one red pixel gives V = 160 and U = 117;
    // the U value relies on the right shift flooring negatives (−1409893 >> 2 = −352474).
    const NV21Case cases[] = {
        {{{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}}, {76, 76, 76, 76}, 255, 85},
        {{{0, 255, 0}, {0, 255, 0}, {0, 255, 0}, {0, 255, 0}}, {150, 150, 150, 150}, 21, 44},
        {{{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}}, {29, 29, 29, 29}, 107, 255},
        {{{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}, {255, 255, 255, 255}, 128, 128},
        {{{255, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {76, 0, 0, 0}, 160, 117},
    };
    for (const auto& c : cases) {
        uint8_t y[4], v, u;
        bgsr::rgbBlockToNV21(c.rgb, y, v, u);
        EXPECT_EQ(0, std::memcmp(y, c.y, 4));
        EXPECT_EQ(v, c.v);
        EXPECT_EQ(u, c.u);
    }
}

TEST(PatchOps, NV21ToRGBChecks) {
    CPUPatchNV21ToRGBOp op(nullptr, 7);
    uint8_t yPlane[64] = {}, vu[64] = {}, rgb[256] = {};
    struct Case {
        int w, h, ys, rs, expect;
    } cases[] = {{0, 4, 0, 0, 769}, {3, 4, 0, 0, 1536}, {4, 0, 0, 0, 769}, {4, 2, 2, 0, 769}, {4, 2, 0, 0, 0}};
    for (const auto& c : cases) {
        smart_pointer<PatchNV21ToRGBOpTask> t(new PatchNV21ToRGBOpTask(nullptr, OpTypePatchNV21ToRGB));
        t->mSrcY = yPlane;
        t->mSrcVU = vu;
        t->mDstRGB = rgb;
        t->mWidth = c.w;
        t->mHeight = c.h;
        t->mYUVStride = c.ys;
        t->mRGBStride = c.rs;
        EXPECT_EQ(op.execute(0, 0, t.get()), c.expect) << c.w << "x" << c.h;
    }
    // A null task returns 0, not an error code.
    EXPECT_EQ(op.execute(0, 0, nullptr), 0);
}

// Expected NV21 of a two-row image through the library's block formula; the
// channel value of pixel `idx` (row-major, `w` wide) comes from `channel`.
template <typename Channel>
void twoRowBlocksNV21(int w, int stride, Channel channel, std::vector<uint8_t>& expY, std::vector<uint8_t>& expVU) {
    // Walks column pairs of a two-row image, so w must be even. Each 2 × 2 block gives four Y
    // bytes at their own row and column, and one V, U pair at columns j and j+1 of the single
    // chroma row.
    for (int j = 0; j < w; j += 2) {
        int rgb[4][3];
        const int rows[4] = {0, 0, 1, 1}, cols[4] = {j, j + 1, j, j + 1};
        for (int p = 0; p < 4; ++p)
            for (int c = 0; c < 3; ++c) rgb[p][c] = channel(rows[p] * w + cols[p], c);
        uint8_t y[4], v, u;
        bgsr::rgbBlockToNV21(rgb, y, v, u);
        for (int p = 0; p < 4; ++p) expY[static_cast<size_t>(rows[p]) * stride + cols[p]] = y[p];
        expVU[j] = v;
        expVU[j + 1] = u;
    }
}

// Runs the float-to-NV21 operator over `tile`: the mask-fusion one when a
// mask is given, the plain one otherwise.
int runFloatToNV21(float* src, uint8_t* orig, uint8_t* mask, int srcWidth, int dstStride, TileInfo& tile,
                   std::vector<uint8_t>& y, std::vector<uint8_t>& vu) {
    if (mask) {
        CPUPatchRGBF32MaskFusionToNV21Op op(nullptr, 6);
        smart_pointer<PatchRGBF32MaskFusionToNV21OpTask> t(
            new PatchRGBF32MaskFusionToNV21OpTask(nullptr, OpTypePatchRGBF32MaskFusionToNV21));
        t->mSrcImage = src;
        t->mOrigImage = orig;
        t->mMask = mask;
        t->mDstY = y.data();
        t->mDstVU = vu.data();
        t->mTile = &tile;
        t->mSrcWidth = srcWidth;
        t->mDstStride = dstStride;
        return op.execute(0, 0, t.get());
    }
    CPUPatchRGBF32ToNV21Op op(nullptr, 5);
    smart_pointer<PatchRGBF32ToNV21OpTask> t(new PatchRGBF32ToNV21OpTask(nullptr, OpTypePatchRGBF32ToNV21));
    t->mSrcImage = src;
    t->mDstY = y.data();
    t->mDstVU = vu.data();
    t->mTile = &tile;
    t->mSrcWidth = srcWidth;
    t->mDstStride = dstStride;
    return op.execute(0, 0, t.get());
}

// Channel rounding of the float conversions: nearest integer, halves upward,
// with the fraction taken exactly (0.49999997f is below the half).
TEST(PatchOps, FloatToNV21RoundsEachChannelExactly) {
    const float values[] = {0.49999997f, 0.5f, 1.5f, 2.4999998f, 254.49998f, 254.5f, -0.25f, 300.0f,
                            127.5f,      7.0f, 0.0f, 99.49999f,  128.50002f, 3.4999998f, 200.5f, 1.0f};
    constexpr int kW = 8, kH = 2, kStride = 12;
    std::vector<float> src(static_cast<size_t>(kW) * kH * 3);
    // (i·7 + i/5) mod 16 scatters the 16 values over channels and pixels, so each one meets
    // different neighbours within the 2 × 2 blocks.
    for (size_t i = 0; i < src.size(); ++i) src[i] = values[(i * 7 + i / 5) % 16];
    auto rounded = [](float v) {
        // The negated test also sends NaN to 0.
        if (!(v >= 0.0f)) return 0;
        // Rounds in double, where float + 0.5 is exact: 0.49999997f gives 0.99999997 and floors to
        // 0, whereas a float sum would round to 1.0.
        const int r = static_cast<int>(std::floor(static_cast<double>(v) + 0.5));
        return r > 255 ? 255 : r;
    };
    // With width 8 and stride 12, columns 8–11 of every row and of the chroma row keep the 0xA5
    // canary.
    std::vector<uint8_t> expY(static_cast<size_t>(kStride) * kH, 0xA5), expVU(kStride, 0xA5);
    twoRowBlocksNV21(kW, kStride, [&](int idx, int c) { return rounded(src[static_cast<size_t>(idx) * 3 + c]); }, expY,
                     expVU);
    std::vector<uint8_t> y(static_cast<size_t>(kStride) * kH, 0xA5), vu(kStride, 0xA5);
    // Only the end is set, so the tile covers the whole 8 × 2 image from 0, 0.
    TileInfo tile{};
    tile.endX = kW;
    tile.endY = kH;
    EXPECT_EQ(runFloatToNV21(src.data(), nullptr, nullptr, kW, kStride, tile, y, vu), 0);
    EXPECT_EQ(y, expY);
    EXPECT_EQ(vu, expVU);
}

// Mask fusion blends every pixel with its own mask value before the
// conversion: 255 takes the float result, 0 the 8-bit image.
TEST(PatchOps, MaskFusionBlendsPerPixel) {
    constexpr int kW = 4, kH = 2, kStride = 6;
    const float fvals[] = {10.4f, 200.5f, 0.49999997f, 254.6f, 33.0f, 128.5f};
    // Mask extremes and values in between. The blend divides with truncation: for pixel 2, red, f
    // = 10 from 10.4, orig = 233 and m = 128 give (233·127 + 10·128) / 255 = 121.
    const uint8_t masks[kW * kH] = {255, 0, 128, 37, 1, 254, 0, 255};
    std::vector<float> src(kW * kH * 3);
    std::vector<uint8_t> orig(kW * kH * 3);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = fvals[i % 6];
        orig[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    std::vector<uint8_t> expY(kStride * kH, 0xA5), expVU(kStride, 0xA5);
    twoRowBlocksNV21(
        kW, kStride,
        [&](int idx, int c) {
            const int m = masks[idx];
            const float v = src[idx * 3 + c];
            // Values from 254.5 up saturate to 255 before the blend; none of these floats is
            // negative.
            const int f = v >= 254.5f ? 255 : static_cast<int>(std::floor(static_cast<double>(v) + 0.5));
            return (orig[idx * 3 + c] * (255 - m) + f * m) / 255;
        },
        expY, expVU);
    std::vector<uint8_t> y(kStride * kH, 0xA5), vu(kStride, 0xA5);
    TileInfo tile{};
    tile.endX = kW;
    tile.endY = kH;
    EXPECT_EQ(runFloatToNV21(src.data(), orig.data(), const_cast<uint8_t*>(masks), kW, kStride, tile, y, vu), 0);
    EXPECT_EQ(y, expY);
    EXPECT_EQ(vu, expVU);
}

// Both float-to-NV21 operators against the formula, over tiles of many
// widths (vector blocks of eight columns and single-block tails), sources
// ending at a guard page and canaries in the stride gaps.
struct NV21TileCase {
    int startX, endX, startY, endY;
};

void nv21Oracle(const float* src, const uint8_t* orig, const uint8_t* mask, int w, const NV21TileCase& t, int stride,
                std::vector<uint8_t>& y, std::vector<uint8_t>& vu) {
    // Channel after rounding (negatives to 0, 254.5 and above to 255), then blended with orig when
    // a mask is given.
    auto ch = [&](int r, int c, int k) {
        const size_t idx = static_cast<size_t>(r) * w + c;
        const float v = src[idx * 3 + k];
        int f = 0;
        if (v >= 254.5f) {
            f = 255;
        } else if (v >= 0.0f) {
            f = static_cast<int>(std::floor(static_cast<double>(v) + 0.5));
        }
        if (!mask) return f;
        const int m = mask[idx];
        return (orig[idx * 3 + k] * (255 - m) + f * m) / 255;
    };
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    // Blocks step by two on both axes, so tile starts must be even; every start and length used
    // below is.
    for (int i = t.startY; i < t.endY; i += 2)
        for (int j = t.startX; j < t.endX; j += 2) {
            int sr = 0, sg = 0, sb = 0;
            for (int r = i; r < i + 2; ++r)
                for (int c = j; c < j + 2; ++c) {
                    const int R = ch(r, c, 0), G = ch(r, c, 1), B = ch(r, c, 2);
                    y[static_cast<size_t>(r) * stride + c] = static_cast<uint8_t>((9797 * R + 19234 * G + 3735 * B + 16384) >> 15);
                    sr += R;
                    sg += G;
                    sb += B;
                }
            // One chroma row per two image rows, V before U in each pair.
            uint8_t* pair = &vu[static_cast<size_t>(i / 2) * stride + j];
            // Chroma from the four-pixel sums: >> 2 averages them, >> 15 drops the fixed-point
            // scale, and +128 centres the value before the clamp.
            pair[0] = clamp(((((16384 * sr - 13719 * sg - 2664 * sb + 2) >> 2) + 16384) >> 15) + 128);
            pair[1] = clamp(((((-5529 * sr - 10854 * sg + 16384 * sb + 2) >> 2) + 16384) >> 15) + 128);
        }
}

TEST(PatchOps, FloatToNV21VectorAndTailMatchFormula) {
    // Six spare bytes per row hold the 0xC3 canaries.
    constexpr int kW = 40, kH = 6, kStride = kW + 6;
    GuardPageBuffer srcMem(kW * kH * 3 * sizeof(float)), origMem(kW * kH * 3), maskMem(kW * kH);
    ASSERT_NE(srcMem.data(), nullptr);
    auto* src = reinterpret_cast<float*>(srcMem.data());
    uint8_t* orig = origMem.data();
    uint8_t* mask = maskMem.data();
    const int starts[] = {0, 2, 6};
    const int lengths[] = {2, 6, 8, 10, 16, 18, 24, 34};
    int checked = 0;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        uint32_t state = seed * 2654435761u;
        auto next = [&]() { return (state = state * 1664525u + 1013904223u) >> 8; };
        for (int i = 0; i < kW * kH * 3; ++i) {
            const uint32_t r = next();
            // Whole and half steps, just-below-half fractions, and values out of range.
            const float base = static_cast<float>(static_cast<int>(r % 300) - 20);
            const float frac[] = {0.0f, 0.5f, 0.49999997f, 0.25f, 0.75f};
            src[i] = base + frac[(r >> 12) % 5];
            orig[i] = static_cast<uint8_t>(next());
        }
        // 255 at every seventh pixel and 0 at other multiples of five, so both blend extremes
        // appear; the rest are random.
        for (int i = 0; i < kW * kH; ++i) mask[i] = static_cast<uint8_t>(i % 7 == 0 ? 255 : (i % 5 == 0 ? 0 : next()));
        for (int sx : starts)
            for (int len : lengths) {
                // Skips tiles that would start left of column 0.
                if (sx + len > kW) continue;
                for (int sy : {0, 2}) {
                    // Tiles at the right edge read the last source floats before the guard page.
                    const NV21TileCase tc{kW - len - sx, kW - sx, sy, kH};
                    for (bool fused : {false, true}) {
                        std::vector<uint8_t> expY(kStride * kH, 0xC3), expVU(kStride * kH / 2, 0xC3);
                        nv21Oracle(src, orig, fused ? mask : nullptr, kW, tc, kStride, expY, expVU);
                        std::vector<uint8_t> y(expY.size(), 0xC3), vu(expVU.size(), 0xC3);
                        TileInfo tile{};
                        tile.startX = tc.startX;
                        tile.endX = tc.endX;
                        tile.startY = tc.startY;
                        tile.endY = tc.endY;
                        ASSERT_EQ(runFloatToNV21(src, fused ? orig : nullptr, fused ? mask : nullptr, kW, kStride,
                                                 tile, y, vu),
                                  0);
                        ASSERT_EQ(y, expY) << "seed " << seed << " x " << tc.startX << ".." << tc.endX << " y "
                                           << tc.startY << " fused " << fused;
                        ASSERT_EQ(vu, expVU) << "seed " << seed << " x " << tc.startX << ".." << tc.endX << " y "
                                             << tc.startY << " fused " << fused;
                        ++checked;
                    }
                }
            }
    }
    // 3 seeds × 24 (start, length) pairs × 2 row starts × 2 operators gives 288 checks; the bound
    // fails if the loops are skipped.
    EXPECT_GT(checked, 100);
}

// NV21 to RGB against the formula, on padded rows: vector columns and the
// pair tail both, stride gaps untouched.
TEST(PatchOps, NV21ToRGBMatchesFormula) {
    // Y stride 21 over width 18 and RGB stride 59 = 54 + 5 leave 0x5A gaps that must survive.
    constexpr int kW = 18, kH = 4, kYS = 21, kRS = 3 * kW + 5;
    std::vector<uint8_t> yPlane(static_cast<size_t>(kYS) * kH), vu(static_cast<size_t>(kYS) * kH / 2);
    uint32_t seed = 12345;
    auto next = [&]() { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
    for (auto& b : yPlane) b = next();
    for (auto& b : vu) b = next();
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    std::vector<uint8_t> expect(static_cast<size_t>(kRS) * kH, 0x5A);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) {
            // Inverse transform in 10-bit fixed point: Y is scaled by 1024, and +512 rounds before
            // >> 10.
            const int Y = 1024 * yPlane[static_cast<size_t>(r) * kYS + c];
            // Two columns and two rows share one V, U pair; c & ~1 finds its column.
            const uint8_t* pair = &vu[static_cast<size_t>(r / 2) * kYS + (c & ~1)];
            const int V = pair[0] - 128, U = pair[1] - 128;
            uint8_t* o = &expect[static_cast<size_t>(r) * kRS + 3 * c];
            o[0] = clamp((Y + 1435 * V + 512) >> 10);
            o[1] = clamp((Y - 352 * U - 731 * V + 512) >> 10);
            o[2] = clamp((Y + 1814 * U + 512) >> 10);
        }
    std::vector<uint8_t> rgb(expect.size(), 0x5A);
    CPUPatchNV21ToRGBOp op(nullptr, 7);
    smart_pointer<PatchNV21ToRGBOpTask> t(new PatchNV21ToRGBOpTask(nullptr, OpTypePatchNV21ToRGB));
    t->mSrcY = yPlane.data();
    t->mSrcVU = vu.data();
    t->mDstRGB = rgb.data();
    t->mWidth = kW;
    t->mHeight = kH;
    t->mYUVStride = kYS;
    t->mRGBStride = kRS;
    EXPECT_EQ(op.execute(0, 0, t.get()), 0);
    EXPECT_EQ(rgb, expect);
}

TEST(PatchOps, DequantTable) {
    uint8_t bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    // Converted in place, with input and output the same array. The expectations fit (i − 9) ·
    // 1.09 truncated and capped at 255: 128 → 129.71 → 129, and 243 → 255.06 → 255.
    Float2U8(bytes, bytes, 256, 1.09f, 9.0f);
    EXPECT_EQ(bytes[9], 0);
    EXPECT_EQ(bytes[10], 1);
    EXPECT_EQ(bytes[21], 13);
    EXPECT_EQ(bytes[128], 129);
    EXPECT_EQ(bytes[242], 253);
    EXPECT_EQ(bytes[243], 255);
}

}  // namespace

#include "BGSR.h"
#include "VYRALoad.h"
#include "vyra_standin/control.h"

namespace {

// The merge buffers follow the pixel count, not the shape: a transposed frame
// keeps them, so 4032 x 3024 followed by 3024 x 4032 reallocates nothing.
TEST(BgsrBuffers, TransposedFrameKeepsMergeBuffers) {
    Bgsr bgsr(nullptr);
    ASSERT_TRUE(bgsr.prepareMergeBuffers(400, 300));
    const float* acc = bgsr.accumulator();
    ASSERT_NE(acc, nullptr);
    // 300 × 400 has the same 120000 pixels, so the accumulator pointer is unchanged.
    ASSERT_TRUE(bgsr.prepareMergeBuffers(300, 400));
    EXPECT_EQ(bgsr.accumulator(), acc);
    // More pixels still yield an accumulator; the test does not require the pointer to change.
    ASSERT_TRUE(bgsr.prepareMergeBuffers(402, 300));
    EXPECT_NE(bgsr.accumulator(), nullptr);
    // A zero dimension fails and leaves no accumulator.
    EXPECT_FALSE(bgsr.prepareMergeBuffers(0, 300));
    EXPECT_EQ(bgsr.accumulator(), nullptr);
    bgsr.uninit();
}

// The serial variant makes its own tensors on first use and refuses what it
// cannot hold.
TEST(BgsrSerial, RunsTilesAndRefusesBadGeometry) {
    // Resets the runtime's state before loading. If the loader cannot start, the test is skipped
    // rather than failed.
    vyra_standin_reset();
    VYRA::VYRALoad loader;
    if (!loader.GetInitState()) GTEST_SKIP() << "runtime stand-in not found";
    Bgsr bgsr(nullptr);
    ASSERT_EQ(bgsr.init(&loader), 0);
    const int w = 500, h = 300;
    ASSERT_TRUE(bgsr.prepareMergeBuffers(w, h));
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 100);
    Image img;
    std::memset(&img, 0, sizeof(img));
    img.imageWidth = w;
    img.imageHeight = h;
    img.planes[0].data = rgb.data();
    std::vector<TileInfo> tiles;
    int cols = 0, rows = 0;
    // Fills tiles and the column and row counts for a w × h frame.
    bgsr.prepareTiles(tiles, cols, rows, w, h);
    // Zero columns and rows succeed with nothing to run.
    EXPECT_EQ(bgsr.tileDispatchSerialRGB(&img, tiles, 0, 0, w, h), 0);
    EXPECT_EQ(bgsr.tileDispatchSerialRGB(&img, tiles, cols, rows, w, h), 0);
    // A width twice the one given to prepareMergeBuffers is refused with 769, and so is an empty
    // tile list.
    EXPECT_EQ(bgsr.tileDispatchSerialRGB(&img, tiles, cols, rows, 2 * w, h), 769);
    std::vector<TileInfo> none;
    EXPECT_EQ(bgsr.tileDispatchSerialRGB(&img, none, cols, rows, w, h), 769);
    bgsr.uninit();
}

}  // namespace
