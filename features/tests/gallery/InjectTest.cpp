// Allocation failures injected into the background super-resolution request.
// This binary replaces the global operator new: once armed, the n-th
// allocation made on the armed thread throws std::bad_alloc (a nothrow new
// then returns null). Sweeping n from 1 until the request succeeds reaches
// every allocation the request makes on its own thread, including the tile
// dispatch and the final resize's scratch.
#define FAILING_NEW_DEFINE_OPERATORS
#include "AllocationSweep.h"
#include "FailingNew.h"
#include "HostFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "BGSR.h"
#include "BufferPool.h"
#include "BgsrKernels.h"
#include "CancelSignal.h"
#include "FramePasses.h"
#include "PatchOps.h"
#include "ROVIRidurir.h"
#include "SDKStatusCode.h"
#include "VYRALoad.h"
#include "WorkflowService.h"
#include "standin/log_sink.h"
#include "vyra_standin/control.h"

namespace {

using namespace failnew;

// Notes the dispatch's catch line; the sink must not allocate, it runs on the
// armed thread.
std::atomic<int> gInterrupted{0};
void noteLine(int, const char*, const char* text, void*) {
    if (text && std::strstr(text, "Bgsr tile dispatch interrupted")) gInterrupted.fetch_add(1);
}

using Frame = HostFrame;

class BgsrInject : public ::testing::Test {
protected:
    void SetUp() override {
        vyra_standin_reset();
        standin_log_set_sink(&noteLine, nullptr);
        CancelSignal::cancel.store(false);
        loader_ = new VYRA::VYRALoad();
        if (!loader_->GetInitState()) GTEST_SKIP() << "runtime stand-in not found";
        service_ = createWorkflowService();
        ASSERT_NE(service_.get(), nullptr);
        ASSERT_EQ(service_->init(), 0);
        WorkflowService* svc = service_.get();
        smart_pointer<WorkflowOp> ops[] = {new CPUPatchCopyRectOp(svc, 0), new CPUPatchMergeOp(svc, 2),
                                           new NPUPatchInferenceOp(svc, 3)};
        for (auto& op : ops) ASSERT_EQ(svc->registerOp(op.get()), 0);
        ASSERT_EQ(service_->startup(), 0);
        bgsr_ = new Bgsr(svc);
        ASSERT_EQ(bgsr_->init(loader_), 0);
    }
    void TearDown() override {
        delete bgsr_;
        if (service_.get()) {
            service_->stop();
            service_->destroy();
        }
        service_.clear();
        delete loader_;
        EXPECT_EQ(vyra_standin_live_tensors(), 0);
        standin_log_set_sink(nullptr, nullptr);
    }

