// All four shipped models on worker threads at once, through one loader.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>

#include "VYRALoad.h"
#include "VyraMIMO.h"
#include "vyra_standin/control.h"
#include "vyra_test_util.h"

namespace {

// This is the number of runs for super-resolution and face restoration; segmentation and blur
// grading run three times as many.
const int kRuns = 3;

// All four workers share this state: one loader, and a failure count that is atomic because every
// thread adds to it.
struct Shared {
  VYRA::VYRALoad* loader;
  std::atomic<int> failures{0};
};

using Worker = void (*)(Shared*);

// A failed condition is only counted here; the main thread checks the total after all workers have
// joined.
void check(Shared* s, bool ok) {
  if (!ok) s->failures.fetch_add(1);
}

// The tile operator's way: tensors made and dropped per run on one session.
void superResolution(Shared* s) {
  // A null interpreter or a failed creation is counted as a failure, and the session then stays
  // null for the early return below.
  auto interp = s->loader->CreateInterpreterBase();
  void* session = nullptr;
  VYRA::SettingPlus setting(2, 3, 0, 100, 0);
  check(s, interp && interp->CreateSession(vyra_test::srModel("RRDBNet_sm8750.bin").c_str(), 1,
                                           &session, &setting, 2048) == 0);
  if (!session) return;
  for (int r = 0; r < kRuns; ++r) {
    // The tensors are made inside the loop, so they are released at the end of each run, before
    // the session itself.
    VYRA::TensorList in{s->loader->CreateInputTensorBase(session, 1204224, 0, VYRA::HalideBackend0,
                                                         VYRA::HalideTypeCode2, nullptr, -1,
                                                         false)};
    VYRA::TensorList out{s->loader->CreateOutputTensorBase(
        session, 4816896, 0, VYRA::HalideBackend0, VYRA::HalideTypeCode10, nullptr, -1, false)};
    if (!in[0] || !out[0]) {
      check(s, false);
      continue;
    }
    uint16_t* p = static_cast<uint16_t*>(in[0]->GetData());
    // There are 448*448*3 = 602112 16-bit samples, which is exactly the input tensor's 1204224
    // bytes. Multiplying by 257 spreads a byte over 16 bits, and adding r makes each run's input
    // different.
    for (int i = 0; i < 448 * 448 * 3; ++i) p[i] = static_cast<uint16_t>(((i + r) & 255) * 257);
    check(s, interp->RunSession(session, in, out) == 0);
    const uint16_t* o = static_cast<const uint16_t*>(out[0]->GetData());
    // Pixel (x, y) of the result comes from (x / 2, y / 2).
    const int x = 601, y = 333;
    // For x=601, y=333 the result is read at row 333 of width 896 and compared with input pixel
    // (300, 166) of width 448, green channel.
    check(s, o[(y * 896 + x) * 3 + 1] == p[((y / 2) * 448 + x / 2) * 3 + 1]);
  }
  check(s, interp->ReleaseSession(session) == 0);
}

void segmentation(Shared* s) {
  auto interp = s->loader->CreateInterpreterBase();
  void* session = nullptr;
  VYRA::SettingPlus setting(2, 0, 0, 50, 0);
  check(s, interp && interp->CreateSession(vyra_test::aigcModel("faceSeg_sm8750.bin").c_str(), 1,
                                           &session, &setting, 2048) == 0);
  if (!session) return;
  VYRA::TensorList in{s->loader->CreateInputTensorBase(session, 196608, 0, VYRA::HalideBackend0,
                                                       VYRA::HalideTypeCode2, nullptr, -1, false)};
  VYRA::TensorList out{s->loader->CreateOutputTensorBase(
      session, 65536, 0, VYRA::HalideBackend0, VYRA::HalideTypeCode10, nullptr, -1, false)};
  // If either tensor is missing, no run happens, and the faceSeg count checked by the main thread
  // falls short.
  for (int r = 0; r < kRuns * 3 && in[0] && out[0]; ++r) {
    check(s, interp->RunSession(session, in, out) == 0);
    // The 65536-byte output is read as 256 wide, at row 128, column 128.
    check(s, static_cast<uint8_t*>(out[0]->GetData())[128 * 256 + 128] == 255);
  }
  // The tensors are cleared before the session is released; the main test expects no order
  // violations.
  in.clear();
  out.clear();
  check(s, interp->ReleaseSession(session) == 0);
}

void blurGrading(Shared* s) {
  auto interp = s->loader->CreateInterpreterBase();
  void* session = nullptr;
  VYRA::SettingPlus setting(2, 0, 0, 50, 0);
  check(s, interp && interp->CreateSession(vyra_test::aigcModel("blurDet_sm8750.bin").c_str(), 1,
                                           &session, &setting, 2048) == 0);
  if (!session) return;
  VYRA::TensorList in{s->loader->CreateInputTensorBase(session, 262144, 0, VYRA::HalideBackend0,
                                                       VYRA::HalideTypeCode2, nullptr, -1, false)};
  VYRA::TensorList out;
  // There are four outputs, with indices 0 to 3, of 9, 1, 5 and 1 bytes.
  const size_t sizes[] = {9, 1, 5, 1};
  for (int k = 0; k < 4; ++k)
    out.push_back(s->loader->CreateOutputTensorBase(session, sizes[k], k, VYRA::HalideBackend0,
                                                    VYRA::HalideTypeCode2, nullptr, -1, false));
  for (int r = 0; r < kRuns * 3 && in[0]; ++r) {
    std::memset(in[0]->GetData(), 90, 262144);
    check(s, interp->RunSession(session, in, out) == 0);
    // Byte 8 is the last of the first output's nine.
    check(s, static_cast<uint8_t*>(out[0]->GetData())[8] == 213);  // flat: most blurred class
  }
  in.clear();
  out.clear();
  check(s, interp->ReleaseSession(session) == 0);
}

void faceRestoration(Shared* s) {
  std::vector<uint8_t> in(3145728), out(3145728);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
  void* ins[] = {in.data()};
  void* outs[] = {out.data()};
  VyraMIMO m;
  std::string path = vyra_test::aigcModel("gfpgan1024_sm8750.bin");
  check(s, m.init(&path[0], ins, outs) == 0);
  for (int r = 0; r < kRuns; ++r) {
    check(s, m.execute() == 0);
    // Each execute must reproduce the input bytes exactly.
    check(s, out == in);
  }
  m.uninit();
}

// This adapts pthread's void* entry to a Worker. The pair it points to sits in the test's array,
// which outlives the thread because of the join.
void* runWorker(void* arg) {
  auto* pair = static_cast<std::pair<Worker, Shared*>*>(arg);
  pair->first(pair->second);
  return nullptr;
}

TEST(VyraThreads, AllModelsRunOnWorkerThreads) {
  // The reset clears the counters, so the counts below belong to this test alone.
  vyra_standin_reset();
  vyra_test::LogLevel level(1);
  VYRA::VYRALoad loader;
  ASSERT_TRUE(loader.GetInitState());
  Shared shared;
  shared.loader = &loader;
  std::atomic<unsigned long> hookCalls{0};
  // The hook is a captureless lambda, so it converts to a function pointer; the counter is
  // therefore passed as the cookie. It is atomic because runs call the hook from every worker.
  vyra_standin_set_run_hook(
      [](const char*, unsigned long, void* cookie) {
        static_cast<std::atomic<unsigned long>*>(cookie)->fetch_add(1);
      },
      &hookCalls);
  std::pair<Worker, Shared*> work[] = {{superResolution, &shared},
                                       {segmentation, &shared},
                                       {blurGrading, &shared},
                                       {faceRestoration, &shared}};
  pthread_t threads[4];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(pthread_create(&threads[i], nullptr, runWorker, &work[i]), 0);
  // All workers must finish before the shared state on this stack is read or goes away.
  for (pthread_t t : threads) pthread_join(t, nullptr);
  // The hook is cleared so that no later run touches hookCalls after it goes out of scope.
  vyra_standin_set_run_hook(nullptr, nullptr);

  EXPECT_EQ(shared.failures.load(), 0);
  EXPECT_EQ(vyra_standin_run_count("RRDBNet"), static_cast<unsigned long>(kRuns));
  EXPECT_EQ(vyra_standin_run_count("faceSeg"), static_cast<unsigned long>(kRuns * 3));
  EXPECT_EQ(vyra_standin_run_count("blurDet"), static_cast<unsigned long>(kRuns * 3));
  EXPECT_EQ(vyra_standin_run_count("gfpgan"), static_cast<unsigned long>(kRuns));
  // The runs add up to 3 + 9 + 9 + 3 = 24, which equals kRuns * 8.
  EXPECT_EQ(hookCalls.load(), static_cast<unsigned long>(kRuns * 8));
  EXPECT_EQ(vyra_standin_live_tensors(), 0);
  EXPECT_EQ(vyra_standin_live_sessions(), 0);
  EXPECT_EQ(vyra_standin_order_violations(), 0u);
}

}  // namespace
