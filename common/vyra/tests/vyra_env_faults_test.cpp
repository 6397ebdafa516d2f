// Faults set through the environment, in a process of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "VYRALoad.h"
#include "vyra_standin/control.h"
#include "vyra_test_util.h"

namespace {

// Each environment variable's effect is checked through its outcome: which session creations fail,
// which run fails, and how long the runs take.
TEST(VyraEnvFaults, SessionRunAndDelayFaultsApply) {
  // The runtime reads the variables when it is loaded and at every reset.
  setenv("VYRA_STANDIN_FAIL_SESSION", "gfpgan,blurDet", 1);
  // The run fault gives a run ordinal and a model name; here the second faceSeg run fails.
  setenv("VYRA_STANDIN_FAIL_RUN", "2:faceSeg", 1);
  // With 10000 microseconds per run, the three runs below must take at least 30 ms, which the
  // elapsed-time check confirms.
  setenv("VYRA_STANDIN_RUN_DELAY_US", "10000", 1);
  vyra_standin_reset();
  VYRA::VYRALoad loader;
  auto interp = loader.CreateInterpreterBase();
  ASSERT_TRUE(interp != nullptr);
  VYRA::SettingPlus setting;
  void* session = nullptr;
  // blurDet and gfpgan are both listed in VYRA_STANDIN_FAIL_SESSION, so these two creations fail,
  // while the unlisted faceSeg model succeeds.
  EXPECT_NE(interp->CreateSession(vyra_test::aigcModel("blurDet_sm8750.bin").c_str(), 1, &session,
                                  &setting, 2048),
            0);
  EXPECT_NE(interp->CreateSession(vyra_test::aigcModel("gfpgan1024_sm8750.bin").c_str(), 1,
                                  &session, &setting, 2048),
            0);
  ASSERT_EQ(interp->CreateSession(vyra_test::aigcModel("faceSeg_sm8750.bin").c_str(), 1, &session,
                                  &setting, 2048),
            0);
  VYRA::TensorList in{loader.CreateInputTensorBase(session, 196608, 0, VYRA::HalideBackend0,
                                                   VYRA::HalideTypeCode2, nullptr, -1, false)};
  VYRA::TensorList out{loader.CreateOutputTensorBase(session, 65536, 0, VYRA::HalideBackend0,
                                                     VYRA::HalideTypeCode10, nullptr, -1, false)};
  ASSERT_TRUE(in[0] && out[0]);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(interp->RunSession(session, in, out), 0);
  EXPECT_NE(interp->RunSession(session, in, out), 0);  // VYRA_STANDIN_FAIL_RUN=2
  EXPECT_EQ(interp->RunSession(session, in, out), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  // The failed run is counted too: three calls give a count of three.
  EXPECT_EQ(vyra_standin_run_count("faceSeg"), 3u);

  // reset goes back to the environment's faults and clears the counters.
  vyra_standin_reset();
  EXPECT_EQ(vyra_standin_run_count(nullptr), 0u);
  EXPECT_EQ(interp->RunSession(session, in, out), 0);
  // The reset restarted the counter, so the second run after it is again the failing one.
  EXPECT_NE(interp->RunSession(session, in, out), 0);

  // Without the variables a reset clears every fault.
  unsetenv("VYRA_STANDIN_FAIL_SESSION");
  unsetenv("VYRA_STANDIN_FAIL_RUN");
  unsetenv("VYRA_STANDIN_RUN_DELAY_US");
  vyra_standin_reset();
  // Without FAIL_RUN, even the second run now succeeds.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(interp->RunSession(session, in, out), 0);
  // The tensors are dropped before the session they were made on is released.
  in.clear();
  out.clear();
  EXPECT_EQ(interp->ReleaseSession(session), 0);
  void* blur = nullptr;
  // blurDet, refused at the start of the test, now opens because the session fault went with the
  // reset.
  EXPECT_EQ(interp->CreateSession(vyra_test::aigcModel("blurDet_sm8750.bin").c_str(), 1, &blur,
                                  &setting, 2048),
            0);
  EXPECT_EQ(interp->ReleaseSession(blur), 0);
}

}  // namespace
