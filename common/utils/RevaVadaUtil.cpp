// Face utilities: face lists and filters, geometry, work images and masks.
#include "RevaVadaUtil.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Scalar Eigen: a 5-point fit gains nothing from vectors, and the fit then
// gives the same numbers on every target.
#define EIGEN_DONT_VECTORIZE 1
#include <Eigen/Dense>
#include <Eigen/Geometry>

#include "FaceCommon.h"
#include "FaceKernels.h"
#include "qel/neon/neon.h"

namespace faceutil {
int gFailAllocAfter = 0;
}

namespace {

// float -> int truncation that stays defined for values outside int.
inline int truncToInt(double v) {
    // NaN is the only value for which v == v is false, and it becomes 0.
    if (!(v == v)) return 0;
    // Out-of-range values saturate: 3e9 gives INT_MAX and -3e9 gives INT_MIN.
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    // In range, the cast truncates toward zero: -2.7 gives -2 and 2.7 gives 2.
    return static_cast<int>(v);
}

inline uint8_t flagAt(const bool* flags, int landmarkNum, int k) {
    // Flags at or past the copy's length count as visible.
    if (!flags || k < 0 || k >= landmarkNum) return 0;
    // The flags are read as raw bytes, so any nonzero byte counts as set, not only 1.
    return reinterpret_cast<const uint8_t*>(flags)[k] != 0 ? 1 : 0;
}

// Copies one request face (or list entry) into list entry `dst`, with its
// own three buffers. False (entry untouched) when a buffer cannot be had.
bool makeEntryBuffers(sSingleFaceInfo* dst, const int32_t* points, const uint8_t* flags,
                      int flagCount, int landmarkNum) {
    // Both coordinate buffers hold exactly 16 ints, whatever landmarkNum is.
    int32_t* px = static_cast<int32_t*>(FACE_MALLOC(16 * sizeof(int32_t)));
    int32_t* py = static_cast<int32_t*>(FACE_MALLOC(16 * sizeof(int32_t)));
    // At least one byte is allocated, so a landmarkNum of 0 or below still gets an occlusion
    // buffer.
    const size_t occBytes = static_cast<size_t>(std::max(landmarkNum, 1));
    uint8_t* occ = static_cast<uint8_t*>(FACE_MALLOC(occBytes));
    // On any failure all three pointers go to FACE_FREE, and dst keeps its previous pointers.
    if (!px || !py || !occ) {
        LMVE_LOGE("face entry ALGO_MEM_MALLOC error");
        FACE_FREE(px);
        FACE_FREE(py);
        FACE_FREE(occ);
        return false;
    }
    // The same first 16 ints of points are copied into both px and py.
    std::memcpy(px, points, 16 * sizeof(int32_t));
    std::memcpy(py, points, 16 * sizeof(int32_t));
    // The buffer is cleared first, so flags past the copied range read as 0.
    std::memset(occ, 0, occBytes);
    // Copies min(flagCount, landmarkNum) flags, floored at 0. For example, flagCount 300 with
    // landmarkNum 240 copies 240; flagCount 240 with landmarkNum 296 copies 240 and leaves the
    // last 56 at 0.
    const int n = std::max(0, std::min(flagCount, landmarkNum));
    if (flags && n > 0) std::memcpy(occ, flags, static_cast<size_t>(n));
    dst->pointsX = px;
    dst->pointsY = py;
    dst->occlusion = occ;
    return true;
}

// Maps a point in the stored image, whose size is width x height, into the upright frame for the
// given orientation. For example, with width 100, height 50 and orientation 90, (10, 5) becomes
// (44, 10). Any other orientation yields (0, 0).
inline void toUpright(int orientation, int x, int y, int width, int height, int& X, int& Y) {
    switch (orientation) {
        case 0: X = x; Y = y; break;
        case 90: X = height - 1 - y; Y = x; break;
        case 180: X = width - 1 - x; Y = height - 1 - y; break;
        case 270: X = y; Y = width - 1 - x; break;
        default: X = 0; Y = 0; break;
    }
}

// Maps (u, v) inside a W x H frame by a rotation mode. For example, with W = H = 256, Rotate90
// takes (10, 20) to (235, 10). Rotate0 and any unlisted mode leave the point as it is.
inline void applyMode(qel::RMTMode mode, int u, int v, int W, int H, int& ox, int& oy) {
    switch (mode) {
        case qel::RMTMode::Rotate180: ox = W - 1 - u; oy = H - 1 - v; break;
        case qel::RMTMode::Rotate90: ox = W - 1 - v; oy = u; break;
        case qel::RMTMode::Rotate270: ox = v; oy = H - 1 - u; break;
        default: ox = u; oy = v; break;
    }
}

}  // namespace

// ============================================================ filtering

bool check_faceinfo(sFaceAIGCGalleryProcessFace* face, int) {
    if (!face) return false;
    // Only the first 10 point values are checked. A single negative coordinate rejects the face;
    // zero is accepted.
    for (int k = 0; k < 10; ++k)
        if (face->points[k] < 0) return false;
    return true;
}

void releaseFaceList(sFaceInfo* list) {
    if (!list) return;
    // The count is clamped to [0, capacity] before freeing. Freed pointers are nulled and faceNum
    // is reset, so a second call frees nothing.
    const int n = std::min(std::max(list->faceNum, 0), kFaceListCapacity);
    for (int i = 0; i < n; ++i) {
        sSingleFaceInfo& f = list->faces[i];
        if (f.pointsX) { FACE_FREE(f.pointsX); f.pointsX = nullptr; }
        if (f.pointsY) { FACE_FREE(f.pointsY); f.pointsY = nullptr; }
        if (f.occlusion) { FACE_FREE(f.occlusion); f.occlusion = nullptr; }
    }
    list->faceNum = 0;
    list->orientation = 0;
    list->iso = 0;
}

int filter_face_info_gallery(Image*, sFaceAIGCGalleryInParam* inParam, sFaceInfo* list, int, int) {
    if (!list) return SDK_SUCCESS;
    // The count is reset before any other check, so every early return leaves an empty list.
    list->faceNum = 0;
    if (!inParam) return SDK_SUCCESS;
    // Orientation and iso are copied even when the request carries no faces.
    list->orientation = inParam->orientation;
    list->iso = inParam->iso;
    if (!inParam->faces) return SDK_SUCCESS;
    // faceIndex keeps the request position, so faces skipped as invalid leave gaps. For example,
    // if face 1 of 0..2 is invalid, the entries hold indices 0 and 2.
    for (int i = 0; i < inParam->faceNum; ++i) {
        sFaceAIGCGalleryProcessFace* f = &inParam->faces[i];
        const bool valid = check_faceinfo(f, 0);
        LMVE_LOGI("%dth face, is_valid_faceinfo=%d", i, valid ? 1 : 0);
        if (!valid) continue;
        // Faces past capacity are dropped, but the loop keeps running so each remaining face is
        // still validated and logged.
        if (list->faceNum >= kFaceListCapacity) continue;  // the list holds 30 faces
        sSingleFaceInfo* e = &list->faces[list->faceNum];
        // A face left out for want of memory would be a face the request
        // silently does not restore.
        if (!makeEntryBuffers(e, f->points, f->occlusion,
                              static_cast<int>(sizeof(f->occlusion)), f->landmarkNum))
            return SDK_MEMORY_ALLOCATE_ERR;
        e->faceIndex = i;
        e->rect = f->rect;
        e->yaw = f->yaw;
        e->roll = f->roll;
        e->pitch = f->pitch;
        e->landmarkNum = f->landmarkNum;
        // The count rises only after an entry is complete. On an allocation failure the earlier
        // entries stay counted and are freed by releaseFaceList.
        list->faceNum++;
    }
    return SDK_SUCCESS;
}

