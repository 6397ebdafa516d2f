// Work images, channel repacking and mask softening.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FaceCommon.h"
#include "FaceKernels.h"
#include "GuardPageBuffer.h"
#include "HostFrame.h"
#include "RevaVadaUtil.h"

namespace {

// Each case allocates a bare Image with FACE_MALLOC and clears only plane 0's pointer. The checks
// after prepareImageData therefore see a pointer that call set. The plane must come back non-null,
// record the requested width and read as zero across its whole planeSize before releaseImageData
// frees it.
TEST(PrepareImageData, SizesAndRelease) {
    // The semiplanar case has a stride and scanline count above its width and height (101 over
    // 100, 3 over 2); the RGBA case has a stride of exactly four bytes a pixel (40 for width 10).
    const struct { ImageFormatType fmt; int w, h, stride, scan; int bytes; } cases[] = {
        {IMAGE_FORMAT_YUV420_SEMIPLANAR_A, 100, 2, 101, 3, 454},
        {IMAGE_FORMAT_RGBA8888, 10, 4, 40, 4, 160},
    };
    for (const auto& c : cases) {
        Image* img = static_cast<Image*>(FACE_MALLOC(sizeof(Image)));
        ASSERT_NE(img, nullptr);
        img->planes[0].data = nullptr;
        prepareImageData(img, c.fmt, c.w, c.h, c.stride, c.scan);
        ASSERT_NE(img->planes[0].data, nullptr);
        EXPECT_EQ(img->imageWidth, c.w);
        const uint8_t* p = static_cast<uint8_t*>(img->planes[0].data);
        for (int k = 0; k < img->planes[0].planeSize; ++k) ASSERT_EQ(p[k], 0);
        releaseImageData(img);
    }
}

// A failed preparation must leave plane 0's pointer null, and releaseImageData must still accept
// that image.
TEST(PrepareImageData, AllocationFailureLeavesNoPixels) {
    Image* img = static_cast<Image*>(FACE_MALLOC(sizeof(Image)));
    ASSERT_NE(img, nullptr);
    img->planes[0].data = nullptr;
    // Armed only around this one call and reset to 0 right after, so the release and the following
    // tests allocate normally.
    faceutil::gFailAllocAfter = 1;
    prepareImageData(img, IMAGE_FORMAT_RGBA8888, 8, 8, 32, 8);
    faceutil::gFailAllocAfter = 0;
    EXPECT_EQ(img->planes[0].data, nullptr);
    releaseImageData(img);
}

TEST(SplitMergeRGBA, RoundTrip) {
    const int w = 7, h = 5;
    std::vector<uint8_t> rgb(w * h * 3), rgba(w * h * 4, 0), back(w * h * 3, 0);
    // The pattern wraps modulo 256: k = 20 gives 261, stored as 5.
    for (size_t k = 0; k < rgb.size(); ++k) rgb[k] = static_cast<uint8_t>(k * 13 + 1);
    // true widens the RGB bytes into the RGBA buffer with alpha 255 and false narrows them back,
    // so the pair must reproduce the source exactly.
    split_merge_RGBA(rgba.data(), rgb.data(), nullptr, w, h, true);
    for (int k = 0; k < w * h; ++k) EXPECT_EQ(rgba[4 * k + 3], 255);
    split_merge_RGBA(rgba.data(), back.data(), nullptr, w, h, false);
    EXPECT_EQ(back, rgb);
    std::vector<uint8_t> untouched(12, 9);
    // A zero width with height 3 must write nothing, even with one buffer as both source and
    // destination.
    split_merge_RGBA(untouched.data(), untouched.data(), nullptr, 0, 3, true);
    for (uint8_t b : untouched) EXPECT_EQ(b, 9);
}

// The sixteen-pixel blocks and the scalar pixels around them write the bytes
// of the per-pixel rule, between buffers at a guard page and in place.
TEST(SplitMergeRGBA, MatchesPerPixelRule) {
    // Widths 15, 16 and 17 fall just short of, on and just past one sixteen-pixel block; 31, 48
    // and 333 mix several blocks with and without a scalar tail.
    const struct { int w, h; } sizes[] = {{1, 1}, {15, 1}, {16, 1}, {17, 1}, {5, 7}, {31, 3}, {48, 2}, {333, 5}};
    uint32_t seed = 7;
    // A linear congruential generator whose top byte gives the test bytes; the seed carries over
    // from case to case, so every size gets fresh but repeatable data.
    auto next = [&seed]() { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
    for (const auto& c : sizes) {
        const size_t n = static_cast<size_t>(c.w) * c.h;
        // Each buffer is exactly the pixel bytes long, so any access past the last pixel reaches
        // the guard page.
        GuardPageBuffer rgb(n * 3), rgba(n * 4);
        // Alpha bytes are random too, so the narrowing must drop the fourth byte of each pixel
        // whatever its value.
        for (size_t i = 0; i < n * 4; ++i) rgba.data()[i] = next();
        std::vector<uint8_t> expectRGB(n * 3), expectRGBA(n * 4);
        for (size_t k = 0; k < n; ++k)
            for (int ch = 0; ch < 3; ++ch) expectRGB[3 * k + ch] = rgba.data()[4 * k + ch];
        split_merge_RGBA(rgba.data(), rgb.data(), nullptr, c.w, c.h, false);
        ASSERT_EQ(0, std::memcmp(rgb.data(), expectRGB.data(), n * 3)) << c.w << "x" << c.h;

        // New RGB bytes, so the widened result cannot match bytes left in rgba from the narrowing
        // above.
        for (size_t i = 0; i < n * 3; ++i) rgb.data()[i] = next();
        for (size_t k = 0; k < n; ++k) {
            for (int ch = 0; ch < 3; ++ch) expectRGBA[4 * k + ch] = rgb.data()[3 * k + ch];
            expectRGBA[4 * k + 3] = 255;
        }
        split_merge_RGBA(rgba.data(), rgb.data(), nullptr, c.w, c.h, true);
        ASSERT_EQ(0, std::memcmp(rgba.data(), expectRGBA.data(), n * 4)) << c.w << "x" << c.h;

        // In place: RGB at the start of a buffer of RGBA size, and back.
        std::vector<uint8_t> buf(n * 4 + 8, 0xC3);
        // RGB sits in the first 3n bytes of an RGBA-sized buffer whose 8 extra bytes hold 0xC3.
        // After widening and narrowing in place, the leading bytes must match and the tail must
        // keep 0xC3, so neither direction writes past 4n bytes.
        std::memcpy(buf.data(), rgb.data(), n * 3);
        split_merge_RGBA(buf.data(), buf.data(), nullptr, c.w, c.h, true);
        ASSERT_EQ(0, std::memcmp(buf.data(), expectRGBA.data(), n * 4)) << c.w << "x" << c.h;
        split_merge_RGBA(buf.data(), buf.data(), nullptr, c.w, c.h, false);
        ASSERT_EQ(0, std::memcmp(buf.data(), rgb.data(), n * 3)) << c.w << "x" << c.h;
        for (size_t i = n * 4; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xC3);
    }
}

// A 256 x 256 full mask softened in place with 15 and 7 as the last two arguments must return 0.
// It must zero the two outermost rows and columns on each side and keep every pixel from 30 to 225
// on both axes at 255. Along row 128 it must never fall from x = 0 to x = 29.
TEST(SoftenMask, FrameAndRamp) {
    const int n = 256;
    std::vector<uint8_t> m(n * n, 255);
    ASSERT_EQ(soften_mask(m.data(), m.data(), n, n, 15, 7), 0);
    for (int k = 0; k < n; ++k) {
        for (int e : {0, 1, n - 2, n - 1}) {
            EXPECT_EQ(m[e * n + k], 0);
            EXPECT_EQ(m[k * n + e], 0);
        }
    }
    for (int y = 30; y < n - 30; ++y)
        for (int x = 30; x < n - 30; ++x) ASSERT_EQ(m[y * n + x], 255) << y << "," << x;
    // Rises toward the inside along the middle row.
    for (int x = 1; x < 30; ++x) EXPECT_LE(m[128 * n + x - 1], m[128 * n + x]);
}

// With -1 as the fifth argument, a uniform mask of 200 must reach the separate zeroed output as
// 200 everywhere: no edge is darkened, and smoothing a flat field changes no value.
TEST(SoftenMask, NegativeBorderOnlyBlurs) {
    const int n = 64;
    std::vector<uint8_t> m(n * n, 200), out(n * n, 0);
    ASSERT_EQ(soften_mask(m.data(), out.data(), n, n, -1, 3), 0);
    for (uint8_t b : out) ASSERT_EQ(b, 200);
}

// When the scratch allocation fails, soften_mask returns -1 and every output byte keeps its 7.
TEST(SoftenMask, ScratchFailure) {
    const int n = 32;
    std::vector<uint8_t> m(n * n, 255), out(n * n, 7);
    faceutil::gFailAllocAfter = 1;
    EXPECT_EQ(soften_mask(m.data(), out.data(), n, n, 2, 2), -1);
    faceutil::gFailAllocAfter = 0;
    for (uint8_t b : out) ASSERT_EQ(b, 7);
}

// get_virtual_memory must report a positive amount. expandRoi with 1.f must leave a 50 x 40
// rectangle at (100, 100), well inside the 1000 x 1000 bounds, unchanged.
TEST(Diagnostics, VirtualMemoryAndExpand) {
    EXPECT_GT(get_virtual_memory(), 0);
    sRect r{100, 100, 50, 40};
    expandRoi(&r, 1.f, 1000, 1000);
    EXPECT_EQ(r.width, 50);
    EXPECT_EQ(r.height, 40);
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.y, 100);
}

}  // namespace

