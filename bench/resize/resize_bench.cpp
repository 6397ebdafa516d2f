// Resize entries against OpenCV's bilinear resize on the pipeline's sizes,
// single thread, same strides, destination preallocated. After the runs the
// program prints, per case, our time / OpenCV's and our time / the general
// row kernel's on the same bytes: the window-gather kernels (window scale N
// in the case name) and the exact-ratio kernels against the general path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FastestTimeReporter.h"
#include "qel/neon/imgproc/resize_v01.h"

#if defined(LUMIVANE_BENCH_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace qel::neon::imgproc;
using qel::InterpMode;
using qel::NormalizationType;

// One case: ch bytes per pixel (1 for gray, 3 for RGB, 4 for RGBA), a sw x sh source and a dw x dh
// destination, with packed rows.
struct Case {
  const char* name;
  int ch, sw, sh, dw, dh;
};

// Each case is registered under its name as ours/ and general/, and as opencv/ when OpenCV is
// present; the name only serves as a key and a label. The window-gather group uses sizes such as
// 2400 to 300 (exactly 8) and 4000 to 250 (exactly 16).
const Case kCases[] = {
    {"rgb_8064x6048_to_4032x3024", 3, 8064, 6048, 4032, 3024},
    {"rgb_4032x3024_to_1008x756", 3, 4032, 3024, 1008, 756},
    {"gray_4032x3024_to_1008x756", 1, 4032, 3024, 1008, 756},
    {"rgba_4000x3000_to_3840x2160", 4, 4000, 3000, 3840, 2160},
    {"rgba_8064x6048_to_4032x3024", 4, 8064, 6048, 4032, 3024},
    {"rgba_face_613x701_to_1024", 4, 613, 701, 1024, 1024},
    {"rgba_1024_to_face_613x701", 4, 1024, 1024, 613, 701},
    {"gray_mask_512_to_731x689", 1, 512, 512, 731, 689},
    {"gray_mask_256_to_400x388", 1, 256, 256, 400, 388},
    {"rgba_512_to_1024", 4, 512, 512, 1024, 1024},
    {"rgba_1024_to_256", 4, 1024, 1024, 256, 256},
    // Window-gather kernels, per channel count and window scale N.
    {"gray_N4_2192x1368_to_730x456", 1, 2192, 1368, 730, 456},
    {"gray_N2_2400x1600_to_1680x1120", 1, 2400, 1600, 1680, 1120},
    {"gray_N3_2400x1600_to_888x592", 1, 2400, 1600, 888, 592},
    {"gray_N8_2400x1600_to_300x200", 1, 2400, 1600, 300, 200},
    {"gray_N16_4000x3000_to_250x187", 1, 4000, 3000, 250, 187},
    {"gray_N2up_mask_256_to_300x388", 1, 256, 256, 300, 388},
    {"rgb_N2_2400x1600_to_1680x1120", 3, 2400, 1600, 1680, 1120},
    {"rgb_N3_2400x1600_to_888x592", 3, 2400, 1600, 888, 592},
    {"rgb_N4_2192x1368_to_730x456", 3, 2192, 1368, 730, 456},
    {"rgb_N8_2400x1600_to_300x200", 3, 2400, 1600, 300, 200},
    {"rgb_N16_4000x3000_to_250x187", 3, 4000, 3000, 250, 187},
    {"rgb_N2up_613x701_to_1024", 3, 613, 701, 1024, 1024},
    {"rgba_N2_2400x1600_to_1680x1120", 4, 2400, 1600, 1680, 1120},
    {"rgba_N3_2400x1600_to_888x592", 4, 2400, 1600, 888, 592},
    {"rgba_N4_2192x1368_to_730x456", 4, 2192, 1368, 730, 456},
    {"rgba_N8_2400x1600_to_300x200", 4, 2400, 1600, 300, 200},
    {"rgba_N16_4000x3000_to_250x187", 4, 4000, 3000, 250, 187},
};

// Picks the entry by channel count; any count other than 1 or 3 is treated as 4 (RGBA). The return
// code is passed back, but BM_Ours drops it.
int ours(int ch, const uint8_t* s, uint8_t* d, const Case& c) {
  switch (ch) {
    case 1:
      // The gray overload takes no pixel-format template argument.
      return resize_v01<unsigned char, unsigned char, InterpMode::Bilinear, float, 0,
                        NormalizationType::None, NormalizationType::None>(s, d, c.sw, c.sh, c.dw,
                                                                          c.dh, 0, 0);
    case 3:
      return resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB, InterpMode::Bilinear,
                        float, 0, NormalizationType::None, NormalizationType::None>(
          s, d, c.sw, c.sh, c.dw, c.dh, 0, 0);
    default:
      return resize_v01<unsigned char, unsigned char, qel::RGBAFormat::RGBA,
                        InterpMode::Bilinear, float, 0, NormalizationType::None,
                        NormalizationType::None>(s, d, c.sw, c.sh, c.dw, c.dh, 0, 0);
  }
}

