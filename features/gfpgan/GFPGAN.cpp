// Face restoration: copies the face into the bound input buffer, runs the
// model and copies the result out, bytes unchanged in both directions.
#include "GFPGAN.h"

#include <cstdio>
#include <cstring>

#include "DevicePath.h"
#include "FaceCommon.h"
#include "StatusOf.h"

namespace {
constexpr const char* kGfpganModelPath = "/odm/etc/camera/aigc/aigc_models/gfpgan1024_sm8750.bin";
// Size of each of the two bound buffers; faceBytes rejects any face whose bytes exceed it.
constexpr size_t kNetBufferBytes = 6291456;

// width * height * 3 for a face that fits the bound buffers, else 0.
size_t faceBytes(int width, int height) {
    if (width < 1 || height < 1) return 0;
    // The 64-bit product cannot overflow. For example, 1024 x 1024 gives 3145728 bytes and fits,
    // while 2048 x 2048 gives 12582912, so the function returns 0.
    const int64_t n = int64_t(width) * height * 3;
    return n <= static_cast<int64_t>(kNetBufferBytes) ? static_cast<size_t>(n) : 0;
}
}  // namespace

GFPGAN::GFPGAN() : mNetInput(nullptr), mNetOutput(nullptr) {}

// Each step clears what it frees, so this also runs after an explicit uninit.
GFPGAN::~GFPGAN() {
    // Adapters first: their tensors are bound to the two buffers.
    mMIMO[1].uninit();
    mMIMO[0].uninit();
    releaseMemory();
}

int GFPGAN::init() {
    // Each allocation failure frees whatever was allocated before it and leaves both pointers
    // null.
    mNetInput = static_cast<uint8_t*>(FACE_MALLOC(kNetBufferBytes));
    if (!mNetInput) {
        releaseMemory();
        LMVE_LOGE("GFPGAN init malloc mNetInput is nullptr");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    mNetOutput = static_cast<uint8_t*>(FACE_MALLOC(kNetBufferBytes));
    if (!mNetOutput) {
        releaseMemory();
        LMVE_LOGE("GFPGAN init malloc mNetOutput is nullptr");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    const int loaded = lmve::statusOf([&] {
        char path[512] = {0};
        std::snprintf(path, sizeof(path), "%s", lmve::devicePath(kGfpganModelPath).c_str());
        LMVE_LOGI("GFPGAN1024 init %s", path);
        void* inputs[1] = {mNetInput};
        void* outputs[1] = {mNetOutput};
        // Only adapter 1 is bound to the buffers; adapter 0 is never initialised here.
        return mMIMO[1].init(path, inputs, outputs) != 0 ? SDK_INIT_ERROR : SDK_SUCCESS;
    }, SDK_INIT_ERROR);
    if (loaded != SDK_SUCCESS) {
        // The adapter's tensors are bound to the two buffers: it goes first.
        mMIMO[1].uninit();
        releaseMemory();
        LMVE_LOGE("GFPGAN_1024 init failed");
        return loaded;
    }
    return SDK_SUCCESS;
}

// Copies the face bytes unchanged into the bound input buffer; the two trailing arguments are
// unused.
int GFPGAN::quantization(unsigned char* src, int width, int height, int*, int) {
    int64_t t0 = faceutil::nowUs();
    faceutil::logStepTime("quantization_compute_mean", t0);
    const size_t n = faceBytes(width, height);
    // Rejects a null source, a face of zero size or one too large (n == 0), and a call made before
    // init or after uninit.
    if (!src || n == 0 || !mNetInput) return SDK_PROCESS_ERROR;
    t0 = faceutil::nowUs();
    std::memcpy(mNetInput, src, n);
    faceutil::logStepTime("quantization", t0);
    return SDK_SUCCESS;
}

int GFPGAN::deQuantization(unsigned char* dst, int width, int height, int* p, int index) {
    const size_t n = faceBytes(width, height);
    // Casting index to unsigned also rejects negatives; -1 becomes 4294967295. p must be non-null,
    // but its value is never read.
    if (static_cast<unsigned>(index) > 1u || n == 0 || !dst || !p || !mNetOutput)
        return SDK_PROCESS_ERROR;
    int64_t t0 = faceutil::nowUs();
    std::memcpy(dst, mNetOutput, n);
    faceutil::logStepTime("deQuantization_Quantization", t0);
    t0 = faceutil::nowUs();
    faceutil::logStepTime("deQuantization_compute_mean", t0);
    return SDK_SUCCESS;
}

int GFPGAN::infer(int index) {
    // Only adapter 1 is ever prepared; adapter 0 must not run.
    if (index != 1 || lmve::statusOf([&] { return mMIMO[index].execute(); }) != 0) {
        LMVE_LOGE("GFPGAN inference err");
        return SDK_PROCESS_ERROR;
    }
    return SDK_SUCCESS;
}

// The sequence is: copy in, run, copy out. The same width and height size both copies, so dst
// receives exactly as many bytes as src supplied. Index 0 passes this check but fails in infer.
int GFPGAN::process(int index, unsigned char* src, int width, int height, unsigned char* dst) {
    if (static_cast<unsigned>(index) > 1u || height < 1 || width < 1 || !src || !dst)
        return SDK_PROCESS_ERROR;
    int r = quantization(src, width, height, nullptr, 0);
    if (r != 0) {
        LMVE_LOGI("GFPGAN::process::quantization fail, state=%d", r);
        return r;
    }
    const int64_t t0 = faceutil::nowUs();
    if (infer(index) != SDK_SUCCESS) {
        LMVE_LOGI("GFPGAN::process::infer fail, state=%d", SDK_PROCESS_ERROR);
        return SDK_PROCESS_ERROR;
    }
    faceutil::logStepTime("process_NN_inference", t0);
    // Passed only to satisfy the non-null check in deQuantization.
    int zero = 0;
    r = deQuantization(dst, width, height, &zero, index);
    if (r != 0) {
        LMVE_LOGI("GFPGAN::process::deQuantization fail, state=%d", r);
        return r;
    }
    return SDK_SUCCESS;
}

// Adapters are released before the buffers their tensors are bound to.
void GFPGAN::uninit() {
    LMVE_LOGD("GFPGAN start uninit");
    mMIMO[0].uninit();
    mMIMO[1].uninit();
    releaseMemory();
    LMVE_LOGD("GFPGAN uninit done");
}

// Pointers are nulled after freeing, so a repeated call frees nothing.
void GFPGAN::releaseMemory() {
    if (mNetInput) {
        FACE_FREE(mNetInput);
        mNetInput = nullptr;
    }
    if (mNetOutput) {
        FACE_FREE(mNetOutput);
        mNetOutput = nullptr;
    }
}
