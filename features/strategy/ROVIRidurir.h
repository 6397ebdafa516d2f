#pragma once
// The object behind the host's handle: builds the long-lived parts of the
// library, runs one request end to end, and takes everything down again.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "ImageOperation.h"
#include "RGBA1010102.h"
#include "Utils.h"
#include "WorkflowService.h"

namespace VYRA {
class VYRALoad;
}
class ZEDERuzaRuzuraz;
class FaceDetect;
class Bgsr;

// Wall times of the last request, in milliseconds.
struct GalleryStageTimes {
    double detectMs = 0;
    double bgsrMs = 0;
    double tilesMs = 0;
    double mergeMs = 0;
    double correctionMs = 0;
    double resizeMs = 0;
    double facesMs = 0;
    double totalMs = 0;
};

class ROVIRidurir {
public:
    ROVIRidurir();
    ~ROVIRidurir();
    ROVIRidurir(const ROVIRidurir&) = delete;
    ROVIRidurir& operator=(const ROVIRidurir&) = delete;

    int init();
    int configureWorkflow();
    int process(Image* pInImage, Image* pOutImage, bool cameraMode, float exposureTime, float zoomValue,
                int iso);
    void uninit();
    const char* getVersion();
    const GalleryStageTimes& stageTimes() const { return mTimes; }

    // One request at a time in the whole process, across handles: the face
    // stage works in process-wide records. Initialisation and shut-down hold
    // it too, since they make and free those records.
    static std::mutex& requestLock();
    // Process calls on this object that have not returned, waiting ones included.
    int requestsInFlight() const { return mInFlight.load(); }
    // Shut-down: every request of this object, running or still waiting,
    // stops at its next cancel point. Other handles' requests are not touched.
    void cancelRequests() { mCancel.store(true); }

private:
    int initStages();
    int processImpl(Image* pInImage, Image* pOutImage, bool cameraMode, float exposureTime, float zoomValue,
                    int iso);

    VYRA::VYRALoad* vyraLoad;
    smart_pointer<WorkflowService> mWorkflowService;
    ZEDERuzaRuzuraz* mZEDERuzaRuzuraz;
    FaceDetect* mFaceDetector;
    Bgsr* mBgsr;
    lmve::Utils mUtils;
    GalleryStageTimes mTimes;
    std::atomic<int> mInFlight{0};
    std::atomic<bool> mCancel{false};
};
