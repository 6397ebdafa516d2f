// The face stage end to end on the stand-in runtime: restoration round trip,
// cancel and resume, a failing face, filtered-out faces, paste order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "CancelSignal.h"
#include "FaceRequestRecord.h"
#include "FaceCommon.h"
#include "ZEDERuzaRuzuraz.h"
#include "standin/log_sink.h"
#include "vyra_standin/control.h"

namespace {

using facetest::makeFace;

// Frame size shared by every test here; maxDiffIn uses kW as the row stride, so only kW-wide
// images may be compared with it.
constexpr int kW = 800, kH = 600;

// Fills a fixed gradient, so any two RgbaImage objects of the same size hold identical pixels;
// tests build an untouched one as the reference for what a paste must restore.
struct RgbaImage {
    std::vector<uint8_t> pixels;
    Image image{};
    RgbaImage(int w, int h) : pixels(static_cast<size_t>(w) * h * 4) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                // Red runs from 40 at x 0 to just under 200 at the right edge; for x 400 of 800 it
                // is 40 + 400*160/800 = 120. The patch colours used below (200 and up) therefore
                // stand out from the background.
                p[0] = static_cast<uint8_t>(40 + x * 160 / w);
                p[1] = static_cast<uint8_t>(60 + y * 120 / h);
                p[2] = static_cast<uint8_t>(90 + (x + y) * 60 / (w + h));
                p[3] = 255;
            }
        // The Image describes the vector's own buffer, so the vector must not be resized after
        // this point.
        lmve::setImage(&image, pixels.data(), w, h, w * 4, h, IMAGE_FORMAT_RGBA8888);
    }
};

// Owns the request faces and the in/param records that point at them; in.faces holds faces.data(),
// so replacing the vector means re-pointing in.faces, as ResumeWithMoreFacesStaysInsideTheRecord
// does.
struct Request {
    std::vector<sFaceAIGCGalleryProcessFace> faces;
    sFaceAIGCGalleryInParam in{};
    sFaceAIGCGalleryParam param{};
    explicit Request(std::vector<sFaceAIGCGalleryProcessFace> f) : faces(std::move(f)) {
        in.faceNum = static_cast<int>(faces.size());
        in.faces = faces.data();
        in.scale = 1.0f;
        in.iso = 100;
        in.exposureTime = 0.01f;
        in.zoomValue = 1.f;
        param.inParam = &in;
        // A null outParam makes processGallery publish a fresh out record; a non-null one is
        // resumed.
        param.outParam = nullptr;
    }
};

// One stage object serves the whole suite, so per-test state must be cleared in SetUp and TearDown
// rather than by building a new stage.
class FaceStageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The device root is set only when the environment lacks one, so an explicit setting wins.
        if (!std::getenv("LUMIVANE_DEVICE_ROOT")) setenv("LUMIVANE_DEVICE_ROOT", FACE_TEST_DEVICE_ROOT, 1);
        stage = new ZEDERuzaRuzuraz();
        ASSERT_EQ(stage->init(), 0);
    }
    static void TearDownTestSuite() {
        delete stage;
        stage = nullptr;
    }
    void SetUp() override {
        vyra_standin_reset();
        CancelSignal::cancel = false;
    }
    // The run hook, the published out record and the stage's face info are all global to the
    // suite; releasing them here keeps one test's record from being resumed by the next test's
    // processGallery.
    void TearDown() override {
        vyra_standin_set_run_hook(nullptr, nullptr);
        vyra_standin_reset();
        CancelSignal::cancel = false;
        releaseGalleryParam(nullptr);
        stage->releaseFaceInfoMemory();
    }
    static ZEDERuzaRuzuraz* stage;
};
ZEDERuzaRuzuraz* FaceStageTest::stage = nullptr;

// Largest absolute difference of any channel, alpha included, over rect; an empty rect gives 0.
// Example: values 120 and 116 give 4, which is the round-trip tolerance used below.
int maxDiffIn(const RgbaImage& a, const RgbaImage& b, const sFaceREVAVadaRect& r) {
    int m = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            for (int c = 0; c < 4; ++c) {
                const size_t i = (static_cast<size_t>(y) * kW + x) * 4 + c;
                m = std::max(m, std::abs(a.pixels[i] - b.pixels[i]));
            }
    return m;
}

