#pragma once
// A handle whose workers have all started. The GPU worker makes its context
// on its own thread after initialisation has returned; the platform's driver
// may abort when it runs short of memory there, and that is no request's
// allocation, so tests that take memory away wait for it first. It is seen
// by its log line; watchStartedHandles() takes the log sink (other lines are
// dropped: the sink may run on threads that must not allocate).
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "E2ECommon.h"
#include "standin/log_sink.h"

namespace e2e {

inline std::atomic<int> gGpuContexts{0};

inline void countGpuContexts(int, const char* tag, const char* text, void*) {
    if (tag && text && std::strcmp(tag, "ttt") == 0 && std::strstr(text, "GPU loadContext")) ++gGpuContexts;
}

inline void watchStartedHandles() { standin_log_set_sink(&countGpuContexts, nullptr); }

// Null when initialisation fails; waits at most 10 s for the GPU context.
inline void* openStartedHandle() {
    const int contexts = gGpuContexts.load();
    void* h = nullptr;
    if (revaVadaBGSRInitGallery(&h, nullptr, false) != 0) return nullptr;
    for (int i = 0; i < 10000 && gGpuContexts.load() == contexts; ++i) usleep(1000);
    return h;
}

}  // namespace e2e
