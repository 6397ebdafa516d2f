// A one-plane RGBA frame laid out the way a host hands it to the library:
// the pixel buffer and the Image record that describes it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ImageOperation.h"

struct HostFrame {
    std::vector<uint8_t> buf;
    Image img;

    HostFrame(int w, int h, int format = IMAGE_FORMAT_RGBA8888, int stride = 0) {
        if (stride == 0) stride = 4 * w;
        buf.assign(static_cast<size_t>(stride) * h, 0);
        std::memset(&img, 0, sizeof(img));
        img.imageWidth = w;
        img.imageHeight = h;
        img.numPlane = 1;
        img.format = format;
        img.planes[0].width = w;
        img.planes[0].height = h;
        img.planes[0].stride = stride;
        img.planes[0].scanLine = h;
        img.planes[0].planeSize = static_cast<int32_t>(buf.size());
        img.planes[0].data = buf.data();
    }
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;
    uint8_t* px(int x, int y) { return buf.data() + static_cast<size_t>(y) * img.planes[0].stride + 4 * x; }
};
