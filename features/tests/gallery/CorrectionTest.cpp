/*
 * Checks two bgsr kernels against plain per-element rules on buffers that end at a guard page.
 * correctLowFrequency works on a 2w x 2h RGB image using quarter planes of 16-bit values and is
 * checked whole and in five-row bands. floatsToBytes must clamp each float to 0..255, truncate it
 * and write nothing past n bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "BgsrKernels.h"
#include "GuardPageBuffer.h"

namespace {

struct CorrCase {
    int w, h;
};

class Correction : public ::testing::TestWithParam<CorrCase> {};

// The quarter planes sit at a guard page: the last rows and columns of a side
// that is not a multiple of 4 must use the last plane row and column.
TEST_P(Correction, ClampedQuarterIndex) {
    const CorrCase c = GetParam();
    // The quarter plane is w / 4 by h / 4, truncated: w = 17 gives four columns.
    const int qw = static_cast<int>(c.w * 0.25), qh = static_cast<int>(c.h * 0.25);
    const size_t qn = static_cast<size_t>(qw) * qh * 3;
    GuardPageBuffer inG(qn * 2), outG(qn * 2);
    auto* inBlur = reinterpret_cast<uint16_t*>(inG.data());
    auto* outBlur = reinterpret_cast<uint16_t*>(outG.data());
    std::mt19937 rng(c.w * 7 + c.h);
    for (size_t i = 0; i < qn; ++i) {
        inBlur[i] = static_cast<uint16_t>(rng());
        outBlur[i] = static_cast<uint16_t>(rng());
    }
    const int W = 2 * c.w, H = 2 * c.h;
    const size_t bytes = static_cast<size_t>(W) * H * 3;
    GuardPageBuffer imgG(bytes);
    uint8_t* img = imgG.data();
    for (size_t i = 0; i < bytes; ++i) img[i] = static_cast<uint8_t>(rng());
    std::vector<uint8_t> expect(img, img + bytes);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                // Pixel (x, y) reads quarter cell (x / 8, y / 8), clamped to the last one: for w =
                // 17, W = 34 and x = 33 gives cell 4, clamped to 3.
                const size_t q = (static_cast<size_t>(std::min(y / 8, qh - 1)) * qw + std::min(x / 8, qw - 1)) * 3 + ch;
                uint8_t& b = expect[(static_cast<size_t>(y) * W + x) * 3 + ch];
                // Bytes move to 16-bit scale by 257 before the difference is added: b = 100 with
                // 1000 and 500 gives 26200, and 26200 / 257 stores 101.
                const int v = b * 257 + inBlur[q] - outBlur[q];
                b = static_cast<uint8_t>(v < 0 ? 0 : std::min(255, v / 257));
            }
    std::vector<uint8_t> banded(img, img + bytes);
    bgsr::correctLowFrequency(img, c.w, c.h, inBlur, outBlur, qw, qh);
    EXPECT_EQ(std::vector<uint8_t>(img, img + bytes), expect);
    // Bands of rows that start anywhere give the same bytes as the whole.
    for (int y0 = 0; y0 < H; y0 += 5)
        bgsr::correctLowFrequencyRows(banded.data(), c.w, c.h, inBlur, outBlur, qw, qh, y0, y0 + 5);
    // The bands start at multiples of 5, inside quarter cells, and the last one may end past H (H
    // = 8 gives a band from 5 to 10).
    EXPECT_EQ(banded, expect);
}

INSTANTIATE_TEST_SUITE_P(Sides, Correction,
                         ::testing::Values(CorrCase{4, 4}, CorrCase{6, 5}, CorrCase{17, 9}, CorrCase{44, 47},
                                           CorrCase{64, 48}, CorrCase{129, 12}, CorrCase{261, 7}));

}  // namespace

namespace {

// Vector blocks and the scalar tail write the bytes of the clamp-and-truncate
// rule; the source ends at a guard page.
TEST(FloatsToBytes, MatchesRule) {
    const size_t sizes[] = {1, 15, 16, 17, 33, 1000, 4099};
    std::mt19937 rng(3);
    for (size_t n : sizes) {
        GuardPageBuffer g(n * sizeof(float));
        auto* src = reinterpret_cast<float*>(g.data());
        // Values run from -173 to about 346, so both clamps are hit.
        for (size_t i = 0; i < n; ++i) src[i] = static_cast<float>(static_cast<int>(rng() % 3000) - 1000) * 0.173f;
        if (n > 3) {
            // 254.9999 truncates to 254, -0.5 clamps to 0 and 255 stays 255.
            src[0] = 254.9999f;
            src[1] = -0.5f;
            src[2] = 255.0f;
        }
        if (n > 9) {
            // NaN must give 0, 1e10 and 256 give 255, -1e10 and -0.99 give 0, and 255.99 truncates
            // to 255.
            const float special[] = {std::nanf(""), 1e10f, -1e10f, 255.99f, -0.99f, 256.0f};
            for (int k = 0; k < 6; ++k) src[4 + k] = special[k];
        }
        std::vector<uint8_t> out(n + 8, 0xEE);
        bgsr::floatsToBytes(src, out.data(), n);
        for (size_t i = 0; i < n; ++i) {
            if (std::isnan(src[i])) {
                ASSERT_EQ(out[i], 0) << n << " " << i;
                continue;
            }
            const float c = src[i] < 0.0f ? 0.0f : (src[i] > 255.0f ? 255.0f : src[i]);
            ASSERT_EQ(out[i], static_cast<uint8_t>(static_cast<int>(c))) << n << " " << i;
        }
        for (size_t i = n; i < n + 8; ++i) ASSERT_EQ(out[i], 0xEE);
    }
}

}  // namespace
