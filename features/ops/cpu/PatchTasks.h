#pragma once
// Task records and the patch record that travel along one tile's chain.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "PatchMerge.h"
#include "TileInfo.h"
#include "VyraRuntime.h"
#include "WorkflowService.h"

namespace VYRA {
class VYRALoad;
}
class BufferPool;
class Buffer;

// A patch handed from one operator to the next; data null means no pixels.
struct TilePatch {
    TileInfo* tile;
    uint8_t* data;
};

// Shared by the tiles of one dispatch: the request's view of failures and
// cancels, and the fixed order in which merges run.
class TileRunState {
public:
    // Runs job as merge number seq once every earlier merge has run. Never
    // blocks a worker: a merge that comes early is parked and run by the
    // worker that completes its predecessor, so merges neither overlap nor
    // depend on thread timing. A job that throws, or that cannot be parked,
    // fails the state instead.
    void submitMerge(int seq, std::function<void()> job);
    int mergesDone();
    double mergeMs();
    // The request's status for a tile task the engine gave up (a WorkflowTaskEnd).
    static int statusOfAbandoned(int reason);
    // A tile failed with this status; the first one is the request's.
    void fail(int status) {
        int none = 0;
        firstStatus.compare_exchange_strong(none, status);
        failed.store(true);
    }

    std::atomic<bool> failed{false};
    std::atomic<bool> cancelled{false};
    // The cancel of the requesting handle's shut-down (null: none).
    const std::atomic<bool>* handleCancel = nullptr;
    std::atomic<int> firstStatus{0};

private:
    std::mutex mLock;
    int mNext = 0;
    bool mDraining = false;
    std::map<int, std::function<void()>> mParked;
    double mMergeMs = 0;
};

constexpr int kPatchInBytes = 448 * 448 * 3;       // 602,112
constexpr int kPatchInStride = 448 * 3;            // 1,344
constexpr int kPatchOutBytes = 896 * 896 * 3;      // 2,408,448
constexpr int kPatchOutStride = 896 * 3;           // 2,688
constexpr int kTensorInBytes = kPatchInBytes * 2;  // 16-bit values
constexpr int kTensorOutBytes = kPatchOutBytes * 2;

class PatchCopyRectOpTask : public WorkflowTask {
public:
    PatchCopyRectOpTask(WorkflowSession* s, int opType) : WorkflowTask(s, opType) {}
    VYRA::VYRALoad* mLoader = nullptr;
    void* mModelSession = nullptr;
    uint8_t* mSrcImage = nullptr;
    TilePatch* mOutPatch = nullptr;
    int32_t mSrcWidth = 0;
    int32_t mSrcHeight = 0;
    int32_t mSrcStride = 0;
    TileInfo* mTile = nullptr;
};


class PatchInferenceOpTask : public WorkflowTask {
public:
    PatchInferenceOpTask(WorkflowSession* s, int opType) : WorkflowTask(s, opType) {}
    ~PatchInferenceOpTask() override {
        mInterpreter2.reset();
        mInterpreter.reset();
    }
    // Ends the tile's use of its input: frees the copied pixels and gives the
    // pool buffer back (the dispatch may be waiting for it), once.
    void giveBack();
    // The tile goes without an output patch; a non-zero status fails the
    // request (0: a cancel). Its input and buffer are given back.
    void drop(int status);
    // Never run: the tile is dropped with the request's status for the reason.
    void abandon(int reason) override;
    VYRA::VYRALoad* mLoader = nullptr;
    void* mModelSession = nullptr;
    void* mModelSession2 = nullptr;
    std::shared_ptr<VYRA::Interpreter> mInterpreter;
    std::shared_ptr<VYRA::Interpreter> mInterpreter2;
    TilePatch* mInPatch = nullptr;
    TilePatch* mOutPatch = nullptr;
    BufferPool* mPool = nullptr;
    Buffer* mBuffer = nullptr;
    TileRunState* mRunState = nullptr;  // may be null for a client's own tasks
};

class PatchMergeOpTask : public WorkflowTask {
public:
    PatchMergeOpTask(WorkflowSession* s, int opType) : WorkflowTask(s, opType) {}
    // Frees a patch the merge never took (its chain was dropped unrun).
    ~PatchMergeOpTask() override;
    // Never run: the tile fails, its patch goes at once and its turn passes,
    // so the merges after it are not held back.
    void abandon(int reason) override;
    // Frees a patch and its pixels (null: nothing).
    static void freePatch(TilePatch* patch);
    PatchMergeParams mParams{};
    int32_t mMergeMode = 0;
    TilePatch* mPatch = nullptr;  // owned until the merge takes it
    TileRunState* mRunState = nullptr;  // null: merge at once
    int32_t mMergeSeq = 0;
};

class PatchOutputDequantOpTask : public WorkflowTask {
public:
    PatchOutputDequantOpTask(WorkflowSession* s, int opType) : WorkflowTask(s, opType) {}
    TilePatch* mPatch = nullptr;
};

// The destination part shared by the two float RGB to NV21 records; it
// follows each record's own source fields.
struct NV21TileTarget {
    uint8_t* mDstY = nullptr;
    uint8_t* mDstVU = nullptr;
    TileInfo* mTile = nullptr;
    int32_t mSrcWidth = 0;
    int32_t mUnused = 0;
    int32_t mDstStride = 0;
};

struct RGBF32Source {
    float* mSrcImage = nullptr;
};

struct RGBF32MaskFusionSources {
    float* mSrcImage = nullptr;
    uint8_t* mOrigImage = nullptr;
    uint8_t* mMask = nullptr;
};

// Fields in record order: WorkflowTask, then Sources, then the target.
template <typename Sources>
class NV21TileTask : public WorkflowTask, public Sources, public NV21TileTarget {
public:
    NV21TileTask(WorkflowSession* s, int opType) : WorkflowTask(s, opType) {}
};

class PatchRGBF32ToNV21OpTask : public NV21TileTask<RGBF32Source> {
public:
    using NV21TileTask::NV21TileTask;
};

class PatchRGBF32MaskFusionToNV21OpTask : public NV21TileTask<RGBF32MaskFusionSources> {
public:
    using NV21TileTask::NV21TileTask;
};

class PatchNV21ToRGBOpTask : public WorkflowTask {
public:
    PatchNV21ToRGBOpTask(WorkflowSession* s, int opType) : WorkflowTask(s, opType) {}
    uint8_t* mSrcY = nullptr;
    uint8_t* mSrcVU = nullptr;
    uint8_t* mDstRGB = nullptr;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mYUVStride = 0;
    int32_t mRGBStride = 0;
};

// Holds one reference on a task for the duration of an execute.
class TaskPin {
public:
    explicit TaskPin(WorkflowTask* t) : mTask(t) { __atomic_add_fetch(&t->mRefCount, 1, __ATOMIC_ACQ_REL); }
    ~TaskPin() {
        if (__atomic_fetch_add(&mTask->mRefCount, -1, __ATOMIC_ACQ_REL) == 1) delete mTask;
    }
    TaskPin(const TaskPin&) = delete;
    TaskPin& operator=(const TaskPin&) = delete;

private:
    WorkflowTask* mTask;
};
