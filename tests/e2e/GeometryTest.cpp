// Face geometry end to end, through the exported interface. The input frame
// carries coloured marks on the five points the detector reports for each
// face; the restoration model records where they reach it and paints marks
// of its own at the five template points of an aligned face. An aligned face
// must reach the network with its marks on the template, an upright one
// unturned; after the whole request the painted marks must sit on the face
// in the output frame: the paste back is the exact inverse of the crop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "E2ECommon.h"
#include "FaceMarks.h"
#include "standin/facedetect_control.h"
#include "vyra_standin/control.h"

namespace {

using namespace e2e;
using facemarks::fitLine;
using facemarks::Line;
using facemarks::Seen;
using facemarks::Spot;

constexpr int kModelSide = 1024;
constexpr int kLandmark[5] = {183, 184, 111, 204, 203};  // eyes, nose tip, mouth corners
constexpr double kTolerance = 2.0;

struct FaceSpec {
    int left, top, right, bottom;
    float roll, yaw, pitch;
    bool aligned() const { return roll >= 15.f || roll <= -15.f; }
};

struct GeoCase {
    const char* name;
    int inW, inH, outW, outH;
    bool in10, out10;
    std::vector<FaceSpec> faces;
};

// Where each face's input marks reached the network, one entry per run.

// Light grey, lightly textured: nothing in it passes for a mark, and the
// segmentation (bright pixels) keeps the whole face.
void fillGrey(Frame& f, unsigned seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < f.img.imageHeight; ++y)
        for (int x = 0; x < f.img.imageWidth; ++x) {
            uint8_t* p = f.px(x, y);
            const int v = 140 + static_cast<int>(rng() % 60);
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(v + rng() % 5);
            p[3] = 255;
        }
}

void to1010102(Frame& f) {
    for (int y = 0; y < f.img.imageHeight; ++y)
        for (int x = 0; x < f.img.imageWidth; ++x) {
            uint8_t* p = f.px(x, y);
            const uint32_t w = (uint32_t(p[0]) << 2) | (uint32_t(p[1]) << 12) | (uint32_t(p[2]) << 22) | (3u << 30);
            std::memcpy(p, &w, 4);
        }
    f.img.format = IMAGE_FORMAT_RGBA1010102;
}

void to8888(Frame& f) {
    for (int y = 0; y < f.img.imageHeight; ++y)
        for (int x = 0; x < f.img.imageWidth; ++x) {
            uint8_t* p = f.px(x, y);
            uint32_t w;
            std::memcpy(&w, p, 4);
            p[0] = uint8_t(w >> 2);
            p[1] = uint8_t(w >> 12);
            p[2] = uint8_t(w >> 22);
            p[3] = 255;
        }
}

class FaceGeometry : public ::testing::TestWithParam<GeoCase> {
protected:
    static void SetUpTestSuite() {
        setProp(kBypass, nullptr);
        sRoot = new facemarks::GeometryDeviceRoot("faceSeg_bright_sm8750.bin");
        ASSERT_TRUE(sRoot->ok());
        vyra_standin_reset();
        stface_standin_reset();
        ASSERT_EQ(revaVadaBGSRInitGallery(&sHandle, nullptr, false), 0);
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(revaVadaBGSRUninitGallery(sHandle), 0);
        sHandle = nullptr;
        delete sRoot;
        sRoot = nullptr;
    }
    void TearDown() override {
        vyra_standin_set_input_hook(nullptr, nullptr);
        stface_standin_reset();
    }
    static int run(Frame& in, Frame& out) {
        return revaVadaBgsrProcessGallery(sHandle, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f);
    }
    inline static void* sHandle = nullptr;
    inline static facemarks::GeometryDeviceRoot* sRoot = nullptr;
};

