// Face geometry of the face stage for every image orientation. An upright
// scene is turned into the image the stage is given; the face's five points
// carry coloured marks. The restoration model records where the marks reach
// it and paints its own at the template points; segmentation keeps the
// scene's bright pixels, and the scene has a dark forehead band and a dark
// strip along the face's left side, so a mask cut, turned or pasted the
// wrong way shows.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CancelSignal.h"
#include "FaceMarks.h"
#include "ZEDERuzaRuzuraz.h"
#include "standin/facedetect_control.h"
#include "vyra_standin/control.h"

namespace {

using facemarks::fitLine;
using facemarks::Line;
using facemarks::Seen;
using facemarks::Spot;

constexpr int kSceneW = 960, kSceneH = 720;      // upright scene
constexpr int kFace[4] = {180, 60, 780, 660};    // face box in the scene
constexpr int kModelSide = 1024;
constexpr int kLandmark[8] = {183, 184, 111, 204, 203, 0, 36, 108};
constexpr double kTolerance = 2.0;

// Image pixel (x, y) of an image turned by `o` shows upright scene pixel (X, Y).
void toUpright(int o, double x, double y, int w, int h, double& X, double& Y) {
    switch (o) {
        case 90: X = h - 1 - y; Y = x; break;
        case 180: X = w - 1 - x; Y = h - 1 - y; break;
        case 270: X = y; Y = w - 1 - x; break;
        default: X = x; Y = y; break;
    }
}

void fromUpright(int o, double X, double Y, int w, int h, double& x, double& y) {
    switch (o) {
        case 90: x = Y; y = h - 1 - X; break;
        case 180: x = w - 1 - X; y = h - 1 - Y; break;
        case 270: x = w - 1 - Y; y = X; break;
        default: x = X; y = Y; break;
    }
}

// Dark where the mask must not reach: the forehead band and the face's left strip.
bool darkInScene(double X, double Y) {
    const double side = kFace[2] - kFace[0];
    return Y < kFace[1] + 0.3 * side || X < kFace[0] + 0.15 * side;
}

// Dark or bright for 40 pixels around: clear of the mask's softened borders.
bool clearOfDarkBorder(double X, double Y, bool& dark) {
    dark = darkInScene(X, Y);
    return dark == darkInScene(X - 40, Y) && dark == darkInScene(X + 40, Y) && dark == darkInScene(X, Y - 40) &&
           dark == darkInScene(X, Y + 40);
}

struct Picture {
    int w, h;
    std::vector<uint8_t> pixels;
    Image image{};
    Picture(int width, int height) : w(width), h(height), pixels(static_cast<size_t>(width) * height * 4) {
        lmve::setImage(&image, pixels.data(), w, h, w * 4, h, IMAGE_FORMAT_RGBA8888);
    }
    uint8_t* px(int x, int y) { return &pixels[(static_cast<size_t>(y) * w + x) * 4]; }
};

struct OrientCase {
    const char* name;
    int orientation;
    float roll;
    bool aligned() const { return roll >= 15.f || roll <= -15.f; }
};

class FaceGeometryOrientation : public ::testing::TestWithParam<OrientCase> {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("LUMIVANE_DEVICE_ROOT")) setenv("LUMIVANE_DEVICE_ROOT", FACE_TEST_DEVICE_ROOT, 1);
        sRoot = new facemarks::GeometryDeviceRoot("faceSeg_bright_sm8750.bin");
        ASSERT_TRUE(sRoot->ok());
        sStage = new ZEDERuzaRuzuraz();
        ASSERT_EQ(sStage->init(), 0);
    }
    static void TearDownTestSuite() {
        delete sStage;
        sStage = nullptr;
        delete sRoot;
        sRoot = nullptr;
    }
    void SetUp() override {
        vyra_standin_reset();
        CancelSignal::cancel = false;
    }
    void TearDown() override {
        vyra_standin_set_input_hook(nullptr, nullptr);
        releaseGalleryParam(nullptr);
        sStage->releaseFaceInfoMemory();
    }

    // The image of the scene turned by the case's orientation; marks drawn
    // on the face's five points when asked.
    Picture render(bool marks) {
        const int o = GetParam().orientation;
        const bool turned = o == 90 || o == 270;
        Picture pic(turned ? kSceneH : kSceneW, turned ? kSceneW : kSceneH);
        std::mt19937 rng(5);
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x) {
                double X, Y;
                toUpright(o, x, y, pic.w, pic.h, X, Y);
                const int v = (darkInScene(X, Y) ? 30 : 160) + static_cast<int>(rng() % 50);
                uint8_t* p = pic.px(x, y);
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(v + rng() % 5);
                p[3] = 255;
            }
        if (marks) {
            auto pixel = [&](int x, int y) { return pic.px(x, y); };
            for (int k = 0; k < 5; ++k) facemarks::drawMark(pic.w, pic.h, pixel, k, mImage[2 * k], mImage[2 * k + 1]);
        }
        return pic;
    }

    // Landmarks in the scene and in the image; the face record of the request.
    void layOutFace(int w, int h) {
        const int o = GetParam().orientation;
        for (int k = 0; k < 8; ++k) {
            float xy[2];
            stface_standin_landmark(kFace[0], kFace[1], kFace[2], kFace[3], GetParam().roll, kLandmark[k], xy);
            mScene[2 * k] = xy[0];
            mScene[2 * k + 1] = xy[1];
            fromUpright(o, xy[0], xy[1], w, h, mImage[2 * k], mImage[2 * k + 1]);
        }
        double bx[2], by[2], cx[2], cy[2];
        fromUpright(o, kFace[0], kFace[1], w, h, bx[0], by[0]);
        fromUpright(o, kFace[2], kFace[3], w, h, bx[1], by[1]);
        cx[0] = std::min(bx[0], bx[1]), cx[1] = std::max(bx[0], bx[1]);
        cy[0] = std::min(by[0], by[1]), cy[1] = std::max(by[0], by[1]);
        mFace = sFaceAIGCGalleryProcessFace{};
        mFace.rect = {int(cx[0]), int(cy[0]), int(cx[1] - cx[0]), int(cy[1] - cy[0])};
        for (int k = 0; k < 16; ++k) mFace.points[k] = static_cast<int>(std::lround(mImage[k]));
        mFace.roll = GetParam().roll;
        mFace.landmarkNum = 240;
    }

    // One request of the face stage on `pic`; the out record stays published.
    sFaceAIGCGalleryOutParam* request(Picture& pic) {
        mRecordFace = mFace;
        mIn = sFaceAIGCGalleryInParam{};
        mIn.faceNum = 1;
        mIn.faces = &mRecordFace;
        mIn.orientation = GetParam().orientation;
        mIn.scale = 1.f;
        mIn.iso = 100;
        mIn.exposureTime = 0.01f;
        mIn.zoomValue = 1.f;
        mParam = sFaceAIGCGalleryParam{&mIn, nullptr};
        releaseGalleryParam(nullptr);
        sStage->releaseFaceInfoMemory();
        if (sStage->processGallery(&pic.image, &mParam, &pic.image) != 0) return nullptr;
        return mParam.outParam;
    }

    double mScene[16] = {}, mImage[16] = {};
    sFaceAIGCGalleryProcessFace mFace{}, mRecordFace{};
    sFaceAIGCGalleryInParam mIn{};
    sFaceAIGCGalleryParam mParam{};
    inline static ZEDERuzaRuzuraz* sStage = nullptr;
    inline static facemarks::GeometryDeviceRoot* sRoot = nullptr;
};

