// Shared plumbing of the face stage: logging, tracked allocation with a test
// hook for allocation failures, and the step timing lines.
#pragma once

#include <android/log.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ALGOGalloc.h"
#include "ImageOperation.h"
#include "LogPrintf.h"
#include "SDKStatusCode.h"

namespace faceutil {

// Test hook: when > 0, the n-th following tracked allocation made through
// FACE_MALLOC fails (1 = the next one). 0 disables it.
extern int gFailAllocAfter;

inline void* trackedMalloc(size_t size, const char* file, int line) {
    if (gFailAllocAfter > 0 && --gFailAllocAfter == 0) return nullptr;
    return ::lmve::Native::malloc(size, file, line);
}

inline int64_t nowUs() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Step timing line: written to the Android log at error priority whatever the
// level word says.
inline void logStepTime(const char* label, int64_t startUs) {
    __android_log_print(ANDROID_LOG_ERROR, "====== REVAVADA_INFO ======", "%s time: %ld\n", label,
                        static_cast<long>(nowUs() - startUs));
}

}  // namespace faceutil

#define FACE_MALLOC(size) ::faceutil::trackedMalloc((size), LMVE_FILENAME, __LINE__)
#define FACE_FREE(ptr) ::lmve::Native::free((ptr), LMVE_FILENAME, __LINE__)

namespace faceutil {

// A tracked buffer freed on every way out of its scope: the image kernels
// throw when their own scratch cannot be had.
struct TrackedFree {
    void operator()(uint8_t* p) const { FACE_FREE(p); }
};
using TrackedBuffer = std::unique_ptr<uint8_t[], TrackedFree>;

}  // namespace faceutil
