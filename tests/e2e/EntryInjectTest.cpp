// Allocation failures injected into whole requests through the exported
// interface, with a face, so detection, the request road, the tiled
// super-resolution and the face stage are all reached. This binary replaces
// the global operator new.
#define FAILING_NEW_DEFINE_OPERATORS
#include "FailingNew.h"

#include "AllocationSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "GallerySuite.h"
#include "standin/log_sink.h"

namespace {

using namespace e2e;
using failnew::Armed;

// The paste's own lines: where the face went, and whether its mask blend was
// left out (a mask that could not be scaled is not blended with). The sink
// runs on the armed thread, so it must not allocate.
std::atomic<bool> gBlendSkipped{false};
std::atomic<int> gPasteX{0}, gPasteY{0}, gPasteW{0}, gPasteH{0};
void noteLine(int, const char*, const char* text, void*) {
    if (!text) return;
    if (std::strstr(text, "mask blend skipped")) gBlendSkipped.store(true);
    if (const char* r = std::strstr(text, "dstRegin=(")) {
        int x, y, w, h;
        if (std::sscanf(r, "dstRegin=(%d,%d,%d,%d)", &x, &y, &w, &h) == 4) {
            gPasteX.store(x);
            gPasteY.store(y);
            gPasteW.store(w);
            gPasteH.store(h);
        }
    }
}

// True when every pixel outside the pasted region equals the reference.
bool sameOutside(Frame& a, Frame& b) {
    const int x0 = gPasteX.load(), y0 = gPasteY.load(), x1 = x0 + gPasteW.load(), y1 = y0 + gPasteH.load();
    for (int y = 0; y < a.img.imageHeight; ++y)
        for (int x = 0; x < a.img.imageWidth; ++x) {
            if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
            if (std::memcmp(a.px(x, y), b.px(x, y), 4) != 0) return false;
        }
    return true;
}

constexpr char kAllLines[] = "63";  // the paste's region is an info line

class EntryInject : public LoggingGallerySuite<kAllLines> {
protected:
    void SetUp() override {
        vyra_standin_reset();
        stface_standin_reset();
        stface_standin_add_face(60, 50, 190, 200, 0.f, 0.f, 0.f, 1.f);
        standin_log_set_sink(&noteLine, nullptr);
    }
    void TearDown() override {
        standin_log_set_sink(nullptr, nullptr);
        vyra_standin_reset();
        stface_standin_reset();
    }
};

// A small frame with one face; an 8-bit input with a 10-bit output takes
// every stage of the 8-bit road and the conversion back at the end.
constexpr int kW = 240, kH = 240;
constexpr int kOutFormat = IMAGE_FORMAT_RGBA1010102;

// Every allocation made on the calling thread fails in turn: the request
// reports a failure each time (the one fallback: a face whose mask cannot be
// scaled is pasted without its mask blend, the rest of the frame as in the
// reference), the host's output record keeps its format, and the next clean
// request gives the reference bytes (no state is left behind, no worker hangs,
// ASan sees no leak).
TEST_F(EntryInject, EveryFailedNewFailsTheRequest) {
    Frame in(kW, kH, IMAGE_FORMAT_RGBA8888), ref(2 * kW, 2 * kH, kOutFormat), out(2 * kW, 2 * kH, kOutFormat);
    fillPhoto(in, 41);
    ASSERT_EQ(run(in, ref), 0);
    ASSERT_GE(vyra_standin_run_count("gfpgan"), 1u) << "the face stage did not run";
    long total = 0;
    {
        Armed count(0);
        ASSERT_EQ(run(in, out), 0);
        total = failnew::gCounted.load();
    }
    ASSERT_EQ(out.buf, ref.buf);
    ASSERT_GT(total, 0);
    int blendSkipped = 0;
    const long failed = failnew::failEachInTurn(
        [&] {
            std::fill(out.buf.begin(), out.buf.end(), 0xA5);
            gBlendSkipped.store(false);
            gPasteW.store(0);
            gPasteH.store(0);
        },
        [&] { return run(in, out); },
        [&](const failnew::SweepRun& r) {
            ASSERT_FALSE(r.escaped) << "allocation " << r.failAt;
            ASSERT_EQ(out.img.format, kOutFormat) << "allocation " << r.failAt;
            if (!r.fired) {
                EXPECT_EQ(r.status, 0) << "n " << r.failAt;
            } else if (r.status == 0 && gBlendSkipped.load()) {
                ++blendSkipped;
                EXPECT_TRUE(sameOutside(out, ref)) << "allocation " << r.failAt << ": the frame changed outside the face";
            } else {
                EXPECT_NE(r.status, 0) << "allocation " << r.failAt << " of " << total
                                       << " failed, yet the request succeeded";
            }
        },
        total + 64);
    // Queue growth follows the workers' pace, so the count varies a little.
    EXPECT_GE(failed, total / 2);
    EXPECT_GT(blendSkipped, 0) << "the mask's scaling was never failed";
    EXPECT_EQ(out.buf, ref.buf);
    ASSERT_EQ(run(in, out), 0);
    EXPECT_EQ(out.buf, ref.buf);
}

// Every allocation that initialisation makes on the calling thread fails in
// turn: initialisation either answers 1, leaving the handle unset and taking
// down what it had built (runtime sessions, the detector), or it got by
// without that allocation and gives a handle that works.
TEST_F(EntryInject, EveryFailedNewFailsInitialisationOrIsGotOver) {
    const long sessions = vyra_standin_live_sessions(), detectors = stface_standin_live_detectors();
    Frame in(kW, kH, IMAGE_FORMAT_RGBA8888), out(2 * kW, 2 * kH, IMAGE_FORMAT_RGBA8888);
    fillPhoto(in, 43);
    long total = 0;
    {
        void* h = nullptr;
        {
            Armed count(0);
            ASSERT_EQ(revaVadaBGSRInitGallery(&h, nullptr, false), 0);
            total = failnew::gCounted.load();
        }
        ASSERT_EQ(revaVadaBGSRUninitGallery(h), 0);
    }
    ASSERT_GT(total, 0);
    void* h = nullptr;
    const long failed = failnew::failEachInTurn(
        [&] { h = nullptr; }, [&] { return revaVadaBGSRInitGallery(&h, nullptr, false); },
        [&](const failnew::SweepRun& r) {
            ASSERT_FALSE(r.escaped) << "allocation " << r.failAt;
            if (r.status == 0) {
                ASSERT_NE(h, nullptr) << "allocation " << r.failAt;
                EXPECT_EQ(revaVadaBgsrProcessGallery(h, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f), 0)
                    << "allocation " << r.failAt;
                EXPECT_EQ(revaVadaBGSRUninitGallery(h), 0);
                return;
            }
            EXPECT_TRUE(r.fired) << "n " << r.failAt;
            EXPECT_EQ(r.status, 1) << "allocation " << r.failAt << " of " << total;
            EXPECT_EQ(h, nullptr) << "allocation " << r.failAt;
            EXPECT_EQ(vyra_standin_live_sessions(), sessions) << "allocation " << r.failAt;
            EXPECT_EQ(stface_standin_live_detectors(), detectors) << "allocation " << r.failAt;
        },
        total + 16);
    EXPECT_GE(failed, 0);
}

}  // namespace
