#pragma once
// Background super-resolution: the frame is cut into 448 x 448 tiles, each
// tile runs copy -> network -> merge on the workflow engine, the merged frame
// is corrected at low frequencies against the input and resized into the
// output image.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ImageOperation.h"
#include "PatchMerge.h"
#include "TileInfo.h"
#include "VyraRuntime.h"
#include "WorkflowService.h"

namespace VYRA {
class VYRALoad;
}

// Wall times of the last request's stages, in milliseconds (merges: time
// spent merging, summed over tiles).
struct BgsrStageTimes {
    double tilesMs = 0;
    double mergeMs = 0;
    double correctionMs = 0;
    double resizeMs = 0;
};

class Bgsr {
public:
    explicit Bgsr(WorkflowService* service);
    ~Bgsr();
    Bgsr(const Bgsr&) = delete;
    Bgsr& operator=(const Bgsr&) = delete;

    int init(VYRA::VYRALoad* loader);
    // The cancel its handle's shut-down raises; the cancel points test it
    // together with the process-wide one.
    void setCancelFlag(const std::atomic<bool>* flag) { handleCancel_ = flag; }
    int modelInit();
    // cancelled (optional) tells the caller that the request stopped on a
    // cancel; the output is then untouched.
    int process(Image* input, Image* output, bool* cancelled = nullptr);
    void uninit();

    bool prepareMergeBuffers(int width, int height);
    // 0, or SDK_MEMORY_ALLOCATE_ERR with an empty grid.
    int prepareTiles(std::vector<TileInfo>& tiles, int& cols, int& rows, int width, int height);
    int tileDispatchPipelineRGB(Image* rgb, std::vector<TileInfo>& tiles, int cols, int rows, int width, int height,
                                bool* cancelled = nullptr);

    // One tile after the other on the calling thread, through the object's
    // own tensors and merger, into the accumulator the pipeline dispatch
    // gives for the same frame; not used by the request road.
    int tileDispatchSerialRGB(Image* rgb, std::vector<TileInfo>& tiles, int cols, int rows, int width, int height);

    // Accumulator of the last request (2w x 2h RGB floats), for tests.
    const float* accumulator() const { return accumBuffer_; }
    const BgsrStageTimes& stageTimes() const { return times_; }

private:
    int processImpl(Image* input, Image* output, bool* cancelled);

    VYRA::VYRALoad* vyraLoad_ = nullptr;
    std::shared_ptr<VYRA::Interpreter> interpreter_;
    std::shared_ptr<VYRA::ITensor> inputTensor_;
    std::shared_ptr<VYRA::ITensor> outputTensor_;
    void* modelSession_ = nullptr;
    std::shared_ptr<VYRA::Interpreter> interpreter2_;
    std::shared_ptr<VYRA::ITensor> inputTensor2_;
    std::shared_ptr<VYRA::ITensor> outputTensor2_;
    void* modelSession2_ = nullptr;
    int32_t inited_ = 0;
    PatchMerge* merger_ = nullptr;
    uint8_t* rgbBuffer_ = nullptr;
    float* accumBuffer_ = nullptr;
    int32_t bufferWidth_ = 0;
    int32_t bufferHeight_ = 0;
    smart_pointer<WorkflowService> service_;
    const std::atomic<bool>* handleCancel_ = nullptr;
    BgsrStageTimes times_;
};
