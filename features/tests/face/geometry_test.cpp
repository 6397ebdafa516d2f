// Face geometry: boxes, point mapping, similarity fit, face cuts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "RevaVadaUtil.h"

namespace {

// Angles are in degrees; paste and crop are the expected boxes for a 4000 x 3000 image at
// orientation 0.
struct BoxCase {
    const char* name;
    float yaw, roll, pitch;
    sFaceREVAVadaRect paste, crop;
};

// Frontal and yaw10pitch5 get a crop equal to the paste box. With a 20-degree roll the crop grows
// to a 1194-pixel square around it.
const BoxCase kBoxCases[] = {
    {"frontal", 0.f, 0.f, 0.f, {728, 622, 746, 748}, {728, 622, 746, 748}},
    {"roll20", 0.f, 20.f, 0.f, {694, 622, 746, 748}, {470, 398, 1194, 1194}},
    {"yaw10pitch5", 10.f, 0.f, 5.f, {788, 606, 764, 764}, {788, 606, 764, 764}},
};

class AdjustBoxTest : public ::testing::TestWithParam<BoxCase> {};

void facePoints(int pts[16]) {
    // Five pairs: eyes at y 1000, a middle point at (1100, 1100), and two points at y 1200. The
    // remaining three pairs are filled with 1000. Every value is even.
    const int p[10] = {1000, 1000, 1200, 1000, 1100, 1100, 1020, 1200, 1180, 1200};
    for (int k = 0; k < 16; ++k) pts[k] = k < 10 ? p[k] : 1000;
}

bool sameRect(const sFaceREVAVadaRect& a, const sFaceREVAVadaRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST_P(AdjustBoxTest, Golden) {
    const BoxCase& c = GetParam();
    int pts[16];
    facePoints(pts);
    sFaceREVAVadaRect crop{}, paste{};
    // The same array serves as both point inputs, with 240 landmarks, orientation 0 and a 4000 x
    // 3000 image.
    adjust_box(nullptr, &crop, &paste, 0, pts, pts, 240, c.yaw, c.roll, c.pitch, 4000, 3000, true);
    EXPECT_TRUE(sameRect(paste, c.paste)) << paste.x << "," << paste.y << "," << paste.width << "," << paste.height;
    EXPECT_TRUE(sameRect(crop, c.crop)) << crop.x << "," << crop.y << "," << crop.width << "," << crop.height;
}

INSTANTIATE_TEST_SUITE_P(Goldens, AdjustBoxTest, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Angles whose sine times Dv lands within a millionth of an integer: the box
// depends on forming degrees x 0.0055555557 in single precision before pi.
TEST(AdjustBox, RadiansFormedInSinglePrecisionFirst) {
    const struct { int mouthY; float roll, pitch; sFaceREVAVadaRect paste; } cases[] = {
        {1256, 0.f, 34.5f, {568, 390, 1064, 1064}},   // Dv 256: sin(pitch) x Dv = 145.0000037
        {1354, 14.06f, 0.f, {456, 392, 1202, 1204}},  // Dv 354: sin(roll) x Dv / 2 = 43.0000007
    };
    for (const auto& c : cases) {
        int pts[16];
        facePoints(pts);
        // Moving both lower points sets Dv, the eye-to-mouth height, to mouthY minus 1000. For
        // example, 1256 gives 256.
        pts[7] = pts[9] = c.mouthY;
        sFaceREVAVadaRect crop{}, paste{};
        adjust_box(nullptr, &crop, &paste, 0, pts, pts, 240, 0.f, c.roll, c.pitch, 4000, 3000, true);
        EXPECT_TRUE(sameRect(paste, c.paste)) << c.mouthY << ": " << paste.x << "," << paste.y << ","
                                             << paste.width << "," << paste.height;
        EXPECT_TRUE(sameRect(crop, paste)) << c.mouthY;
    }
}

TEST(AdjustBox, RollBoundary) {
    int pts[16];
    facePoints(pts);
    const struct { float roll; bool square; } cases[] = {
        {15.f, true}, {-15.f, true}, {14.9f, false}, {-14.9f, false}};
    for (const auto& c : cases) {
        sFaceREVAVadaRect crop{}, paste{};
        adjust_box(nullptr, &crop, &paste, 0, pts, pts, 240, 0.f, c.roll, 0.f, 4000, 3000, true);
        // A roll of 15 degrees or more either way gives a square crop different from the paste
        // box. At 14.9 the crop stays equal to the paste box.
        EXPECT_EQ(!sameRect(crop, paste), c.square) << c.roll;
        if (c.square) {
            EXPECT_EQ(crop.width, crop.height) << c.roll;
        }
    }
}

// A rolled face keeps the box of its size: the eyes-to-mouth height is taken
// along the face, so a face on its side (whose vertical part is nearly 0)
// does not shrink to a two-pixel box.
TEST(AdjustBox, RolledFaceKeepsItsSize) {
    for (const float roll : {45.f, 90.f, -90.f, 180.f}) {
        // Each point is rotated about (1100, 1100) by the roll and rounded to the nearest integer.
        // Only the face's orientation changes, not its size.
        const double a = roll * 3.14159265358979 / 180.0;
        int pts[16];
        facePoints(pts);
        for (int k = 0; k < 8; ++k) {
            const double dx = pts[2 * k] - 1100, dy = pts[2 * k + 1] - 1100;
            pts[2 * k] = static_cast<int>(std::lround(1100 + dx * std::cos(a) - dy * std::sin(a)));
            pts[2 * k + 1] = static_cast<int>(std::lround(1100 + dx * std::sin(a) + dy * std::cos(a)));
        }
        sFaceREVAVadaRect crop{}, paste{};
        adjust_box(nullptr, &crop, &paste, 0, pts, pts, 240, 0.f, roll, 0.f, 4000, 3000, true);
        // The upright face's paste box is 746 x 748 (the frontal golden).
        EXPECT_NEAR(paste.width, 746, 4) << roll;
        EXPECT_NEAR(paste.height, 748, 4) << roll;
        EXPECT_EQ(crop.width, crop.height) << roll;
    }
}

TEST(AdjustBox, BoxesStayEvenAndInside) {
    std::mt19937 rng(7);
    // Coordinates run from -50 to 700, past both the 640 width and the 480 height. The boxes must
    // still come back clamped inside the image, even and at least 2 pixels on each side. The four
    // orientations are taken in turn.
    std::uniform_int_distribution<int> coord(-50, 700);
    std::uniform_real_distribution<float> angle(-40.f, 40.f);
    const int orientations[] = {0, 90, 180, 270};
    for (int it = 0; it < 200; ++it) {
        int pts[16];
        for (int& p : pts) p = coord(rng);
        const int w = 640, h = 480;
        sFaceREVAVadaRect crop{}, paste{};
        adjust_box(nullptr, &crop, &paste, orientations[it % 4], pts, pts, 240, angle(rng),
                   angle(rng), angle(rng), w, h, true);
        for (const sFaceREVAVadaRect& r : {crop, paste}) {
            EXPECT_EQ(r.x % 2, 0);
            EXPECT_EQ(r.y % 2, 0);
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.x, w - 2);
            EXPECT_LE(r.y, h - 2);
            EXPECT_GE(r.width, 2);
            EXPECT_LE(r.width, w - 2);
            EXPECT_GE(r.height, 2);
            EXPECT_LE(r.height, h - 2);
        }
    }
}

TEST(SafeEvenCheck, Rules) {
    // Odd values round up (7 to 8), values below lo rise to lo (1 to 2), and values past hi clamp
    // to hi (101 to 98). Negatives go to 0. INT_MAX with hi INT_MAX comes back as INT_MAX, not
    // rounded up.
    const struct { int v, lo, hi, expect; } cases[] = {
        {7, 0, 100, 8}, {1, 2, 100, 2}, {8, 0, 100, 8}, {-3, 0, 100, 0}, {101, 0, 98, 98}, {-8, 0, 10, 0},
        {INT_MAX, 0, 100, 100}, {INT_MAX, 0, INT_MAX, INT_MAX}, {INT_MIN + 1, 0, 100, 0}};
    for (const auto& c : cases) EXPECT_EQ(safe_even_check(c.v, c.lo, c.hi), c.expect) << c.v;
}

TEST(CropResizeRotateFfd, PointGoldens) {
    // These cases fit a 512 x 512 crop at (100, 100) scaled into 1024 x 1024: (x - 100) x 2. So
    // 355 gives 510 and 611 gives 1022. Rotate180 sends the crop origin to 1023.
    const struct { qel::RMTMode mode; float in[2]; float out[2]; } cases[] = {
        {qel::RMTMode::Rotate0, {100, 100}, {0, 0}},
        {qel::RMTMode::Rotate0, {355, 355}, {510, 510}},
        {qel::RMTMode::Rotate0, {611, 611}, {1022, 1022}},
        {qel::RMTMode::Rotate180, {100, 100}, {1023, 1023}},
    };
    for (const auto& c : cases) {
        float src[2] = {c.in[0], c.in[1]}, dst[2] = {-1, -1};
        crop_resize_rotate_ffd(src, dst, 2, c.mode, 0, 0, 1024, 1024, 100, 100, 512, 512);
        EXPECT_EQ(dst[0], c.out[0]);
        EXPECT_EQ(dst[1], c.out[1]);
    }
    float src[2] = {300, 300}, dst[2] = {-7, -7};
    // A count of 2 maps one point, so the count is in floats. A count of 1 leaves dst untouched.
    crop_resize_rotate_ffd(src, dst, 1, qel::RMTMode::Rotate0, 0, 0, 1024, 1024, 100, 100, 512, 512);
    EXPECT_EQ(dst[0], -7.f);
}

// Closed-form least-squares similarity (Umeyama with uniform scale in 2D).
void referenceSimilarity(const float* s, const float* d, double M[9]) {
    // Both point sets are centred on their means. The 2D similarity is then solved in closed form,
    // as the cited Umeyama formulation gives.
    double msx = 0, msy = 0, mdx = 0, mdy = 0;
    for (int k = 0; k < 5; ++k) { msx += s[2 * k]; msy += s[2 * k + 1]; mdx += d[2 * k]; mdy += d[2 * k + 1]; }
    msx /= 5; msy /= 5; mdx /= 5; mdy /= 5;
    double a = 0, b = 0, var = 0;
    for (int k = 0; k < 5; ++k) {
        const double sx = s[2 * k] - msx, sy = s[2 * k + 1] - msy;
        const double dx = d[2 * k] - mdx, dy = d[2 * k + 1] - mdy;
        a += sx * dx + sy * dy;
        b += sx * dy - sy * dx;
        var += sx * sx + sy * sy;
    }
    // a and b are the dot and cross sums of the centred pairs. Dividing by the source variance
    // gives scale x cos and scale x sin, and the translation maps the source mean onto the
    // destination mean.
    const double p = a / var, q = b / var;  // scale*cos, scale*sin
    M[0] = p; M[1] = -q; M[2] = mdx - (p * msx - q * msy);
    M[3] = q; M[4] = p;  M[5] = mdy - (q * msx + p * msy);
    M[6] = 0; M[7] = 0;  M[8] = 1;
}

TEST(CalHomoMatrix, MatchesClosedFormOnRandomPoses) {
    std::mt19937 rng(11);
    // The poses use random rotation, scale 0.3 to 3 and translation up to 1500. Up to 8 pixels of
    // noise per coordinate make this a true least-squares fit rather than an exact one.
    std::uniform_real_distribution<float> pos(0.f, 1500.f), noise(-8.f, 8.f), ang(-3.f, 3.f),
        sc(0.3f, 3.f);
    for (int it = 0; it < 100; ++it) {
        float src[10], dst[10];
        const float th = ang(rng), s = sc(rng), tx = pos(rng), ty = pos(rng);
        for (int k = 0; k < 5; ++k) {
            src[2 * k] = pos(rng);
            src[2 * k + 1] = pos(rng);
            dst[2 * k] = s * (std::cos(th) * src[2 * k] - std::sin(th) * src[2 * k + 1]) + tx + noise(rng);
            dst[2 * k + 1] = s * (std::sin(th) * src[2 * k] + std::cos(th) * src[2 * k + 1]) + ty + noise(rng);
        }
        float M[9], Minv[9];
        ASSERT_EQ(cal_homo_matrix(src, dst, M, Minv), 0);
        double ref[9];
        referenceSimilarity(src, dst, ref);
        // The tolerance is relative, scaling with the size of each coefficient, since the
        // translation terms reach the thousands.
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(M[k], ref[k], 1e-3 * (1 + std::fabs(ref[k]))) << it << " " << k;
        // Minv * M is the identity.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int k = 0; k < 3; ++k) v += double(Minv[3 * r + k]) * M[3 * k + c];
                // Column 2 holds the translations, which are large and stored as floats, so it
                // gets the looser 2e-3 tolerance.
                EXPECT_NEAR(v, r == c ? 1.0 : 0.0, c == 2 ? 2e-3 : 1e-4) << it;  // float translations
            }
    }
}

TEST(CalHomoMatrix, IdentityAndScale) {
    float src[10] = {641.96277f, 735.89417f, 893.8056f, 736.3872f, 769.2684f, 884.0388f,
                     658.5224f, 998.8208f, 882.1782f, 998.3024f};
    float dst[10];
    float M[9], Minv[9];
    // Mapping a point set onto itself must give the identity and its own inverse.
    cal_homo_matrix(src, src, M, Minv);
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(M[k], id[k], 1e-4);
        EXPECT_NEAR(Minv[k], id[k], 1e-4);
    }
    for (int k = 0; k < 10; ++k) dst[k] = 2.f * src[k];
    // Doubling every coordinate about the origin gives scale 2 with no translation, so the inverse
    // is scale 0.5.
    cal_homo_matrix(src, dst, M, Minv);
    const float m2[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1}, i2[9] = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(M[k], m2[k], 1e-3);
        EXPECT_NEAR(Minv[k], i2[k], 1e-4);
    }
}