void check_occulusion(bool* flags, int landmarkNum, float* score1, float* score2) {
    LMVE_LOGI("check_occulusion len=%d", landmarkNum);
    int set = 0;
    // Counts flags 0 through 36, which is 37 entries. flagAt returns 0 past landmarkNum, so
    // shorter flag lists can only lower score1.
    for (int k = 0; k <= 36; ++k) set += flagAt(flags, landmarkNum, k);
    static const int k240[5] = {183, 184, 111, 204, 203};
    static const int k285[5] = {183, 184, 111, 185, 203};
    static const int k296[5] = {176, 180, 114, 194, 212};
    static const int kOther[5] = {0, 0, 0, 0, 0};
    // Five landmark indices are chosen by landmark count. Any other count uses index 0 five times,
    // so score2 becomes 1.0 when flag 0 is set and 0 otherwise.
    const int* idx = landmarkNum == 240 ? k240 : landmarkNum == 285 ? k285
                   : landmarkNum == 296 ? k296 : kOther;
    // The sum is at most 5, so the byte cannot overflow.
    uint8_t sum = 0;
    for (int j = 0; j < 5; ++j) sum = static_cast<uint8_t>(sum + flagAt(flags, landmarkNum, idx[j]));
    // score1 is the fraction of the 37 flags that are set (10 set gives about 0.27). score2 is 0.2
    // per set flag among the five (3 set gives 0.6).
    if (score1) *score1 = static_cast<float>(set * (1.0 / 37.0));
    if (score2) *score2 = static_cast<float>(0.2 * sum);
}

void check_angle(int* points, int orientation, int width, int height, float* ratio) {
    if (!points || !ratio) return;
    float c[3] = {0.f, 0.f, 0.f};
    // points[10..15] are read as three (x, y) pairs, and only the upright x of each is kept.
    for (int k = 0; k < 3; ++k) {
        const int x = points[10 + 2 * k], y = points[11 + 2 * k];
        int v, unusedY;
        toUpright(orientation, x, y, width, height, v, unusedY);
        c[k] = static_cast<float>(v);
    }
    // The ratio compares the gaps c2 - c0 and c1 - c2. For example, c = {40, 80, 60} gives 20 / 20
    // = 1.0. The epsilon keeps the denominator nonzero when c1 == c2, which gives a very large
    // ratio.
    float r = (c[2] - c[0]) / ((c[1] - c[2]) + 0.000001f);
    // Even indices are checked against width and odd ones against height. A value that is zero,
    // negative or at the limit forces the ratio to 100, which callers treat as outside [0.33, 3].
    for (int k = 0; k < 16; ++k) {
        const int v = points[k];
        const int lim = (k % 2 == 0) ? width : height;
        if (!(v > 0 && v < lim)) {
            r = 100.f;
            break;
        }
    }
    *ratio = r;
}

void check_angle(int* xs, int* ys, int landmarkNum, int orientation, int width, int height,
                 float* ratio) {
    if (!xs || !ys || !ratio) return;
    // The landmarks used are 0, 36 and a third that depends on the count: 114 for 296 and 111 for
    // 285. For any other count the third is -1.
    const int third = landmarkNum == 296 ? 114 : landmarkNum == 285 ? 111 : -1;
    const int idx[3] = {0, 36, third};
    float c[3];
    for (int k = 0; k < 3; ++k) {
        int x = 0, y = 0;
        // An index that is negative or not below landmarkNum reads as the point (0, 0) instead of
        // touching the arrays.
        if (idx[k] >= 0 && idx[k] < landmarkNum) { x = xs[idx[k]]; y = ys[idx[k]]; }
        int v, unusedY;
        toUpright(orientation, x, y, width, height, v, unusedY);
        c[k] = static_cast<float>(v);
    }
    *ratio = (c[2] - c[0]) / ((c[1] - c[2]) + 0.000001f);
}

// Scores each face from its paste-box area, blur, angle and occlusion, and writes alpha = 0.9 *
// quality and blendMode = 1 into the input entry itself. It then copies the entry, with fresh
// buffers, into out. Run adjust_box first, because the score reads pasteBox.
int filter_face_info_blur_level_gallery(sFaceInfo* in, sFaceInfo* out, int width, int height,
                                         int maxFaces, float, int, float) {
    if (!in || !out) return SDK_SUCCESS;
    out->faceNum = 0;
    out->orientation = in->orientation;
    out->iso = in->iso;
    // Limits the faces taken to faceNum, maxFaces and capacity. A result below 1 returns with out
    // empty but its orientation and iso already copied.
    const int n = std::min(std::min(in->faceNum, maxFaces), kFaceListCapacity);
    if (n < 1) return SDK_SUCCESS;
    // The epsilon keeps a zero-sized image from dividing by zero.
    const float invArea = 1.f / (static_cast<float>(width * height) + 0.000001f);
    for (int i = 0; i < n; ++i) {
        sSingleFaceInfo& e = in->faces[i];
        const float areaRatio = static_cast<float>(e.pasteBox.width * e.pasteBox.height) * invArea;
        float quality;
        // Quality by area share is a continuous piecewise function: 0.5 at 0.3%, rising linearly
        // to 0.85 at 0.75% and about 1.0 at 1%, flat at 0.5 between 0.15% and 0.3%, and 0 below
        // that. For example, a 60x60 box in a 1000x1000 image (0.36%) gives about 0.547.
        if (areaRatio >= 0.01f) quality = 1.0f;
        else if (areaRatio >= 0.0075f) quality = static_cast<float>(0.85 + (areaRatio - 0.0075f) * 59.999991804361166);
        else if (areaRatio >= 0.003f) quality = areaRatio * 77.77779f + 0.26666665f;
        else if (areaRatio >= 0.0015f) quality = 0.5f;
        else quality = 0.f;
        // A blur level above 600 keeps only a fifth of the quality.
        if (e.blurLevel > 600) quality = quality * 0.2f;
        float ratio = 0.f;
        // The 16 ints in pointsX serve as the point array, so any coordinate outside the image
        // also marks the yaw as bad through the ratio of 100.
        check_angle(e.pointsX, in->orientation, width, height, &ratio);
        const bool yawBad = ratio > 3.0f || ratio < 0.33f;
        float s1 = 0.f, s2 = 0.f;
        // A null occlusion buffer passes a length of 0, so every flag reads as clear and both
        // scores are 0.
        check_occulusion(reinterpret_cast<bool*>(e.occlusion), e.occlusion ? e.landmarkNum : 0, &s1, &s2);
        const bool notOccluded = s1 < 0.5f && s2 < 0.5f;
        // The halving is applied once, whether the yaw check fails, the occlusion check fails, or
        // both.
        if (yawBad || !notOccluded) quality = quality * 0.5f;
        // Continuing the example, 0.547 gives an alpha of about 0.492.
        e.alpha = static_cast<float>(quality * 0.9);
        e.blendMode = 1;
        LMVE_LOGI("quality = %.2f, %dth face, id=%d, areaRatio=%.4f(%d), blurlevel=%d(%d), alpha=%.2f, blendmode=%d",
                  1.00, i, e.faceIndex, areaRatio, 1, e.blurLevel, 1, e.alpha, e.blendMode);
        LMVE_LOGI("ori size=%dx%d, roll|yaw|pitch=(%.1f,%.1f,%.1f)(%d), yawRatio=(%.1f)(%d), occlusion=(%.2f,%.2f)(%d)",
                  e.rect.width, e.rect.height, e.roll, e.yaw, e.pitch, yawBad ? 0 : 1, ratio,
                  yawBad ? 0 : 1, s1, s2, notOccluded ? 1 : 0);
        sSingleFaceInfo* o = &out->faces[out->faceNum];
        // An entry without pointsX is skipped here, after its alpha and blend mode have already
        // been written to the input.
        if (!e.pointsX) continue;
        // The first 16 ints of pointsX are copied into both coordinate buffers of the new entry,
        // along with landmarkNum occlusion flags.
        if (!makeEntryBuffers(o, e.pointsX, e.occlusion, e.landmarkNum, e.landmarkNum)) return SDK_MEMORY_ALLOCATE_ERR;
        o->faceIndex = e.faceIndex;
        o->rect = e.rect;
        o->yaw = e.yaw;
        o->roll = e.roll;
        o->pitch = e.pitch;
        o->landmarkNum = e.landmarkNum;
        o->blurLevel = e.blurLevel;
        o->cropBox = e.cropBox;
        o->pasteBox = e.pasteBox;
        o->alpha = e.alpha;
        o->blendMode = e.blendMode;
        // These per-face flags are reset on every copied entry instead of being carried over.
        o->isMotionBlur = 0;
        o->noiseLevel = 0;
        o->lossyLevel = 0;
        o->hasMask = 0;
        o->isOccluded = 0;
        out->faceNum++;
    }
    return SDK_SUCCESS;
}

