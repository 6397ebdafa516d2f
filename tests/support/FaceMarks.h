// Face geometry probes shared by the face-stage and end-to-end tests: five
// coloured marks (eyes, nose tip, mouth corners), their classification in RGB
// pixels, centroids, and a device root whose face models show geometry.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace facemarks {

// Colours of the five marks, in the order of the face's first five points.
constexpr uint8_t kColour[5][3] = {{230, 20, 20}, {20, 230, 20}, {20, 20, 230}, {230, 230, 20}, {230, 20, 230}};

// The five-point template in the 1024 x 1024 network input of an aligned
// face: the aligned frame's template less the network window's corner.
constexpr double kTemplate[5][2] = {{384.96277, 523.89417},
                                    {636.8056, 524.3872},
                                    {512.2684, 672.0388},
                                    {401.5224, 786.8208},
                                    {625.1782, 786.3024}};

// The mark a pixel shows (0..4), or -1: strongly coloured pixels are told
// apart by which channels stand above the middle of their range, so a mark
// blended half with grey keeps its class.
inline int markClass(const uint8_t* p) {
    const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
    if (mx - mn < 60) return -1;
    const int mid = (mx + mn) / 2;
    const int bits = (p[0] > mid ? 1 : 0) | (p[1] > mid ? 2 : 0) | (p[2] > mid ? 4 : 0);
    switch (bits) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 3: return 3;
        case 5: return 4;
        default: return -1;
    }
}

struct Spot {
    bool found = false;
    double x = 0, y = 0;
    int pixels = 0;
};

// Centroid of the pixels of mark `mark` within `radius` of (cx, cy);
// pixel(x, y) gives the RGB bytes of a pixel.
template <typename Pixel>
Spot findMark(int width, int height, Pixel pixel, int mark, double cx, double cy, int radius) {
    Spot s;
    double sx = 0, sy = 0;
    const int x0 = std::max(0, static_cast<int>(cx) - radius), x1 = std::min(width - 1, static_cast<int>(cx) + radius);
    const int y0 = std::max(0, static_cast<int>(cy) - radius), y1 = std::min(height - 1, static_cast<int>(cy) + radius);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (markClass(pixel(x, y)) == mark) {
                sx += x;
                sy += y;
                ++s.pixels;
            }
    if (s.pixels >= 4) {
        s.found = true;
        s.x = sx / s.pixels;
        s.y = sy / s.pixels;
    }
    return s;
}

// Solid mark of side 4 or 5 whose centre is the half pixel nearest (x, y).
template <typename Pixel>
void drawMark(int width, int height, Pixel pixel, int mark, double x, double y) {
    auto span = [](double c, int& first, int& count) {
        const long h = std::lround(2 * c);  // centre in half pixels
        count = (h % 2 == 0) ? 5 : 4;
        first = static_cast<int>((h - (count - 1)) / 2);
    };
    int x0, nx, y0, ny;
    span(x, x0, nx);
    span(y, y0, ny);
    for (int v = y0; v < y0 + ny; ++v)
        for (int u = x0; u < x0 + nx; ++u)
            if (u >= 0 && v >= 0 && u < width && v < height) {
                uint8_t* p = pixel(u, v);
                for (int c = 0; c < 3; ++c) p[c] = kColour[mark][c];
            }
}

// The inputs the restoration network was given, one per run, in run order:
// install recordInput as the runtime stand-in's input hook with a Seen.
struct Seen {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> inputs;
};

inline void recordInput(const char* model, unsigned long, const unsigned char* input, unsigned long bytes,
                        void* cookie) {
    if (std::strstr(model, "gfpgan") == nullptr) return;
    auto* seen = static_cast<Seen*>(cookie);
    std::lock_guard<std::mutex> g(seen->lock);
    seen->inputs.emplace_back(input, input + bytes);
}

// Least-squares line v = a u + b through the five marks of one axis.
struct Line {
    double a = 1, b = 0;
    double at(double u) const { return a * u + b; }
    double inverse(double v) const { return (v - b) / a; }
};

inline Line fitLine(const double u[5], const double v[5]) {
    double su = 0, sv = 0, suu = 0, suv = 0;
    for (int k = 0; k < 5; ++k) {
        su += u[k];
        sv += v[k];
        suu += u[k] * u[k];
        suv += u[k] * v[k];
    }
    Line l;
    const double d = 5 * suu - su * su;
    if (d != 0) {
        l.a = (5 * suv - su * sv) / d;
        l.b = (sv - l.a * su) / 5;
    }
    return l;
}

// A copy of the build's device root in which the face models under their
// fixed names are the geometry-revealing variants: restoration paints the
// template marks, blur grading calls every face sharp, and segmentation is
// `segModel` ("faceSeg_sm8750.bin": the fixed ellipse; "faceSeg_bright_sm8750.bin":
// the input's bright pixels). Removed with the object.
class GeometryDeviceRoot {
public:
    explicit GeometryDeviceRoot(const std::string& segModel) {
        namespace fs = std::filesystem;
        const char* base = std::getenv("LUMIVANE_DEVICE_ROOT");
        mOld = base ? base : "";
        char tmpl[] = "/tmp/lumivane_geometry_XXXXXX";
        if (!base || !mkdtemp(tmpl)) return;
        mRoot = tmpl;
        const std::string aigc = "/odm/etc/camera/aigc/aigc_models/";
        const std::string sr = "/odm/etc/camera/dizudozov_lumivane/models/";
        fs::create_directories(mRoot + aigc);
        fs::create_directories(mRoot + sr);
        const std::pair<std::string, std::string> files[] = {
            {aigc + "gfpgan1024_marks_sm8750.bin", aigc + "gfpgan1024_sm8750.bin"},
            {aigc + "blurDet_fixed_sm8750.bin", aigc + "blurDet_sm8750.bin"},
            {aigc + segModel, aigc + "faceSeg_sm8750.bin"},
            {sr + "RRDBNet_sm8750.bin", sr + "RRDBNet_sm8750.bin"}};
        std::error_code ec;
        for (const auto& f : files) {
            fs::copy_file(mOld + f.first, mRoot + f.second, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                mRoot.clear();
                return;
            }
        }
        setenv("LUMIVANE_DEVICE_ROOT", mRoot.c_str(), 1);
    }
    ~GeometryDeviceRoot() {
        if (mRoot.empty()) return;
        setenv("LUMIVANE_DEVICE_ROOT", mOld.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(mRoot, ec);
    }
    GeometryDeviceRoot(const GeometryDeviceRoot&) = delete;
    GeometryDeviceRoot& operator=(const GeometryDeviceRoot&) = delete;
    bool ok() const { return !mRoot.empty(); }

private:
    std::string mOld;
    std::string mRoot;
};

}  // namespace facemarks
