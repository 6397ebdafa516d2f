// Face detector bridge: every vendor function is resolved at each use.
#include "faceDet.h"

#include <dlfcn.h>

#include "LogPrintf.h"
#include "StatusOf.h"

namespace {
using AlgorithmInfoFn = int (*)();
using OpenLogFn = int (*)(int);
using CreateFn = int (*)(void**, const char*, int);
using ThresholdFn = int (*)(void*, float);
using DetectFn = int (*)(void*, const unsigned char*, int, int, int, int, void*, int,
                         cv_face_record**, int*);
using ReleaseFn = int (*)(cv_face_record*, int);
using DestroyFn = int (*)(void*);

constexpr int kPixelFormatRGBA = 6;
constexpr int kCreateFlags = 0x480;

// Null when the library is not open or lacks the symbol; every call looks the name up again.
template <typename Fn>
Fn resolve(void* lib, const char* name) {
    if (!lib) return nullptr;
    return reinterpret_cast<Fn>(dlsym(lib, name));
}

// The vendor's functions are C: one that throws all the same counts as a
// failed call (-1), and nothing of it reaches the bridge's callers.
template <typename Fn, typename... Args>
int callVendor(Fn fn, Args... args) {
    return lmve::statusOf([&] { return fn(args...); }, -1, -1);
}

// dlerror returns and clears the last loader error, so with none pending this gives "unknown".
const char* loaderError() {
    const char* e = dlerror();
    return e ? e : "unknown";
}

// Lets callers log a missing release function apart from a release that threw.
enum class Released { Yes, NoFunction, Failed };

// Hands held results back to the library. They stay held, for the next
// detection or the destructor to hand back, when it offers no release
// function or its release throws.
Released releaseHeld(void* lib, cv_face_record*& result, int32_t& count) {
    // With nothing held the release function is never looked up; a positive count with a null
    // result still goes to it.
    if (!result && count <= 0) return Released::Yes;
    auto release = resolve<ReleaseFn>(lib, "cv_face_release_detector_result");
    if (!release) return Released::NoFunction;
    const int s = lmve::statusOf([&] {
        release(result, count);
        return 0;
    });
    if (s != 0) return Released::Failed;
    // Cleared only after a release that returned, so a failed one is tried again at the next call.
    result = nullptr;
    count = 0;
    return Released::Yes;
}
}  // namespace

FaceDetect::FaceDetect()
    : mFaceResult(nullptr), mFaceCount(0), mLibHandle(nullptr), mDetectHandle(nullptr),
      mDetectOption(0), mDetectParams{0, 0, 0, 0} {}

// Hands back held results only; the detector and the library are left to uninit.
FaceDetect::~FaceDetect() {
    LMVE_LOGD("faceDet ~FaceDetect begin");
    releaseDetectResult();
    LMVE_LOGD("faceDet ~FaceDetect end");
}

int FaceDetect::init(char* detectorArg) {
    LMVE_LOGD("faceDet init begin");
    // RTLD_NODELETE keeps the library mapped even after dlclose.
    mLibHandle = dlopen("libstface_fd_api.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    if (!mLibHandle) {
        LMVE_LOGE("Open library %s failed", loaderError());
        return -1;
    }
    auto info = resolve<AlgorithmInfoFn>(mLibHandle, "cv_face_algorithm_info");
    if (!info) {
        LMVE_LOGE("dlsym cv_face_algorithm_info Error: %s", loaderError());
        return -1;
    }
    // Its status is ignored, as is cv_face_open_log's below.
    callVendor(info);
    auto openLog = resolve<OpenLogFn>(mLibHandle, "cv_face_open_log");
    if (!openLog) {
        LMVE_LOGE("dlsym cv_face_open_log Error: %s", loaderError());
        return -1;
    }
    callVendor(openLog, 1);
    auto create = resolve<CreateFn>(mLibHandle, "cv_face_create_detector");
    if (!create) {
        LMVE_LOGE("dlsym cv_face_create_detector Error: %s", loaderError());
        return -1;
    }
    const int s = callVendor(create, &mDetectHandle, static_cast<const char*>(detectorArg), kCreateFlags);
    LMVE_LOGD("cv_face_create_detector: state=%d, mDetectHandle=%p\n", s, mDetectHandle);
    // A zero status with a null handle still fails, with -1.
    if (s != 0 || !mDetectHandle) {
        LMVE_LOGE("cv_face_create_detector failed, state = %d\n", s);
        return s != 0 ? s : -1;
    }
    auto threshold = resolve<ThresholdFn>(mLibHandle, "cv_face_detect_set_threshold");
    if (!threshold) {
        LMVE_LOGE("dlsym cv_face_detect_set_threshold Error: %s", loaderError());
        return -1;
    }
    const int t = callVendor(threshold, mDetectHandle, 0.8f);
    mFaceResult = nullptr;
    mFaceCount = 0;
    mDetectOption = 1;
    // Detection settings kept for every later infer call.
    mDetectParams = cv_face_detect_params{10, 10, 0, 1};
    LMVE_LOGD("faceDet init end");
    return t;
}

