// Face segmentation model: 256x256 RGB patch in, 0/255 mask out.
#pragma once

#include <memory>

#include "VYRALoad.h"

class FaceSeg {
public:
    FaceSeg();
    ~FaceSeg();
    FaceSeg(const FaceSeg&) = delete;
    FaceSeg& operator=(const FaceSeg&) = delete;

    int init(VYRA::VYRALoad* loader);
    int modelInit();
    // Every argument is ignored; the result is read through getOutputBuffer.
    int process(unsigned char* input, unsigned char* output, int width, int height, int channels,
                bool flag);
    void uninit();
    unsigned char* getInputBuffer();
    unsigned char* getOutputBuffer();

    // Not owned; it must outlive this object, since modelInit builds from it on each load.
    VYRA::VYRALoad* vyraLoad_;
    std::shared_ptr<VYRA::Interpreter> mInterpreter;
    std::shared_ptr<VYRA::ITensor> mInputTensor;
    std::shared_ptr<VYRA::ITensor> mOutputTensor;
    // Handle from CreateSession, nullptr when none; it is released through mInterpreter.
    void* mModelSession;
    // 1 after a successful load, 0 otherwise.
    int32_t mInited;
};