TEST_P(FaceGeometryOrientation, FaceAndMaskGoUprightAndComeBackInPlace) {
    const OrientCase& c = GetParam();
    const bool turned = c.orientation == 90 || c.orientation == 270;
    const int w = turned ? kSceneH : kSceneW, h = turned ? kSceneW : kSceneH;
    layOutFace(w, h);

    // Input side: the marks reach the network upright (and on the template
    // when aligned).
    Picture marked = render(true);
    Seen seen;
    vyra_standin_set_input_hook(facemarks::recordInput, &seen);
    sFaceAIGCGalleryOutParam* out = request(marked);
    vyra_standin_set_input_hook(nullptr, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->faceNum, 1);
    ASSERT_NE(out->faces[0].restoredFace, nullptr);
    ASSERT_EQ(seen.inputs.size(), 1u);
    const std::vector<uint8_t>& t = seen.inputs[0];
    auto tensorPx = [&](int x, int y) { return &t[(static_cast<size_t>(y) * kModelSide + x) * 3]; };
    double ux[5], uy[5], vx[5], vy[5];
    for (int k = 0; k < 5; ++k) {
        const Spot s = c.aligned() ? facemarks::findMark(kModelSide, kModelSide, tensorPx, k, facemarks::kTemplate[k][0],
                                                         facemarks::kTemplate[k][1], 40)
                                   : facemarks::findMark(kModelSide, kModelSide, tensorPx, k, 512, 512, 512);
        ASSERT_TRUE(s.found) << "mark " << k << " is not in the network input";
        if (c.aligned()) {
            EXPECT_NEAR(s.x, facemarks::kTemplate[k][0], kTolerance) << "mark " << k;
            EXPECT_NEAR(s.y, facemarks::kTemplate[k][1], kTolerance) << "mark " << k;
        }
        ux[k] = mScene[2 * k];
        uy[k] = mScene[2 * k + 1];
        vx[k] = s.x;
        vy[k] = s.y;
    }
    // The network's axes are the scene's upright axes, unturned and unmirrored.
    const Line lx = fitLine(ux, vx), ly = fitLine(uy, vy);
    if (!c.aligned()) {
        EXPECT_GT(lx.a, 0.0);
        EXPECT_GT(ly.a, 0.0);
        for (int k = 0; k < 5; ++k) {
            EXPECT_NEAR(lx.at(ux[k]), vx[k], kTolerance) << "mark " << k;
            EXPECT_NEAR(ly.at(uy[k]), vy[k], kTolerance) << "mark " << k;
        }
    }

    // Output side: without input marks, the painted marks land on the face.
    Picture plain = render(false);
    const Picture background = render(false);
    out = request(plain);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->faces[0].hasMask, 1);
    // The mask, over the paste box in image orientation, follows the scene.
    const sFaceREVAVadaRect box = out->faces[0].rect;
    int checked = 0;
    for (int my = 48; my < 256 - 48; my += 8)
        for (int mx = 48; mx < 256 - 48; mx += 8) {
            const double x = box.x + (mx + 0.5) * box.width / 256.0 - 0.5;
            const double y = box.y + (my + 0.5) * box.height / 256.0 - 0.5;
            double X, Y;
            toUpright(c.orientation, x, y, w, h, X, Y);
            bool dark;
            if (!clearOfDarkBorder(X, Y, dark)) continue;
            const int m = out->faces[0].mask[my * 256 + mx];
            ++checked;
            if (dark)
                EXPECT_LE(m, 64) << "mask at (" << mx << "," << my << ") over a dark scene pixel";
            else
                EXPECT_GE(m, 192) << "mask at (" << mx << "," << my << ") over a bright scene pixel";
        }
    EXPECT_GT(checked, 100);
    ASSERT_EQ(sStage->pasteGallery(&plain.image, out), 0);
    auto outPx = [&](int x, int y) { return plain.px(x, y); };
    for (int k = 0; k < 5; ++k) {
        double ex = mImage[2 * k], ey = mImage[2 * k + 1];
        if (!c.aligned()) {
            const double X = lx.inverse(facemarks::kTemplate[k][0]), Y = ly.inverse(facemarks::kTemplate[k][1]);
            fromUpright(c.orientation, X, Y, w, h, ex, ey);
        }
        const Spot s = facemarks::findMark(w, h, outPx, k, ex, ey, 20);
        ASSERT_TRUE(s.found) << "painted mark " << k << " is not near (" << ex << ", " << ey << ")";
        EXPECT_NEAR(s.x, ex, kTolerance) << "painted mark " << k;
        EXPECT_NEAR(s.y, ey, kTolerance) << "painted mark " << k;
    }

    // The mask is pasted where it was cut: a restored face of one colour
    // shows over the bright scene and not over the dark one.
    Picture again = render(false);
    out = request(again);
    ASSERT_NE(out, nullptr);
    sFaceAIGCGalleryOutFace& f = out->faces[0];
    for (int i = 0; i < f.pasteRegionWidth * f.pasteRegionHeight; ++i) {
        uint8_t* p = f.restoredFace + 4 * i;
        p[0] = 20, p[1] = 230, p[2] = 230;
    }
    ASSERT_EQ(sStage->pasteGallery(&again.image, out), 0);
    const int fw = static_cast<int>(box.width * 0.05);
    int painted = 0, kept = 0;
    for (int y = box.y + fw + 40; y < box.y + box.height - fw - 40; y += 6)
        for (int x = box.x + fw + 40; x < box.x + box.width - fw - 40; x += 6) {
            double X, Y;
            toUpright(c.orientation, x, y, w, h, X, Y);
            bool dark;
            if (!clearOfDarkBorder(X, Y, dark)) continue;
            const uint8_t* p = again.px(x, y);
            const uint8_t* b = &background.pixels[(static_cast<size_t>(y) * w + x) * 4];
            if (dark) {
                EXPECT_LE(std::abs(p[0] - b[0]), 24) << "restored colour over a dark pixel at " << x << "," << y;
                ++kept;
            } else {
                EXPECT_GE(b[0] - p[0], 100) << "no restored colour over a bright pixel at " << x << "," << y;
                ++painted;
            }
        }
    EXPECT_GT(painted, 50);
    EXPECT_GT(kept, 50);
}

const OrientCase kOrientCases[] = {
    {"Upright0", 0, 0.f},   {"Upright90", 90, 0.f},   {"Upright180", 180, 0.f},   {"Upright270", 270, 0.f},
    {"Aligned0", 0, 25.f},  {"Aligned90", 90, 25.f},  {"Aligned180", 180, -25.f}, {"Aligned270", 270, -25.f},
};

INSTANTIATE_TEST_SUITE_P(Orientations, FaceGeometryOrientation, ::testing::ValuesIn(kOrientCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
