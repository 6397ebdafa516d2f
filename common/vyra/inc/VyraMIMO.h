// Runs one model end to end through libVYRA.so over buffers that its owner
// allocates: one tensor per model input and output, bound to those buffers.
#pragma once

#include <memory>
#include <vector>

#include "VyraRuntime.h"

class VyraMIMO {
 public:
  VyraMIMO();
  ~VyraMIMO();
  VyraMIMO(const VyraMIMO&) = delete;
  VyraMIMO& operator=(const VyraMIMO&) = delete;

  // inputs[i] / outputs[j] must each hold the byte size that the runtime
  // reports for model input i / output j. 0, or -1 after uninit.
  int init(char* modelPath, void** inputs, void** outputs);
  // 0 when the run succeeded (outputs written), else -1.
  int execute();
  // Releases tensors, session, interpreter and library; safe to repeat.
  void uninit();

  void* mHandle;
  std::shared_ptr<VYRA::Interpreter> mInterpreter;
  std::vector<std::shared_ptr<VYRA::ITensor>> modInputs;
  std::vector<std::shared_ptr<VYRA::ITensor>> modOutputs;
  void* mModelSession;
  VYRA::SettingPlus mSetting;

 private:
  int initModel(char* modelPath, void** inputs, void** outputs);
};