// The general row kernel on the same sizes (no exact-ratio routing, no
// window kernel).
template <int CH>
void generalRows(const uint8_t* s, uint8_t* d, const Case& c) {
  using internal_resize_v01::BilinearCoefficients;
  using Flex = internal_resize_v01::ResizeBilinearFlex<unsigned char, CH, 1, 0, false>;
  using Coeff = BilinearCoefficients<int, unsigned char, 7>;
  // Packed row strides in bytes.
  const int ss = c.sw * CH, ds = c.dw * CH;
  // An axis counts as up when source / destination, computed in float, is below 1, i.e. when the
  // destination is larger: 613 / 1024 = 0.599 is up, while equal sizes give 1 and are not. Because
  // the test is a negated >=, a NaN ratio would also count as up.
  const bool upX = !(static_cast<float>(c.sw) / static_cast<float>(c.dw) >= 1.0f);
  const bool upY = !(static_cast<float>(c.sh) / static_cast<float>(c.dh) >= 1.0f);
  // The four branches choose the compile-time up flags. rgba_512_to_1024 and
  // gray_mask_256_to_400x388 take the first branch, and rgba_1024_to_face_613x701 takes the last.
  if (upX && upY)
    Flex::template resizeInternalMeta<Coeff, true, true, false, 0>(s, d, c.sw, c.sh, c.dw, c.dh, ss, ds);
  else if (upX)
    Flex::template resizeInternalMeta<Coeff, true, false, false, 0>(s, d, c.sw, c.sh, c.dw, c.dh, ss, ds);
  else if (upY)
    Flex::template resizeInternalMeta<Coeff, false, true, false, 0>(s, d, c.sw, c.sh, c.dw, c.dh, ss, ds);
  else
    Flex::template resizeInternalMeta<Coeff, false, false, false, 0>(s, d, c.sw, c.sh, c.dw, c.dh, ss, ds);
}
// Same channel dispatch as ours, with 4 for anything other than 1 or 3.
void general(int ch, const uint8_t* s, uint8_t* d, const Case& c) {
  if (ch == 1)
    generalRows<1>(s, d, c);
  else if (ch == 3)
    generalRows<3>(s, d, c);
  else
    generalRows<4>(s, d, c);
}

struct Buffers {
  explicit Buffers(const Case& c)
      : src(static_cast<size_t>(c.sw) * c.sh * c.ch), dst(static_cast<size_t>(c.dw) * c.dh * c.ch) {
    // Fills src with deterministic bytes from a multiplicative hash of the index, the same across
    // runs and contenders; dst starts zeroed and is overwritten on each iteration.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  }
  std::vector<uint8_t> src, dst;
};

void BM_Ours(benchmark::State& st, Case c) {
  // Buffers are built before the loop, so only the call is timed.
  Buffers b(c);
  for (auto _ : st) {
    ours(c.ch, b.src.data(), b.dst.data(), c);
    // Keeps the destination observable, so the resize is not dropped.
    benchmark::DoNotOptimize(b.dst.data());
  }
}

void BM_General(benchmark::State& st, Case c) {
  Buffers b(c);
  for (auto _ : st) {
    general(c.ch, b.src.data(), b.dst.data(), c);
    benchmark::DoNotOptimize(b.dst.data());
  }
}

#if defined(LUMIVANE_BENCH_HAVE_OPENCV)
void BM_OpenCV(benchmark::State& st, Case c) {
  Buffers b(c);
  const int type = CV_8UC(c.ch);
  // The Mats wrap the Buffers' bytes without copying, so OpenCV gets the same packed strides as
  // our kernels.
  cv::Mat s(c.sh, c.sw, type, b.src.data());
  cv::Mat d(c.dh, c.dw, type, b.dst.data());
  for (auto _ : st) {
    // d already has the target size and type, so resize writes into it rather than reallocating.
    cv::resize(s, d, d.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(b.dst.data());
  }
}
#endif

// Console output, then the ratios per case.
class RatioReporter : public lumivane_bench::FastestTimeReporter {
 public:
  // Called from main after the runs. A column reads 0.000 when either benchmark of the pair did
  // not run, for example without OpenCV or under a filter.
  void printRatios() const {
    std::printf("\n%-34s %12s %12s\n", "case", "ours/opencv", "ours/general");
    for (const auto& c : kCases) {
      const std::string n = c.name;
      std::printf("%-34s %12.3f %12.3f\n", c.name, ratio("ours/" + n, "opencv/" + n),
                  ratio("ours/" + n, "general/" + n));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& c : kCases) {
    benchmark::RegisterBenchmark((std::string("ours/") + c.name).c_str(), BM_Ours, c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("general/") + c.name).c_str(), BM_General, c)
        ->Unit(benchmark::kMillisecond);
#if defined(LUMIVANE_BENCH_HAVE_OPENCV)
    benchmark::RegisterBenchmark((std::string("opencv/") + c.name).c_str(), BM_OpenCV, c)
        ->Unit(benchmark::kMillisecond);
#endif
  }
#if defined(LUMIVANE_BENCH_HAVE_OPENCV)
  // Set once, before any run, so every OpenCV case is single-threaded.
  cv::setNumThreads(1);
#endif
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Printed after the library's own output, once every fastest time has been kept.
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
