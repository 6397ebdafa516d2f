#include "BGSR.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "ALGOGalloc.h"
#include "BgsrKernels.h"
#include "BufferPool.h"
#include "CancelSignal.h"
#include "DevicePath.h"
#include "FramePasses.h"
#include "LogPrintf.h"
#include "PatchOps.h"
#include "RevaVadaUtil.h"
#include "SDKStatusCode.h"
#include "StatusOf.h"
#include "VYRALoad.h"

namespace {
constexpr const char* kModelDir = "/odm/etc/camera/dizudozov_lumivane/models";
constexpr const char* kModelFile = "RRDBNet_sm8750.bin";
constexpr int kPoolQueue = 1;
constexpr int kPoolBuffers = 4;

// Status name for a log line; values outside the table (such as the face
// detector's own results) have none, and %s must not get a null pointer.
const char* statusName(int status) {
    const char* name = statusToString(status);
    return name ? name : "(null)";
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Frees the tracked buffers of one request on every return.
struct TrackedBuffers {
    std::vector<void*> blocks;
    void* take(size_t bytes) {
        // Room for the entry first, so a block once allocated is always listed;
        // without it the block is not taken.
        if (blocks.size() == blocks.capacity() && lmve::statusOf([&] {
                blocks.reserve(2 * blocks.size() + 8);
                return 0;
            }) != 0)
            return nullptr;
        void* p = LMVE_MALLOC(bytes);
        if (p) blocks.push_back(p);
        return p;
    }
    void release(void* p) {
        auto it = std::find(blocks.begin(), blocks.end(), p);
        if (it != blocks.end()) {
            LMVE_FREE(*it);
            blocks.erase(it);
        }
    }
    ~TrackedBuffers() {
        for (void* p : blocks) LMVE_FREE(p);
    }
};
}  // namespace


Bgsr::Bgsr(WorkflowService* service) : service_(service) {
    merger_ = new (std::nothrow) PatchMergeRGBU8();
    if (merger_) LMVE_CREATE(merger_);
}

Bgsr::~Bgsr() {
    uninit();
    service_ = nullptr;
    outputTensor2_.reset();
    inputTensor2_.reset();
    interpreter2_.reset();
    outputTensor_.reset();
    inputTensor_.reset();
    interpreter_.reset();
}

int Bgsr::init(VYRA::VYRALoad* loader) {
    LMVE_LOGD("BGSR start init...");
    // The constructor's merger could not be had: the object is incomplete.
    if (!merger_) return SDK_MEMORY_ALLOCATE_ERR;
    vyraLoad_ = loader;
    inited_ = 0;
    const int ret = modelInit();
    if (ret != 0) {
        LMVE_LOGE("Bgsr init err: %s", statusName(ret));
        return SDK_INIT_ERROR;
    }
    inited_ = 1;
    if (merger_) merger_->init();
    return 0;
}

int Bgsr::modelInit() {
    if (!vyraLoad_) {
        LMVE_LOGE("vyraLoad_ is deleted!");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    // What a failed load leaves behind goes at uninit.
    return lmve::statusOf([&]() -> int {
        char path[256];
        snprintf(path, sizeof(path), "%s/%s", lmve::devicePath(kModelDir).c_str(), kModelFile);
        interpreter_ = vyraLoad_->CreateInterpreterBase();
        if (!interpreter_) {
            LMVE_LOGE("Bgsr init failed!");
            return SDK_INIT_ERROR;
        }
        VYRA::SettingPlus settings(2, 3, 0, 100, 0);
        if (interpreter_->CreateSession(path, 1, &modelSession_, &settings, 2048) != 0) {
            LMVE_LOGE("Bgsr init failed!");
            return SDK_INIT_ERROR;
        }
        LMVE_LOGD("Bgsr successfully loads model=%s", path);
        return 0;
    }, SDK_INIT_ERROR);
}

void Bgsr::uninit() {
    LMVE_LOGD("Bgsr start uninit");
    if (merger_) {
        LMVE_UNREGISTER(merger_);
        delete merger_;
        merger_ = nullptr;
    }
    if (rgbBuffer_) LMVE_FREE(rgbBuffer_);
    if (accumBuffer_) LMVE_FREE(accumBuffer_);
    rgbBuffer_ = nullptr;
    accumBuffer_ = nullptr;
    if (inited_ == 1) {
        inputTensor_.reset();
        outputTensor_.reset();
        if (interpreter_) {
            interpreter_->ReleaseSession(modelSession_);
            interpreter_.reset();
        }
        modelSession_ = nullptr;
        inputTensor2_.reset();
        outputTensor2_.reset();
        if (interpreter2_) {
            interpreter2_->ReleaseSession(modelSession2_);
            interpreter2_.reset();
        }
        modelSession2_ = nullptr;
        inited_ = 0;
    } else {
        LMVE_LOGD("Bgsr has not been inited");
    }
    bufferWidth_ = bufferHeight_ = 0;
    LMVE_LOGD("Bgsr uninit done");
}

bool Bgsr::prepareMergeBuffers(int width, int height) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (pixels != static_cast<int64_t>(bufferWidth_) * bufferHeight_) {
        if (rgbBuffer_) LMVE_FREE(rgbBuffer_);
        if (accumBuffer_) LMVE_FREE(accumBuffer_);
        rgbBuffer_ = nullptr;
        accumBuffer_ = nullptr;
    }
    if (pixels > 0) {
        if (!rgbBuffer_) {
            rgbBuffer_ = static_cast<uint8_t*>(LMVE_MALLOC(static_cast<size_t>(pixels) * 3));
            bgsr::adviseHugePages(rgbBuffer_, static_cast<size_t>(pixels) * 3);
        }
        if (!accumBuffer_) {
            const size_t bytes = static_cast<size_t>(pixels) * 12 * sizeof(float);
            accumBuffer_ = static_cast<float*>(LMVE_MALLOC(bytes));
            bgsr::adviseHugePages(accumBuffer_, bytes);
        }
    }
    if (rgbBuffer_ && accumBuffer_) {
        bufferWidth_ = width;
        bufferHeight_ = height;
        return true;
    }
    bufferWidth_ = bufferHeight_ = 0;
    return false;
}

int Bgsr::prepareTiles(std::vector<TileInfo>& tiles, int& cols, int& rows, int width, int height) {
    return bgsr::layTileGrid(tiles, cols, rows, width, height);
}

int Bgsr::tileDispatchPipelineRGB(Image* rgb, std::vector<TileInfo>& tiles, int cols, int rows, int width,
                                  int height, bool* cancelled) {
    LMVE_LOGD("inputImg->imageWidth=%d, inputImg->imageHeight=%d,inputImg->planes[0].stride=%d, "
              "inputImg->planes[0].scanLine=%d, format=%d",
              rgb->imageWidth, rgb->imageHeight, rgb->planes[0].stride, rgb->planes[0].scanLine, rgb->format);
    if (rgb->planes[0].data != rgbBuffer_)
        std::memcpy(rgbBuffer_, rgb->planes[0].data, static_cast<size_t>(width) * 3 * height);
    if (!service_) return SDK_PROCESS_ERROR;
    smart_pointer<WorkflowSession> session;
    smart_pointer<BufferPool> pool;
    // Nothing is queued yet: a session or pool that cannot be had ends the
    // dispatch here.
    const int made = lmve::statusOf([&]() -> int {
        session = service_->createSession();
        if (!session) {
            LMVE_LOGE("Bgsr createSession failed");
            return SDK_PROCESS_ERROR;
        }
        pool = new (std::nothrow) BufferPool();
        if (!pool) return SDK_MEMORY_ALLOCATE_ERR;
        pool->clear();
        pool->configure(kPoolQueue, kPoolBuffers, BUFFER_MEM_HEAP, 16, 1, BUF_FMT_C1_8, true);
        // The queue makes what buffers it can; one that made none would wait
        // for ever at the first tile, and a short one is memory running out
        // all the same, so the request stops here.
        const int owned = pool->ownedCount(kPoolQueue);
        if (owned < kPoolBuffers) {
            LMVE_LOGE("Bgsr patch pool made %d of %d buffers", owned, kPoolBuffers);
            return SDK_MEMORY_ALLOCATE_ERR;
        }
        return 0;
    });
    if (made != 0) return made;

    TileRunState state;
    state.handleCancel = handleCancel_;
    int status = 0;
    int seq = 0;
    try {
        // A tile that failed fails the request: no more tiles are queued.
        for (int i = 0; i < rows && status == 0 && !state.failed.load(); ++i) {
            for (int j = 0; j < cols && !state.failed.load(); ++j) {
                TileInfo* t = &tiles[static_cast<size_t>(i) * cols + j];
                // The output record is made first: a failure then leaves no
                // half-built chain behind.
                auto* outRec = static_cast<TilePatch*>(LMVE_MALLOC(sizeof(TilePatch)));
                if (!outRec) {
                    LMVE_LOGE("patchOutput ALGO_MEM_MALLOC error");
                    status = SDK_MEMORY_ALLOCATE_ERR;
                    break;
                }
                *outRec = TilePatch{t, nullptr};
                Buffer* buffer = pool->dequeue(kPoolQueue);
                void* mem = nullptr;
                if (!buffer || buffer->lock(0, &mem) != 0 || !mem) {
                    LMVE_FREE(outRec);
                    if (buffer) pool->enqueue(buffer);
                    LMVE_LOGE("Bgsr patch pool failed");
                    status = SDK_MEMORY_ALLOCATE_ERR;
                    break;
                }
                auto* inRec = static_cast<TilePatch*>(mem);
                *inRec = TilePatch{t, nullptr};

                // All three tasks exist before the chain is queued, so an
                // allocation failure never leaves a partial chain behind.
                auto* copy = new (std::nothrow) PatchCopyRectOpTask(session.get(), OpTypePatchCopyRect);
                auto* infer = new (std::nothrow) PatchInferenceOpTask(session.get(), OpTypePatchInference);
                auto* merge = new (std::nothrow) PatchMergeOpTask(session.get(), OpTypePatchMerge);
                if (!copy || !infer || !merge) {
                    delete copy;
                    delete infer;
                    delete merge;
                    LMVE_FREE(outRec);
                    pool->enqueue(buffer);
                    LMVE_LOGE("Bgsr tile task allocation failed");
                    status = SDK_MEMORY_ALLOCATE_ERR;
                    break;
                }
                copy->mLoader = vyraLoad_;
                copy->mModelSession = modelSession_;
                copy->mSrcImage = rgbBuffer_;
                copy->mOutPatch = inRec;
                copy->mSrcWidth = width;
                copy->mSrcHeight = height;
                copy->mSrcStride = 3 * width;
                copy->mTile = t;

                infer->mLoader = vyraLoad_;
                infer->mModelSession = modelSession_;
                infer->mModelSession2 = modelSession2_;
                infer->mInterpreter = interpreter_;
                infer->mInterpreter2 = interpreter2_;
                infer->mInPatch = inRec;
                infer->mOutPatch = outRec;
                infer->mPool = pool.get();
                infer->mBuffer = buffer;
                infer->mRunState = &state;

                merge->mMergeMode = 0;
                merge->mPatch = outRec;
                merge->mRunState = &state;
                merge->mMergeSeq = seq++;
                PatchMergeParams& p = merge->mParams;
                p.src = nullptr;
                p.dst = accumBuffer_;
                p.x = 2 * t->startX;
                p.y = 2 * t->startY;
                p.width = 2 * (t->endX - t->startX);
                p.height = 2 * (t->endY - t->startY);
                p.srcStride = kPatchOutStride;
                p.overlayLeft = std::min(2 * t->overlayLeft, p.width);
                p.overlayRight = std::min(2 * t->overlayRight, p.width);
                p.overlayTop = std::min(2 * t->overlayTop, p.height);
                p.overlayBottom = std::min(2 * t->overlayBottom, p.height);
                p.dstWidth = 2 * width;
                p.dstHeight = 2 * height;
                p.dstStride = 24 * width;

                // Held here until the session has them: a failed add then
                // frees all three (the merge task its output record) instead
                // of leaking them.
                smart_pointer<WorkflowTask> holdCopy(copy), holdInfer(infer), holdMerge(merge);
                try {
                    session->add(copy);
                } catch (...) {
                    pool->enqueue(buffer);
                    throw;
                }
                session->append(infer);
                session->append(merge);
            }
        }
    } catch (...) {
        // Whatever was queued still runs to its end in the flush below.
        LMVE_LOGE("Bgsr tile dispatch interrupted");
        status = SDK_MEMORY_ALLOCATE_ERR;
    }
    // Every queued chain finishes before the pool, the grid and the buffers
    // they point at can go.
    session->flush();
    service_->run(session.get());
    pool->clear();
    if (state.mergesDone() != seq) {
        LMVE_LOGE("Bgsr merged %d of %d tiles", state.mergesDone(), seq);
        if (status == 0) status = SDK_PROCESS_ERROR;
    }
    times_.mergeMs = state.mergeMs();
    if (cancelled && state.cancelled.load()) *cancelled = true;
    if (status == 0 && state.failed.load() && !state.cancelled.load()) {
        status = state.firstStatus.load() != 0 ? state.firstStatus.load() : SDK_PROCESS_ERROR;
        LMVE_LOGE("Bgsr a tile failed %d", status);
    }
    return status;
}

int Bgsr::tileDispatchSerialRGB(Image* rgb, std::vector<TileInfo>& tiles, int cols, int rows, int width,
                                 int height) {
    if (rows < 1 || cols < 1) return 0;
    if (!rgbBuffer_ || !accumBuffer_ || !merger_ || width < 1 || height < 1 ||
        static_cast<int64_t>(width) * height > static_cast<int64_t>(bufferWidth_) * bufferHeight_ ||
        tiles.size() < static_cast<size_t>(rows) * cols)
        return SDK_INVALID_ARGUMENT_ERR;
    if (rgb && rgb->planes[0].data)
        std::memcpy(rgbBuffer_, rgb->planes[0].data, static_cast<size_t>(width) * 3 * height);
    if (!interpreter_ || !vyraLoad_) return SDK_INVALID_ARGUMENT_ERR;
    // The same tensors as the pipeline's inference (16-bit samples), made on
    // first use, so a frame gives the pipeline's accumulator.
    const int made = lmve::statusOf([&] {
        if (!inputTensor_)
            inputTensor_ = vyraLoad_->CreateInputTensorBase(modelSession_, kTensorInBytes, 0, VYRA::HalideBackend0,
                                                            VYRA::HalideTypeCode2, nullptr, -1, false);
        if (!outputTensor_)
            outputTensor_ = vyraLoad_->CreateOutputTensorBase(modelSession_, kTensorOutBytes, 0,
                                                              VYRA::HalideBackend0, VYRA::HalideTypeCode10, nullptr,
                                                              -1, false);
        return 0;
    });
    if (made != 0) return made;
    if (!inputTensor_ || !outputTensor_ || !inputTensor_->GetData() || !outputTensor_->GetData())
        return SDK_INVALID_ARGUMENT_ERR;
    std::unique_ptr<uint8_t[]> patch(new (std::nothrow) uint8_t[kPatchInBytes]);
    std::unique_ptr<uint8_t[]> result(new (std::nothrow) uint8_t[kPatchOutBytes]);
    if (!patch || !result) return SDK_MEMORY_ALLOCATE_ERR;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const TileInfo& t = tiles[static_cast<size_t>(i) * cols + j];
            const int tw = t.endX - t.startX, th = t.endY - t.startY;
            if (tw < 1 || th < 1 || tw > 448 || th > 448 || t.startX < 0 || t.startY < 0 || t.endX > width ||
                t.endY > height) {
                LMVE_LOGE("Copy tile failed %d", SDK_INVALID_ARGUMENT_ERR);
                return SDK_INVALID_ARGUMENT_ERR;
            }
            // Zero padding to the right and below, as the copy-rect operator leaves it.
            std::memset(patch.get(), 0, kPatchInBytes);
            for (int r = 0; r < th; ++r)
                std::memcpy(patch.get() + static_cast<size_t>(r) * kPatchInStride,
                            rgbBuffer_ + (static_cast<size_t>(t.startY + r) * width + t.startX) * 3,
                            static_cast<size_t>(3 * tw));
            if (bgsr::inferPatch(*interpreter_, modelSession_, inputTensor_, outputTensor_, patch.get(),
                                 result.get()) != 0) {
                LMVE_LOGE("Bgsr execute err");
                return SDK_PROCESS_ERROR;
            }
            // The merge of the pipeline: the doubled tile into the doubled frame.
            PatchMergeParams p{};
            p.src = result.get();
            p.dst = accumBuffer_;
            p.x = 2 * t.startX;
            p.y = 2 * t.startY;
            p.width = 2 * tw;
            p.height = 2 * th;
            p.srcStride = kPatchOutStride;
            p.overlayLeft = std::min(2 * t.overlayLeft, p.width);
            p.overlayRight = std::min(2 * t.overlayRight, p.width);
            p.overlayTop = std::min(2 * t.overlayTop, p.height);
            p.overlayBottom = std::min(2 * t.overlayBottom, p.height);
            p.dstWidth = 2 * width;
            p.dstHeight = 2 * height;
            p.dstStride = 24 * width;
            if (merger_->process(&p) != 0) return SDK_MEMORY_ALLOCATE_ERR;
        }
    }
    return 0;
}

