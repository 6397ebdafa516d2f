// The exported request under a real address-space limit, as on a phone that
// runs short of memory: each row's child opens a handle, lowers its own soft
// RLIMIT_AS to its size plus a headroom, sends one frame, lifts the limit and
// sends it again. Sanitizers reserve far more address space than any limit
// here allows, so their builds skip it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "E2ECommon.h"
#include "StartedHandle.h"
#include "standin/facedetect_control.h"
#include "standin/log_sink.h"
#include "vyra_standin/control.h"

const char* statusToString(int status);

namespace {

using namespace e2e;

// A strip five tiles wide, more tiles than the dispatch's pool has buffers.
constexpr int kW = 2240, kH = 24;
constexpr unsigned kHangSeconds = 60;

// From nothing to enough, in MB: a request of this frame runs short up to
// some 50 MB, with failures at a different allocation every megabyte or so.
constexpr long kHeadroomsMb[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                 14, 15, 16, 18, 20, 22, 24, 28, 32, 40, 48, 64, 128, 512};

struct Outcome {
    int limited;     // status of the request under the limit
    int after;       // status of the request once the limit is lifted
    uint64_t digest; // of the second request's output
    int uninit;
};

long addressSpaceBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

// The child's whole life; headroomMb < 0: no limit.
Outcome runChild(long headroomMb) {
    watchStartedHandles();
    Frame in(kW, kH, IMAGE_FORMAT_RGBA8888), out(2 * kW, 2 * kH);
    fillPhoto(in, 53);
    Outcome o{-1, -1, 0, -1};
    void* h = openStartedHandle();
    if (!h) return o;
    rlimit saved{};
    getrlimit(RLIMIT_AS, &saved);
    if (headroomMb >= 0) {
        rlimit lowered = saved;
        lowered.rlim_cur = static_cast<rlim_t>(addressSpaceBytes() + headroomMb * 1024 * 1024);
        setrlimit(RLIMIT_AS, &lowered);
    }
    o.limited = revaVadaBgsrProcessGallery(h, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f);
    setrlimit(RLIMIT_AS, &saved);
    std::fill(out.buf.begin(), out.buf.end(), 0x5A);
    o.after = revaVadaBgsrProcessGallery(h, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f);
    o.digest = fnv1a(out.buf);
    o.uninit = revaVadaBGSRUninitGallery(h);
    return o;
}

// Runs the child and tells how it ended; empty when it reported an outcome.
std::string inChild(long headroomMb, Outcome& o) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid < 0) return "no child";
    if (pid == 0) {
        close(fds[0]);
        alarm(kHangSeconds);
        const Outcome r = runChild(headroomMb);
        const ssize_t n = write(fds[1], &r, sizeof(r));
        _exit(n == sizeof(r) ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t n = read(fds[0], &o, sizeof(o));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFSIGNALED(st))
        return WTERMSIG(st) == SIGALRM ? "hung" : std::string("ended by signal ") + std::to_string(WTERMSIG(st));
    if (n != static_cast<ssize_t>(sizeof(o)) || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return "reported nothing";
    return "";
}

// Every row ends with a status of the table, not a hang or a crash; the
// request after it, with the limit lifted, gives exactly the bytes of a
// request that never ran short; shut-down answers 0. The last row is enough.
TEST(AddressSpaceLimit, EveryHeadroomEndsWithAStatusAndTheNextRequestIsExact) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory cannot live under an address-space limit";
#endif
    setProp(kBypass, nullptr);
    Outcome ref{};
    ASSERT_EQ(inChild(-1, ref), "");
    ASSERT_EQ(ref.limited, 0);
    ASSERT_EQ(ref.after, 0);
    int failedRows = 0;
    for (const long mb : kHeadroomsMb) {
        Outcome o{};
        const std::string ended = inChild(mb, o);
        ASSERT_EQ(ended, "") << "headroom " << mb << " MB";
        EXPECT_NE(statusToString(o.limited), nullptr) << "headroom " << mb << " MB: status " << o.limited;
        EXPECT_EQ(o.after, 0) << "headroom " << mb << " MB";
        EXPECT_EQ(o.digest, ref.digest) << "headroom " << mb << " MB";
        EXPECT_EQ(o.uninit, 0) << "headroom " << mb << " MB";
        if (o.limited != 0) ++failedRows;
        if (mb == kHeadroomsMb[sizeof(kHeadroomsMb) / sizeof(kHeadroomsMb[0]) - 1]) {
            EXPECT_EQ(o.limited, 0) << "the largest headroom is not enough";
        }
    }
    RecordProperty("rows_run_short", failedRows);
}

}  // namespace
