// Blur grading model of the face stage.
#pragma once

#include <memory>

#include "ImageOperation.h"
#include "RevaVadaUtil.h"
#include "VYRALoad.h"

// Owns one interpreter, its session and five tensors: init makes them, process runs them per face,
// and uninit, also run by the destructor, releases them. Copying is deleted so the session is
// released only once.
class BlurDetect {
public:
    BlurDetect();
    ~BlurDetect();
    BlurDetect(const BlurDetect&) = delete;
    BlurDetect& operator=(const BlurDetect&) = delete;

    int init(VYRA::VYRALoad* loader);
    // cameraMode is not read.
    int process(Image* image, sFaceInfo* faces, int cameraMode, float exposureTime);
    void uninit();

    std::shared_ptr<VYRA::Interpreter> mInterpreter;
    std::shared_ptr<VYRA::ITensor> mInputTensor;
    std::shared_ptr<VYRA::ITensor> mOutputTensors[4];
    // Raw session handle, released through mInterpreter; null when none is held.
    void* mModelSession;
};

int getFacePatch(Image* image, unsigned char* dst, int dstWidth, int dstHeight, sRect* rect,
                 int rotation);
void blurDetectPostProcess(unsigned char* out0, unsigned char* out1, unsigned char* out2,
                           unsigned char* out3, sSingleFaceInfo* face, int iso,
                           float exposureTime, int ignored, int faceWidth);
int blurDetectPrePorcess(Image* image, sFaceREVAVadaRect* rect, unsigned char* dst, int rotation);
