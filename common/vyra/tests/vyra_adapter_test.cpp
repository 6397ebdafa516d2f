// Runtime loader and model runner against the stand-in runtime.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "VYRALoad.h"
#include "VyraMIMO.h"
#include "standin/log_sink.h"
#include "vyra_standin/control.h"
#include "vyra_test_util.h"

using vyra_test::aigcModel;
using vyra_test::srModel;

namespace {

class VyraTest : public ::testing::Test {
 protected:
  void SetUp() override { vyra_standin_reset(); }
  void TearDown() override {
    vyra_standin_reset();
    vyra_standin_fail_session(nullptr, 0);
    vyra_standin_fail_run(0, nullptr);
    vyra_standin_fail_tensor(0);
    vyra_standin_set_run_delay_us(0);
    vyra_standin_set_run_hook(nullptr, nullptr);
    EXPECT_EQ(vyra_standin_live_tensors(), 0);
    EXPECT_EQ(vyra_standin_live_sessions(), 0);
    EXPECT_EQ(vyra_standin_live_interpreters(), 0);
  }
  vyra_test::LogLevel mLevel{15};
};

// One model through the loader, as the face and tile stages drive it:
// runtime-owned tensors, filled and read through GetData.
struct LoadedModel {
  std::shared_ptr<VYRA::Interpreter> interp;
  void* session = nullptr;
  VYRA::TensorList inputs, outputs;