struct RoundTripCase { const char* name; float roll; };
class FaceRoundTrip : public FaceStageTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(FaceRoundTrip, IdentityRestorationLeavesFaceInPlace) {
    RgbaImage img(kW, kH), src(kW, kH);
    const RgbaImage original(kW, kH);
    Request req({makeFace(0, 400.f, 300.f, 200.f, GetParam().roll)});
    ASSERT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0);
    ASSERT_NE(req.param.outParam, nullptr);
    sFaceAIGCGalleryOutParam* out = req.param.outParam;
    ASSERT_EQ(out->faceNum, 1);
    // isWarp follows |roll| >= 15: roll 20 and -30 take the aligned crop and report 1, roll 0
    // takes the upright crop and reports 0.
    EXPECT_EQ(out->faces[0].isWarp, std::fabs(GetParam().roll) >= 15.f ? 1 : 0);
    ASSERT_NE(out->faces[0].restoredFace, nullptr);
    // After one face, the request's nextFace has advanced past it and allFaceProcessed is set.
    EXPECT_EQ(req.in.allFaceProcessed, 1);
    EXPECT_EQ(req.in.nextFace, 1);
    EXPECT_EQ(req.faces[0].processed, 1);
    ASSERT_EQ(stage->pasteGallery(&img.image, out), 0);
    EXPECT_EQ(out->faces[0].pasted, 1);
    EXPECT_LE(maxDiffIn(img, original, out->faces[0].rect), 4);
    // Outside the paste box nothing moved.
    const sFaceREVAVadaRect top{0, 0, kW, out->faces[0].rect.y};
    // The band from row 0 down to the paste box's top must match exactly, not merely within
    // tolerance.
    EXPECT_EQ(maxDiffIn(img, original, top), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, FaceRoundTrip,
                         ::testing::Values(RoundTripCase{"upright", 0.f}, RoundTripCase{"aligned", 20.f},
                                           RoundTripCase{"alignedNegative", -30.f}),
                         [](const auto& info) { return std::string(info.param.name); });

// An input image so small that the face's box in it is empty: the blend is
// left out (reported through pasteState) and the face stays restored.
TEST_F(FaceStageTest, EmptyInputBoxLeavesBlendOut) {
    // A 1x1 input image leaves the face's box in it with no area.
    RgbaImage img(kW, kH), src(1, 1);
    Request req({makeFace(0, 400.f, 300.f, 200.f, 0.f)});
    ASSERT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0);
    sFaceAIGCGalleryOutParam* out = req.param.outParam;
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->faceNum, 1);
    // Alpha below 1 is required so that this face is one the stage would blend with the input
    // image; otherwise the pasteState check would say nothing.
    ASSERT_LT(out->faces[0].alpha, 1.f);
    EXPECT_NE(out->faces[0].restoredFace, nullptr);
    EXPECT_EQ(req.in.allFaceProcessed, 1);
    EXPECT_EQ(getGalleryCtrlParam()->processState, 0);
    EXPECT_EQ(getGalleryCtrlParam()->pasteState, SDK_MEMORY_ALLOCATE_ERR);
    // pasteState lives in the global control record and TearDown does not clear it, so it is reset
    // here.
    getGalleryCtrlParam()->pasteState = 0;
}

// A scale of 0 leaves no paste size on either path: the face ends with
// SDK_MEMORY_ALLOCATE_ERR and nothing is published.
TEST_F(FaceStageTest, ZeroScaleFailsTheFaceOnBothPaths) {
    // Roll 0 takes the upright crop and roll 20 the aligned one, as the |roll| >= 15 rule in the
    // round trip shows.
    for (float roll : {0.f, 20.f}) {
        RgbaImage img(kW, kH), src(kW, kH);
        Request req({makeFace(0, 400.f, 300.f, 200.f, roll)});
        req.in.scale = 0.f;
        ASSERT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0) << roll;
        ASSERT_NE(req.param.outParam, nullptr);
        EXPECT_EQ(getGalleryCtrlParam()->processState, SDK_MEMORY_ALLOCATE_ERR) << roll;
        EXPECT_EQ(req.param.outParam->faces[0].restoredFace, nullptr) << roll;
        // A failed face does not advance nextFace.
        EXPECT_EQ(req.in.nextFace, 0) << roll;
        // Released inside the loop so the second roll gets a fresh record instead of resuming the
        // first.
        releaseGalleryParam(nullptr);
        stage->releaseFaceInfoMemory();
    }
}

// The input image's plane 0 is smaller than its recorded image size: the
// face's box does not lie inside the plane, so the blend is left out (the
// copy's status in pasteState) and nothing is read past the plane.
TEST_F(FaceStageTest, InputBoxOutsideTheSourcePlaneLeavesBlendOut) {
    // The plane is 400x300 while the recorded size says 800x600, so a box computed from the
    // recorded size reaches past the plane's pixels.
    RgbaImage img(kW, kH), src(kW / 2, kH / 2);
    src.image.imageWidth = kW;
    src.image.imageHeight = kH;
    Request req({makeFace(0, 400.f, 300.f, 200.f, 0.f)});
    ASSERT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0);
    ASSERT_NE(req.param.outParam, nullptr);
    ASSERT_LT(req.param.outParam->faces[0].alpha, 1.f);
    EXPECT_NE(req.param.outParam->faces[0].restoredFace, nullptr);
    EXPECT_EQ(getGalleryCtrlParam()->processState, 0);
    EXPECT_EQ(getGalleryCtrlParam()->pasteState, SDK_INVALID_ARGUMENT_ERR);
    getGalleryCtrlParam()->pasteState = 0;
}