int preblur_eye_boxes(int size, sSingleFaceInfo* face, bool fixedEyes, sRect boxes[2],
                      bool pasteBack[2]) {
    // Box sizes scale with the square work image. At size 256 the boxes are 40x25, with halves of
    // 20 and 12.
    const int boxW = truncToInt(size * 0.15625f), boxH = truncToInt(size * 0.09765625f);
    const int halfW = boxW / 2, halfH = boxH / 2;
    int lcx = 0, lcy = 0, rcx = 0, rcy = 0;
    // Fixed centres for size 256 are (97, 131) for the left eye and (160, 131) for the right.
    if (fixedEyes) {
        lcx = truncToInt(size * 0.37890625f);
        lcy = truncToInt(size * 0.51171875f);
        rcx = truncToInt(size * 0.625f);
        rcy = lcy;
    } else if (face && face->pointsX && face->pointsY && face->pasteBox.width > 0 &&
               face->pasteBox.height > 0) {
        const sFaceREVAVadaRect& pb = face->pasteBox;
        // Landmark coordinates are taken relative to the paste-box origin and scaled from the
        // paste box to size, so a point at the box's right edge maps to size.
        lcx = truncToInt(static_cast<float>(face->pointsX[0] - pb.x) * size / pb.width);
        lcy = truncToInt(static_cast<float>(face->pointsY[1] - pb.y) * size / pb.height);
        rcx = truncToInt(static_cast<float>(face->pointsX[2] - pb.x) * size / pb.width);
        rcy = truncToInt(static_cast<float>(face->pointsY[3] - pb.y) * size / pb.height);
    }
    // Negative edges go to 0 and odd edges round down to even: 57 becomes 56.
    auto evenEdge = [](int64_t v) -> int64_t { return v < 0 ? 0 : (v & ~int64_t(1)); };
    const int cx[2] = {lcx, rcx}, cy[2] = {lcy, rcy}, shift[2] = {-20, 20};
    for (int k = 0; k < 2; ++k) {
        // Only the left edge takes the -20 or +20 shift, so the left box widens and the right box
        // narrows. At size 256 with fixed eyes this gives (56, 118, 40, 24) and (160, 118, 20,
        // 24).
        const int64_t ex0 = evenEdge(int64_t(cx[k]) - halfW + shift[k]);
        const int64_t ey0 = evenEdge(int64_t(cy[k]) - halfH);
        const int x0 = static_cast<int>(std::min<int64_t>(ex0, size));
        const int x1 = static_cast<int>(std::min<int64_t>(evenEdge(int64_t(cx[k]) + halfW), size));
        const int y0 = static_cast<int>(std::min<int64_t>(ey0, size));
        const int y1 = static_cast<int>(std::min<int64_t>(evenEdge(int64_t(cy[k]) + halfH), size));
        // Width and height are at least 2 and at most the box size, so the far edge never
        // stretches a box past boxW or boxH.
        boxes[k] = sRect{x0, y0, std::min(std::max(x1 - x0, 2), boxW), std::min(std::max(y1 - y0, 2), boxH)};
        // A box is pasted back only if it is at least 20x20 and its unclamped top-left lies inside
        // the image. In the example above, both boxes qualify.
        pasteBack[k] = boxes[k].width >= 20 && boxes[k].height >= 20 && ex0 < size && ey0 < size;
    }
    // Always returns 0.
    return 0;
}

// Blurs a size x size RGB image with a 5x5 box mean. The two eye boxes are copied out first, given
// only a 3x3 mean, and feathered back in, so the eye areas end up with the lighter blur. Returns
// 0, or -1 when a buffer or kernel fails.
int modelinfer_preblur(uint8_t* image, int size, sSingleFaceInfo* face, int*, bool fixedEyes) {
    sRect boxes[2];
    bool pasteBack[2];
    preblur_eye_boxes(size, face, fixedEyes, boxes, pasteBack);
    faceutil::TrackedBuffer held[2];
    uint8_t* buf[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        // The byte count is computed in 64 bits. A box with no area gets no buffer and fails the
        // call. For example, size 10 gives boxH 0 and so a height of 0.
        const int64_t bytes = int64_t(boxes[k].width) * 3 * boxes[k].height;
        held[k].reset(bytes > 0 ? static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(bytes))) : nullptr);
        buf[k] = held[k].get();
        if (!buf[k]) {
            if (k == 0) LMVE_LOGE("left_eye ALGO_MEM_MALLOC error");
            else LMVE_LOGE("right_eye ALGO_MEM_MALLOC error");
            return -1;
        }
    }
    bool filled[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        const sRect& b = boxes[k];
        // A box reaching past the image is not copied, and because filled stays false it is not
        // pasted back later.
        if (image && size >= 1 && b.x + b.width <= size && b.y + b.height <= size) {
            // Strides and x offsets are in bytes, at 3 bytes per pixel; the box is copied to the
            // origin of its own packed buffer.
            facek::copyRect(image, buf[k], size * 3, size, b.width * 3, b.height, size * 3,
                            b.width * 3, b.width * 3, b.height, b.x * 3, b.y, 0, 0);
            filled[k] = true;
        }
    }
    // A filter or paste whose scratch cannot be had fails the pre-blur like
    // its own buffers do.
    const int64_t t0 = faceutil::nowUs();
    // Eye boxes under 3 pixels in either direction skip the 3x3 mean. Any other failure ends the
    // call with -1.
    for (int k = 0; k < 2; ++k)
        if (boxes[k].width >= 3 && boxes[k].height >= 3 &&
            facek::boxFilter3(buf[k], buf[k], boxes[k].width, boxes[k].height, boxes[k].width * 3,
                              boxes[k].width * 3, 3) != SDK_SUCCESS)
            return -1;
    faceutil::logStepTime("modelinfer_preblur_boxfilter_eye", t0);
    // The whole image is blurred in place. Images smaller than 5 pixels are left unblurred.
    if (image && size >= 5 &&
        facek::boxFilter3(image, image, size, size, size * 3, size * 3, 5) != SDK_SUCCESS)
        return -1;
    for (int k = 0; k < 2; ++k) {
        const sRect& b = boxes[k];
        // The paste uses a 10-pixel linear feather on 3 channels, and only for boxes that were
        // both copied and passed the paste-back rule.
        if (filled[k] && pasteBack[k] && image && size >= 1 && buf[k] != image &&
            facek::smoothPatch(buf[k], image, b.width, b.height, size, size, b.width * 3, size * 3,
                               b.x, b.y, 10, 3) != SDK_SUCCESS)
            return -1;
    }
    return 0;
}

void sort_faceroi_by_area(sFaceInfo* list) {
    if (!list) return;
    // A negative faceNum makes both loops empty.
    const int n = std::min(list->faceNum, kFaceListCapacity);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const int64_t ai = int64_t(list->faces[i].pasteBox.width) * list->faces[i].pasteBox.height;
            const int64_t aj = int64_t(list->faces[j].pasteBox.width) * list->faces[j].pasteBox.height;
            // This is an exchange sort, largest paste area first, with 64-bit products. Whole
            // entries are swapped, so buffer pointers move with their faces. Faces of equal area
            // may change order.
            if (ai < aj) std::swap(list->faces[i], list->faces[j]);
        }
}

