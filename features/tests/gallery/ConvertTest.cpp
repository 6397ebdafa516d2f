/*
 * Checks the conversions between RGBA8888 bytes and 32-bit RGBA1010102 words. packed wraps a
 * vector in an Image with a stride of four bytes a pixel, and word puts red in the low ten bits,
 * then green and blue, and a two-bit alpha at bit 30. The cases cover fixed words, one pixel
 * converted in place, a round trip over every byte value, the 10-to-8 rule for every 10-bit value,
 * and an empty image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RGBA1010102.h"

namespace {

// Only the size, plane 0 pointer, stride and planeSize are set; everything else stays zero. The
// Image points into buf, which must outlive it and not reallocate.
Image packed(std::vector<uint8_t>& buf, int w, int h) {
    Image img;
    std::memset(&img, 0, sizeof(img));
    img.imageWidth = w;
    img.imageHeight = h;
    img.planes[0].data = buf.data();
    img.planes[0].stride = 4 * w;
    img.planes[0].planeSize = static_cast<int32_t>(buf.size());
    return img;
}

uint32_t word(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 10) | (b << 20) | (a << 30); }

struct TenToEight {
    uint32_t w;
    uint8_t rgba[4];
};

TEST(Convert1010102, WordsToBytes) {
    // Each 10-bit channel keeps its top eight bits (512 to 128, 341 to 85, 1020 to 255), and the
    // 2-bit alpha moves to the top of its byte (1 to 64, 3 to 192).
    const TenToEight cases[] = {
        {0xFFFFFFFFu, {255, 255, 255, 192}},
        {word(1023, 512, 341, 1), {255, 128, 85, 64}},
        {word(0, 0, 0, 0), {0, 0, 0, 0}},
        {word(3, 4, 1020, 2), {0, 1, 255, 128}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> in(4), out(4, 0xAA);
        std::memcpy(in.data(), &c.w, 4);
        Image src = packed(in, 1, 1), dst = packed(out, 1, 1);
        EXPECT_EQ(ConvertRGBA1010102ToRGBA8888(&src, &dst), 0);
        EXPECT_EQ(0, std::memcmp(out.data(), c.rgba, 4)) << std::hex << c.w;
    }
}

TEST(Convert1010102, BytesToWord) {
    std::vector<uint8_t> buf = {255, 0, 128, 255};
    Image img = packed(buf, 1, 1);
    EXPECT_EQ(ConvertRGBA8888ToRGBA1010102(&img, nullptr), 0);  // in place
    uint32_t w;
    std::memcpy(&w, buf.data(), 4);
    // Bytes widen by two bits (255 to 1020, 128 to 512), and alpha keeps its top two bits (255 to
    // 3).
    EXPECT_EQ(w, word(1020, 0, 512, 3));
}

TEST(Convert1010102, RoundTripEveryValue) {
    // 256 x 256 pixels: every byte value in every channel, alpha included.
    const int n = 256;
    std::vector<uint8_t> bytes(4 * n * n), words(4 * n * n), back(4 * n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint8_t* p = &bytes[4 * (y * n + x)];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x ^ y);
            p[3] = static_cast<uint8_t>(x + y);
        }
    Image a = packed(bytes, n, n), b = packed(words, n, n), c = packed(back, n, n);
    ConvertRGBA8888ToRGBA1010102(&a, &b);
    ConvertRGBA1010102ToRGBA8888(&b, &c);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        ASSERT_EQ(back[i], bytes[i]);
        ASSERT_EQ(back[i + 1], bytes[i + 1]);
        ASSERT_EQ(back[i + 2], bytes[i + 2]);
        // Colour bytes survive exactly, since v << 2 >> 2 is v, but alpha keeps only its top two
        // bits.
        ASSERT_EQ(back[i + 3], bytes[i + 3] & 0xC0);
    }
    // Every 10-bit value keeps its top eight bits.
    std::vector<uint8_t> tw(4 * 1024), eb(4 * 1024);
    for (uint32_t v = 0; v < 1024; ++v) {
        const uint32_t w = word(v, 1023 - v, v ^ 0x155, v & 3);
        std::memcpy(&tw[4 * v], &w, 4);
    }
    Image t = packed(tw, 1024, 1), e = packed(eb, 1024, 1);
    ConvertRGBA1010102ToRGBA8888(&t, &e);
    for (uint32_t v = 0; v < 1024; ++v) {
        ASSERT_EQ(eb[4 * v], v >> 2);
        ASSERT_EQ(eb[4 * v + 1], (1023 - v) >> 2);
        ASSERT_EQ(eb[4 * v + 2], (v ^ 0x155) >> 2);
        ASSERT_EQ(eb[4 * v + 3], (v & 3) << 6);
    }
}

TEST(Convert1010102, EmptyImageWritesNothing) {
    std::vector<uint8_t> buf(4, 7);
    Image img = packed(buf, 0, 5);
    EXPECT_EQ(ConvertRGBA8888ToRGBA1010102(&img, nullptr), 0);
    EXPECT_EQ(buf[0], 7);
}

}  // namespace
