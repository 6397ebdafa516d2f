// Diagnostic helpers of the face utilities and the NV21 wrapper.
#include <gtest/gtest.h>

#include <vector>

#include "RevaVadaUtil.h"
#include "SDKStatusCode.h"

namespace {

TEST(Diagnostics, MarkerClipsToImage) {
    const int w = 8, h = 6;
    std::vector<uint8_t> img(w * h * 3, 0);
    int color[3] = {1, 2, 3};
    draw_point(img.data(), w, h, 3, 0, 0, 3, color);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(img[(y * w + x) * 3 + 1], (x < 3 && y < 3) ? 2 : 0) << x << "," << y;
    std::vector<uint8_t> before = img;
    draw_point(img.data(), w, h, 3, -10, 40, 3, color);
    EXPECT_EQ(img, before);
}

TEST(Diagnostics, LandmarkColours) {
    const int w = 64, h = 16;
    std::vector<uint8_t> img(w * h * 4, 9);
    float one[1] = {5};
    draw_landmark(img.data(), w, h, 4, one, 1, 1);
    for (uint8_t b : img) ASSERT_EQ(b, 9);
    float pts[10] = {2, 2, 14, 2, 26, 2, 38, 2, 50, 2};
    EXPECT_EQ(draw_landmark(img.data(), w, h, 4, pts, 10, 1), 0);
    const uint8_t expect[5][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 0}, {0, 255, 255}};
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(img[(2 * w + 2 + 12 * i) * 4 + c], expect[i][c]) << i;
}

// Fixed colours on images of more than four channels: markers land on the
// image's own pixels, channels past the colour's four values get 0.
TEST(Diagnostics, FixedColoursOnWidePixels) {
    const int w = 5, h = 5, ch = 6;
    std::vector<uint8_t> img(w * h * ch, 7);
    int xs[1] = {2}, ys[1] = {2};
    draw_landmark(img.data(), w, h, ch, xs, ys, 1, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool in = x >= 1 && x < 3 && y >= 1 && y < 3;
            const uint8_t* p = &img[(y * w + x) * ch];
            EXPECT_EQ(p[0], in ? 128 : 7) << x << "," << y;
            EXPECT_EQ(p[5], in ? 0 : 7) << x << "," << y;
        }
}

TEST(Diagnostics, RectDefaultColour) {
    const int w = 20, h = 20;
    std::vector<uint8_t> img(w * h * 3, 0);
    int box[4] = {4, 4, 15, 15};
    draw_rect(img.data(), w, h, 3, box, 0, 1, 1, nullptr);
    EXPECT_EQ(img[(4 * w + 8) * 3 + 1], 255);
    EXPECT_EQ(img[(4 * w + 8) * 3 + 0], 0);
    EXPECT_EQ(img[(10 * w + 10) * 3 + 1], 0);  // inside stays
}

