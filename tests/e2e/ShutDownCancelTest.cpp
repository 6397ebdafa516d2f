// Shut-down of one handle while requests of other handles are queued, in an
// exact order: this binary builds the entry and the request road with the
// test observer (GalleryObserver.h), and the stand-in runtime holds a tile's
// network until the test lets it go.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "E2ECommon.h"
#include "GalleryObserver.h"
#include "standin/facedetect_control.h"
#include "vyra_standin/control.h"

namespace {

using namespace e2e;

constexpr unsigned kGuardMs = 60000;  // only bounds a hang of a broken build

// What the library reported, and what the test does at each report (on the
// library's thread, before the library goes on).
class Observed {
public:
    using Act = std::function<void(GalleryEvent, const void*)>;

    void setAct(Act act) {
        std::lock_guard<std::mutex> lock(mLock);
        mAct = std::move(act);
    }
    // Events seen so far are forgotten.
    void forget() {
        std::lock_guard<std::mutex> lock(mLock);
        mSeen.clear();
    }
    void note(GalleryEvent e, const void* handle) {
        Act act;
        {
            std::lock_guard<std::mutex> lock(mLock);
            act = mAct;
        }
        if (act) act(e, handle);
        std::lock_guard<std::mutex> lock(mLock);
        mSeen.emplace_back(e, handle);
        mChanged.notify_all();
    }
    bool waitFor(GalleryEvent e, const void* handle) {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, std::chrono::milliseconds(kGuardMs), [&] { return seenLocked(e, handle); });
    }
    // Events of one handle, in the order they came.
    std::vector<GalleryEvent> of(const void* handle) {
        std::lock_guard<std::mutex> lock(mLock);
        std::vector<GalleryEvent> out;
        for (const auto& s : mSeen)
            if (s.second == handle) out.push_back(s.first);
        return out;
    }

private:
    bool seenLocked(GalleryEvent e, const void* handle) const {
        return std::find(mSeen.begin(), mSeen.end(), std::make_pair(e, handle)) != mSeen.end();
    }
    std::mutex mLock;
    std::condition_variable mChanged;
    Act mAct;
    std::vector<std::pair<GalleryEvent, const void*>> mSeen;
};

Observed* gObserved = nullptr;
void observe(GalleryEvent e, const void* handle) { gObserved->note(e, handle); }

// A request on its own thread; done() tells whether it has returned.
class Request {
public:
    Request(void* handle, Frame& in, Frame& out)
        : mThread([this, handle, &in, &out] {
              mStatus = revaVadaBgsrProcessGallery(handle, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f);
              std::lock_guard<std::mutex> lock(mLock);
              mDone = true;
              mChanged.notify_all();
          }) {}
    ~Request() {
        if (mThread.joinable()) mThread.join();
    }
    bool done() {
        std::lock_guard<std::mutex> lock(mLock);
        return mDone;
    }
    bool waitDone() {
        std::unique_lock<std::mutex> lock(mLock);
        return mChanged.wait_for(lock, std::chrono::milliseconds(kGuardMs), [&] { return mDone; });
    }
    int status() {
        mThread.join();
        return mStatus;
    }

private:
    int mStatus = -100;
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mDone = false;
    std::thread mThread;
};

class ShutDown : public ::testing::Test {
protected:
    void SetUp() override {
        setProp(kBypass, nullptr);
        vyra_standin_reset();
        stface_standin_reset();
        for (void*& h : mHandles) ASSERT_EQ(revaVadaBGSRInitGallery(&h, nullptr, false), 0);
        fillPhoto(mInA, 51);
        fillPhoto(mInB, 52);
        gObserved = &mObserved;
        galleryObserver.store(&observe);
    }
    void TearDown() override {
        galleryObserver.store(nullptr);
        vyra_standin_reset();  // lets a held run go if a check failed
        for (void* h : mHandles) {
            if (!h) continue;
            EXPECT_EQ(revaVadaBGSRUninitGallery(h), 0);
        }
        gObserved = nullptr;
        EXPECT_EQ(vyra_standin_live_sessions(), 0);
        EXPECT_EQ(vyra_standin_live_tensors(), 0);
    }

    // A's request held in its tile, B's queued behind it on the request lock.
    void holdAAndQueueB() {
        vyra_standin_hold_runs("RRDBNet");
        mRequestA.emplace(mA, mInA, mOutA);
        ASSERT_TRUE(vyra_standin_wait_held(1, kGuardMs));
        mRequestB.emplace(mB, mInB, mOutB);
        ASSERT_TRUE(mObserved.waitFor(GalleryEvent::RequestQueued, mB));
    }

    void* mHandles[2] = {nullptr, nullptr};
    void*& mA = mHandles[0];
    void*& mB = mHandles[1];
    Frame mInA{448, 448}, mOutA{896, 896};
    Frame mInB{448, 448}, mOutB{896, 896};
    Observed mObserved;
    std::optional<Request> mRequestA, mRequestB;
};