// The request's input image at another size than the face stage's image: the
// input box is found through the fractional width and height ratios, so the
// blend reads the face's own pixels (a whole-number ratio would read a wrong
// region, or none at all below 1).
TEST_F(FaceStageTest, InputImageOfAnotherSizeBlendsTheSameFace) {
    // Source sizes 400x300 and 1200x900; at 0.5 the face centred at x 400 in the stage image is
    // read around x 200 of the source, and at 1.5 around x 600.
    for (const float ratio : {0.5f, 1.5f}) {
        RgbaImage img(kW, kH), src(static_cast<int>(kW * ratio), static_cast<int>(kH * ratio));
        const RgbaImage original(kW, kH);
        Request req({makeFace(0, 400.f, 300.f, 200.f, 0.f)});
        ASSERT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0) << ratio;
        sFaceAIGCGalleryOutParam* out = req.param.outParam;
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->faceNum, 1);
        ASSERT_LT(out->faces[0].alpha, 1.f);
        ASSERT_NE(out->faces[0].restoredFace, nullptr) << ratio;
        EXPECT_EQ(getGalleryCtrlParam()->pasteState, 0) << ratio;
        ASSERT_EQ(stage->pasteGallery(&img.image, out), 0) << ratio;
        EXPECT_LE(maxDiffIn(img, original, out->faces[0].rect), 4) << ratio;
        releaseGalleryParam(nullptr);
        stage->releaseFaceInfoMemory();
        // Cleared per iteration so the second ratio's pasteState check starts from 0.
        getGalleryCtrlParam()->pasteState = 0;
    }
}

// Every tracked allocation of a one-face request fails in turn, on both crop
// paths: the face is either wholly restored (and pastes back unchanged) or
// has no restored patch at all (leaks show in the sanitizer build).
TEST_F(FaceStageTest, EachAllocationFailingLeavesNoHalfRestoredFace) {
    // Sweeps nth upward: each pass makes the nth tracked allocation of the request fail, until a
    // pass makes fewer than nth allocations.
    for (const float roll : {0.f, 20.f}) {
        int nth = 1;
        for (; nth < 400; ++nth) {
            RgbaImage img(kW, kH), src(kW, kH);
            const RgbaImage original(kW, kH);
            Request req({makeFace(0, 400.f, 300.f, 200.f, roll)});
            // The counter counts down with each tracked allocation; reaching 0 means the nth
            // allocation was the one made to fail.
            faceutil::gFailAllocAfter = nth;
            const int s = stage->processGallery(&img.image, &req.param, &src.image);
            const bool fired = faceutil::gFailAllocAfter == 0;
            // Cleared before the paste so later allocations succeed.
            faceutil::gFailAllocAfter = 0;
            sFaceAIGCGalleryOutParam* out = req.param.outParam;
            // Restored means a published record with its single face holding a patch; anything
            // short of that is treated as a face with no patch.
            const bool restored = out && out->faceNum == 1 && out->faces && out->faces[0].restoredFace;
            if (restored) {
                EXPECT_EQ(s, 0) << roll << " " << nth;
                EXPECT_EQ(getGalleryCtrlParam()->processState, 0) << roll << " " << nth;
                EXPECT_EQ(req.in.nextFace, 1) << roll << " " << nth;
                EXPECT_EQ(stage->pasteGallery(&img.image, out), 0) << roll << " " << nth;
                EXPECT_LE(maxDiffIn(img, original, out->faces[0].rect), 4) << roll << " " << nth;
            } else {
                EXPECT_EQ(req.in.nextFace, 0) << roll << " " << nth;
                // A face left unrestored is reported, unless the filters dropped it.
                EXPECT_TRUE(s != 0 || getGalleryCtrlParam()->processState != 0 || (out && out->faceNum == 0))
                    << roll << " " << nth;
                // allFaceProcessed is set only when the filters left no face; a face lost to a
                // failed allocation keeps the request open.
                EXPECT_EQ(req.in.allFaceProcessed, out && out->faceNum == 0 ? 1 : 0) << roll << " " << nth;
            }
            releaseGalleryParam(nullptr);
            stage->releaseFaceInfoMemory();
            getGalleryCtrlParam()->pasteState = 0;
            // The failure never fired, so every allocation of the request has been covered; this
            // last pass must have restored the face.
            if (!fired) {
                EXPECT_TRUE(restored) << roll;
                break;
            }
        }
        // The bounds check that the sweep covered more than five allocations and ended before the
        // 400-pass limit.
        EXPECT_GT(nth, 5) << roll;
        EXPECT_LT(nth, 400) << roll;
    }
}

