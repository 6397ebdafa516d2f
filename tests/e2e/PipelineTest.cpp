#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "GallerySuite.h"
#include "standin/log_sink.h"

namespace {

using namespace e2e;

constexpr uint64_t kGoldenNoFace = 8074884221977636559ull;
constexpr uint64_t kGoldenScaled = 9401928797315479352ull;

class Pipeline : public GallerySuite {
protected:
    void SetUp() override {
        vyra_standin_reset();
        stface_standin_reset();
    }
    void TearDown() override {
        vyra_standin_set_run_hook(nullptr, nullptr);
        vyra_standin_reset();
        stface_standin_reset();
    }
};

struct Size {
    int w, h;
};

class PipelineSizes : public Pipeline, public ::testing::WithParamInterface<Size> {};

// The stand-in network is a nearest 2x: the whole output is the nearest 2x of
// the input, up to 1 where overlapping tiles are blended.
TEST_P(PipelineSizes, OutputIsNearest2x) {
    const Size s = GetParam();
    Frame in(s.w, s.h, IMAGE_FORMAT_RGBA8888), out(2 * s.w, 2 * s.h, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, s.w * 31 + s.h);
    ASSERT_EQ(run(in, out), 0);
    EXPECT_LE(maxDiffNearest2x(in, out), 1);
    for (int y = 0; y < out.img.imageHeight; y += 7) ASSERT_EQ(out.px(0, y)[3], 255);
    EXPECT_EQ(out.img.format, IMAGE_FORMAT_RGBA8888);
}

INSTANTIATE_TEST_SUITE_P(Frames, PipelineSizes,
                         ::testing::Values(Size{448, 448}, Size{40, 40}, Size{4, 4}, Size{300, 200},
                                           Size{880, 452}, Size{896, 448}, Size{1000, 700}));

// Sides that are not multiples of 4: the quarter-size planes no longer sample
// the input and the result at the same places, so the correction moves pixels
// a little; small planes (under 11) are not filtered at all.
TEST_P(PipelineSizes, OddSidesStayClose) {
    const Size s = GetParam();
    Frame in(s.w + 1, s.h + 3, IMAGE_FORMAT_RGBA8888), out(2 * s.w + 2, 2 * s.h + 6, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, s.w * 13 + s.h);
    ASSERT_EQ(run(in, out), 0);
    EXPECT_LE(maxDiffNearest2x(in, out), 64);
}

// Under 4 pixels a side the quarter-size correction has no plane: a bad
// argument, not an allocation failure, and the output is left alone.
TEST_F(Pipeline, TinyFrameFailsCleanly) {
    const Size sizes[] = {{3, 3}, {3, 40}, {40, 3}};
    for (const Size& s : sizes) {
        Frame in(s.w, s.h, IMAGE_FORMAT_RGBA8888), out(2 * s.w, 2 * s.h, IMAGE_FORMAT_RGBA8888);
        fillPhoto(in, 3);
        std::fill(out.buf.begin(), out.buf.end(), 0x5A);
        EXPECT_EQ(run(in, out), 769) << s.w << "x" << s.h;
        for (uint8_t b : out.buf) ASSERT_EQ(b, 0x5A);
    }
}

TEST_F(Pipeline, SameBytesEveryRun) {
    Frame in(1300, 900, IMAGE_FORMAT_RGBA8888), a(2600, 1800, IMAGE_FORMAT_RGBA8888),
        b(2600, 1800, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 77);
    vyra_standin_set_run_delay_us(2000);  // let workers interleave differently
    ASSERT_EQ(run(in, a), 0);
    vyra_standin_set_run_delay_us(0);
    ASSERT_EQ(run(in, b), 0);
    EXPECT_TRUE(a.buf == b.buf);
}

TEST_F(Pipeline, TenBitInAndOut) {
    const int w = 200, h = 120;
    Frame src(w, h, IMAGE_FORMAT_RGBA8888);
    fillPhoto(src, 5);
    Frame in(w, h, IMAGE_FORMAT_RGBA1010102);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = src.px(x, y);
            const uint32_t word = (uint32_t(p[0]) << 2 | 3) | (uint32_t(p[1]) << 12) | (uint32_t(p[2]) << 22) | (3u << 30);
            std::memcpy(in.px(x, y), &word, 4);
        }
    Frame out(2 * w, 2 * h, IMAGE_FORMAT_RGBA1010102);
    ASSERT_EQ(run(in, out), 0);
    EXPECT_EQ(out.img.format, IMAGE_FORMAT_RGBA1010102);
    Frame back(2 * w, 2 * h, IMAGE_FORMAT_RGBA8888);
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x) {
            uint32_t word;
            std::memcpy(&word, out.px(x, y), 4);
            uint8_t* q = back.px(x, y);
            q[0] = uint8_t(word >> 2);
            q[1] = uint8_t(word >> 12);
            q[2] = uint8_t(word >> 22);
            ASSERT_EQ(word >> 30, 3u);
            ASSERT_EQ(word & 3u, 0u);  // the 8-bit pipeline leaves the low bits clear
        }
    EXPECT_LE(maxDiffNearest2x(src, back), 1);

    Frame out8(2 * w, 2 * h, IMAGE_FORMAT_RGBA8888);
    in.img.planes[0].scanLine = 1;  // a short scanLine still gets a whole work image
    ASSERT_EQ(run(in, out8), 0);
    EXPECT_EQ(out8.img.format, IMAGE_FORMAT_RGBA8888);
    EXPECT_LE(maxDiffNearest2x(src, out8), 1);
}

