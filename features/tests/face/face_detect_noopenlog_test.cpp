// Bridge against a detector library that lacks cv_face_open_log. The variant
// (same soname) is loaded first by its path, so the bridge's dlopen by name
// finds it; a separate process keeps it away from the other tests.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "faceDet.h"

TEST(FaceDetectVariant, MissingOpenLogFailsInit) {
    void* variant = dlopen(STFACE_NOOPENLOG_PATH, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(variant, nullptr) << dlerror();
    ASSERT_EQ(dlsym(variant, "cv_face_open_log"), nullptr);
    FaceDetect fd;
    EXPECT_EQ(fd.init(nullptr), -1);
    EXPECT_EQ(fd.mDetectHandle, nullptr);
    EXPECT_EQ(fd.uninit(), 0);
    dlclose(variant);
}
