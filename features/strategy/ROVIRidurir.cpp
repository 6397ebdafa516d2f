#include "ROVIRidurir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "ALGOGalloc.h"
#include "BGSR.h"
#include "CancelSignal.h"
#include "FaceAIGCGalleryParam.h"
#include "GalleryObserver.h"
#include "LogPrintf.h"
#include "PatchOps.h"
#include "RevaVadaUtil.h"
#include "SDKStatusCode.h"
#include "StatusOf.h"
#include "VYRALoad.h"
#include "ZEDERuzaRuzuraz.h"
#include "faceDet.h"

namespace {
constexpr const char* kVersion = "2.02.03";
constexpr int kMaxFaces = 10;
constexpr int kMaxOcclusion = 296;
// Landmarks of the detector's layout taken, in this order, as the eight points.
constexpr int kPointLandmarks[8] = {183, 184, 111, 204, 203, 0, 36, 108};

// Byte offsets inside one vendor face record (stride 4712 bytes).
constexpr size_t kRecordStride = 4712;
constexpr size_t kOffYaw = 0x14;
constexpr size_t kOffPitch = 0x18;
constexpr size_t kOffRoll = 0x1C;
constexpr size_t kOffPoints = 0x60;
constexpr size_t kOffVisibility = 0x1060;
constexpr size_t kOffLandmarkCount = 0x1260;

template <typename T>
T readField(const uint8_t* rec, size_t off) {
    T v;
    std::memcpy(&v, rec + off, sizeof(T));
    return v;
}

// Coordinate (axis 0: x, 1: y) of the k-th of the eight landmarks taken.
float pointCoord(const uint8_t* rec, int k, int axis) {
    return readField<float>(rec, kOffPoints + 8 * static_cast<size_t>(kPointLandmarks[k]) + 4 * static_cast<size_t>(axis));
}

// How far past the frame a detector value may lie. A real detector reports
// faces cut by the frame's edge, larger than the frame, with landmarks
// guessed beyond it, but no face several frames away. The face stage's box
// arithmetic adds up some thirty of these values (times the box scale),
// which stays within int up to 2^24 pixels.
constexpr double kReachFrames = 4.0;
constexpr double kReachPixels = 16777216.0;

// Whether v lies within the frame side `side` widened by the reach on both
// ends (false for NaN).
bool withinReach(double v, int side) {
    const double lo = std::max(-kReachFrames * side, -kReachPixels);
    const double hi = std::min((kReachFrames + 1.0) * side, kReachPixels);
    return v >= lo && v <= hi;
}

// Whether a record can become a face of the list: box edges and the eight
// landmarks within reach of the input frame and, scaled as the list takes
// them, of the output frame; finite angles. Its box sides and scaled values
// then fit in int.
bool recordInReach(const uint8_t* rec, int inW, int inH, int outW, int outH, float sx, float sy) {
    const int inSide[2] = {inW, inH}, outSide[2] = {outW, outH};
    const float scale[2] = {sx, sy};
    for (int k = 0; k < 4; ++k) {
        const int32_t edge = readField<int32_t>(rec, 4 * static_cast<size_t>(k));
        if (!withinReach(edge, inSide[k % 2]) ||
            !withinReach(scale[k % 2] * static_cast<float>(edge), outSide[k % 2]))
            return false;
    }
    for (int k = 0; k < 8; ++k)
        for (int axis = 0; axis < 2; ++axis) {
            const float v = pointCoord(rec, k, axis);
            if (!withinReach(v, inSide[axis]) || !withinReach(v * scale[axis], outSide[axis])) return false;
        }
    return std::isfinite(readField<float>(rec, kOffYaw)) && std::isfinite(readField<float>(rec, kOffPitch)) &&
           std::isfinite(readField<float>(rec, kOffRoll));
}

void logRecordLeftOut(int index, const uint8_t* rec) {
    float p[16];
    for (int k = 0; k < 16; ++k) p[k] = pointCoord(rec, k / 2, k % 2);
    LMVE_LOGW("detector face %d left out, beyond any frame: box (%d, %d, %d, %d), yaw %g, pitch %g, roll %g, "
              "points (%g, %g) (%g, %g) (%g, %g) (%g, %g) (%g, %g) (%g, %g) (%g, %g) (%g, %g)",
              index, readField<int32_t>(rec, 0), readField<int32_t>(rec, 4), readField<int32_t>(rec, 8),
              readField<int32_t>(rec, 12), readField<float>(rec, kOffYaw), readField<float>(rec, kOffPitch),
              readField<float>(rec, kOffRoll), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10],
              p[11], p[12], p[13], p[14], p[15]);
}

