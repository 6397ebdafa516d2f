/*
 * Runs the super-resolution network on one tile's patch for the workflow service.
 * NPUPatchInferenceOp::execute checks the patch and the shared cancel state, makes the two tensors
 * and calls bgsr::inferPatch, which widens the 8-bit input to 16 bits, runs the session and
 * narrows the output back to bytes. On success the output patch receives the new pixels; on a
 * failure or cancel, drop hands on the tile with null data and records a non-zero status in the
 * TileRunState. Every path ends with giveBack, returning the copied input and the pool buffer that
 * the dispatch waits for.
 */
#include <cstring>
#include <memory>

#include "ALGOGalloc.h"
#include "BufferPool.h"
#include "CancelSignal.h"
#include "LogPrintf.h"
#include "PatchOps.h"
#include "SDKStatusCode.h"
#include "StatusOf.h"
#include "VYRALoad.h"
#include "qel/neon/neon.h"

namespace {
// Input byte b becomes the 16-bit value b * 257 (the byte in both halves).
void widenPatch(const uint8_t* in, uint16_t* out, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const uint8x16_t v = vld1q_u8(in + i);
        // Zipping a vector with itself pairs each byte with its own copy, so each 16-bit lane
        // holds b * 257, matching the scalar tail; 200 becomes 51,400.
        vst1q_u16(out + i, vreinterpretq_u16_u8(vzip1q_u8(v, v)));
        vst1q_u16(out + i + 8, vreinterpretq_u16_u8(vzip2q_u8(v, v)));
    }
    // The patch size, 602,112, is a multiple of 16, so for patches this tail runs zero times.
    for (; i < count; ++i) out[i] = static_cast<uint16_t>(in[i] * 257);
}

// Output byte i is the high byte of 16-bit value i.
void narrowPatch(const uint16_t* in, uint8_t* out, int count) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        // Shifting right by 8 and narrowing keeps the high byte: 0xABCD becomes 0xAB.
        const uint8x8_t lo = vshrn_n_u16(vld1q_u16(in + i), 8);
        const uint8x8_t hi = vshrn_n_u16(vld1q_u16(in + i + 8), 8);
        vst1q_u8(out + i, vcombine_u8(lo, hi));
    }
    for (; i < count; ++i) out[i] = static_cast<uint8_t>(in[i] >> 8);
}
}  // namespace

int bgsr::inferPatch(VYRA::Interpreter& interp, void* session, const std::shared_ptr<VYRA::ITensor>& in,
                     const std::shared_ptr<VYRA::ITensor>& out, const uint8_t* patch, uint8_t* result) {
    // The factories make tensors of exactly the sizes asked for; the runtime
    // offers the library no size query on a tensor.
    if (!in || !out || !in->GetData() || !out->GetData()) return SDK_PROCESS_ERROR;
    widenPatch(patch, static_cast<uint16_t*>(in->GetData()), kPatchInBytes);
    const int ret = lmve::statusOf([&] {
        VYRA::TensorList inputs{in};
        VYRA::TensorList outputs{out};
        return interp.RunSession(session, inputs, outputs);
    });
    // On a failing run, result is left unwritten.
    if (ret != 0) return ret;
    narrowPatch(static_cast<const uint16_t*>(out->GetData()), result, kPatchOutBytes);
    return 0;
}

void PatchInferenceOpTask::giveBack() {
    // Clearing the pointers makes a second giveBack free nothing and enqueue nothing.
    if (mInPatch && mInPatch->data) {
        LMVE_FREE(mInPatch->data);
        mInPatch->data = nullptr;
    }
    Buffer* buffer = mBuffer;
    mBuffer = nullptr;
    if (mPool && buffer) mPool->enqueue(buffer);
}

void PatchInferenceOpTask::drop(int status) {
    // The tile still travels on, but with null data: the next operator gets no pixels.
    if (mOutPatch) *mOutPatch = TilePatch{mInPatch ? mInPatch->tile : nullptr, nullptr};
    // Status 0 is a cancel, which drops the tile without failing the request.
    if (status != 0 && mRunState) mRunState->fail(status);
    giveBack();
}

void PatchInferenceOpTask::abandon(int reason) { drop(TileRunState::statusOfAbandoned(reason)); }

int NPUPatchInferenceOp::execute(int, int, WorkflowTask* task) {
    if (!task) return SDK_SUCCESS;
    // The pin keeps the task alive until execute returns, and deletes it if this was the last
    // reference.
    TaskPin pin(task);
    auto* t = static_cast<PatchInferenceOpTask*>(task);
    TilePatch* inPatch = t->mInPatch;
    TilePatch* outPatch = t->mOutPatch;
    TileRunState* state = t->mRunState;
    TileInfo* tile = inPatch ? inPatch->tile : nullptr;

    // The pool buffer goes back on every path: the dispatch waits for it.
    auto fail = [&](int status) { t->drop(status); };

    try {
        if (!inPatch || !outPatch || !inPatch->data) {
            fail(SDK_PROCESS_ERROR);
            return SDK_SUCCESS;
        }
        // Setting cancelled makes the later tiles of the same dispatch skip their inference too.
        if (CancelSignal::raised(state ? state->handleCancel : nullptr) || (state && state->cancelled.load())) {
            // A cancelled tile contributes nothing; the request stops after the flush.
            if (state) state->cancelled.store(true);
            fail(0);
            LMVE_LOGE("NPU Inference failed %d", SDK_CANCEL_THREAD_ERR);
            return SDK_SUCCESS;
        }
        // The local copy keeps the interpreter alive for the run even if the task's reference is
        // reset meanwhile.
        std::shared_ptr<VYRA::Interpreter> interp = t->mInterpreter;
        if (!t->mLoader || !interp) {
            LMVE_LOGE("Bgsr execute err");
            fail(SDK_PROCESS_ERROR);
            return SDK_PROCESS_ERROR;
        }
        uint8_t* out = static_cast<uint8_t*>(LMVE_MALLOC(kPatchOutBytes));
        if (!out) {
            LMVE_LOGE("Bgsr allocate patch out buffer faile");
            fail(SDK_MEMORY_ALLOCATE_ERR);
            return SDK_MEMORY_ALLOCATE_ERR;
        }
        int ret = SDK_PROCESS_ERROR;
        {
            std::shared_ptr<VYRA::ITensor> inT = t->mLoader->CreateInputTensorBase(
                t->mModelSession, kTensorInBytes, 0, VYRA::HalideBackend0, VYRA::HalideTypeCode2, nullptr, -1, false);
            std::shared_ptr<VYRA::ITensor> outT = t->mLoader->CreateOutputTensorBase(
                t->mModelSession, kTensorOutBytes, 0, VYRA::HalideBackend0, VYRA::HalideTypeCode10, nullptr, -1, false);
            ret = bgsr::inferPatch(*interp, t->mModelSession, inT, outT, inPatch->data, out);
        }
        if (ret != 0) {
            LMVE_FREE(out);
            LMVE_LOGE("Bgsr execute err");
            fail(SDK_PROCESS_ERROR);
            return SDK_PROCESS_ERROR;
        }
        *outPatch = TilePatch{tile, out};
        t->giveBack();
        return SDK_SUCCESS;
    } catch (...) {
        fail(SDK_PROCESS_ERROR);
        return SDK_PROCESS_ERROR;
    }
}
