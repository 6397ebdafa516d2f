// Blur grading: upright 512x512 luma patch per face, four quantised outputs
// turned into blur, lossy, noise and motion grades and a fusion alpha.
#include "BlurDetect.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "DevicePath.h"
#include "FaceCommon.h"
#include "FaceKernels.h"
#include "StatusOf.h"

namespace {
constexpr const char* kBlurModelPath = "/odm/etc/camera/aigc/aigc_models/blurDet_sm8750.bin";
// Side of the square luma patch cut per face; blurDetectPrePorcess uses it too.
constexpr int kPatchSide = 512;
// Byte sizes of output tensors 0 to 3; blurDetectPostProcess reads 9, 1, 5 and 1 bytes from them.
constexpr unsigned long kOutputBytes[4] = {9, 1, 5, 1};
}  // namespace

BlurDetect::BlurDetect() : mModelSession(nullptr) {}

// uninit checks every handle, so destroying an object that was never initialised, or was already
// uninit, only logs.
BlurDetect::~BlurDetect() { uninit(); }

// A null loader returns SDK_MEMORY_ALLOCATE_ERR; every failure inside returns SDK_INIT_ERROR and
// leaves whatever was already made in the members.
int BlurDetect::init(VYRA::VYRALoad* loader) {
    if (!loader) {
        LMVE_LOGE("vyraLoad is nullptr!");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    // What a failed load leaves behind goes at uninit.
    return lmve::statusOf([&]() -> int {
        char path[512];
        // snprintf cuts a resolved path longer than 511 characters.
        std::snprintf(path, sizeof(path), "%s", lmve::devicePath(kBlurModelPath).c_str());
        LMVE_LOGD("blurdet starts to load model=%s", path);
        mInterpreter = loader->CreateInterpreterBase();
        if (!mInterpreter) {
            LMVE_LOGE("blurdet model init failed! %s, error-code=%d", path, -1);
            return SDK_INIT_ERROR;
        }
        VYRA::SettingPlus settings(2, 0, 0, 50, 0);
        // The runtime's own code is only logged; the caller sees SDK_INIT_ERROR.
        const int r = mInterpreter->CreateSession(path, 1, &mModelSession, &settings, 2048);
        if (r != 0) {
            LMVE_LOGE("blurdet model init failed! %s, error-code=%d", path, r);
            return SDK_INIT_ERROR;
        }
        size_t outputs = 0;
        // The output count is only logged; four output tensors are made regardless.
        mInterpreter->GetSessionOutputNumber(mModelSession, &outputs);
        LMVE_LOGE("blurDet OutputNumber=%zu", outputs);
        // 262144 bytes is 512 x 512, the one-byte luma patch getFacePatch writes.
        mInputTensor = loader->CreateInputTensorBase(mModelSession, 262144, 0, VYRA::HalideBackend0,
                                                     VYRA::HalideTypeCode2, nullptr, -1, false);
        // Output tensor k gets index k and kOutputBytes[k] bytes.
        for (int k = 0; k < 4; ++k)
            mOutputTensors[k] = loader->CreateOutputTensorBase(mModelSession, kOutputBytes[k], k,
                                                               VYRA::HalideBackend0,
                                                               VYRA::HalideTypeCode2, nullptr, -1, false);
        // A tensor the runtime could not make would fail every run later.
        if (!mInputTensor || !mOutputTensors[0] || !mOutputTensors[1] || !mOutputTensors[2] ||
            !mOutputTensors[3]) {
            LMVE_LOGE("blurdet model init failed! %s, error-code=%d", path, -1);
            return SDK_INIT_ERROR;
        }
        return SDK_SUCCESS;
    }, SDK_INIT_ERROR);
}

// Grades faces in order up to faceNum, capped at kFaceListCapacity; cameraMode is unused and a
// null face list is success with nothing done. The first failing face ends the call with
// SDK_PROCESS_ERROR, and later faces are left untouched.
int BlurDetect::process(Image* image, sFaceInfo* faces, int, float exposureTime) {
    if (!faces) return SDK_SUCCESS;
    return lmve::statusOf([&]() -> int {
        // Every face runs on the same tensors.
        VYRA::TensorList inputs{mInputTensor};
        VYRA::TensorList outputs{mOutputTensors[0], mOutputTensors[1], mOutputTensors[2], mOutputTensors[3]};
        for (int i = 0; i < faces->faceNum && i < kFaceListCapacity; ++i) {
            sSingleFaceInfo& face = faces->faces[i];
            // Set before any check, so a face that fails keeps alpha 1 and blurLevel 0.
            face.alpha = 1.0f;
            face.blurLevel = 0;
            // Checked per face, so with faceNum 0 a missing model or a wrong format still returns
            // success.
            if (!mInterpreter || !mInputTensor || !mInputTensor->GetData() || !image ||
                image->format != IMAGE_FORMAT_RGBA8888) {
                LMVE_LOGE("blur_detect execute err");
                return SDK_PROCESS_ERROR;
            }
            sRect rect{face.pasteBox.x, face.pasteBox.y, face.pasteBox.width, face.pasteBox.height};
            // A patch that could not be cut must not be graded from the previous face's tensor.
            const int patch = getFacePatch(image, static_cast<unsigned char*>(mInputTensor->GetData()),
                                           kPatchSide, kPatchSide, &rect, faces->orientation);
            if (patch != SDK_SUCCESS) {
                LMVE_LOGE("blur_detect execute err");
                return SDK_PROCESS_ERROR;
            }
            // Reads the patch just written into mInputTensor and overwrites all four outputs.
            if (mInterpreter->RunSession(mModelSession, &inputs, &outputs) != 0) {
                LMVE_LOGE("blur_detect execute err");
                return SDK_PROCESS_ERROR;
            }
            // faceWidth here is face.rect.width, not the pasteBox width the patch was cut from.
            blurDetectPostProcess(static_cast<unsigned char*>(mOutputTensors[0]->GetData()),
                                  static_cast<unsigned char*>(mOutputTensors[1]->GetData()),
                                  static_cast<unsigned char*>(mOutputTensors[2]->GetData()),
                                  static_cast<unsigned char*>(mOutputTensors[3]->GetData()), &face,
                                  faces->iso, exposureTime, 0, face.rect.width);
        }
        return SDK_SUCCESS;
    });
}

// Repeated calls do no more: resetting empty pointers does nothing, and the session is released
// only while both the interpreter and the session are set.
void BlurDetect::uninit() {
    LMVE_LOGI("BlurDetect uninit begin");
    // Tensors of the session go first, then the session, then its interpreter.
    mInputTensor.reset();
    for (auto& t : mOutputTensors) t.reset();
    if (mInterpreter && mModelSession) mInterpreter->ReleaseSession(mModelSession);
    mModelSession = nullptr;
    mInterpreter.reset();
    LMVE_LOGI("BlurDetect uninit done");
}

// Cuts rect from the RGBA picture, resizes it bilinearly to W x H, converts that to NV21 and
// writes only the W x H luma plane to dst, turned upright when rotation is nonzero; dst must hold
// W * H bytes. The chroma plane is computed into uv and not used.
int getFacePatch(Image* image, unsigned char* dst, int W, int H, sRect* rect, int rotation) {
    if (!image || !dst || !rect) return SDK_INVALID_ARGUMENT_ERR;
    // Not RGBA: returns SDK_SUCCESS without writing dst; process checks the format itself before
    // calling.
    if (image->format != IMAGE_FORMAT_RGBA8888) {
        LMVE_LOGD("wrong image format= %d", image->format);
        return SDK_SUCCESS;
    }
    const ImagePlane& p = image->planes[0];
    // The rectangle must lie inside the picture and the patch must be even-sized.
    if (!p.data || W < 2 || H < 2 || (W & 1) || (H & 1) || rect->x < 0 || rect->y < 0 ||
        rect->width < 1 || rect->height < 1 || int64_t(rect->x) + rect->width > p.width ||
        int64_t(rect->y) + rect->height > p.height)
        return SDK_INVALID_ARGUMENT_ERR;
    // A stride of zero or less means tightly packed rows of width * 4 bytes.
    const int stride = p.stride > 0 ? p.stride : p.width * 4;
    // buf takes the W x H RGBA resize (n * 4 bytes); y and uv get n bytes each, more than NV21's n
    // / 2 bytes of chroma.
    const size_t n = static_cast<size_t>(W) * H;
    faceutil::TrackedBuffer heldBuf(static_cast<uint8_t*>(FACE_MALLOC(n * 4)));
    if (!heldBuf) {
        LMVE_LOGE("pBuf ALGO_MEM_MALLOC error");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    faceutil::TrackedBuffer heldY(static_cast<uint8_t*>(FACE_MALLOC(n)));
    if (!heldY) {
        LMVE_LOGE("pY ALGO_MEM_MALLOC error");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    faceutil::TrackedBuffer heldUV(static_cast<uint8_t*>(FACE_MALLOC(n)));
    if (!heldUV) {
        LMVE_LOGE("pUV ALGO_MEM_MALLOC error");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    unsigned char* buf = heldBuf.get();
    unsigned char* y = heldY.get();
    unsigned char* uv = heldUV.get();
    // Top-left pixel of rect: rect->y rows of stride bytes plus rect->x four-byte pixels.
    const unsigned char* src = static_cast<const unsigned char*>(p.data) +
                               static_cast<ptrdiff_t>(rect->y) * stride + static_cast<ptrdiff_t>(rect->x) * 4;
    // A failed resize leaves the buffer unwritten: grading it would grade garbage.
    const int resized = facek::resizeBilinear(src, buf, rect->width, rect->height, W, H, stride, W * 4, 4);
    if (resized != SDK_SUCCESS) {
        LMVE_LOGE("getFacePatch resize failed: %d", resized);
        return resized;
    }
    facek::rgbaToNv21(buf, y, uv, W, H, W * 4, W, W & ~1);
    if (rotation != 0) rotateFaceToUpright(rotation, y, dst, W, H, 0, 0);
    else std::memcpy(dst, y, n);
    return SDK_SUCCESS;
}

// For blur, out0's nine bytes become weights exp((q - 183) * 0.1988) and eBlur is their weighted
// mean index, 0 to 8; blurLevel is eBlur * 100. Example: nine equal bytes give equal weights and
// eBlur (0 + 1 + ... + 8) / 9 = 4, so blurLevel 400.
void blurDetectPostProcess(unsigned char* out0, unsigned char* out1, unsigned char* out2,
                           unsigned char* out3, sSingleFaceInfo* face, int iso, float t, int,
                           int faceWidth) {
    if (!out0 || !out1 || !out2 || !out3 || !face) return;
    float e[9], g[5];
    for (int i = 0; i < 9; ++i) e[i] = expf(static_cast<float>((out0[i] - 183) * 0.1988));
    // e[0] carries index 0, so it adds nothing to num.
    float num = (e[2] + e[2]) + e[1];
    for (int i = 3; i < 9; ++i) num = std::fmaf(e[i], static_cast<float>(i), num);
    const float den = ((e[0] + e[1]) + (e[2] + e[3])) + ((e[4] + e[5]) + e[6]) + (e[7] + e[8]);
    const float eBlur = num / den;
    face->blurLevel = static_cast<int>(eBlur * 100.f);
    face->isMotionBlur = 0;
    // fMotion and fNoise are only logged; isMotionBlur is always 0 here.
    const float fMotion = 1.f / (1.f + expf(static_cast<float>((out1[0] - 230) * -0.2067)));
    // noiseLevel is 1 when out3 is above 128, else 0.
    face->noiseLevel = out3[0] > 128 ? 1 : 0;
    const float fNoise = static_cast<float>(static_cast<int>(100.0 / (expf(-static_cast<float>(out3[0])) + 1)));
    // Same weighted mean over out2's five bytes: eLossy lies in 0 to 4 and lossyLevel in 0 to 400;
    // five equal bytes give 200.
    for (int i = 0; i < 5; ++i) g[i] = expf(static_cast<float>((out2[i] - 156) * 0.1664));
    float lnum = (g[2] + g[2]) + g[1];
    lnum = std::fmaf(g[3], 3.f, lnum);
    lnum = std::fmaf(g[4], 4.f, lnum);
    const float lden = ((g[0] + g[1]) + (g[2] + g[3])) + g[4];
    const float eLossy = lnum / lden;
    face->lossyLevel = static_cast<int>(eLossy * 100.f);
    const double td = static_cast<double>(t);
    const int bl = face->blurLevel;
    float alpha;
    // Fusion alpha from exposure time t: up to 0.01, or NaN, a blurLevel of 500 or more halves it;
    // up to 0.02 the bar is 400, up to 0.05 it is 350, up to 0.1 it is 300; longer exposures give
    // 0. Example: t 0.03 with blurLevel 360 gives 0.5.
    if (!(td > 0.01)) alpha = bl >= 500 ? 0.5f : 1.0f;
    else if (td <= 0.02) alpha = bl >= 400 ? 0.5f : 1.0f;
    else if (td <= 0.05) alpha = bl >= 350 ? 0.5f : 1.0f;
    else if (td <= 0.1) alpha = bl >= 300 ? 0.5f : 1.0f;
    else alpha = 0.f;
    // Faces narrower than 151 px under exposures above 0.05 get 0 whatever their grade.
    if (faceWidth < 151 && td > 0.05) alpha = 0.f;
    face->alpha = alpha;
    LMVE_LOGD("blurdet_post_process fMotion=%f, outNoise=%d, fNoise=%f, outBlurLevel=%f, outLossyLevel=%f, detOut: isMotionBlur=%d, lossyLevel=%d, noiseLevel=%d, blurLevel=%d, iso=%d, fusionAlpha=%f",
              fMotion, out3[0], fNoise, eBlur, eLossy, face->isMotionBlur, face->lossyLevel,
              face->noiseLevel, face->blurLevel, iso, face->alpha);
}

// Copies rect into an sRect and cuts the 512 x 512 patch; a null rect is an invalid argument.
int blurDetectPrePorcess(Image* image, sFaceREVAVadaRect* rect, unsigned char* dst, int rotation) {
    if (!rect) return SDK_INVALID_ARGUMENT_ERR;
    sRect r{rect->x, rect->y, rect->width, rect->height};
    return getFacePatch(image, dst, kPatchSide, kPatchSide, &r, rotation);
}