// Marks face i as occluded if another face overlaps its rows, covers more than 15% of that other
// face's width in columns, and is at least as large. Two overlapping faces of equal area therefore
// both get marked.
void get_occlusion_face(sFaceInfo* list) {
    if (!list) return;
    const int n = std::min(list->faceNum, kFaceListCapacity);
    for (int i = 0; i < n; ++i) {
        sSingleFaceInfo& a = list->faces[i];
        a.isOccluded = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const sFaceREVAVadaRect& p = a.pasteBox;
            const sFaceREVAVadaRect& q = list->faces[j].pasteBox;
            // True only when the two row spans overlap. For example, p = (0, 0, 100, 100) and q =
            // (90, 10, 100, 100) span 110 < 200, but their column overlap is 10 / 100 = 0.1, so p
            // is not marked.
            const bool rows = std::max(p.y + p.height, q.y + q.height) - std::min(p.y, q.y) < p.height + q.height;
            // A zero-width face gives 0 and never marks another face.
            const float cols = q.width != 0
                ? static_cast<float>(std::min(p.x + p.width, q.x + q.width) - std::max(p.x, q.x)) / q.width
                : 0.f;
            const int64_t areaI = int64_t(p.width) * p.height, areaJ = int64_t(q.width) * q.height;
            if (rows && cols > 0.15f && areaI <= areaJ) a.isOccluded = 1;
        }
    }
}

// The slope is 5: sigmoid(0) is 0.5 and sigmoid(1) is about 0.993.
float sigmoid(float x) { return 1.f / (std::exp(-5.f * x) + 1.f); }

int calc_mean(uint8_t* data, int stride, int, int x0, int x1, int y0, int y1) {
    // An empty range or null data gives 0. The rectangle is half-open, [x0, x1) by [y0, y1), and
    // the mean is truncated.
    if (!data || x1 <= x0 || y1 <= y0) return 0;
    float sum = 0.f;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += data[static_cast<ptrdiff_t>(y) * stride + x];
    return truncToInt(sum / ((y1 - y0) * (x1 - x0) + 0.000001f));
}

// Resizes the ROI of an RGBA plane to a 32x32 patch (128-byte rows), converts it to NV21, and
// writes the integer mean of the 1024 Y bytes to lightness. lightness is left unchanged whenever
// -1 is returned.
int calc_lightness_rgba(Image* image, sFaceREVAVadaRect roi, int& lightness, int) {
    uint8_t* buf = static_cast<uint8_t*>(FACE_MALLOC(4096));
    if (!buf) { LMVE_LOGE("pBuf ALGO_MEM_MALLOC error"); return -1; }
    uint8_t* y = static_cast<uint8_t*>(FACE_MALLOC(1024));
    if (!y) { LMVE_LOGE("pY ALGO_MEM_MALLOC error"); FACE_FREE(buf); return -1; }
    uint8_t* uv = static_cast<uint8_t*>(FACE_MALLOC(1024));
    if (!uv) { LMVE_LOGE("pUV ALGO_MEM_MALLOC error"); FACE_FREE(buf); FACE_FREE(y); return -1; }
    int result = -1;
    // The ROI must lie wholly inside plane 0 and have a positive size; otherwise nothing is
    // resized and the result stays -1.
    if (image && image->planes[0].data && roi.x >= 0 && roi.y >= 0 && roi.width > 0 && roi.height > 0 &&
        roi.x + roi.width <= image->planes[0].width && roi.y + roi.height <= image->planes[0].height) {
        const int stride = image->planes[0].stride;
        // Rows advance by the plane stride and columns by 4 bytes per pixel.
        const uint8_t* src = static_cast<const uint8_t*>(image->planes[0].data) +
                             static_cast<ptrdiff_t>(stride) * roi.y + 4 * roi.x;
        // A failed resize leaves the patch unwritten: no lightness from it.
        if (facek::resizeBilinear(src, buf, roi.width, roi.height, 32, 32, stride, 128, 4) == SDK_SUCCESS) {
            facek::rgbaToNv21(buf, y, uv, 32, 32, 128, 32, 32);
            int sum = 0;
            for (int k = 0; k < 1024; ++k) sum += y[k];
            // Integer division, so the result is in 0..255. For example, a sum of 130000 gives
            // 126.
            lightness = sum / 1024;
            result = 0;
        }
    }
    FACE_FREE(buf);
    FACE_FREE(y);
    FACE_FREE(uv);
    return result;
}

// ============================================================ geometry

int safe_even_check(int value, int low, int high) {
    // Wide: an odd value next to INT_MAX rounds up past it before the clamp.
    int64_t v = value;
    // Odd values round up to the next even number: 7 gives 8 and -3 gives 0, since -3 / 2 is -1.
    // Even values are unchanged.
    if (v % 2 != 0) v = (v / 2) * 2 + 2;
    // The upper clamp runs first, so when high < low the result is low. An odd bound that bites is
    // returned as it is, odd.
    v = std::min<int64_t>(v, high);
    v = std::max<int64_t>(v, low);
    return static_cast<int>(v);
}

// Builds a paste box and a wider crop box from five landmarks and the head angles, working in the
// upright frame. Both boxes are mapped back to the stored orientation and clamped to even values
// inside the image. An orientation other than 0, 90, 180 or 270 leaves both boxes untouched.
void adjust_box(sFaceREVAVadaRect*, sFaceREVAVadaRect* crop, sFaceREVAVadaRect* paste,
                int orientation, int* pointsX, int* pointsY, int, float yaw, float roll,
                float pitch, int width, int height, bool) {
    if (!crop || !paste || !pointsX || !pointsY) return;
    int X[5], Y[5], W = 0, H = 0;
    // x comes from the even entries of pointsX and y from the odd entries of pointsY. When both
    // point at one interleaved array, as in the gallery overload, these are the pairs (x0, y0)
    // through (x4, y4).
    for (int k = 0; k < 5; ++k) toUpright(orientation, pointsX[2 * k], pointsY[2 * k + 1], width, height, X[k], Y[k]);
    // W and H are the upright frame's size; they swap for 90 and 270 and stay 0 for any other
    // orientation.
    if (orientation == 0 || orientation == 180) { W = width; H = height; }
    else if (orientation == 90 || orientation == 270) { W = height; H = width; }
    // Eyes to mouth: the face's height. Upright, its vertical part; a rolled
    // face measures it along the face, since its vertical part shrinks with
    // the roll and vanishes for a face on its side (the boxes would collapse).
    int Dv = std::abs((Y[3] + Y[4]) / 2 - (Y[0] + Y[1]) / 2);
    if (roll >= 15.f || roll <= -15.f)
        Dv = truncToInt(std::hypot(double((X[3] + X[4]) / 2 - (X[0] + X[1]) / 2), double(Dv)));
    // q is measured against the stored image height, not the upright H.
    const float q = height != 0 ? static_cast<float>(Dv) / static_cast<float>(height) : 0.f;
    float scale = static_cast<float>(4.25 - 7.7 * static_cast<double>(q));
    // For example, Dv = 100 with height 1000 gives q = 0.1 and a scale of 3.48. Dv = 20 gives
    // 4.096, which is clamped to 4.0.
    scale = std::min(std::max(scale, 3.4f), 4.0f);
    const int meanX = (X[0] + X[1] + X[2] + X[3] + X[4]) / 5;
    const int meanY = (Y[0] + Y[1] + Y[2] + Y[3] + Y[4]) / 5;
    // Degrees to radians: the single-precision product first, then pi in double.
    auto radians = [](float deg) { return static_cast<double>(deg * 0.0055555557f) * 3.14159265; };
    const double sinRoll = std::sin(radians(roll)), sinYaw = std::sin(radians(yaw)),
                 sinPitch = std::sin(radians(pitch));
    // The horizontal shift combines half the roll sine times Dv with twice the eye x-gap times the
    // yaw sine, each truncated separately.
    const int sx = truncToInt(0.5 * sinRoll * Dv + std::trunc(-2.0 * std::abs(X[1] - X[0]) * sinYaw));
    // Side S and top offset T both grow with pitch. For example, with no angles, Dv = 100 and
    // scale 3.48: S = 348 and T = 222.
    const int S = truncToInt(scale * static_cast<float>(Dv)) + truncToInt(sinPitch * Dv);
    const int T = truncToInt(0.64 * Dv * scale + std::trunc(sinPitch * Dv));
    // Continuing the example, with both means at 500 the box is x 326..674 and y 278..626. Far
    // edges are capped at W - 2 and H - 2.
    int py0 = std::max(0, meanY - T), py1 = std::min(H - 2, meanY - T + S);
    int px0 = std::max(0, meanX - sx - S / 2), px1 = std::min(W - 2, meanX - sx + S / 2);
    int cx0 = px0, cx1 = px1, cy0 = py0, cy1 = py1;
    if (roll >= 15.f || roll <= -15.f) {
        // For a rolled face the crop becomes a square 1.6 times the longer paste side. For
        // example, a 348 side gives L = 556 around the paste centre (500, 452), which is x
        // 222..778 and y 174..730.
        const int L = truncToInt(1.6 * std::max(px1 - px0, py1 - py0));
        const int half = L / 2;
        const int cx = (px0 + px1) / 2, cy = (py0 + py1) / 2;
        cx0 = std::max(0, cx - half);
        cx1 = std::min(W - 2, cx + half);
        cy0 = std::max(0, cy - half);
        cy1 = std::min(H - 2, cy + half);
    }
    auto back = [&](int x0, int y0, int x1, int y1, sFaceREVAVadaRect* r) -> bool {
        switch (orientation) {
            case 0: *r = {x0, y0, x1 - x0, y1 - y0}; return true;
            // For orientation 90, upright x runs down the stored image from the bottom, so x0..x1
            // becomes rows height-1-x1 and up.
            case 90: *r = {y0, height - 1 - x1, y1 - y0, x1 - x0}; return true;
            case 180: *r = {width - 1 - x1, height - 1 - y1, x1 - x0, y1 - y0}; return true;
            case 270: *r = {width - 1 - y1, x0, y1 - y0, x1 - x0}; return true;
            default: return false;
        }
    };
    // Each field is even-rounded and clamped on its own: position to [0, size - 2] and extent to
    // [2, size - 2].
    auto clampRect = [&](sFaceREVAVadaRect* r) {
        r->x = safe_even_check(r->x, 0, width - 2);
        r->y = safe_even_check(r->y, 0, height - 2);
        r->width = safe_even_check(r->width, 2, width - 2);
        r->height = safe_even_check(r->height, 2, height - 2);
    };
    // The crop is written only when back accepts the orientation, and the same holds for paste.
    if (back(px0, py0, px1, py1, paste)) clampRect(paste);
    if (back(cx0, cy0, cx1, cy1, crop)) clampRect(crop);
}

