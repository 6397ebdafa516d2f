#pragma once
// Helpers of the end-to-end tests: images, the host's view of the exported
// interface, and the nearest 2x frame the stand-in network produces.
#include <sys/system_properties.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "HostFrame.h"
#include "ImageOperation.h"
#include "standin/properties.h"

extern "C" {
const char* revaVadaBGSRGetVersionGallery();
long revaVadaBGSRGetVersionGalleryLong();
int revaVadaBGSRInitGallery(void** handle, const char* libpath, bool forceCopy);
int revaVadaBgsrProcessGallery(void* handle, void* unused, Image* in, Image* out, bool cameraMode, int iso,
                               float exposureTime, float zoomValue);
int revaVadaBgsrSetParamGallery(void* handle, void* param);
int revaVadaBGSRUninitGallery(void* handle);
}
int revaVadaBGSRGetBypassPropertyGallery();
int revaVadaBGSRGetLogLevelGallery();
void copyFile(std::string source, std::string target, bool force);

namespace e2e {

constexpr const char* kBypass = "persist.camera.REVAVadaBGSR.bypass";
constexpr const char* kLogLevel = "persist.camera.lumivane.loglevel";

using Frame = HostFrame;

// Smooth random content: blocks of 8 x 8 with small noise, alpha 255.
inline void fillPhoto(Frame& f, unsigned seed) {
    std::mt19937 rng(seed);
    const int w = f.img.imageWidth, h = f.img.imageHeight;
    std::vector<uint8_t> base(static_cast<size_t>((w + 7) / 8) * ((h + 7) / 8) * 3);
    for (auto& b : base) b = static_cast<uint8_t>(30 + rng() % 200);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = f.px(x, y);
            const uint8_t* b = &base[(static_cast<size_t>(y / 8) * ((w + 7) / 8) + x / 8) * 3];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(b[c] + rng() % 8);
            p[3] = 255;
        }
}

inline void setProp(const char* key, const char* value) {
    if (value) {
        __system_property_set(key, value);
    } else {
        standin_property_clear(key);
    }
}

// Digest of a frame's bytes, to pin an output.
inline uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// Largest channel difference between out and the nearest 2x of in, alpha aside.
inline int maxDiffNearest2x(Frame& in, Frame& out) {
    int worst = 0;
    for (int y = 0; y < out.img.imageHeight; ++y)
        for (int x = 0; x < out.img.imageWidth; ++x) {
            const uint8_t* a = in.px(x / 2, y / 2);
            const uint8_t* b = out.px(x, y);
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[c]) - int(b[c])));
        }
    return worst;
}

}  // namespace e2e