// An 8-bit input with a 10-bit output: the stages see an RGBA8888 output, so
// the face stage runs too, and the result comes back in RGBA1010102.
TEST_F(Pipeline, EightBitInTenBitOutWithFace) {
    const int w = 448, h = 448;
    Frame in(w, h, IMAGE_FORMAT_RGBA8888), out(2 * w, 2 * h, IMAGE_FORMAT_RGBA1010102);
    fillPhoto(in, 26);
    stface_standin_add_face(150, 120, 310, 300, 0.f, 0.f, 0.f, 1.f);
    ASSERT_EQ(run(in, out), 0);
    EXPECT_EQ(out.img.format, IMAGE_FORMAT_RGBA1010102);
    EXPECT_GE(vyra_standin_run_count("gfpgan"), 1u);
    // Far from the face the frame is the nearest 2x, in the 10-bit layout.
    int worst = 0;
    for (int y = 0; y < 2 * h; y += 3)
        for (int x = 0; x < 200; ++x) {
            uint32_t word;
            std::memcpy(&word, out.px(x, y), 4);
            ASSERT_EQ(word >> 30, 3u);
            const uint8_t* a = in.px(x / 2, y / 2);
            const int got[3] = {int((word >> 2) & 255), int((word >> 12) & 255), int((word >> 22) & 255)};
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[c]) - got[c]));
        }
    EXPECT_LE(worst, 1);
}

TEST_F(Pipeline, OtherOutputSize) {
    Frame in(300, 200, IMAGE_FORMAT_RGBA8888), out(450, 300, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 9);
    ASSERT_EQ(run(in, out), 0);
    // Every output pixel lies between the darkest and the brightest input value.
    for (size_t i = 0; i < out.buf.size(); i += 4) ASSERT_GE(out.buf[i], 25);
}

TEST_F(Pipeline, LargeFramesKeepBuffers) {
    Frame in(2016, 1512, IMAGE_FORMAT_RGBA8888), out(4032, 3024, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 11);
    ASSERT_EQ(run(in, out), 0);
    EXPECT_LE(maxDiffNearest2x(in, out), 1);
    Frame in2(1512, 2016, IMAGE_FORMAT_RGBA8888), out2(3024, 4032, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in2, 12);
    ASSERT_EQ(run(in2, out2), 0);
    EXPECT_LE(maxDiffNearest2x(in2, out2), 1);
}

