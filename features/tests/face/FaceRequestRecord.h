// A face record as the request road hands it to the face stage, for tests.
#pragma once

#include <cmath>

#include "FaceAIGCGalleryParam.h"

namespace facetest {

// A face of side `size` centred at (cx, cy), rolled by `roll` degrees, with
// the landmark order of the request records (eyes, nose, mouth corners,
// contour left, right, chin).
inline sFaceAIGCGalleryProcessFace makeFace(int id, float cx, float cy, float size, float roll) {
    static const float rel[8][2] = {{-0.2f, -0.1f}, {0.2f, -0.1f}, {0.f, 0.07f}, {-0.16f, 0.26f},
                                    {0.16f, 0.26f}, {-0.44f, -0.05f}, {0.44f, -0.05f}, {0.f, 0.47f}};
    sFaceAIGCGalleryProcessFace f{};
    f.faceID = id;
    f.rect = {static_cast<int>(cx - size / 2), static_cast<int>(cy - size / 2), static_cast<int>(size),
              static_cast<int>(size)};
    const double a = roll * 3.14159265358979 / 180.0;
    for (int k = 0; k < 8; ++k) {
        const double dx = rel[k][0] * size, dy = rel[k][1] * size;
        f.points[2 * k] = static_cast<int>(cx + dx * std::cos(a) - dy * std::sin(a));
        f.points[2 * k + 1] = static_cast<int>(cy + dx * std::sin(a) + dy * std::cos(a));
    }
    f.roll = roll;
    f.landmarkNum = 240;
    return f;
}

}  // namespace facetest