namespace {

// Mean luma of a face region, read through a 32 x 32 patch; a region the
// patch cannot be cut from gives -1 and leaves the value alone.
TEST(CalcLightness, MeanLumaOrRefusal) {
    const uint8_t gray[4] = {90, 140, 60, 255};
    uint8_t block[16], y[4], uv[2];
    for (int k = 0; k < 4; ++k) std::memcpy(block + 4 * k, gray, 4);
    // Converts a 2 x 2 block of the gray pixel with the same kernel, so the expected lightness is
    // its luma y[0] rather than a number written by hand.
    facek::rgbaToNv21(block, y, uv, 2, 2, 8, 2, 2);

    // The first two rectangles lie inside the 64 x 48 frame (8 + 40 = 48 across, and the whole
    // frame); the third ends at 70 across and the fourth starts at -1.
    struct Case {
        int stride;  // 0: packed
        sFaceREVAVadaRect roi;
        int expected;  // -1: refused
    } cases[] = {
        {0, {8, 4, 40, 30}, y[0]},
        {0, {0, 0, 64, 48}, y[0]},
        {0, {30, 20, 40, 30}, -1},  // past the right edge
        {0, {-1, 0, 10, 10}, -1},
        {4 * 64 - 4, {0, 0, 64, 10}, -1},  // stride below the row: the resize refuses it
    };
    for (const Case& c : cases) {
        HostFrame f(64, 48, IMAGE_FORMAT_RGBA8888, c.stride);
        // Gray fills the row padding too, so a read anywhere in the buffer meets the same pixel
        // and the mean equals the single luma.
        for (size_t i = 0; i + 4 <= f.buf.size(); i += 4) std::memcpy(&f.buf[i], gray, 4);
        // -7 marks an untouched value: a refusal must leave it as it was.
        int lightness = -7;
        const int r = calc_lightness_rgba(&f.img, c.roi, lightness, 0);
        if (c.expected < 0) {
            EXPECT_EQ(r, -1) << c.roi.x << "," << c.roi.y << " stride " << c.stride;
            EXPECT_EQ(lightness, -7);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(lightness, c.expected);
        }
    }
}

}  // namespace
