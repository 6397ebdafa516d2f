// Stand-in for the vendor face detector. It does not look at the pixels: the
// faces are scripted, either through the control API or one per line of the
// text file named by LUMIVANE_FACES:
//     left top right bottom roll yaw pitch [quality]
// Each face gets a synthetic landmark layout placed in its box and turned by
// its roll, so eyes (183/184), nose (111), mouth corners (204/203) and the
// contour points (0/36/108) sit where a real detector would put them.
#include "standin/facedetect_control.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#define STFACE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kRecordSize = 4712;
constexpr size_t kOffRect = 0x0;
constexpr size_t kOffYaw = 0x14;
constexpr size_t kOffPitch = 0x18;
constexpr size_t kOffRoll = 0x1C;
constexpr size_t kOffPoints = 0x60;
constexpr size_t kOffVisibility = 0x1060;
constexpr size_t kOffCount = 0x1260;
constexpr int kMaxLandmarks = 512;

struct Face {
    int left, top, right, bottom;
    float roll, yaw, pitch, quality;
};

// A scripted face, or a whole record given byte for byte (not empty).
struct Scripted {
    Face face;
    std::vector<uint8_t> record;
};

struct State {
    std::mutex mutex;
    std::vector<Scripted> scripted;
    int detectState = 0;
    int createState = 0;
    int nullHandle = 0;
    int thresholdState = 0;
    int landmarkCount = 240;
    int minFaces = 0;
    std::set<void*> detectors;
    std::map<void*, void*> results;  // result array -> the detector that made it
    int badReleases = 0;
    std::map<std::string, int, std::less<>> calls;  // looked up without making a string
    float lastThreshold = 0.f;
    int lastFormat = -1;
    int lastOption = -1;
    int lastCreateFlags = -1;
    int lastParams[4] = {0, 0, 0, 0};
};

State& state() {
    static State s;
    return s;
}

// The vendor's C interface never throws: a call that cannot be counted for
// want of memory goes uncounted.
void count(const char* fn) noexcept {
    auto& calls = state().calls;
    const auto it = calls.find(fn);
    if (it != calls.end()) {
        ++it->second;
        return;
    }
    try {
        calls.emplace(fn, 1);
    } catch (const std::bad_alloc&) {
    }
}

std::vector<Scripted> readFacesFile() {
    std::vector<Scripted> faces;
    const char* path = std::getenv("LUMIVANE_FACES");
    if (!path || !*path) return faces;
    FILE* f = std::fopen(path, "r");
    if (!f) return faces;
    char line[512];
    while (std::fgets(line, sizeof(line), f)) {
        if (line[0] == '#') continue;
        Face face{};
        face.quality = 1.f;
        int n = std::sscanf(line, "%d %d %d %d %f %f %f %f", &face.left, &face.top, &face.right,
                            &face.bottom, &face.roll, &face.yaw, &face.pitch, &face.quality);
        if (n >= 7) faces.push_back(Scripted{face, {}});
    }
    std::fclose(f);
    return faces;
}

// Position of landmark k in the unit face box (0..1), before the roll.
void templatePoint(int k, float& u, float& v) {
    switch (k) {
        // Eyes, nose tip and mouth corners in the proportions of the face
        // stage's five-point template, so that in a square box they are an
        // exact similarity image of it.
        case 183: u = 0.375678f; v = 0.511578f; return;  // left eye
        case 184: u = 0.621618f; v = 0.512059f; return;  // right eye
        case 111: u = 0.5f; v = 0.65625f; return;        // nose tip
        case 204: u = 0.391850f; v = 0.768342f; return;  // left mouth corner
        case 203: u = 0.610263f; v = 0.767836f; return;  // right mouth corner
        case 0:   u = 0.06f; v = 0.45f; return;  // left contour
        case 36:  u = 0.94f; v = 0.45f; return;  // right contour
        case 108: u = 0.50f; v = 0.97f; return;  // chin
        default: break;
    }
    // Everything else on an ellipse inside the box.
    float a = 6.2831853f * static_cast<float>(k) / 240.f;
    u = 0.5f + 0.40f * std::cos(a);
    v = 0.5f + 0.42f * std::sin(a);
}

