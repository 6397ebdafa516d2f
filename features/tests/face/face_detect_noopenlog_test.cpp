// Bridge against a detector library that lacks cv_face_open_log (a separate
// process, with that variant first on the library path).
#include <gtest/gtest.h>

#include "faceDet.h"

TEST(FaceDetectVariant, MissingOpenLogFailsInit) {
    FaceDetect fd;
    EXPECT_EQ(fd.init(nullptr), -1);
    EXPECT_EQ(fd.mDetectHandle, nullptr);
    EXPECT_EQ(fd.uninit(), 0);
}