struct RgbaImage {
    std::vector<uint8_t> pixels;
    Image image{};
    RgbaImage(int w, int h) : pixels(static_cast<size_t>(w) * h * 4) {
        // The (k x 7 + k / 13) pattern gives neighbouring bytes and channels different values, so
        // misplaced or swapped pixels fail the comparisons.
        for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<uint8_t>((k * 7 + k / 13) & 0xFF);
        // The stride is w x 4 bytes per row, with no padding.
        lmve::setImage(&image, pixels.data(), w, h, w * 4, h, IMAGE_FORMAT_RGBA8888);
    }
};

TEST(GetFaceRoiRGBA, SameSizeCopyAndRotations) {
    RgbaImage img(64, 48);
    const sFaceREVAVadaRect roi{10, 6, 20, 20};
    std::vector<uint8_t> up(20 * 20 * 3), r180(20 * 20 * 3);
    // The ROI is the same size as the output, so the result is a straight copy. Only three of the
    // four RGBA channels are written per pixel.
    ASSERT_EQ(getFaceRoi_RGBA(&img.image, up.data(), nullptr, roi, 20, 20, 4, 0, "t"), 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(up[(y * 20 + x) * 3 + c], img.pixels[((6 + y) * 64 + 10 + x) * 4 + c]);
    ASSERT_EQ(getFaceRoi_RGBA(&img.image, r180.data(), nullptr, roi, 20, 20, 4, 180, "t"), 0);
    // At 180 degrees, output pixel k is upright pixel 399 - k, the pixel order fully reversed.
    for (int k = 0; k < 400; ++k)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(r180[k * 3 + c], up[(399 - k) * 3 + c]);
    std::vector<uint8_t> r90(20 * 20 * 3);
    ASSERT_EQ(getFaceRoi_RGBA(&img.image, r90.data(), nullptr, roi, 20, 20, 4, 90, "t"), 0);
    // 90: clockwise, the first row's first pixel is the crop's bottom-left.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(r90[c], up[(19 * 20) * 3 + c]);
}

TEST(GetFaceRoiRGBA, BoxOutsideImageFails) {
    RgbaImage img(64, 48);
    std::vector<uint8_t> out(16 * 16 * 3, 0xAB);
    // The four boxes fail in turn by a negative x, by reaching past the 64 width (60 + 10), by
    // reaching past the 48 height (40 + 10) and by a zero width. Each must fail before the
    // 0xAB-filled output is touched.
    const sFaceREVAVadaRect bad[] = {{-2, 0, 10, 10}, {60, 0, 10, 10}, {0, 40, 10, 10}, {0, 0, 0, 10}};
    for (const auto& r : bad) EXPECT_EQ(getFaceRoi_RGBA(&img.image, out.data(), nullptr, r, 16, 16, 4, 0, "t"), -1);
    for (uint8_t b : out) ASSERT_EQ(b, 0xAB);
    EXPECT_EQ(getFaceRoi_RGBA(nullptr, out.data(), nullptr, {0, 0, 4, 4}, 16, 16, 4, 0, "t"), -1);
}

TEST(FastAtan2, Quadrants) {
    const struct { float y, x, deg; } cases[] = {{0, 1, 0}, {1, 1, 45}, {1, 0, 90}, {1, -1, 135},
                                                 {0, -1, 180}, {-1, -1, 225}, {-1, 1, 315}};
    for (const auto& c : cases) EXPECT_NEAR(fast_atan2(c.y, c.x), c.deg, 0.05) << c.y << "," << c.x;
}

}  // namespace