TEST_F(Pipeline, FailingTileFailsRequest) {
    Frame in(900, 448, IMAGE_FORMAT_RGBA8888), out(1800, 896, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 13);
    vyra_standin_fail_run(2, "RRDBNet");
    EXPECT_EQ(run(in, out), 2);
    // The next request runs normally.
    vyra_standin_fail_run(0, nullptr);
    EXPECT_EQ(run(in, out), 0);
    EXPECT_LE(maxDiffNearest2x(in, out), 1);
}

// Cancel from another thread while the first tile's network runs: the request
// returns 0 and the output is left as it was.
void cancelHook(const char* model, unsigned long runIndex, void* cookie) {
    if (std::strstr(model, "RRDBNet") == nullptr || runIndex != 1) return;
    auto* started = static_cast<std::atomic<bool>*>(cookie);
    started->store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the cancel raises the flag meanwhile
}

TEST_F(Pipeline, CancelDuringTiles) {
    Frame in(1000, 600, IMAGE_FORMAT_RGBA8888), out(2000, 1200, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 17);
    std::fill(out.buf.begin(), out.buf.end(), 0x42);
    std::atomic<bool> started{false};
    vyra_standin_set_run_hook(cancelHook, &started);
    std::thread canceller([&] {
        while (!started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        revaVadaBgsrSetParamGallery(nullptr, nullptr);
    });
    EXPECT_EQ(run(in, out), 0);
    canceller.join();
    for (uint8_t b : out.buf) ASSERT_EQ(b, 0x42);
    EXPECT_LT(vyra_standin_run_count("RRDBNet"), 6u);  // the later tiles skipped the network
    // A request after the cancel runs to its end.
    vyra_standin_set_run_hook(nullptr, nullptr);
    ASSERT_EQ(run(in, out), 0);
    EXPECT_LE(maxDiffNearest2x(in, out), 1);
}

TEST_F(Pipeline, FacesArePastedInTheirBox) {
    const int w = 448, h = 448;
    Frame in(w, h, IMAGE_FORMAT_RGBA8888), out(2 * w, 2 * h, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 21);
    stface_standin_add_face(150, 120, 310, 300, 0.f, 0.f, 0.f, 1.f);
    ASSERT_EQ(run(in, out), 0);
    EXPECT_GE(vyra_standin_run_count("gfpgan"), 1u);
    // Far from the (doubled) face box the frame is the plain nearest 2x.
    int changedInside = 0, worstOutside = 0;
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x) {
            const bool inside = x >= 300 && x < 620 && y >= 240 && y < 600;
            const bool far = x < 200 || x >= 720 || y < 140 || y >= 700;
            const uint8_t* a = in.px(x / 2, y / 2);
            const uint8_t* b = out.px(x, y);
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[c]) - int(b[c])));
            if (inside && d > 1) ++changedInside;
            if (far) worstOutside = std::max(worstOutside, d);
        }
    EXPECT_LE(worstOutside, 1);
    EXPECT_GT(changedInside, 0);
}

// The capture metadata reach the face stage in their own fields: the entry
// takes (cameraMode, iso, exposureTime, zoomValue), the request road another
// order, and a swap would show in the face stage's own line.
TEST_F(Pipeline, CaptureMetadataReachFaceStage) {
    Frame in(448, 448, IMAGE_FORMAT_RGBA8888), out(896, 896, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 22);
    stface_standin_add_face(150, 120, 310, 300, 0.f, 0.f, 0.f, 1.f);
    // A second init on a set handle only sets the log level word.
    setProp(kLogLevel, "63");
    ASSERT_EQ(revaVadaBGSRInitGallery(&sHandle, nullptr, false), 0);
    bool found = false;
    {
        standin::LogCapture cap;
        EXPECT_EQ(revaVadaBgsrProcessGallery(sHandle, nullptr, &in.img, &out.img, false, 1234, 0.125f, 2.5f), 0);
        found = cap.contains("iso=1234") && cap.contains("zoomValue=2.5") && cap.contains("exposureTime=0.125") &&
                cap.contains("cameraMode=0");
    }
    setProp(kLogLevel, nullptr);
    ASSERT_EQ(revaVadaBGSRInitGallery(&sHandle, nullptr, false), 0);
    EXPECT_TRUE(found);
}

