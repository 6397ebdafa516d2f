#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ALGOGalloc.h"
#include "BufferPool.h"
#include "PatchOps.h"

namespace {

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
    EXPECT_EQ(copyOp.execute(0, 0, copy.get()), 769);
    EXPECT_EQ(inRec->tile, &tile);
    EXPECT_EQ(inRec->data, nullptr);

    auto* outRec = static_cast<TilePatch*>(LMVE_MALLOC(sizeof(TilePatch)));
    ASSERT_NE(outRec, nullptr);
    *outRec = TilePatch{&tile, nullptr};
    smart_pointer<PatchInferenceOpTask> infer(new PatchInferenceOpTask(nullptr, OpTypePatchInference));
    infer->mInPatch = inRec;
    infer->mOutPatch = outRec;
    infer->mPool = pool.get();
    infer->mBuffer = buffer;
    infer->mRunState = &state;
    EXPECT_EQ(inferOp.execute(0, 0, infer.get()), 0);
    EXPECT_TRUE(state.failed.load());
    EXPECT_EQ(outRec->data, nullptr);
    // The buffer is back: a blocking dequeue returns at once.
    Buffer* again = pool->dequeue(1);
    EXPECT_EQ(again, buffer);
    pool->enqueue(again);

    std::vector<float> acc(16 * 16 * 3, 1.5f);
    smart_pointer<PatchMergeOpTask> merge(new PatchMergeOpTask(nullptr, OpTypePatchMerge));
    merge->mPatch = outRec;  // freed by the merge
    merge->mRunState = &state;
    merge->mMergeSeq = 0;
    merge->mParams = PatchMergeParams{nullptr, acc.data(), 0, 0, 16, 16, 2688, 0, 0, 0, 0, 16, 16, 16 * 12};
    EXPECT_EQ(mergeOp.execute(0, 0, merge.get()), 769);
    EXPECT_EQ(state.mergesDone(), 1);
    for (float v : acc) ASSERT_EQ(v, 1.5f);
    pool->clear();
}

// Merges that arrive out of order run in tile order, each exactly once.
TEST(PatchOps, MergesRunInTileOrder) {
    TileRunState state;
    std::vector<int> order;
    for (int seq : {2, 0, 3, 1, 5, 4}) state.submitMerge(seq, [&order, seq] { order.push_back(seq); });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(state.mergesDone(), 6);
}

struct NV21Case {
    int rgb[4][3];
    uint8_t y[4], v, u;
};

TEST(PatchOps, FloatRGBToNV21Blocks) {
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
    EXPECT_EQ(op.execute(0, 0, nullptr), 0);
}

TEST(PatchOps, DequantTable) {
    uint8_t bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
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

// The serial variant makes its own tensors on first use and refuses what it
// cannot hold.
TEST(BgsrSerial, RunsTilesAndRefusesBadGeometry) {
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
    bgsr.prepareTiles(tiles, cols, rows, w, h);
    EXPECT_EQ(bgsr.tileDispatchSerialRGB(&img, tiles, 0, 0, w, h), 0);
    // The super-resolution model takes 16-bit tensors: the serial variant's
    // 8-bit ones are refused by the runtime, and the call says so.
    EXPECT_EQ(bgsr.tileDispatchSerialRGB(&img, tiles, cols, rows, w, h), 769);
    EXPECT_EQ(bgsr.tileDispatchSerialRGB(&img, tiles, cols, rows, 2 * w, h), 769);
    std::vector<TileInfo> none;
    EXPECT_EQ(bgsr.tileDispatchSerialRGB(&img, none, cols, rows, w, h), 769);
    bgsr.uninit();
}

}  // namespace
