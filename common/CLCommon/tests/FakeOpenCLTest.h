// Fixture of the tests that run the OpenCL layer against the fault-injection
// library: it stands at "/vendor/lib64/libOpenCL.so" of a device root of the
// test binary's own, where the first wrapper of the process loads it.
#pragma once

#include <memory>

#include "MurelOpenCLWrapperCstyle.h"
#include "OCLUtils.h"
#include "OclTestSupport.h"

namespace ocltest {

class FakeOpenCLTest : public ::testing::Test {
 protected:
  static DeviceRoot& root() {
    static DeviceRoot* root = [] {
      auto* made = new DeviceRoot;  // the loader keeps the library open until exit
      made->place(kOpenCLPath, OCLFAKE_LIB);
      return made;
    }();
    return *root;
  }
  static FakeControls& fake() {
    static FakeControls* controls = new FakeControls(root().path(kOpenCLPath).c_str());
    return *controls;
  }

  void SetUp() override {
    lmve::LogPrintf::setLogStatus(63);
    root().use();
    ASSERT_NE(fake().handle, nullptr);
    fake().oclfake_reset();
  }
  void TearDown() override {
    EXPECT_EQ(fake().oclfake_bad_releases(), 0) << "a handle was released that was not alive";
    fake().oclfake_reset();
  }

  // A wrapper whose set-up succeeded.
  std::unique_ptr<MurelOpenCLWrapperCstyle> readyWrapper() {
    auto wrapper = std::make_unique<MurelOpenCLWrapperCstyle>(nullptr, nullptr);
    EXPECT_NE(wrapper->mCommandQueue, nullptr);
    return wrapper;
  }

  // A program built from `source` on `wrapper`, owned by it.
  static cl_program sourceProgram(MurelOpenCLWrapperCstyle& wrapper, const std::string& source) {
    const char* text = source.c_str();
    return wrapper.makeProgramFromSource(&text, nullptr);
  }
};

// What the fault-injection library gives as the binary of a program built
// from `source`.
inline std::string fakeBinary(const std::string& source) { return "FAKEBIN\n" + source; }

}  // namespace ocltest