// Face points reach the face stage scaled by the width ratio in x and the
// height ratio in y, so an output of another aspect still finds the face.
struct FacePoints {
    int xy[10];
};

static bool firstFacePoints(const standin::LogCapture& cap, FacePoints& p) {
    for (const auto& l : cap.lines()) {
        const size_t at = l.text.find("inParam points[0]:");
        if (at == std::string::npos) continue;
        int* v = p.xy;
        return std::sscanf(l.text.c_str() + at, "inParam points[0]:(%d, %d), (%d, %d), (%d, %d), (%d, %d), (%d, %d)",
                           &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]) == 10;
    }
    return false;
}

TEST_F(Pipeline, FacePointsScalePerAxis) {
    Frame in(448, 448, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 24);
    setProp(kLogLevel, "63");
    ASSERT_EQ(revaVadaBGSRInitGallery(&sHandle, nullptr, false), 0);  // set handle: only the level word
    struct OutCase {
        int w, h;
    };
    const OutCase outs[] = {{448, 448}, {896, 896}, {896, 448}};
    FacePoints pts[3];
    for (int k = 0; k < 3; ++k) {
        stface_standin_reset();
        stface_standin_add_face(151, 121, 311, 301, 0.f, 0.f, 0.f, 1.f);
        Frame out(outs[k].w, outs[k].h, IMAGE_FORMAT_RGBA8888);
        standin::LogCapture cap;
        EXPECT_EQ(run(in, out), 0) << outs[k].w << "x" << outs[k].h;
        ASSERT_TRUE(firstFacePoints(cap, pts[k])) << outs[k].w << "x" << outs[k].h;
    }
    setProp(kLogLevel, nullptr);
    ASSERT_EQ(revaVadaBGSRInitGallery(&sHandle, nullptr, false), 0);
    for (int i = 0; i < 10; i += 2) {
        EXPECT_EQ(pts[2].xy[i], pts[1].xy[i]) << "x of point " << i / 2 << " follows the width ratio";
        EXPECT_EQ(pts[2].xy[i + 1], pts[0].xy[i + 1]) << "y of point " << i / 2 << " follows the height ratio";
        EXPECT_NE(pts[1].xy[i + 1], pts[0].xy[i + 1]);
    }
}

// A detector record with more landmarks than the 296 occlusion flags the face
// record holds: only 296 are copied (ASan would see the overrun).
TEST_F(Pipeline, LandmarkCountBeyondOcclusionFlags) {
    Frame in(448, 448, IMAGE_FORMAT_RGBA8888), out(896, 896, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 25);
    for (int count : {296, 400, 512}) {
        stface_standin_reset();
        stface_standin_set_landmark_count(count);
        stface_standin_add_face(150, 120, 310, 300, 0.f, 0.f, 0.f, 1.f);
        EXPECT_EQ(run(in, out), 0) << count;
        EXPECT_EQ(stface_standin_live_results(), 0) << count;
    }
}

// A face whose restoration fails fails the request with the restoration's
// own status (the network's 2), not with the paste's missing patch (769),
// also when it is the second face and the first was restored.
TEST_F(Pipeline, FailingFaceRestoration) {
    Frame in(448, 448, IMAGE_FORMAT_RGBA8888), out(896, 896, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 23);
    stface_standin_add_face(150, 120, 310, 300, 0.f, 0.f, 0.f, 1.f);
    vyra_standin_fail_run(1, "gfpgan");
    EXPECT_EQ(run(in, out), 2);
    EXPECT_EQ(stface_standin_live_results(), 0);
    stface_standin_add_face(20, 20, 100, 100, 0.f, 0.f, 0.f, 1.f);
    vyra_standin_fail_run(2, "gfpgan");
    EXPECT_EQ(run(in, out), 2);
    EXPECT_EQ(vyra_standin_run_count("gfpgan"), 3u);
}