  int load(VYRA::VYRALoad& loader, const std::string& path,
           const std::vector<std::pair<size_t, VYRA::HalideTypeCode_t>>& in,
           const std::vector<std::pair<size_t, VYRA::HalideTypeCode_t>>& out) {
    interp = loader.CreateInterpreterBase();
    if (!interp) return -10;
    VYRA::SettingPlus setting(2, 0, 0, 50, 0);
    int r = interp->CreateSession(path.c_str(), 1, &session, &setting, 2048);
    if (r != 0) return r;
    for (size_t i = 0; i < in.size(); ++i) {
      inputs.push_back(loader.CreateInputTensorBase(session, in[i].first, static_cast<int>(i),
                                                    VYRA::HalideBackend0, in[i].second,
                                                    nullptr, -1, false));
      if (!inputs.back()) return -11;
    }
    for (size_t i = 0; i < out.size(); ++i) {
      outputs.push_back(loader.CreateOutputTensorBase(session, out[i].first, static_cast<int>(i),
                                                      VYRA::HalideBackend0, out[i].second,
                                                      nullptr, -1, false));
      if (!outputs.back()) return -12;
    }
    return 0;
  }
  // Uses the pointer overload of RunSession, which forwards to the list overload after a null
  // check.
  int run() { return interp->RunSession(session, &inputs, &outputs); }
  uint8_t* in(size_t i) { return static_cast<uint8_t*>(inputs[i]->GetData()); }
  uint8_t* out(size_t i) { return static_cast<uint8_t*>(outputs[i]->GetData()); }
  // Tensors go first, then the session; the interpreter is released last, as the interp member is
  // destroyed after this body. A partly loaded model may hold a null tensor entry, which clear
  // handles.
  ~LoadedModel() {
    inputs.clear();
    outputs.clear();
    if (interp && session != nullptr) interp->ReleaseSession(session);
  }
};

const auto T2 = VYRA::HalideTypeCode2;
const auto T10 = VYRA::HalideTypeCode10;

// Each device path must map to a different readable host path; an unchanged path means the mapping
// root was not configured.
TEST(VyraDeviceRoot, HoldsModelsAndLibraryCopies) {
  const char* paths[] = {
      "/odm/etc/camera/aigc/aigc_models/blurDet_sm8750.bin",
      "/odm/etc/camera/aigc/aigc_models/faceSeg_sm8750.bin",
      "/odm/etc/camera/aigc/aigc_models/gfpgan1024_sm8750.bin",
      "/odm/etc/camera/dizudozov_lumivane/models/RRDBNet_sm8750.bin",
      "/odm/etc/camera/dizudozov_lumivane/models/RRDBNet_bilinear_sm8750.bin",
      "/odm/lib64/libQnnHtp.so",
      "/odm/lib64/libQnnSystem.so",
      "/odm/lib64/libQnnHtpV79Stub.so",
#ifdef VYRA_TEST_HAVE_FACE_DETECTOR
      "/odm/lib64/libstface_fd_api.so",
#endif
  };
  for (const char* p : paths) {
    const std::string mapped = lmve::devicePath(p);
    EXPECT_NE(mapped, p) << "LUMIVANE_DEVICE_ROOT is not set";
    EXPECT_EQ(access(mapped.c_str(), R_OK), 0) << mapped;
  }
}

TEST_F(VyraTest, LoaderOpensTheRuntime) {
  standin::LogCapture cap;
  VYRA::VYRALoad loader;
  EXPECT_TRUE(loader.GetInitState());
  EXPECT_NE(loader.hDllLib, nullptr);
  EXPECT_TRUE(cap.contains("_filename :libVYRA.so"));
  EXPECT_TRUE(cap.contains("dlopen libVyra sucess"));
  EXPECT_TRUE(loader.CreateInterpreterBase() != nullptr);
}

// The input holds 448x448x3 16-bit samples, which is 1204224 bytes, and the output holds
// 896x896x3, which is 4816896 bytes.
TEST_F(VyraTest, SuperResolutionNearestRepeatsEverySample) {
  VYRA::VYRALoad loader;
  LoadedModel m;
  ASSERT_EQ(m.load(loader, srModel("RRDBNet_sm8750.bin"), {{1204224, T2}}, {{4816896, T10}}), 0);
  const auto bytes = vyra_test::randomBytes(448 * 448 * 3, 7);
  uint16_t* in = reinterpret_cast<uint16_t*>(m.in(0));
  // Each random byte b is widened to b*257, so both halves of the sample equal b. For example,
  // 0xAB becomes 0xABAB.
  for (size_t i = 0; i < bytes.size(); ++i) in[i] = static_cast<uint16_t>(bytes[i] * 257);
  ASSERT_EQ(m.run(), 0);
  const uint16_t* out = reinterpret_cast<const uint16_t*>(m.out(0));
  size_t bad = 0;
  for (int y = 0; y < 896; ++y)
    for (int x = 0; x < 896; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint16_t v = out[(static_cast<size_t>(y) * 896 + x) * 3 + c];
        const uint8_t src = bytes[(static_cast<size_t>(y / 2) * 448 + x / 2) * 3 + c];
        // Output pixel (y, x) must repeat source pixel (y/2, x/2) exactly, checked on both the
        // high byte and the full 16-bit value.
        bad += (v >> 8) != src || v != src * 257;
      }
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(vyra_standin_run_count("RRDBNet"), 1u);
}

TEST_F(VyraTest, SuperResolutionBilinearMatchesTheFormula) {
  VYRA::VYRALoad loader;
  LoadedModel m;
  ASSERT_EQ(m.load(loader, srModel("RRDBNet_bilinear_sm8750.bin"), {{1204224, T2}},
                   {{4816896, T10}}),
            0);
  const int w = 448, h = 448;
  // Two random bytes per sample fill the input with arbitrary 16-bit values.
  const auto bytes = vyra_test::randomBytes(448 * 448 * 3 * 2, 11);
  uint16_t* in = reinterpret_cast<uint16_t*>(m.in(0));
  std::memcpy(in, bytes.data(), bytes.size());
  ASSERT_EQ(m.run(), 0);
  const uint16_t* out = reinterpret_cast<const uint16_t*>(m.out(0));
  auto coord = [](int o, int n, int* i0, int* i1, double* f) {
    // Maps output index o to source coordinate s = (o+0.5)/2-0.5, clamped to [0, n-1]. For
    // example, o=0 gives s=-0.25, clamped to 0, so f=0. o=3 gives s=1.25, so i0=1, i1=2, f=0.25.
    // o=895 with n=448 gives 447.25, clamped to 447, and i1 stays 447.
    double s = (o + 0.5) / 2.0 - 0.5;
    s = std::min(std::max(s, 0.0), static_cast<double>(n - 1));
    *i0 = static_cast<int>(std::floor(s));
    *i1 = std::min(*i0 + 1, n - 1);
    *f = s - *i0;
  };
  size_t bad = 0;
  for (int y = 0; y < 2 * h; ++y) {
    int y0, y1;
    double fy;
    coord(y, h, &y0, &y1, &fy);
    for (int x = 0; x < 2 * w; ++x) {
      int x0, x1;
      double fx;
      coord(x, w, &x0, &x1, &fx);
      for (int c = 0; c < 3; ++c) {
        auto px = [&](int yy, int xx) {
          return static_cast<double>(in[(static_cast<size_t>(yy) * w + xx) * 3 + c]);
        };
        const double v = (1 - fy) * ((1 - fx) * px(y0, x0) + fx * px(y0, x1)) +
                         fy * ((1 - fx) * px(y1, x0) + fx * px(y1, x1));
        // Rounds half up, so a blended value of 100.5 is expected as 101; each sample must match
        // exactly.
        const uint16_t expect = static_cast<uint16_t>(std::floor(v + 0.5));
        bad += out[(static_cast<size_t>(y) * 2 * w + x) * 3 + c] != expect;
      }
    }
  }
  EXPECT_EQ(bad, 0u);
}

TEST_F(VyraTest, SegmentationGivesAFaceShapedMask) {
  VYRA::VYRALoad loader;
  LoadedModel m;
  ASSERT_EQ(m.load(loader, aigcModel("faceSeg_sm8750.bin"), {{196608, T2}}, {{65536, T10}}), 0);
  // Output bytes are preset to 77, so any byte that the run leaves unwritten shows up as a value
  // other than 0 or 255.
  std::memset(m.out(0), 77, 65536);
  ASSERT_EQ(m.run(), 0);
  const uint8_t* mask = m.out(0);
  size_t face = 0, other = 0;
  for (int i = 0; i < 65536; ++i) {
    face += mask[i] == 255;
    other += mask[i] != 0 && mask[i] != 255;
  }
  EXPECT_EQ(other, 0u);
  // The mask must be strictly binary and cover between 9830 and 39321 of the 65536 pixels.
  EXPECT_GT(face, 65536u * 15 / 100);
  EXPECT_LT(face, 65536u * 60 / 100);
  EXPECT_EQ(mask[128 * 256 + 128], 255);
  for (int corner : {0, 255, 255 * 256, 255 * 256 + 255}) EXPECT_EQ(mask[corner], 0);
  // The mask must be mirror-symmetric about the vertical centre line: column x equals column 255-x
  // in every row.
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(mask[y * 256 + x], mask[y * 256 + 255 - x]);
  // Taller than wide.
  int rows = 0, cols = 0;
  for (int i = 0; i < 256; ++i) {
    // This counts set pixels down column 128 and across row 136.
    rows += mask[i * 256 + 128] == 255;
    cols += mask[136 * 256 + i] == 255;
  }
  EXPECT_GT(rows, cols);
}

struct BlurCase {
  const char* name;
  // kind selects how the 512x512 input bytes are filled before the run.
  int kind;  // 0 flat, 1 noise, 2 faint stripes (mean |Laplacian| 4)
  int expectClass;
  const char* fixedLevel;  // non-null: a model with this fixed level
};

class BlurGrading : public VyraTest, public ::testing::WithParamInterface<BlurCase> {};

TEST_P(BlurGrading, FourOutputsFollowSharpness) {
  vyra_test::TempDir dir;
  std::string path = aigcModel("blurDet_sm8750.bin");
  // A fixed-level model is written to a temporary file with the standard header. Its four output
  // sizes, 9, 1, 5 and 1, match the sizes that load requests.
  if (GetParam().fixedLevel != nullptr)
    path = dir.write("fixed.bin", std::string(vyra_test::kModelHeader) +
                                      "op blur_grade\nwidth 512\nheight 512\nmode fixed\nlevel " +
                                      GetParam().fixedLevel +
                                      "\ninput 262144\noutput 9\noutput 1\noutput 5\noutput 1\n");
  VYRA::VYRALoad loader;
  LoadedModel m;
  ASSERT_EQ(m.load(loader, path, {{262144, T2}}, {{9, T2}, {1, T2}, {5, T2}, {1, T2}}), 0);
  if (GetParam().kind == 0) {
    std::memset(m.in(0), 120, 262144);
  } else if (GetParam().kind == 1) {
    std::memcpy(m.in(0), vyra_test::randomBytes(262144, 3).data(), 262144);
  } else {
    // Alternating 100 and 102 bytes: even indices get 100, odd indices 102.
    for (int i = 0; i < 262144; ++i) m.in(0)[i] = (i & 1) ? 100 : 102;
  }
  ASSERT_EQ(m.run(), 0);
  const uint8_t* s = m.out(0);
  int best = 0;
  // The expected class is the index of the largest of the nine scores in output 0; on a tie, the
  // lowest index wins.
  for (int i = 1; i < 9; ++i)
    if (s[i] > s[best]) best = i;
  EXPECT_EQ(best, GetParam().expectClass);
  EXPECT_LE(m.out(3)[0], 128);  // no noise flag
  const uint8_t* lossy = m.out(2);
  EXPECT_GT(lossy[0], lossy[1]);
}

// Each case name becomes the test name. The two fixed-level models must give class 3 for both flat
// and noisy input.
INSTANTIATE_TEST_SUITE_P(Vyra, BlurGrading,
                         ::testing::Values(BlurCase{"flat", 0, 8, nullptr}, BlurCase{"noise", 1, 0, nullptr},
                                           BlurCase{"stripes", 2, 4, nullptr},
                                           BlurCase{"fixed_flat", 0, 3, "3"},
                                           BlurCase{"fixed_noise", 1, 3, "3"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VyraTest, TensorFactoriesWrapCallerBuffersAndRejectWrongSizes) {
  VYRA::VYRALoad loader;
  LoadedModel m;
  ASSERT_EQ(m.load(loader, aigcModel("faceSeg_sm8750.bin"), {{196608, T2}}, {{65536, T10}}), 0);
  std::vector<uint8_t> mine(65536);
  // Wrapping a caller buffer must expose that same address through GetData. Replacing outputs[0]
  // drops the runtime-owned output, so the run writes into mine.
  auto wrapped = loader.CreateOutputTensorBase(m.session, 65536, 0, VYRA::HalideBackend0, T10,
                                               mine.data(), -1, false);
  ASSERT_TRUE(wrapped != nullptr);
  EXPECT_EQ(wrapped->GetData(), mine.data());
  m.outputs[0] = wrapped;
  ASSERT_EQ(m.run(), 0);
  EXPECT_EQ(mine[128 * 256 + 128], 255);

  struct Bad {
    bool input;
    unsigned long bytes;
    int index;
    VYRA::HalideTypeCode_t type;
  } bad[] = {{true, 196607, 0, T2}, {true, 196608, 1, T2}, {true, 196608, -1, T2},
             {true, 196608, 0, T10}, {false, 65536, 1, T10}, {false, 65537, 0, T10}};
  for (const auto& b : bad) {
    auto t = b.input ? loader.CreateInputTensorBase(m.session, b.bytes, b.index,
                                                    VYRA::HalideBackend0, b.type, nullptr, -1,
                                                    false)
                     : loader.CreateOutputTensorBase(m.session, b.bytes, b.index,
                                                     VYRA::HalideBackend0, b.type, nullptr, -1,
                                                     false);
    EXPECT_TRUE(t == nullptr) << b.bytes << " " << b.index;
  }
  int notASession = 0;
  // An address that is not a session must also give an empty pointer.
  EXPECT_TRUE(loader.CreateInputTensorBase(&notASession, 196608, 0, VYRA::HalideBackend0, T2,
                                           nullptr, -1, false) == nullptr);
}

TEST_F(VyraTest, RunRejectsForeignOrMissingTensors) {
  VYRA::VYRALoad loader;
  LoadedModel a, b;
  ASSERT_EQ(a.load(loader, aigcModel("faceSeg_sm8750.bin"), {{196608, T2}}, {{65536, T10}}), 0);
  ASSERT_EQ(b.load(loader, aigcModel("faceSeg_sm8750.bin"), {{196608, T2}}, {{65536, T10}}), 0);
  // Foreign input tensors, swapped lists, a list holding null, an empty list, and a session run
  // through another interpreter must each fail. The zero run count shows that none of them counted
  // as a run.
  EXPECT_NE(a.interp->RunSession(a.session, b.inputs, a.outputs), 0);
  EXPECT_NE(a.interp->RunSession(a.session, a.outputs, a.inputs), 0);
  EXPECT_NE(a.interp->RunSession(a.session, VYRA::TensorList{nullptr}, a.outputs), 0);
  EXPECT_NE(a.interp->RunSession(a.session, VYRA::TensorList{}, a.outputs), 0);
  EXPECT_NE(b.interp->RunSession(a.session, a.inputs, a.outputs), 0);  // other interpreter
  EXPECT_EQ(vyra_standin_run_count(nullptr), 0u);
}

TEST_F(VyraTest, TensorFactoryFaultGivesEmptyPointer) {
  VYRA::VYRALoad loader;
  LoadedModel m;
  ASSERT_EQ(m.load(loader, aigcModel("faceSeg_sm8750.bin"), {}, {}), 0);
  // With fault 2, only the second creation after this call fails; the first and third succeed.
  // Each returned tensor is dropped at once.
  vyra_standin_fail_tensor(2);
  EXPECT_TRUE(loader.CreateInputTensorBase(m.session, 196608, 0, VYRA::HalideBackend0, T2,
                                           nullptr, -1, false) != nullptr);
  EXPECT_TRUE(loader.CreateInputTensorBase(m.session, 196608, 0, VYRA::HalideBackend0, T2,
                                           nullptr, -1, false) == nullptr);
  EXPECT_TRUE(loader.CreateInputTensorBase(m.session, 196608, 0, VYRA::HalideBackend0, T2,
                                           nullptr, -1, false) != nullptr);
  // -1 makes every creation fail, quantized ones included, until 0 switches the fault off again.
  vyra_standin_fail_tensor(-1);
  EXPECT_TRUE(loader.CreateOutputTensorBase(m.session, 65536, 0, VYRA::HalideBackend0, T10,
                                            nullptr, -1, false) == nullptr);
  EXPECT_TRUE(loader.CreateQuantizationOutputTensorBase(m.session, 65536, 0,
                                                        VYRA::HalideBackend0, T10, 0, 1.0f,
                                                        nullptr, -1, false) == nullptr);
  vyra_standin_fail_tensor(0);
  EXPECT_TRUE(loader.CreateQuantizationInputTensorBase(m.session, 196608, 0, VYRA::HalideBackend0,
                                                       T2, 0, 1.0f, nullptr, -1,
                                                       false) != nullptr);
}

TEST_F(VyraTest, SessionFaultsAndBadModelFiles) {
  vyra_test::TempDir dir;
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing file", dir.write("x", "") + ".absent"},
      {"empty file", dir.write("empty.bin", "")},
      {"bad magic", dir.write("magic.bin", "VYRA-MODEL 2\nop identity\ninput 4\noutput 4\n")},
      {"unknown op", dir.write("op.bin", std::string(vyra_test::kModelHeader) +
                                             "op teleport\ninput 4\noutput 4\n")},
      {"size mismatch", dir.write("size.bin", std::string(vyra_test::kModelHeader) +
                                                  "op identity\ninput 4\noutput 5\n")},
      {"bad number", dir.write("num.bin", std::string(vyra_test::kModelHeader) +
                                              "op identity\ninput 4x\noutput 4\n")},
      {"sr without interp", dir.write("sr.bin", std::string(vyra_test::kModelHeader) +
                                                    "op upscale2x\nwidth 2\nheight 2\n"
                                                    "channels 1\nsample u8\ninput 4\n"
                                                    "output 16\n")},
  };
  VYRA::VYRALoad loader;
  for (const auto& c : cases) {
    auto interp = loader.CreateInterpreterBase();
    void* session = nullptr;
    VYRA::SettingPlus setting(2, 0, 0, 50, 0);
    // Every bad file must fail and leave the session pointer null. The interpreter is released at
    // the end of each iteration.
    EXPECT_NE(interp->CreateSession(c.path.c_str(), 1, &session, &setting, 2048), 0) << c.name;
    EXPECT_EQ(session, nullptr) << c.name;
  }

  // The first faceSeg session fails; a session for another model on the same interpreter is
  // unaffected.
  vyra_standin_fail_session("faceSeg", 1);
  auto interp = loader.CreateInterpreterBase();
  void* session = nullptr;
  VYRA::SettingPlus setting;
  EXPECT_NE(interp->CreateSession(aigcModel("faceSeg_sm8750.bin").c_str(), 1, &session, &setting,
                                  2048),
            0);
  EXPECT_EQ(interp->CreateSession(aigcModel("blurDet_sm8750.bin").c_str(), 1, &session, &setting,
                                  2048),
            0);
  EXPECT_EQ(interp->ReleaseSession(session), 0);
  // Releasing the same session a second time must be refused.
  EXPECT_NE(interp->ReleaseSession(session), 0);  // released already
  vyra_standin_fail_session(nullptr, 0);
  EXPECT_EQ(interp->CreateSession(aigcModel("faceSeg_sm8750.bin").c_str(), 1, &session, &setting,
                                  2048),
            0);
  EXPECT_EQ(interp->ReleaseSession(session), 0);
}

TEST_F(VyraTest, NthRunFailsAndHookSeesEveryRun) {
  VYRA::VYRALoad loader;
  LoadedModel seg, blur;
  ASSERT_EQ(seg.load(loader, aigcModel("faceSeg_sm8750.bin"), {{196608, T2}}, {{65536, T10}}), 0);
  ASSERT_EQ(blur.load(loader, aigcModel("blurDet_sm8750.bin"), {{262144, T2}},
                      {{9, T2}, {1, T2}, {5, T2}, {1, T2}}),
            0);
  struct Seen {
    std::vector<std::pair<std::string, unsigned long>> runs;
  } seen;
  // The hook records the model file name and that model's own run number for every run, including
  // a failed one.
  vyra_standin_set_run_hook(
      [](const char* model, unsigned long n, void* cookie) {
        static_cast<Seen*>(cookie)->runs.emplace_back(model, n);
      },
      &seen);
  // Only the second faceSeg run fails; the blurDet run does not advance the faceSeg count.
  vyra_standin_fail_run(2, "faceSeg");
  std::memset(seg.out(0), 9, 65536);
  EXPECT_EQ(seg.run(), 0);
  EXPECT_EQ(blur.run(), 0);  // not counted towards the faceSeg fault
  std::memset(seg.out(0), 9, 65536);
  EXPECT_NE(seg.run(), 0);
  EXPECT_EQ(seg.out(0)[0], 9);  // outputs untouched by a failed run
  EXPECT_EQ(seg.run(), 0);      // only the n-th fails
  ASSERT_EQ(seen.runs.size(), 4u);
  EXPECT_EQ(seen.runs[0], std::make_pair(std::string("faceSeg_sm8750.bin"), 1ul));
  EXPECT_EQ(seen.runs[1], std::make_pair(std::string("blurDet_sm8750.bin"), 1ul));
  // Four runs are seen in total. The failed run is entry 2, and the fourth is faceSeg's third run,
  // so a failed run is still counted.
  EXPECT_EQ(seen.runs[3], std::make_pair(std::string("faceSeg_sm8750.bin"), 3ul));
  EXPECT_EQ(vyra_standin_run_count("faceSeg"), 3u);
  EXPECT_EQ(vyra_standin_run_count(nullptr), 4u);
}

TEST_F(VyraTest, ObjectsOutliveTheirLoader) {
  auto* loader = new VYRA::VYRALoad();
  std::shared_ptr<VYRA::Interpreter> interp = loader->CreateInterpreterBase();
  void* session = nullptr;
  VYRA::SettingPlus setting;
  ASSERT_EQ(interp->CreateSession(aigcModel("faceSeg_sm8750.bin").c_str(), 1, &session, &setting,
                                  2048),
            0);
  auto tensor = loader->CreateOutputTensorBase(session, 65536, 0, VYRA::HalideBackend0, T10,
                                               nullptr, -1, false);
  ASSERT_TRUE(tensor != nullptr);
  // The tensor still works after its loader is gone because it holds its own reference to the
  // library. It is released before the session, and the session before the interpreter.
  delete loader;
  EXPECT_NE(tensor->GetData(), nullptr);
  tensor.reset();
  EXPECT_EQ(interp->ReleaseSession(session), 0);
  interp.reset();
}

// ---- VyraMIMO ----

void expectEmpty(const VyraMIMO& m) {
  EXPECT_EQ(m.mHandle, nullptr);
  EXPECT_TRUE(m.mInterpreter == nullptr);
  EXPECT_TRUE(m.modInputs.empty());
  EXPECT_TRUE(m.modOutputs.empty());
  EXPECT_EQ(m.mModelSession, nullptr);
}

TEST_F(VyraTest, MimoNewObjectAndDoubleUninit) {
  standin::LogCapture cap;
  VyraMIMO m;
  expectEmpty(m);
  EXPECT_EQ(m.mSetting.mOptions[0], 2);
  EXPECT_EQ(m.mSetting.mOptions[3], 100);
  EXPECT_EQ(m.execute(), -1);  // never reaches the runtime
  m.uninit();
  m.uninit();
  expectEmpty(m);
  size_t lines = 0;
  for (const auto& l : cap.lines()) lines += l.text.find("Uninit the Qnn runtime.") != std::string::npos;
  // Each of the two uninit calls logs once, even though the object holds nothing.
  EXPECT_EQ(lines, 2u);
}

TEST_F(VyraTest, MimoRestoresAFaceOverCallerBuffers) {
  struct Case {
    const char* model;
    bool identity;
  } cases[] = {{"gfpgan1024_sm8750.bin", true}, {"gfpgan1024_enhance_sm8750.bin", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    // Buffers are twice the 3145728 bytes that the runtime reports, so the test can show that
    // nothing past the reported size is written; that tail keeps 0xA5.
    std::vector<uint8_t> in(6291456), out(6291456, 0xA5);
    // Left half dark, right half bright, a band of noise at the top.
    for (int y = 0; y < 1024; ++y)
      for (int x = 0; x < 1024 * 3; ++x) in[static_cast<size_t>(y) * 3072 + x] = x < 1536 ? 60 : 190;
    // Rows are 3072 bytes long. Bytes below 1536 are 60 and the rest 190, and then the first 16
    // rows are overwritten with noise.
    const auto noise = vyra_test::randomBytes(3072 * 16, 5);
    std::memcpy(in.data(), noise.data(), noise.size());
    void* ins[] = {in.data()};
    void* outs[] = {out.data()};
    VyraMIMO m;
    std::string path = aigcModel(c.model);
    ASSERT_EQ(m.init(&path[0], ins, outs), 0);
    EXPECT_EQ(m.mSetting.mOptions[1], 0);
    EXPECT_EQ(m.mSetting.mOptions[2], 2);
    EXPECT_EQ(m.mSetting.mOptions[3], 100);
    ASSERT_EQ(m.modInputs.size(), 1u);
    ASSERT_EQ(m.modOutputs.size(), 1u);
    EXPECT_EQ(m.modInputs[0]->GetData(), in.data());
    EXPECT_EQ(m.modOutputs[0]->GetData(), out.data());
    EXPECT_EQ(m.modInputs[0]->GetByteSize(), 3145728u);
    ASSERT_EQ(m.execute(), 0);
    const size_t face = 3145728;
    if (c.identity) {
      EXPECT_EQ(std::memcmp(in.data(), out.data(), face), 0);
    } else {
      // Flat areas stay, the edge between the halves overshoots, and the
      // noise band changes.
      const size_t row = 512 * 3072;
      // On row 512, far from the noise band, flat areas keep their values, while the last dark
      // byte undershoots and the first bright byte overshoots.
      EXPECT_EQ(out[row + 100], 60);
      EXPECT_EQ(out[row + 3000], 190);
      EXPECT_LT(out[row + 1535], 60);
      EXPECT_GT(out[row + 1536], 190);
      // The first 8 rows lie inside the noise band, so the filter must change them.
      EXPECT_NE(std::memcmp(in.data(), out.data(), 3072 * 8), 0);
    }
    for (size_t i = face; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << i;
    m.uninit();
    expectEmpty(m);
    EXPECT_EQ(vyra_standin_order_violations(), 0u);
  }
}

TEST_F(VyraTest, MimoTwoInputModelTakesBuffersInOrder) {
  vyra_test::TempDir dir;
  std::string path = dir.write("two.bin", std::string(vyra_test::kModelHeader) +
                                              "op concat\ninput 3\ninput 5\noutput 8\n");
  uint8_t a[3] = {1, 2, 3}, b[5] = {4, 5, 6, 7, 8}, out[8] = {};
  void* ins[] = {a, b};
  void* outs[] = {out};
  VyraMIMO m;
  ASSERT_EQ(m.init(&path[0], ins, outs), 0);
  ASSERT_EQ(m.modInputs.size(), 2u);
  EXPECT_EQ(m.modInputs[0]->GetData(), a);
  EXPECT_EQ(m.modInputs[1]->GetData(), b);
  ASSERT_EQ(m.execute(), 0);
  // The concat model writes input 0 and then input 1, so out reads 1 to 8.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], i + 1);
  // A second init on the ready object replaces everything.
  ASSERT_EQ(m.init(&path[0], ins, outs), 0);
  // Reinit tears down first, so only one session remains, and three tensors: two inputs and one
  // output.
  EXPECT_EQ(vyra_standin_live_sessions(), 1);
  EXPECT_EQ(vyra_standin_live_tensors(), 3);
  m.uninit();
  EXPECT_EQ(vyra_standin_live_tensors(), 0);
  EXPECT_EQ(vyra_standin_order_violations(), 0u);
}

struct MimoFailure {
  const char* name;
  // Tensor creations are counted in init's order, so 1 and 2 are the two inputs and 3 is the
  // output.
  int failTensorAt;        // 0: no tensor fault
  // Matched against the model file name, so two_inputs makes the default model's session fail.
  const char* failSession;  // model name or null
  const char* modelFile;    // null: the two-input model
  const char* expectLog;
};

class MimoInitFailure : public VyraTest, public ::testing::WithParamInterface<MimoFailure> {};

// Every failure point must leave the object empty, log its own message and the teardown line,
// leave no tensor or session alive, and refuse execute.
TEST_P(MimoInitFailure, LeavesTheObjectEmpty) {
  const MimoFailure& p = GetParam();
  vyra_test::TempDir dir;
  std::string two = dir.write("two_inputs.bin", std::string(vyra_test::kModelHeader) +
                                                    "op concat\ninput 3\ninput 5\noutput 8\n");
  std::string path = p.modelFile != nullptr ? dir.write("m.bin", p.modelFile) : two;
  if (p.failTensorAt != 0) vyra_standin_fail_tensor(p.failTensorAt);
  if (p.failSession != nullptr) vyra_standin_fail_session(p.failSession, 1);
  uint8_t a[3], b[5], out[8];
  void* ins[] = {a, b};
  void* outs[] = {out};
  standin::LogCapture cap;
  VyraMIMO m;
  EXPECT_EQ(m.init(&path[0], ins, outs), -1);
  expectEmpty(m);
  if (p.expectLog != nullptr) {
    EXPECT_TRUE(cap.contains(p.expectLog)) << p.expectLog;
  }
  EXPECT_TRUE(cap.contains("Uninit the Qnn runtime."));
  EXPECT_EQ(vyra_standin_live_tensors(), 0);
  EXPECT_EQ(vyra_standin_live_sessions(), 0);
  EXPECT_EQ(m.execute(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Vyra, MimoInitFailure,
    ::testing::Values(
        MimoFailure{"session_fault", 0, "two_inputs", nullptr, "CreateSession failed"},
        MimoFailure{"malformed_model", 0, nullptr, "not a model\n", "CreateSession failed"},
        MimoFailure{"first_input_tensor", 1, nullptr, nullptr, "Allocate input tensor failed"},
        MimoFailure{"second_input_tensor", 2, nullptr, nullptr, "Allocate input tensor failed"},
        MimoFailure{"output_tensor", 3, nullptr, nullptr, "Allocate Output tensor failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VyraTest, MimoRejectsMissingBufferLists) {
  std::string path = aigcModel("gfpgan1024_sm8750.bin");
  std::vector<uint8_t> buf(3145728);
  void* one[] = {buf.data()};
  VyraMIMO m;
  // A null path fails after the interpreter is made. Null input or output lists fail because this
  // model reports one of each. Each failure leaves the object empty.
  EXPECT_EQ(m.init(nullptr, one, one), -1);
  expectEmpty(m);
  EXPECT_EQ(m.init(&path[0], nullptr, one), -1);
  expectEmpty(m);
  EXPECT_EQ(m.init(&path[0], one, nullptr), -1);
  expectEmpty(m);
}

TEST_F(VyraTest, MimoExecuteFailureIsReported) {
  std::vector<uint8_t> in(3145728, 1), out(3145728, 0);
  void* ins[] = {in.data()};
  void* outs[] = {out.data()};
  VyraMIMO m;
  std::string path = aigcModel("gfpgan1024_sm8750.bin");
  ASSERT_EQ(m.init(&path[0], ins, outs), 0);
  // The first run of this model fails and must leave out untouched. The next run succeeds and
  // copies the input's 1s through.
  vyra_standin_fail_run(1, "gfpgan");
  EXPECT_EQ(m.execute(), -1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(m.execute(), 0);
  EXPECT_EQ(out[0], 1);
}

}  // namespace
