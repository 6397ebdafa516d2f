// Request records handed from the gallery request road to the face stage.
// The face stage reads them by field, so order and widths are fixed.
#ifndef LUMIVANE_FEATURES_STRATEGY_FACEAIGCGALLERYPARAM_H
#define LUMIVANE_FEATURES_STRATEGY_FACEAIGCGALLERYPARAM_H

#include <cstddef>
#include <cstdint>

// Rectangle in pixels of the image it refers to.
struct sFaceREVAVadaRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// One face of a request, in output-image coordinates.
struct sFaceAIGCGalleryProcessFace {
    int32_t faceID;             // index of the face in the detector's result
    sFaceREVAVadaRect rect;     // face box
    int32_t points[16];         // eight landmark points, (x, y) pairs
    float yaw;                  // degrees, as the detector gives it
    float roll;
    float pitch;
    uint8_t occlusion[296];     // 1: landmark not visible; first landmarkNum set
    int32_t landmarkNum;        // 240, 285 or 296
    uint8_t reserved0[2];
    int32_t reserved1[2];
    uint8_t processed;          // set by the face loop once restored
};

struct sFaceAIGCGalleryOutParam;  // face stage result, see ZEDERuzaRuzuraz.h

// The request's face list and capture metadata.
struct sFaceAIGCGalleryInParam {
    int32_t faceNum;            // entries in faces, 1 to 10
    int32_t orientation;        // 0
    sFaceAIGCGalleryProcessFace* faces;
    int32_t iso;                // 0 is read as 200
    int32_t cameraMode;         // 0 or 1
    float zoomValue;            // <= 1e-5 is read as 1.0
    float scale;                // 1.0
    int32_t nextFace;           // face at which the face loop resumes
    uint8_t allFaceProcessed;
    uint8_t outParamReady;
    uint8_t spare[2];
    int32_t focusROI[4];
    int32_t mirrorEnable;
    float exposureTime;         // seconds; <= 1e-5 is read as 0.02
};

// The pair handed to ZEDERuzaRuzuraz::processGallery as an untyped pointer.
struct sFaceAIGCGalleryParam {
    sFaceAIGCGalleryInParam* inParam;
    sFaceAIGCGalleryOutParam* outParam;  // null until processGallery makes it
};

static_assert(sizeof(sFaceREVAVadaRect) == 16, "rect layout");
static_assert(offsetof(sFaceAIGCGalleryProcessFace, rect) == 4, "face layout");
static_assert(offsetof(sFaceAIGCGalleryProcessFace, points) == 20, "face layout");
static_assert(offsetof(sFaceAIGCGalleryProcessFace, yaw) == 84, "face layout");
static_assert(offsetof(sFaceAIGCGalleryProcessFace, occlusion) == 96, "face layout");
static_assert(offsetof(sFaceAIGCGalleryProcessFace, landmarkNum) == 392, "face layout");
static_assert(offsetof(sFaceAIGCGalleryProcessFace, reserved1) == 400, "face layout");
static_assert(offsetof(sFaceAIGCGalleryProcessFace, processed) == 408, "face layout");
static_assert(sizeof(sFaceAIGCGalleryProcessFace) == 412, "face layout");
static_assert(offsetof(sFaceAIGCGalleryInParam, faces) == 8, "in param layout");
static_assert(offsetof(sFaceAIGCGalleryInParam, iso) == 16, "in param layout");
static_assert(offsetof(sFaceAIGCGalleryInParam, nextFace) == 32, "in param layout");
static_assert(offsetof(sFaceAIGCGalleryInParam, allFaceProcessed) == 36, "in param layout");
static_assert(offsetof(sFaceAIGCGalleryInParam, focusROI) == 40, "in param layout");
static_assert(offsetof(sFaceAIGCGalleryInParam, exposureTime) == 60, "in param layout");
static_assert(sizeof(sFaceAIGCGalleryInParam) == 64, "in param layout");
static_assert(sizeof(sFaceAIGCGalleryParam) == 2 * sizeof(void*), "param layout");

#endif
