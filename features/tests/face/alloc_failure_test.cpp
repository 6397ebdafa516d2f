// Allocation failures injected into every function of the face stage that
// allocates: each failing allocation must come back as the function's failure
// status, never as an exception. This binary replaces the global operator new.
#define FAILING_NEW_DEFINE_OPERATORS
#include "AllocationSweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "BlurDetect.h"
#include "CancelSignal.h"
#include "FaceRequestRecord.h"
#include "FaceKernels.h"
#include "FaceSeg.h"
#include "GFPGAN.h"
#include "VYRALoad.h"
#include "ZEDERuzaRuzuraz.h"
#include "vyra_standin/control.h"

namespace {

using facetest::makeFace;

using failnew::sweepAllocations;

// The frame is 640 x 480 RGBA, so frame, work and scratch each hold 640 * 480 * 4 = 1,228,800
// bytes; mask is one byte per pixel.
constexpr int kW = 640, kH = 480;

// One call under the allocation sweep; name labels every failed expectation so a broken case can
// be found in the output.
struct Case {
    const char* name;
    bool mustFail;  // every allocation is needed: a failed one fails the call
    std::function<int()> call;
};

class FaceAllocFailure : public ::testing::Test {
protected:
    void SetUp() override {
        // The device root is set only when the environment has none, so a root given from outside
        // the test wins over the built-in one.
        if (!std::getenv("LUMIVANE_DEVICE_ROOT")) setenv("LUMIVANE_DEVICE_ROOT", FACE_TEST_DEVICE_ROOT, 1);
        vyra_standin_reset();
        // The process-wide cancel is cleared so that a cancel left over from another test cannot
        // stop the face loop early.
        CancelSignal::cancel = false;
        loader.reset(new VYRA::VYRALoad());
        if (!loader->GetInitState()) GTEST_SKIP() << "runtime stand-in not found";
        frame.assign(static_cast<size_t>(kW) * kH * 4, 0);
        // Colour bytes follow i * 7 % 251 (i = 0 gives 0, i = 1 gives 7, i = 2 gives 14) and every
        // fourth byte is alpha 255, so the kernels see varied, fully opaque pixels.
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(i * 7 % 251);
        // work is the image the calls read and write; frame keeps the untouched pixels so each run
        // can be restored to the same start.
        work = frame;
        // image wraps work with a stride of 640 * 4 = 2560 bytes and no padding.
        lmve::setImage(&image, work.data(), kW, kH, kW * 4, kH, IMAGE_FORMAT_RGBA8888);
        scratch.assign(static_cast<size_t>(kW) * kH * 4, 0);
        mask.assign(static_cast<size_t>(kW) * kH, 128);
        // The models are initialised before the stage because several cases call them directly
        // with their own buffers.
        ASSERT_EQ(blur.init(loader.get()), 0);
        ASSERT_EQ(seg.init(loader.get()), 0);
        ASSERT_EQ(gfpgan.init(), 0);
        stage.reset(new ZEDERuzaRuzuraz());
        ASSERT_EQ(stage->init(), 0);
        // fresh is never initialised here, so the init case can bring it up from nothing on every
        // run of the sweep.
        fresh.reset(new ZEDERuzaRuzuraz());
        // Face 0 is upright with side 180 centred at (200, 200), giving rect (110, 110, 180, 180);
        // face 1 is side 160 at (460, 260), rolled 25 degrees.
        faces[0] = makeFace(0, 200.f, 200.f, 180.f, 0.f);
        faces[1] = makeFace(1, 460.f, 260.f, 160.f, 25.f);
        // A one-face list whose rect equals its paste box, used by the blur and preblur cases.
        list.reset(new sFaceInfo());
        list->faceNum = 1;
        list->faces[0].pasteBox = {100, 100, 160, 160};
        list->faces[0].rect = list->faces[0].pasteBox;
    }
    void TearDown() override {
        releaseGalleryParam(nullptr);
        if (stage) stage->releaseFaceInfoMemory();
        stage.reset();
        fresh.reset();
        vyra_standin_reset();
    }

