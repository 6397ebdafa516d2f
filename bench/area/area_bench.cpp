// Area resize entry (8-bit RGB, single thread) against OpenCV's INTER_AREA
// and, for whole-factor enlargements, INTER_NEAREST. The growths that are not
// whole factors take the area-coefficient bilinear road: those shapes are
// timed through the entry (the window kernels), through the general row
// kernel of that family on the same bytes, and against INTER_LINEAR (which
// INTER_AREA also takes when enlarging).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qel/neon/imgproc/resize/ResizeBilinearFlex.h"
#include "FastestTimeReporter.h"
#include "qel/neon/imgproc/resize_v01.h"

#if LUMIVANE_BENCH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// One timed case: an sw x sh RGB source (3 bytes per pixel) resized to dw x dh. nearest only
// changes which OpenCV mode the opencv benchmark calls; the library entry is always the Area one.
struct Shape {
  const char* name;
  int sw, sh, dw, dh;
  bool nearest;  // whole-factor enlargement: compare with INTER_NEAREST
};

// Each entry is registered in main as "area/<name>" and, with OpenCV, "opencv/<name>", and
// Finalize looks up those same names. Some sizes divide exactly (1024/512 = 2, 1023/341 = 3) and
// others do not (1024/146 is about 7.01); face1200 and face1500 enlarge from 1024.
const Shape kShapes[] = {
    {"shrink2_1024", 1024, 1024, 512, 512, false},   {"shrink3_1023", 1023, 1023, 341, 341, false},
    {"shrink4_1024", 1024, 1024, 256, 256, false},   {"shrink1.5_1023", 1023, 1023, 682, 682, false},
    {"shrink7_1024", 1024, 1024, 146, 146, false},   {"shrink8_1024", 1024, 1024, 128, 128, false},
    {"shrink9_1024", 1024, 1024, 113, 113, false},   {"shrink10_1024", 1024, 1024, 102, 102, false},
    {"shrink11_1024", 1024, 1024, 93, 93, false},    {"shrink12_1024", 1024, 1024, 85, 85, false},
    {"shrink13_1024", 1024, 1024, 78, 78, false},    {"shrink14_1024", 1024, 1024, 73, 73, false},
    {"shrink15_1024", 1024, 1024, 68, 68, false},    {"face64", 1024, 1024, 64, 64, false},    {"face150", 1024, 1024, 150, 150, false},
    {"face300", 1024, 1024, 300, 300, false},        {"face600", 1024, 1024, 600, 600, false},
    {"face900", 1024, 1024, 900, 900, false},        {"face1200", 1024, 1024, 1200, 1200, false},
    {"face1500", 1024, 1024, 1500, 1500, false},     {"nearest_x2_256", 256, 256, 512, 512, true},
    {"nearest_x3_256", 256, 256, 768, 768, true},    {"nearest_x5_200", 200, 200, 1000, 1000, true},
};

// The face stage's non-whole growths.
const Shape kGrowths[] = {
    {"grow_301x280_to_412x280", 301, 280, 412, 280, false},
    {"grow_280x301_to_280x412", 280, 301, 280, 412, false},
    {"grow_256_to_371x340", 256, 256, 371, 340, false},
    {"grow_613x701_to_1000x1100", 613, 701, 1000, 1100, false},
    {"grow_200_to_330", 200, 200, 330, 330, false},
};

// Fills w x h x 3 bytes from a fixed-seed linear congruential recurrence and keeps the top 8 bits
// of each state, so every run and every contender sees the same pseudo-random picture. The size is
// computed in size_t, so 3 * w * h cannot overflow int.
std::vector<uint8_t> image(int w, int h) {
  std::vector<uint8_t> v(3 * static_cast<size_t>(w) * h);
  uint32_t s = 12345;
  for (auto& b : v) {
    s = s * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(s >> 24);
  }
  return v;
}

void ours(benchmark::State& st, Shape s) {
  // Buffers are made before the loop, so only the resize call is timed.
  const auto src = image(s.sw, s.sh);
  std::vector<uint8_t> dst(3 * static_cast<size_t>(s.dw) * s.dh);
  for (auto _ : st) {
    const int rc = qel::neon::imgproc::resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB,
                                                  qel::InterpMode::Area, float, 0, qel::NormalizationType::None,
                                                  qel::NormalizationType::None>(src.data(), dst.data(), s.sw, s.sh,
                                                                                s.dw, s.dh, 0, 0);
    // The return code is only kept alive, not checked, so a failing call is still timed as a run.
    benchmark::DoNotOptimize(rc);
    // Makes the writes into dst count as observed, so the call cannot be dropped as having no
    // effect.
    benchmark::ClobberMemory();
  }
}