// Run hook: raises the cancel flag during the second run of a model whose name contains gfpgan;
// the test then expects the stage to finish that face and stop before the third.
void cancelOnSecondRestore(const char* model, unsigned long run, void*) {
    if (std::strstr(model, "gfpgan") && run == 2) CancelSignal::cancel = true;
}

// Three faces of sizes 120, 140 and 130; face 1 is the largest, which decides paste order.
std::vector<sFaceAIGCGalleryProcessFace> threeFaces() {
    return {makeFace(0, 150.f, 150.f, 120.f, 0.f), makeFace(1, 400.f, 300.f, 140.f, 0.f),
            makeFace(2, 650.f, 420.f, 130.f, 0.f)};
}

TEST_F(FaceStageTest, CancelDuringSecondFaceThenResume) {
    RgbaImage img(kW, kH), src(kW, kH);
    const RgbaImage original(kW, kH);
    Request req(threeFaces());
    // The hook is installed before processing; SetUp's reset does not install one.
    vyra_standin_set_run_hook(&cancelOnSecondRestore, nullptr);
    ASSERT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0);
    sFaceAIGCGalleryOutParam* out = req.param.outParam;
    ASSERT_NE(out, nullptr);
    // Two faces done: nextFace 2, with the third left for a later call.
    EXPECT_EQ(req.in.nextFace, 2);
    EXPECT_EQ(req.in.allFaceProcessed, 0);
    EXPECT_EQ(out->canceled, 1);
    EXPECT_NE(out->faces[0].restoredFace, nullptr);
    EXPECT_NE(out->faces[1].restoredFace, nullptr);
    EXPECT_EQ(out->faces[2].restoredFace, nullptr);
    // faceIndex maps an out face back to its request face, which is where the processed mark goes.
    EXPECT_EQ(req.faces[out->faces[1].faceIndex].processed, 1);
    // A stopped loop pastes nothing.
    EXPECT_EQ(stage->pasteGallery(&img.image, out), 0);
    // Pasting a canceled record returns 0 and leaves every pixel as it was.
    EXPECT_EQ(img.pixels, original.pixels);

    // Only the stage's face info is released; the published record stays so the next call resumes
    // it.
    stage->releaseFaceInfoMemory();
    vyra_standin_set_run_hook(nullptr, nullptr);
    CancelSignal::cancel = false;
    // Counted before the resume so only runs made by the resume are measured.
    const unsigned long before = vyra_standin_run_count("gfpgan");
    ASSERT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0);
    // The resume reuses the same out record rather than publishing a new one.
    EXPECT_EQ(req.param.outParam, out);
    // Exactly one more restoration run: the third face alone.
    EXPECT_EQ(vyra_standin_run_count("gfpgan"), before + 1);
    EXPECT_EQ(req.in.nextFace, 3);
    EXPECT_EQ(req.in.allFaceProcessed, 1);
    EXPECT_EQ(out->canceled, 0);
    for (int i = 0; i < 3; ++i) EXPECT_NE(out->faces[i].restoredFace, nullptr) << i;
    EXPECT_EQ(stage->pasteGallery(&img.image, out), 0);
    // A further call is done at once.
    EXPECT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0);
    // Once allFaceProcessed is set, a further call runs no model.
    EXPECT_EQ(vyra_standin_run_count("gfpgan"), before + 1);
}

TEST_F(FaceStageTest, ModelFailureOnOneFaceEndsLoopAndFailsPaste) {
    RgbaImage img(kW, kH), src(kW, kH);
    Request req(threeFaces());
    // The second restoration run is made to fail; that is out face 1.
    vyra_standin_fail_run(2, "gfpgan");
    ASSERT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0);
    sFaceAIGCGalleryOutParam* out = req.param.outParam;
    ASSERT_NE(out, nullptr);
    // nextFace stays at 1: the loop ends at the failing face and the third face is never tried.
    EXPECT_EQ(req.in.nextFace, 1);
    EXPECT_EQ(req.in.allFaceProcessed, 0);
    EXPECT_EQ(out->canceled, 0);
    EXPECT_NE(getGalleryCtrlParam()->processState, 0);
    EXPECT_NE(out->faces[0].restoredFace, nullptr);
    EXPECT_EQ(out->faces[1].restoredFace, nullptr);
    // Largest first: face 1 (140) has no restored patch, so the paste stops there.
    EXPECT_EQ(stage->pasteGallery(&img.image, out), SDK_INVALID_ARGUMENT_ERR);
    // Paste goes largest first, so face 1 is reached first and its missing patch stops the paste
    // before any face is written.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out->faces[i].pasted, 0) << i;
}