// Status name for a log line; values outside the table (such as the face
// detector's own results) have none, and %s must not get a null pointer.
const char* statusName(int status) {
    const char* name = statusToString(status);
    return name ? name : "(null)";
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Raises a count for the duration of a scope, on every way out.
struct ScopedCount {
    explicit ScopedCount(std::atomic<int32_t>& c) : count(c) { count.fetch_add(1); }
    ~ScopedCount() { count.fetch_sub(1); }
    std::atomic<int32_t>& count;
};

// Runs a clean-up on every way out of a scope, exceptions included.
template <typename F>
struct AtExit {
    F f;
    ~AtExit() { f(); }
};
template <typename F>
AtExit(F) -> AtExit<F>;

// Takes down a stage made with LMVE_CREATE and leaves its pointer null.
template <typename Stage>
void destroyStage(Stage*& stage) {
    stage->uninit();
    LMVE_UNREGISTER(stage);
    delete stage;
    stage = nullptr;
}
}  // namespace

ROVIRidurir::ROVIRidurir()
    : vyraLoad(nullptr), mWorkflowService(), mZEDERuzaRuzuraz(nullptr), mFaceDetector(nullptr), mBgsr(nullptr) {}

ROVIRidurir::~ROVIRidurir() { uninit(); }

const char* ROVIRidurir::getVersion() { return kVersion; }

int ROVIRidurir::init() {
    // What was built before a throw stays in the members for uninit().
    try {
        return initStages();
    } catch (const std::bad_alloc&) {
        LMVE_LOGE("ROVIRidurir init: out of memory");
        return SDK_MEMORY_ALLOCATE_ERR;
    } catch (...) {
        LMVE_LOGE("ROVIRidurir init: unexpected exception");
        return 1;
    }
}

