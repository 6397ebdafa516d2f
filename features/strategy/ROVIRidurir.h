#pragma once
// The object behind the host's handle: builds the long-lived parts of the
// library, runs one request end to end, and takes everything down again.
#include <cstdint>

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

private:
    int processImpl(Image* pInImage, Image* pOutImage, bool cameraMode, float exposureTime, float zoomValue,
                    int iso);

    VYRA::VYRALoad* vyraLoad;
    smart_pointer<WorkflowService> mWorkflowService;
    ZEDERuzaRuzuraz* mZEDERuzaRuzuraz;
    FaceDetect* mFaceDetector;
    Bgsr* mBgsr;
    lmve::Utils mUtils;
};
