#pragma once
#include <cstdint>

// One merge of an 8-bit patch into a float accumulator with raised-cosine
// ramps over the overlap bands. Facing ramps of neighbours are complementary,
// so no weight image and no normalisation are needed.
struct PatchMergeParams {
    uint8_t* src;
    float* dst;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t srcStride;
    int32_t overlayLeft;
    int32_t overlayRight;
    int32_t overlayTop;
    int32_t overlayBottom;
    int32_t dstWidth;
    int32_t dstHeight;
    int32_t dstStride;
};

class PatchMerge {
public:
    virtual ~PatchMerge() = default;
    virtual int init() = 0;
    virtual int process(PatchMergeParams const* params) = 0;
    virtual int destroy() = 0;

    static constexpr int kMaxSide = 8192;
};

class PatchMergeRGBU8 : public PatchMerge {
public:
    PatchMergeRGBU8() = default;
    ~PatchMergeRGBU8() override = default;
    int init() override { return 0; }
    int process(PatchMergeParams const* params) override;
    int destroy() override { return 0; }
    int makeOverlayXWeight(PatchMergeParams const* params, float* out);
    int makeOverlayYWeight(PatchMergeParams const* params, float* out);
};

class PatchMergeGrayU8 : public PatchMerge {
public:
    PatchMergeGrayU8() = default;
    ~PatchMergeGrayU8() override = default;
    int init() override { return 0; }
    int process(PatchMergeParams const* params) override;
    int destroy() override { return 0; }
    int makeOverlayXWeight(PatchMergeParams const* params, float* out);
    int makeOverlayYWeight(PatchMergeParams const* params, float* out);
};

namespace bgsr {
// Ramp weights of one axis: pos is the patch's offset in the accumulator,
// len the patch side, dstLen the accumulator side.
void makeAxisWeights(int pos, int len, int dstLen, int rampBefore, int rampAfter, float* out);
}  // namespace bgsr
