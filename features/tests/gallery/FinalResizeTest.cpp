#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "BgsrKernels.h"

namespace {

struct ResizeCase {
    int sw, sh, dw, dh;
};

class RGBResizeForRGBA : public ::testing::TestWithParam<ResizeCase> {};

// The request resizes its RGB result and widens it to RGBA afterwards; that
// must give the bytes of resizing the RGBA result with alpha 255: the same
// R, G and B, and alpha 255 everywhere, on every road of the resize.
TEST_P(RGBResizeForRGBA, SameBytesAsRGBAResize) {
    const ResizeCase c = GetParam();
    std::mt19937 rng(c.sw * 31 + c.dw);
    std::vector<uint8_t> rgb(static_cast<size_t>(c.sw) * c.sh * 3), rgba(static_cast<size_t>(c.sw) * c.sh * 4);
    for (size_t k = 0; k < rgb.size() / 3; ++k) {
        for (int ch = 0; ch < 3; ++ch) rgba[4 * k + ch] = rgb[3 * k + ch] = static_cast<uint8_t>(rng());
        rgba[4 * k + 3] = 255;
    }
    const size_t n = static_cast<size_t>(c.dw) * c.dh;
    std::vector<uint8_t> outRGB(n * 3), outRGBA(n * 4);
    ASSERT_EQ(bgsr::resizeRGB(rgb.data(), outRGB.data(), c.sw, c.sh, c.dw, c.dh), 0);
    ASSERT_EQ(bgsr::resizeRGBA(rgba.data(), outRGBA.data(), c.sw, c.sh, c.dw, c.dh), 0);
    for (size_t k = 0; k < n; ++k) {
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(outRGB[3 * k + ch], outRGBA[4 * k + ch]) << k << " " << ch;
        ASSERT_EQ(outRGBA[4 * k + 3], 255) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, RGBResizeForRGBA,
                         ::testing::Values(ResizeCase{224, 90, 112, 45},    // half
                                           ResizeCase{224, 92, 56, 23},     // quarter
                                           ResizeCase{99, 66, 33, 22},      // third
                                           ResizeCase{96, 60, 64, 40},      // two thirds
                                           ResizeCase{50, 30, 100, 60},     // double
                                           ResizeCase{1224, 904, 1000, 700},  // general, shrinking
                                           ResizeCase{61, 47, 150, 101},    // general, enlarging
                                           ResizeCase{37, 29, 37, 29}));    // same size

}  // namespace