TEST_F(FaceStageTest, EveryFaceFilteredOut) {
    RgbaImage img(kW, kH), src(kW, kH);
    auto faces = threeFaces();
    // A negative landmark coordinate makes the filters drop every face.
    for (auto& f : faces) f.points[3] = -4;
    Request req(faces);
    const unsigned long runs = vyra_standin_run_count(nullptr);
    ASSERT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0);
    ASSERT_NE(req.param.outParam, nullptr);
    EXPECT_EQ(req.param.outParam->faceNum, 0);
    EXPECT_EQ(req.param.outParam->faces, nullptr);
    EXPECT_EQ(req.in.allFaceProcessed, 1);
    // No model runs at all when nothing survives the filters.
    EXPECT_EQ(vyra_standin_run_count(nullptr), runs);
    // An empty record pastes successfully.
    EXPECT_EQ(stage->pasteGallery(&img.image, req.param.outParam), 0);
}

TEST_F(FaceStageTest, ProcessedMarkGoesToTheRequestFace) {
    RgbaImage img(kW, kH), src(kW, kH);
    auto faces = threeFaces();
    faces[0].points[0] = -1;  // dropped by the first filter
    Request req(faces);
    ASSERT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0);
    sFaceAIGCGalleryOutParam* out = req.param.outParam;
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->faceNum, 2);
    // Out face 0 is request face 1, since request face 0 was dropped.
    EXPECT_EQ(out->faces[0].faceIndex, 1);
    EXPECT_EQ(req.faces[0].processed, 0);
    EXPECT_EQ(req.faces[1].processed, 1);
    EXPECT_EQ(req.faces[2].processed, 1);
}

// The detector's box may reach well past the frame: its area is counted
// beyond 32 bits, and the face comes out as with a box inside the frame.
TEST_F(FaceStageTest, DetectorBoxAreaBeyond32Bits) {
    // Both target images start identical; only the detector box differs between the two requests.
    RgbaImage inside(kW, kH), wide(kW, kH), src(kW, kH);
    sFaceAIGCGalleryProcessFace face = makeFace(0, 400.f, 300.f, 200.f, 0.f);
    Request a({face});
    // The area 48000*48000 is 2,304,000,000, above the 32-bit signed limit of 2,147,483,647.
    face.rect = {-24000, -24000, 48000, 48000};
    Request b({face});
    ASSERT_EQ(stage->processGallery(&inside.image, &a.param, &src.image), 0);
    ASSERT_EQ(stage->pasteGallery(&inside.image, a.param.outParam), 0);
    // Released between the two requests so the second one is not taken as a resume of the first.
    stage->releaseFaceInfoMemory();
    ASSERT_EQ(stage->processGallery(&wide.image, &b.param, &src.image), 0);
    ASSERT_EQ(stage->pasteGallery(&wide.image, b.param.outParam), 0);
    // The two pastes must agree exactly, pixel for pixel.
    EXPECT_EQ(wide.pixels, inside.pixels);
}

TEST_F(FaceStageTest, ResumeWithMoreFacesStaysInsideTheRecord) {
    RgbaImage img(kW, kH), src(kW, kH);
    auto faces = threeFaces();
    Request req({faces[1]});
    ASSERT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0);
    sFaceAIGCGalleryOutParam* out = req.param.outParam;
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->faceNum, 1);
    // The same record comes back with more faces than it was made for.
    stage->releaseFaceInfoMemory();
    // Growing the vector from one face to three may move its storage, so in.faces is re-pointed.
    req.faces = faces;
    req.in.faces = req.faces.data();
    req.in.faceNum = 3;
    req.in.allFaceProcessed = 0;
    req.in.nextFace = 0;
    ASSERT_EQ(stage->processGallery(&img.image, &req.param, &src.image), 0);
    EXPECT_EQ(req.param.outParam, out);
    // The record keeps the one face it was made for, and the resume stops there with nextFace 1.
    EXPECT_EQ(out->faceNum, 1);
    EXPECT_EQ(req.in.nextFace, 1);
}

TEST_F(FaceStageTest, ArgumentChecksAndDefaults) {
    RgbaImage img(kW, kH);
    Request req(threeFaces());
    // The checks run in order: a null param, a null image, a wrong format, then a missing inParam,
    // each with its own error code.
    EXPECT_EQ(stage->processGallery(&img.image, nullptr, nullptr), SDK_INVALID_ARGUMENT_ERR);
    EXPECT_EQ(stage->processGallery(nullptr, &req.param, nullptr), SDK_IMAGE_BASE_ERR);
    img.image.format = IMAGE_FORMAT_RGB888;
    EXPECT_EQ(stage->processGallery(&img.image, &req.param, nullptr), SDK_IMAGE_FORMAT_ERR);
    img.image.format = IMAGE_FORMAT_RGBA8888;
    sFaceAIGCGalleryParam noIn{nullptr, nullptr};
    EXPECT_EQ(stage->processGallery(&img.image, &noIn, nullptr), SDK_INVALID_ARGUMENT_ERR);
    // Zero zoom, exposure and iso are replaced by defaults even though this call still fails.
    req.in.cameraMode = 2;
    req.in.zoomValue = 0.f;
    req.in.exposureTime = 0.f;
    req.in.iso = 0;
    EXPECT_EQ(stage->processGallery(&img.image, &req.param, nullptr), SDK_PROCESS_ERROR);
    // A failing call publishes no record.
    EXPECT_EQ(req.param.outParam, nullptr);
    EXPECT_FLOAT_EQ(req.in.zoomValue, 1.f);
    EXPECT_FLOAT_EQ(req.in.exposureTime, 0.02f);
    EXPECT_EQ(req.in.iso, 200);
    EXPECT_EQ(stage->pasteGallery(&img.image, nullptr), SDK_INVALID_ARGUMENT_ERR);
}

