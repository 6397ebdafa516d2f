// Face stage of a request: filters and grades the faces, segments them,
// restores them one by one (resumable between faces) and pastes them back.
#pragma once

#include <atomic>
#include <cstdint>

#include "FaceAIGCGalleryParam.h"
#include "ImageOperation.h"
#include "RevaVadaUtil.h"

namespace VYRA {
class VYRALoad;
}
class BlurDetect;
class FaceSeg;
class GFPGAN;

// One restored face.
struct sFaceAIGCGalleryOutFace {
    int32_t faceIndex;          // index in the in param's faces
    int32_t faceID;
    sFaceREVAVadaRect rect;     // paste box, before scale
    float alpha;                // weight of the restored face against the input
    uint8_t isWarp;
    uint8_t mask[kFaceMaskSide * kFaceMaskSide];
    uint8_t hasMask;
    uint8_t* restoredFace;      // RGBA, pasteRegionWidth x pasteRegionHeight, owned
    int32_t pasteRegionWidth;
    int32_t pasteRegionHeight;
    int32_t channel;
    uint8_t pasted;
};

// Result of the face loop, consumed by the paste.
struct sFaceAIGCGalleryOutParam {
    int32_t faceNum;
    sFaceAIGCGalleryOutFace* faces;
    int32_t cameraMode;
    float scale;
    int32_t FaceIndexPasted;
    uint8_t allFaceProcessed;
    uint8_t canceled;
};

// Work record of one face restoration.
struct sFaceAIGCGalleryProcParam {
    float scale;
    int32_t cameraMode;
    uint8_t* mModelInput;       // 1024 x 1024 RGB
    uint8_t* mModelOutput;
    uint8_t* mCropRGBU8;        // square crop of the aligned path, side up to 4729
    uint8_t* mWarpRGBU8;        // 1536 x 1536 RGB aligned frame
    float mFaceLandmarks[10];
    float mSrcLandmarks[10];
    float mDstLandmarks[10];
    float mStandardBox_xyxy[4];
    float mAffineMatrix[9];
    float mInvAffineMatrix[9];
    int32_t mRoiSize;
    uint8_t isWarp;
    int32_t mWarpSize;
    int32_t mModelIndex;
    int32_t mModelSize;
    int32_t mModelChannel;
};

struct sFaceAIGCGalleryCtrlParam {
    uint8_t stopFlag;
    uint8_t skipPasteFlag;
    int32_t processState;
    int32_t pasteState;
};

extern sFaceAIGCGalleryProcParam g_gl_procParam;
extern sFaceAIGCGalleryOutParam* g_gl_outGalleryParam;

constexpr size_t kModelImageBytes = 7077888;
constexpr size_t kCropBufferBytes = 67108864;
constexpr int kMaxAlignedCropSide = 4729;

class ZEDERuzaRuzuraz {
public:
    ZEDERuzaRuzuraz();
    ~ZEDERuzaRuzuraz();
    ZEDERuzaRuzuraz(const ZEDERuzaRuzuraz&) = delete;
    ZEDERuzaRuzuraz& operator=(const ZEDERuzaRuzuraz&) = delete;

    int init();
    void uninit();
    void releaseMemory();
    void releaseFaceInfoMemory();
    const char* getVersion();
    // The cancel its handle's shut-down raises; the face loop tests it
    // together with the process-wide one.
    void setCancelFlag(const std::atomic<bool>* flag) { mHandleCancel = flag; }

    int processGallery(Image* pInImage, void* pInOutParam, Image* pSrcImage);
    int getSegmentMask(Image* image, sFaceInfo* list);
    int pasteGallery(Image* image, void* pInOutParam);

    int aigcModelPre(Image* pInImage, int faceIdxOut, int inFaceID, sFaceAIGCGalleryParam* param,
                     sFaceREVAVadaRect* cropBox, sFaceREVAVadaRect* pasteBox, int threadId);
    int getfaceRoi(Image* pInImage, int faceIdxOut, int inFaceID, sFaceAIGCGalleryParam* param,
                   sFaceREVAVadaRect* cropBox, sFaceREVAVadaRect* pasteBox, int threadId);
    int getFaceRoi_warp(Image* pInImage, int faceIdxOut, int inFaceID,
                        sFaceAIGCGalleryParam* param, sFaceREVAVadaRect* cropBox,
                        sFaceREVAVadaRect* pasteBox, int threadId);
    int getFaceRoi_unwarp(Image* pInImage, int faceIdxOut, int inFaceID,
                          sFaceAIGCGalleryParam* param, sFaceREVAVadaRect* cropBox,
                          sFaceREVAVadaRect* pasteBox, int threadId);
    int aigcModelInfer(int faceIdxOut, int threadId);
    int aigcModelPost(ImageFormatType format, int faceIdxOut, sFaceAIGCGalleryParam* param,
                      sFaceREVAVadaRect* cropBox, sFaceREVAVadaRect* pasteBox, int threadId,
                      Image* pInImage, Image* pSrcImage);

    VYRA::VYRALoad* mVyraLoad;
    BlurDetect* mBlurDetect;
    GFPGAN* mGFPGAN;
    FaceSeg* mFaceSeg;
    sFaceInfo mFaceInfo;
    sFaceInfo mSubFaceInfo;

private:
    // The work buffers of g_gl_procParam are the process's, shared by every
    // face stage (one per handle); this one counts among their users.
    bool mHoldsWorkBuffers = false;
    const std::atomic<bool>* mHandleCancel = nullptr;
};

void initProcParamMem();
void releaseProcParamMem();
void initGalleryParam(sFaceAIGCGalleryParam* param, int count);
void setGalleryParam(sFaceAIGCGalleryParam* param, sFaceInfo* list);
void releaseGalleryOutParam(sFaceAIGCGalleryOutParam* out);
void releaseGalleryParam(sFaceAIGCGalleryParam* param);
int pasteFaceRoi_rgba(Image* image, int faceIdx, sFaceAIGCGalleryOutParam* out);
int setParams(void* value, void* selector);
int getParams(void* value, void* selector);
// Test and tool access to the control record.
sFaceAIGCGalleryCtrlParam* getGalleryCtrlParam();
