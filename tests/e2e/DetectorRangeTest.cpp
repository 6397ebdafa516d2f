// Detector records are another library's output: a face whose box, landmarks
// or angles no frame can hold is left out of the request with a WARN line,
// and the faces around it are restored exactly as without it. On the
// ASan+UBSan leg any overflow or out-of-range float-to-int conversion on the
// way stops the test.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "GallerySuite.h"
#include "faceDet.h"
#include "standin/log_sink.h"

namespace {

using namespace e2e;

constexpr int kSide = 100;  // input frame, square
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kMark[8] = {183, 184, 111, 204, 203, 0, 36, 108};  // the eight landmarks the request takes

// The record the stand-in detector reports for a face in this box.
cv_face_record plainRecord(int left, int top, int right, int bottom, float roll = 0.f) {
    cv_face_record r;
    stface_standin_fill_record(left, top, right, bottom, roll, 0.f, 0.f, 240, &r);
    return r;
}

void setX(cv_face_record& r, int mark, float x) { r.points[kMark[mark]][0] = x; }
void setY(cv_face_record& r, int mark, float y) { r.points[kMark[mark]][1] = y; }

struct RangeCase {
    const char* name;
    int outScale;  // output side = outScale x kSide
    cv_face_record (*record)();
    const char* shown;  // text of the offending value in the WARN line; null: the face is kept
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

const RangeCase kCases[] = {
    // Left out.
    {"BoxLeftAtIntMin", 2, [] { auto r = plainRecord(20, 15, 80, 85); r.rect_left = INT_MIN; return r; },
     "box (-2147483648, 15, 80, 85)"},
    {"BoxBottomAtIntMax", 2, [] { auto r = plainRecord(20, 15, 80, 85); r.rect_top = -1; r.rect_bottom = INT_MAX; return r; },
     "box (20, -1, 80, 2147483647)"},
    {"BoxTimesScaleBeyond32BitsAt3x", 3, [] { auto r = plainRecord(20, 15, 80, 85); r.rect_right = 1000000000; return r; },
     "box (20, 15, 1000000000, 85)"},
    {"Box50000InA100Frame", 2, [] { return plainRecord(0, 0, 50000, 50000); }, "box (0, 0, 50000, 50000)"},
    {"LandmarkNaN", 2, [] { auto r = plainRecord(20, 15, 80, 85); setX(r, 0, kNaN); return r; }, "(nan, "},
    {"MouthCornerPlusInf", 2, [] { auto r = plainRecord(20, 15, 80, 85); setX(r, 3, kInf); return r; }, "(inf, "},
    {"ContourMinusInf", 2, [] { auto r = plainRecord(20, 15, 80, 85); setY(r, 6, -kInf); return r; }, ", -inf)"},
    {"Landmark1e9At3x", 3, [] { auto r = plainRecord(20, 15, 80, 85); setX(r, 2, 1e9f); return r; }, "(1e+09, "},
    {"MouthPair1_1e9", 1, [] { auto r = plainRecord(20, 15, 80, 85); setY(r, 3, 1.1e9f); setY(r, 4, 1.1e9f); return r; },
     ", 1.1e+09)"},
    {"FivePointMean5e8", 1, [] { auto r = plainRecord(20, 15, 80, 85); for (int k = 0; k < 5; ++k) setX(r, k, 5e8f); return r; },
     "(5e+08, "},
    {"PitchNaN", 2, [] { auto r = plainRecord(20, 15, 80, 85); r.pitch = kNaN; return r; }, "pitch nan"},
    {"YawMinusInf", 2, [] { auto r = plainRecord(20, 15, 80, 85); r.yaw = -kInf; return r; }, "yaw -inf"},
    {"RollPlusInf", 2, [] { auto r = plainRecord(20, 15, 80, 85); r.roll = kInf; return r; }, "roll inf"},
    {"ChinJustBeyondReach", 2, [] { auto r = plainRecord(20, 15, 80, 85); setY(r, 7, 501.f); return r; }, ", 501)"},
    // Kept: a real detector's faces at and past the frame's edge.
    {"BoxPastRightBottom", 2, [] { return plainRecord(40, 35, 140, 135); }, nullptr},
    {"BoxLargerThanFrame", 2, [] { return plainRecord(-60, -50, 160, 170); }, nullptr},
    {"RolledPastEdgeAt3x", 3, [] { return plainRecord(50, 45, 150, 145, 30.f); }, nullptr},
    {"LandmarksAtReach", 2, [] {
         auto r = plainRecord(20, 15, 80, 85);
         setX(r, 5, -400.f);
         setY(r, 7, 500.f);
         return r;
     }, nullptr},
};

// Digests of the kept faces' outputs, the same on every architecture: a face
// within reach of the frame is restored byte for byte as it always was.
const std::map<std::string, uint64_t> kKeptDigest = {
    {"BoxPastRightBottom", 8574008344256388114ull},
    {"BoxLargerThanFrame", 17674629852950346969ull},
    {"RolledPastEdgeAt3x", 12893777865604942810ull},
    {"LandmarksAtReach", 8401667514253490850ull},
};

// The library's WARN lines among what the log received.
std::vector<std::string> warnings(const standin::LogCapture& log) {
    std::vector<std::string> found;
    for (const standin::LogLine& l : log.lines())
        if (l.text.find("[WARING]") != std::string::npos) {
            EXPECT_EQ(l.prio, 5) << "ANDROID_LOG_WARN";
            found.push_back(l.text);
        }
    return found;
}

constexpr char kErrorsAndWarnings[] = "3";

class DetectorRange : public LoggingGallerySuite<kErrorsAndWarnings>, public ::testing::WithParamInterface<RangeCase> {
protected:
    void SetUp() override {
        vyra_standin_reset();
        stface_standin_reset();
    }
    void TearDown() override { stface_standin_reset(); }