TEST_P(FaceGeometry, FaceReachesTheNetworkAlignedAndComesBackInPlace) {
    const GeoCase& c = GetParam();
    const size_t nf = c.faces.size();
    // The detector's five points of each face, in input and in output pixels.
    std::vector<std::array<double, 10>> in(nf), out(nf);
    const double rx = double(c.outW) / c.inW, ry = double(c.outH) / c.inH;
    for (size_t f = 0; f < nf; ++f) {
        const FaceSpec& s = c.faces[f];
        stface_standin_add_face(s.left, s.top, s.right, s.bottom, s.roll, s.yaw, s.pitch, 1.f);
        for (int k = 0; k < 5; ++k) {
            float xy[2];
            stface_standin_landmark(s.left, s.top, s.right, s.bottom, s.roll, kLandmark[k], xy);
            in[f][2 * k] = xy[0];
            in[f][2 * k + 1] = xy[1];
            out[f][2 * k] = (xy[0] + 0.5) * rx - 0.5;
            out[f][2 * k + 1] = (xy[1] + 0.5) * ry - 0.5;
        }
    }

    // Input side: the marked frame, and what the network was shown.
    Frame marked(c.inW, c.inH), result(c.outW, c.outH);
    fillGrey(marked, 7);
    auto markedPx = [&](int x, int y) { return marked.px(x, y); };
    for (size_t f = 0; f < nf; ++f)
        for (int k = 0; k < 5; ++k) facemarks::drawMark(c.inW, c.inH, markedPx, k, in[f][2 * k], in[f][2 * k + 1]);
    if (c.in10) to1010102(marked);
    if (c.out10) result.img.format = IMAGE_FORMAT_RGBA1010102;
    Seen seen;
    vyra_standin_set_input_hook(facemarks::recordInput, &seen);
    ASSERT_EQ(run(marked, result), 0);
    vyra_standin_set_input_hook(nullptr, nullptr);
    ASSERT_EQ(seen.inputs.size(), nf) << "one restoration per face";

    std::vector<Line> lineX(nf), lineY(nf);
    for (size_t f = 0; f < nf; ++f) {
        const std::vector<uint8_t>& t = seen.inputs[f];
        auto tensorPx = [&](int x, int y) { return &t[(static_cast<size_t>(y) * kModelSide + x) * 3]; };
        double ux[5], uy[5], vx[5], vy[5];
        for (int k = 0; k < 5; ++k) {
            // An aligned face's marks are looked for at the template, an
            // upright one's anywhere in the crop (it holds this face only).
            const bool aligned = c.faces[f].aligned();
            const Spot s = aligned ? facemarks::findMark(kModelSide, kModelSide, tensorPx, k, facemarks::kTemplate[k][0],
                                                         facemarks::kTemplate[k][1], 40)
                                   : facemarks::findMark(kModelSide, kModelSide, tensorPx, k, 512, 512, 512);
            ASSERT_TRUE(s.found) << "face " << f << " mark " << k << " is not in the network input";
            if (aligned) {
                EXPECT_NEAR(s.x, facemarks::kTemplate[k][0], kTolerance) << "face " << f << " mark " << k;
                EXPECT_NEAR(s.y, facemarks::kTemplate[k][1], kTolerance) << "face " << f << " mark " << k;
            }
            ux[k] = out[f][2 * k];
            uy[k] = out[f][2 * k + 1];
            vx[k] = s.x;
            vy[k] = s.y;
        }
        lineX[f] = fitLine(ux, vx);
        lineY[f] = fitLine(uy, vy);
        if (!c.faces[f].aligned()) {
            // Upright: each axis is a plain positive scale of the frame's.
            EXPECT_GT(lineX[f].a, 0.0) << "face " << f;
            EXPECT_GT(lineY[f].a, 0.0) << "face " << f;
            for (int k = 0; k < 5; ++k) {
                EXPECT_NEAR(lineX[f].at(ux[k]), vx[k], kTolerance) << "face " << f << " mark " << k;
                EXPECT_NEAR(lineY[f].at(uy[k]), vy[k], kTolerance) << "face " << f << " mark " << k;
            }
        }
    }

    // Output side: a frame without marks; the marks the network painted must
    // land on the face, where the crop's inverse puts the template.
    Frame plain(c.inW, c.inH);
    fillGrey(plain, 7);
    if (c.in10) to1010102(plain);
    Frame restored(c.outW, c.outH);
    if (c.out10) restored.img.format = IMAGE_FORMAT_RGBA1010102;
    ASSERT_EQ(run(plain, restored), 0);
    if (c.out10) {
        ASSERT_EQ(restored.img.format, IMAGE_FORMAT_RGBA1010102);
        to8888(restored);
    }
    auto outPx = [&](int x, int y) { return restored.px(x, y); };
    for (size_t f = 0; f < nf; ++f)
        for (int k = 0; k < 5; ++k) {
            const bool aligned = c.faces[f].aligned();
            const double ex = aligned ? out[f][2 * k] : lineX[f].inverse(facemarks::kTemplate[k][0]);
            const double ey = aligned ? out[f][2 * k + 1] : lineY[f].inverse(facemarks::kTemplate[k][1]);
            const Spot s = facemarks::findMark(c.outW, c.outH, outPx, k, ex, ey, 20);
            ASSERT_TRUE(s.found) << "face " << f << " painted mark " << k << " is not near (" << ex << ", " << ey << ")";
            EXPECT_NEAR(s.x, ex, kTolerance) << "face " << f << " painted mark " << k;
            EXPECT_NEAR(s.y, ey, kTolerance) << "face " << f << " painted mark " << k;
        }
}

