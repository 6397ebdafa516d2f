// Face stage: per-request face loop (resumable between faces), per-face crop,
// restoration and warp back, and the paste of the restored faces.
#include "ZEDERuzaRuzuraz.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "BlurDetect.h"
#include "CancelSignal.h"
#include "FaceCommon.h"
#include "FaceKernels.h"
#include "FaceSeg.h"
#include "GFPGAN.h"
#include "VYRALoad.h"

// Process-wide scratch for the face being worked on: its landmarks, matrices, sizes and the four
// work buffers that initProcParamMem allocates. Every handle's face stage shares it, so the
// buffers carry a user count and one face of one request runs at a time.
sFaceAIGCGalleryProcParam g_gl_procParam = {2.0f, 0, nullptr, nullptr, nullptr, nullptr, {}, {},
                                            {}, {}, {}, {}, 0, 0, 0, 0, 0, 0};
// The single published out record. The record functions below compare a request's outParam against
// it to tell a live record from one that was already freed.
sFaceAIGCGalleryOutParam* g_gl_outGalleryParam = nullptr;

namespace {

// Shared with the host through setParams and getGalleryCtrlParam. The host writes the stop and
// skip-paste flags here, and the face loop and paste functions leave their process and paste
// states here for it to read.
sFaceAIGCGalleryCtrlParam g_gl_ctrlParam = {0, 0, 0, 0};

// Returned by getVersion and printed at the head of the process and paste logs.
constexpr const char* kVersion = "2.02.03";
// Side of the square an aligned face is warped into. kStandardBox lies inside it.
constexpr int kWarpSize = 1536;
// Side of the square the restoration model reads and writes. Times kModelChannel it gives the byte
// count that aigcModelInfer checks against kModelImageBytes: 1024 * 1024 * 3 = 3,145,728.
constexpr int kModelSize = 1024;
constexpr int kModelChannel = 3;
constexpr int kModelIndex = 1;
// Ten values, read as five x,y pairs. They are copied into mDstLandmarks as the target points of
// the fit in the warp square.
constexpr float kTemplate[10] = {641.96277f, 735.89417f, 893.8056f, 736.3872f, 769.2684f,
                                 884.0388f, 658.5224f, 998.8208f, 882.1782f, 998.3024f};
// The model's window in the warp square, as x0,y0,x1,y1. Its side, 1281.27 - 257.27 = 1024, equals
// kModelSize, so the truncated corner (257, 212) plus 1024 stays inside 1536.
constexpr float kStandardBox[4] = {257.26837f, 212.03882f, 1281.2683f, 1236.0388f};

// Rounds halves away from zero through std::round in double, so 2.5 becomes 3 and -2.5 becomes -3.
// It then saturates: NaN gives 0, and values past the int range give INT_MAX or INT_MIN, so the
// box clamps never see an undefined conversion.
inline int roundHalfAway(float v) {
    const double r = std::round(static_cast<double>(v));
    // Only NaN compares unequal to itself.
    if (!(r == r)) return 0;
    if (r >= INT_MAX) return INT_MAX;
    if (r <= INT_MIN) return INT_MIN;
    return static_cast<int>(r);
}

// Expects lo <= hi. If lo is above hi, the result is hi.
inline int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Orientation turn of an RGB image of side R into another buffer.
void turnToImageOrientation(const uint8_t* src, uint8_t* dst, int R, int orientation) {
    // Turns the model's upright output back to the image's stored orientation, so each case passes
    // facek::rotate the opposite angle: 90 passes 270, and 270 passes 90. Any other orientation
    // leaves dst untouched.
    switch (orientation) {
        case 0: std::memcpy(dst, src, static_cast<size_t>(R) * R * 3); break;
        case 90: facek::rotate(src, dst, R, R, R * 3, R * 3, 3, 270); break;
        case 180: facek::rotate(src, dst, R, R, R * 3, R * 3, 3, 180); break;
        case 270: facek::rotate(src, dst, R, R, R * 3, R * 3, 3, 90); break;
        default: break;
    }
}

// The pointer is nulled after the free, so refilling or releasing the same entry again never frees
// the same buffer twice.
void freeRestored(sFaceAIGCGalleryOutFace& f) {
    if (f.restoredFace) {
        FACE_FREE(f.restoredFace);
        f.restoredFace = nullptr;
    }
}

// Takes a model down in the order uninit, unregister, delete. Nulling the pointer makes a repeat
// call a no-op, which releaseMemory needs when init fails part way.
template <typename T>
void deleteModel(T*& model) {
    if (!model) return;
    model->uninit();
    LMVE_UNREGISTER(model);
    delete model;
    model = nullptr;
}

}  // namespace

// Hands out the control record itself, so the host's writes reach the running face loop.
sFaceAIGCGalleryCtrlParam* getGalleryCtrlParam() { return &g_gl_ctrlParam; }

// ============================================================ records

void releaseProcParamMem() {
    // Each buffer is freed only if set and is then nulled. This lets the function run on a
    // half-built set or an empty one.
    uint8_t** bufs[4] = {&g_gl_procParam.mModelInput, &g_gl_procParam.mModelOutput,
                         &g_gl_procParam.mCropRGBU8, &g_gl_procParam.mWarpRGBU8};
    for (uint8_t** b : bufs)
        if (*b) {
            FACE_FREE(*b);
            *b = nullptr;
        }
}

// Frees any earlier set first, so a second call does not leak.
void initProcParamMem() {
    releaseProcParamMem();
    struct Buf { uint8_t** field; size_t bytes; const char* error; const char* timing; };
    const Buf bufs[4] = {
        {&g_gl_procParam.mModelInput, kModelImageBytes, "GFPGAN init malloc mModelInput is nullptr", "init_malloc_mModelInput"},
        {&g_gl_procParam.mModelOutput, kModelImageBytes, "GFPGAN init malloc mModelOutput is nullptr", "init_malloc_mModelOutput"},
        {&g_gl_procParam.mCropRGBU8, kCropBufferBytes, "GFPGAN init malloc mCropRGBU8 is nullptr", "init_malloc_mCropRGBU8"},
        {&g_gl_procParam.mWarpRGBU8, kModelImageBytes, "GFPGAN init malloc mWarpRGBU8 is nullptr", "init_malloc_mWarpRGBU8"},
    };
    // A failed allocation frees the whole set, so procParamBuffersReady reads false afterwards and
    // init reports an allocation failure. Each step's time is logged whatever its outcome.
    for (const Buf& b : bufs) {
        const int64_t t0 = faceutil::nowUs();
        *b.field = static_cast<uint8_t*>(FACE_MALLOC(b.bytes));
        if (!*b.field) {
            LMVE_LOGE("%s", b.error);
            releaseProcParamMem();
        }
        faceutil::logStepTime(b.timing, t0);
    }
}

// Face stages that hold the process's work buffers: the last one frees them.
static int gWorkBufferUsers = 0;

// True only when all four buffers exist. init, getfaceRoi and the warp path check it before
// touching them.
static bool procParamBuffersReady() {
    return g_gl_procParam.mModelInput && g_gl_procParam.mModelOutput && g_gl_procParam.mCropRGBU8 &&
           g_gl_procParam.mWarpRGBU8;
}

// Frees each face's restored pixels up to faceNum, then the faces array, then the record. The
// published pointer is cleared whatever record was passed, so after this call nothing is
// published.
void releaseGalleryOutParam(sFaceAIGCGalleryOutParam* out) {
    if (!out) return;
    if (out->faces) {
        for (int i = 0; i < out->faceNum; ++i) freeRestored(out->faces[i]);
        FACE_FREE(out->faces);
        out->faces = nullptr;
    }
    FACE_FREE(out);
    g_gl_outGalleryParam = nullptr;
}

// Given a request record, it always detaches that record's out record and frees it only if it is
// the published one. Given null, it frees the published record.
void releaseGalleryParam(sFaceAIGCGalleryParam* param) {
    if (param) {
        // Only one out record lives at a time (the published one); any other
        // pointer a request record still holds was freed when it was replaced.
        sFaceAIGCGalleryOutParam* out = param->outParam;
        param->outParam = nullptr;
        if (out && out == g_gl_outGalleryParam) releaseGalleryOutParam(out);
        return;
    }
    releaseGalleryOutParam(g_gl_outGalleryParam);
}

// Replaces the published record with a new zeroed one for count faces. The request is first
// detached from the old published record, so it never keeps a freed pointer. A negative count is
// taken as 0, and with 0 the record has no faces array.
void initGalleryParam(sFaceAIGCGalleryParam* param, int count) {
    if (!param) return;
    if (param->outParam == g_gl_outGalleryParam) param->outParam = nullptr;
    releaseGalleryOutParam(g_gl_outGalleryParam);
    count = std::max(count, 0);
    auto* out = static_cast<sFaceAIGCGalleryOutParam*>(FACE_MALLOC(sizeof(sFaceAIGCGalleryOutParam)));
    param->outParam = out;
    if (!out) {
        LMVE_LOGE("param->outParam ALGO_MEM_MALLOC error");
        return;
    }
    std::memset(out, 0, sizeof(*out));
    g_gl_outGalleryParam = out;
    out->faceNum = count;
    // Without an in record, the scale defaults to 1 and the camera mode to 0.
    out->scale = param->inParam ? param->inParam->scale : 1.f;
    out->cameraMode = param->inParam ? param->inParam->cameraMode : 0;
    if (count == 0) return;
    out->faces = static_cast<sFaceAIGCGalleryOutFace*>(
        FACE_MALLOC(sizeof(sFaceAIGCGalleryOutFace) * static_cast<size_t>(count)));
    // A record that cannot hold its faces is freed at once, and neither the request nor the global
    // keeps it.
    if (!out->faces) {
        LMVE_LOGE("param->outParam->faces ALGO_MEM_MALLOC error");
        FACE_FREE(out);
        param->outParam = nullptr;
        g_gl_outGalleryParam = nullptr;
        return;
    }
    std::memset(out->faces, 0, sizeof(sFaceAIGCGalleryOutFace) * static_cast<size_t>(count));
}