void adjust_box(sFaceInfo* list, int width, int height, bool flag) {
    if (!list) return;
    const int n = std::min(list->faceNum, kFaceListCapacity);
    for (int i = 0; i < n; ++i) {
        sSingleFaceInfo& e = list->faces[i];
        // Writes each entry's cropBox and pasteBox from its own points and angles and the list's
        // orientation.
        adjust_box(&e.rect, &e.cropBox, &e.pasteBox, list->orientation, e.pointsX, e.pointsY,
                   e.landmarkNum, e.yaw, e.roll, e.pitch, width, height, flag);
        LMVE_LOGI("1face(id=%d) original box:(%d,%d,%d,%d), roll:%.2f, crop box: (%d,%d,%d,%d), paste box: (%d,%d,%d,%d)",
                  e.faceIndex, e.rect.x, e.rect.y, e.rect.width, e.rect.height, e.roll, e.cropBox.x,
                  e.cropBox.y, e.cropBox.width, e.cropBox.height, e.pasteBox.x, e.pasteBox.y,
                  e.pasteBox.width, e.pasteBox.height);
    }
}

void adjust_box(sFaceAIGCGalleryInParam* inParam, sFaceREVAVadaRect* crops,
                sFaceREVAVadaRect* pastes, int width, int height, bool flag) {
    if (!inParam || !inParam->faces || !crops || !pastes) return;
    for (int i = 0; i < inParam->faceNum; ++i) {
        sFaceAIGCGalleryProcessFace& f = inParam->faces[i];
        // crops and pastes must each hold faceNum entries. The interleaved request points are
        // passed as both coordinate arrays.
        adjust_box(&f.rect, &crops[i], &pastes[i], inParam->orientation, f.points, f.points,
                   f.landmarkNum, f.yaw, f.roll, f.pitch, width, height, flag);
        LMVE_LOGI("2face(id=%d) original box:(%d,%d,%d,%d), roll:%.2f, crop box: (%d,%d,%d,%d), paste box: (%d,%d,%d,%d)",
                  f.faceID, f.rect.x, f.rect.y, f.rect.width, f.rect.height, f.roll, crops[i].x,
                  crops[i].y, crops[i].width, crops[i].height, pastes[i].x, pastes[i].y,
                  pastes[i].width, pastes[i].height);
    }
}

int cal_homo_matrix(float* src, float* dst, float* M, float* Minv) {
    // Each column holds one point: x in row 0 and y in row 1.
    Eigen::Matrix<double, 2, 5> s, d;
    for (int k = 0; k < 5; ++k) {
        s(0, k) = src[2 * k];
        s(1, k) = src[2 * k + 1];
        d(0, k) = dst[2 * k];
        d(1, k) = dst[2 * k + 1];
    }
    // With scaling enabled, umeyama returns the least-squares rotation, uniform scale and
    // translation taking the src points onto dst, as a 3x3 homogeneous matrix.
    const Eigen::Matrix3d T = Eigen::umeyama(s, d, true);
    // M is written row-major.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) M[3 * r + c] = static_cast<float>(T(r, c));
    // Inverse as adjugate / determinant (expanded along the first column).
    const double a = T(0, 0), b = T(0, 1), c = T(0, 2), e = T(1, 0), f = T(1, 1), g = T(1, 2),
                 h = T(2, 0), i = T(2, 1), j = T(2, 2);
    // For a similarity transform the last row is (0, 0, 1), and this reduces to a * f - b * e. For
    // example, a pure scale of 2 gives det = 4.
    const double det = a * (f * j - g * i) - e * (b * j - c * i) + h * (b * g - c * f);
    const double adj[9] = {f * j - g * i, c * i - b * j, b * g - c * f,
                           g * h - e * j, a * j - c * h, c * e - a * g,
                           e * i - f * h, b * h - a * i, a * f - b * e};
    // Continuing the example, Minv[0] = 2 / 4 = 0.5. The result is also stored row-major.
    for (int k = 0; k < 9; ++k) Minv[k] = static_cast<float>(adj[k] / det);
    return 0;
}

// Maps count / 2 points from the source image into a crop that is resized to W x H and then
// rotated by mode. For example, px = 150 with cropX 100, cropWidth 200 and W 100 gives (50.5 *
// 100) / 200 - 0.5 = 24.75, which truncates to 24. An odd final value is not mapped. Always
// returns 0.
int crop_resize_rotate_ffd(float* src, float* dst, int count, qel::RMTMode mode, int, int, int W,
                           int H, int cropX, int cropY, int cropWidth, int cropHeight) {
    if (!src || !dst || count < 2) return 0;
    // The epsilon keeps a zero crop size from dividing by zero.
    const float invW = 1.f / (static_cast<float>(cropWidth) + 0.000001f);
    const float invH = 1.f / (static_cast<float>(cropHeight) + 0.000001f);
    for (int k = 0; k + 1 < count; k += 2) {
        const int px = truncToInt(src[k]), py = truncToInt(src[k + 1]);
        // Points left of or above the crop map to its first column or row instead of going
        // negative.
        const float fx = static_cast<float>(std::max(0, px - cropX));
        const float fy = static_cast<float>(std::max(0, py - cropY));
        const int u = truncToInt(((fx + 0.5f) * static_cast<float>(W)) * invW - 0.5f);
        const int v = truncToInt(((fy + 0.5f) * static_cast<float>(H)) * invH - 0.5f);
        int ox, oy;
        applyMode(mode, u, v, W, H, ox, oy);
        dst[k] = static_cast<float>(ox);
        dst[k + 1] = static_cast<float>(oy);
    }
    return 0;
}

