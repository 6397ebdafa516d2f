// Allocation failures injected into whole requests through the exported
// interface, with a face, so detection, the request road, the tiled
// super-resolution and the face stage are all reached. This binary replaces
// the global operator new and the C allocation functions.
#define FAILING_NEW_DEFINE_OPERATORS
#define FAILING_MALLOC_DEFINE_FUNCTIONS
#include "FailingMalloc.h"

#include "AllocationSweep.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GallerySuite.h"
#include "StartedHandle.h"
#include "standin/log_sink.h"

namespace {

using namespace e2e;
using failnew::Armed;

// Every line is formatted (the level word is 63) and dropped here: the sink
// runs on armed threads, so it must not allocate.
void dropLine(int, const char*, const char*, void*) {}

// Size of the allocation that run failAt failed (0 beyond the record).
size_t sizeOf(long failAt) {
    return failAt >= 1 && static_cast<size_t>(failAt) <= failnew::kMaxSizes ? failnew::gSizes[failAt - 1] : 0;
}

constexpr char kAllLines[] = "63";

class EntryInject : public LoggingGallerySuite<kAllLines> {
protected:
    void SetUp() override {
        vyra_standin_reset();
        stface_standin_reset();
        stface_standin_add_face(60, 50, 190, 200, 0.f, 0.f, 0.f, 1.f);
        standin_log_set_sink(&dropLine, nullptr);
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

// Every allocation made on the calling thread, by operator new or the C
// allocation functions, fails in turn: the request reports a failure, or gets
// over it with the reference bytes (a thread that cannot be started leaves
// its band to the caller); the host's output record keeps its format, and
// the next clean request gives the reference bytes (no state is left behind,
// no worker hangs, ASan sees no leak).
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
    const long failed = failnew::failEachInTurn(
        [&] { std::fill(out.buf.begin(), out.buf.end(), 0xA5); }, [&] { return run(in, out); },
        [&](const failnew::SweepRun& r) {
            ASSERT_FALSE(r.escaped) << "allocation " << r.failAt;
            ASSERT_EQ(out.img.format, kOutFormat) << "allocation " << r.failAt;
            if (!r.fired) {
                EXPECT_EQ(r.status, 0) << "n " << r.failAt;
            } else if (r.status == 0) {
                EXPECT_EQ(out.buf, ref.buf) << "allocation " << r.failAt << " of " << total << " (" << sizeOf(r.failAt)
                                            << " bytes) failed, the request succeeded, yet the frame differs";
            }
        },
        total + 64);
    // Queue growth follows the workers' pace, so the count varies a little.
    EXPECT_GE(failed, total / 2);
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

// A run that does not return within this time is taken for a hang: the
// alarm names the run and ends the test binary.
constexpr unsigned kHangSeconds = 120;
std::atomic<long> gRunUnderWatch{0};

void reportHang(int) {
    char line[] = "request of run 0000000000 did not return: hang\n";
    long n = gRunUnderWatch.load();
    for (int i = 24; i >= 15 && n > 0; --i, n /= 10) line[i] = static_cast<char>('0' + n % 10);
    const ssize_t ignored = write(STDERR_FILENO, line, sizeof(line) - 1);
    (void)ignored;
    _exit(3);
}

class Watchdog {
public:
    Watchdog() { signal(SIGALRM, reportHang); }
    ~Watchdog() {
        alarm(0);
        signal(SIGALRM, SIG_DFL);
    }
    void watch(long run) {
        gRunUnderWatch.store(run);
        alarm(kHangSeconds);
    }
    void release() { alarm(0); }
};

// Every allocation is failed in the native build; the sanitizer and emulated
// builds, several times slower, fail every third one (a different third for
// each pressure).
#ifndef LUMIVANE_SWEEP_STRIDE
#define LUMIVANE_SWEEP_STRIDE 1
#endif
constexpr long kStride = LUMIVANE_SWEEP_STRIDE;

// A strip five tiles wide: more tiles than the dispatch's pool has buffers,
// so a tile whose buffer never came back would hold the dispatch up for good.
constexpr int kStripW = 2240, kStripH = 24;

struct Pressure {
    const char* name;
    bool runsOut;
    bool sparesCaller;
    long offset;  // of the allocations a strided sweep fails
};

const Pressure kPressures[] = {
    {"OneAllocationOfAnyThread", false, false, 0},
    {"AnyThreadRunsOut", true, false, 1},
    // The calling thread keeps its memory: as when the workers' own heaps
    // cannot grow while the caller's still has room.
    {"WorkersRunOut", true, true, 2},
};

class MemoryPressure : public ::testing::TestWithParam<Pressure> {
protected:
    void SetUp() override {
        setProp(kBypass, nullptr);
        vyra_standin_reset();
        stface_standin_reset();
        watchStartedHandles();
        sessions_ = vyra_standin_live_sessions();
        tensors_ = vyra_standin_live_tensors();
    }
    void TearDown() override {
        standin_log_set_sink(nullptr, nullptr);
        vyra_standin_reset();
        stface_standin_reset();
    }
    static int run(void* h, Frame& in, Frame& out) {
        return revaVadaBgsrProcessGallery(h, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f);
    }
    long sessions_ = 0, tensors_ = 0;
};

// Memory runs out at each allocation of any kind in turn (operator new,
// malloc and calloc alike), on the threads the pressure names, in the first
// request of a fresh handle, which also makes the request's lasting buffers.
// Each run returns (the watchdog turns a hang into a failure) with a failure
// status, or with the reference bytes when the failure was got over; no
// exception leaves the request; the next request, with memory back, gives the
// reference bytes; shut-down answers 0 and the runtime holds nothing.
TEST_P(MemoryPressure, EveryRequestEndsAndTheNextIsExact) {
    const Pressure p = GetParam();
    Frame in(kStripW, kStripH, IMAGE_FORMAT_RGBA8888), ref(2 * kStripW, 2 * kStripH), out(2 * kStripW, 2 * kStripH);
    fillPhoto(in, 47);
    void* h = nullptr;
    long total = 0;
    {
        ASSERT_NE(h = openStartedHandle(), nullptr);
        {
            Armed count(failnew::AnyThread{0, false, p.sparesCaller});
            ASSERT_EQ(run(h, in, ref), 0);
            total = failnew::gCounted.load();
        }
        ASSERT_EQ(revaVadaBGSRUninitGallery(h), 0);
    }
    ASSERT_GT(total, 0);
    Watchdog watchdog;
    const long failed = failnew::failEachInTurn(
        [&] {
            ASSERT_NE(h = openStartedHandle(), nullptr);
            std::fill(out.buf.begin(), out.buf.end(), 0xA5);
        },
        [&] { return run(h, in, out); },
        [&](const failnew::SweepRun& r) {
            watchdog.release();
            ASSERT_FALSE(r.escaped) << "allocation " << r.failAt;
            if (r.fired && r.status == 0) {
                EXPECT_EQ(out.buf, ref.buf) << "allocation " << r.failAt
                                            << ": the failure was got over, yet the frame differs";
            }
            std::fill(out.buf.begin(), out.buf.end(), 0x5A);
            watchdog.watch(-r.failAt);
            EXPECT_EQ(run(h, in, out), 0) << "the request after allocation " << r.failAt;
            watchdog.release();
            EXPECT_EQ(out.buf, ref.buf) << "the request after allocation " << r.failAt;
            EXPECT_EQ(revaVadaBGSRUninitGallery(h), 0);
            EXPECT_EQ(vyra_standin_live_sessions(), sessions_) << "allocation " << r.failAt;
            EXPECT_EQ(vyra_standin_live_tensors(), tensors_) << "allocation " << r.failAt;
        },
        (total + 64) / kStride + 1,
        [&](long n) {
            const long failAt = (n - 1) * kStride + 1 + p.offset % kStride;
            watchdog.watch(failAt);
            return failnew::AnyThread{failAt, p.runsOut, p.sparesCaller};
        });
    // Allocations on the workers follow their pace, so the count varies a little.
    EXPECT_GE(failed, total / kStride / 2);
}

INSTANTIATE_TEST_SUITE_P(Threads, MemoryPressure, ::testing::ValuesIn(kPressures),
                         [](const ::testing::TestParamInfo<Pressure>& i) { return std::string(i.param.name); });

}  // namespace
