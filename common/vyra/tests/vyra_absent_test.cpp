// Runs from a folder without libVYRA.so: every entry must fail cleanly.
#include <gtest/gtest.h>

#include "VYRALoad.h"
#include "VyraMIMO.h"
#include "standin/log_sink.h"
#include "vyra_test_util.h"

namespace {

// With no library present, the loader must report failure, log the dlerror text, and have every
// factory return an empty pointer without calling anything.
TEST(VyraAbsent, LoaderReportsAndFactoriesReturnEmpty) {
  vyra_test::LogLevel level(15);
  standin::LogCapture cap;
  VYRA::VYRALoad loader;
  EXPECT_FALSE(loader.GetInitState());
  EXPECT_TRUE(cap.contains("hDllLib is nullptr! no dlopen libVYRA.so\n  "));
  // The second line of the constructor's log carries the dynamic loader's own error text for the
  // missing file.
  EXPECT_TRUE(cap.contains("libVYRA.so: cannot open shared object file"));
  cap.clear();
  EXPECT_TRUE(loader.CreateInterpreterBase() == nullptr);
  EXPECT_TRUE(cap.contains("hDllLib is nullptr! no dlopen libVYRA.so \n"));
  // The session is any non-null address; it is never dereferenced, because the factories return
  // before resolving a symbol.
  int session = 0;
  EXPECT_TRUE(loader.CreateInputTensorBase(&session, 16, 0, VYRA::HalideBackend0,
                                           VYRA::HalideTypeCode2, nullptr, -1, false) == nullptr);
  EXPECT_TRUE(loader.CreateOutputTensorBase(&session, 16, 0, VYRA::HalideBackend0,
                                            VYRA::HalideTypeCode10, nullptr, -1, false) == nullptr);
  EXPECT_TRUE(loader.CreateQuantizationInputTensorBase(&session, 16, 0, VYRA::HalideBackend0,
                                                       VYRA::HalideTypeCode2, 0, 1.0f, nullptr,
                                                       -1, false) == nullptr);
  EXPECT_TRUE(loader.CreateQuantizationOutputTensorBase(&session, 16, 0, VYRA::HalideBackend0,
                                                        VYRA::HalideTypeCode2, 0, 1.0f, nullptr,
                                                        -1, false) == nullptr);
}

// A missing library must make init fail at its first step and leave the object empty, so that
// execute is refused.
TEST(VyraAbsent, MimoInitFailsAndStaysEmpty) {
  vyra_test::LogLevel level(15);
  standin::LogCapture cap;
  char path[] = "/nowhere/model.bin";
  uint8_t buf[4];
  void* bufs[] = {buf};
  VyraMIMO m;
  // The same one-entry list serves as inputs and outputs; the library check fails before either
  // list is read.
  EXPECT_EQ(m.init(path, bufs, bufs), -1);
  EXPECT_TRUE(cap.contains("Failed to read the libVYRA.so, "));
  EXPECT_EQ(m.mHandle, nullptr);
  EXPECT_TRUE(m.mInterpreter == nullptr);
  EXPECT_EQ(m.execute(), -1);
}

}  // namespace