    // Output of one request over the input frame with these records.
    static std::vector<uint8_t> enhance(int outScale, const std::vector<cv_face_record>& records,
                                        standin::LogCapture* log = nullptr) {
        Frame in(kSide, kSide), out(outScale * kSide, outScale * kSide);
        fillPhoto(in, 41);
        stface_standin_reset();
        for (const cv_face_record& r : records) stface_standin_add_record(&r);
        if (log) log->clear();
        EXPECT_EQ(run(in, out), 0);
        return out.buf;
    }
};

TEST_P(DetectorRange, FaceBeyondAnyFrameIsLeftOutAndTheOthersKept) {
    const RangeCase& c = GetParam();
    const cv_face_record face = c.record();
    standin::LogCapture log;
    if (!c.shown) {
        const std::vector<uint8_t> out = enhance(c.outScale, {face}, &log);
        EXPECT_TRUE(warnings(log).empty());
        EXPECT_EQ(vyra_standin_run_count("gfpgan"), 1u) << "the face is restored";
        const auto digest = kKeptDigest.find(c.name);
        ASSERT_NE(digest, kKeptDigest.end());
        EXPECT_EQ(fnv1a(out), digest->second) << "today's bytes";
        return;
    }
    // Alone, the face is left out and nothing is restored.
    EXPECT_EQ(fnv1a(enhance(c.outScale, {face}, &log)), fnv1a(enhance(c.outScale, {})));
    // Between two faces it is left out under its own index, and they are
    // restored as when the detector reports only them.
    const cv_face_record a = plainRecord(10, 10, 50, 50), b = plainRecord(50, 45, 90, 85);
    const uint64_t both = fnv1a(enhance(c.outScale, {a, b}));
    vyra_standin_reset();
    EXPECT_EQ(fnv1a(enhance(c.outScale, {a, face, b}, &log)), both);
    EXPECT_EQ(vyra_standin_run_count("gfpgan"), 2u);
    const std::vector<std::string> lines = warnings(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("detector face 1 left out"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.shown), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Records, DetectorRange, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