TEST(Diagnostics, GrayPastes) {
    // Mask fuse: 252 and above copies the source, 0 keeps the destination.
    std::vector<uint8_t> d(16 * 5, 50), m(16 * 4), s(4 * 4, 200);
    for (int k = 0; k < 4; ++k) m[k] = 0;
    for (int k = 4; k < 16 * 4; ++k) m[k] = 252;
    Image dst{};
    dst.planes[0].data = d.data();
    dst.planes[0].width = 16;
    dst.planes[0].height = 5;
    dst.planes[0].stride = 16;
    ImagePlane mask{4, 4, 4, 4, 16, 0, m.data()}, src{4, 4, 4, 4, 16, 0, s.data()};
    sRect r{2, 1, 4, 4};
    paste_gray_with_maskfuse(&dst, &mask, &src, &r, nullptr);
    EXPECT_EQ(d[1 * 16 + 2], 50);
    EXPECT_EQ(d[2 * 16 + 2], 200);
    // A rectangle leaving the plane is refused.
    const std::vector<uint8_t> kept = d;
    sRect out{14, 2, 4, 4};
    paste_gray_with_maskfuse(&dst, &mask, &src, &out, nullptr);
    EXPECT_EQ(d, kept);
    // Edge fuse: bright destination pixels are never changed.
    std::vector<uint8_t> big(120 * 120, 100), patch(100 * 100, 10);
    big[60 * 120 + 60] = 240;
    Image bd{};
    bd.planes[0].data = big.data();
    bd.planes[0].width = 120;
    bd.planes[0].height = 120;
    bd.planes[0].stride = 120;
    sRect pr{10, 10, 100, 100};
    paste_gray_with_edgefuse(&bd, patch.data(), 100, 100, 100, &pr);
    EXPECT_EQ(big[60 * 120 + 60], 240);
    EXPECT_EQ(big[59 * 120 + 60], 10);
    // A 60 x 60 patch scaled into 120 x 120: its ramps overlap, so source
    // (5, 20) -> destination (10, 40) is blended by the left ramp
    // (w = 10 x 40 / 2304: 100 -> 117), then by the right one (w = 10 x 20 / 2304: -> 124).
    std::vector<uint8_t> scaled(120 * 120, 100), small(60 * 60, 200);
    bd.planes[0].data = scaled.data();
    sRect whole120{0, 0, 120, 120};
    paste_gray_with_edgefuse(&bd, small.data(), 60, 60, 60, &whole120);
    EXPECT_EQ(scaled[10 * 120 + 40], 124);
    EXPECT_EQ(scaled[10 * 120 + 41], 100);  // no source pixel lands there
    // Same-size fuse: W = 100 gives b = 5; (r 2, c 97) weighs 3 * 2 / 25.
    std::vector<uint8_t> a(100 * 100, 0), b(100 * 100, 0);
    for (auto& v : a) v = 250;
    ImagePlane pa{100, 100, 100, 100, 10000, 0, a.data()}, pb{100, 100, 100, 100, 10000, 0, b.data()};
    sRect whole{0, 0, 100, 100};
    paste_gray_with_edgefuse_same_size_image(&pa, &pb, &whole);
    EXPECT_EQ(b[2 * 100 + 97], static_cast<uint8_t>(static_cast<int>(250.f * (3.f * 2.f * (1.f / 25.f)))));
    EXPECT_EQ(b[50 * 100 + 50], 250);
}

TEST(Yuv2Rgba, ArgumentRules) {
    std::vector<uint8_t> y(8 * 4, 128), vu(8 * 2, 128), rgba(8 * 4 * 4, 0);
    Image src{}, dst{};
    src.imageWidth = 8;
    src.imageHeight = 4;
    src.planes[0].data = y.data();
    src.planes[1].data = vu.data();
    dst.planes[0].data = rgba.data();
    EXPECT_EQ(yuv2rgba(&src, &dst, true), SDK_SUCCESS);
    EXPECT_EQ(rgba[0], 128);
    EXPECT_EQ(rgba[3], 255);
    src.imageWidth = 7;
    EXPECT_EQ(yuv2rgba(&src, &dst, true), SDK_ERR_UNSUPPORT);
    src.imageWidth = 8;
    dst.planes[0].stride = 16;  // below 4 x width
    EXPECT_EQ(yuv2rgba(&src, &dst, true), SDK_INVALID_ARGUMENT_ERR);
    src.planes[1].data = nullptr;
    EXPECT_EQ(yuv2rgba(&src, &dst, true), SDK_INVALID_ARGUMENT_ERR);
    // RGBA to NV21: the stride test comes before the odd-size test.
    Image rs{}, nd{};
    rs.imageWidth = 7;
    rs.imageHeight = 4;
    rs.planes[0].data = rgba.data();
    rs.planes[0].stride = 8;
    nd.planes[0].data = y.data();
    nd.planes[1].data = vu.data();
    EXPECT_EQ(yuv2rgba(&rs, &nd, false), SDK_INVALID_ARGUMENT_ERR);
    rs.planes[0].stride = 0;
    EXPECT_EQ(yuv2rgba(&rs, &nd, false), SDK_ERR_UNSUPPORT);
}

}  // namespace