int ROVIRidurir::initStages() {
    mUtils.startProcessTime();
    CancelSignal::intialing.store(true);
    mWorkflowService = nullptr;
    mZEDERuzaRuzuraz = nullptr;
    mFaceDetector = nullptr;
    mBgsr = nullptr;
    LMVE_LOGI("Lumivane version: %s", kVersion);

    mZEDERuzaRuzuraz = new (std::nothrow) ZEDERuzaRuzuraz();
    if (!mZEDERuzaRuzuraz) {
        LMVE_LOGE("mZEDERuzaRuzuraz is nullptr!");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    LMVE_CREATE(mZEDERuzaRuzuraz);
    mZEDERuzaRuzuraz->setCancelFlag(&mCancel);
    if (mZEDERuzaRuzuraz->init() != 0) {
        LMVE_LOGE("mZEDERuzaRuzuraz init err");
        destroyStage(mZEDERuzaRuzuraz);
        return 1;
    }

    mFaceDetector = new (std::nothrow) FaceDetect();
    if (!mFaceDetector) {
        LMVE_LOGE("mFaceDetector is nullptr!");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    LMVE_CREATE(mFaceDetector);
    if (mFaceDetector->init(nullptr) != 0) {
        LMVE_LOGE("mFaceDetector init err");
        destroyStage(mFaceDetector);
        return 1;
    }

    // The engine's own allocations can fail too: a service that cannot be
    // built fails the initialisation like one that does not start.
    const int workflow = lmve::statusOf([&]() -> int {
        mWorkflowService = createWorkflowService();
        if (mWorkflowService.get() == nullptr) {
            LMVE_LOGE("createWorkflowService failed");
            return SDK_MEMORY_ALLOCATE_ERR;
        }
        // The service cannot run tiles unless it initialised and started.
        if (mWorkflowService->init() != 0) {
            LMVE_LOGE("workflow service init failed");
            return 1;
        }
        if (configureWorkflow() != 0) return -1;
        if (mWorkflowService->startup() != 0) {
            LMVE_LOGE("workflow service startup failed");
            return 1;
        }
        return 0;
    });
    if (workflow != 0) return workflow;

    vyraLoad = new (std::nothrow) VYRA::VYRALoad();
    if (!vyraLoad || !vyraLoad->GetInitState()) {
        LMVE_LOGE("vyraLoad is nullptr!");
        return 1;
    }

    mBgsr = new (std::nothrow) Bgsr(mWorkflowService.get());
    if (!mBgsr) {
        LMVE_LOGE("mBgsr is nullptr!");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    LMVE_CREATE(mBgsr);
    mBgsr->setCancelFlag(&mCancel);
    const int ret = mBgsr->init(vyraLoad);
    if (ret != 0) {
        LMVE_LOGE("Bgsr init err: %s", statusName(ret));
        return 1;
    }
    mUtils.endProcessTime("ROVIRidurir init");
    CancelSignal::intialing.store(false);
    return 0;
}

int ROVIRidurir::configureWorkflow() {
    WorkflowService* svc = mWorkflowService.get();
    if (!svc) return -1;
    // Each operator is held from its construction on: one that cannot be
    // made or registered leaks none of the others.
    return lmve::statusOf([&] {
        const smart_pointer<WorkflowOp> ops[] = {
            new (std::nothrow) CPUPatchCopyRectOp(svc, 0),
            new (std::nothrow) CPUPatchCopyAndMergeOp(svc, 1),
            new (std::nothrow) CPUPatchMergeOp(svc, 2),
            new (std::nothrow) NPUPatchInferenceOp(svc, 3),
            new (std::nothrow) CPUPatchOutputDequantOp(svc, 4),
            new (std::nothrow) CPUPatchRGBF32ToNV21Op(svc, 5),
            new (std::nothrow) CPUPatchRGBF32MaskFusionToNV21Op(svc, 6),
            new (std::nothrow) CPUPatchNV21ToRGBOp(svc, 7),
        };
        int ret = 0;
        for (const smart_pointer<WorkflowOp>& op : ops)
            if (!op || svc->registerOp(op.get()) != 0) ret = -1;
        return ret;
    }, -1, -1);
}

void ROVIRidurir::uninit() {
    if (mWorkflowService.get()) {
        mWorkflowService->stop();
        mWorkflowService->destroy();
    }
    if (mFaceDetector) {
        destroyStage(mFaceDetector);
    }
    if (mBgsr) {
        destroyStage(mBgsr);
    }
    if (mZEDERuzaRuzuraz) {
        destroyStage(mZEDERuzaRuzuraz);
    }
    if (vyraLoad) {
        delete vyraLoad;
        vyraLoad = nullptr;
    }
}

std::mutex& ROVIRidurir::requestLock() {
    static std::mutex lock;
    return lock;
}

int ROVIRidurir::process(Image* pInImage, Image* pOutImage, bool cameraMode, float exposureTime, float zoomValue,
                         int iso) {
    // Counted before the wait, so a cancel or a shut-down sees a waiting request too.
    ScopedCount inFlight(mInFlight);
    ScopedCount count(CancelSignal::process_num);
    LMVE_GALLERY_OBSERVE(RequestQueued, this);
    std::lock_guard<std::mutex> serial(requestLock());
    try {
        return processImpl(pInImage, pOutImage, cameraMode, exposureTime, zoomValue, iso);
    } catch (const std::bad_alloc&) {
        LMVE_LOGE("ROVIRidurir process: out of memory");
        return SDK_MEMORY_ALLOCATE_ERR;
    } catch (...) {
        LMVE_LOGE("ROVIRidurir process: unexpected exception");
        return SDK_PROCESS_ERROR;
    }
}

int ROVIRidurir::processImpl(Image* pInImage, Image* pOutImage, bool cameraMode, float exposureTime,
                             float zoomValue, int iso) {
    if (!pInImage || !pOutImage || !mFaceDetector || !mBgsr || !mZEDERuzaRuzuraz) return SDK_PROCESS_ERROR;
    LMVE_LOGD("pInimage->imageWidth=%d, pInimage->imageHeight=%d, stride=%d, scanLine=%d, format=%d",
              pInImage->imageWidth, pInImage->imageHeight, pInImage->planes[0].stride, pInImage->planes[0].scanLine,
              pInImage->format);
    LMVE_LOGD("pOutImage->imageWidth=%d, pOutImage->imageHeight=%d, stride=%d, scanLine=%d, format=%d",
              pOutImage->imageWidth, pOutImage->imageHeight, pOutImage->planes[0].stride,
              pOutImage->planes[0].scanLine, pOutImage->format);
    mUtils.startProcessTime();
    mTimes = GalleryStageTimes();
    const auto tStart = std::chrono::steady_clock::now();
    auto tStage = tStart;
    const int hostOutFormat = pOutImage->format;
    // The stages write 8-bit RGBA; a 10-bit output is converted back at the end.
    const bool outIs10Bit = hostOutFormat == IMAGE_FORMAT_RGBA1010102;
    // The host's record keeps its format whatever way the request ends.
    AtExit restoreFormat{[&]() { pOutImage->format = hostOutFormat; }};

    Image* work = static_cast<Image*>(LMVE_MALLOC(sizeof(Image)));
    if (!work) {
        LMVE_LOGE("work image ALGO_MEM_MALLOC error");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    std::memset(work, 0, sizeof(Image));
    work->planes[0].data = nullptr;
    auto releaseWork = [&]() {
        releaseImageData(work);
        work = nullptr;
    };
    AtExit releaseWorkOnThrow{[&]() {
        if (work) releaseWork();
    }};

    Image* in = pInImage;
    if (pInImage->format == IMAGE_FORMAT_RGBA1010102) {
        prepareImageData(work, IMAGE_FORMAT_RGBA8888, pInImage->imageWidth, pInImage->imageHeight,
                         pInImage->planes[0].stride, std::max(pInImage->planes[0].scanLine, pInImage->imageHeight));
        if (!work->planes[0].data) {
            releaseWork();
            return SDK_MEMORY_ALLOCATE_ERR;
        }
        ConvertRGBA1010102ToRGBA8888(pInImage, work);
        LMVE_LOGD("convert 1010102");
        in = work;
    }
    if (outIs10Bit) pOutImage->format = IMAGE_FORMAT_RGBA8888;

    auto convertBack = [&]() {
        if (outIs10Bit) {
            ConvertRGBA8888ToRGBA1010102(pOutImage, nullptr);
            pOutImage->format = IMAGE_FORMAT_RGBA1010102;
        }
    };

    int ret = mFaceDetector->infer(static_cast<unsigned char*>(in->planes[0].data), in->imageWidth,
                                   in->imageHeight, in->planes[0].stride, in->planes[0].scanLine);
    const int faceCount = (ret == 0) ? mFaceDetector->mFaceCount : 0;
    LMVE_LOGI("ROVIRidurir Face detection orientation=%d, face_count=%d", 0, faceCount);
    mUtils.getProcessTime("ROVIRidurirTime facedetect process");
    mTimes.detectMs = msSince(tStage);
    if (ret != 0) {
        LMVE_LOGE("mFaceDetector process err: %s", statusName(ret));
        releaseWork();
        return ret;
    }

    CancelSignal::cancel.store(false);
    bool cancelled = false;
    tStage = std::chrono::steady_clock::now();
    ret = mBgsr->process(in, pOutImage, &cancelled);
    mTimes.bgsrMs = msSince(tStage);
    mTimes.tilesMs = mBgsr->stageTimes().tilesMs;
    mTimes.mergeMs = mBgsr->stageTimes().mergeMs;
    mTimes.correctionMs = mBgsr->stageTimes().correctionMs;
    mTimes.resizeMs = mBgsr->stageTimes().resizeMs;
    if (ret != 0) {
        LMVE_LOGE("mBgsr process err: %s", statusName(ret));
        releaseWork();
        return ret;
    }
    mUtils.getProcessTime("ROVIRidurirTime bgsr process");

    auto endWithoutFaces = [&]() {
        LMVE_LOGD("no face pass aigcface");
        convertBack();
        mTimes.totalMs = msSince(tStart);
        releaseWork();
        return 0;
    };
    if (faceCount <= 0 || !mFaceDetector->mFaceResult) return endWithoutFaces();

    const float sx = static_cast<float>(static_cast<uint32_t>(pOutImage->imageWidth)) /
                     static_cast<float>(static_cast<uint32_t>(in->imageWidth));
    const float sy = static_cast<float>(static_cast<uint32_t>(pOutImage->imageHeight)) /
                     static_cast<float>(static_cast<uint32_t>(in->imageHeight));
    const uint8_t* records = reinterpret_cast<const uint8_t*>(mFaceDetector->mFaceResult);
    // Of the first ten records, those no frame can hold are left out; the
    // others keep their order and their index in the detector's result.
    int recordOf[kMaxFaces];
    int faceNum = 0;
    for (int i = 0; i < std::min(faceCount, kMaxFaces); ++i) {
        const uint8_t* rec = records + kRecordStride * static_cast<size_t>(i);
        if (recordInReach(rec, in->imageWidth, in->imageHeight, pOutImage->imageWidth, pOutImage->imageHeight, sx,
                          sy))
            recordOf[faceNum++] = i;
        else
            logRecordLeftOut(i, rec);
    }
    if (faceNum == 0) return endWithoutFaces();
    LMVE_LOGD("inParam.faceNum: %d", faceNum);
    auto* faces = static_cast<sFaceAIGCGalleryProcessFace*>(
        LMVE_MALLOC(sizeof(sFaceAIGCGalleryProcessFace) * static_cast<size_t>(faceNum)));
    if (!faces) {
        LMVE_LOGE("inParam.faces ALGO_MEM_MALLOC error");
        releaseWork();
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    std::memset(faces, 0, sizeof(sFaceAIGCGalleryProcessFace) * static_cast<size_t>(faceNum));
    for (int j = 0; j < faceNum; ++j) {
        const int i = recordOf[j];
        const uint8_t* rec = records + kRecordStride * static_cast<size_t>(i);
        sFaceAIGCGalleryProcessFace& f = faces[j];
        const int32_t left = readField<int32_t>(rec, 0), top = readField<int32_t>(rec, 4);
        const int32_t right = readField<int32_t>(rec, 8), bottom = readField<int32_t>(rec, 12);
        f.faceID = i;
        f.rect.x = static_cast<int32_t>(sx * static_cast<float>(left));
        f.rect.y = static_cast<int32_t>(sy * static_cast<float>(top));
        f.rect.width = static_cast<int32_t>(sx * static_cast<float>(right - left));
        f.rect.height = static_cast<int32_t>(sy * static_cast<float>(bottom - top));
        for (int k = 0; k < 8; ++k) {
            f.points[2 * k] = static_cast<int32_t>(pointCoord(rec, k, 0) * sx);
            f.points[2 * k + 1] = static_cast<int32_t>(pointCoord(rec, k, 1) * sy);
        }
        f.yaw = readField<float>(rec, kOffYaw);
        f.pitch = readField<float>(rec, kOffPitch);
        f.roll = readField<float>(rec, kOffRoll);
        const int32_t lmCount = readField<int32_t>(rec, kOffLandmarkCount);
        const int nOcc = std::max(0, std::min(lmCount, kMaxOcclusion));
        for (int k = 0; k < nOcc; ++k) f.occlusion[k] = (rec[kOffVisibility + k] != 1) ? 1 : 0;
        // The record holds 296 flags; a larger count is no layout the face
        // stage knows and must not make it read past them.
        f.landmarkNum = std::max(0, std::min(lmCount, kMaxOcclusion));
        f.processed = 0;
        LMVE_LOGD("inParam points[%d]:(%d, %d), (%d, %d), (%d, %d), (%d, %d), (%d, %d)", i, f.points[0],
                  f.points[1], f.points[2], f.points[3], f.points[4], f.points[5], f.points[6], f.points[7],
                  f.points[8], f.points[9]);
    }

    sFaceAIGCGalleryInParam inParam;
    std::memset(&inParam, 0, sizeof(inParam));
    inParam.faceNum = faceNum;
    inParam.orientation = 0;
    inParam.faces = faces;
    inParam.iso = iso;
    inParam.cameraMode = cameraMode ? 1 : 0;
    inParam.zoomValue = zoomValue;
    inParam.scale = 1.0f;
    inParam.exposureTime = exposureTime;
    sFaceAIGCGalleryParam param{&inParam, nullptr};

    auto releaseFaces = [&]() {
        const int released = mFaceDetector->releaseDetectResult();
        releaseGalleryParam(nullptr);
        LMVE_FREE(faces);
        faces = nullptr;
        return released;
    };
    AtExit releaseFacesOnThrow{[&]() {
        if (!faces) return;
        mZEDERuzaRuzuraz->releaseFaceInfoMemory();
        releaseFaces();
    }};
    // Records the detector could not take back stay held until its next
    // detection; the request reports that with the detector's own result.
    auto finish = [&](int status) {
        const int released = releaseFaces();
        releaseWork();
        return status != 0 ? status : released;
    };

    if (!cancelled && !CancelSignal::raised(&mCancel)) {
        tStage = std::chrono::steady_clock::now();
        ret = mZEDERuzaRuzuraz->processGallery(pOutImage, &param, in);
        mZEDERuzaRuzuraz->releaseFaceInfoMemory();
        if (ret != 0) {
            LMVE_LOGE("REVAVada processImage failed: %s", statusName(ret));
            return finish(ret);
        }
        mUtils.getProcessTime("revavada process");
        // A face whose crop, restoration or warp back failed ended the face
        // loop with its status; the paste still places the larger faces, but
        // the request reports that status, not the paste's missing patch.
        const int restoreStatus = getGalleryCtrlParam()->processState;
        ret = mZEDERuzaRuzuraz->pasteGallery(pOutImage, param.outParam);
        if (restoreStatus != 0) {
            LMVE_LOGE("REVAVada restore face failed: %s", statusName(restoreStatus));
            return finish(restoreStatus);
        }
        if (ret != 0) {
            LMVE_LOGE("REVAVada pasteImage failed: %s", statusName(ret));
            return finish(ret);
        }
        mUtils.getProcessTime("revavada pasteGallery");
        mTimes.facesMs = msSince(tStage);
    }
    convertBack();
    mUtils.endProcessTime("lumivane process");
    mTimes.totalMs = msSince(tStart);
    return finish(0);
}