TEST_F(FaceStageTest, OversizedAlignedCropFailsTheFace) {
    // A rolled face whose square crop (its crop box's longer side) would
    // exceed the crop buffer.
    g_gl_procParam.isWarp = 1;
    // g_gl_procParam is global and outlives each test; the tests below set the fields
    // getFaceRoi_warp reads rather than relying on earlier values.
    g_gl_procParam.mModelIndex = 1;
    RgbaImage img(kW, kH);
    // The longer side is one past kMaxAlignedCropSide, so the square crop would not fit the crop
    // buffer.
    sFaceREVAVadaRect crop{0, 0, kMaxAlignedCropSide + 1, 100};
    EXPECT_EQ(stage->getFaceRoi_warp(&img.image, 0, 0, nullptr, &crop, &crop, 0), SDK_INVALID_ARGUMENT_ERR);
}

TEST_F(FaceStageTest, DegenerateLandmarksFailTheAlignedFace) {
    RgbaImage img(kW, kH);
    sFaceREVAVadaRect crop{100, 100, 200, 200};
    g_gl_procParam.isWarp = 1;
    g_gl_procParam.mRoiSize = 200;
    g_gl_procParam.mModelIndex = 1;
    // Five identical points give no usable alignment.
    for (int k = 0; k < 10; ++k) g_gl_procParam.mFaceLandmarks[k] = 150.f;  // five equal points
    EXPECT_EQ(stage->getFaceRoi_warp(&img.image, 0, 0, nullptr, &crop, &crop, 0), SDK_INVALID_ARGUMENT_ERR);
    // A crop box outside the image fails as well.
    sFaceREVAVadaRect outside{700, 500, 200, 200};
    // The box spans x 700 to 900 and y 500 to 700, past the 800x600 image.
    EXPECT_NE(stage->getFaceRoi_warp(&img.image, 0, 0, nullptr, &outside, &outside, 0), 0);
}

TEST_F(FaceStageTest, ModelIndexAboveTwoDoesNothing) {
    RgbaImage img(kW, kH);
    g_gl_procParam.mModelIndex = 3;
    g_gl_procParam.isWarp = 0;
    // A byte pattern written before the calls so any write into the first 64 model-input bytes
    // shows.
    std::memset(g_gl_procParam.mModelInput, 0x3C, 64);
    sFaceREVAVadaRect crop{100, 100, 200, 200};
    EXPECT_EQ(stage->getfaceRoi(&img.image, 0, 0, nullptr, &crop, &crop, 0), 0);
    EXPECT_EQ(stage->aigcModelInfer(0, 0), 0);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(g_gl_procParam.mModelInput[k], 0x3C);
    // Put back to 1 because the global persists into later tests.
    g_gl_procParam.mModelIndex = 1;
}

// ---- paste without models ----

struct OutRecord {
    std::vector<sFaceAIGCGalleryOutFace> faces;
    sFaceAIGCGalleryOutParam out{};
    std::vector<std::vector<uint8_t>> patches;
    explicit OutRecord(std::vector<sFaceREVAVadaRect> rects) : faces(rects.size()), patches(rects.size()) {
        for (size_t i = 0; i < rects.size(); ++i) {
            // Zeroing leaves hasMask, pasted and the other flags at 0.
            std::memset(&faces[i], 0, sizeof(faces[i]));
            faces[i].rect = rects[i];
            faces[i].pasteRegionWidth = rects[i].width;
            faces[i].pasteRegionHeight = rects[i].height;
            faces[i].channel = 4;
            // Face i's patch is filled with 200 + i (200, 201, 202), so which face landed where
            // can be read from the pixels.
            patches[i].assign(static_cast<size_t>(rects[i].width) * rects[i].height * 4, static_cast<uint8_t>(200 + i));
            faces[i].restoredFace = patches[i].data();
        }
        out.faceNum = static_cast<int>(rects.size());
        out.faces = faces.data();
        out.scale = 1.f;
    }
};

