// Face segmentation: runs the model on the patch the caller wrote into the
// input tensor and thresholds the dequantised output into a 0/255 mask.
#include "FaceSeg.h"

#include <cstdio>

#include "DevicePath.h"
#include "FaceCommon.h"
#include "RevaVadaUtil.h"
#include "StatusOf.h"

namespace {
constexpr const char* kSegModelPath = "/odm/etc/camera/aigc/aigc_models/faceSeg_sm8750.bin";
// Output tensor size and mask length in bytes: one byte per pixel, 256 x 256 = 65536.
constexpr int kMaskBytes = 65536;
}  // namespace

FaceSeg::FaceSeg() : vyraLoad_(nullptr), mModelSession(nullptr), mInited(0) {}

FaceSeg::~FaceSeg() { uninit(); }

// Keeps the loader for later reloads from process, then loads the model. Any load failure,
// including an allocation error, is reported as SDK_INIT_ERROR, and mInited keeps its previous
// value.
int FaceSeg::init(VYRA::VYRALoad* loader) {
    vyraLoad_ = loader;
    const int r = modelInit();
    if (r == 0) {
        mInited = 1;
        return 0;
    }
    LMVE_LOGE("FaceSeg init err: %s", statusToString(r));
    return SDK_INIT_ERROR;
}

int FaceSeg::modelInit() {
    // The loader comes only from init, so process cannot load a model before init has stored one.
    if (!vyraLoad_) {
        LMVE_LOGE("vyraLoad_ is deleted!");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    // What a failed load leaves behind goes at the next load or at uninit.
    return lmve::statusOf([&]() -> int {
        char path[512];
        // The resolved path is copied into a 512-byte buffer, so a longer path is cut short.
        std::snprintf(path, sizeof(path), "%s", lmve::devicePath(kSegModelPath).c_str());
        // What an earlier load holds goes back before the interpreter is replaced.
        mInputTensor.reset();
        mOutputTensor.reset();
        if (mInterpreter && mModelSession) mInterpreter->ReleaseSession(mModelSession);
        mModelSession = nullptr;
        // Replacing the shared pointer drops this object's reference to the previous interpreter,
        // after its session was handed back above.
        mInterpreter = vyraLoad_->CreateInterpreterBase();
        if (!mInterpreter) {
            LMVE_LOGE("faceSeg model init failed, state=%d", -1);
            return SDK_INIT_ERROR;
        }
        VYRA::SettingPlus settings(2, 0, 0, 50, 0);
        const int state = mInterpreter->CreateSession(path, 1, &mModelSession, &settings, 2048);
        if (state != 0) {
            LMVE_LOGE("faceSeg model init failed, state=%d", state);
            return SDK_INIT_ERROR;
        }
        LMVE_LOGD("faceSeg successfully loads model=%s", path);
        // 196608 = 256 x 256 x 3 bytes: the RGB patch the caller writes through getInputBuffer
        // before process.
        mInputTensor = vyraLoad_->CreateInputTensorBase(mModelSession, 196608, 0, VYRA::HalideBackend0,
                                                        VYRA::HalideTypeCode2, nullptr, -1, false);
        mOutputTensor = vyraLoad_->CreateOutputTensorBase(mModelSession, kMaskBytes, 0,
                                                          VYRA::HalideBackend0, VYRA::HalideTypeCode10,
                                                          nullptr, -1, false);
        // A tensor object without data counts as a failed allocation, as does a missing tensor.
        if (!mInputTensor || !mOutputTensor || !mInputTensor->GetData() || !mOutputTensor->GetData()) {
            LMVE_LOGE("faceSeg model init failed, state=%d", -1);
            return SDK_MEMORY_ALLOCATE_ERR;
        }
        return SDK_SUCCESS;
    }, SDK_INIT_ERROR);
}

// All parameters are ignored: the model reads the input tensor and the mask stays in the output
// tensor. If init failed or was never called, the model is loaded here first.
int FaceSeg::process(unsigned char*, unsigned char*, int, int, int, bool) {
    if (mInited != 1) {
        const int r = modelInit();
        if (r != 0) {
            LMVE_LOGE("FaceSeg init err: %s", statusToString(r));
            return SDK_INIT_ERROR;
        }
        mInited = 1;
    }
    const int run = lmve::statusOf([&] {
        VYRA::TensorList inputs{mInputTensor};
        VYRA::TensorList outputs{mOutputTensor};
        // Any nonzero RunSession state becomes SDK_PROCESS_ERROR, and the mask is then left
        // untouched.
        return mInterpreter->RunSession(mModelSession, &inputs, &outputs) != 0 ? SDK_PROCESS_ERROR : SDK_SUCCESS;
    });
    if (run != SDK_SUCCESS) {
        LMVE_LOGE("FaceSeg execute err!");
        return run;
    }
    unsigned char* out = static_cast<unsigned char*>(mOutputTensor->GetData());
    // Dequantises the 65536 output bytes in place, with no separate buffer.
    outputDequant(out, out, kMaskBytes, 0.9982f, 0.f);
    // Tests the top bit, so 0..127 become 0 and 128..255 become 255; for example 127 gives 0 and
    // 128 gives 255.
    for (int i = 0; i < kMaskBytes; ++i) out[i] = (out[i] & 0x80) ? 255 : 0;
    return SDK_SUCCESS;
}

// The destructor also calls this. A second call finds the tensors, session and interpreter already
// null and releases nothing.
void FaceSeg::uninit() {
    LMVE_LOGD("FaceSeg start uninit");
    if (mInited == 1) {
        mInited = 0;
    } else {
        LMVE_LOGD("FaceSeg has not been inited, return");
    }
    // Also what a failed load left behind: tensors, then session, then interpreter.
    mInputTensor.reset();
    mOutputTensor.reset();
    if (mInterpreter && mModelSession) mInterpreter->ReleaseSession(mModelSession);
    mModelSession = nullptr;
    mInterpreter.reset();
    LMVE_LOGD("FaceSeg uninit done");
}

unsigned char* FaceSeg::getInputBuffer() {
    // Null when no model is loaded. The pointer stops being valid when the next load or uninit
    // resets the tensor.
    return mInputTensor ? static_cast<unsigned char*>(mInputTensor->GetData()) : nullptr;
}

unsigned char* FaceSeg::getOutputBuffer() {
    return mOutputTensor ? static_cast<unsigned char*>(mOutputTensor->GetData()) : nullptr;
}