TEST_F(Pipeline, DetectionFailureReturnsDetectorState) {
    Frame in(64, 64, IMAGE_FORMAT_RGBA8888), out(128, 128, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 29);
    std::fill(out.buf.begin(), out.buf.end(), 0x11);
    stface_standin_set_detect_state(-7);
    EXPECT_EQ(run(in, out), -7);
    for (uint8_t b : out.buf) ASSERT_EQ(b, 0x11);
}

// The same request gives the same bytes on every architecture: the digest is
// pinned, so the x86 (SIMDe) and AArch64 (NEON) runs must both meet it.
TEST_F(Pipeline, SameBytesOnEveryArchitecture) {
    Frame in(612, 452, IMAGE_FORMAT_RGBA8888), out(1224, 904, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 99);
    ASSERT_EQ(run(in, out), 0);
    EXPECT_EQ(fnv1a(out.buf), kGoldenNoFace);
    Frame small(613, 451, IMAGE_FORMAT_RGBA8888), scaled(1000, 700, IMAGE_FORMAT_RGBA8888);
    fillPhoto(small, 98);
    ASSERT_EQ(run(small, scaled), 0);
    EXPECT_EQ(fnv1a(scaled.buf), kGoldenScaled);
}

// ---- life cycle ------------------------------------------------------------

TEST(GalleryLifecycle, InitCopiesLibrariesIntoAbsoluteFolder) {
    vyra_standin_reset();
    char tmpl[] = "/tmp/lumivane_libs_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    void* handle = nullptr;
    ASSERT_EQ(revaVadaBGSRInitGallery(&handle, dir.c_str(), false), 0);
    for (const char* lib : {"/libQnnHtp.so", "/libQnnSystem.so", "/libQnnHtpV79Stub.so", "/libstface_fd_api.so"}) {
        const std::string p = dir + lib;
        EXPECT_EQ(access(p.c_str(), R_OK), 0) << p;
        unlink(p.c_str());
    }
    EXPECT_EQ(revaVadaBGSRUninitGallery(handle), 0);
    rmdir(dir.c_str());
}

