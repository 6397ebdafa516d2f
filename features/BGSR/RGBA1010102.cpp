#include "RGBA1010102.h"

#include <cstring>

#include "LogPrintf.h"
#include "SDKStatusCode.h"

namespace {
// Walks plane 0 as width x height packed 32-bit pixels, source into target
// (the source itself when target is null); each pixel is read whole before
// its four bytes are written, so in place is safe.
template <typename PixelFn>
int convertPacked(Image* src, Image* dst, PixelFn convert) {
    if (!src) return SDK_INVALID_ARGUMENT_ERR;
    Image* target = dst ? dst : src;
    const uint8_t* in = static_cast<const uint8_t*>(src->planes[0].data);
    uint8_t* out = static_cast<uint8_t*>(target->planes[0].data);
    const int w = src->imageWidth, h = src->imageHeight;
    if (in && out && w > 0 && h > 0) {
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        for (size_t p = 0; p < n; ++p) {
            uint8_t px[4];
            std::memcpy(px, in + 4 * p, 4);
            convert(px);
            std::memcpy(out + 4 * p, px, 4);
        }
    }
    return 0;
}
}  // namespace

int ConvertRGBA1010102ToRGBA8888(Image* src, Image* dst) {
    const int ret = convertPacked(src, dst, [](uint8_t px[4]) {
        uint32_t word;
        std::memcpy(&word, px, 4);
        px[0] = static_cast<uint8_t>(word >> 2);
        px[1] = static_cast<uint8_t>(word >> 12);
        px[2] = static_cast<uint8_t>(word >> 22);
        px[3] = static_cast<uint8_t>((word >> 24) & 0xC0u);
    });
    if (ret == 0) LMVE_LOGI("convert RGBA1010102 TO RGBA8888 success");
    return ret;
}

int ConvertRGBA8888ToRGBA1010102(Image* src, Image* dst) {
    const int ret = convertPacked(src, dst, [](uint8_t px[4]) {
        const uint32_t word = (static_cast<uint32_t>(px[0]) << 2) | (static_cast<uint32_t>(px[1]) << 12) |
                              (static_cast<uint32_t>(px[2]) << 22) |
                              ((static_cast<uint32_t>(px[3]) << 24) & 0xC0000000u);
        std::memcpy(px, &word, 4);
    });
    if (ret == 0) LMVE_LOGI("convert RGBA8888 TO RGBA1010102 success");
    return ret;
}
