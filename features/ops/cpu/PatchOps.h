#pragma once
// The eight patch operators of the workflow service: copy-rect, inference
// and merge carry the tiles; the other five serve clients that build their
// own tasks.
#include <cstdint>
#include <memory>

#include "PatchTasks.h"
#include "WorkflowService.h"

#define LUMIVANE_PATCH_MIDDLE_OP(Name)                                                            \
    class Name : public WorkflowOp {                                                              \
    public:                                                                                       \
        using WorkflowOp::WorkflowOp;                                                             \
        int init() override { return 0; }                                                         \
        int load() override { return 0; }                                                         \
        int unload() override { return 0; }                                                       \
        int destroy() override { return 0; }                                                      \
    };

LUMIVANE_PATCH_MIDDLE_OP(PatchCopyRectOp)
LUMIVANE_PATCH_MIDDLE_OP(PatchCopyAndMergeOp)
LUMIVANE_PATCH_MIDDLE_OP(PatchMergeOp)
LUMIVANE_PATCH_MIDDLE_OP(PatchInferenceOp)
LUMIVANE_PATCH_MIDDLE_OP(PatchOutputDequantOp)
LUMIVANE_PATCH_MIDDLE_OP(PatchRGBF32ToNV21Op)
LUMIVANE_PATCH_MIDDLE_OP(PatchRGBF32MaskFusionToNV21Op)
LUMIVANE_PATCH_MIDDLE_OP(PatchNV21ToRGBOp)
#undef LUMIVANE_PATCH_MIDDLE_OP

class CPUPatchCopyRectOp : public PatchCopyRectOp {
public:
    CPUPatchCopyRectOp(WorkflowService* s, int id) : PatchCopyRectOp(s, id, OpTypePatchCopyRect, NodeTypeCPU) {}
    int execute(int globalIndex, int localIndex, WorkflowTask* task) override;
};

class CPUPatchCopyAndMergeOp : public PatchCopyAndMergeOp {
public:
    CPUPatchCopyAndMergeOp(WorkflowService* s, int id)
        : PatchCopyAndMergeOp(s, id, OpTypePatchCopyAndMerge, NodeTypeCPU) {}
    int execute(int globalIndex, int localIndex, WorkflowTask* task) override;
};

class CPUPatchMergeOp : public PatchMergeOp {
public:
    CPUPatchMergeOp(WorkflowService* s, int id) : PatchMergeOp(s, id, OpTypePatchMerge, NodeTypeCPU) {}
    int execute(int globalIndex, int localIndex, WorkflowTask* task) override;
};

class NPUPatchInferenceOp : public PatchInferenceOp {
public:
    NPUPatchInferenceOp(WorkflowService* s, int id)
        : PatchInferenceOp(s, id, OpTypePatchInference, NodeTypeNPU1, 1) {}
    int execute(int globalIndex, int localIndex, WorkflowTask* task) override;
};

class CPUPatchOutputDequantOp : public PatchOutputDequantOp {
public:
    CPUPatchOutputDequantOp(WorkflowService* s, int id)
        : PatchOutputDequantOp(s, id, OpTypePatchOutputDequant, NodeTypeCPU) {}
    int execute(int globalIndex, int localIndex, WorkflowTask* task) override;
};

class CPUPatchRGBF32ToNV21Op : public PatchRGBF32ToNV21Op {
public:
    CPUPatchRGBF32ToNV21Op(WorkflowService* s, int id)
        : PatchRGBF32ToNV21Op(s, id, OpTypePatchRGBF32ToNV21, NodeTypeCPU) {}
    int execute(int globalIndex, int localIndex, WorkflowTask* task) override;
};

class CPUPatchRGBF32MaskFusionToNV21Op : public PatchRGBF32MaskFusionToNV21Op {
public:
    CPUPatchRGBF32MaskFusionToNV21Op(WorkflowService* s, int id)
        : PatchRGBF32MaskFusionToNV21Op(s, id, OpTypePatchRGBF32MaskFusionToNV21, NodeTypeCPU) {}
    int execute(int globalIndex, int localIndex, WorkflowTask* task) override;
};

class CPUPatchNV21ToRGBOp : public PatchNV21ToRGBOp {
public:
    CPUPatchNV21ToRGBOp(WorkflowService* s, int id) : PatchNV21ToRGBOp(s, id, OpTypePatchNV21ToRGB, NodeTypeCPU) {}
    int execute(int globalIndex, int localIndex, WorkflowTask* task) override;
};

// Same bytes as the face stage's output dequantisation; no caller in the library.
void Float2U8(unsigned char* output, unsigned char* input, int count, float gain, float offset);

namespace bgsr {
// Runs the super-resolution network on one 448 x 448 RGB patch: the bytes
// widened into the 16-bit input tensor, the high bytes of the 16-bit output
// into the 896 x 896 RGB result. 0 or the failing status.
int inferPatch(VYRA::Interpreter& interp, void* session, const std::shared_ptr<VYRA::ITensor>& in,
               const std::shared_ptr<VYRA::ITensor>& out, const uint8_t* patch, uint8_t* result);
// One 2 x 2 block of the float RGB to NV21 conversions (exposed for tests).
void rgbBlockToNV21(const int rgb[4][3], uint8_t y[4], uint8_t& v, uint8_t& u);
}
