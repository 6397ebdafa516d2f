// Blur grading post-processing and the three model wrappers on the stand-in runtime.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BlurDetect.h"
#include "FaceSeg.h"
#include "GFPGAN.h"
#include "SDKStatusCode.h"
#include "VYRALoad.h"
#include "vyra_standin/control.h"

namespace {

// One row of blurDetectPostProcess input and the grades it must give. Each score array is filled
// with one byte value, and the last four fields are the expected blurLevel, lossyLevel, noiseLevel
// and alpha.
struct PostCase {
    const char* name;
    uint8_t blur;       // all nine class scores
    uint8_t lossy;      // all five class scores
    uint8_t noise;
    float exposure;
    int faceWidth;
    int blurLevel, lossyLevel, noiseLevel;
    float alpha;
};

// Noise 128 grades 0 and 129 grades 1. Alpha falls with exposure: 1.0 at 0.01, 0.5 from 0.02 to
// 0.05 and 0 at 0.1, while a 150-wide face already gets 0 at 0.06.
const PostCase kPostCases[] = {
    {"flat", 183, 156, 128, 0.01f, 300, 400, 200, 0, 1.0f},
    {"noisy", 183, 156, 129, 0.01f, 300, 400, 200, 1, 1.0f},
    {"band2", 183, 156, 0, 0.02f, 300, 400, 200, 0, 0.5f},
    {"band3", 183, 156, 0, 0.04f, 150, 400, 200, 0, 0.5f},
    {"narrowLong", 183, 156, 0, 0.06f, 150, 400, 200, 0, 0.f},
    {"band4", 183, 156, 0, 0.05f, 300, 400, 200, 0, 0.5f},
    {"band5", 183, 156, 0, 0.1f, 300, 400, 200, 0, 0.f},
};

class BlurPost : public ::testing::TestWithParam<PostCase> {};

TEST_P(BlurPost, Grades) {
    const PostCase& c = GetParam();
    // The second output is the single byte 230 in every row.
    std::vector<uint8_t> o0(9, c.blur), o1(1, 230), o2(5, c.lossy), o3(1, c.noise);
    sSingleFaceInfo face{};
    blurDetectPostProcess(o0.data(), o1.data(), o2.data(), o3.data(), &face, 100, c.exposure, 0, c.faceWidth);
    EXPECT_EQ(face.blurLevel, c.blurLevel);
    EXPECT_EQ(face.lossyLevel, c.lossyLevel);
    EXPECT_EQ(face.noiseLevel, c.noiseLevel);
    EXPECT_EQ(face.isMotionBlur, 0);
    EXPECT_FLOAT_EQ(face.alpha, c.alpha);
}

// Names each instance after its row, so a failure is reported as Table/Grades/flat and so on.
INSTANTIATE_TEST_SUITE_P(Table, BlurPost, ::testing::ValuesIn(kPostCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Against the flat row at the same exposure and width, a single peak at class 5 halves alpha while
// class 4 keeps 1.0, so alpha depends on the blur class as well as on exposure.
TEST(BlurPostBands, FirstBandThreshold) {
    // Only class 5 scores: the expected class is 5, blurLevel 500.
    const struct { int peak; float alpha; } cases[] = {{5, 0.5f}, {4, 1.0f}};
    for (const auto& c : cases) {
        std::vector<uint8_t> o0(9, 0), o1(1, 0), o2(5, 156), o3(1, 0);
        o0[c.peak] = 255;
        sSingleFaceInfo face{};
        blurDetectPostProcess(o0.data(), o1.data(), o2.data(), o3.data(), &face, 0, 0.01f, 0, 300);
        // blurLevel tracks the peak class times 100 within one, for example 400 for class 4.
        EXPECT_NEAR(face.blurLevel, c.peak * 100, 1);
        EXPECT_FLOAT_EQ(face.alpha, c.alpha);
    }
}

class ModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A device root already in the environment is kept; only an unset one is pointed at the
        // test tree.
        if (!std::getenv("LUMIVANE_DEVICE_ROOT")) setenv("LUMIVANE_DEVICE_ROOT", FACE_TEST_DEVICE_ROOT, 1);
        vyra_standin_reset();
        loader.reset(new VYRA::VYRALoad());
        ASSERT_TRUE(loader->GetInitState());
    }
    void TearDown() override {
        EXPECT_EQ(vyra_standin_order_violations(), 0u);
        vyra_standin_reset();
    }
    std::unique_ptr<VYRA::VYRALoad> loader;
};

TEST_F(ModelsTest, BlurDetectGradesAndFailsOnBadPatch) {
    BlurDetect bd;
    // A null loader gives SDK_MEMORY_ALLOCATE_ERR here, unlike FaceSeg's SDK_INIT_ERROR; a list
    // with no faces then succeeds.
    EXPECT_EQ(bd.init(nullptr), SDK_MEMORY_ALLOCATE_ERR);
    ASSERT_EQ(bd.init(loader.get()), 0);
    std::vector<uint8_t> px(256 * 256 * 4, 90);
    Image img{};
    lmve::setImage(&img, px.data(), 256, 256, 1024, 256, IMAGE_FORMAT_RGBA8888);
    std::unique_ptr<sFaceInfo> faces(new sFaceInfo());
    faces->faceNum = 0;
    EXPECT_EQ(bd.process(&img, faces.get(), 0, 0.01f), 0);
    faces->faceNum = 2;
    faces->faces[0].pasteBox = {10, 10, 100, 100};
    faces->faces[0].rect = {10, 10, 100, 100};
    faces->faces[1].pasteBox = {200, 200, 100, 100};  // reaches past the image
    const unsigned long runs = vyra_standin_run_count("blurDet");
    EXPECT_EQ(bd.process(&img, faces.get(), 0, 0.01f), SDK_PROCESS_ERROR);
    // Exactly one more run: the first face is graded before the second face's out-of-bounds patch
    // fails the call.
    EXPECT_EQ(vyra_standin_run_count("blurDet"), runs + 1);
    faces->faceNum = 1;
    vyra_standin_fail_run(1, "blurDet");
    EXPECT_EQ(bd.process(&img, faces.get(), 0, 0.01f), SDK_PROCESS_ERROR);
    EXPECT_FLOAT_EQ(faces->faces[0].alpha, 1.0f);
    EXPECT_EQ(faces->faces[0].blurLevel, 0);
    bd.uninit();
    // A second uninit must be harmless.
    bd.uninit();
}

TEST_F(ModelsTest, FaceSegMaskAndReload) {
    FaceSeg seg;
    ASSERT_EQ(seg.init(loader.get()), 0);
    ASSERT_NE(seg.getInputBuffer(), nullptr);
    // 196608 bytes is 256 x 256 x 3. The mask checked below is 65536 = 256 x 256 bytes, each 0 or
    // 255, with at least one set.
    std::memset(seg.getInputBuffer(), 100, 196608);
    ASSERT_EQ(seg.process(seg.getInputBuffer(), seg.getOutputBuffer(), 10, 10, 3, false), 0);
    const uint8_t* m = seg.getOutputBuffer();
    int on = 0;
    for (int k = 0; k < 65536; ++k) {
        ASSERT_TRUE(m[k] == 0 || m[k] == 255);
        on += m[k] == 255;
    }
    EXPECT_GT(on, 0);
    // uninit clears mInited and may be called again without effect.
    seg.uninit();
    EXPECT_EQ(seg.mInited, 0);
    seg.uninit();
    // The next run loads the model again.
    EXPECT_EQ(seg.process(nullptr, nullptr, 0, 0, 3, false), 0);
    EXPECT_EQ(seg.mInited, 1);
    // A failed run after the reload is reported as SDK_PROCESS_ERROR.
    vyra_standin_fail_run(1, "faceSeg");
    EXPECT_EQ(seg.process(nullptr, nullptr, 0, 0, 3, false), SDK_PROCESS_ERROR);
}

TEST_F(ModelsTest, FaceSegInitFailure) {
    // Arms a failed session for faceSeg: init reports SDK_INIT_ERROR and leaves mInited 0. The
    // (nullptr, 0) call disarms it before the null-loader check.
    vyra_standin_fail_session("faceSeg", 1);
    FaceSeg seg;
    EXPECT_EQ(seg.init(loader.get()), SDK_INIT_ERROR);
    EXPECT_EQ(seg.mInited, 0);
    vyra_standin_fail_session(nullptr, 0);
    FaceSeg none;
    EXPECT_EQ(none.init(nullptr), SDK_INIT_ERROR);
}

TEST_F(ModelsTest, NullTensorFailsTheLoad) {
    // The first five tensors for BlurDetect and the first two for FaceSeg, failed in turn, must
    // each fail init with SDK_INIT_ERROR; 0 disarms the failure before the next round.
    for (int nth = 1; nth <= 5; ++nth) {
        vyra_standin_fail_tensor(nth);
        BlurDetect bd;
        EXPECT_EQ(bd.init(loader.get()), SDK_INIT_ERROR) << nth;
        vyra_standin_fail_tensor(0);
    }
    for (int nth = 1; nth <= 2; ++nth) {
        vyra_standin_fail_tensor(nth);
        FaceSeg seg;
        EXPECT_EQ(seg.init(loader.get()), SDK_INIT_ERROR) << nth;
        EXPECT_EQ(seg.mInited, 0);
        vyra_standin_fail_tensor(0);
    }
    EXPECT_EQ(vyra_standin_live_tensors(), 0);
}

TEST_F(ModelsTest, GfpganCopiesAndChecks) {
    GFPGAN g;
    // This init takes no loader.
    ASSERT_EQ(g.init(), 0);
    const int side = 1024;
    std::vector<uint8_t> src(side * side * 3), dst(side * side * 3, 7);
    for (size_t k = 0; k < src.size(); ++k) src[k] = static_cast<uint8_t>(k * 5 + 3);
    ASSERT_EQ(g.process(1, src.data(), side, side, dst.data()), 0);
    EXPECT_EQ(dst, src);  // identity model
    std::vector<uint8_t> untouched(dst);
    // Every call below must return SDK_PROCESS_ERROR and leave dst's first byte at 9: indexes 2,
    // -1 and 0, a zero width or height, a null source, and a 2048 side.
    const struct { int index, w, h; bool nullSrc; } bad[] = {
        {2, side, side, false}, {-1, side, side, false}, {1, 0, side, false}, {1, side, 0, false},
        {1, side, side, true}, {0, side, side, false}, {1, 2048, 2048, false}};
    for (const auto& b : bad) {
        std::fill(dst.begin(), dst.end(), 9);
        EXPECT_EQ(g.process(b.index, b.nullSrc ? nullptr : src.data(), b.w, b.h, dst.data()), SDK_PROCESS_ERROR)
            << b.index << " " << b.w;
        EXPECT_EQ(dst[0], 9);
    }
    // A failed run also reports SDK_PROCESS_ERROR without writing dst's first byte.
    vyra_standin_fail_run(1, "gfpgan");
    std::fill(dst.begin(), dst.end(), 9);
    EXPECT_EQ(g.process(1, src.data(), side, side, dst.data()), SDK_PROCESS_ERROR);
    EXPECT_EQ(dst[0], 9);
    g.uninit();
    g.releaseMemory();
}

}  // namespace
