// Full gallery request, 4032 x 3024 in and out, through the exported
// interface; reports the stages' wall times (per request, averaged), the
// peak resident memory of the process and the CPUs it may use.
// Run with LUMIVANE_DEVICE_ROOT=<build>/device_root.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ImageOperation.h"
#include "ROVIRidurir.h"
#include "standin/facedetect_control.h"

extern "C" {
int revaVadaBGSRInitGallery(void** handle, const char* libpath, bool forceCopy);
int revaVadaBgsrProcessGallery(void* handle, void* unused, Image* in, Image* out, bool cameraMode, int iso,
                               float exposureTime, float zoomValue);
int revaVadaBGSRUninitGallery(void* handle);
}

namespace {

// Describes buf as one packed RGBA8888 plane of w x h pixels, with a stride of 4 * w bytes. The
// memset zeroes every field not set here, and data points into buf, which must outlive the Image.
Image makeImage(std::vector<uint8_t>& buf, int w, int h) {
    Image img;
    std::memset(&img, 0, sizeof(img));
    img.imageWidth = w;
    img.imageHeight = h;
    img.numPlane = 1;
    img.format = IMAGE_FORMAT_RGBA8888;
    img.planes[0].width = w;
    img.planes[0].height = h;
    img.planes[0].stride = 4 * w;
    img.planes[0].scanLine = h;
    img.planes[0].planeSize = static_cast<int32_t>(buf.size());
    img.planes[0].data = buf.data();
    return img;
}

void BM_GalleryRequest4032x3024(benchmark::State& state) {
    const int w = 4032, h = 3024;
    // Arg 0 runs without a face and Arg 1 with one.
    const bool withFace = state.range(0) != 0;
    // Clears any faces left by the previous argument's run before this one's box is added.
    stface_standin_reset();
    if (withFace) stface_standin_add_face(1700, 1100, 2300, 1800, 0.f, 0.f, 0.f, 1.f);
    void* handle = nullptr;
    // Without a handle there is nothing to run, so the benchmark is skipped with a hint about the
    // device root.
    if (revaVadaBGSRInitGallery(&handle, nullptr, false) != 0) {
        state.SkipWithError("initialisation failed (is LUMIVANE_DEVICE_ROOT set?)");
        return;
    }
    std::vector<uint8_t> inBuf(static_cast<size_t>(w) * h * 4), outBuf(inBuf.size());
    std::mt19937 rng(1);
    // Fixed-seed random input, the same for both arguments.
    for (auto& b : inBuf) b = static_cast<uint8_t>(rng());
    Image in = makeImage(inBuf, w, h), out = makeImage(outBuf, w, h);
    GalleryStageTimes sum;
    int runs = 0;
    double firstMs = 0;
    for (auto _ : state) {
        // Every request uses cameraMode false, iso 100, exposure 0.01 and zoom 1.0.
        const int rc = revaVadaBgsrProcessGallery(handle, nullptr, &in, &out, false, 100, 0.01f, 1.0f);
        if (rc != 0) {
            state.SkipWithError("request failed");
            break;
        }
        // The handle is the ROVIRidurir object itself. Its stage times describe only the latest
        // request, which is why they are summed here.
        const GalleryStageTimes& t = static_cast<ROVIRidurir*>(handle)->stageTimes();
        if (runs == 0) firstMs = t.totalMs;
        sum.totalMs += t.totalMs;
        sum.bgsrMs += t.bgsrMs;
        sum.detectMs += t.detectMs;
        sum.tilesMs += t.tilesMs;
        sum.mergeMs += t.mergeMs;
        sum.correctionMs += t.correctionMs;
        sum.resizeMs += t.resizeMs;
        sum.facesMs += t.facesMs;
        ++runs;
    }
    if (runs > 0) {
        state.counters["total_ms"] = sum.totalMs / runs;
        // The first request of a handle also makes the accumulator and takes
        // the first-touch faults of its memory.
        state.counters["first_ms"] = firstMs;
        // Averages the requests after the first one; with the fixed three iterations that is two.
        if (runs > 1) state.counters["later_ms"] = (sum.totalMs - firstMs) / (runs - 1);
        state.counters["bgsr_ms"] = sum.bgsrMs / runs;
        // Repacking the input and clearing the accumulator: what the
        // super-resolution stage spends outside its timed parts.
        state.counters["prepare_ms"] =
            (sum.bgsrMs - sum.tilesMs - sum.correctionMs - sum.resizeMs) / runs;
        state.counters["detect_ms"] = sum.detectMs / runs;
        state.counters["tiles_ms"] = sum.tilesMs / runs;
        state.counters["merge_ms"] = sum.mergeMs / runs;
        state.counters["correction_ms"] = sum.correctionMs / runs;
        state.counters["resize_ms"] = sum.resizeMs / runs;
        state.counters["faces_ms"] = sum.facesMs / runs;
    }
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    // ru_maxrss is in kilobytes on Linux, so this gives megabytes. It is the process peak so far,
    // which includes any earlier argument's run.
    state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
    cpu_set_t cpus;
    // Counts the CPUs in the affinity mask; the counter is left out when the query fails.
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0) state.counters["cpus"] = CPU_COUNT(&cpus);
    // The handle is also released after a failed request, since the loop only breaks.
    revaVadaBGSRUninitGallery(handle);
}

// Three fixed iterations per argument, timed in real time.
BENCHMARK(BM_GalleryRequest4032x3024)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