int crop_resize_rotate_rect(qel::RMTMode mode, int srcWidth, int srcHeight, int dstWidth,
                            int dstHeight, int cropX, int cropY, int cropWidth, int cropHeight,
                            sFaceREVAVadaRect rect, sFaceREVAVadaRect* out) {
    if (!out) return 0;
    // Corners are taken in order top-left, top-right, bottom-left, bottom-right, with the right
    // and bottom edges at x + width and y + height.
    const int cx[4] = {rect.x, rect.x + rect.width, rect.x, rect.x + rect.width};
    const int cy[4] = {rect.y, rect.y, rect.y + rect.height, rect.y + rect.height};
    const float rx = static_cast<float>(dstWidth) / (cropWidth + 0.000001f);
    const float ry = static_cast<float>(dstHeight) / (cropHeight + 0.000001f);
    // The sentinels are replaced by the first corner, so the box is the bounding box of all four
    // mapped corners.
    int minX = 99999, minY = 99999, maxX = -99999, maxY = -99999;
    const int ori = static_cast<int>(mode);
    for (int i = 0; i < 4; ++i) {
        LMVE_LOGD("crop_resize_rotate_rect1---mSubFFD-----i=%d, ori=%d, xy=(%d,%d)\n", i, ori, cx[i], cy[i]);
        int x = std::max(0, cx[i] - cropX), y = std::max(0, cy[i] - cropY);
        LMVE_LOGD("crop_resize_rotate_rect2----crop----i=%d, ori=%d, xy=(%d,%d)\n", i, ori, x, y);
        x = truncToInt((x + 0.5f) * rx - 0.5f);
        y = truncToInt((y + 0.5f) * ry - 0.5f);
        // An exclusive edge can land exactly on the size under upscaling and is pulled back
        // inside. For example, a crop of width 100 resized to 200 maps corner 100 to 200.5, which
        // truncates to 200 and becomes 199.
        if (x == dstWidth) x--;
        if (y == dstHeight) y--;
        LMVE_LOGD("crop_resize_rotate_rect3----resize----i=%d, ori=%d, xy=(%d,%d), ratio=(%f,%f)\n", i, ori, x, y, rx, ry);
        LMVE_LOGD("srcWidth=%d, srcHeight=%d, dstWidth=%d, dstHeight=%d, rect_xywh=(%d,%d,%d,%d)\n",
                  srcWidth, srcHeight, dstWidth, dstHeight, cropX, cropY, cropWidth, cropHeight);
        int ox, oy;
        applyMode(mode, x, y, dstWidth, dstHeight, ox, oy);
        LMVE_LOGD("crop_resize_rotate_rect4----rotate----i=%d, ori=%d, xy=(%d,%d)\n", i, ori, ox, oy);
        minX = std::min(minX, ox); minY = std::min(minY, oy);
        maxX = std::max(maxX, ox); maxY = std::max(maxY, oy);
    }
    *out = {minX, minY, maxX - minX, maxY - minY};
    return 0;
}

// Cuts an ROI from RGBA plane 0, resizes it to dstW x dstH, rotates it by the orientation, and
// writes packed RGB (3 bytes per pixel) to dstRGB. Returns 0 or -1.
int getFaceRoi_RGBA(Image* image, uint8_t* dstRGB, uint8_t*, sFaceREVAVadaRect roi, int dstW,
                    int dstH, int channels, int orientation, std::string tag) {
    LMVE_LOGI("getFaceRoi_RGBA flag=%s, srcROI=(%d,%d,%d,%d), dstw/h/c=(%d,%d,%d), orientation=%d",
              tag.c_str(), roi.x, roi.y, roi.width, roi.height, dstW, dstH, channels, orientation);
    // One size serves both buffers because the crop buffer is reused for the rotation. For
    // example, a 200x200 ROI and a 112x112 output need max(160000, 50176) bytes.
    const int64_t need = std::max(int64_t(channels) * roi.width * roi.height, int64_t(channels) * dstW * dstH);
    // Only 4 channels are accepted. Argument failures log the same message as an allocation
    // failure.
    if (need <= 0 || need > INT_MAX || !image || !dstRGB || channels != 4 || dstW < 1 || dstH < 1) {
        LMVE_LOGE("cropOut ALGO_MEM_MALLOC error");
        return -1;
    }
    const ImagePlane& p = image->planes[0];
    // A box outside the picture cannot be cut.
    if (!p.data || roi.width < 1 || roi.height < 1 || roi.x < 0 || roi.y < 0 ||
        int64_t(roi.x) + roi.width > p.width || int64_t(roi.y) + roi.height > p.height)
        return -1;
    if (orientation != 0 && orientation != 90 && orientation != 180 && orientation != 270) return -1;
    faceutil::TrackedBuffer heldCrop(static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(need))));
    if (!heldCrop) {
        LMVE_LOGE("cropOut ALGO_MEM_MALLOC error");
        return -1;
    }
    faceutil::TrackedBuffer heldResized(static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(need))));
    if (!heldResized) {
        LMVE_LOGE("resizeOut ALGO_MEM_MALLOC error");
        return -1;
    }
    uint8_t* crop = heldCrop.get();
    uint8_t* resized = heldResized.get();
    // Rows are taken as channels * plane width bytes apart, not by the plane's stride field, so
    // plane 0 is read as packed rows.
    const int rowBytes = channels * p.width;
    const uint8_t* base = static_cast<const uint8_t*>(p.data);
    for (int r = 0; r < roi.height; ++r)
        std::memcpy(crop + static_cast<size_t>(r) * channels * roi.width,
                    base + static_cast<ptrdiff_t>(roi.y + r) * rowBytes + static_cast<ptrdiff_t>(roi.x) * channels,
                    static_cast<size_t>(channels) * roi.width);
    // A failed resize leaves the buffer unwritten; the caller must not use it.
    if (facek::resizeBilinear(crop, resized, roi.width, roi.height, dstW, dstH, 0, 0, 4) != SDK_SUCCESS) {
        LMVE_LOGE("getFaceRoi_RGBA resize failed");
        return -1;
    }
    const uint8_t* upright = resized;
    if (orientation != 0) {
        // The rotated pixels are written back into the crop buffer, which need makes large enough
        // for dstW * dstH * 4 bytes.
        facek::rotate(resized, crop, dstW, dstH, 0, 0, 4, orientation);
        upright = crop;
    }
    const size_t pixels = static_cast<size_t>(dstW) * dstH;
    // Keeps the first three bytes of each 4-byte pixel and drops the alpha.
    for (size_t k = 0; k < pixels; ++k) {
        dstRGB[3 * k] = upright[4 * k];
        dstRGB[3 * k + 1] = upright[4 * k + 1];
        dstRGB[3 * k + 2] = upright[4 * k + 2];
    }
    return 0;
}

// Rotates a single-channel image. With inverse set, 90 and 270 swap, so the to-original call
// undoes the to-upright call. A 180 rotation may run in place, and any other angle copies the
// image, or does nothing when src == dst.
static int rotateGray(int orientation, bool inverse, uint8_t* src, uint8_t* dst, int width,
                      int height, int srcStride, int dstStride) {
    if (!src || !dst || width < 1 || height < 1) return SDK_INVALID_ARGUMENT_ERR;
    int deg = orientation;
    // For example, orientation 90 with inverse becomes 270.
    if (inverse && (deg == 90 || deg == 270)) deg = 360 - deg;
    if (deg == 90 || deg == 270) {
        if (srcStride == 0) srcStride = width;
        // Rotated rows hold height pixels, so the packed destination stride defaults to height.
        if (dstStride == 0) dstStride = height;
        // A quarter turn needs distinct buffers and strides covering their rows; otherwise
        // SDK_INVALID_ARGUMENT_ERR is returned before anything is written.
        if (src == dst || srcStride < width || dstStride < height) return SDK_INVALID_ARGUMENT_ERR;
        facek::rotate(src, dst, width, height, srcStride, dstStride, 1, deg);
        return SDK_SUCCESS;
    }
    if (srcStride == 0) srcStride = width;
    if (dstStride == 0) dstStride = width;
    if (deg == 180) {
        if (src == dst) {
            // Row r is swapped reversed with row height-1-r. With an odd height the middle row
            // pairs with itself and is only reversed; for example, height 5 runs rows 0..2.
            for (int r = 0; r < (height + 1) / 2; ++r) {
                uint8_t* a = src + static_cast<ptrdiff_t>(r) * srcStride;
                uint8_t* b = src + static_cast<ptrdiff_t>(height - 1 - r) * srcStride;
                if (a == b) { std::reverse(a, a + width); continue; }
                for (int x = 0; x < width; ++x) std::swap(a[x], b[width - 1 - x]);
            }
        } else {
            facek::rotate(src, dst, width, height, srcStride, dstStride, 1, 180);
        }
        return SDK_SUCCESS;
    }
    // 0, and any angle other than 90, 180 or 270, comes down to a row-by-row copy.
    if (src != dst)
        for (int r = 0; r < height; ++r)
            std::memcpy(dst + static_cast<ptrdiff_t>(r) * dstStride, src + static_cast<ptrdiff_t>(r) * srcStride,
                        static_cast<size_t>(width));
    return SDK_SUCCESS;
}