// Landmark k of a face: its template point in the box, turned by the roll
// about the box centre.
void landmark(const Face& face, int k, float xy[2]) {
    const float w = static_cast<float>(face.right - face.left);
    const float h = static_cast<float>(face.bottom - face.top);
    const float cx = face.left + w * 0.5f, cy = face.top + h * 0.5f;
    const double a = face.roll * 3.14159265358979 / 180.0;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    float u, v;
    templatePoint(k, u, v);
    const float dx = (u - 0.5f) * w, dy = (v - 0.5f) * h;
    xy[0] = cx + dx * c - dy * s;
    xy[1] = cy + dx * s + dy * c;
}

void fillRecord(uint8_t* rec, const Face& face, int landmarks) {
    int32_t rect[4] = {face.left, face.top, face.right, face.bottom};
    std::memcpy(rec + kOffRect, rect, sizeof(rect));
    std::memcpy(rec + kOffYaw, &face.yaw, 4);
    std::memcpy(rec + kOffPitch, &face.pitch, 4);
    std::memcpy(rec + kOffRoll, &face.roll, 4);
    for (int k = 0; k < kMaxLandmarks; ++k) {
        float xy[2];
        landmark(face, k, xy);
        std::memcpy(rec + kOffPoints + 8 * k, xy, 8);
    }
    const int visibleUntil = static_cast<int>(face.quality * 100.f + 0.5f);
    for (int k = 0; k < kMaxLandmarks; ++k) rec[kOffVisibility + k] = (k % 100) < visibleUntil ? 1 : 0;
    int32_t n = landmarks;
    std::memcpy(rec + kOffCount, &n, 4);
}

}  // namespace

STFACE_EXPORT int cv_face_algorithm_info() {
    std::lock_guard<std::mutex> lock(state().mutex);
    count("cv_face_algorithm_info");
    return 0;
}

#ifndef STFACE_WITHOUT_OPEN_LOG
STFACE_EXPORT int cv_face_open_log(int level) {
    (void)level;
    std::lock_guard<std::mutex> lock(state().mutex);
    count("cv_face_open_log");
    return 0;
}
#endif

STFACE_EXPORT int cv_face_create_detector(void** handle, const char* arg, int flags) {
    (void)arg;
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    count("cv_face_create_detector");
    st.lastCreateFlags = flags;
    if (!handle) return -2;
    if (st.createState != 0) return st.createState;
    if (st.nullHandle) {
        *handle = nullptr;
        return 0;
    }
    void* h = std::malloc(16);
    if (!h) return -4;
    // The vendor's C interface reports failures, it never throws.
    try {
        st.detectors.insert(h);
    } catch (const std::bad_alloc&) {
        std::free(h);
        return -4;
    }
    *handle = h;
    return 0;
}

STFACE_EXPORT int cv_face_detect_set_threshold(void* handle, float threshold) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    count("cv_face_detect_set_threshold");
    st.lastThreshold = threshold;
    if (!st.detectors.count(handle)) return -3;
    return st.thresholdState;
}

STFACE_EXPORT int cv_face_detect(void* handle, const unsigned char* pixels, int format, int width,
                                 int height, int stride, const void* params, int option,
                                 void** result, int* faceCount) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    count("cv_face_detect");
    st.lastFormat = format;
    st.lastOption = option;
    if (params) std::memcpy(st.lastParams, params, 16);
    if (!result || !faceCount) return -2;
    *result = nullptr;
    *faceCount = 0;
    if (!st.detectors.count(handle) || !pixels || width < 1 || height < 1 || stride < width * 4)
        return -3;
    if (st.detectState != 0) return st.detectState;
    std::vector<Scripted> faces = st.scripted.empty() ? readFacesFile() : st.scripted;
    if (faces.empty()) return 0;
    const size_t base = faces.size();
    while (faces.size() < static_cast<size_t>(st.minFaces)) faces.push_back(faces[faces.size() % base]);
    uint8_t* recs = static_cast<uint8_t*>(std::calloc(faces.size(), kRecordSize));
    if (!recs) return -4;
    for (size_t i = 0; i < faces.size(); ++i) {
        if (faces[i].record.empty())
            fillRecord(recs + i * kRecordSize, faces[i].face, st.landmarkCount);
        else
            std::memcpy(recs + i * kRecordSize, faces[i].record.data(), kRecordSize);
    }
    // The vendor's C interface reports failures, it never throws.
    try {
        st.results[recs] = handle;
    } catch (const std::bad_alloc&) {
        std::free(recs);
        return -4;
    }
    *result = recs;
    *faceCount = static_cast<int>(faces.size());
    return 0;
}