    // A request over the two faces, as the request road builds it.
    void resetRequest() {
        // Zeroing first leaves every field not set below at 0, including any the face loop reads
        // but this request does not name.
        std::memset(&in, 0, sizeof(in));
        in.faceNum = 2;
        in.faces = faces;
        in.scale = 1.0f;
        in.iso = 100;
        in.exposureTime = 0.01f;
        in.zoomValue = 1.f;
        // The out record starts null; the paste test reads param.outParam after processGallery, so
        // the face loop fills it.
        param = sFaceAIGCGalleryParam{&in, nullptr};
    }
    int runFaceLoop() {
        resetRequest();
        std::memcpy(work.data(), frame.data(), frame.size());
        // The same image serves as input and source image.
        const int s = stage->processGallery(&image, &param, &image);
        stage->releaseFaceInfoMemory();
        // A face that failed ends the loop; its status is the request's.
        const int state = getGalleryCtrlParam()->processState;
        // The out record is freed after each run, so repeated runs under the sweep do not pile up
        // restored faces.
        releaseGalleryParam(&param);
        // The call's own status takes precedence; with s = 0 and processState = -3 the loop
        // returns -3, and with both 0 it returns 0.
        return s != 0 ? s : state;
    }

    std::unique_ptr<VYRA::VYRALoad> loader;
    std::vector<uint8_t> frame, work, scratch, mask;
    Image image{};
    BlurDetect blur;
    FaceSeg seg;
    GFPGAN gfpgan;
    std::unique_ptr<ZEDERuzaRuzuraz> stage, fresh;
    sFaceAIGCGalleryProcessFace faces[2];
    sFaceAIGCGalleryInParam in{};
    sFaceAIGCGalleryParam param{};
    std::unique_ptr<sFaceInfo> list;
};

TEST_F(FaceAllocFailure, EveryAllocationFailureIsAStatus) {
    uint8_t* src = work.data();
    uint8_t* dst = scratch.data();
    uint8_t* m = mask.data();
    // Row-major 3 x 3 identity with a translation of (3.5, -2.25), so the warp samples between
    // pixels on both axes.
    const float shift[9] = {1.f, 0.f, 3.5f, 0.f, 1.f, -2.25f, 0.f, 0.f, 1.f};
    const uint8_t border[3] = {0, 0, 0};
    const Case cases[] = {
        {"facek::resizeBilinear 1", true, [&] { return facek::resizeBilinear(m, dst, 256, 256, 97, 61, 0, 0, 1); }},
        {"facek::resizeBilinear 3", true, [&] { return facek::resizeBilinear(src, dst, 300, 200, 97, 61, 0, 0, 3); }},
        {"facek::resizeBilinear 4", true, [&] { return facek::resizeBilinear(src, dst, 300, 200, 97, 61, 0, 0, 4); }},
        {"facek::resizeArea3", true, [&] { return facek::resizeArea3(src, dst, 300, 200, 97, 61, 0, 0); }},
        {"facek::alphaFusionPlane4", true,
         [&] { return facek::alphaFusionPlane4(src, src + 4, m, dst, 100, 50, 0, 0, 0, 0); }},
        {"facek::smoothPatch 3", true,
         [&] { return facek::smoothPatch(src, dst, 60, 40, 200, 100, 0, 0, 10, 10, 6, 3); }},
        {"facek::smoothPatch 4", true,
         [&] { return facek::smoothPatch(src, dst, 60, 40, 200, 100, 0, 0, 10, 10, 6, 4); }},
        {"facek::warpPerspective3", true,
         [&] { return facek::warpPerspective3(src, shift, dst, 120, 90, 100, 80, 0, 0, border); }},
        {"facek::boxFilter3 3", true, [&] { return facek::boxFilter3(src, dst, 64, 40, 0, 0, 3); }},
        {"facek::boxFilter3 5", true, [&] { return facek::boxFilter3(src, src, 64, 40, 0, 0, 5); }},
        {"facek::boxFilter1", true, [&] { return facek::boxFilter1(m, dst, 256, 256, 256, 256, 7); }},
        {"getFaceRoi_RGBA", true,
         [&] { return getFaceRoi_RGBA(&image, dst, nullptr, {50, 40, 200, 180}, 256, 256, 4, 90, "seg"); }},
        {"getFacePatch", true,
         [&] {
             sRect r{30, 20, 300, 280};
             return getFacePatch(&image, dst, 512, 512, &r, 90);
         }},
        {"blurDetectPrePorcess", true,
         [&] {
             sFaceREVAVadaRect r{30, 20, 300, 280};
             return blurDetectPrePorcess(&image, &r, dst, 0);
         }},
        {"modelinfer_preblur", true, [&] { return modelinfer_preblur(dst, 256, &list->faces[0], nullptr, true); }},
        {"soften_mask", true, [&] { return soften_mask(m, m, 256, 256, 15, 7); }},
        {"calc_lightness_rgba", true,
         [&] {
             int lightness = 0;
             return calc_lightness_rgba(&image, {40, 40, 100, 90}, lightness, 0);
         }},
        {"BlurDetect::init", true,
         [&] {
             // A local object, so each sweep run starts from an uninitialised detector and its
             // destructor frees whatever init allocated.
             BlurDetect b;
             return b.init(loader.get());
         }},
        {"BlurDetect::process", true, [&] { return blur.process(&image, list.get(), 0, 0.01f); }},
        {"FaceSeg::init", true,
         [&] {
             FaceSeg s;
             return s.init(loader.get());
         }},
        {"FaceSeg::modelInit", true,
         [&] {
             FaceSeg s;
             // The loader is set directly so modelInit runs on its own, without init.
             s.vyraLoad_ = loader.get();
             return s.modelInit();
         }},
        {"FaceSeg::process", true,
         [&] { return seg.process(seg.getInputBuffer(), seg.getOutputBuffer(), 100, 100, 3, false); }},
        {"GFPGAN::init", true,
         [&] {
             GFPGAN g;
             return g.init();
         }},
        {"GFPGAN::process", true, [&] { return gfpgan.process(1, src, 256, 256, dst); }},
        {"ZEDERuzaRuzuraz::init", true,
         [&] {
             // Each run is paired with uninit, so the next run of the sweep finds fresh
             // uninitialised again.
             const int s = fresh->init();
             fresh->uninit();
             return s;
         }},
        {"ZEDERuzaRuzuraz::processGallery", true, [&] { return runFaceLoop(); }},
    };
    // For every case, the run with no injected failure must return 0, the call must allocate at
    // least once, and sweepFaults must find nothing to report for the case's mustFail setting.
    for (const Case& c : cases) {
        const failnew::Sweep s = sweepAllocations(c.call);
        EXPECT_EQ(s.cleanStatus, 0) << c.name;
        EXPECT_GT(s.allocations, 0) << c.name << " allocates nothing to fail";
        EXPECT_EQ(failnew::sweepFaults(s, c.mustFail), "") << c.name;
    }
}

// The paste blends and feathers each restored face into the frame; a face
// whose mask blend cannot have its memory fails the paste.
TEST_F(FaceAllocFailure, PasteReportsEveryAllocationFailure) {
    // The face loop runs once without injection to get a two-face out record; only the paste is
    // then swept.
    resetRequest();
    ASSERT_EQ(stage->processGallery(&image, &param, &image), 0);
    stage->releaseFaceInfoMemory();
    sFaceAIGCGalleryOutParam* out = param.outParam;
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->faceNum, 2);
    const failnew::Sweep s = sweepAllocations([&] {
        // Each sweep run restores the frame and clears the paste progress, the overall and
        // per-face flags and the pasted index, so both faces are pasted again from the same
        // pixels.
        std::memcpy(work.data(), frame.data(), frame.size());
        out->allFaceProcessed = 0;
        out->FaceIndexPasted = 0;
        for (int k = 0; k < out->faceNum; ++k) out->faces[k].pasted = 0;
        // The out record itself is passed as the in-out parameter, not the wrapping gallery param.
        return stage->pasteGallery(&image, out);
    });
    EXPECT_EQ(s.cleanStatus, 0);
    EXPECT_GT(s.allocations, 0);
    EXPECT_EQ(failnew::sweepFaults(s, true), "");
}

}  // namespace