int Bgsr::process(Image* input, Image* output, bool* cancelled) {
    try {
        return processImpl(input, output, cancelled);
    } catch (const std::bad_alloc&) {
        return SDK_MEMORY_ALLOCATE_ERR;
    } catch (...) {
        return SDK_PROCESS_ERROR;
    }
}

int Bgsr::processImpl(Image* input, Image* output, bool* cancelledOut) {
    bool cancelled = false;
    if (cancelledOut) *cancelledOut = false;
    if (!input || !output || !input->planes[0].data || !output->planes[0].data) return SDK_INVALID_ARGUMENT_ERR;
    LMVE_LOGD("inputImg->imageWidth=%d, inputImg->imageHeight=%d, inputImg->planes[0].stride=%d, "
              "inputImg->scanLine=%d, format=%d",
              input->imageWidth, input->imageHeight, input->planes[0].stride, input->planes[0].scanLine,
              input->format);
    if (inited_ != 1) {
        const int ret = modelInit();
        if (ret != 0) {
            LMVE_LOGE("BGSR process err: %s", statusName(ret));
            return SDK_INIT_ERROR;
        }
        inited_ = 1;
    }
    const int w = input->imageWidth, h = input->imageHeight;
    // The low-frequency correction needs a quarter-size plane of at least one
    // pixel: a smaller frame is a bad argument, not a failed allocation.
    if (w < 4 || h < 4) return SDK_INVALID_ARGUMENT_ERR;
    const size_t W = 2 * static_cast<size_t>(w), H = 2 * static_cast<size_t>(h);
    TrackedBuffers bufs;
    if (!prepareMergeBuffers(w, h)) {
        LMVE_LOGE("Failed to allocate RGB buffer");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    // The input is repacked straight into the tiles' RGB copy, which the
    // low-frequency pass reads as well: one pass instead of a repack into a
    // request buffer and a copy of it. The whole-frame passes run in bands
    // of rows on all cores.
    uint8_t* const rgbIn = rgbBuffer_;
    Image rgb;
    std::memset(&rgb, 0, sizeof(rgb));
    lmve::setImage(&rgb, rgbIn, w, h, 3 * w, h, IMAGE_FORMAT_RGB888);
    const auto* inRGBA = static_cast<uint8_t*>(input->planes[0].data);
    bgsr::forEachBand(h, 1, [&](int y0, int y1) {
        split_merge_RGBA(const_cast<uint8_t*>(inRGBA) + static_cast<size_t>(y0) * w * 4,
                         rgbIn + static_cast<size_t>(y0) * w * 3, nullptr, w, y1 - y0, false);
    });
    bgsr::forEachBand(static_cast<int>(H), 1, [&](int y0, int y1) {
        const size_t rowFloats = W * 3;
        std::memset(accumBuffer_ + y0 * rowFloats, 0, (y1 - y0) * rowFloats * sizeof(float));
    });

    times_ = BgsrStageTimes();
    auto t0 = std::chrono::steady_clock::now();
    std::vector<TileInfo> tiles;
    int cols = 0, rows = 0;
    if (prepareTiles(tiles, cols, rows, w, h) != 0) {
        LMVE_LOGE("Bgsr tile grid ALGO_MEM_MALLOC error");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    int ret = tileDispatchPipelineRGB(&rgb, tiles, cols, rows, w, h, &cancelled);
    times_.tilesMs = msSince(t0);
    if (ret != 0) {
        LMVE_LOGE("Bgsr dispatch tiles failed %d", ret);
        return ret;
    }
    if (cancelled || CancelSignal::raised(handleCancel_)) {
        if (cancelledOut) *cancelledOut = true;
        return 0;
    }

    t0 = std::chrono::steady_clock::now();
    auto* rgbResult = static_cast<uint8_t*>(bufs.take(W * H * 3));
    if (!rgbResult) {
        LMVE_LOGE("RGBRotateBuffer ALGO_MEM_MALLOC error");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    bgsr::adviseHugePages(rgbResult, W * H * 3);
    bgsr::forEachBand(static_cast<int>(H), 1, [&](int y0, int y1) {
        const size_t at = static_cast<size_t>(y0) * W * 3;
        bgsr::floatsToBytes(accumBuffer_ + at, rgbResult + at, static_cast<size_t>(y1 - y0) * W * 3);
    });

    const int qw = static_cast<int>(w * 0.25), qh = static_cast<int>(h * 0.25);
    const size_t qn = static_cast<size_t>(qw) * qh * 3;
    auto* lowIn = qn ? static_cast<uint8_t*>(bufs.take(qn)) : nullptr;
    if (!lowIn) {
        LMVE_LOGE("low_freq_in ALGO_MEM_MALLOC error");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    auto* lowInBlur = static_cast<uint16_t*>(bufs.take(qn * 2));
    if (!lowInBlur) {
        LMVE_LOGE("low_freq_in_blur ALGO_MEM_MALLOC error");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    auto* lowOut = static_cast<uint8_t*>(bufs.take(qn));
    if (!lowOut) {
        LMVE_LOGE("low_freq_out ALGO_MEM_MALLOC error");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    auto* lowOutBlur = static_cast<uint16_t*>(bufs.take(qn * 2));
    if (!lowOutBlur) {
        LMVE_LOGE("low_freq_out_blur ALGO_MEM_MALLOC error");
        return SDK_MEMORY_ALLOCATE_ERR;
    }
    // Quarter-size copy, widened and blurred twice. A failed resize fails the
    // request: the correction must not read a plane that was never written.
    // A plane narrower than the 11x11 window is refused by the filter and
    // stays unblurred; a filter without its scratch fails the request.
    auto lowPass = [&](const uint8_t* src, int sw, int sh, uint8_t* low, uint16_t* blur) {
        const int s = bgsr::resizeRGB(src, low, sw, sh, qw, qh);
        if (s != 0) return s;
        for (size_t i = 0; i < qn; ++i) blur[i] = static_cast<uint16_t>(low[i] * 257);
        for (int pass = 0; pass < 2; ++pass) {
            const int f = bgsr::boxFilter11RGB16(blur, qw, qh);
            if (f != 0 && f != SDK_INVALID_ARGUMENT_ERR) return f;
        }
        return 0;
    };
    // The two planes are independent: each gets a thread of its own.
    int lowStatus[2] = {0, 0};
    bgsr::forEachBand(2, 1, [&](int b0, int b1) {
        for (int b = b0; b < b1; ++b)
            lowStatus[b] = b == 0 ? lowPass(rgbIn, w, h, lowIn, lowInBlur)
                                  : lowPass(rgbResult, static_cast<int>(W), static_cast<int>(H), lowOut, lowOutBlur);
    });
    ret = lowStatus[0] != 0 ? lowStatus[0] : lowStatus[1];
    if (ret != 0) {
        LMVE_LOGE("Bgsr low-frequency pass failed %d", ret);
        return ret;
    }
    bgsr::forEachBand(static_cast<int>(H), 8, [&](int y0, int y1) {
        bgsr::correctLowFrequencyRows(rgbResult, w, h, lowInBlur, lowOutBlur, qw, qh, y0, y1);
    });
    bufs.release(lowIn);
    bufs.release(lowInBlur);
    bufs.release(lowOut);
    bufs.release(lowOutBlur);
    times_.correctionMs = msSince(t0);
    if (CancelSignal::raised(handleCancel_)) {
        if (cancelledOut) *cancelledOut = true;
        return 0;
    }

    t0 = std::chrono::steady_clock::now();
    // The bilinear rule treats every channel alike and keeps a constant
    // alpha of 255, so resizing the RGB result into the output and widening
    // it there in place writes the bytes of the RGBA resize, without a
    // full-size RGBA copy of the result.
    auto* dst = static_cast<uint8_t*>(output->planes[0].data);
    ret = bgsr::resizeRGB(rgbResult, dst, static_cast<int>(W), static_cast<int>(H), output->imageWidth,
                          output->imageHeight);
    if (ret == 0) split_merge_RGBA(dst, dst, nullptr, output->imageWidth, output->imageHeight, true);
    times_.resizeMs = msSince(t0);
    if (ret != 0) LMVE_LOGE("Bgsr final resize failed %d", ret);
    return ret;
}
