/*
 * CPU operators for a tiled patch pipeline: copying a tile out of a packed RGB image into a
 * zero-filled patch, merging processed patches into the output, dequantising patch bytes, and
 * converting between float or mask-blended RGB and NV21. Merges reach TileRunState::submitMerge
 * with a sequence number. They are parked in a map and run one at a time, strictly in sequence
 * order, by whichever submitter is currently draining. Every execute returns SDK_SUCCESS for a
 * null task, pins the task for the call, and casts it to the task type of its operator.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#include "ALGOGalloc.h"
#include "LogPrintf.h"
#include "PatchOps.h"
#include "SDKStatusCode.h"
#include "RevaVadaUtil.h"
#include "StatusOf.h"
#include "qel/modes.h"
#include "qel/neon/imgproc/yuv420_to_rgb_v01.h"
#include "qel/neon/neon.h"

// ---- merge ordering -------------------------------------------------------

void TileRunState::submitMerge(int seq, std::function<void()> job) {
    // mLock guards mParked, mNext, mDraining and mMergeMs.
    std::unique_lock<std::mutex> lock(mLock);
    // A merge that cannot be parked never takes its turn: the merges after it
    // stay parked and the request fails.
    if (lmve::statusOf([&] {
            mParked.emplace(seq, std::move(job));
            return 0;
        }) != 0) {
        fail(SDK_MEMORY_ALLOCATE_ERR);
        return;
    }
    // Only one thread drains at a time; any other submitter just parks its job and returns.
    if (mDraining) return;  // the running drainer picks it up in order
    mDraining = true;
    // Runs jobs while the next expected sequence is parked. Example: with mNext = 0, seq 1 arrives
    // first and is only parked. When seq 0 arrives, 0 and then 1 run, and mNext ends at 2.
    for (;;) {
        auto it = mParked.find(mNext);
        if (it == mParked.end()) break;
        // The job is taken out and erased while the lock is held, so it cannot run twice; the lock
        // is then dropped so others can park during the job.
        std::function<void()> run = std::move(it->second);
        mParked.erase(it);
        lock.unlock();
        const auto t0 = std::chrono::steady_clock::now();
        try {
            // An empty job, from a tile without pixels or an abandoned one, still uses up its
            // turn.
            if (run) run();
        } catch (...) {
            // A throwing job fails the request, but mNext still advances so later merges run.
            fail(SDK_PROCESS_ERROR);
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        lock.lock();
        mMergeMs += ms;
        ++mNext;
    }
    // Cleared while the lock is still held after the loop, so a job parked after the last lookup
    // finds mDraining false and drains itself.
    mDraining = false;
}

int TileRunState::statusOfAbandoned(int reason) {
    // Out of memory keeps its own status; every other reason becomes a process error.
    return reason == TaskOutOfMemory ? SDK_MEMORY_ALLOCATE_ERR : SDK_PROCESS_ERROR;
}

double TileRunState::mergeMs() {
    std::lock_guard<std::mutex> lock(mLock);
    return mMergeMs;
}

int TileRunState::mergesDone() {
    std::lock_guard<std::mutex> lock(mLock);
    // Counts turns taken, including empty ones.
    return mNext;
}

// ---- shared helpers -------------------------------------------------------

void Float2U8(unsigned char* output, unsigned char* input, int count, float gain, float offset) {
    outputDequant(output, input, count, gain, offset);
}

namespace bgsr {
namespace {
int roundClamp(float v) {
    // Nearest integer, halves upward, clamped to 0..255 (NaN gives 0). The
    // fraction is taken exactly: v + 0.5f would round 0.49999997f up to 1.
    if (!(v >= 0.0f)) return 0;
    // This also catches +infinity and very large values before the integer conversion below.
    // Example: 254.5 gives 255.
    if (v >= 254.5f) return 255;
    const float f = std::floor(v);
    // Example: 2.5 gives floor 2 and fraction 0.5, so the result is 3; 2.49 gives 2.
    return static_cast<int>(f) + (v - f >= 0.5f ? 1 : 0);
}
uint8_t clampByte(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }
}  // namespace

// Y per pixel uses 15-bit fixed-point weights that sum to 32766, rounded by +16384 >> 15; white
// (255, 255, 255) gives 255. V and U come from the block's channel sums, which are four times the
// mean. The >> 2 divides that back out before the same rounding.
void rgbBlockToNV21(const int rgb[4][3], uint8_t y[4], uint8_t& v, uint8_t& u) {
    int sr = 0, sg = 0, sb = 0;
    for (int p = 0; p < 4; ++p) {
        const int r = rgb[p][0], g = rgb[p][1], b = rgb[p][2];
        y[p] = static_cast<uint8_t>((9797 * r + 19234 * g + 3735 * b + 16384) >> 15);
        sr += r;
        sg += g;
        sb += b;
    }
    // Example: four grey pixels of 100 give sums of 400, weighted total 400 and (400 + 2) >> 2 =
    // 100, which shifts to 0, so V = 128. Pure red 255 gives 128 + 128 = 256, which clampByte cuts
    // to 255.
    const int vv = ((((16384 * sr - 13719 * sg - 2664 * sb + 2) >> 2) + 16384) >> 15) + 128;
    const int uu = ((((-5529 * sr - 10854 * sg + 16384 * sb + 2) >> 2) + 16384) >> 15) + 128;
    v = clampByte(vv);
    u = clampByte(uu);
}

namespace {
// Eight pixels of one row, per channel, as two vectors of four.
struct Row8 {
    // ch[c][0] holds channel c of pixels 0..3 and ch[c][1] that of pixels 4..7.
    int32x4_t ch[3][2];
};

// roundClamp on four lanes, lane for lane the same value (NaN gives 0).
int32x4_t roundClampV(float32x4_t v) {
    const float32x4_t f = vrndmq_f32(v);
    const uint32x4_t up = vcgeq_f32(vsubq_f32(v, f), vdupq_n_f32(0.5f));
    // The comparison lanes are 0 or all ones, which is -1 as signed, so the subtraction adds 1
    // exactly where the fraction is at least 0.5.
    int32x4_t r = vsubq_s32(vcvtq_s32_f32(f), vreinterpretq_s32_u32(up));  // up is all ones: -(-1)
    r = vbslq_s32(vcgeq_f32(v, vdupq_n_f32(254.5f)), vdupq_n_s32(255), r);
    // A NaN lane fails the >= 0 test and becomes 0.
    return vbslq_s32(vcgeq_f32(v, vdupq_n_f32(0.0f)), r, vdupq_n_s32(0));
}

int32x4_t clampByteV(int32x4_t v) { return vmaxq_s32(vminq_s32(v, vdupq_n_s32(255)), vdupq_n_s32(0)); }

// Four 2 x 2 blocks: luma of both rows, then each block's chroma pair from
// its own four pixels, the same arithmetic as rgbBlockToNV21.
void blocks4ToNV21(const Row8 rows[2], uint8_t* y0, uint8_t* y1, uint8_t* vu) {
    for (int r = 0; r < 2; ++r) {
        int32x4_t yv[2];
        for (int h = 0; h < 2; ++h) {
            int32x4_t t = vmulq_n_s32(rows[r].ch[0][h], 9797);
            t = vaddq_s32(t, vmulq_n_s32(rows[r].ch[1][h], 19234));
            t = vaddq_s32(t, vmulq_n_s32(rows[r].ch[2][h], 3735));
            yv[h] = vshrq_n_s32(vaddq_s32(t, vdupq_n_s32(16384)), 15);
        }
        // vqmovun saturates to 16 bits and vmovn keeps the low 8. With channels in 0..255, which
        // both callers supply, Y never exceeds 255, so nothing is lost.
        vst1_u8(r == 0 ? y0 : y1, vmovn_u16(vcombine_u16(vqmovun_s32(yv[0]), vqmovun_s32(yv[1]))));
    }
    int32x4_t sum[3];
    // Adding the two rows and then pairwise-adding adjacent lanes gives the sums of the 2 x 2
    // blocks at columns 0-1, 2-3, 4-5 and 6-7, in that order.
    for (int c = 0; c < 3; ++c)
        sum[c] = vpaddq_s32(vaddq_s32(rows[0].ch[c][0], rows[1].ch[c][0]),
                            vaddq_s32(rows[0].ch[c][1], rows[1].ch[c][1]));
    auto chroma = [](int32x4_t a, int32x4_t b, int32x4_t c, int wa, int wb, int wc) {
        int32x4_t t = vaddq_s32(vaddq_s32(vmulq_n_s32(a, wa), vmulq_n_s32(b, wb)), vmulq_n_s32(c, wc));
        t = vshrq_n_s32(vaddq_s32(t, vdupq_n_s32(2)), 2);
        t = vshrq_n_s32(vaddq_s32(t, vdupq_n_s32(16384)), 15);
        return clampByteV(vaddq_s32(t, vdupq_n_s32(128)));
    };
    int32_t v[4], u[4];
    vst1q_s32(v, chroma(sum[0], sum[1], sum[2], 16384, -13719, -2664));
    vst1q_s32(u, chroma(sum[0], sum[1], sum[2], -5529, -10854, 16384));
    // NV21 order: V then U for each block, giving 8 bytes for the 8 columns.
    for (int k = 0; k < 4; ++k) {
        vu[2 * k] = static_cast<uint8_t>(v[k]);
        vu[2 * k + 1] = static_cast<uint8_t>(u[k]);
    }
}

// Walks the tile's 2 x 2 blocks: row8(row, col, out) gives eight pixels'
// channels while eight columns remain before endX, pixel(row, col, out) one
// pixel's for the blocks after them.
template <typename PixelFn, typename Row8Fn>
void tileToNV21(const TileInfo* tile, uint8_t* dstY, uint8_t* dstVU, int dstStride, PixelFn pixel, Row8Fn row8) {
    // Rows i and i + 1 and columns j and j + 1 are used for every block, so the tile's extents are
    // expected to be even. Chroma row i / 2 has one V, U pair per two columns, at byte j.
    for (int i = tile->startY; i < tile->endY; i += 2) {
        int j = tile->startX;
        // Example: startX 0 and endX 20 give vector blocks at 0 and 8, then scalar blocks at 16
        // and 18.
        for (; j + 8 <= tile->endX; j += 8) {
            Row8 rows[2];
            row8(i, j, rows[0]);
            row8(i + 1, j, rows[1]);
            blocks4ToNV21(rows, dstY + static_cast<ptrdiff_t>(i) * dstStride + j,
                          dstY + static_cast<ptrdiff_t>(i + 1) * dstStride + j,
                          dstVU + static_cast<ptrdiff_t>(i / 2) * dstStride + j);
        }
        for (; j < tile->endX; j += 2) {
            int rgb[4][3];
            const int rows[4] = {i, i, i + 1, i + 1};
            const int cols[4] = {j, j + 1, j, j + 1};
            for (int p = 0; p < 4; ++p) pixel(rows[p], cols[p], rgb[p]);
            uint8_t y[4], v, u;
            rgbBlockToNV21(rgb, y, v, u);
            for (int p = 0; p < 4; ++p)
                dstY[static_cast<ptrdiff_t>(rows[p]) * dstStride + cols[p]] = y[p];
            uint8_t* vu = dstVU + static_cast<ptrdiff_t>(i / 2) * dstStride + j;
            vu[0] = v;
            vu[1] = u;
        }
    }
}
}  // namespace
}  // namespace bgsr

// ---- copy-rect ------------------------------------------------------------

int CPUPatchCopyRectOp::execute(int, int, WorkflowTask* task) {
    if (!task) return SDK_SUCCESS;
    TaskPin pin(task);
    auto* t = static_cast<PatchCopyRectOpTask*>(task);
    try {
        // Ownership passes to the merge through mOutPatch; every failure path below frees it.
        uint8_t* patch = static_cast<uint8_t*>(LMVE_MALLOC(kPatchInBytes));
        if (!patch) {
            LMVE_LOGE("malloc patch buffer failed");
            // The inference still runs and must see that there are no pixels.
            if (t->mOutPatch) *t->mOutPatch = TilePatch{t->mTile, nullptr};
            return SDK_MEMORY_ALLOCATE_ERR;
        }
        // Bytes outside the copied tile stay 0 in the patch.
        std::memset(patch, 0, kPatchInBytes);
        const TileInfo* tile = t->mTile;
        // A stride of 0 means packed rows of 3 bytes per pixel.
        const int s = t->mSrcStride != 0 ? t->mSrcStride : 3 * t->mSrcWidth;
        bool bad = !t->mSrcImage || !tile || t->mSrcWidth < 1 || t->mSrcHeight < 1;
        if (!bad) {
            const int tw = tile->endX - tile->startX, th = tile->endY - tile->startY;
            // The tile must lie inside the source and have at most 448 rows, and each row must fit
            // kPatchInStride. Example: a 1000-pixel-wide source with a tile from x 900 to 1100
            // fails on endX.
            bad = tw < 1 || th < 1 || tw > t->mSrcWidth || 3 * tw > kPatchInStride || th > t->mSrcHeight ||
                  th > 448 || tile->startX < 0 || tile->startX >= t->mSrcWidth || tile->startY < 0 ||
                  tile->startY >= t->mSrcHeight || tile->endX > t->mSrcWidth || tile->endY > t->mSrcHeight ||
                  s < 3 * t->mSrcWidth;
            if (!bad) {
                for (int r = 0; r < th; ++r) {
                    std::memcpy(patch + static_cast<size_t>(r) * kPatchInStride,
                                t->mSrcImage + static_cast<ptrdiff_t>(tile->startY + r) * s + 3 * tile->startX,
                                static_cast<size_t>(3 * tw));
                }
            }
        }
        if (bad) {
            LMVE_FREE(patch);
            LMVE_LOGE("Copy tile failed %d", SDK_INVALID_ARGUMENT_ERR);
            // A patch with null data still reaches the merge, which then gives up only its turn.
            if (t->mOutPatch) *t->mOutPatch = TilePatch{t->mTile, nullptr};
            return SDK_INVALID_ARGUMENT_ERR;
        }
        if (t->mOutPatch) {
            *t->mOutPatch = TilePatch{t->mTile, patch};
        } else {
            // Without a destination nothing would free the buffer, so it is freed here.
            LMVE_FREE(patch);
        }
        return SDK_SUCCESS;
    } catch (...) {
        if (t->mOutPatch) *t->mOutPatch = TilePatch{t->mTile, nullptr};
        return SDK_PROCESS_ERROR;
    }
}

// ---- merges ---------------------------------------------------------------

namespace {
// The merger's status: -1 when its weights could not be allocated.
int runMerge(int mode, const PatchMergeParams* params) {
    if (mode == 0) {
        PatchMergeRGBU8 merger;
        return merger.process(params);
    }
    if (mode == 1) {
        PatchMergeGrayU8 merger;
        return merger.process(params);
    }
    // Any other mode merges nothing and reports success.
    return 0;
}
}  // namespace

void PatchMergeOpTask::freePatch(TilePatch* patch) {
    if (!patch) return;
    // Frees the pixels before the struct that points to them; this also serves as the shared_ptr
    // deleter below.
    LMVE_FREE(patch->data);
    LMVE_FREE(patch);
}

// Frees a patch that execute or abandon never took.
PatchMergeOpTask::~PatchMergeOpTask() { freePatch(mPatch); }

void PatchMergeOpTask::abandon(int reason) {
    freePatch(mPatch);
    mPatch = nullptr;
    if (mRunState) {
        mRunState->fail(TileRunState::statusOfAbandoned(reason));
        // Submits an empty job for this sequence so the merges after it still get their turns.
        mRunState->submitMerge(mMergeSeq, nullptr);
    }
}

int CPUPatchMergeOp::execute(int, int, WorkflowTask* task) {
    if (!task) return SDK_SUCCESS;
    TaskPin pin(task);
    auto* t = static_cast<PatchMergeOpTask*>(task);
    TilePatch* patch = t->mPatch;
    // Taking the patch clears the task's pointer, so the destructor and abandon cannot free it a
    // second time.
    t->mPatch = nullptr;
    TileRunState* state = t->mRunState;
    const int seq = t->mMergeSeq;
    // A patch without pixels is freed here and treated as missing: the result is
    // SDK_INVALID_ARGUMENT_ERR, but an empty turn is still submitted.
    if (patch && !patch->data) {
        LMVE_FREE(patch);
        patch = nullptr;
    }
    const int result = patch ? SDK_SUCCESS : SDK_INVALID_ARGUMENT_ERR;
    try {
        std::function<void()> job;
        if (patch) {
            // The owner frees the patch whenever the job goes, run or not, also
            // when making or parking the job fails (the deleter then runs at once).
            std::shared_ptr<TilePatch> owner(patch, &PatchMergeOpTask::freePatch);
            // Without a preset source, the patch itself is merged at twice the tile's coordinates.
            // Example: a tile at (100, 50) is written at x 200, y 100.
            PatchMergeParams params = t->mParams;
            if (!params.src) {
                params.src = patch->data;
                params.srcStride = kPatchOutStride;
                if (patch->tile) {
                    params.x = 2 * patch->tile->startX;
                    params.y = 2 * patch->tile->startY;
                }
            }
            const int mode = t->mMergeMode;
            // A merge that adds nothing fails the request like a failed inference.
            job = [params, mode, owner, state]() {
                if (runMerge(mode, &params) != 0 && state) state->fail(SDK_MEMORY_ALLOCATE_ERR);
            };
        }
        if (state) {
            // Every tile takes its turn, also one without pixels, so later
            // merges are never held up.
            state->submitMerge(seq, std::move(job));
        } else if (job) {
            // With no run state the merge runs at once on this thread, and no status is recorded.
            job();
        }
    } catch (...) {
        if (state) state->fail(SDK_PROCESS_ERROR);
        return SDK_PROCESS_ERROR;
    }
    return result;
}

int CPUPatchCopyAndMergeOp::execute(int, int, WorkflowTask* task) {
    if (!task) return SDK_SUCCESS;
    TaskPin pin(task);
    auto* t = static_cast<PatchMergeOpTask*>(task);
    try {
        // Uses the task's parameters as they stand, with no patch and no turn order. The result is
        // SDK_SUCCESS whatever the merger returns or throws.
        runMerge(t->mMergeMode, &t->mParams);
    } catch (...) {
    }
    return SDK_SUCCESS;
}

// ---- auxiliary operators --------------------------------------------------

int CPUPatchOutputDequantOp::execute(int, int, WorkflowTask* task) {
    if (!task) return SDK_SUCCESS;
    TaskPin pin(task);
    auto* t = static_cast<PatchOutputDequantOpTask*>(task);
    if (!t->mPatch || !t->mPatch->data) return SDK_INVALID_ARGUMENT_ERR;
    // Dequantises the whole output patch in place.
    Float2U8(t->mPatch->data, t->mPatch->data, kPatchOutBytes, 1.09f, 9.0f);
    return SDK_SUCCESS;
}

int CPUPatchRGBF32ToNV21Op::execute(int, int, WorkflowTask* task) {
    if (!task) return SDK_SUCCESS;
    TaskPin pin(task);
    auto* t = static_cast<PatchRGBF32ToNV21OpTask*>(task);
    // Missing inputs leave the destination untouched and still report success.
    if (!t->mTile || !t->mSrcImage || !t->mDstY || !t->mDstVU) return SDK_SUCCESS;
    const float* src = t->mSrcImage;
    const int w = t->mSrcWidth;
    bgsr::tileToNV21(
        t->mTile, t->mDstY, t->mDstVU, t->mDstStride,
        [&](int r, int c, int out[3]) {
            // The source is packed float RGB with w pixels per row and no separate stride.
            const float* px = src + (static_cast<ptrdiff_t>(r) * w + c) * 3;
            for (int k = 0; k < 3; ++k) out[k] = bgsr::roundClamp(px[k]);
        },
        [&](int r, int c, bgsr::Row8& out) {
            const float* px = src + (static_cast<ptrdiff_t>(r) * w + c) * 3;
            // vld3q_f32 splits 12 floats into R, G and B vectors of 4; two loads cover 8 pixels.
            const float32x4x3_t a = vld3q_f32(px), b = vld3q_f32(px + 12);
            for (int k = 0; k < 3; ++k) {
                out.ch[k][0] = bgsr::roundClampV(a.val[k]);
                out.ch[k][1] = bgsr::roundClampV(b.val[k]);
            }
        });
    return SDK_SUCCESS;
}

int CPUPatchRGBF32MaskFusionToNV21Op::execute(int, int, WorkflowTask* task) {
    if (!task) return SDK_SUCCESS;
    TaskPin pin(task);
    auto* t = static_cast<PatchRGBF32MaskFusionToNV21OpTask*>(task);
    if (!t->mTile || !t->mSrcImage || !t->mOrigImage || !t->mMask || !t->mDstY || !t->mDstVU) return SDK_SUCCESS;
    const int w = t->mSrcWidth;
    bgsr::tileToNV21(
        t->mTile, t->mDstY, t->mDstVU, t->mDstStride,
        [&](int r, int c, int out[3]) {
            const ptrdiff_t idx = static_cast<ptrdiff_t>(r) * w + c;
            const int m = t->mMask[idx];
            for (int k = 0; k < 3; ++k) {
                const int f = bgsr::roundClamp(t->mSrcImage[idx * 3 + k]);
                const int o = t->mOrigImage[idx * 3 + k];
                // m = 0 keeps the original pixel and m = 255 takes the model's. Example: o 100, f
                // 200, m 128 gives (12700 + 25600) / 255 = 150.
                out[k] = (o * (255 - m) + f * m) / 255;
            }
        },
        [&](int r, int c, bgsr::Row8& out) {
            const ptrdiff_t idx = static_cast<ptrdiff_t>(r) * w + c;
            const float32x4x3_t a = vld3q_f32(t->mSrcImage + idx * 3), b = vld3q_f32(t->mSrcImage + idx * 3 + 12);
            const uint8x8x3_t o = vld3_u8(t->mOrigImage + idx * 3);
            const uint16x8_t m = vmovl_u8(vld1_u8(t->mMask + idx));
            const uint16x8_t im = vsubq_u16(vdupq_n_u16(255), m);
            for (int k = 0; k < 3; ++k) {
                const uint16x8_t f = vcombine_u16(vqmovun_s32(bgsr::roundClampV(a.val[k])),
                                                  vqmovun_s32(bgsr::roundClampV(b.val[k])));
                const uint16x8_t o16 = vmovl_u8(o.val[k]);
                // s <= 65025, and floor(s / 255) = (s + (s >> 8) + 1) >> 8 there.
                const uint16x8_t s16 = vmlaq_u16(vmulq_u16(o16, im), f, m);
                // Example: s = 38300 gives 38300 + 149 + 1 = 38450, and >> 8 gives 150, matching
                // the scalar path.
                const uint16x8_t q = vshrq_n_u16(vaddq_u16(vaddq_u16(s16, vshrq_n_u16(s16, 8)), vdupq_n_u16(1)), 8);
                // Widened to 32-bit lanes, the form blocks4ToNV21 takes.
                out.ch[k][0] = vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(q)));
                out.ch[k][1] = vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(q)));
            }
        });
    return SDK_SUCCESS;
}

int CPUPatchNV21ToRGBOp::execute(int, int, WorkflowTask* task) {
    if (!task) return SDK_SUCCESS;
    TaskPin pin(task);
    auto* t = static_cast<PatchNV21ToRGBOpTask*>(task);
    if (!t->mSrcY || !t->mSrcVU || !t->mDstRGB) return SDK_INVALID_ARGUMENT_ERR;
    const int w = t->mWidth, h = t->mHeight;
    if (w < 1 || h < 1) return SDK_INVALID_ARGUMENT_ERR;
    // Odd sizes are refused because each chroma pair covers 2 x 2 pixels.
    if ((w & 1) || (h & 1)) return SDK_ERR_UNSUPPORT;
    // One stride serves both the Y and VU planes; 0 means rows of exactly w bytes.
    const int ys = t->mYUVStride != 0 ? t->mYUVStride : w;
    if (ys < w) return SDK_INVALID_ARGUMENT_ERR;
    const int rs = t->mRGBStride != 0 ? t->mRGBStride : 3 * w;
    if (rs < 3 * w) return SDK_INVALID_ARGUMENT_ERR;
    // BT.601 full-range conversion into 3 channels per pixel.
    qel::neon::imgproc::internal_yuv_to_rgb_v01::yuv420_to_rgb_v01_impl<unsigned char, unsigned char,
                                                                        qel::YUVEncodeStandard::BT601FullRange, 3>(
        t->mSrcY, t->mSrcVU, t->mDstRGB, w, h, ys, ys, rs, nullptr);
    return SDK_SUCCESS;
}