int rotateFaceToUpright(int orientation, uint8_t* src, uint8_t* dst, int width, int height,
                        int srcStride, int dstStride) {
    return rotateGray(orientation, false, src, dst, width, height, srcStride, dstStride);
}

int rotateFaceToOriginal(int orientation, uint8_t* src, uint8_t* dst, int width, int height,
                         int srcStride, int dstStride) {
    return rotateGray(orientation, true, src, dst, width, height, srcStride, dstStride);
}

// Returns the angle of (x, y) in degrees in [0, 360]. A polynomial in t = min/max of |x|, |y|
// covers 0 to 45 degrees and is folded into the other octants. For example, (x, y) = (-1, 0) gives
// 180, (0, -1) gives 270, and (0, 0) gives 0.
float fast_atan2(float y, float x) {
    const float a = std::fabs(y), b = std::fabs(x);
    float angle;
    if (b >= a) {
        // The epsilon keeps 0 / 0 from arising when both inputs are zero.
        const float t = a / (b + 2.220446e-16f), t2 = t * t;
        // At t = 1 the polynomial gives about 44.99, so the two branches meet near 45 degrees.
        angle = t * std::fmaf(t2, std::fmaf(t2, std::fmaf(-2.5397246f, t2, 8.9140005f), -18.667446f), 57.283627f);
    } else {
        const float t = b / (a + 2.220446e-16f), t2 = t * t;
        angle = 90.f - t * std::fmaf(t2, std::fmaf(t2, std::fmaf(-2.5397246f, t2, 8.9140005f), -18.667446f), 57.283627f);
    }
    if (x < 0) angle = 180.f - angle;
    if (y < 0) angle = 360.f - angle;
    return angle;
}

// Maps the first two points through the mode and measures the slope of the line between them. warp
// is set when that line is 15 degrees or more away from horizontal. For example, an angle of 20
// gives warp, while 350 is 10 away from 360 and does not. The return value equals warp.
bool get_warp_flag(float* points, qel::RMTMode mode, int W, int H, float& angle, bool& warp) {
    warp = false;
    if (!points) return false;
    int p[4];
    for (int k = 0; k < 2; ++k) {
        applyMode(mode, truncToInt(points[2 * k]), truncToInt(points[2 * k + 1]), W, H, p[2 * k], p[2 * k + 1]);
    }
    angle = fast_atan2(static_cast<float>(p[3] - p[1]), static_cast<float>(p[2] - p[0]));
    const float d = std::min(std::min(std::fabs(angle), std::fabs(angle - 180.f)), std::fabs(angle - 360.f));
    warp = d >= 15.f;
    return warp;
}

// ============================================================ work images

// Lays the record over a fresh buffer of `bytes` and clears the planes; false
// (record left without data, buffer still the caller's) when it does not fit.
static bool layOutWorkImage(Image* image, void* buffer, int64_t bytes, ImageFormatType format, int width, int height,
                            int stride, int scanLine) {
    lmve::setImage(image, buffer, width, height, stride, scanLine, format);
    // If setImage did not attach this buffer to plane 0, the record's data is cleared so no one
    // frees a buffer the caller still owns.
    if (image->planes[0].data != buffer) {
        image->planes[0].data = nullptr;
        return false;
    }
    // Clears the smaller of the plane size and the allocated bytes, so the memset never runs past
    // the buffer. A negative plane size clears nothing.
    std::memset(buffer, 0, static_cast<size_t>(std::min<int64_t>(std::max(image->planes[0].planeSize, 0), bytes)));
    return true;
}

void prepareImageData(Image* image, ImageFormatType format, int width, int height, int stride,
                      int scanLine) {
    if (!image) return;
    // Computed in 64 bits. The semiplanar format adds half again for chroma: for example, stride
    // 1920 with 1080 scan lines gives 3110400 bytes.
    int64_t bytes = int64_t(stride) * scanLine;
    if (format == IMAGE_FORMAT_YUV420_SEMIPLANAR_A) bytes = bytes * 3 / 2;
    // A size of zero or below, or above INT_MAX, allocates nothing, and the record is left
    // unchanged.
    void* buffer = (bytes > 0 && bytes <= INT_MAX) ? FACE_MALLOC(static_cast<size_t>(bytes)) : nullptr;
    if (!buffer) {
        LMVE_LOGE("out_buffer ALGO_MEM_MALLOC error");
        return;
    }
    // On a layout failure the buffer is freed here, since the record never took it.
    if (!layOutWorkImage(image, buffer, bytes, format, width, height, stride, scanLine)) FACE_FREE(buffer);
}

void releaseImageData(Image* image) {
    if (!image) return;
    if (image->planes[0].data) {
        FACE_FREE(image->planes[0].data);
        image->planes[0].data = nullptr;
    }
    // Unlike releaseYuvMemory, this also passes the Image record itself to FACE_FREE, so the
    // pointer must not be used afterwards.
    FACE_FREE(image);
}

void initYuvMemory(Image* image, ImageFormatType format, int width, int height, int stride,
                   int scanLine) {
    if (!image) return;
    // Always reserves one and a half times stride * scanLine, whatever the format.
    const int64_t bytes = int64_t(stride) * scanLine * 3 / 2;
    void* buffer = (bytes > 0 && bytes <= INT_MAX) ? FACE_MALLOC(static_cast<size_t>(bytes)) : nullptr;
    if (!buffer) {
        LMVE_LOGE("out_buffer ALGO_MEM_MALLOC error");
        return;
    }
    if (!layOutWorkImage(image, buffer, bytes, format, width, height, stride, scanLine)) FACE_FREE(buffer);
}

void releaseYuvMemory(Image* image) {
    // Frees only the plane data and keeps the record, so initYuvMemory can lay out a new buffer in
    // it.
    if (!image || !image->planes[0].data) return;
    FACE_FREE(image->planes[0].data);
    image->planes[0].data = nullptr;
}

