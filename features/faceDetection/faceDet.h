// Bridge to the device's face-detection library, loaded at run time.
#pragma once

#include <cstddef>
#include <cstdint>

// One face as the vendor library delivers it; the array stride is 4,712 bytes.
struct cv_face_record {
    int32_t rect_left;
    int32_t rect_top;
    int32_t rect_right;
    int32_t rect_bottom;
    uint8_t unused0[4];
    float yaw;
    float pitch;
    float roll;
    uint8_t unused1[64];
    float points[512][2];       // landmark k: x, y in input pixels
    uint8_t visibility[512];    // 1 = visible
    int32_t landmark_count;
    uint8_t unused2[4];
};
static_assert(sizeof(cv_face_record) == 0x1268, "vendor record stride");
static_assert(offsetof(cv_face_record, yaw) == 0x14, "vendor record layout");
static_assert(offsetof(cv_face_record, roll) == 0x1C, "vendor record layout");
static_assert(offsetof(cv_face_record, points) == 0x60, "vendor record layout");
static_assert(offsetof(cv_face_record, visibility) == 0x1060, "vendor record layout");
static_assert(offsetof(cv_face_record, landmark_count) == 0x1260, "vendor record layout");

// Detection parameters read by the vendor library through their address.
struct cv_face_detect_params {
    int32_t p0;
    int32_t p1;
    uint8_t flag;
    int32_t p3;
};
static_assert(sizeof(cv_face_detect_params) == 16, "parameter block");

class FaceDetect {
public:
    FaceDetect();
    ~FaceDetect();
    FaceDetect(const FaceDetect&) = delete;
    FaceDetect& operator=(const FaceDetect&) = delete;

    int init(char* detectorArg);
    int infer(unsigned char* pixels, int width, int height, int stride, int scanLine);
    int releaseDetectResult();
    int uninit();

    cv_face_record* mFaceResult;
    int32_t mFaceCount;
    void* mLibHandle;
    void* mDetectHandle;
    int32_t mDetectOption;
    cv_face_detect_params mDetectParams;
};
