// Allocation failures injected into the runtime adapter. This binary replaces
// the global operator new: once armed, the n-th allocation made on the
// calling thread throws std::bad_alloc (a nothrow new then returns null); the
// stand-in runtime, in the same process, sees the same failures.
#define FAILING_NEW_DEFINE_OPERATORS
#include "FailingNew.h"

#include "AllocationSweep.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VYRALoad.h"
#include "VyraMIMO.h"
#include "vyra_standin/control.h"
#include "vyra_test_util.h"

namespace {

using failnew::expectNoEscapeAtAnyAllocation;

using failnew::Armed;

class VyraInject : public ::testing::Test {
 protected:
  void SetUp() override { vyra_standin_reset(); }
  void TearDown() override {
    EXPECT_EQ(vyra_standin_live_tensors(), 0);
    EXPECT_EQ(vyra_standin_live_sessions(), 0);
    EXPECT_EQ(vyra_standin_live_interpreters(), 0);
  }
  vyra_test::LogLevel mLevel{0};
};

// Each factory of the loader hands back an empty pointer when it cannot
// allocate, and a working object otherwise.
TEST_F(VyraInject, LoaderFactoriesGiveEmptyPointers) {
  VYRA::VYRALoad loader;
  ASSERT_TRUE(loader.GetInitState());
  std::shared_ptr<VYRA::Interpreter> interp = loader.CreateInterpreterBase();
  ASSERT_TRUE(interp != nullptr);
  void* session = nullptr;
  VYRA::SettingPlus setting(2, 0, 0, 50, 0);
  ASSERT_EQ(interp->CreateSession(vyra_test::aigcModel("faceSeg_sm8750.bin").c_str(), 1, &session,
                                  &setting, 2048),
            0);
  const auto B0 = VYRA::HalideBackend0;
  const auto T2 = VYRA::HalideTypeCode2, T10 = VYRA::HalideTypeCode10;
  struct Factory {
    const char* name;
    std::function<bool()> make;  // true: a usable object came back
  } factories[] = {
      {"interpreter", [&] { return loader.CreateInterpreterBase() != nullptr; }},
      {"input", [&] {
         auto t = loader.CreateInputTensorBase(session, 196608, 0, B0, T2, nullptr, -1, false);
         return t && t->GetData();
       }},
      {"output", [&] {
         auto t = loader.CreateOutputTensorBase(session, 65536, 0, B0, T10, nullptr, -1, false);
         return t && t->GetData();
       }},
      {"quantised input", [&] {
         auto t = loader.CreateQuantizationInputTensorBase(session, 196608, 0, B0, T2, 0, 1.0f, nullptr, -1,
                                                           false);
         return t && t->GetData();
       }},
      {"quantised output", [&] {
         auto t = loader.CreateQuantizationOutputTensorBase(session, 65536, 0, B0, T10, 0, 1.0f, nullptr, -1,
                                                            false);
         return t && t->GetData();
       }},
  };
  for (const Factory& f : factories) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(f.make());
    const long tensors = vyra_standin_live_tensors(), interpreters = vyra_standin_live_interpreters();
    expectNoEscapeAtAnyAllocation([&] { f.make(); },
          [&](long n) {
            EXPECT_EQ(vyra_standin_live_tensors(), tensors) << "allocation " << n;
            EXPECT_EQ(vyra_standin_live_interpreters(), interpreters) << "allocation " << n;
          });
  }
  EXPECT_EQ(interp->ReleaseSession(session), 0);
}

// A model run over caller buffers: init and execute answer -1 when they
// cannot allocate (whatever the runtime did), nothing stays open, and a
// successful run gives the reference bytes.
TEST_F(VyraInject, ModelRunnerFailsCleanly) {
  std::string path = vyra_test::aigcModel("gfpgan1024_enhance_sm8750.bin");
  std::vector<uint8_t> in = vyra_test::randomBytes(6291456, 9), ref(6291456), out(6291456);
  void* ins[] = {in.data()};
  {
    void* outs[] = {ref.data()};
    VyraMIMO m;
    ASSERT_EQ(m.init(&path[0], ins, outs), 0);
    ASSERT_EQ(m.execute(), 0);
  }
  void* outs[] = {out.data()};
  expectNoEscapeAtAnyAllocation(
      [&] {
        VyraMIMO m;
        std::fill(out.begin(), out.end(), 0);
        const bool ran = m.init(&path[0], ins, outs) == 0 && m.execute() == 0;
        EXPECT_TRUE(!ran || out == ref);
      },
      [&](long n) {
        EXPECT_EQ(vyra_standin_live_tensors(), 0) << "allocation " << n;
        EXPECT_EQ(vyra_standin_live_sessions(), 0) << "allocation " << n;
        EXPECT_EQ(vyra_standin_live_interpreters(), 0) << "allocation " << n;
      });
}

}  // namespace
