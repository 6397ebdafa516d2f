// A host that uses the library from several threads at once, as the gallery
// service does: requests on one handle, the getters and the cancel from a
// second thread, and a second handle opened, used and closed over and over
// from a third. Run under ThreadSanitizer it shows any process-wide setting
// that an entry point writes while a request reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "E2ECommon.h"
#include "standin/facedetect_control.h"
#include "standin/log_sink.h"
#include "vyra_standin/control.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

constexpr const char* kDebug = "vendor.camera.algo.3as.debug.enable";
constexpr int kInW = 320, kInH = 240;
constexpr int kRequestsOnA = 12;
constexpr int kRoundsOnB = 8;
// A cancel comes after every second request of A, while the next one runs
// or waits; the first request of A is never cancelled.
constexpr int kRequestsPerCancel = 2;

struct Interval {
    Clock::time_point start, end;
    bool overlaps(const Interval& o) const { return start < o.end && o.start < end; }
};

struct Request {
    Interval when;
    int status;
    bool sameAsReference;
};

// One request into an output filled with a marker first, so that bytes it
// did not write cannot pass for the reference.
Request timedRequest(void* handle, Frame& in, Frame& out, const std::vector<uint8_t>& reference) {
    std::fill(out.buf.begin(), out.buf.end(), 0x5A);
    Request r;
    r.when.start = Clock::now();
    r.status = revaVadaBgsrProcessGallery(handle, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f);
    r.when.end = Clock::now();
    r.sameAsReference = out.buf == reference;
    return r;
}

TEST(GalleryHost, RequestsGettersCancelsAndASecondHandleTogether) {
    setProp(kBypass, nullptr);
    setProp(kLogLevel, nullptr);
    setProp(kDebug, nullptr);
    vyra_standin_reset();
    stface_standin_reset();
    stface_standin_add_face(60, 50, 190, 200, 0.f, 0.f, 0.f, 1.f);

    void* a = nullptr;
    ASSERT_EQ(revaVadaBGSRInitGallery(&a, nullptr, false), 0);
    ASSERT_NE(a, nullptr);
    Frame in(kInW, kInH);
    fillPhoto(in, 51);
    Frame lone(2 * kInW, 2 * kInH);
    ASSERT_EQ(revaVadaBgsrProcessGallery(a, nullptr, &in.img, &lone.img, false, 100, 0.01f, 1.0f), 0);
    ASSERT_GE(vyra_standin_run_count("gfpgan"), 1u) << "the face must reach the face stage";
    const std::vector<uint8_t> reference = lone.buf;

    std::atomic<int> busy{2};  // request threads still running
    std::atomic<int> doneOnA{0};
    std::vector<Request> requests;
    std::vector<Interval> cancels;
    int initFailures = 0, uninitFailures = 0, getterFailures = 0;

    std::thread onA([&] {
        Frame out(2 * kInW, 2 * kInH);
        for (int i = 0; i < kRequestsOnA; ++i) {
            requests.push_back(timedRequest(a, in, out, reference));
            doneOnA.fetch_add(1);
            // A gap longer than the cancel's poll lets it see no request
            // running and end.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        busy.fetch_sub(1);
    });
    std::vector<Request> requestsOnB;
    std::thread onB([&] {
        Frame out(2 * kInW, 2 * kInH);
        for (int i = 0; i < kRoundsOnB; ++i) {
            // Each initialisation reads the debug property afresh: tracking
            // goes on and off under the requests of A (on in the last round).
            setProp(kDebug, (kRoundsOnB - i) % 2 ? "1" : nullptr);
            void* b = nullptr;
            if (revaVadaBGSRInitGallery(&b, nullptr, false) != 0 || b == nullptr) {
                ++initFailures;
                continue;
            }
            requestsOnB.push_back(timedRequest(b, in, out, reference));
            if (revaVadaBGSRUninitGallery(b) != 0) ++uninitFailures;
        }
        busy.fetch_sub(1);
    });
    std::thread host([&] {
        int cancelledAt = -1;
        while (busy.load() > 0) {
            if (std::strcmp(revaVadaBGSRGetVersionGallery(), "2.02.03") != 0 ||
                revaVadaBGSRGetVersionGalleryLong() != 20203 || revaVadaBGSRGetBypassPropertyGallery() != 0 ||
                revaVadaBGSRGetLogLevelGallery() != 1)
                ++getterFailures;
            const int done = doneOnA.load();
            if (done % kRequestsPerCancel == 1 && done < kRequestsOnA && done != cancelledAt) {
                cancelledAt = done;
                Interval c;
                c.start = Clock::now();
                EXPECT_EQ(revaVadaBgsrSetParamGallery(nullptr, nullptr), 0);
                c.end = Clock::now();
                cancels.push_back(c);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    onA.join();
    onB.join();
    host.join();

    EXPECT_EQ(initFailures, 0);
    EXPECT_EQ(uninitFailures, 0);
    EXPECT_EQ(getterFailures, 0);
    EXPECT_FALSE(cancels.empty());
    requests.insert(requests.end(), requestsOnB.begin(), requestsOnB.end());
    int compared = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        EXPECT_EQ(r.status, 0) << "request " << i;  // a cancelled one as well
        bool cancelled = false;
        for (const Interval& c : cancels) cancelled = cancelled || c.overlaps(r.when);
        if (cancelled) continue;
        ++compared;
        EXPECT_TRUE(r.sameAsReference) << "request " << i << " ran without a cancel";
    }
    EXPECT_GE(compared, 2) << "too few requests ran uncancelled";

    // The last shut-down checks the tracked memory (tracking is on): blocks
    // that changed sides of the switch must neither stay behind nor count.
    standin::LogCapture cap;
    EXPECT_EQ(revaVadaBGSRUninitGallery(a), 0);
    EXPECT_TRUE(cap.contains("release memory is OK!"));
    EXPECT_FALSE(cap.contains("memory leak"));
    setProp(kDebug, nullptr);
    EXPECT_EQ(vyra_standin_live_sessions(), 0);
    EXPECT_EQ(stface_standin_live_results(), 0);
}

}  // namespace