TEST_F(FaceStageTest, PasteOrderLargestFirst) {
    RgbaImage img(kW, kH);
    // Areas 100, 400, 400: order 1, 2, 0. Face 2 cannot be pasted, so only face 1 is.
    OutRecord rec({{10, 10, 10, 10}, {100, 100, 20, 20}, {300, 300, 20, 20}});
    rec.faces[2].restoredFace = nullptr;
    // The paste returns the error at face 2, so face 0 is never reached and allFaceProcessed stays
    // 0.
    EXPECT_EQ(stage->pasteGallery(&img.image, &rec.out), SDK_INVALID_ARGUMENT_ERR);
    EXPECT_EQ(rec.faces[1].pasted, 1);
    EXPECT_EQ(rec.faces[2].pasted, 0);
    EXPECT_EQ(rec.faces[0].pasted, 0);
    EXPECT_EQ(rec.out.allFaceProcessed, 0);
}

TEST_F(FaceStageTest, PasteFeatherWidthRule) {
    // By these cases the feather is a twentieth of rect.width (5 for 100, 6 for 120) and must not
    // exceed half the 10-pixel patch side.
    const struct { int rectWidth; int patch; int expect; } cases[] = {
        {100, 10, 0},                        // feather 5, half the patch
        {120, 10, SDK_INVALID_ARGUMENT_ERR}, // feather 6 is wider than half
    };
    for (const auto& c : cases) {
        RgbaImage img(kW, kH);
        OutRecord rec({{50, 50, c.patch, c.patch}});
        // Only rect.width changes; the paste region stays at the patch size.
        rec.faces[0].rect.width = c.rectWidth;
        EXPECT_EQ(pasteFaceRoi_rgba(&img.image, 0, &rec.out), c.expect) << c.rectWidth;
    }
}

TEST_F(FaceStageTest, PasteMaskBlend) {
    // A full mask lets the patch's 200 show; an empty mask keeps the original pixel.
    const struct { uint8_t mask; bool patchWins; } cases[] = {{255, true}, {0, false}};
    for (const auto& c : cases) {
        RgbaImage img(kW, kH);
        const RgbaImage original(kW, kH);
        OutRecord rec({{200, 200, 60, 60}});
        rec.faces[0].hasMask = 1;
        std::memset(rec.faces[0].mask, c.mask, sizeof(rec.faces[0].mask));
        ASSERT_EQ(pasteFaceRoi_rgba(&img.image, 0, &rec.out), 0);
        // Pixel (230, 230) lies inside the box spanning 200 to 259.
        const size_t centre = (static_cast<size_t>(230) * kW + 230) * 4;
        if (c.patchWins) EXPECT_EQ(img.pixels[centre], 200);
        else EXPECT_EQ(img.pixels[centre], original.pixels[centre]);
    }
}

// A patch reaching past the right edge: the feather is checked against the
// whole patch and the paste keeps inside the image; a masked face there skips
// its blend (the background copy fails) and is still pasted.
TEST_F(FaceStageTest, PasteReachingPastTheImageEdge) {
    const struct { uint8_t hasMask; bool skipLine; } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        RgbaImage img(kW, kH);
        const RgbaImage original(kW, kH);
        // The box starts at x 790 and is 40 wide, so only 10 of its columns fall inside the
        // 800-pixel image.
        OutRecord rec({{kW - 10, 100, 40, 40}});
        // Feather 7 fits half the 40-column patch (20) but not half the 10 visible columns (5);
        // the paste succeeds only because the whole patch is checked.
        rec.faces[0].rect.width = 140;  // feather 7: more than half the visible 10 columns
        rec.faces[0].hasMask = c.hasMask;
        std::memset(rec.faces[0].mask, 255, sizeof(rec.faces[0].mask));
        // Captures log output so the skipped-blend line can be looked for.
        standin::LogCapture cap;
        EXPECT_EQ(pasteFaceRoi_rgba(&img.image, 0, &rec.out), 0) << int(c.hasMask);
        EXPECT_EQ(cap.contains("mask blend skipped"), c.skipLine) << int(c.hasMask);
        // Pixel (799, 120), the last visible column, must be changed by the paste.
        const size_t inside = (static_cast<size_t>(120) * kW + kW - 1) * 4;
        EXPECT_NE(img.pixels[inside], original.pixels[inside]) << int(c.hasMask);
        // Rows above and below the patch, and the columns left of it, are untouched.
        for (int y : {99, 140})
            for (int x = kW - 60; x < kW; ++x)
                EXPECT_EQ(img.pixels[(static_cast<size_t>(y) * kW + x) * 4], original.pixels[(static_cast<size_t>(y) * kW + x) * 4]);
        // Column kW - 11 (789) sits just left of the patch and must stay untouched.
        EXPECT_EQ(img.pixels[(static_cast<size_t>(120) * kW + kW - 11) * 4],
                  original.pixels[(static_cast<size_t>(120) * kW + kW - 11) * 4]);
    }
}