    VYRA::VYRALoad* loader_ = nullptr;
    smart_pointer<WorkflowService> service_;
    Bgsr* bgsr_ = nullptr;
};

// Six tiles (three by two) through a pool of four buffers; the output keeps
// the input size, so the final resize halves the super-resolved frame.
constexpr int kW = 900, kH = 470;

void fill(Frame& f) {
    uint32_t s = 12345;
    for (size_t i = 0; i < f.buf.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        f.buf[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(s >> 24);
    }
}

// Every allocation of a request on the calling thread fails in turn: the
// request reports a failure each time and never success (a task the group
// queue could not take ends its chain, which the merge count reports), a
// dispatch interrupted part-way lets its queued chains finish before their
// pool, grid and buffers go (ASan sees no use after free and no leak), and
// the next clean request gives the same bytes as before.
TEST_F(BgsrInject, EveryFailedAllocationFailsTheRequest) {
    Frame in(kW, kH), ref(kW, kH), out(kW, kH);
    fill(in);
    ASSERT_EQ(bgsr_->process(&in.img, &ref.img), 0);
    long total = 0;
    {
        Armed count(0);
        ASSERT_EQ(bgsr_->process(&in.img, &out.img), 0);
        total = gCounted.load();
    }
    ASSERT_EQ(out.buf, ref.buf);
    ASSERT_GT(total, 0);
    gInterrupted.store(0);
    long n = 1;
    for (; n <= total + 8; ++n) {
        std::fill(out.buf.begin(), out.buf.end(), 0xA5);
        int status = 0;
        bool fired = false;
        {
            Armed arm(n);
            status = bgsr_->process(&in.img, &out.img);
            fired = gFired.load();
        }
        if (!fired) {
            EXPECT_EQ(status, 0) << "n " << n;
            break;
        }
        EXPECT_TRUE(status == SDK_MEMORY_ALLOCATE_ERR || status == SDK_PROCESS_ERROR)
            << "allocation " << n << " of " << total << ": status " << status;
    }
    // Queue growth follows the workers' pace, so the count varies a little.
    EXPECT_GT(n, total - 8) << "the request made far fewer allocations than counted";
    EXPECT_LE(n, total + 9);
    // At least one failure landed while tiles were queued and in flight.
    EXPECT_GT(gInterrupted.load(), 0);
    EXPECT_EQ(out.buf, ref.buf);
    ASSERT_EQ(bgsr_->process(&in.img, &out.img), 0);
    EXPECT_EQ(out.buf, ref.buf);
}

// A tile pool none of whose buffers could be made has nothing to lend and
// nobody to give one back: the request fails instead of waiting for ever.
TEST_F(BgsrInject, PoolWithoutBuffersFailsTheRequest) {
    Frame in(kW, kH), out(kW, kH);
    fill(in);
    int status = 0;
    {
        Armed arm(SizeToFailEveryTime{sizeof(HeapBuffer)});
        status = bgsr_->process(&in.img, &out.img);
    }
    EXPECT_EQ(status, SDK_MEMORY_ALLOCATE_ERR);
    ASSERT_EQ(bgsr_->process(&in.img, &out.img), 0);
}

// An output size off the kernel's exact ratios takes the general bilinear
// road, whose coefficient tables are allocated.
constexpr int kOW = 700, kOH = 360;

// The final resize's status is the request's: its scratch allocations are the
// request's last on the calling thread, and failing any of them fails the
// request and leaves the output untouched; an output size the resize refuses
// is refused by the request.
TEST_F(BgsrInject, FinalResizeStatusIsReturned) {
    Frame in(kW, kH), ref(kOW, kOH), out(kOW, kOH);
    fill(in);
    ASSERT_EQ(bgsr_->process(&in.img, &ref.img), 0);

    // The resize alone, on the same sizes: its allocations and their sizes.
    std::vector<uint8_t> big(static_cast<size_t>(2 * kW) * 2 * kH * 4, 9);
    std::vector<size_t> resizeSizes;
    {
        Armed count(0);
        const int r = bgsr::resizeRGBA(big.data(), out.buf.data(), 2 * kW, 2 * kH, kOW, kOH);
        const long k = gCounted.load();
        ASSERT_EQ(r, 0);
        ASSERT_GT(k, 0) << "the resize allocates nothing to fail";
        resizeSizes.assign(gSizes, gSizes + k);
    }
    std::vector<size_t> requestSizes;
    {
        Armed count(0);
        ASSERT_EQ(bgsr_->process(&in.img, &out.img), 0);
        const long total = gCounted.load();
        ASSERT_LE(static_cast<size_t>(total), kMaxSizes);
        requestSizes.assign(gSizes, gSizes + total);
    }
    ASSERT_GE(requestSizes.size(), resizeSizes.size());
    ASSERT_TRUE(std::equal(resizeSizes.begin(), resizeSizes.end(), requestSizes.end() - resizeSizes.size()))
        << "the request's last allocations are not the resize's";
    // Each resize allocation is failed by its size, which the request
    // allocates only there: earlier allocations vary with the workers' pace.
    int failed = 0;
    for (size_t bytes : resizeSizes) {
        if (std::count(requestSizes.begin(), requestSizes.end(), bytes) != 1) continue;
        ++failed;
        std::fill(out.buf.begin(), out.buf.end(), 0xA5);
        int status = 0;
        bool fired = false;
        {
            Armed arm(SizeToFail{bytes});
            status = bgsr_->process(&in.img, &out.img);
            fired = gFired.load();
        }
        EXPECT_TRUE(fired) << bytes;
        EXPECT_EQ(status, SDK_MEMORY_ALLOCATE_ERR) << "resize allocation of " << bytes << " bytes";
        EXPECT_TRUE(std::all_of(out.buf.begin(), out.buf.end(), [](uint8_t v) { return v == 0xA5; }))
            << "a failed resize wrote the output";
    }
    EXPECT_GT(failed, 0) << "no resize allocation has a size of its own";

    struct Case {
        int w, h;
    } refused[] = {{0, kOH}, {kOW, 0}, {-4, kOH}};
    for (const Case& c : refused) {
        Image img = out.img;
        img.imageWidth = c.w;
        img.imageHeight = c.h;
        EXPECT_EQ(bgsr_->process(&in.img, &img), SDK_INVALID_ARGUMENT_ERR) << c.w << "x" << c.h;
    }
    ASSERT_EQ(bgsr_->process(&in.img, &out.img), 0);
    EXPECT_EQ(out.buf, ref.buf);
}

// A tile whose merge cannot allocate its weights adds nothing to the frame:
// the request fails with the allocation's status instead of returning a frame
// with a hole, and the next request is whole again.
TEST_F(BgsrInject, FailedMergeFailsTheRequest) {
    Frame in(kW, kH), ref(kW, kH), out(kW, kH);
    fill(in);
    ASSERT_EQ(bgsr_->process(&in.img, &ref.img), 0);
    constexpr size_t kWeightBytes = PatchMerge::kMaxSide * sizeof(float);
    int status = 0;
    bool fired = false;
    {
        Armed arm(SizeToFail{kWeightBytes}, true);
        status = bgsr_->process(&in.img, &out.img);
        fired = gFired.load();
    }
    ASSERT_TRUE(fired) << "no allocation of the merge weights' size";
    EXPECT_EQ(status, SDK_MEMORY_ALLOCATE_ERR);
    ASSERT_EQ(bgsr_->process(&in.img, &out.img), 0);
    EXPECT_EQ(out.buf, ref.buf);
}

// The serial dispatch on the calling thread builds exactly the accumulator
// of the pipeline dispatch: same widened tensors, same doubled merge places.
TEST_F(BgsrInject, SerialDispatchGivesThePipelineAccumulator) {
    Frame in(kW, kH), out(kW, kH);
    fill(in);
    ASSERT_EQ(bgsr_->process(&in.img, &out.img), 0);
    const size_t floats = static_cast<size_t>(2 * kW) * 2 * kH * 3;
    const std::vector<float> pipeline(bgsr_->accumulator(), bgsr_->accumulator() + floats);
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    for (size_t p = 0; p < static_cast<size_t>(kW) * kH; ++p) std::memcpy(&rgb[3 * p], &in.buf[4 * p], 3);
    Image img;
    std::memset(&img, 0, sizeof(img));
    lmve::setImage(&img, rgb.data(), kW, kH, 3 * kW, kH, IMAGE_FORMAT_RGB888);
    std::vector<TileInfo> tiles;
    int cols = 0, rows = 0;
    bgsr_->prepareTiles(tiles, cols, rows, kW, kH);
    ASSERT_GT(cols * rows, 1);
    std::memset(const_cast<float*>(bgsr_->accumulator()), 0, floats * sizeof(float));
    ASSERT_EQ(bgsr_->tileDispatchSerialRGB(&img, tiles, cols, rows, kW, kH), 0);
    EXPECT_EQ(std::memcmp(bgsr_->accumulator(), pipeline.data(), floats * sizeof(float)), 0);
}

// Each function of the tile pipeline that allocates on the calling thread,
// with every one of those allocations failing in turn: the function answers
// with its failure status, and no exception reaches its caller.
TEST_F(BgsrInject, EveryAllocationFailureIsAStatus) {
    Frame in(kW, kH), out(kW, kH);
    fill(in);
    ASSERT_EQ(bgsr_->process(&in.img, &out.img), 0);
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    for (size_t p = 0; p < static_cast<size_t>(kW) * kH; ++p) std::memcpy(&rgb[3 * p], &in.buf[4 * p], 3);
    Image rgbImg;
    std::memset(&rgbImg, 0, sizeof(rgbImg));
    lmve::setImage(&rgbImg, rgb.data(), kW, kH, 3 * kW, kH, IMAGE_FORMAT_RGB888);
    std::vector<TileInfo> tiles, grid;
    int cols = 0, rows = 0, gridCols = 0, gridRows = 0;
    ASSERT_EQ(bgsr_->prepareTiles(grid, gridCols, gridRows, kW, kH), 0);

    // A merge large enough to run in bands, RGB and gray.
    constexpr int kSide = 640;
    std::vector<uint8_t> patch(static_cast<size_t>(kSide) * kSide * 3, 77);
    std::vector<float> acc(static_cast<size_t>(2 * kSide) * 2 * kSide * 3, 0.f);
    const PatchMergeParams rgbMerge{patch.data(), acc.data(), 8, 8, kSide, kSide, 3 * kSide, 40, 40, 40, 40,
                                    2 * kSide, 2 * kSide, 2 * kSide * 12};
    PatchMergeParams grayMerge = rgbMerge;
    grayMerge.width = grayMerge.height = 1100;
    grayMerge.srcStride = 1100;
    grayMerge.dstWidth = grayMerge.dstHeight = 1200;
    grayMerge.dstStride = 1200 * 4;
    PatchMergeRGBU8 rgbMerger;
    PatchMergeGrayU8 grayMerger;

    std::atomic<int> merged{0};
    const std::function<void()> mergeJob = [&] { merged.fetch_add(1); };
    std::vector<uint16_t> blur(static_cast<size_t>(200) * 120 * 3, 1000);
    std::vector<uint8_t> small(static_cast<size_t>(333) * 222 * 4);

    WorkflowService* svc = service_.get();
    Bgsr spare(svc);
    const struct {
        const char* name;
        bool mustFail;
        std::function<int()> call;
    } cases[] = {
        {"PatchMergeRGBU8::process", true, [&] { return rgbMerger.process(&rgbMerge); }},
        {"PatchMergeGrayU8::process", true, [&] { return grayMerger.process(&grayMerge); }},
        {"bgsr::layTileGrid", true,
         [&] {
             std::vector<TileInfo>().swap(tiles);
             return bgsr::layTileGrid(tiles, cols, rows, kW, kH);
         }},
        {"Bgsr::prepareTiles", true,
         [&] {
             std::vector<TileInfo>().swap(tiles);
             return bgsr_->prepareTiles(tiles, cols, rows, kW, kH);
         }},
        {"bgsr::resizeRGB", true, [&] { return bgsr::resizeRGB(rgb.data(), small.data(), kW, kH, 333, 222); }},
        {"bgsr::resizeRGBA", true, [&] { return bgsr::resizeRGBA(in.buf.data(), small.data(), kW, kH, 333, 222); }},
        {"bgsr::boxFilter11RGB16", true, [&] { return bgsr::boxFilter11RGB16(blur.data(), 200, 120); }},
        {"TileRunState::submitMerge", true,
         [&] {
             TileRunState state;
             state.submitMerge(1, mergeJob);
             state.submitMerge(0, mergeJob);
             return state.failed.load() ? state.firstStatus.load() : 0;
         }},
        {"Bgsr::init", true,
         [&] {
             const int s = spare.init(loader_);
             spare.uninit();
             return s;
         }},
        {"Bgsr::tileDispatchPipelineRGB", true,
         [&] { return bgsr_->tileDispatchPipelineRGB(&rgbImg, grid, gridCols, gridRows, kW, kH); }},
        {"Bgsr::tileDispatchSerialRGB", true,
         [&] {
             Bgsr b(svc);
             int s = b.init(loader_);
             if (s == 0 && !b.prepareMergeBuffers(kW, kH)) s = SDK_MEMORY_ALLOCATE_ERR;
             return s != 0 ? s : b.tileDispatchSerialRGB(&rgbImg, grid, gridCols, gridRows, kW, kH);
         }},
    };
    for (const auto& c : cases) {
        const failnew::Sweep s = failnew::sweepAllocations(c.call);
        EXPECT_EQ(s.cleanStatus, 0) << c.name;
        EXPECT_GT(s.allocations, 0) << c.name << " allocates nothing to fail";
        EXPECT_EQ(failnew::sweepFaults(s, c.mustFail), "") << c.name;
    }
}

// The object behind the host's handle, built and taken down with each
// allocation made on the calling thread failing in turn. Some are not needed
// (the detector's information and log calls, the serial variant's merger),
// so only the absence of exceptions (and, under ASan, of leaks) is asked for.
TEST(GalleryInitInject, NoAllocationFailureEscapes) {
    vyra_standin_reset();
    const failnew::Sweep s = failnew::sweepAllocations([] {
        ROVIRidurir r;
        const int status = r.init();
        r.uninit();
        return status;
    });
    CancelSignal::intialing.store(false);
    EXPECT_EQ(s.cleanStatus, 0);
    EXPECT_GT(s.allocations, 0);
    EXPECT_EQ(failnew::sweepFaults(s, false), "");
}

}  // namespace
