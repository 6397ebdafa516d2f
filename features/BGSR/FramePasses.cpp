#include "FramePasses.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "StatusOf.h"

namespace bgsr {

namespace {
// CPUs the calling thread may run on (its threads inherit the set).
int usableCpus() {
#ifdef CPU_COUNT
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
}

// One pass cut into n bands; the first band that fails gives the status.
struct BandPass {
    BandFn fn;
    void* ctx;
    int count, align, units, n;
    std::atomic<int> status{0};

    void run(int b) {
        const int begin = static_cast<int>(static_cast<int64_t>(units) * b / n) * align;
        const int end = std::min(count, static_cast<int>(static_cast<int64_t>(units) * (b + 1) / n) * align);
        const int s = lmve::statusOf([&] {
            fn(ctx, begin, end);
            return 0;
        });
        int none = 0;
        if (s != 0) status.compare_exchange_strong(none, s);
    }
};

struct BandCall {
    BandPass* pass;
    int index;
};

void* runBand(void* arg) {
    const BandCall* call = static_cast<const BandCall*>(arg);
    call->pass->run(call->index);
    return nullptr;
}
}  // namespace

int forEachBand(int count, int align, BandFn fn, void* ctx, int maxThreads) {
    if (count <= 0) return 0;
    align = std::max(align, 1);
    const int units = (count - 1) / align + 1;
    const int n = std::max(1, std::min({usableCpus(), maxThreads, units, kMaxBandThreads}));
    BandPass pass{fn, ctx, count, align, units, n};
    // Fixed room for the threads: starting a pass allocates nothing.
    pthread_t threads[kMaxBandThreads - 1];
    BandCall calls[kMaxBandThreads - 1];
    int started = 1;
    for (; started < n; ++started) {
        BandCall& call = calls[started - 1];
        call = BandCall{&pass, started};
        // No thread to be had: the calling thread runs the rest itself.
        if (pthread_create(&threads[started - 1], nullptr, runBand, &call) != 0) break;
    }
    pass.run(0);
    for (int b = started; b < n; ++b) pass.run(b);
    for (int t = 1; t < started; ++t) pthread_join(threads[t - 1], nullptr);
    return pass.status.load();
}

void adviseHugePages(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
    // Advice only: a kernel without them refuses, and the buffer works as it is.
    if (p && end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace bgsr