// A's request is held in its tile and B's waits for the request lock when A
// is shut down. A's request ends just as shut-down cancels it, and B's runs
// before that cancel has been raised: it must not be cancelled.
TEST_F(ShutDown, CancelsOnlyItsOwnHandlesRequest) {
    Frame refB(896, 896);
    {
        Request alone(mB, mInB, refB);
        ASSERT_EQ(alone.status(), 0);
    }
    mObserved.forget();
    std::fill(mOutB.buf.begin(), mOutB.buf.end(), 0x5a);
    ASSERT_NO_FATAL_FAILURE(holdAAndQueueB());
    Request& a = *mRequestA;
    Request& b = *mRequestB;

    std::atomic<bool> bReturned{false};
    mObserved.setAct([&, cancelling = 0, cancelled = 0](GalleryEvent e, const void* handle) mutable {
        if (handle != mA) return;
        if (e == GalleryEvent::ShutDownCancelling && cancelling++ == 0) {
            vyra_standin_release_run();  // A's request ends
            EXPECT_TRUE(vyra_standin_wait_held(2, kGuardMs));  // B's runs, in its tile
        }
        if (e == GalleryEvent::ShutDownCancelled && cancelled++ == 0) {
            vyra_standin_release_run();
            bReturned.store(b.waitDone());
        }
    });
    void* const shutA = mA;
    EXPECT_EQ(revaVadaBGSRUninitGallery(mA), 0);
    mA = nullptr;
    const std::vector<GalleryEvent> seen = mObserved.of(shutA);
    EXPECT_NE(std::find(seen.begin(), seen.end(), GalleryEvent::ShutDownCancelled), seen.end());
    EXPECT_TRUE(bReturned.load());
    EXPECT_EQ(a.status(), 0);
    EXPECT_EQ(b.status(), 0);
    EXPECT_TRUE(mOutB.buf == refB.buf) << "B's request was cancelled by A's shut-down";
}

// B's request is counted from the moment it enters, before it waits for the
// request lock (held by A's request, held in its tile): shut-down of B sees it,
// cancels it and waits for it instead of freeing B under it.
TEST_F(ShutDown, WaitsForAQueuedRequestOfItsHandle) {
    std::fill(mOutB.buf.begin(), mOutB.buf.end(), 0x5a);
    ASSERT_NO_FATAL_FAILURE(holdAAndQueueB());
    Request& a = *mRequestA;
    Request& b = *mRequestB;

    std::atomic<bool> bReturnedFirst{false};
    mObserved.setAct([&](GalleryEvent e, const void* handle) {
        if (handle != mB) return;
        if (e == GalleryEvent::ShutDownFreeing) bReturnedFirst.store(b.done());
        // Either way A's request may go on now (and holds no more tiles).
        if (e == GalleryEvent::ShutDownCancelling || e == GalleryEvent::ShutDownFreeing) vyra_standin_hold_runs(nullptr);
    });
    void* const shutB = mB;
    EXPECT_EQ(revaVadaBGSRUninitGallery(mB), 0);
    mB = nullptr;
    const std::vector<GalleryEvent> expected = {GalleryEvent::RequestQueued, GalleryEvent::ShutDownCancelling,
                                                GalleryEvent::ShutDownCancelled, GalleryEvent::ShutDownFreeing};
    EXPECT_EQ(mObserved.of(shutB), expected) << "shut-down did not see the queued request";
    EXPECT_TRUE(bReturnedFirst.load()) << "the handle was freed before its request returned";
    EXPECT_EQ(a.status(), 0);
    EXPECT_EQ(b.status(), 0);  // cancelled, so successful with nothing written
    for (uint8_t v : mOutB.buf) ASSERT_EQ(v, 0x5a);
}

// Every cancel point of a request sees its handle's shut-down: a run of the
// given model is held until shut-down has raised the cancel, then the request
// stops at its next cancel point.
struct CancelPoint {
    const char* name;
    int w, h;
    int faces;          // scripted faces, side by side
    const char* held;   // model whose first run is held
    const char* later;  // model whose runs are counted
    unsigned long laterRuns;
    bool outputUntouched;
};

void PrintTo(const CancelPoint& c, std::ostream* os) { *os << c.name; }

class ShutDownCancelPoints : public ShutDown, public ::testing::WithParamInterface<CancelPoint> {};

TEST_P(ShutDownCancelPoints, RequestStopsAtTheNextOne) {
    const CancelPoint& c = GetParam();
    for (int f = 0; f < c.faces; ++f) stface_standin_add_face(20 + 240 * f, 40, 220 + 240 * f, 240, 0.f, 0.f, 0.f, 1.f);
    Frame in(c.w, c.h), out(2 * c.w, 2 * c.h);
    fillPhoto(in, 53);
    std::fill(out.buf.begin(), out.buf.end(), 0x5a);
    {
        // Uncancelled, the counted model runs more often than the cancel lets it.
        Frame ref(2 * c.w, 2 * c.h);
        Request alone(mA, in, ref);
        ASSERT_EQ(alone.status(), 0);
        ASSERT_GT(vyra_standin_run_count(c.later), c.laterRuns);
    }
    vyra_standin_reset();
    vyra_standin_hold_runs(c.held);
    Request r(mA, in, out);
    ASSERT_TRUE(vyra_standin_wait_held(1, kGuardMs));
    mObserved.setAct([&](GalleryEvent e, const void* handle) {
        if (handle == mA && e == GalleryEvent::ShutDownCancelled) vyra_standin_hold_runs(nullptr);
    });
    EXPECT_EQ(revaVadaBGSRUninitGallery(mA), 0);
    mA = nullptr;
    EXPECT_TRUE(r.done());
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(vyra_standin_run_count(c.later), c.laterRuns);
    if (c.outputUntouched) {
        for (uint8_t v : out.buf) ASSERT_EQ(v, 0x5a);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Points, ShutDownCancelPoints,
    ::testing::Values(CancelPoint{"NextTile", 900, 448, 0, "RRDBNet", "RRDBNet", 1, true},
                      CancelPoint{"FirstFace", 512, 448, 2, "faceSeg", "gfpgan", 0, false},
                      CancelPoint{"NextFace", 512, 448, 2, "gfpgan", "gfpgan", 1, false}),
    [](const ::testing::TestParamInfo<CancelPoint>& i) { return std::string(i.param.name); });

}  // namespace