// Copies the kept faces into the out record and zeroes its paste progress. The count is the
// smaller of the list's and the record's own: a record made for 3 faces keeps 3 of a list of 5,
// and a record made for 5 drops to 2 when given a list of 2.
void setGalleryParam(sFaceAIGCGalleryParam* param, sFaceInfo* list) {
    if (!param || !list || !param->outParam) return;
    sFaceAIGCGalleryOutParam* out = param->outParam;
    // The record never grows past the entries it was made with.
    const int n = std::min(std::max(list->faceNum, 0), out->faces ? out->faceNum : 0);
    out->faceNum = n;
    out->FaceIndexPasted = 0;
    out->allFaceProcessed = 0;
    for (int i = 0; i < n; ++i) {
        const sSingleFaceInfo& e = list->faces[i];
        sFaceAIGCGalleryOutFace& f = out->faces[i];
        f.faceIndex = e.faceIndex;
        const sFaceAIGCGalleryInParam* in = param->inParam;
        // The ID comes from the host's entry for this face when that entry exists. Otherwise the
        // face's own index stands in for it.
        f.faceID = (in && in->faces && e.faceIndex >= 0 && e.faceIndex < in->faceNum)
                       ? in->faces[e.faceIndex].faceID : e.faceIndex;
        f.rect = e.pasteBox;
        f.alpha = e.alpha;
        std::memcpy(f.mask, e.mask, sizeof(f.mask));
        f.hasMask = e.hasMask;
    }
}

// Selectors 0 and 1 are accepted and ignored. Selectors 2 and 3 read one byte into the stop and
// skip-paste flags, and 4 and 5 copy four bytes into the process and paste states. Any other
// selector is an argument error.
int setParams(void* value, void* selector) {
    if (!value || !selector) {
        LMVE_LOGE("setParameters input is null");
        return SDK_INVALID_ARGUMENT_ERR;
    }
    uint32_t sel;
    // Copied out byte by byte, so the selector pointer need not be aligned.
    std::memcpy(&sel, selector, sizeof(sel));
    switch (sel) {
        case 0: case 1: return SDK_SUCCESS;
        case 2: g_gl_ctrlParam.stopFlag = *static_cast<uint8_t*>(value); return SDK_SUCCESS;
        case 3: g_gl_ctrlParam.skipPasteFlag = *static_cast<uint8_t*>(value); return SDK_SUCCESS;
        case 4: std::memcpy(&g_gl_ctrlParam.processState, value, 4); return SDK_SUCCESS;
        case 5: std::memcpy(&g_gl_ctrlParam.pasteState, value, 4); return SDK_SUCCESS;
        default:
            LMVE_LOGE("setParameters config is wrong");
            return SDK_INVALID_ARGUMENT_ERR;
    }
}

// Checks its arguments the way setParams does: a null pointer or a selector of 6 or more is an
// argument error, and anything else returns success.
int getParams(void* value, void* selector) {
    if (!value || !selector) {
        LMVE_LOGE("setParameters input is null");
        return SDK_INVALID_ARGUMENT_ERR;
    }
    uint32_t sel;
    std::memcpy(&sel, selector, sizeof(sel));
    if (sel >= 6) {
        LMVE_LOGE("setParameters config is wrong");
        return SDK_INVALID_ARGUMENT_ERR;
    }
    return SDK_SUCCESS;
}

// ============================================================ object

static void emptyList(sFaceInfo& list) {
    list.faceNum = 0;
    list.orientation = 0;
    list.iso = 0;
    for (sSingleFaceInfo& f : list.faces) {
        f.pointsX = nullptr;
        f.pointsY = nullptr;
        f.occlusion = nullptr;
    }
}

// Both lists start empty, so uninit or destruction before init has nothing stale to release.
ZEDERuzaRuzuraz::ZEDERuzaRuzuraz()
    : mVyraLoad(nullptr), mBlurDetect(nullptr), mGFPGAN(nullptr), mFaceSeg(nullptr) {
    emptyList(mFaceInfo);
    emptyList(mSubFaceInfo);
}

// Runs the same teardown as uninit. releaseMemory copes with being run more than once.
ZEDERuzaRuzuraz::~ZEDERuzaRuzuraz() { releaseMemory(); }

const char* ZEDERuzaRuzuraz::getVersion() { return kVersion; }

void ZEDERuzaRuzuraz::uninit() { releaseMemory(); }

void ZEDERuzaRuzuraz::releaseFaceInfoMemory() {
    releaseFaceList(&mFaceInfo);
    releaseFaceList(&mSubFaceInfo);
}

// Frees the published out record, this object's share of the work buffers, both face lists and the
// models. The work buffers themselves go only when no face stage still counts as their user.
void ZEDERuzaRuzuraz::releaseMemory() {
    releaseGalleryOutParam(g_gl_outGalleryParam);
    LMVE_LOGI("releaseGalleryParam");
    // The flag makes the decrement happen once per successful buffer claim, however often
    // releaseMemory runs.
    if (mHoldsWorkBuffers) {
        mHoldsWorkBuffers = false;
        --gWorkBufferUsers;
    }
    // Another handle's face stage may still work in them.
    if (gWorkBufferUsers == 0) releaseProcParamMem();
    LMVE_LOGI("releaseProcParamMem");
    releaseFaceInfoMemory();
    LMVE_LOGI("mFaceInfo");
    deleteModel(mBlurDetect);
    deleteModel(mFaceSeg);
    deleteModel(mGFPGAN);
    // The loader goes last, after the models that were initialised with it.
    if (mVyraLoad) {
        delete mVyraLoad;
        mVyraLoad = nullptr;
    }
}

