// Face restoration model (1024x1024 RGB in and out) on two bound buffers.
#pragma once

#include <cstdint>

#include "VyraMIMO.h"

class GFPGAN {
public:
    GFPGAN();
    ~GFPGAN();
    GFPGAN(const GFPGAN&) = delete;
    GFPGAN& operator=(const GFPGAN&) = delete;

    int init();
    // Copies width x height x 3 bytes into the model and the same count back out into dst; index
    // must be 1.
    int process(int index, unsigned char* src, int width, int height, unsigned char* dst);
    int quantization(unsigned char* src, int width, int height, int* spare, int spare2);
    int deQuantization(unsigned char* dst, int width, int height, int* p, int index);
    int infer(int index);
    void uninit();
    void releaseMemory();
    // Null before init, after a failed init and after uninit.
    unsigned char* getInputBuffer() { return mNetInput; }
    unsigned char* getOutputBuffer() { return mNetOutput; }

    // Selected by the index passed to process and infer; init prepares only element 1.
    VyraMIMO mMIMO[2];
    // Owned, with kNetBufferBytes each from FACE_MALLOC; released by releaseMemory.
    uint8_t* mNetInput;
    uint8_t* mNetOutput;
};
