// Face filtering: validity, quality weights, yaw ratio, occlusion, pre-blur boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FaceCommon.h"
#include "RevaVadaUtil.h"

namespace {

// A frontal face whose landmarks lie well inside a 1000 x 1000 image.
sFaceAIGCGalleryProcessFace makeFace(int id) {
    // Value-initialised, so every occlusion flag and unset field starts at zero. The 16 ints are
    // eight (x, y) pairs, all between 300 and 700, so no point lies on or past the border of a
    // 1000 x 1000 image.
    sFaceAIGCGalleryProcessFace f{};
    f.faceID = id;
    f.rect = {300, 300, 400, 400};
    const int pts[16] = {400, 450, 600, 450, 500, 520, 420, 600, 580, 600, 310, 480, 690, 480, 500, 690};
    std::memcpy(f.points, pts, sizeof(pts));
    f.landmarkNum = 240;
    return f;
}

// The destructor body runs before the unique_ptr members are destroyed. releaseFaceList therefore
// frees each list's face buffers while the sFaceInfo structs still exist, and only then are the
// structs deleted.
struct Lists {
    std::unique_ptr<sFaceInfo> sub{new sFaceInfo()};
    std::unique_ptr<sFaceInfo> out{new sFaceInfo()};
    ~Lists() {
        releaseFaceList(sub.get());
        releaseFaceList(out.get());
    }
};

TEST(FirstPass, DropsFacesWithNegativeLandmarks) {
    std::vector<sFaceAIGCGalleryProcessFace> faces = {makeFace(0), makeFace(1), makeFace(2)};
    // Index 7 is the y of the fourth pair. One negative coordinate is enough for the first pass to
    // drop the whole face.
    faces[1].points[7] = -1;
    sFaceAIGCGalleryInParam in{};
    in.faceNum = 3;
    in.faces = faces.data();
    in.orientation = 0;
    in.iso = 321;
    Lists l;
    filter_face_info_gallery(nullptr, &in, l.sub.get(), 60, 1536);
    // The survivors keep their input positions in faceIndex (0 and 2, not 0 and 1), and iso is
    // carried into the list unchanged. The raw point values reappear at the same indices in
    // pointsX and pointsY.
    ASSERT_EQ(l.sub->faceNum, 2);
    EXPECT_EQ(l.sub->iso, 321);
    EXPECT_EQ(l.sub->faces[0].faceIndex, 0);
    EXPECT_EQ(l.sub->faces[1].faceIndex, 2);
    EXPECT_EQ(l.sub->faces[1].pointsX[14], 500);
    EXPECT_EQ(l.sub->faces[1].pointsY[15], 690);
}

TEST(FirstPass, CapsAtListCapacity) {
    std::vector<sFaceAIGCGalleryProcessFace> faces;
    // Forty faces are more than the list holds. The expected count shows the first pass stops at
    // kFaceListCapacity rather than overrunning or rejecting the input.
    for (int i = 0; i < 40; ++i) faces.push_back(makeFace(i));
    sFaceAIGCGalleryInParam in{};
    in.faceNum = 40;
    in.faces = faces.data();
    Lists l;
    filter_face_info_gallery(nullptr, &in, l.sub.get(), 60, 1536);
    EXPECT_EQ(l.sub->faceNum, kFaceListCapacity);
}

// alpha is the expected quality weight of the one face after both passes. pasteW x pasteH divided
// by the image's 1,000,000 pixels is the area fraction that drives the area rule.
struct QualityCase {
    const char* name;
    int pasteW, pasteH;  // in a 1000 x 1000 image
    int blurLevel;
    int occludedLandmarks;  // flags 0..n-1 set
    int badPoint;           // index of a point value moved onto the border, -1 none
    float alpha;
};

// 100 x 100 gives 0.01 and the full 0.9. 38 x 39 = 1482 gives 0.001482, under 0.0015, so the
// weight is 0. 30 x 50 = 1500 sits exactly on 0.0015 and gets half, 0.45. blur601, one past 600,
// gives 0.9 x 0.2 = 0.18. Thirty-seven occluded flags and a border point each also halve the
// weight.
const QualityCase kQualityCases[] = {
    {"area001", 100, 100, 100, 0, -1, 0.9f},
    {"areaJustUnder00015", 38, 39, 100, 0, -1, 0.f},
    {"area00015", 30, 50, 100, 0, -1, 0.45f},
    {"area0008", 80, 100, 100, 0, -1, 0.792f},   // 0.85 + 0.0005 x 60, x 0.9
    {"area0005", 50, 100, 100, 0, -1, 0.59f},    // 0.005 x 77.77779 + 0.26666665, x 0.9
    {"blur600", 100, 100, 600, 0, -1, 0.9f},
    {"blur601", 100, 100, 601, 0, -1, 0.18f},
    {"occluded", 100, 100, 100, 37, -1, 0.45f},
    {"yawBadBorder", 100, 100, 100, 0, 4, 0.45f},
};

class QualityTest : public ::testing::TestWithParam<QualityCase> {};

TEST_P(QualityTest, Alpha) {
    const QualityCase& c = GetParam();
    std::vector<sFaceAIGCGalleryProcessFace> faces = {makeFace(0)};
    // Setting the value to 0 puts that coordinate on the image border, where check_angle reports
    // its 100 sentinel.
    if (c.badPoint >= 0) faces[0].points[c.badPoint] = 0;
    for (int k = 0; k < c.occludedLandmarks; ++k) faces[0].occlusion[k] = 1;
    sFaceAIGCGalleryInParam in{};
    in.faceNum = 1;
    in.faces = faces.data();
    Lists l;
    // The first pass only builds the entry; pasteBox and blurLevel are then set by hand so the
    // second pass sees exactly the case's area and blur.
    filter_face_info_gallery(nullptr, &in, l.sub.get(), 60, 1536);
    ASSERT_EQ(l.sub->faceNum, 1);
    l.sub->faces[0].pasteBox = {300, 300, c.pasteW, c.pasteH};
    l.sub->faces[0].blurLevel = c.blurLevel;
    filter_face_info_blur_level_gallery(l.sub.get(), l.out.get(), 1000, 1000, 30, 0.02f, 0, 1.f);
    ASSERT_EQ(l.out->faceNum, 1);
    // blendMode 1 and an unchanged blurLevel are expected in every case, whatever the weight.
    EXPECT_NEAR(l.out->faces[0].alpha, c.alpha, 1e-5);
    EXPECT_EQ(l.out->faces[0].blendMode, 1);
    EXPECT_EQ(l.out->faces[0].blurLevel, c.blurLevel);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, QualityTest, ::testing::ValuesIn(kQualityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlurLevelPass, MaxFacesLimitsTheCopy) {
    std::vector<sFaceAIGCGalleryProcessFace> faces = {makeFace(0), makeFace(1), makeFace(2)};
    sFaceAIGCGalleryInParam in{};
    in.faceNum = 3;
    in.faces = faces.data();
    Lists l;
    filter_face_info_gallery(nullptr, &in, l.sub.get(), 60, 1536);
    // Three faces pass the first stage, but the second pass is given a maximum of 2, so it copies
    // only the first two.
    filter_face_info_blur_level_gallery(l.sub.get(), l.out.get(), 1000, 1000, 2, 0.f, 0, 0.f);
    EXPECT_EQ(l.out->faceNum, 2);
}

// An entry whose buffers cannot be had fails the pass: a face left out for
// want of memory would be a face silently not restored. The list keeps the
// entries made before it (three buffers each).
TEST(BothPasses, EntryWithoutMemoryFailsThePass) {
    std::vector<sFaceAIGCGalleryProcessFace> faces = {makeFace(0), makeFace(1)};
    sFaceAIGCGalleryInParam in{};
    in.faceNum = 2;
    in.faces = faces.data();
    // Each entry takes three buffers. Failing the nth allocation with nth = 1..3 leaves no
    // complete entry; nth = 4..6 leaves one, hence (nth - 1) / 3. Both passes are checked for each
    // nth.
    for (int nth = 1; nth <= 6; ++nth) {
        for (const bool firstPass : {true, false}) {
            Lists l;
            if (!firstPass) {
                // For the second pass the first pass runs before any failure is armed, so sub
                // holds both faces and only the copy into out can fail.
                ASSERT_EQ(filter_face_info_gallery(nullptr, &in, l.sub.get(), 60, 1536), SDK_SUCCESS);
            }
            faceutil::gFailAllocAfter = nth;
            const int s = firstPass ? filter_face_info_gallery(nullptr, &in, l.sub.get(), 60, 1536)
                                    : filter_face_info_blur_level_gallery(l.sub.get(), l.out.get(), 1000, 1000, 30,
                                                                          0.f, 0, 0.f);
            // The hook is cleared right after the call under test, so Lists' cleanup and the next
            // iteration's first pass allocate normally.
            faceutil::gFailAllocAfter = 0;
            EXPECT_EQ(s, SDK_MEMORY_ALLOCATE_ERR) << nth << " " << firstPass;
            EXPECT_EQ((firstPass ? l.sub : l.out)->faceNum, (nth - 1) / 3) << nth << " " << firstPass;
        }
    }
}

TEST(CheckAngle, RatioAndBoundaries) {
    int pts[16] = {400, 450, 600, 450, 500, 520, 420, 600, 580, 600, 300, 480, 700, 480, 500, 690};
    float r = 0;
    // Pairs 5 and 6 sit at x 300 and 700, each 200 from x 500 in pair 7. Equal sides give a ratio
    // of 1, up to the small epsilon in the divisor.
    check_angle(pts, 0, 1000, 1000, &r);
    EXPECT_NEAR(r, 1.f, 1e-5);
    // ratio 3.0 exactly: c7 - c5 = 3 (c6 - c7)
    pts[10] = 200; pts[14] = 500; pts[12] = 600;
    check_angle(pts, 0, 1000, 1000, &r);
    EXPECT_FLOAT_EQ(r, 300.f / (100.f + 0.000001f));
    // A coordinate of 0, or one equal to the width or height (1000), counts as outside. The ratio
    // then becomes the sentinel 100 instead of a measured value.
    const struct { int idx, value; } outside[] = {{0, 0}, {0, 1000}, {1, 0}, {15, 1000}};
    for (const auto& o : outside) {
        int p[16] = {400, 450, 600, 450, 500, 520, 420, 600, 580, 600, 300, 480, 700, 480, 500, 690};
        p[o.idx] = o.value;
        check_angle(p, 0, 1000, 1000, &r);
        EXPECT_EQ(r, 100.f) << o.idx;
    }
}

TEST(CheckOcclusion, LayoutsAndShortCopies) {
    struct Case { int landmarkNum; std::vector<int> set; float s1, s2; };
    // s1 is the share of the first 37 flags that are set, e.g. three set gives 3/37. s2 depends on
    // which flags are set for each landmark layout (240, 285, 296, 106), as the expected values
    // show.
    const Case cases[] = {
        {240, {183, 184}, 0.f, 0.4f},
        {240, {0, 1, 2}, 3.f / 37.f, 0.f},
        {285, {185}, 0.f, 0.2f},
        {296, {176, 180, 114, 194, 212}, 0.f, 1.f},
        {106, {0}, 1.f / 37.f, 1.f},
        {106, {}, 0.f, 0.f},
        {20, {0, 19}, 2.f / 37.f, 1.f},  // flags past the copy count as visible
        {0, {}, 0.f, 0.f},
    };
    for (const Case& c : cases) {
        // At least one byte is allocated, so even the landmarkNum 0 case passes a real buffer. The
        // 0/1 bytes are then read through bool*.
        std::vector<uint8_t> flags(static_cast<size_t>(std::max(c.landmarkNum, 1)), 0);
        for (int k : c.set) flags[static_cast<size_t>(k)] = 1;
        float s1 = -1, s2 = -1;
        check_occulusion(reinterpret_cast<bool*>(flags.data()), c.landmarkNum, &s1, &s2);
        EXPECT_NEAR(s1, c.s1, 1e-6) << c.landmarkNum;
        EXPECT_NEAR(s2, c.s2, 1e-6) << c.landmarkNum;
    }
}

TEST(PreBlur, EyeBoxes) {
    struct Case { int size; sRect left, right; bool pasteLeft, pasteRight; };
    // Left and right eye boxes for a square image of the given side. Halving 1024 to 512 roughly
    // halves each box. At 100 the boxes shrink to a few pixels and neither is marked for pasting.
    const Case cases[] = {
        {1024, {288, 474, 160, 100}, {580, 474, 140, 100}, true, true},
        {512, {134, 236, 80, 50}, {300, 236, 60, 50}, true, true},
        {100, {10, 46, 15, 8}, {74, 46, 2, 8}, false, false},
    };
    for (const Case& c : cases) {
        sRect b[2];
        bool paste[2];
        preblur_eye_boxes(c.size, nullptr, true, b, paste);
        const sRect want[2] = {c.left, c.right};
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(b[k].x, want[k].x) << c.size << " " << k;
            EXPECT_EQ(b[k].y, want[k].y) << c.size << " " << k;
            EXPECT_EQ(b[k].width, want[k].width) << c.size << " " << k;
            EXPECT_EQ(b[k].height, want[k].height) << c.size << " " << k;
        }
        EXPECT_EQ(paste[0], c.pasteLeft);
        EXPECT_EQ(paste[1], c.pasteRight);
    }
}

TEST(PreBlur, TinyImageFailsUntouched) {
    for (int size : {10, 6}) {
        // The k x 31 byte pattern makes any write to the buffer show up in the comparison below.
        std::vector<uint8_t> img(static_cast<size_t>(size) * size * 3);
        for (size_t k = 0; k < img.size(); ++k) img[k] = static_cast<uint8_t>(k * 31);
        const std::vector<uint8_t> before = img;
        EXPECT_EQ(modelinfer_preblur(img.data(), size, nullptr, nullptr, true), -1);
        EXPECT_EQ(img, before);
    }
}

TEST(PreBlur, FlatImageStaysFlat) {
    const int size = 256;
    // A constant image has nothing to blur, so a successful pass must leave every byte at 77.
    std::vector<uint8_t> img(size * size * 3, 77);
    EXPECT_EQ(modelinfer_preblur(img.data(), size, nullptr, nullptr, true), 0);
    for (uint8_t v : img) ASSERT_EQ(v, 77);
}

TEST(GetOcclusionFace, SmallerOverlappedFaceIsMarked) {
    std::unique_ptr<sFaceInfo> list(new sFaceInfo());
    list->faceNum = 3;
    list->faces[0].pasteBox = {0, 0, 100, 100};
    // Face 1's box lies partly inside face 0's larger box (x 50..110 against 0..100), so only the
    // smaller of the pair is marked. Face 2 overlaps neither.
    list->faces[1].pasteBox = {50, 10, 60, 60};
    list->faces[2].pasteBox = {500, 500, 50, 50};
    get_occlusion_face(list.get());
    EXPECT_EQ(list->faces[0].isOccluded, 0);
    EXPECT_EQ(list->faces[1].isOccluded, 1);
    EXPECT_EQ(list->faces[2].isOccluded, 0);
    // The boxes already run 100, 60, 50 by width, largest first, so the sort must keep that order.
    sort_faceroi_by_area(list.get());
    EXPECT_EQ(list->faces[0].pasteBox.width, 100);
    EXPECT_EQ(list->faces[1].pasteBox.width, 60);
    EXPECT_EQ(list->faces[2].pasteBox.width, 50);
}

}  // namespace
