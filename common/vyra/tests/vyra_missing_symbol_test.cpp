// Runs beside a libVYRA.so that lacks "CreateOutputTensor".
#include <gtest/gtest.h>

#include "VYRALoad.h"
#include "VyraMIMO.h"
#include "standin/log_sink.h"
#include "vyra_standin/control.h"
#include "vyra_test_util.h"

namespace {

TEST(VyraMissingSymbol, MimoInitFailsAndLeavesNothing) {
  vyra_test::LogLevel level(15);
  standin::LogCapture cap;
  std::string path = vyra_test::aigcModel("gfpgan1024_sm8750.bin");
  std::vector<uint8_t> in(3145728), out(3145728);
  void* ins[] = {in.data()};
  void* outs[] = {out.data()};
  VyraMIMO m;
  // init reports -1 when the runtime library lacks the output tensor factory.
  EXPECT_EQ(m.init(&path[0], ins, outs), -1);
  // The trailing newline pins the exact message. The next check shows that the input symbol was
  // resolved without error.
  EXPECT_TRUE(cap.contains("Failed to read sym CreateOutputTensor\n"));
  EXPECT_FALSE(cap.contains("Failed to read sym CreateInputTensor"));
  // A failed init leaves every handle, tensor list and session empty, and no interpreter alive, so
  // nothing is left to release.
  EXPECT_EQ(m.mHandle, nullptr);
  EXPECT_TRUE(m.mInterpreter == nullptr);
  EXPECT_TRUE(m.modInputs.empty());
  EXPECT_TRUE(m.modOutputs.empty());
  EXPECT_EQ(m.mModelSession, nullptr);
  EXPECT_EQ(vyra_standin_live_interpreters(), 0);
}

TEST(VyraMissingSymbol, LoaderOutputFactoryReturnsEmpty) {
  VYRA::VYRALoad loader;
  ASSERT_TRUE(loader.GetInitState());
  auto interp = loader.CreateInterpreterBase();
  ASSERT_TRUE(interp != nullptr);
  void* session = nullptr;
  VYRA::SettingPlus setting;
  ASSERT_EQ(interp->CreateSession(vyra_test::aigcModel("faceSeg_sm8750.bin").c_str(), 1, &session,
                                  &setting, 2048),
            0);
  // The loader returns null for the output tensor whose symbol is missing. Input tensors and
  // session release on the same session keep working.
  EXPECT_TRUE(loader.CreateOutputTensorBase(session, 65536, 0, VYRA::HalideBackend0,
                                            VYRA::HalideTypeCode10, nullptr, -1, false) == nullptr);
  EXPECT_TRUE(loader.CreateInputTensorBase(session, 196608, 0, VYRA::HalideBackend0,
                                           VYRA::HalideTypeCode2, nullptr, -1, false) != nullptr);
  EXPECT_EQ(interp->ReleaseSession(session), 0);
}

}  // namespace