STFACE_EXPORT int cv_face_release_detector_result(void* result, int faceCount) {
    (void)faceCount;
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    count("cv_face_release_detector_result");
    if (!result) return 0;
    auto it = st.results.find(result);
    if (it == st.results.end()) {
        st.badReleases++;
        return -1;
    }
    // Results handed back after their detector was destroyed are a misuse too.
    const bool orphaned = !st.detectors.count(it->second);
    st.results.erase(it);
    std::free(result);
    if (orphaned) {
        st.badReleases++;
        return -1;
    }
    return 0;
}

STFACE_EXPORT int cv_face_destroy_detector(void* handle) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    count("cv_face_destroy_detector");
    auto it = st.detectors.find(handle);
    if (it == st.detectors.end()) {
        st.badReleases++;
        return -1;
    }
    st.detectors.erase(it);
    std::free(handle);
    return 0;
}

// ---- control ----
STFACE_EXPORT void stface_standin_reset(void) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.scripted.clear();
    st.detectState = st.createState = st.nullHandle = st.thresholdState = 0;
    st.landmarkCount = 240;
    st.minFaces = 0;
}
STFACE_EXPORT void stface_standin_add_face(int l, int t, int r, int b, float roll, float yaw, float pitch,
                                           float quality) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().scripted.push_back(Scripted{Face{l, t, r, b, roll, yaw, pitch, quality}, {}});
}
STFACE_EXPORT void stface_standin_add_record(const void* record) {
    if (!record) return;
    const auto* bytes = static_cast<const uint8_t*>(record);
    std::lock_guard<std::mutex> lock(state().mutex);
    state().scripted.push_back(Scripted{Face{}, std::vector<uint8_t>(bytes, bytes + kRecordSize)});
}
STFACE_EXPORT void stface_standin_fill_record(int l, int t, int r, int b, float roll, float yaw, float pitch,
                                              int landmarks, void* record) {
    if (record) fillRecord(static_cast<uint8_t*>(record), Face{l, t, r, b, roll, yaw, pitch, 1.f}, landmarks);
}
STFACE_EXPORT void stface_standin_landmark(int l, int t, int r, int b, float roll, int k, float xy[2]) {
    landmark(Face{l, t, r, b, roll, 0.f, 0.f, 1.f}, k, xy);
}
STFACE_EXPORT void stface_standin_clear_faces(void) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().scripted.clear();
}
#define STFACE_SETTER(name, field)                          \
    STFACE_EXPORT void name(int v) {                        \
        std::lock_guard<std::mutex> lock(state().mutex);    \
        state().field = v;                                  \
    }
STFACE_SETTER(stface_standin_set_detect_state, detectState)
STFACE_SETTER(stface_standin_set_create_state, createState)
STFACE_SETTER(stface_standin_set_null_handle, nullHandle)
STFACE_SETTER(stface_standin_set_threshold_state, thresholdState)
STFACE_SETTER(stface_standin_set_landmark_count, landmarkCount)
STFACE_SETTER(stface_standin_set_min_faces, minFaces)

STFACE_EXPORT int stface_standin_live_detectors(void) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return static_cast<int>(state().detectors.size());
}
STFACE_EXPORT int stface_standin_live_results(void) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return static_cast<int>(state().results.size());
}
STFACE_EXPORT int stface_standin_bad_releases(void) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().badReleases;
}
STFACE_EXPORT int stface_standin_call_count(const char* function) {
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = state().calls.find(function ? function : "");
    return it == state().calls.end() ? 0 : it->second;
}
STFACE_EXPORT float stface_standin_last_threshold(void) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().lastThreshold;
}
STFACE_EXPORT int stface_standin_last_pixel_format(void) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().lastFormat;
}
STFACE_EXPORT int stface_standin_last_option(void) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().lastOption;
}
STFACE_EXPORT int stface_standin_last_create_flags(void) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().lastCreateFlags;
}
STFACE_EXPORT void stface_standin_last_params(int out[4]) {
    std::lock_guard<std::mutex> lock(state().mutex);
    std::memcpy(out, state().lastParams, sizeof(state().lastParams));
}