TEST_F(FaceStageTest, CanceledOrSkippedPasteLeavesImage) {
    RgbaImage img(kW, kH);
    const RgbaImage original(kW, kH);
    OutRecord rec({{100, 100, 20, 20}});
    rec.out.canceled = 1;
    // A canceled record returns 0 without touching the image.
    EXPECT_EQ(stage->pasteGallery(&img.image, &rec.out), 0);
    rec.out.canceled = 0;
    uint8_t on = 1, off = 0;
    uint32_t sel = 3;
    // Selector 3 set to 1 makes the next paste return 0 and leave the image as it was, until it is
    // set back to 0.
    ASSERT_EQ(setParams(&on, &sel), 0);
    EXPECT_EQ(stage->pasteGallery(&img.image, &rec.out), 0);
    ASSERT_EQ(setParams(&off, &sel), 0);
    EXPECT_EQ(img.pixels, original.pixels);
    ASSERT_EQ(stage->pasteGallery(&img.image, &rec.out), 0);
    // A real paste sets allFaceProcessed, after which another paste returns 0 at once.
    EXPECT_EQ(rec.out.allFaceProcessed, 1);
    EXPECT_EQ(stage->pasteGallery(&img.image, &rec.out), 0);  // done already
}

TEST(FaceStageParams, SetAndGetSelectors) {
    int32_t v = 7;
    // Selectors 0, 1, 4 and 5 are accepted for set and get; 6 and 9 are rejected both ways.
    const struct { uint32_t sel; int set, get; } cases[] = {
        {0, 0, 0}, {1, 0, 0}, {4, 0, 0}, {5, 0, 0},
        {6, SDK_INVALID_ARGUMENT_ERR, SDK_INVALID_ARGUMENT_ERR},
        {9, SDK_INVALID_ARGUMENT_ERR, SDK_INVALID_ARGUMENT_ERR}};
    for (const auto& c : cases) {
        uint32_t sel = c.sel;
        EXPECT_EQ(setParams(&v, &sel), c.set) << c.sel;
        EXPECT_EQ(getParams(&v, &sel), c.get) << c.sel;
    }
    // One of the accepted set calls wrote 7 into pasteState.
    EXPECT_EQ(getGalleryCtrlParam()->pasteState, 7);
    // Both states are global, so they are reset to keep the written 7 out of later tests.
    getGalleryCtrlParam()->pasteState = 0;
    getGalleryCtrlParam()->processState = 0;
    uint32_t sel = 1;
    EXPECT_EQ(setParams(nullptr, &sel), SDK_INVALID_ARGUMENT_ERR);
    EXPECT_EQ(getParams(&v, nullptr), SDK_INVALID_ARGUMENT_ERR);
    // Each accepted get reads back the 7 just set, and the rejected or null calls leave v alone,
    // so v is still 7.
    EXPECT_EQ(v, 7);
}

TEST(FaceStageInit, WorkBufferFailureFailsInit) {
    if (!std::getenv("LUMIVANE_DEVICE_ROOT")) setenv("LUMIVANE_DEVICE_ROOT", FACE_TEST_DEVICE_ROOT, 1);
    // Failing each of the first four tracked allocations in turn must fail init.
    for (int nth = 1; nth <= 4; ++nth) {
        std::unique_ptr<ZEDERuzaRuzuraz> z(new ZEDERuzaRuzuraz());
        faceutil::gFailAllocAfter = nth;
        EXPECT_EQ(z->init(), SDK_MEMORY_ALLOCATE_ERR) << nth;
        faceutil::gFailAllocAfter = 0;
        // After a failed init, neither the model input buffer nor mBlurDetect is left allocated.
        EXPECT_EQ(g_gl_procParam.mModelInput, nullptr);
        EXPECT_EQ(z->mBlurDetect, nullptr);
    }
}

TEST(FaceStageInit, OutParamLifecycle) {
    sFaceAIGCGalleryInParam in{};
    in.scale = 1.5f;
    sFaceAIGCGalleryParam p{&in, nullptr};
    // With no faces, the record has no face array but takes scale from the in record.
    initGalleryParam(&p, 0);
    ASSERT_NE(p.outParam, nullptr);
    EXPECT_EQ(p.outParam->faces, nullptr);
    EXPECT_FLOAT_EQ(p.outParam->scale, 1.5f);
    sFaceAIGCGalleryParam q{&in, nullptr};
    initGalleryParam(&q, 2);
    // The latest record is also published through g_gl_outGalleryParam.
    EXPECT_EQ(g_gl_outGalleryParam, q.outParam);
    // The patch comes from the same tracked allocator the stage uses, so releaseGalleryParam can
    // free it with the record.
    q.outParam->faces[1].restoredFace = static_cast<uint8_t*>(FACE_MALLOC(16));
    releaseGalleryParam(&q);  // frees the record and its restored face
    // Releasing clears both the caller's pointer and the published global.
    EXPECT_EQ(q.outParam, nullptr);
    EXPECT_EQ(g_gl_outGalleryParam, nullptr);
    releaseGalleryParam(nullptr);  // nothing published: nothing to do
}

}  // namespace
