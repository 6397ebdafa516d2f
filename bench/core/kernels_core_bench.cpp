// Kernel core timings next to OpenCV's counterparts. Each benchmark runs the
// library kernel and reports "x_opencv": its median time per call divided by
// OpenCV's for the same image (below 1 is faster than OpenCV).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "qel/cpp/imgproc/warpPerspective_v00.h"
#include "qel/neon/imgproc/boxFilter_v01.h"
#include "qel/neon/imgproc/rotate_v00.h"
#include "qel/neon/imgproc/yuv420_to_rgb_v00.h"
#include "qel/neon/imgproc/yuv420_to_rgb_v01.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time in seconds of a single call of f, measured with the monotonic steady_clock.
template <typename F>
double secondsOf(F&& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Takes the vector by value, so the caller's samples stay unsorted. With an even count it returns
// the upper of the two middle values (four samples give index 2); an empty vector gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Runs ours and OpenCV's call alternately, so both see the same machine load
// (the machine is shared), and reports ours as the iteration time with the
// ratio of the two medians, which a busy moment on either side moves little.
template <typename Ours, typename Ref>
void runPair(benchmark::State& state, Ours&& ours, Ref&& ref) {
  // Runs OpenCV on one thread, so both sides are single-threaded.
  cv::setNumThreads(1);
  // The first calls take the page faults of the output buffers and let OpenCV allocate ref, which
  // starts empty; without them the first sample would carry that cost.
  ours();  // warm-up
  ref();
  std::vector<double> ourTimes, refTimes;
  for (auto _ : state) {
    // Only our time becomes the iteration time, because the benchmarks use UseManualTime. OpenCV's
    // call is timed right after, in the same iteration.
    const double t = secondsOf(ours);
    state.SetIterationTime(t);
    ourTimes.push_back(t);
    refTimes.push_back(secondsOf(ref));
  }
  const double refMedian = median(refTimes);
  // Example: medians of 2 ms for ours and 4 ms for OpenCV give 0.5. A zero OpenCV median, as when
  // no iteration ran, gives 0 instead of a division by zero.
  state.counters["x_opencv"] = refMedian > 0.0 ? median(ourTimes) / refMedian : 0.0;
  state.counters["opencv_ms"] = refMedian * 1e3;
}

// Uniform values over the type's full range: 0 to 65535 for CV_16UC3 and 0 to 255 for every other
// type. Each benchmark passes its own seed, so its input is the same from run to run.
cv::Mat randomMat(int rows, int cols, int type, uint32_t seed) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, type == CV_16UC3 ? 65536 : 256);
  return m;
}

template <qel::RotateMode mode, int ch>
void BM_Rotate(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  // A quarter turn swaps the sides: for 1920 x 1080 the destination has 1920 rows of 1080 pixels.
  // A half turn keeps h rows of w pixels.
  const bool turned = mode != qel::RotateMode::Rotate180;
  cv::Mat src = randomMat(h, w, CV_8UC(ch), 1), dst(turned ? w : h, turned ? h : w, CV_8UC(ch)), ref;
  const int code = mode == qel::RotateMode::Rotate90    ? cv::ROTATE_90_CLOCKWISE
                   : mode == qel::RotateMode::Rotate270 ? cv::ROTATE_90_COUNTERCLOCKWISE
                                                        : cv::ROTATE_180;
  runPair(
      state,
      [&] {
        // The strides come from the Mats, so our kernel and cv::rotate read and write identical
        // layouts.
        qel::neon::imgproc::rotate_v00<unsigned char, mode, ch, 1>(src.data, dst.data, w, h, static_cast<int>(src.step),
                                                                   static_cast<int>(dst.step));
      },
      [&] { cv::rotate(src, ref, code); });
}
// Square images and a 1080p frame, whose height is not a multiple of the
// transpose block.
#define ROTATE_SHAPES ->Args({512, 512})->Args({1024, 1024})->Args({1920, 1080})->UseManualTime()
// Args are width and height.
BENCHMARK_TEMPLATE(BM_Rotate, qel::RotateMode::Rotate90, 1) ROTATE_SHAPES;
BENCHMARK_TEMPLATE(BM_Rotate, qel::RotateMode::Rotate90, 3) ROTATE_SHAPES;
BENCHMARK_TEMPLATE(BM_Rotate, qel::RotateMode::Rotate90, 4) ROTATE_SHAPES;
BENCHMARK_TEMPLATE(BM_Rotate, qel::RotateMode::Rotate270, 1) ROTATE_SHAPES;
BENCHMARK_TEMPLATE(BM_Rotate, qel::RotateMode::Rotate270, 3) ROTATE_SHAPES;
BENCHMARK_TEMPLATE(BM_Rotate, qel::RotateMode::Rotate270, 4) ROTATE_SHAPES;
BENCHMARK_TEMPLATE(BM_Rotate, qel::RotateMode::Rotate180, 1) ROTATE_SHAPES;
BENCHMARK_TEMPLATE(BM_Rotate, qel::RotateMode::Rotate180, 3) ROTATE_SHAPES;
BENCHMARK_TEMPLATE(BM_Rotate, qel::RotateMode::Rotate180, 4) ROTATE_SHAPES;
#undef ROTATE_SHAPES