TEST(GalleryLifecycle, InitFailureReleasesEverything) {
    vyra_standin_reset();
    vyra_standin_fail_session("RRDBNet", 1);
    void* handle = nullptr;
    EXPECT_EQ(revaVadaBGSRInitGallery(&handle, nullptr, false), 1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(vyra_standin_live_sessions(), 0);
    EXPECT_EQ(vyra_standin_live_interpreters(), 0);
    EXPECT_EQ(vyra_standin_live_tensors(), 0);
    vyra_standin_fail_session(nullptr, 0);
    // A later initialisation succeeds.
    ASSERT_EQ(revaVadaBGSRInitGallery(&handle, nullptr, false), 0);
    EXPECT_EQ(revaVadaBGSRUninitGallery(handle), 0);
}

// Null and relative library folders copy nothing; initialisation goes on.
TEST(GalleryLifecycle, InitWithoutAbsoluteFolderCopiesNothing) {
    vyra_standin_reset();
    char tmpl[] = "lumivane_rel_XXXXXX";  // relative to the working folder
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string rel = tmpl;
    const char* paths[] = {nullptr, rel.c_str()};
    for (const char* libpath : paths) {
        void* handle = nullptr;
        setProp(kLogLevel, "63");
        bool logged = false;
        {
            standin::LogCapture cap;
            ASSERT_EQ(revaVadaBGSRInitGallery(&handle, libpath, true), 0);
            logged = cap.contains("libpath is nullptr");
        }
        setProp(kLogLevel, nullptr);
        EXPECT_TRUE(logged) << (libpath ? libpath : "(null)");
        EXPECT_NE(handle, nullptr);
        for (const char* lib : {"/libQnnHtp.so", "/libQnnSystem.so", "/libQnnHtpV79Stub.so", "/libstface_fd_api.so"})
            EXPECT_NE(access((rel + lib).c_str(), F_OK), 0) << rel + lib;
        EXPECT_EQ(revaVadaBGSRUninitGallery(handle), 0);
    }
    rmdir(rel.c_str());
}

// A cancel that gives up while a request still runs does not reset the
// running count, so a shut-down after it still waits for the request instead
// of deleting the object under it.
struct HoldState {
    std::atomic<bool> running{false};
    std::atomic<bool> cancelReturned{false};
};

void holdUntilCancelReturns(const char* model, unsigned long runIndex, void* cookie) {
    if (std::strstr(model, "RRDBNet") == nullptr || runIndex != 1) return;
    auto* st = static_cast<HoldState*>(cookie);
    st->running.store(true);
    for (int i = 0; i < 2000 && !st->cancelReturned.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // shut-down starts meanwhile
}

TEST(GalleryLifecycle, ShutDownAfterGivenUpCancelStillWaits) {
    vyra_standin_reset();
    stface_standin_reset();
    void* handle = nullptr;
    ASSERT_EQ(revaVadaBGSRInitGallery(&handle, nullptr, false), 0);
    Frame in(448, 448, IMAGE_FORMAT_RGBA8888), out(896, 896, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 32);
    HoldState st;
    vyra_standin_set_run_hook(holdUntilCancelReturns, &st);
    int status = -100;
    std::thread request([&] {
        status = revaVadaBgsrProcessGallery(handle, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f);
    });
    while (!st.running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(revaVadaBgsrSetParamGallery(nullptr, nullptr), 0);  // gives up: the network is held
    st.cancelReturned.store(true);
    EXPECT_EQ(revaVadaBGSRUninitGallery(handle), 0);  // must wait for the request
    request.join();
    vyra_standin_set_run_hook(nullptr, nullptr);
    // The flag was cleared before the tile's merge: the request ran to its end.
    EXPECT_EQ(status, 0);
    EXPECT_LE(maxDiffNearest2x(in, out), 1);
    EXPECT_EQ(vyra_standin_live_sessions(), 0);
}

void slowHook(const char*, unsigned long, void* cookie) {
    static_cast<std::atomic<bool>*>(cookie)->store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(GalleryLifecycle, ShutDownWaitsForRunningRequest) {
    vyra_standin_reset();
    stface_standin_reset();
    void* handle = nullptr;
    ASSERT_EQ(revaVadaBGSRInitGallery(&handle, nullptr, false), 0);
    Frame in(448, 448, IMAGE_FORMAT_RGBA8888), out(896, 896, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 31);
    std::atomic<bool> running{false};
    vyra_standin_set_run_hook(slowHook, &running);
    int status = -100;
    std::thread request([&] {
        status = revaVadaBgsrProcessGallery(handle, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f);
    });
    while (!running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(revaVadaBGSRUninitGallery(handle), 0);  // waits for the request
    request.join();
    vyra_standin_set_run_hook(nullptr, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_LE(maxDiffNearest2x(in, out), 1);
}

// A tile held in the network for 3 s, far past the bounded wait, and
// shut-down called from another thread meanwhile: shut-down cancels the
// request, waits for it to return and only then frees the handle (ASan would
// see a use after free otherwise).
void holdFirstTile(const char* model, unsigned long runIndex, void* cookie) {
    if (std::strstr(model, "RRDBNet") == nullptr || runIndex != 1) return;
    static_cast<std::atomic<bool>*>(cookie)->store(true);
    std::this_thread::sleep_for(std::chrono::seconds(3));
}

TEST(GalleryLifecycle, ShutDownCancelsAndOutwaitsAHeldTile) {
    vyra_standin_reset();
    stface_standin_reset();
    void* handle = nullptr;
    ASSERT_EQ(revaVadaBGSRInitGallery(&handle, nullptr, false), 0);
    Frame in(1300, 448, IMAGE_FORMAT_RGBA8888), out(2600, 896, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 33);
    std::fill(out.buf.begin(), out.buf.end(), 0x24);
    std::atomic<bool> held{false};
    vyra_standin_set_run_hook(holdFirstTile, &held);
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> requestReturned{0};
    int status = -100;
    std::thread request([&] {
        status = revaVadaBgsrProcessGallery(handle, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f);
        requestReturned.store(Clock::now().time_since_epoch().count());
    });
    while (!held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int uninitStatus = -100;
    Clock::rep uninitReturned = 0;
    std::thread shutdown([&] {
        uninitStatus = revaVadaBGSRUninitGallery(handle);
        uninitReturned = Clock::now().time_since_epoch().count();
    });
    shutdown.join();
    request.join();
    vyra_standin_set_run_hook(nullptr, nullptr);
    EXPECT_EQ(uninitStatus, 0);
    EXPECT_EQ(status, 0);  // a cancelled request still succeeds
    ASSERT_NE(requestReturned.load(), 0);
    EXPECT_GE(uninitReturned, requestReturned.load()) << "shut-down returned before the request";
    for (uint8_t b : out.buf) ASSERT_EQ(b, 0x24);  // stopped after the tiles, nothing written
    EXPECT_LT(vyra_standin_run_count("RRDBNet"), 3u);  // the later tiles skipped the network
    EXPECT_EQ(vyra_standin_live_sessions(), 0);
    EXPECT_EQ(vyra_standin_live_tensors(), 0);
}

// Two handles, two threads, two frames (one with a face): the requests take
// turns and each gives exactly the bytes it gives alone. The face stage's
// records are process-wide, so running both at once would mix them (TSan).
TEST(GalleryLifecycle, RequestsOfTwoHandlesAreSerialised) {
    vyra_standin_reset();
    stface_standin_reset();
    stface_standin_add_face(100, 60, 260, 220, 0.f, 0.f, 0.f, 1.f);
    void* handles[2] = {nullptr, nullptr};
    for (void*& h : handles) ASSERT_EQ(revaVadaBGSRInitGallery(&h, nullptr, false), 0);
    Frame inA(512, 512, IMAGE_FORMAT_RGBA8888), inB(451, 300, IMAGE_FORMAT_RGBA8888);
    fillPhoto(inA, 41);
    fillPhoto(inB, 42);
    Frame refA(1024, 1024, IMAGE_FORMAT_RGBA8888), refB(902, 600, IMAGE_FORMAT_RGBA8888);
    auto request = [](void* h, Frame& in, Frame& out) {
        return revaVadaBgsrProcessGallery(h, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f);
    };
    ASSERT_EQ(request(handles[0], inA, refA), 0);
    ASSERT_EQ(request(handles[0], inB, refB), 0);
    ASSERT_GE(vyra_standin_run_count("gfpgan"), 2u);
    for (int round = 0; round < 3; ++round) {
        Frame outA(1024, 1024, IMAGE_FORMAT_RGBA8888), outB(902, 600, IMAGE_FORMAT_RGBA8888);
        int statusA = -100, statusB = -100;
        std::thread a([&] { statusA = request(handles[0], inA, outA); });
        std::thread b([&] { statusB = request(handles[1], inB, outB); });
        a.join();
        b.join();
        EXPECT_EQ(statusA, 0) << round;
        EXPECT_EQ(statusB, 0) << round;
        EXPECT_TRUE(outA.buf == refA.buf) << round;
        EXPECT_TRUE(outB.buf == refB.buf) << round;
    }
    // The face stage's work buffers are shared: one handle's shut-down
    // leaves them to the other.
    EXPECT_EQ(revaVadaBGSRUninitGallery(handles[1]), 0);
    Frame outA(1024, 1024, IMAGE_FORMAT_RGBA8888);
    EXPECT_EQ(request(handles[0], inA, outA), 0);
    EXPECT_TRUE(outA.buf == refA.buf);
    EXPECT_EQ(revaVadaBGSRUninitGallery(handles[0]), 0);
    EXPECT_EQ(stface_standin_live_results(), 0);
}

}  // namespace