// Hands back the previous detection's results first; if that fails, nothing is detected. The last
// argument is unused. On success mFaceResult and mFaceCount hold this frame's faces until the next
// infer or release.
int FaceDetect::infer(unsigned char* pixels, int width, int height, int stride, int) {
    const Released released = releaseHeld(mLibHandle, mFaceResult, mFaceCount);
    if (released != Released::Yes) {
        if (released == Released::NoFunction)
            LMVE_LOGE("dlsym cv_face_release_detector_result Error: %s", loaderError());
        else
            LMVE_LOGE("cv_face_release_detector_result failed");
        return -1;
    }
    auto detect = resolve<DetectFn>(mLibHandle, "cv_face_detect");
    if (!detect) {
        LMVE_LOGE("dlsym cv_face_detect Error: %s", loaderError());
        return -1;
    }
    const int s = callVendor(detect, mDetectHandle, static_cast<const unsigned char*>(pixels), kPixelFormatRGBA, width,
                             height, stride, static_cast<void*>(&mDetectParams), static_cast<int>(mDetectOption),
                             &mFaceResult, &mFaceCount);
    LMVE_LOGD("cv_face_detect state:%d face count:%d\n", s, mFaceCount);
    if (s == 0) {
        // A negative count, or a positive one without a result list, counts as no faces; a
        // non-null list is still handed back later.
        if (mFaceCount < 0 || (mFaceCount > 0 && !mFaceResult)) mFaceCount = 0;
        return 0;
    }
    LMVE_LOGE("cv_face_detect failed, state = %d\n", s);
    // A failed detection hands back whatever it left.
    releaseDetectResult();
    return s;
}

// 0 when nothing was held or all was handed back, -1 when results are still held.
int FaceDetect::releaseDetectResult() {
    LMVE_LOGD("faceDet releaseDetectResult begin");
    const Released released = releaseHeld(mLibHandle, mFaceResult, mFaceCount);
    if (released != Released::Yes) {
        if (released == Released::NoFunction)
            LMVE_LOGE("dlsym cv_face_release_detector_result Error: %s", loaderError());
        else
            LMVE_LOGE("cv_face_release_detector_result failed");
        return -1;
    }
    LMVE_LOGD("faceDet releaseDetectResult end");
    return 0;
}

// Results go first, then the detector, then the library. A missing destroy function returns -1
// with detector and library kept; after a successful dlclose the handle is cleared, so a second
// uninit returns 0.
int FaceDetect::uninit() {
    LMVE_LOGD("faceDet uninit mDetectHandle=%p", mDetectHandle);
    // Held results go back before the detector that made them.
    releaseDetectResult();
    if (mDetectHandle) {
        auto destroy = resolve<DestroyFn>(mLibHandle, "cv_face_destroy_detector");
        if (!destroy) {
            LMVE_LOGE("dlsym cv_face_destroy_detector Error: %s", loaderError());
            return -1;
        }
        // Its status is ignored; the handle is dropped either way.
        callVendor(destroy, mDetectHandle);
        mDetectHandle = nullptr;
    }
    if (!mLibHandle) return 0;
    if (dlclose(mLibHandle) != 0) {
        LMVE_LOGE("close detection library %s failed", loaderError());
        return -1;
    }
    mLibHandle = nullptr;
    return 0;
}