// The low-frequency correction filters quarter-size 16-bit planes of a
// 4032 x 3024 frame.
void BM_Box11x11U16(benchmark::State& state) {
  // 1008 x 756 pixels, with three 16-bit channels.
  const int w = 4032 / 4, h = 3024 / 4;
  cv::Mat src = randomMat(h, w, CV_16UC3, 2), dst(h, w, CV_16UC3), ref;
  runPair(
      state,
      [&] {
        // Uses the same 11 x 11 size and Reflect101 border as the OpenCV call below, which
        // normalises its output.
        qel::neon::imgproc::boxFilter_v01<unsigned short, unsigned short, 3, 1, 11, qel::BorderType::Reflect101, true>(
            src.ptr<unsigned short>(), dst.ptr<unsigned short>(), w, h, static_cast<int>(src.step),
            static_cast<int>(dst.step), nullptr);
      },
      [&] { cv::boxFilter(src, ref, -1, cv::Size(11, 11), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101); });
}
BENCHMARK(BM_Box11x11U16)->UseManualTime();

template <int K>
void BM_BoxU8(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  cv::Mat src = randomMat(n, n, CV_8UC3, 3), dst(n, n, CV_8UC3), ref;
  runPair(
      state,
      [&] {
        qel::neon::imgproc::boxFilter_v01<unsigned char, unsigned char, 3, 1, K, qel::BorderType::Reflect101, true>(
            src.data, dst.data, n, n, static_cast<int>(src.step), static_cast<int>(dst.step), nullptr);
      },
      [&] { cv::boxFilter(src, ref, -1, cv::Size(K, K), cv::Point(-1, -1), true, cv::BORDER_REFLECT_101); });
}
BENCHMARK_TEMPLATE(BM_BoxU8, 3)->Arg(512)->Arg(1024)->Arg(2048)->UseManualTime();
BENCHMARK_TEMPLATE(BM_BoxU8, 5)->Arg(512)->Arg(1024)->Arg(2048)->UseManualTime();

void BM_WarpPerspective(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  cv::Mat src = randomMat(n, n, CV_8UC3, 4), dst(n, n, CV_8UC3), ref;
  // A row-major 3 x 3 matrix. The same nine values drive both sides, with M wrapping them without
  // a copy; the const_cast only satisfies the Mat constructor.
  const float m[9] = {0.92f, -0.21f, 60.0f, 0.2f, 0.93f, -40.0f, 0.00002f, -0.00001f, 1.0f};
  cv::Mat M(3, 3, CV_32F, const_cast<float*>(m));
  // An all-zero fill, matching the default cv::Scalar() passed to OpenCV.
  const unsigned char border[3] = {0, 0, 0};
  using Warp = qel::cpp::imgproc::internal_warpPerspective_v00::WarpPerspective_v00<
      unsigned char, float, 3, 1, qel::InterpMode::Bilinear, qel::BorderType::Constant, float, 0, false>;
  runPair(
      state,
      [&] { Warp().warpPerspective(src.data, m, dst.data, n, n, n, n, 3 * n, 3 * n, border); },
      [&] { cv::warpPerspective(src, ref, M, cv::Size(n, n), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar()); });
}
BENCHMARK(BM_WarpPerspective)->Arg(512)->Arg(1024)->UseManualTime();

template <bool floatPath>
void BM_NV21ToRGB(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // One single-channel Mat holds NV21 data: n rows of luma followed by n / 2 rows of interleaved
  // chroma, so uv starts n * n bytes in.
  cv::Mat yuv = randomMat(n * 3 / 2, n, CV_8UC1, 5), dst(n, n, CV_8UC3), ref;
  const unsigned char* y = yuv.data;
  const unsigned char* uv = yuv.data + static_cast<size_t>(n) * n;
  runPair(
      state,
      [&] {
        // floatPath true times yuv420_to_rgb_v00 and false times yuv420_to_rgb_v01. The test is on
        // a template constant, so each instantiation times only one entry.
        if (floatPath)
          qel::neon::imgproc::yuv420_to_rgb_v00<unsigned char, unsigned char, qel::YUVEncodeStandard::BT601FullRange, 3>(
              y, uv, dst.data, n, n, n, n, 3 * n, nullptr);
        else
          qel::neon::imgproc::yuv420_to_rgb_v01<unsigned char, unsigned char, qel::YUVEncodeStandard::BT601FullRange, 3>(
              y, uv, dst.data, n, n, n, n, 3 * n, nullptr);
      },
      [&] { cv::cvtColor(yuv, ref, cv::COLOR_YUV2RGB_NV21); });
}
BENCHMARK_TEMPLATE(BM_NV21ToRGB, false)->Arg(512)->Arg(1024)->Arg(2048)->UseManualTime();
BENCHMARK_TEMPLATE(BM_NV21ToRGB, true)->Arg(512)->Arg(1024)->Arg(2048)->UseManualTime();

}  // namespace

// The default main parses the flags and reports on the console, including the x_opencv and
// opencv_ms counters.
BENCHMARK_MAIN();
