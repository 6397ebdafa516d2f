// Types of the device's neural-network runtime libVYRA.so, as the library
// calls them. The runtime is opened by name at run time; both the adapter and
// the host stand-in of the runtime are built against this one header, so the
// order of the virtual operations below is an ABI contract: do not reorder,
// insert or remove any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VYRA {

// Back-end code handed to every tensor (the library always passes 0).
enum HalideBackend_t : int {
  HalideBackend0 = 0,
  HalideBackend1 = 1,
  HalideBackend2 = 2,
  HalideBackend3 = 3,
};

// Element-type code handed to every tensor; only the runtime gives it
// meaning. The library passes 2 and 10.
enum HalideTypeCode_t : int {
  HalideTypeCode0 = 0,
  HalideTypeCode1 = 1,
  HalideTypeCode2 = 2,
  HalideTypeCode3 = 3,
  HalideTypeCode4 = 4,
  HalideTypeCode5 = 5,
  HalideTypeCode6 = 6,
  HalideTypeCode7 = 7,
  HalideTypeCode8 = 8,
  HalideTypeCode9 = 9,
  HalideTypeCode10 = 10,
  HalideTypeCode11 = 11,
};

// Session settings, read by CreateSession only; the caller may destroy the
// record as soon as CreateSession returned.
struct SettingPlus {
  std::vector<std::string> mStrings;  // left empty by every caller
  int32_t mOptions[5] = {0, 0, 0, 0, 0};
  // 4 bytes of padding here, then:
  int64_t mReserved = 0;

  SettingPlus() = default;
  SettingPlus(int32_t o0, int32_t o1, int32_t o2, int32_t o3, int32_t o4)
      : mOptions{o0, o1, o2, o3, o4} {}
  SettingPlus(const SettingPlus&) = default;
  SettingPlus& operator=(const SettingPlus&) = default;
  ~SettingPlus() {
    mStrings.clear();
    mStrings.shrink_to_fit();
  }
};

// One tensor of a session, over memory of its own or over a caller's buffer.
// Destroyed with delete through the base pointer.
class ITensor {
 public:
  // Byte size the tensor was created with. The library never calls it: on a
  // device this slot belongs to the runtime; tests of the stand-in use it.
  virtual size_t GetByteSize() const = 0;
  // Complete and deleting destructor: the second of the two slots before
  // GetData that the library does not call is the complete destructor.
  virtual ~ITensor() {}
  // Address of the tensor's memory: the caller fills inputs before a run and
  // reads outputs after it.
  virtual void* GetData() = 0;
};

using TensorList = std::vector<std::shared_ptr<ITensor>>;

// One interpreter of the runtime, owned by the caller and destroyed with
// delete through the base pointer. All operations return 0 on success.
class Interpreter {
 public:
  virtual ~Interpreter() {}

  // Loads the model file and writes the new session to *session.
  virtual int CreateSession(const char* modelPath, int mode, void** session,
                            SettingPlus* setting, int cacheSize) = 0;
  // Loads a model image held in memory (not used by the library).
  virtual int CreateSessionFromBuffer(const void* model, size_t bytes, int mode,
                                      void** session, SettingPlus* setting,
                                      int cacheSize) = 0;
  virtual int ReleaseSession(void* session) = 0;
  // Drops cached state of a session (not used by the library).
  virtual int ResetSession(void* session) = 0;
  // Synchronous: on 0 the output tensors hold the results.
  virtual int RunSession(void* session, const TensorList& inputs,
                         const TensorList& outputs) = 0;
  virtual int GetSessionInputNumber(void* session, size_t* count) = 0;
  virtual int GetSessionOutputNumber(void* session, size_t* count) = 0;
  virtual int GetSessionInputSize(void* session, size_t index, size_t* bytes) = 0;
  virtual int GetSessionOutputSize(void* session, size_t index, size_t* bytes) = 0;

  // Same run with the lists passed by address.
  int RunSession(void* session, const TensorList* inputs, const TensorList* outputs) {
    if (inputs == nullptr || outputs == nullptr) return -1;
    return RunSession(session, *inputs, *outputs);
  }
};

}  // namespace VYRA

// Plain exported entry points of the runtime library, found with dlsym.
extern "C" {
typedef VYRA::Interpreter* (*VyraCreateInterpreterFn)();
typedef VYRA::ITensor* (*VyraCreateTensorFn)(void* session, size_t bytes, int index,
                                             VYRA::HalideBackend_t backend,
                                             VYRA::HalideTypeCode_t type, void* data,
                                             int flags, bool reserved);
typedef VYRA::ITensor* (*VyraCreateQuantTensorFn)(void* session, size_t bytes, int index,
                                                  VYRA::HalideBackend_t backend,
                                                  VYRA::HalideTypeCode_t type,
                                                  unsigned long zeroPoint, float scale,
                                                  void* data, int flags, bool reserved);
}

#define VYRA_SYM_CREATE_INTERPRETER "CreateInterpreter"
#define VYRA_SYM_CREATE_INPUT_TENSOR "CreateInputTensor"
#define VYRA_SYM_CREATE_OUTPUT_TENSOR "CreateOutputTensor"
#define VYRA_SYM_CREATE_QUANT_INPUT_TENSOR "CreateQuantizationInputTensor"
#define VYRA_SYM_CREATE_QUANT_OUTPUT_TENSOR "CreateQuantizationOutputTensor"