// Builds in a fixed order: loader, shared work buffers, blur detector, segmenter, restoration
// model. Any failure tears down what was built through releaseMemory. Model init failures return
// SDK_INIT_ERROR, and allocation failures return SDK_MEMORY_ALLOCATE_ERR. Calling init again first
// takes down what the last call built.
int ZEDERuzaRuzuraz::init() {
    if (mVyraLoad || mBlurDetect || mGFPGAN || mFaceSeg) releaseMemory();
    const int64_t total = faceutil::nowUs();
    mVyraLoad = new (std::nothrow) VYRA::VYRALoad();
    if (!mVyraLoad || !mVyraLoad->GetInitState()) {
        LMVE_LOGE("vyraLoad is nullptr!");
        return SDK_INIT_ERROR;
    }
    // Another handle's face stage may already have made the buffers; in that case they are shared,
    // not rebuilt.
    if (!procParamBuffersReady()) initProcParamMem();
    // Every later face step needs the four work buffers.
    if (!procParamBuffersReady()) {
        releaseMemory();
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    // Counted only once the buffers are known to exist. releaseMemory undoes the count.
    ++gWorkBufferUsers;
    mHoldsWorkBuffers = true;
    emptyList(mFaceInfo);
    emptyList(mSubFaceInfo);

    int64_t t0 = faceutil::nowUs();
    mBlurDetect = new (std::nothrow) BlurDetect();
    if (!mBlurDetect) {
        LMVE_LOGE("mBlurDetect is nullptr!");
        releaseMemory();
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    LMVE_CREATE(mBlurDetect);
    int s = mBlurDetect->init(mVyraLoad);
    if (s != 0) {
        LMVE_LOGE("BlurDetect init err: %s", statusToString(s));
        releaseMemory();
        return SDK_INIT_ERROR;
    }
    faceutil::logStepTime("init_BlurDetect_init", t0);

    t0 = faceutil::nowUs();
    mFaceSeg = new (std::nothrow) FaceSeg();
    if (!mFaceSeg) {
        LMVE_LOGE("mFaceSeg is nullptr!");
        releaseMemory();
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    LMVE_CREATE(mFaceSeg);
    s = mFaceSeg->init(mVyraLoad);
    if (s != 0) {
        LMVE_LOGE("FaceSeg init err: %s", statusToString(s));
        releaseMemory();
        return SDK_INIT_ERROR;
    }
    faceutil::logStepTime("init_FaceSeg_init", t0);

    t0 = faceutil::nowUs();
    mGFPGAN = new (std::nothrow) GFPGAN();
    if (!mGFPGAN) {
        LMVE_LOGE("mGFPGAN is nullptr!");
        releaseMemory();
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    LMVE_CREATE(mGFPGAN);
    s = mGFPGAN->init();
    if (s != 0) {
        LMVE_LOGE("mGFPGAN init err: %s", statusToString(s));
        releaseMemory();
        return SDK_INIT_ERROR;
    }
    faceutil::logStepTime("init_GFPGAN_init", t0);
    faceutil::logStepTime("init_total", total);
    return SDK_SUCCESS;
}

// ============================================================ face loop

int ZEDERuzaRuzuraz::processGallery(Image* pInImage, void* pInOutParam, Image* pSrcImage) {
    // Runs the face stage for one request, resumably. It checks the image and record, sets
    // defaults, filters and blur-checks the host's faces, computes masks and fills the out record.
    // It then restores faces from in->nextFace on. A failing face ends the loop, yet the call
    // returns success: the status stays in processState and allFaceProcessed stays 0, so the next
    // call resumes at that face.
    if (!pInOutParam) {
        LMVE_LOGD("in-out put param is null. pInOutParam=%p", pInOutParam);
        return SDK_INVALID_ARGUMENT_ERR;
    }
    if (!pInImage) {
        LMVE_LOGD("input image is null. pInImage=%p", static_cast<void*>(pInImage));
        return SDK_IMAGE_BASE_ERR;
    }
    if (pInImage->format != IMAGE_FORMAT_RGBA8888) {
        LMVE_LOGD("input image format is wrong. pInImage->format=%d", pInImage->format);
        return SDK_IMAGE_FORMAT_ERR;
    }
    // Each call starts with the stop flag cleared, so a stop raised before the call is dropped.
    g_gl_ctrlParam.stopFlag = 0;
    g_gl_ctrlParam.processState = 0;
    auto* param = static_cast<sFaceAIGCGalleryParam*>(pInOutParam);
    sFaceAIGCGalleryInParam* in = param->inParam;
    if (!in) {
        LMVE_LOGD("input param is null. pInOutParam=%p", static_cast<void*>(in));
        g_gl_ctrlParam.processState = SDK_INVALID_ARGUMENT_ERR;
        return SDK_INVALID_ARGUMENT_ERR;
    }
    // The negated tests also catch NaN and negatives. A zoom of 0 becomes 1, an exposure of -1
    // becomes 0.02, and an ISO of 0 becomes 200.
    if (!(static_cast<double>(in->zoomValue) > 1e-5)) in->zoomValue = 1.0f;
    if (!(static_cast<double>(in->exposureTime) > 1e-5)) in->exposureTime = 0.02f;
    if (in->iso == 0) in->iso = 200;
    LMVE_LOGI("ZEDERuzaRuzuraz:%s process inputImg p=%p wh=(%d,%d), sc=(%d, %d), plane0_size=%d, plane1_size=%d, format=%d",
              kVersion, pInImage->planes[0].data, pInImage->imageWidth, pInImage->imageHeight,
              pInImage->planes[0].stride, pInImage->planes[0].scanLine, pInImage->planes[0].planeSize,
              pInImage->planes[1].planeSize, pInImage->format);
    LMVE_LOGI("ZEDERuzaRuzuraz process inParam: faceNum=%d, iso=%d, orientation=%d, cameraMode=%d, zoomValue=%.1f, focusROI=(%d,%d,%d,%d),mirrorEnable=%d, exposureTime=%.3f",
              in->faceNum, in->iso, in->orientation, in->cameraMode, in->zoomValue, in->focusROI[0],
              in->focusROI[1], in->focusROI[2], in->focusROI[3], in->mirrorEnable, in->exposureTime);
    // A record that is not the published one was freed when it was replaced.
    if (param->outParam && param->outParam != g_gl_outGalleryParam) param->outParam = nullptr;
    // With no faces, the published record is replaced by an empty one so a later paste finds
    // nothing, and the call succeeds.
    if (in->faceNum < 1 || !in->faces) {
        g_gl_ctrlParam.processState = 0;
        initGalleryParam(param, 0);
        LMVE_LOGD("have no face. faceNum=%d, inParam->faces=%p", in->faceNum, static_cast<void*>(in->faces));
        return SDK_SUCCESS;
    }
    // A request that already finished every face returns without work, leaving its record and
    // restored faces as they are.
    if (in->allFaceProcessed) {
        g_gl_ctrlParam.processState = 0;
        LMVE_LOGD("AIGC processGallery have done. inParam->allFaceProcessed=%d", in->allFaceProcessed);
        return SDK_SUCCESS;
    }
    // The unsigned cast folds negative modes into the same test, so only 0 and 1 pass.
    if (static_cast<uint32_t>(in->cameraMode) > 1u) {
        LMVE_LOGE("ZEDERuzaRuzuraz process un-support camera mode %d", in->cameraMode);
        return SDK_PROCESS_ERROR;
    }
    // Copied into the shared scratch, because aigcModelPost takes the scale from there.
    g_gl_procParam.scale = in->scale;
    g_gl_procParam.cameraMode = in->cameraMode;
    const int64_t total = faceutil::nowUs();
    const int W = pInImage->imageWidth, H = pInImage->imageHeight;

    int64_t t0 = faceutil::nowUs();
    // Both lists are rebuilt on every call, a resumed one included, before any per-face step runs.
    releaseFaceInfoMemory();
    const int filtered = filter_face_info_gallery(pInImage, in, &mSubFaceInfo, 60, 1536);
    LMVE_LOGI("ZEDERuzaRuzuraz process, after filter_face_info_gallery mSubFaceInfo: face num=%d", mSubFaceInfo.faceNum);
    faceutil::logStepTime("process_filterFaceInfo", t0);
    if (filtered != SDK_SUCCESS) {
        LMVE_LOGE("ZEDERuzaRuzuraz process filter_face_info_gallery failed: %d", filtered);
        return filtered;
    }

    t0 = faceutil::nowUs();
    adjust_box(&mSubFaceInfo, W, H, true);
    faceutil::logStepTime("process_adjust_box", t0);

    t0 = faceutil::nowUs();
    // Without a blur detector, which init makes, this counts as a process error.
    int s = mBlurDetect ? mBlurDetect->process(pInImage, &mSubFaceInfo, in->cameraMode, in->exposureTime)
                        : SDK_PROCESS_ERROR;
    g_gl_ctrlParam.processState = s;
    faceutil::logStepTime("process_mBlurDetect_process", t0);
    if (s != 0) {
        releaseFaceInfoMemory();
        LMVE_LOGE("blurdetect process err: %s", statusToString(s));
        return s;
    }
    // Moves the faces that pass the blur filter from mSubFaceInfo into mFaceInfo. Every later
    // step, and the out record's size, uses mFaceInfo's count.
    s = filter_face_info_blur_level_gallery(&mSubFaceInfo, &mFaceInfo, W, H, 30, in->exposureTime,
                                            in->cameraMode, in->zoomValue);
    LMVE_LOGD("processGallery, after filter_face_info_blur_level_gallery mFaceInfo: face num=%d", mFaceInfo.faceNum);
    if (s != SDK_SUCCESS) {
        LMVE_LOGE("ZEDERuzaRuzuraz process filter_face_info_blur_level_gallery failed: %d", s);
        return s;
    }

    t0 = faceutil::nowUs();
    // The masks land in mFaceInfo's entries, and setGalleryParam copies them into the out record.
    s = getSegmentMask(pInImage, &mFaceInfo);
    g_gl_ctrlParam.processState = s;
    faceutil::logStepTime("process_getSegmentMask_process", t0);
    if (s != 0) {
        releaseFaceInfoMemory();
        LMVE_LOGE("getSegmentMask process err: %s", statusToString(s));
        return s;
    }

    // A fresh or detached request gets a new published record sized to the kept faces. Its
    // allFaceProcessed is reset, because earlier progress belonged to another record.
    if (!param->outParam) {
        initGalleryParam(param, mFaceInfo.faceNum);
        in->allFaceProcessed = 0;
    }
    sFaceAIGCGalleryOutParam* out = param->outParam;
    // A record without a faces array is acceptable only when there are no faces.
    if (!out || (mFaceInfo.faceNum > 0 && !out->faces)) {
        releaseFaceInfoMemory();
        g_gl_ctrlParam.processState = SDK_MEMORY_ALLOCATE_ERR;
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    out->scale = in->scale;
    out->cameraMode = in->cameraMode;
    // Each call rewrites every out entry and zeroes FaceIndexPasted and allFaceProcessed, so a
    // paste after a resumed call starts over from the first face.
    setGalleryParam(param, &mFaceInfo);  // count limited to the record's entries
    out->canceled = 0;
    // Tells the host the out record is readable from here on, before any face is done.
    in->outParamReady = 1;

    // Starts at the first face not yet done; a negative nextFace starts at 0. The stop flag and
    // this handle's cancel signal are read only between faces, so a face that has started always
    // runs to its end or its failure.
    for (int i = std::max(in->nextFace, 0);
         i < out->faceNum && !g_gl_ctrlParam.stopFlag && !CancelSignal::raised(mHandleCancel); ++i) {
        const int64_t faceStart = faceutil::nowUs();
        const int inFaceID = out->faces[i].faceIndex;
        // The out entry must name one of the host's faces; otherwise the loop ends here.
        if (inFaceID < 0 || inFaceID >= in->faceNum) break;
        sFaceAIGCGalleryProcessFace& f = in->faces[inFaceID];
        sFaceREVAVadaRect cropBox{}, pasteBox{};
        // Derives this face's crop and paste boxes in the image from its rect, landmarks and pose.
        // Preprocessing and postprocessing use the same two boxes.
        adjust_box(&f.rect, &cropBox, &pasteBox, in->orientation, f.points, f.points, f.landmarkNum,
                   f.yaw, f.roll, f.pitch, W, H, true);
        s = aigcModelPre(pInImage, i, inFaceID, param, &cropBox, &pasteBox, 0);
        g_gl_ctrlParam.processState = s;
        if (s != 0) {
            LMVE_LOGE("aigcModelPre face index: %d fail, state=%d", i, s);
            break;
        }
        s = aigcModelInfer(i, 0);
        g_gl_ctrlParam.processState = s;
        if (s != 0) {
            LMVE_LOGE("aigcModelInfer face index: %d fail, state=%d", i, s);
            break;
        }
        s = aigcModelPost(static_cast<ImageFormatType>(pInImage->format), i, param, &cropBox,
                          &pasteBox, 0, pInImage, pSrcImage);
        g_gl_ctrlParam.processState = s;
        if (s != 0) {
            LMVE_LOGE("aigcModelPost face index: %d fail, state=%d", i, s);
            break;
        }
        // These fields, like the advance of nextFace, are set only after all three steps succeed,
        // so a failed face is tried again on the next call.
        out->scale = g_gl_procParam.scale;
        out->faces[i].isWarp = g_gl_procParam.isWarp;
        out->faces[i].channel = 4;
        faceutil::logStepTime("process_aigc_singleface", faceStart);
        in->nextFace = i + 1;
        f.processed = 1;
    }
    faceutil::logStepTime("process_total", total);
    // For example, with three kept faces and the stop flag raised after face 1: nextFace is 2,
    // allFaceProcessed stays 0, and the next call starts at face 2.
    if (g_gl_ctrlParam.processState != 0 || in->nextFace != out->faceNum) {
        in->allFaceProcessed = 0;
        LMVE_LOGI("REVAVada process suspend, %d faces processed", in->nextFace);
    } else {
        in->allFaceProcessed = 1;
        LMVE_LOGI("REVAVada process exit, %d faces processed", in->nextFace);
    }
    // pasteGallery skips a record marked canceled.
    if (g_gl_ctrlParam.stopFlag || CancelSignal::raised(mHandleCancel)) out->canceled = 1;
    return SDK_SUCCESS;
}

// Computes a softened segmentation mask for each face whose paste box overlaps a box in the list,
// turned to the image's orientation. A face left unsegmented keeps hasMask 0. Any failure returns
// at once, and the faces after it are left without masks.
int ZEDERuzaRuzuraz::getSegmentMask(Image* image, sFaceInfo* list) {
    // Without a list or a segmenter, an empty list still succeeds; anything else is an argument
    // error.
    if (!list || !mFaceSeg) return list && list->faceNum < 1 ? SDK_SUCCESS : SDK_INVALID_ARGUMENT_ERR;
    unsigned char* inBuf = mFaceSeg->getInputBuffer();
    unsigned char* outBuf = mFaceSeg->getOutputBuffer();
    if (list->faceNum < 1) return SDK_SUCCESS;
    const int o = list->orientation;
    // Limited to the fixed capacity of the list's faces array.
    const int n = std::min(list->faceNum, kFaceListCapacity);
    for (int i = 0; i < n; ++i) {
        sSingleFaceInfo& e = list->faces[i];
        const sFaceREVAVadaRect& a = e.pasteBox;
        bool segment = false;
        for (int j = 0; j < n; ++j) {
            const sFaceREVAVadaRect& b = list->faces[j].pasteBox;
            // Two boxes overlap when their joint span is shorter than the sum of their sizes on
            // both axes. Boxes at y 0 and y 80, both 100 high, span 180, which is less than 200.
            if (std::max(a.y + a.height, b.y + b.height) - std::min(a.y, b.y) < a.height + b.height &&
                std::max(a.x + a.width, b.x + b.width) - std::min(a.x, b.x) < a.width + b.width) {
                segment = true;
                break;
            }
            e.hasMask = 0;
        }
        if (!segment) continue;
        if (!image || image->format != IMAGE_FORMAT_RGBA8888) {
            LMVE_LOGE("AIGCProcess compute face mask not supported input format: %d", image ? image->format : -1);
            return SDK_ERR_UNSUPPORT;
        }
        if (!inBuf || !outBuf) {
            LMVE_LOGE("faceSeg process err: %s", statusToString(SDK_INIT_ERROR));
            return SDK_INIT_ERROR;
        }
        LMVE_LOGI("getSegmentMask-getFaceRoi_RGBA");
        // Reads the paste box into the segmenter's input as an upright square with kFaceMaskSide
        // on each side.
        int s = getFaceRoi_RGBA(image, inBuf, nullptr, e.pasteBox, kFaceMaskSide, kFaceMaskSide, 4, o, "seg");
        if (s != 0) {
            LMVE_LOGE("AIGCProcess compute face mask getFaceRoi err: %s", statusToString(s));
            return s;
        }
        s = mFaceSeg->process(inBuf, outBuf, a.width, a.height, 3, false);
        if (s != 0) {
            LMVE_LOGE("faceSeg process err: %s", statusToString(s));
            return s;
        }
        // The model's buffers may have been rebuilt by a reload.
        outBuf = mFaceSeg->getOutputBuffer();
        inBuf = mFaceSeg->getInputBuffer();
        // Turns the mask from upright back to the image's orientation by passing rotate the
        // opposite angle. Any other orientation keeps whatever mask the entry held.
        switch (o) {
            case 0: std::memcpy(e.mask, outBuf, sizeof(e.mask)); break;
            case 90: facek::rotate(outBuf, e.mask, 256, 256, 256, 256, 1, 270); break;
            case 180: facek::rotate(outBuf, e.mask, 256, 256, 256, 256, 1, 180); break;
            case 270: facek::rotate(outBuf, e.mask, 256, 256, 256, 256, 1, 90); break;
            default: break;
        }
        e.hasMask = 1;
        // A mask that cannot be softened would paste with a hard edge.
        s = soften_mask(e.mask, e.mask, kFaceMaskSide, kFaceMaskSide, 15, 7);
        if (s != 0) {
            LMVE_LOGE("AIGCProcess soften face mask err: %d", s);
            return s;
        }
    }
    return SDK_SUCCESS;
}

// ============================================================ per face

int ZEDERuzaRuzuraz::aigcModelPre(Image* pInImage, int faceIdxOut, int inFaceID,
                                  sFaceAIGCGalleryParam* param, sFaceREVAVadaRect* cropBox,
                                  sFaceREVAVadaRect* pasteBox, int threadId) {
    if (!pInImage) {
        LMVE_LOGE("aigcModelPre inputImg is null.");
        return SDK_IMAGE_BASE_ERR;
    }
    if (pInImage->format != IMAGE_FORMAT_RGBA8888) {
        LMVE_LOGD("aigcModelPre input image format is wrong. inputImg->format=%d", pInImage->format);
        return SDK_IMAGE_FORMAT_ERR;
    }
    if (!param || !param->outParam || param->outParam->faceNum < 1 || !param->inParam ||
        !param->inParam->faces || !cropBox || !pasteBox) {
        LMVE_LOGD("aigcModelPre faceinfo.faceNum =0");
        return SDK_INVALID_FACEINFO_ERR;
    }
    // The out index reads both the out record and mFaceInfo, so it must be inside both. The in
    // index must be inside the host's faces.
    if (faceIdxOut < 0 || faceIdxOut >= param->outParam->faceNum || faceIdxOut >= mFaceInfo.faceNum ||
        inFaceID < 0 || inFaceID >= param->inParam->faceNum)
        return SDK_INVALID_FACEINFO_ERR;
    // Fills the shared scratch for this face: its landmarks, fixed sizes, template and standard
    // box. A roll of 15 degrees or more either way picks the warp: a roll of 20 gives isWarp 1,
    // and a roll of 10 gives 0.
    sFaceAIGCGalleryProcParam& pp = g_gl_procParam;
    const sFaceAIGCGalleryProcessFace& f = param->inParam->faces[inFaceID];
    for (int k = 0; k < 10; ++k) pp.mFaceLandmarks[k] = static_cast<float>(f.points[k]);
    pp.isWarp = (f.roll >= 15.0f || f.roll <= -15.0f) ? 1 : 0;
    // Kept by the unwarped path only. The warp path overwrites it with the side of the square
    // crop.
    pp.mRoiSize = std::min(cropBox->width, cropBox->height);
    pp.mWarpSize = kWarpSize;
    pp.mModelIndex = kModelIndex;
    pp.mModelSize = kModelSize;
    pp.mModelChannel = kModelChannel;
    std::memcpy(pp.mDstLandmarks, kTemplate, sizeof(kTemplate));
    std::memcpy(pp.mStandardBox_xyxy, kStandardBox, sizeof(kStandardBox));
    const sSingleFaceInfo& e = mFaceInfo.faces[faceIdxOut];
    // The detector's box may reach far past the frame: its area can pass 32 bits.
    float areaRatio = static_cast<float>(static_cast<int64_t>(e.rect.width) * e.rect.height) /
                      static_cast<float>(static_cast<uint32_t>(pInImage->planes[0].width) *
                                         static_cast<uint32_t>(pInImage->planes[0].height));
    // In camera mode the area share is divided by the square of the zoom. A 400x300 box in a
    // 4000x3000 plane gives 0.01, which zoom 2 turns into 0.0025; a zoom of 0 counts as 1. The
    // ratio only goes to the log.
    if (param->inParam->cameraMode == 1) {
        const float z = param->inParam->zoomValue == 0.f ? 1.f : param->inParam->zoomValue;
        areaRatio /= z * z;
    }
    LMVE_LOGI("ZEDERuzaRuzuraz preProcess %dth face, id=%d, orifaceSize=%dx%d, areaRatio=%.5f, roll=%.2f, pitch=%.2f, yaw=%.2f",
              faceIdxOut, f.faceID, f.rect.width, f.rect.height, areaRatio, f.roll, f.pitch, f.yaw);
    LMVE_LOGI("ZEDERuzaRuzuraz preProcess %dth face, id=%d, isWarp=%d, hasMask=%d,alpha=%.2f, occlusion=%d, blendmode=%d, modelIdx=%d, threadId=%d",
              faceIdxOut, inFaceID, pp.isWarp, param->outParam->faces[faceIdxOut].hasMask, e.alpha,
              e.isOccluded, e.blendMode, pp.mModelIndex, threadId);
    // getfaceRoi makes the crop itself, choosing the warp or unwarp path from isWarp.
    return getfaceRoi(pInImage, faceIdxOut, inFaceID, param, cropBox, pasteBox, threadId);
}

int ZEDERuzaRuzuraz::getfaceRoi(Image* pInImage, int faceIdxOut, int inFaceID,
                                sFaceAIGCGalleryParam* param, sFaceREVAVadaRect* cropBox,
                                sFaceREVAVadaRect* pasteBox, int threadId) {
    if (!pInImage) {
        LMVE_LOGE("getfaceRoi inputImg is null.");
        return SDK_IMAGE_BASE_ERR;
    }
    if (pInImage->format != IMAGE_FORMAT_RGBA8888) {
        LMVE_LOGD("getfaceRoi input image format is wrong. inputImg->format=%d", pInImage->format);
        return SDK_IMAGE_FORMAT_ERR;
    }
    // Model indices above 2 have no crop step. aigcModelInfer and the unwarped post step make the
    // same test.
    if (g_gl_procParam.mModelIndex > 2) return SDK_SUCCESS;
    if (!procParamBuffersReady()) return SDK_MEMORY_ALLOCATE_ERR;
    return g_gl_procParam.isWarp
               ? getFaceRoi_warp(pInImage, faceIdxOut, inFaceID, param, cropBox, pasteBox, threadId)
               : getFaceRoi_unwarp(pInImage, faceIdxOut, inFaceID, param, cropBox, pasteBox, threadId);
}

// Crops the box straight into the model input, resized to a kModelSize square and turned upright,
// without aligning the face to the template.
int ZEDERuzaRuzuraz::getFaceRoi_unwarp(Image* pInImage, int, int, sFaceAIGCGalleryParam* param,
                                       sFaceREVAVadaRect* cropBox, sFaceREVAVadaRect*, int) {
    if (!pInImage) {
        LMVE_LOGE("getFaceRoi_nv21_unwarp inputImg is null.");
        return SDK_IMAGE_BASE_ERR;
    }
    if (pInImage->format != IMAGE_FORMAT_RGBA8888) {
        LMVE_LOGD("getFaceRoi_nv21_unwarp input image format is wrong. inputImg->format=%d", pInImage->format);
        return SDK_IMAGE_FORMAT_ERR;
    }
    if (!cropBox || !g_gl_procParam.mModelInput) return SDK_INVALID_ARGUMENT_ERR;
    const int orientation = param && param->inParam ? param->inParam->orientation : 0;
    sFaceAIGCGalleryProcParam& pp = g_gl_procParam;
    LMVE_LOGI("mModelIndex=%d, inputImg->format=%d", pp.mModelIndex, pInImage->format);
    LMVE_LOGI("getFaceRoi_unwarp mModelInput=%p, srcROI xywh=(%d,%d,%d,%d), mModelSize=%d, orientation=%d",
              static_cast<void*>(pp.mModelInput), cropBox->x, cropBox->y, cropBox->width, cropBox->height,
              pp.mModelSize, orientation);
    const int64_t t0 = faceutil::nowUs();
    // A 512x512 box is scaled by 2 to fill the 1024 input.
    const int s = getFaceRoi_RGBA(pInImage, pp.mModelInput, nullptr, *cropBox, pp.mModelSize,
                                  pp.mModelSize, 4, orientation, "getroiUnwarp");
    if (s != 0) {
        LMVE_LOGE("AIGCProcess getFaceRoi err: %s", statusToString(s));
        return s;
    }
    faceutil::logStepTime("preprocess_unwarp_crop_resize_rotate_to_rgb", t0);
    return SDK_SUCCESS;
}

// The square crop of an aligned face. A crop box cut at the frame's edge is
// not square, and squeezing it into a square would distort the face before
// the similarity fit, which cannot undo that: the face would reach the network
// off the template. The box is grown to a square of its longer side instead,
// centred on the paste box as far as it still holds the crop box; what lies
// outside the image stays black, as the warp's own border.
static sFaceREVAVadaRect squareCropBox(const sFaceREVAVadaRect& crop, const sFaceREVAVadaRect* paste) {
    // Each axis is placed by the lambda. It centres the square on the paste box, then clamps the
    // start into [lo + len - L, lo], so the square still covers the crop span. With crop x 0 and
    // width 300, paste x 50 and width 200, and L 500: the centred start is -100 and the range is
    // [-200, 0], so x is -100 and the square spans -100 to 400.
    const int L = std::max(crop.width, crop.height);
    auto place = [L](int lo, int len, int pasteLo, int pasteLen) {
        const int centred = pasteLo + pasteLen / 2 - L / 2;
        return std::min(lo, std::max(centred, lo + len - L));
    };
    // Without a paste box, the square is centred on the crop box itself.
    const sFaceREVAVadaRect p = paste ? *paste : crop;
    return {place(crop.x, crop.width, p.x, p.width), place(crop.y, crop.height, p.y, p.height), L, L};
}

// The square box of the image, turned upright, as RGB; black outside the image.
static int cutSquareUpright(Image* image, const sFaceREVAVadaRect& sq, int orientation, uint8_t* dstRGB) {
    const ImagePlane& p = image->planes[0];
    // A square wholly inside the plane is cut directly, with no padding buffer.
    if (sq.x >= 0 && sq.y >= 0 && int64_t(sq.x) + sq.width <= p.width && int64_t(sq.y) + sq.height <= p.height)
        return getFaceRoi_RGBA(image, dstRGB, nullptr, sq, sq.width, sq.height, 4, orientation, "getroiWarp");
    const int L = sq.width;
    // Only the part of the square inside the image is copied. A square sharing no pixels with the
    // image is an argument error.
    const int x0 = std::max(sq.x, 0), x1 = std::min(sq.x + L, p.width);
    const int y0 = std::max(sq.y, 0), y1 = std::min(sq.y + L, p.height);
    if (!p.data || x0 >= x1 || y0 >= y1) return SDK_INVALID_ARGUMENT_ERR;
    // The inside part is copied into a zeroed RGBA square of side L, which is then cut whole. In
    // the example above, image columns 0 to 399 land at square columns 100 to 499.
    faceutil::TrackedBuffer padded(static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(L) * L * 4)));
    if (!padded) {
        LMVE_LOGE("paddedCrop ALGO_MEM_MALLOC error");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    std::memset(padded.get(), 0, static_cast<size_t>(L) * L * 4);
    const uint8_t* src = static_cast<const uint8_t*>(p.data);
    // Source rows are read as packed rows of 4 times the plane width.
    for (int y = y0; y < y1; ++y)
        std::memcpy(padded.get() + (static_cast<size_t>(y - sq.y) * L + (x0 - sq.x)) * 4,
                    src + (static_cast<size_t>(y) * p.width + x0) * 4, static_cast<size_t>(x1 - x0) * 4);
    Image square;
    std::memset(&square, 0, sizeof(square));
    lmve::setImage(&square, padded.get(), L, L, L * 4, L, IMAGE_FORMAT_RGBA8888);
    return getFaceRoi_RGBA(&square, dstRGB, nullptr, {0, 0, L, L}, L, L, 4, orientation, "getroiWarp");
}

// Aligns the face to the template. It cuts an upright square crop, moves the landmarks into the
// crop's frame, fits a matrix onto kTemplate, warps the crop into the 1536 square and copies the
// 1024 window at kStandardBox into the model input. The crop box is overwritten with the square,
// and both matrices stay in the scratch for aigcModelPost.
int ZEDERuzaRuzuraz::getFaceRoi_warp(Image* pInImage, int faceIdxOut, int inFaceID,
                                     sFaceAIGCGalleryParam* param, sFaceREVAVadaRect* cropBox,
                                     sFaceREVAVadaRect* pasteBox, int threadId) {
    if (!pInImage) {
        LMVE_LOGE("getFaceRoi_warp inputImg is null.");
        return SDK_IMAGE_BASE_ERR;
    }
    if (pInImage->format != IMAGE_FORMAT_RGBA8888) {
        LMVE_LOGD("getFaceRoi_warp input image format is wrong. inputImg->format=%d", pInImage->format);
        return SDK_IMAGE_FORMAT_ERR;
    }
    sFaceAIGCGalleryProcParam& pp = g_gl_procParam;
    if (!cropBox || !procParamBuffersReady()) return SDK_INVALID_ARGUMENT_ERR;
    // Rejected before squaring, since an empty box has no side to grow from.
    if (cropBox->width < 1 || cropBox->height < 1) return SDK_INVALID_ARGUMENT_ERR;
    // The warp back works on the same square (the face loop hands this box on).
    *cropBox = squareCropBox(*cropBox, pasteBox);
    pp.mRoiSize = cropBox->width;
    // The square crop must fit the crop buffer.
    if (pp.mRoiSize < 1 || pp.mRoiSize > kMaxAlignedCropSide) return SDK_INVALID_ARGUMENT_ERR;
    const int orientation = param && param->inParam ? param->inParam->orientation : 0;
    int64_t t0 = faceutil::nowUs();
    LMVE_LOGI("getFaceRoi_warp-getFaceRoi_RGBA faceIdxOut=%d, inFaceID=%d, threadId=%d, srcROI=(%d,%d,%d,%d), dstw/h=(%d,%d), orientation=%d",
              faceIdxOut, inFaceID, threadId, cropBox->x, cropBox->y, cropBox->width, cropBox->height,
              pp.mRoiSize, pp.mRoiSize, orientation);
    int s = cutSquareUpright(pInImage, *cropBox, orientation, pp.mCropRGBU8);
    if (s != 0) {
        LMVE_LOGE("getFaceRoi_warp getFaceRoi err: %s", statusToString(s));
        return s;
    }
    faceutil::logStepTime("preprocess_warp_crop_resize_rotate_to_rgb", t0);
    // Picks the kernel's rotate mode for moving landmarks into the upright crop. Any orientation
    // other than 90, 180 or 270 counts as no turn.
    const qel::RMTMode mode = orientation == 90 ? qel::RMTMode::Rotate90
                            : orientation == 180 ? qel::RMTMode::Rotate180
                            : orientation == 270 ? qel::RMTMode::Rotate270 : qel::RMTMode::Rotate0;
    // Maps the landmarks from image coordinates into the upright crop of side mRoiSize and writes
    // them to mSrcLandmarks.
    crop_resize_rotate_ffd(pp.mFaceLandmarks, pp.mSrcLandmarks, 10, mode, pInImage->imageWidth,
                           pInImage->imageHeight, pp.mRoiSize, pp.mRoiSize, cropBox->x, cropBox->y,
                           cropBox->width, cropBox->height);
    t0 = faceutil::nowUs();
    // Fits the matrix from the crop landmarks to the template landmarks, together with its
    // inverse. aigcModelPost uses the inverse to bring the restored face back.
    cal_homo_matrix(pp.mSrcLandmarks, pp.mDstLandmarks, pp.mAffineMatrix, pp.mInvAffineMatrix);
    LMVE_LOGI("preProcess Warp: srclandms=([%d,%d],[%d,%d],[%d,%d],[%d,%d],[%d,%d])",
              (int)pp.mSrcLandmarks[0], (int)pp.mSrcLandmarks[1], (int)pp.mSrcLandmarks[2], (int)pp.mSrcLandmarks[3],
              (int)pp.mSrcLandmarks[4], (int)pp.mSrcLandmarks[5], (int)pp.mSrcLandmarks[6], (int)pp.mSrcLandmarks[7],
              (int)pp.mSrcLandmarks[8], (int)pp.mSrcLandmarks[9]);
    LMVE_LOGI("preProcess Warp: dstlandms=([%d,%d],[%d,%d],[%d,%d],[%d,%d],[%d,%d])",
              (int)pp.mDstLandmarks[0], (int)pp.mDstLandmarks[1], (int)pp.mDstLandmarks[2], (int)pp.mDstLandmarks[3],
              (int)pp.mDstLandmarks[4], (int)pp.mDstLandmarks[5], (int)pp.mDstLandmarks[6], (int)pp.mDstLandmarks[7],
              (int)pp.mDstLandmarks[8], (int)pp.mDstLandmarks[9]);
    LMVE_LOGI("preProcess Warp: mAffineMatrix=(%.2f,%.2f,%.2f,%.2f,%.2f,%.2f), mStandardBox_xyxy=(%.1f,%.1f,%.1f,%.1f)",
              pp.mAffineMatrix[0], pp.mAffineMatrix[1], pp.mAffineMatrix[2], pp.mAffineMatrix[3],
              pp.mAffineMatrix[4], pp.mAffineMatrix[5], pp.mStandardBox_xyxy[0], pp.mStandardBox_xyxy[1],
              pp.mStandardBox_xyxy[2], pp.mStandardBox_xyxy[3]);
    faceutil::logStepTime("preprocess_cal_homo_matrix", t0);
    // Coincident landmarks give no usable alignment.
    const float det = pp.mAffineMatrix[0] * pp.mAffineMatrix[4] - pp.mAffineMatrix[1] * pp.mAffineMatrix[3];
    // A zero or non-finite determinant of the linear part fails the face, and so does any
    // non-finite entry of either matrix.
    bool finite = std::isfinite(det) && det != 0.f;
    for (int k = 0; k < 9; ++k) finite = finite && std::isfinite(pp.mAffineMatrix[k]) && std::isfinite(pp.mInvAffineMatrix[k]);
    if (!finite) return SDK_INVALID_ARGUMENT_ERR;
    t0 = faceutil::nowUs();
    // Pixels mapped from outside the crop come out black.
    const uint8_t border[3] = {0, 0, 0};
    s = facek::warpPerspective3(pp.mCropRGBU8, pp.mAffineMatrix, pp.mWarpRGBU8, pp.mRoiSize, pp.mRoiSize,
                                pp.mWarpSize, pp.mWarpSize, pp.mRoiSize * 3, pp.mWarpSize * 3, border);
    if (s != SDK_SUCCESS) return s;
    faceutil::logStepTime("preprocess_warpPerspective_v00", t0);
    t0 = faceutil::nowUs();
    // The window corner truncates to (257, 212). copyRect takes the x offset in bytes, hence the
    // factor of 3.
    const int x0 = static_cast<int>(pp.mStandardBox_xyxy[0]), y0 = static_cast<int>(pp.mStandardBox_xyxy[1]);
    // The copy is refused if the model window would be larger than the warp square.
    s = (pp.mModelSize <= pp.mWarpSize)
            ? facek::copyRect(pp.mWarpRGBU8, pp.mModelInput, pp.mWarpSize * 3, pp.mWarpSize,
                              pp.mModelSize * 3, pp.mModelSize, pp.mWarpSize * 3, pp.mModelSize * 3,
                              pp.mModelSize * 3, pp.mModelSize, x0 * 3, y0, 0, 0)
            : SDK_INVALID_ARGUMENT_ERR;
    faceutil::logStepTime("preprocess_copyRect_v01", t0);
    return s;
}

// Runs the restoration on a private copy of the model input, so the pre-blur leaves mModelInput as
// it was. The copy's TrackedBuffer frees it on every return.
int ZEDERuzaRuzuraz::aigcModelInfer(int faceIdxOut, int) {
    sFaceAIGCGalleryProcParam& pp = g_gl_procParam;
    if (pp.mModelIndex > 2) return SDK_SUCCESS;
    if (!mGFPGAN || !pp.mModelInput || !pp.mModelOutput || faceIdxOut < 0 || faceIdxOut >= mFaceInfo.faceNum)
        return SDK_INVALID_ARGUMENT_ERR;
    // For the fixed sizes this is 1024 * 1024 * 3 = 3,145,728 bytes. Zero, or more than the work
    // buffers hold, fails.
    const size_t n = static_cast<size_t>(pp.mModelSize) * pp.mModelSize * pp.mModelChannel;
    if (n == 0 || n > kModelImageBytes) return SDK_INVALID_ARGUMENT_ERR;
    faceutil::TrackedBuffer copy(static_cast<uint8_t*>(FACE_MALLOC(n)));
    if (!copy) {
        LMVE_LOGE("ptrInBlur ALGO_MEM_MALLOC error");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    std::memcpy(copy.get(), pp.mModelInput, n);
    const int64_t t0 = faceutil::nowUs();
    // The pre-blur is steered by the face's entry in mFaceInfo and by whether the face was warped.
    int s = modelinfer_preblur(copy.get(), pp.mModelSize, &mFaceInfo.faces[faceIdxOut], nullptr, pp.isWarp != 0);
    if (s != 0) return s;
    faceutil::logStepTime("modelinfer_boxFilter", t0);
    return mGFPGAN->process(pp.mModelIndex, copy.get(), pp.mModelSize, pp.mModelSize, pp.mModelOutput);
}

// Brings the restored face back at the request's scale. A warped face's output is patched into the
// warp square, which is warped back through the scaled inverse; an unwarped output is only turned.
// The paste box part is then cut, resized to the paste size times the scale, widened to RGBA and,
// for alpha below 1, blended with the same box of pSrcImage. The entry's restoredFace is replaced
// only on success.
int ZEDERuzaRuzuraz::aigcModelPost(ImageFormatType, int faceIdxOut, sFaceAIGCGalleryParam* param,
                                   sFaceREVAVadaRect* cropBox, sFaceREVAVadaRect* pasteBox, int,
                                   Image* pInImage, Image* pSrcImage) {
    sFaceAIGCGalleryProcParam& pp = g_gl_procParam;
    if (!param || !param->outParam || !param->outParam->faces || faceIdxOut < 0 ||
        faceIdxOut >= param->outParam->faceNum || faceIdxOut >= mFaceInfo.faceNum || !cropBox ||
        !pasteBox || cropBox->width < 1 || cropBox->height < 1 || !pp.mModelOutput)
        return SDK_INVALID_ARGUMENT_ERR;
    // Set from the request by processGallery.
    const float s = pp.scale;
    const int orientation = param->inParam ? param->inParam->orientation : 0;
    uint8_t* warpedBack = nullptr;
    uint8_t* region = nullptr;
    int R = 0;
    float rx = 0.f, ry = 0.f;
    if (pp.isWarp) {
        int64_t t0 = faceutil::nowUs();
        const int x0 = static_cast<int>(pp.mStandardBox_xyxy[0]), y0 = static_cast<int>(pp.mStandardBox_xyxy[1]);
        // The patch needs the model window inside the warp square, and a window of at least twice
        // the 41-pixel feather, which is 82.
        if (pp.mWarpRGBU8 && pp.mModelOutput != pp.mWarpRGBU8 && pp.mModelSize >= 82 &&
            pp.mWarpSize >= 1 && x0 >= 0 && y0 >= 0 && x0 + pp.mModelSize <= pp.mWarpSize &&
            y0 + pp.mModelSize <= pp.mWarpSize) {
            // Feathers the 1024 output back into its window of the warp square, so the warp back
            // carries the restored face inside its aligned surroundings.
            const int patched = facek::smoothPatch(pp.mModelOutput, pp.mWarpRGBU8, pp.mModelSize, pp.mModelSize,
                                                   pp.mWarpSize, pp.mWarpSize, pp.mModelSize * 3,
                                                   pp.mWarpSize * 3, x0, y0, 41, 3);
            if (patched != SDK_SUCCESS) return patched;
        }
        faceutil::logStepTime("postprocess_warpregion_smoothPatching_v01", t0);
        float* m = pp.mInvAffineMatrix;
        // Scaling the inverse's linear part and translation by s makes it map into a crop s times
        // larger, and half of s is added to the translation. The scratch keeps the scaled matrix
        // until the next face's fit overwrites it.
        m[0] *= s; m[1] *= s; m[3] *= s; m[4] *= s;
        m[2] = static_cast<float>(static_cast<double>(s * m[2]) + 0.5 * s);
        m[5] = static_cast<float>(static_cast<double>(s * m[5]) + 0.5 * s);
        t0 = faceutil::nowUs();
        // Side of the warped-back crop. A scale of 2 and a side of 600 give R = 1200, so each of
        // the two buffers takes 1200 * 1200 * 3 = 4,320,000 bytes.
        const double rside = static_cast<double>(s * static_cast<float>(pp.mRoiSize));
        // An empty (or absurdly large) warped-back crop cannot be had.
        if (!(rside >= 1.0 && rside <= 16384.0)) return SDK_MEMORY_ALLOCATE_ERR;
        R = static_cast<int>(rside);
        const size_t bytes = static_cast<size_t>(R) * R * 3;
        warpedBack = static_cast<uint8_t*>(FACE_MALLOC(bytes));
        if (!warpedBack) return SDK_MEMORY_ALLOCATE_ERR;
        // Invert the rescaled crop-to-frame inverse: warp the frame back to the crop.
        if (pp.mWarpRGBU8 && pp.mWarpSize >= 1) {
            const uint8_t border[3] = {0, 0, 0};
            const int warped = facek::warpPerspective3(pp.mWarpRGBU8, m, warpedBack, pp.mWarpSize, pp.mWarpSize,
                                                       R, R, pp.mWarpSize * 3, R * 3, border);
            if (warped != SDK_SUCCESS) {
                FACE_FREE(warpedBack);
                return warped;
            }
        }
        faceutil::logStepTime("postprocess_warpPerspective_v00", t0);
        t0 = faceutil::nowUs();
        region = static_cast<uint8_t*>(FACE_MALLOC(bytes));
        if (!region) {
            FACE_FREE(warpedBack);
            return SDK_MEMORY_ALLOCATE_ERR;
        }
        turnToImageOrientation(warpedBack, region, R, orientation);
        faceutil::logStepTime("postprocess_warp_rotate", t0);
        // Pixels of R per pixel of the crop box. The square crop's side is mRoiSize, so both
        // ratios equal the scale.
        rx = s * static_cast<float>(pp.mRoiSize) / static_cast<float>(cropBox->width);
        ry = s * static_cast<float>(pp.mRoiSize) / static_cast<float>(cropBox->height);
    } else {
        if (pp.mModelIndex > 2) return SDK_SUCCESS;
        // Unwarped, the output is the crop resized to 1024, so the ratios are 1024 over the crop's
        // sides: a crop 512 wide gives 2.
        R = pp.mModelSize;
        region = static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(R) * R * 3));
        if (!region) return SDK_MEMORY_ALLOCATE_ERR;
        const int64_t t0 = faceutil::nowUs();
        turnToImageOrientation(pp.mModelOutput, region, R, orientation);
        faceutil::logStepTime("postprocess_unwarp_rotate", t0);
        rx = static_cast<float>(pp.mModelSize) / static_cast<float>(cropBox->width);
        ry = static_cast<float>(pp.mModelSize) / static_cast<float>(cropBox->height);
    }

    uint8_t* box = nullptr;
    uint8_t* restored = nullptr;
    uint8_t* resized = nullptr;
    uint8_t* inputBox = nullptr;
    uint8_t* inputResized = nullptr;
    int result = SDK_SUCCESS;
    do {
        // The paste box within region: its offset and size are scaled by rx and ry and clamped to
        // [0, R]. With crop x 100, paste x 140 and width 200, and rx 2, ox is 80 and sw is 400. If
        // ox + sw reaches R, sw is cut to R - ox.
        int ox = clampInt(roundHalfAway(rx * static_cast<float>(pasteBox->x - cropBox->x)), 0, R);
        int oy = clampInt(roundHalfAway(ry * static_cast<float>(pasteBox->y - cropBox->y)), 0, R);
        int sw = clampInt(roundHalfAway(rx * static_cast<float>(pasteBox->width)), 0, R);
        int sh = clampInt(roundHalfAway(ry * static_cast<float>(pasteBox->height)), 0, R);
        if (R <= ox + sw) sw = R - ox;
        if (R <= oy + sh) sh = R - oy;
        // An empty paste part fails as an allocation error.
        box = sw > 0 && sh > 0 ? static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(sw) * 3 * sh)) : nullptr;
        if (!box) { result = SDK_MEMORY_ALLOCATE_ERR; break; }
        int64_t t0 = faceutil::nowUs();
        result = facek::copyRect(region, box, R * 3, R, sw * 3, sh, R * 3, sw * 3, sw * 3, sh, ox * 3, oy, 0, 0);
        faceutil::logStepTime("postprocess_crop_pastebox", t0);
        if (result != SDK_SUCCESS) break;  // an unfilled box must not become a face
        t0 = faceutil::nowUs();
        // The target size is the paste box times the scale, truncated. A size below 1, or of 65536
        // and up, becomes 0 and fails as an allocation error.
        const double pwd = static_cast<double>(static_cast<float>(pasteBox->width) * s);
        const double phd = static_cast<double>(static_cast<float>(pasteBox->height) * s);
        const int pw = pwd >= 1.0 && pwd < 65536.0 ? static_cast<int>(pwd) : 0;
        const int ph = phd >= 1.0 && phd < 65536.0 ? static_cast<int>(phd) : 0;
        if (int64_t(pw) * ph < 1) { result = SDK_MEMORY_ALLOCATE_ERR; break; }
        restored = static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(pw) * ph * 4));
        if (!restored) { result = SDK_MEMORY_ALLOCATE_ERR; break; }
        resized = static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(pw) * ph * 3));
        if (!resized) { result = SDK_MEMORY_ALLOCATE_ERR; break; }
        // The resize status is left in the paste state for the host.
        g_gl_ctrlParam.pasteState = facek::resizeArea3(box, resized, sw, sh, pw, ph, sw * 3, pw * 3);
        faceutil::logStepTime("postprocess_resize_pastebox", t0);
        if (g_gl_ctrlParam.pasteState != SDK_SUCCESS) { result = g_gl_ctrlParam.pasteState; break; }
        // Builds the four-channel restored face from the three-channel resize.
        split_merge_RGBA(restored, resized, nullptr, pw, ph, true);
        const float a = mFaceInfo.faces[faceIdxOut].alpha;
        LMVE_LOGD("aigcModelPost faceid=%d, fusionAlpha=%f", faceIdxOut, a);
        // Alpha below 1 blends the restored face with the matching box of the source image; the
        // negated test sends NaN there too. The blend needs source pixels and a positive input
        // size.
        if (!(a >= 1.0f) && pSrcImage && pInImage && pSrcImage->planes[0].data &&
            pInImage->imageWidth > 0 && pInImage->imageHeight > 0) {
            const uint32_t srcW = static_cast<uint32_t>(pSrcImage->imageWidth);
            const uint32_t srcH = static_cast<uint32_t>(pSrcImage->imageHeight);
            // Source size over input size scales the paste box, which lives in the input frame,
            // into the source. A source 4000 wide over an input 1000 wide gives 4, so paste x 100
            // becomes 400.
            const float qx = static_cast<float>(srcW) / static_cast<float>(static_cast<uint32_t>(pInImage->imageWidth));
            const float qy = static_cast<float>(srcH) / static_cast<float>(static_cast<uint32_t>(pInImage->imageHeight));
            const int ix = clampInt(roundHalfAway(qx * static_cast<float>(pasteBox->x)), 0, static_cast<int>(srcW));
            const int iy = clampInt(roundHalfAway(qy * static_cast<float>(pasteBox->y)), 0, static_cast<int>(srcH));
            const int iw = roundHalfAway(qx * static_cast<float>(pasteBox->width));
            const int ih = roundHalfAway(qy * static_cast<float>(pasteBox->height));
            // The box is cut at the source's right and bottom edges. With a width of 4000, ix 3900
            // and iw 200, bw is 100.
            const int bw = static_cast<int64_t>(srcW) > int64_t(ix) + iw ? iw : static_cast<int>(srcW) - ix;
            const int bh = static_cast<int64_t>(srcH) > int64_t(iy) + ih ? ih : static_cast<int>(srcH) - iy;
            if (bw < 1 || bh < 1) {  // no input box to blend with
                // Result stays success here, so the face is published below, unblended.
                g_gl_ctrlParam.pasteState = SDK_MEMORY_ALLOCATE_ERR;
                break;
            }
            // A blend left out for want of memory is a face restored other
            // than asked: the face fails instead.
            inputBox = static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(bw) * 4 * bh));
            if (!inputBox) { result = g_gl_ctrlParam.pasteState = SDK_MEMORY_ALLOCATE_ERR; break; }
            LMVE_LOGD("aigcModelPost pasteRegionWidth=%d, pasteRegionHeight=%d, pasteRegionLeft=%d, pasteRegionTop=%d, widthRatio=%f",
                      bw, bh, ix, iy, qx);
            const ImagePlane& sp = pSrcImage->planes[0];
            // The plane's own size bounds the copy (packed rows of 4 x plane width).
            g_gl_ctrlParam.pasteState = facek::copyRect(
                static_cast<const uint8_t*>(sp.data), inputBox, sp.width * 4, sp.height, bw * 4, bh,
                sp.width * 4, bw * 4, bw * 4, bh, ix * 4, iy, 0, 0);
            if (g_gl_ctrlParam.pasteState != SDK_SUCCESS) break;  // blend left out
            inputResized = static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(pw) * ph * 4));
            if (!inputResized) { result = g_gl_ctrlParam.pasteState = SDK_MEMORY_ALLOCATE_ERR; break; }
            g_gl_ctrlParam.pasteState = facek::resizeBilinear(inputBox, inputResized, bw, bh, pw, ph,
                                                              bw * 4, pw * 4, 4);
            // Only an allocation failure of the resize fails the face. Other failures break out
            // with result still success.
            if (g_gl_ctrlParam.pasteState == SDK_MEMORY_ALLOCATE_ERR) result = SDK_MEMORY_ALLOCATE_ERR;
            if (g_gl_ctrlParam.pasteState != SDK_SUCCESS) break;
            // The alpha is clamped to [0, 1], and the blend writes over restored. Only an
            // allocation failure fails the face.
            if (facek::alphaFusionConst(restored, inputResized, std::min(std::max(a, 0.f), 1.f), restored,
                                        pw * 4, ph, pw * 4, pw * 4, pw * 4) == SDK_MEMORY_ALLOCATE_ERR) {
                result = SDK_MEMORY_ALLOCATE_ERR;
                break;
            }
        }
        // Published only now that the face is complete.
        sFaceAIGCGalleryOutFace& of = param->outParam->faces[faceIdxOut];
        // The entry's earlier restored face is freed before the new one takes its place. The
        // record now owns the pixels, and nulling restored keeps the cleanup below from freeing
        // them.
        freeRestored(of);
        of.restoredFace = restored;
        of.pasteRegionWidth = pw;
        of.pasteRegionHeight = ph;
        of.channel = 4;
        restored = nullptr;
    } while (false);
    // Reached after a break taken with result still success, such as an empty source box or a
    // failed source copy or resize. The face keeps its restored pixels unblended, with the paste
    // size recomputed from the paste box.
    if (restored && result == SDK_SUCCESS) {
        // A blend step broke out early: the face is restored, unblended.
        sFaceAIGCGalleryOutFace& of = param->outParam->faces[faceIdxOut];
        freeRestored(of);
        of.restoredFace = restored;
        of.pasteRegionWidth = static_cast<int>(static_cast<float>(pasteBox->width) * s);
        of.pasteRegionHeight = static_cast<int>(static_cast<float>(pasteBox->height) * s);
        of.channel = 4;
        restored = nullptr;
    }
    // Every buffer of this call not handed to the record is freed here, whichever path left the
    // block.
    FACE_FREE(restored);
    FACE_FREE(warpedBack);
    FACE_FREE(region);
    FACE_FREE(box);
    FACE_FREE(resized);
    FACE_FREE(inputBox);
    FACE_FREE(inputResized);
    return result;
}

