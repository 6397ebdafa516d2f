#include "FramePasses.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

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

struct BandCall {
    const std::function<void(int)>* band;
    int index;
};

void* runBand(void* arg) {
    const BandCall* call = static_cast<const BandCall*>(arg);
    (*call->band)(call->index);
    return nullptr;
}
}  // namespace

void forEachBand(int count, int align, const std::function<void(int, int)>& fn, int maxThreads) {
    if (count <= 0) return;
    align = std::max(align, 1);
    const int units = (count - 1) / align + 1;
    const int n = std::min({usableCpus(), maxThreads, units});
    if (n <= 1) {
        fn(0, count);
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<size_t>(n));
    const std::function<void(int)> band = [&](int b) {
        const int begin = static_cast<int>(static_cast<int64_t>(units) * b / n) * align;
        const int end = std::min(count, static_cast<int>(static_cast<int64_t>(units) * (b + 1) / n) * align);
        try {
            fn(begin, end);
        } catch (...) {
            errors[static_cast<size_t>(b)] = std::current_exception();
        }
    };
    std::vector<pthread_t> threads(static_cast<size_t>(n - 1));
    std::vector<BandCall> calls(static_cast<size_t>(n - 1));
    int started = 1;
    for (; started < n; ++started) {
        BandCall& call = calls[static_cast<size_t>(started - 1)];
        call = BandCall{&band, started};
        // No thread to be had: the calling thread runs the rest itself.
        if (pthread_create(&threads[static_cast<size_t>(started - 1)], nullptr, runBand, &call) != 0) break;
    }
    band(0);
    for (int b = started; b < n; ++b) band(b);
    for (int t = 1; t < started; ++t) pthread_join(threads[static_cast<size_t>(t - 1)], nullptr);
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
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