const GeoCase kCases[] = {
    {"Roll0", 800, 800, 1600, 1600, false, false, {{80, 80, 720, 720, 0.f, 0.f, 0.f}}},
    {"Roll14_9", 800, 800, 1600, 1600, false, false, {{80, 80, 720, 720, 14.9f, 0.f, 0.f}}},
    {"Roll15", 800, 800, 1600, 1600, false, false, {{80, 80, 720, 720, 15.f, 0.f, 0.f}}},
    {"Roll30", 800, 800, 1600, 1600, false, false, {{80, 80, 720, 720, 30.f, 0.f, 0.f}}},
    {"RollMinus45", 800, 800, 1600, 1600, false, false, {{80, 80, 720, 720, -45.f, 0.f, 0.f}}},
    {"Roll90", 800, 800, 1600, 1600, false, false, {{80, 80, 720, 720, 90.f, 0.f, 0.f}}},
    {"Roll180", 800, 800, 1600, 1600, false, false, {{80, 80, 720, 720, 180.f, 0.f, 0.f}}},
    {"YawPitchUpright", 800, 800, 1600, 1600, false, false, {{80, 80, 720, 720, 0.f, 12.f, 8.f}}},
    {"YawPitchAligned", 800, 800, 1600, 1600, false, false, {{80, 80, 720, 720, 30.f, -10.f, -8.f}}},
    {"AtLeftEdgeUpright", 800, 720, 1600, 1440, false, false, {{0, 40, 640, 680, 0.f, 0.f, 0.f}}},
    {"AtTopEdgeAligned", 800, 720, 1600, 1440, false, false, {{120, 0, 760, 640, 20.f, 0.f, 0.f}}},
    // The smaller, upright face's points lie inside the larger face's paste
    // box: pasted last, it stays on top.
    {"TwoOverlappingFaces", 1000, 1160, 2000, 2320, false, false,
     {{140, 380, 860, 1100, 20.f, 0.f, 0.f}, {350, 395, 650, 695, 0.f, 0.f, 0.f}}},
    {"OutputOneAndAHalf", 800, 800, 1200, 1200, false, false, {{80, 80, 720, 720, 30.f, 0.f, 0.f}}},
    {"TenBitInAndOut", 800, 800, 1600, 1600, true, true, {{80, 80, 720, 720, 30.f, 0.f, 0.f}}},
    {"TenBitInEightBitOut", 800, 800, 1600, 1600, true, false, {{80, 80, 720, 720, 0.f, 0.f, 0.f}}},
    {"EightBitInTenBitOut", 800, 800, 1600, 1600, false, true, {{80, 80, 720, 720, -30.f, 0.f, 0.f}}},
};

INSTANTIATE_TEST_SUITE_P(Faces, FaceGeometry, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