// ============================================================ paste

int pasteFaceRoi_rgba(Image* image, int faceIdx, sFaceAIGCGalleryOutParam* out) {
    // Pastes one restored face at its rect scaled by the record's scale. With a mask, the face is
    // first blended with the image's own pixels under the resized mask, then feathered in by
    // smoothPatch. The final status is left in pasteState.
    if (!image || !out || !out->faces || faceIdx < 0 || faceIdx >= out->faceNum) return SDK_INVALID_ARGUMENT_ERR;
    sFaceAIGCGalleryOutFace& f = out->faces[faceIdx];
    const int c = f.channel, W = f.pasteRegionWidth, H = f.pasteRegionHeight;
    uint8_t* P = f.restoredFace;
    const float s = out->scale;
    // The destination corner truncates: a scale of 2 and rect x 150 give dx 300. The corner must
    // fall inside the image.
    const int dx = static_cast<int>(s * static_cast<float>(f.rect.x));
    const int dy = static_cast<int>(s * static_cast<float>(f.rect.y));
    LMVE_LOGI("pasteFaceRoi_rgba faceIdx=%d, facenum=%d, channel=%d, scale=%f, hasmask=%d, pasteRegionW/H=(%d,%d), dstRegin=(%d,%d,%d,%d)",
              faceIdx, out->faceNum, c, s, f.hasMask, W, H, dx, dy, W, H);
    const int imgW = image->imageWidth, imgH = image->imageHeight;
    uint8_t* dst = static_cast<uint8_t*>(image->planes[0].data);
    // Rows of the face stage's image are packed, 4 x width bytes.
    if (!P || !dst || c != 4 || W < 1 || H < 1 || imgW < 1 || imgH < 1 || dx < 0 || dy < 0 ||
        dx >= imgW || dy >= imgH) {
        g_gl_ctrlParam.pasteState = SDK_INVALID_ARGUMENT_ERR;
        return SDK_INVALID_ARGUMENT_ERR;
    }
    faceutil::TrackedBuffer maskImage, background;
    if (f.hasMask) {
        maskImage.reset(static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(W) * H)));
        uint8_t* M = maskImage.get();
        if (!M) {
            g_gl_ctrlParam.pasteState = SDK_MEMORY_ALLOCATE_ERR;
            return SDK_MEMORY_ALLOCATE_ERR;
        }
        // Resizes the 256x256 mask to the paste size, one byte per pixel.
        const int maskState = facek::resizeBilinear(f.mask, M, 256, 256, W, H, 256, W, 1);
        background.reset(static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(W) * c * H)));
        uint8_t* G = background.get();
        if (!G) {
            g_gl_ctrlParam.pasteState = SDK_MEMORY_ALLOCATE_ERR;
            return SDK_MEMORY_ALLOCATE_ERR;
        }
        // A background that does not lie wholly inside the image fails the copy.
        const int copyState = facek::copyRect(dst, G, imgW * c, imgH, W * c, H, imgW * c, W * c, W * c,
                                              H, c * dx, dy, 0, 0);
        const int64_t t0 = faceutil::nowUs();
        // Never blend with a mask or background that was not filled.
        const int blendState = maskState == SDK_SUCCESS && copyState == SDK_SUCCESS
                                   ? facek::alphaFusionPlane4(P, G, M, P, W, H, W * c, W * c, W, W * c)
                                   : SDK_SUCCESS;
        faceutil::logStepTime("postprocess_mask_alphaFusion", t0);
        // A blend that could not have its memory fails the face; one whose
        // background lies partly outside the image is skipped.
        if (maskState == SDK_MEMORY_ALLOCATE_ERR || blendState == SDK_MEMORY_ALLOCATE_ERR) {
            LMVE_LOGE("pasteFaceRoi_rgba face %d mask blend without memory: mask=%d, blend=%d", faceIdx, maskState,
                      blendState);
            g_gl_ctrlParam.pasteState = SDK_MEMORY_ALLOCATE_ERR;
            return SDK_MEMORY_ALLOCATE_ERR;
        }
        if (maskState != SDK_SUCCESS || copyState != SDK_SUCCESS || blendState != SDK_SUCCESS)
            LMVE_LOGE("pasteFaceRoi_rgba face %d mask blend skipped: mask=%d, background=%d, blend=%d", faceIdx,
                      maskState, copyState, blendState);
    }
    const int64_t t0 = faceutil::nowUs();
    // The feather is 5% of the face rect's width, truncated, so a rect 200 wide feathers 10
    // pixels.
    const int fw = static_cast<int>(f.rect.width * 0.05);
    int state;
    // The feathered paste keeps to the image itself where the patch reaches past it.
    if (P != dst && fw >= 0 && fw <= W / 2 && fw <= H / 2) {
        state = facek::smoothPatch(P, dst, W, H, imgW, imgH, W * c, imgW * 4, dx, dy, fw, 4);
    } else {
        state = SDK_INVALID_ARGUMENT_ERR;
    }
    g_gl_ctrlParam.pasteState = state;
    faceutil::logStepTime("postprocess_smoothPatch", t0);
    return state;
}

