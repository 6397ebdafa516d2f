// Face detector bridge against the stand-in detector library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "faceDet.h"
#include "standin/facedetect_control.h"

extern "C" {
int cv_face_create_detector(void** handle, const char* arg, int flags);
int cv_face_detect(void* handle, const unsigned char* pixels, int format, int width, int height,
                   int stride, const void* params, int option, void** result, int* faceCount);
int cv_face_release_detector_result(void* result, int faceCount);
int cv_face_destroy_detector(void* handle);
}

namespace {

class FaceDetectTest : public ::testing::Test {
protected:
    // Baselines are taken after the reset; TearDown requires each test to leave live detectors,
    // live results and bad releases at those values.
    void SetUp() override {
        stface_standin_reset();
        baseBad = stface_standin_bad_releases();
        baseDetectors = stface_standin_live_detectors();
        baseResults = stface_standin_live_results();
    }
    void TearDown() override {
        EXPECT_EQ(stface_standin_live_detectors(), baseDetectors);
        EXPECT_EQ(stface_standin_live_results(), baseResults);
        EXPECT_EQ(stface_standin_bad_releases(), baseBad);
        stface_standin_reset();
    }
    // A flat 64 x 48 RGBA frame with stride 64 * 4 = 256.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 48 * 4, 128);
    int baseBad = 0, baseDetectors = 0, baseResults = 0;
};

// The create flags and detection threshold the bridge hands to the library are pinned here.
TEST_F(FaceDetectTest, InitPassesTheFixedArguments) {
    FaceDetect fd;
    ASSERT_EQ(fd.init(nullptr), 0);
    EXPECT_NE(fd.mDetectHandle, nullptr);
    EXPECT_EQ(fd.mDetectOption, 1);
    EXPECT_EQ(stface_standin_last_create_flags(), 0x480);
    EXPECT_FLOAT_EQ(stface_standin_last_threshold(), 0.8f);
    EXPECT_EQ(fd.uninit(), 0);
}

TEST_F(FaceDetectTest, InitFailures) {
    // Each case scripts one failure: a create state of 5 comes back as 5; a successful create with
    // a null handle gives -1; a threshold state of 7 comes back as 7, by which point the detect
    // parameters are already stored.
    const struct { int create, nullHandle, threshold, expect; bool paramsSet; } cases[] = {
        {5, 0, 0, 5, false}, {0, 1, 0, -1, false}, {0, 0, 7, 7, true}};
    for (const auto& c : cases) {
        stface_standin_set_create_state(c.create);
        stface_standin_set_null_handle(c.nullHandle);
        stface_standin_set_threshold_state(c.threshold);
        FaceDetect fd;
        EXPECT_EQ(fd.init(nullptr), c.expect);
        if (c.paramsSet) {
            EXPECT_EQ(fd.mDetectOption, 1);
            EXPECT_EQ(fd.mDetectParams.p0, 10);
            EXPECT_EQ(fd.mDetectParams.p1, 10);
            EXPECT_EQ(fd.mDetectParams.flag, 0);
            EXPECT_EQ(fd.mDetectParams.p3, 1);
        }
        EXPECT_EQ(fd.uninit(), 0);
        stface_standin_reset();
    }
}

TEST_F(FaceDetectTest, DetectsScriptedFacesWithConsistentLandmarks) {
    // Arguments are left, top, right, bottom, then roll, yaw, pitch, as the checks below show:
    // face 0 gets yaw 3 and pitch -2, face 1 roll 30.
    stface_standin_add_face(10, 8, 40, 38, 0.f, 3.f, -2.f, 1.f);
    stface_standin_add_face(0, 0, 20, 20, 30.f, 0.f, 0.f, 1.f);
    // With 296 landmarks, visibility[295] is the last entry.
    stface_standin_set_landmark_count(296);
    FaceDetect fd;
    ASSERT_EQ(fd.init(nullptr), 0);
    ASSERT_EQ(fd.infer(pixels.data(), 64, 48, 64 * 4, 48), 0);
    ASSERT_EQ(fd.mFaceCount, 2);
    EXPECT_EQ(stface_standin_last_pixel_format(), 6);
    EXPECT_EQ(stface_standin_last_option(), 1);
    int params[4];
    stface_standin_last_params(params);
    EXPECT_EQ(params[0], 10);
    EXPECT_EQ(params[1], 10);
    EXPECT_EQ(params[3], 1);
    const cv_face_record& r = fd.mFaceResult[0];
    EXPECT_EQ(r.rect_left, 10);
    EXPECT_EQ(r.rect_bottom, 38);
    EXPECT_FLOAT_EQ(r.yaw, 3.f);
    EXPECT_FLOAT_EQ(r.pitch, -2.f);
    EXPECT_EQ(r.landmark_count, 296);
    EXPECT_EQ(r.visibility[295], 1);
    // Left eye left of the right eye, nose below the eyes, mouth below the nose.
    EXPECT_LT(r.points[183][0], r.points[184][0]);
    EXPECT_GT(r.points[111][1], r.points[183][1]);
    EXPECT_GT(r.points[204][1], r.points[111][1]);
    EXPECT_LT(r.points[204][0], r.points[203][0]);
    EXPECT_FLOAT_EQ(fd.mFaceResult[1].roll, 30.f);
    // A second detection hands the first results back before detecting.
    ASSERT_EQ(fd.infer(pixels.data(), 64, 48, 64 * 4, 48), 0);
    EXPECT_EQ(stface_standin_live_results(), baseResults + 1);
    EXPECT_EQ(fd.uninit(), 0);
    EXPECT_EQ(fd.mFaceResult, nullptr);
    EXPECT_EQ(fd.mFaceCount, 0);
}

TEST_F(FaceDetectTest, ManyFaces) {
    stface_standin_add_face(10, 8, 40, 38, 0.f, 0.f, 0.f, 1.f);
    stface_standin_set_min_faces(11);
    FaceDetect fd;
    ASSERT_EQ(fd.init(nullptr), 0);
    ASSERT_EQ(fd.infer(pixels.data(), 64, 48, 64 * 4, 48), 0);
    EXPECT_EQ(fd.mFaceCount, 11);
    EXPECT_EQ(fd.releaseDetectResult(), 0);
    EXPECT_EQ(fd.uninit(), 0);
}

TEST_F(FaceDetectTest, DetectFailureReturnsVendorState) {
    stface_standin_add_face(10, 8, 40, 38, 0.f, 0.f, 0.f, 1.f);
    FaceDetect fd;
    ASSERT_EQ(fd.init(nullptr), 0);
    ASSERT_EQ(fd.infer(pixels.data(), 64, 48, 64 * 4, 48), 0);
    // A failing detection returns the library's state unchanged and leaves the bridge holding no
    // result.
    stface_standin_set_detect_state(-9);
    EXPECT_EQ(fd.infer(pixels.data(), 64, 48, 64 * 4, 48), -9);
    EXPECT_EQ(fd.mFaceResult, nullptr);
    EXPECT_EQ(fd.mFaceCount, 0);
    EXPECT_EQ(fd.uninit(), 0);
}

// With no result held, releasing must not reach the library at all.
TEST_F(FaceDetectTest, ReleaseWithNothingHeldCallsNothing) {
    FaceDetect fd;
    ASSERT_EQ(fd.init(nullptr), 0);
    const int before = stface_standin_call_count("cv_face_release_detector_result");
    EXPECT_EQ(fd.releaseDetectResult(), 0);
    EXPECT_EQ(stface_standin_call_count("cv_face_release_detector_result"), before);
    EXPECT_EQ(fd.uninit(), 0);
}

// The stand-in counts results handed back after their detector is gone as a
// bad release; the fixture checks that count after every test.
TEST_F(FaceDetectTest, ShutDownWithHeldResultsReleasesThemFirst) {
    stface_standin_add_face(10, 8, 40, 38, 0.f, 0.f, 0.f, 1.f);
    {
        FaceDetect fd;
        ASSERT_EQ(fd.init(nullptr), 0);
        ASSERT_EQ(fd.infer(pixels.data(), 64, 48, 64 * 4, 48), 0);
        EXPECT_EQ(fd.uninit(), 0);
        EXPECT_EQ(fd.mLibHandle, nullptr);
        EXPECT_EQ(fd.mFaceResult, nullptr);
        EXPECT_EQ(stface_standin_live_results(), baseResults);
        EXPECT_EQ(stface_standin_bad_releases(), baseBad);
        EXPECT_EQ(fd.uninit(), 0);  // a second shut-down finds nothing
    }
    // The reverse order, driven by hand, is what the count catches.
    void* handle = nullptr;
    ASSERT_EQ(cv_face_create_detector(&handle, nullptr, 0x480), 0);
    void* result = nullptr;
    int count = 0;
    ASSERT_EQ(cv_face_detect(handle, pixels.data(), 6, 64, 48, 64 * 4, nullptr, 1, &result, &count), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(cv_face_destroy_detector(handle), 0);
    EXPECT_NE(cv_face_release_detector_result(result, count), 0);
    EXPECT_EQ(stface_standin_bad_releases(), baseBad + 1);
    baseBad = stface_standin_bad_releases();
}

TEST_F(FaceDetectTest, FacesFromTextFile) {
    const std::string path = ::testing::TempDir() + "faces_standin.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("# left top right bottom roll yaw pitch [quality]\n", f);
    std::fputs("100 120 300 330 16.5 -4 2\n", f);
    std::fputs("10 10 50 50 0 0 0 0.2\n", f);
    std::fclose(f);
    // Faces come from the file while the variable is set; it is unset right after detection so
    // later tests use the scripted faces.
    setenv("LUMIVANE_FACES", path.c_str(), 1);
    FaceDetect fd;
    ASSERT_EQ(fd.init(nullptr), 0);
    ASSERT_EQ(fd.infer(pixels.data(), 64, 48, 64 * 4, 48), 0);
    unsetenv("LUMIVANE_FACES");
    ASSERT_EQ(fd.mFaceCount, 2);
    const cv_face_record& a = fd.mFaceResult[0];
    EXPECT_EQ(a.rect_left, 100);
    EXPECT_EQ(a.rect_right, 300);
    EXPECT_FLOAT_EQ(a.roll, 16.5f);
    EXPECT_FLOAT_EQ(a.yaw, -4.f);
    // Faces read from the file get 240 landmarks.
    EXPECT_EQ(a.landmark_count, 240);
    // The eyes are turned by the roll: the right eye sits lower.
    EXPECT_GT(a.points[184][1], a.points[183][1]);
    const cv_face_record& b = fd.mFaceResult[1];
    // The second face has quality 0.2, and more than half of its landmarks must come back not
    // visible.
    int hidden = 0;
    for (int k = 0; k < b.landmark_count; ++k) hidden += b.visibility[k] != 1;
    EXPECT_GT(hidden, b.landmark_count / 2);
    EXPECT_EQ(fd.uninit(), 0);
    std::remove(path.c_str());
}

}  // namespace