// The general row kernel of the area-coefficient family on the same sizes.
void generalRows(benchmark::State& st, Shape s) {
  using namespace qel::neon::imgproc::internal_resize_v01;
  using Flex = ResizeBilinearFlex<unsigned char, 3, 1, 0, false>;
  using Coeff = ResizeBilinearMantle<Flex>::AreaCoefficients;
  const auto src = image(s.sw, s.sh);
  std::vector<uint8_t> dst(3 * static_cast<size_t>(s.dw) * s.dh);
  // The comparisons are strict, so an axis with equal sizes does not count as growing. For
  // grow_301x280_to_412x280, upX is true and upY false, so the second branch runs. For
  // grow_280x301_to_280x412 only the final branch fits; it is reached whenever X does not grow,
  // and every kGrowths entry grows on at least one axis, so there Y does.
  const bool upX = s.dw > s.sw, upY = s.dh > s.sh;
  for (auto _ : st) {
    // Rows are tightly packed: the source stride is 3 * sw bytes and the destination stride 3 *
    // dw.
    if (upX && upY)
      Flex::resizeInternalMeta<Coeff, true, true, false, 0>(src.data(), dst.data(), s.sw, s.sh, s.dw, s.dh, 3 * s.sw, 3 * s.dw);
    else if (upX)
      Flex::resizeInternalMeta<Coeff, true, false, false, 0>(src.data(), dst.data(), s.sw, s.sh, s.dw, s.dh, 3 * s.sw, 3 * s.dw);
    else
      Flex::resizeInternalMeta<Coeff, false, true, false, 0>(src.data(), dst.data(), s.sw, s.sh, s.dw, s.dh, 3 * s.sw, 3 * s.dw);
    benchmark::ClobberMemory();
  }
}

#if LUMIVANE_BENCH_HAVE_OPENCV
void opencvLinear(benchmark::State& st, Shape s) {
  // Single thread, to match the library entry.
  cv::setNumThreads(1);
  auto data = image(s.sw, s.sh);
  // Wraps the generated bytes without copying them. dst is allocated once at the target size, so
  // resize writes into it on each iteration instead of reallocating.
  const cv::Mat src(s.sh, s.sw, CV_8UC3, data.data());
  cv::Mat dst(s.dh, s.dw, CV_8UC3);
  for (auto _ : st) {
    cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::ClobberMemory();
  }
}

void opencv(benchmark::State& st, Shape s) {
  cv::setNumThreads(1);
  auto data = image(s.sw, s.sh);
  const cv::Mat src(s.sh, s.sw, CV_8UC3, data.data());
  cv::Mat dst(s.dh, s.dw, CV_8UC3);
  for (auto _ : st) {
    // Whole-factor shapes go to INTER_NEAREST and all others to INTER_AREA.
    cv::resize(src, dst, dst.size(), 0, 0, s.nearest ? cv::INTER_NEAREST : cv::INTER_AREA);
    benchmark::ClobberMemory();
  }
}
#endif

// Console output plus one ratio line per shape at the end.
class RatioReporter : public lumivane_bench::FastestTimeReporter {
 public:
  // Runs after all benchmarks, when the base reporter holds the fastest CPU time for each name.
  // Example: area at 120 us and opencv at 80 us print 1.50.
  void Finalize() override {
    FastestTimeReporter::Finalize();
    for (const Shape& s : kShapes) {
      const double r = ratio(std::string("area/") + s.name, std::string("opencv/") + s.name);
      // ratio is 0 when either side did not run (OpenCV absent, or filtered out), so such shapes
      // print nothing.
      if (r > 0) std::printf("%-18s ours / OpenCV = %.2f\n", s.name, r);
    }
    for (const Shape& s : kGrowths) {
      const std::string ours = std::string("area/") + s.name;
      // These lines print even when a side is missing, and that column then reads 0.00.
      std::printf("%-26s window / general = %.2f   window / OpenCV linear = %.2f\n", s.name,
                  ratio(ours, std::string("general/") + s.name),
                  ratio(ours, std::string("opencv_linear/") + s.name));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (const Shape& s : kShapes) {
    // The prefixes here must match the ones Finalize rebuilds, or its ratios come out 0.
    benchmark::RegisterBenchmark((std::string("area/") + s.name).c_str(), ours, s)->Unit(benchmark::kMicrosecond);
#if LUMIVANE_BENCH_HAVE_OPENCV
    benchmark::RegisterBenchmark((std::string("opencv/") + s.name).c_str(), opencv, s)->Unit(benchmark::kMicrosecond);
#endif
  }
  for (const Shape& s : kGrowths) {
    benchmark::RegisterBenchmark((std::string("area/") + s.name).c_str(), ours, s)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("general/") + s.name).c_str(), generalRows, s)
        ->Unit(benchmark::kMicrosecond);
#if LUMIVANE_BENCH_HAVE_OPENCV
    benchmark::RegisterBenchmark((std::string("opencv_linear/") + s.name).c_str(), opencvLinear, s)
        ->Unit(benchmark::kMicrosecond);
#endif
  }
  // Initialize runs after registration, so the flags it parses, such as --benchmark_filter and
  // --benchmark_repetitions, act on every registered benchmark.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // Passing the reporter routes every run through FastestTimeReporter and has the library call its
  // Finalize at the end.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