// Pastes every restored face of an out record into the image, largest rect first, and stops at the
// first failure. An empty, finished or canceled record returns success without pasting. Progress
// lands in FaceIndexPasted and allFaceProcessed, and the status in pasteState.
int ZEDERuzaRuzuraz::pasteGallery(Image* image, void* pInOutParam) {
    if (!pInOutParam) {
        LMVE_LOGD("in-out put param is null. pInOutParam=%p", pInOutParam);
        return SDK_INVALID_ARGUMENT_ERR;
    }
    if (!image) {
        LMVE_LOGD("input image is null. inputImg=%p", static_cast<void*>(image));
        return SDK_IMAGE_BASE_ERR;
    }
    if (image->format != IMAGE_FORMAT_RGBA8888) {
        LMVE_LOGD("input image format is wrong. inputImg->format=%d", image->format);
        return SDK_IMAGE_FORMAT_ERR;
    }
    // The pointer is read as the out record itself, not as a request record.
    auto* out = static_cast<sFaceAIGCGalleryOutParam*>(pInOutParam);
    g_gl_ctrlParam.pasteState = 0;
    LMVE_LOGI("ZEDERuzaRuzuraz:%s pasteGallery inputImg p=%p wh=(%d,%d), sc=(%d, %d), plane0_size=%d, plane1_size=%d, format=%d",
              kVersion, image->planes[0].data, image->imageWidth, image->imageHeight, image->planes[0].stride,
              image->planes[0].scanLine, image->planes[0].planeSize, image->planes[1].planeSize, image->format);
    LMVE_LOGI("ZEDERuzaRuzuraz pasteGallery outParam: face num=%d, scale=%f, FaceIndexPasted=%d, allFacePasted=%d",
              out->faceNum, out->scale, out->FaceIndexPasted, out->allFaceProcessed);
    if (out->faceNum < 1 || !out->faces) {
        LMVE_LOGD("have no face. faceNum=%d, outParam->faces=%p", out->faceNum, static_cast<void*>(out->faces));
        return SDK_SUCCESS;
    }
    // Set by this function's own last full run. setGalleryParam clears it when processGallery
    // refills the record.
    if (out->allFaceProcessed) {
        LMVE_LOGD("AIGC processGallery have done. outParam->allFaceProcessed=%d", out->allFaceProcessed);
        return SDK_SUCCESS;
    }
    if (out->canceled) {
        LMVE_LOGD("AIGC paste cancel. outParam->canceled=%d", out->canceled);
        return SDK_SUCCESS;
    }
    // pasteState was just zeroed, so skipping returns success.
    if (g_gl_ctrlParam.skipPasteFlag) return g_gl_ctrlParam.pasteState;
    // Limited to the size of the local order arrays.
    const int n = std::min(out->faceNum, kFaceListCapacity);
    int index[kFaceListCapacity], area[kFaceListCapacity];
    for (int k = 0; k < n; ++k) {
        index[k] = k;
        area[k] = out->faces[k].rect.width * out->faces[k].rect.height;
    }
    // A bubble sort by descending area, so larger faces go down first and smaller ones end up on
    // top. Areas 100, 400 and 250 give the order 1, 2, 0, and equal areas keep their original
    // order.
    for (int p = 0; p + 1 < n; ++p)
        for (int k = 0; k + 1 < n - p; ++k)
            if (area[k] < area[k + 1]) {
                std::swap(area[k], area[k + 1]);
                std::swap(index[k], index[k + 1]);
            }
    for (int k = 0; k < n; ++k) {
        const int st = pasteFaceRoi_rgba(image, index[k], out);
        g_gl_ctrlParam.pasteState = st;
        if (st != 0) {
            LMVE_LOGI("pasteGallery faceid=%d pasteFaceRoi fail, state=%d", index[k], st);
            break;
        }
        out->faces[index[k]].pasted = 1;
        out->FaceIndexPasted = k;  // the last face of the order that was pasted
    }
    // Finished only when every face in the order was pasted without failure. With three faces and
    // a failure at the third, FaceIndexPasted stays 1 and the flag stays 0.
    out->allFaceProcessed = (g_gl_ctrlParam.pasteState == 0 && out->FaceIndexPasted == n - 1) ? 1 : 0;
    return g_gl_ctrlParam.pasteState;
}