int split_merge_RGBA(uint8_t* rgba, uint8_t* rgb, uint8_t*, int width, int height, bool toRGBA) {
    // Invalid arguments also return 0, with nothing written.
    if (!rgba || !rgb || width < 1 || height < 1) return 0;
    const size_t n = static_cast<size_t>(width) * height;
    // Sixteen pixels per step through byte tables (a table index of 255
    // gives 0, which the alpha mask then sets). Both directions also work in
    // place: widening runs from the last pixel back, narrowing from the first
    // forward, so no pixel is overwritten before it is read.
    if (toRGBA) {
        size_t k = n;
        // Converts the last n % 16 pixels one at a time from the end, leaving a multiple of 16 for
        // the vector loop. For example, n = 35 does pixels 34, 33 and 32 here, then the blocks at
        // 16 and 0.
        for (; k % 16 != 0; --k) {
            const uint8_t r = rgb[3 * k - 3], g = rgb[3 * k - 2], b = rgb[3 * k - 1];
            rgba[4 * k - 4] = r;
            rgba[4 * k - 3] = g;
            rgba[4 * k - 2] = b;
            rgba[4 * k - 1] = 255;
        }
        static const uint8_t kIdx[4][16] = {{0, 1, 2, 255, 3, 4, 5, 255, 6, 7, 8, 255, 9, 10, 11, 255},
                                            {12, 13, 14, 255, 15, 16, 17, 255, 18, 19, 20, 255, 21, 22, 23, 255},
                                            {8, 9, 10, 255, 11, 12, 13, 255, 14, 15, 16, 255, 17, 18, 19, 255},
                                            {4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255}};
        static const uint8_t kAlpha[16] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
        const uint8x16_t alpha = vld1q_u8(kAlpha);
        const uint8x16_t i0 = vld1q_u8(kIdx[0]), i1 = vld1q_u8(kIdx[1]), i2 = vld1q_u8(kIdx[2]),
                         i3 = vld1q_u8(kIdx[3]);
        // Each step reads 48 RGB bytes at rgb + 3k and writes 64 RGBA bytes at rgba + 4k. All
        // three loads come before the four stores.
        while (k > 0) {
            k -= 16;
            const uint8_t* s = rgb + 3 * k;
            uint8x16x2_t lo, hi;
            lo.val[0] = vld1q_u8(s);
            lo.val[1] = vld1q_u8(s + 16);
            hi.val[0] = lo.val[1];
            hi.val[1] = vld1q_u8(s + 32);
            const uint8x16_t o0 = vorrq_u8(vqtbl1q_u8(lo.val[0], i0), alpha);
            const uint8x16_t o1 = vorrq_u8(vqtbl2q_u8(lo, i1), alpha);
            const uint8x16_t o2 = vorrq_u8(vqtbl2q_u8(hi, i2), alpha);
            const uint8x16_t o3 = vorrq_u8(vqtbl1q_u8(hi.val[1], i3), alpha);
            uint8_t* d = rgba + 4 * k;
            vst1q_u8(d, o0);
            vst1q_u8(d + 16, o1);
            vst1q_u8(d + 32, o2);
            vst1q_u8(d + 48, o3);
        }
    } else {
        static const uint8_t kIdx[3][16] = {{0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20},
                                            {5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25},
                                            {10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30}};
        const uint8x16_t i0 = vld1q_u8(kIdx[0]), i1 = vld1q_u8(kIdx[1]), i2 = vld1q_u8(kIdx[2]);
        size_t k = 0;
        // Each step reads 64 RGBA bytes and writes 48 RGB bytes; the remaining fewer than 16
        // pixels are finished by the scalar loop below.
        for (; k + 16 <= n; k += 16) {
            const uint8_t* s = rgba + 4 * k;
            uint8x16x2_t a, b, c;
            a.val[0] = vld1q_u8(s);
            a.val[1] = vld1q_u8(s + 16);
            b.val[0] = a.val[1];
            b.val[1] = vld1q_u8(s + 32);
            c.val[0] = b.val[1];
            c.val[1] = vld1q_u8(s + 48);
            uint8_t* d = rgb + 3 * k;
            vst1q_u8(d, vqtbl2q_u8(a, i0));
            vst1q_u8(d + 16, vqtbl2q_u8(b, i1));
            vst1q_u8(d + 32, vqtbl2q_u8(c, i2));
        }
        for (; k < n; ++k) {
            rgb[3 * k] = rgba[4 * k];
            rgb[3 * k + 1] = rgba[4 * k + 1];
            rgb[3 * k + 2] = rgba[4 * k + 2];
        }
    }
    return 0;
}

// Zeroes a frame border + 1 pixels thick on every side of mask itself, then applies a box mean of
// radius radius twice, through a scratch buffer, into dst. For example, border 2 clears 3 rows at
// the top and bottom and 3 columns at each side. A negative border skips the clearing.
int soften_mask(uint8_t* mask, uint8_t* dst, int width, int height, int border, int radius) {
    if (!mask || !dst || width < 1 || height < 1) return -1;
    if (border >= 0) {
        // The frame is clamped to the mask size, so a mask no larger than the frame ends up all
        // zero.
        const int fr = std::min(border + 1, height), fc = std::min(border + 1, width);
        for (int r = 0; r < fr; ++r) {
            std::memset(mask + static_cast<size_t>(r) * width, 0, static_cast<size_t>(width));
            std::memset(mask + static_cast<size_t>(height - 1 - r) * width, 0, static_cast<size_t>(width));
        }
        for (int r = 0; r < height; ++r) {
            std::memset(mask + static_cast<size_t>(r) * width, 0, static_cast<size_t>(fc));
            std::memset(mask + static_cast<size_t>(r) * width + width - fc, 0, static_cast<size_t>(fc));
        }
    }
    faceutil::TrackedBuffer held(static_cast<uint8_t*>(FACE_MALLOC(static_cast<size_t>(width) * height)));
    uint8_t* scratch = held.get();
    if (!scratch) {
        LMVE_LOGE("maskBlur ALGO_MEM_MALLOC error");
        return -1;
    }
    // Both passes treat the mask as packed rows, with width bytes per row.
    const int s = facek::boxFilter1(mask, scratch, width, height, width, width, radius);
    if (s != SDK_SUCCESS) return s;  // dst stays as it was
    // The second pass's status is the result, and dst is written only in this pass.
    return facek::boxFilter1(scratch, dst, width, height, width, width, radius);
}

// Converts NV21 planes 0 and 1 of src into RGBA plane 0 of dst, or the reverse when toRGBA is
// false. Width and height come from src in both directions. The two directions check in different
// orders: a 641-wide image with a short stride is reported as unsupported going to RGBA, but as an
// invalid argument going to NV21.
int yuv2rgba(Image* src, Image* dst, bool toRGBA) {
    if (!src || !dst) return SDK_INVALID_ARGUMENT_ERR;
    const int w = src->imageWidth, h = src->imageHeight;
    if (toRGBA) {
        uint8_t* y = static_cast<uint8_t*>(src->planes[0].data);
        uint8_t* vu = static_cast<uint8_t*>(src->planes[1].data);
        uint8_t* out = static_cast<uint8_t*>(dst->planes[0].data);
        if (!y || !vu || !out || w < 1 || h < 1) return SDK_INVALID_ARGUMENT_ERR;
        if ((w & 1) || (h & 1)) return SDK_ERR_UNSUPPORT;
        const int ys = src->planes[0].stride ? src->planes[0].stride : w;
        // The default chroma stride is w & ~1, which equals w because odd widths have already been
        // rejected.
        const int cs = src->planes[1].stride ? src->planes[1].stride : (w & ~1);
        const int os = dst->planes[0].stride ? dst->planes[0].stride : 4 * w;
        // Explicit strides must cover a row: w bytes of Y, w bytes of interleaved VU, and 4 * w
        // bytes of RGBA.
        if (ys < w || cs < (w & ~1) || os < 4 * w) return SDK_INVALID_ARGUMENT_ERR;
        facek::nv21ToRgba(y, vu, out, w, h, ys, cs, os);
        return SDK_SUCCESS;
    }
    uint8_t* in = static_cast<uint8_t*>(src->planes[0].data);
    uint8_t* y = static_cast<uint8_t*>(dst->planes[0].data);
    uint8_t* vu = static_cast<uint8_t*>(dst->planes[1].data);
    if (!in || !y || !vu || w < 1 || h < 1) return SDK_INVALID_ARGUMENT_ERR;
    const int is = src->planes[0].stride ? src->planes[0].stride : 4 * w;
    const int ys = dst->planes[0].stride ? dst->planes[0].stride : w;
    const int cs = dst->planes[1].stride ? dst->planes[1].stride : (w & ~1);
    // Stride checks come before the even-size check in this direction.
    if (is < 4 * w || ys < w || cs < (w & ~1)) return SDK_INVALID_ARGUMENT_ERR;
    if ((w & 1) || (h & 1)) return SDK_ERR_UNSUPPORT;
    facek::rgbaToNv21(in, y, vu, w, h, is, ys, cs);
    return SDK_SUCCESS;
}
