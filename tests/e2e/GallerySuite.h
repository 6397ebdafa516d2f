#pragma once
// A test suite that shares one library instance, made and taken down through
// the exports; once it is gone the stand-ins must hold nothing.
#include <gtest/gtest.h>

#include "E2ECommon.h"
#include "standin/facedetect_control.h"
#include "vyra_standin/control.h"

namespace e2e {

class GallerySuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setProp(kBypass, nullptr);
        vyra_standin_reset();
        stface_standin_reset();
        ASSERT_EQ(revaVadaBGSRInitGallery(&sHandle, nullptr, false), 0);
        ASSERT_NE(sHandle, nullptr);
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(revaVadaBGSRUninitGallery(sHandle), 0);
        sHandle = nullptr;
        EXPECT_EQ(vyra_standin_live_sessions(), 0);
        EXPECT_EQ(vyra_standin_live_tensors(), 0);
        EXPECT_EQ(stface_standin_live_results(), 0);
    }
    static int run(Frame& in, Frame& out) {
        return revaVadaBgsrProcessGallery(sHandle, nullptr, &in.img, &out.img, false, 100, 0.01f, 1.0f);
    }
    inline static void* sHandle = nullptr;
};

// A GallerySuite whose instance is made with the log level property set to
// Level (a named character array), and the property cleared after it.
template <const char* Level>
class LoggingGallerySuite : public GallerySuite {
protected:
    static void SetUpTestSuite() {
        setProp(kLogLevel, Level);
        GallerySuite::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        GallerySuite::TearDownTestSuite();
        setProp(kLogLevel, nullptr);
    }
};

}  // namespace e2e
