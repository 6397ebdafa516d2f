// The public entries really reach the window kernels for the pairs the
// dispatcher selects, seen through the test-only observer (compiled in only
// with QEL_RESIZE_WINDOW_OBSERVER): a kernel that is silently never used,
// or that falls back to direct taps, fails here.
#include <gtest/gtest.h>

#include <vector>

#include "qel/neon/imgproc/resize_v01.h"
#include "resize_oracle.h"

namespace {

using namespace qel::neon::imgproc;
using internal_resize_v01::WindowKernelEvent;
using internal_resize_v01::windowKernelObserver;
using qel::InterpMode;
using qel::NormalizationType;

// Maps a case to one resize_v01 instance and returns its status, which the test requires to be 0;
// the area branch always takes the RGB form whatever ch is, so every area case in the table uses 3
// channels.
int entry(int ch, bool area, const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh) {
  using N = NormalizationType;
  if (area)
    return resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB, InterpMode::Area, float, 0,
                      N::None, N::None>(s, d, sw, sh, dw, dh, 0, 0);
  switch (ch) {
    case 1:
      return resize_v01<unsigned char, unsigned char, InterpMode::Bilinear, float, 0, N::None,
                        N::None>(s, d, sw, sh, dw, dh, 0, 0);
    case 3:
      return resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB, InterpMode::Bilinear,
                        float, 0, N::None, N::None>(s, d, sw, sh, dw, dh, 0, 0);
    default:
      return resize_v01<unsigned char, unsigned char, qel::RGBAFormat::RGBA, InterpMode::Bilinear,
                        float, 0, N::None, N::None>(s, d, sw, sh, dw, dh, 0, 0);
  }
}

// Collects every event the window-kernel observer reports during one test, so each case can check
// how many kernel selections it produced and which instance was chosen.
class WindowObserver : public ::testing::Test {
 protected:
  void SetUp() override {
    windowKernelObserver() = [this](const WindowKernelEvent& e) { events.push_back(e); };
  }
  // The installed lambda captures this, so clearing the observer keeps later tests from calling
  // into a fixture that no longer exists.
  void TearDown() override { windowKernelObserver() = nullptr; }
  std::vector<WindowKernelEvent> events;
};

struct Case {
  int ch;
  bool area;
  int sw, sh, dw, dh;
  // For example, 2400 to 888 is a width ratio of about 2.70, and its row expects scale 3.
  int n;  // expected window scale; 0: the general kernel
  // Set when the destination height exceeds the source height, as in 613x7 to 1024x12.
  bool upY;
};

TEST_F(WindowObserver, EntriesTakeTheSelectedInstance) {
  const Case cases[] = {
      // Bilinear rule, every channel count, both height modes.
      {1, false, 2192, 9, 730, 4, 4, false},  {1, false, 2400, 9, 1680, 6, 2, false},
      {3, false, 2400, 8, 888, 3, 3, false},  {4, false, 2400, 8, 888, 3, 3, false},
      {4, false, 1024, 12, 613, 7, 2, false}, {4, false, 613, 7, 1024, 12, 2, true},
      {1, false, 256, 256, 400, 388, 2, true}, {1, false, 512, 4, 300, 9, 2, true},
      {3, false, 1000, 3, 63, 5, 16, true},   {4, false, 256, 2, 16, 1, 16, false},
      {1, false, 579723, 1, 289979, 1, 2, false},
      // Just below the window threshold, and the exact ratios: no window.
      {1, false, 255, 2, 16, 1, 0, false},    {3, false, 31, 4, 100, 9, 0, true},
      {4, false, 1024, 1024, 256, 256, 0, false},
      // The area road's non-whole growths: the area-coefficient kernels.
      {3, true, 301, 280, 412, 280, 2, false}, {3, true, 280, 301, 280, 412, 2, true},
      {3, true, 100, 100, 150, 150, 2, true},  {3, true, 31, 20, 45, 20, 0, false},
  };
  for (const auto& c : cases) {
    // Events are cleared per case so the size checks below count only this call's events.
    events.clear();
    std::vector<uint8_t> src(static_cast<size_t>(c.sw) * c.sh * c.ch), dst(static_cast<size_t>(c.dw) * c.dh * c.ch);
    // A deterministic but varying byte pattern, so a wrong tap or weight changes the output and
    // the oracle comparison catches it.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 131 + 7);
    ASSERT_EQ(entry(c.ch, c.area, src.data(), dst.data(), c.sw, c.sh, c.dw, c.dh), 0);
    const std::string what = std::to_string(c.ch) + (c.area ? "ch area " : "ch ") + std::to_string(c.sw) +
                             "x" + std::to_string(c.sh) + "->" + std::to_string(c.dw) + "x" +
                             std::to_string(c.dh);
    // Pairs the dispatcher keeps on the general path must report no window event at all.
    if (c.n == 0) {
      EXPECT_TRUE(events.empty()) << what;
      continue;
    }
    // A windowed pair reports exactly one event, and its channels, scale, height mode and windowed
    // flag must match the table.
    ASSERT_EQ(events.size(), 1u) << what;
    EXPECT_EQ(events[0].channels, c.ch) << what;
    EXPECT_EQ(events[0].windowScale, c.n) << what;
    EXPECT_EQ(events[0].upscaleY, c.upY) << what;
    EXPECT_TRUE(events[0].windowed) << what;
    // Caps the scalar oracle's cost at 2^20 source pixels; the oracle uses tightly packed strides
    // of width times channels, matching the buffers.
    if (c.sw * c.sh <= 1 << 20) {
      std::vector<uint8_t> want(dst.size());
      const auto ax = c.area ? resize_oracle::areaAxis(c.sw, c.dw) : resize_oracle::bilinearAxis(c.sw, c.dw);
      const auto ay = c.area ? resize_oracle::areaAxis(c.sh, c.dh) : resize_oracle::bilinearAxis(c.sh, c.dh);
      resize_oracle::resize(ax, ay, c.ch, src.data(), c.sw * c.ch, want.data(), c.dw * c.ch);
      EXPECT_EQ(dst, want) << what;
    }
  }
}

}  // namespace
