/*
 * Loads the runtime library itself, creates one interpreter and one session for a model file, then
 * binds one runtime tensor to each caller buffer in index order, so that execute runs the model in
 * place on those buffers. init wraps initModel and turns any exception into -1 after a full
 * teardown. Every failure path inside initModel calls uninit as well, so a failed init leaves the
 * object with no handle, interpreter, session or tensors. uninit releases in reverse order of
 * creation and may be called any number of times; the destructor calls it. execute reaches the
 * runtime only between a successful init and the next uninit.
 */
#include "VyraMIMO.h"

#include <dlfcn.h>

#include <cstdio>
#include <new>

#include "LogPrintf.h"

namespace {

const char* lastDlError() {
  const char* e = dlerror();
  return e != nullptr ? e : "";
}

}  // namespace

// The second option is overwritten by every initModel, so a constructed but uninitialised object
// reports 0 there, and 2 after init.
VyraMIMO::VyraMIMO()
    : mHandle(nullptr), mModelSession(nullptr), mSetting(2, 0, 0, 100, 0) {}

VyraMIMO::~VyraMIMO() { uninit(); }

int VyraMIMO::init(char* modelPath, void** inputs, void** outputs) {
  // A throw, ours (out of memory) or the runtime's, is a failed init too.
  try {
    // initModel already tears down on each of its own -1 returns, so only a thrown exception
    // reaches the uninit below.
    return initModel(modelPath, inputs, outputs);
  } catch (const std::exception& e) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "VyraMIMO init failed: %s", e.what());
  } catch (...) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "VyraMIMO init failed");
  }
  uninit();
  return -1;
}

int VyraMIMO::initModel(char* modelPath, void** inputs, void** outputs) {
  // A ready object is torn down first, so nothing of it leaks or dangles.
  if (mHandle != nullptr || mInterpreter || mModelSession != nullptr || !modInputs.empty() ||
      !modOutputs.empty())
    uninit();

  // This handle is what keeps the library mapped for the interpreter and tensors, which are plain
  // shared_ptrs without pins; uninit closes it only after releasing them.
  mHandle = dlopen("libVYRA.so", RTLD_LAZY);
  if (mHandle == nullptr) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "Failed to read the libVYRA.so, %s", lastDlError());
    uninit();
    return -1;
  }

  // All three exports are resolved before anything is created, so a library missing any one of
  // them fails without leaving runtime objects behind.
  auto createInterpreter =
      reinterpret_cast<VyraCreateInterpreterFn>(dlsym(mHandle, VYRA_SYM_CREATE_INTERPRETER));
  if (createInterpreter == nullptr) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "Failed to read sym CreateInterpreter\n");
    uninit();
    return -1;
  }
  auto createInput =
      reinterpret_cast<VyraCreateTensorFn>(dlsym(mHandle, VYRA_SYM_CREATE_INPUT_TENSOR));
  if (createInput == nullptr) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "Failed to read sym CreateInputTensor\n");
    uninit();
    return -1;
  }
  auto createOutput =
      reinterpret_cast<VyraCreateTensorFn>(dlsym(mHandle, VYRA_SYM_CREATE_OUTPUT_TENSOR));
  if (createOutput == nullptr) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "Failed to read sym CreateOutputTensor\n");
    uninit();
    return -1;
  }

  // The interpreter is destroyed with plain delete through its virtual destructor when
  // mInterpreter is reset in uninit.
  mInterpreter.reset(createInterpreter());
  if (!mInterpreter) {
    uninit();
    return -1;
  }

  // The path is checked only after the interpreter exists, so a null path logs the same message as
  // a session that failed to load.
  if (modelPath == nullptr) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "CreateSession failed");
    uninit();
    return -1;
  }
  // These options are written on every init, so a reinit uses the same settings whatever the
  // previous run left in mSetting.
  mSetting.mOptions[1] = 0;
  mSetting.mOptions[2] = 2;
  mSetting.mOptions[3] = 100;
  int ret = mInterpreter->CreateSession(modelPath, 1, &mModelSession, &mSetting, 2048);
  if (ret != 0) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "CreateSession failed");
    uninit();
    return -1;
  }
  // A zero return without a session still counts as a failure, because every later call needs the
  // session.
  if (mModelSession == nullptr) {
    uninit();
    return -1;
  }

  modInputs.clear();
  size_t inputCount = 0;
  // A count query that fails leaves the count at zero, and the model is then bound with no tensors
  // on that side.
  if (mInterpreter->GetSessionInputNumber(mModelSession, &inputCount) != 0) inputCount = 0;
  // A null buffer list is accepted only for a model with no inputs; otherwise inputs[i] would be
  // read below.
  if (inputCount > 0 && inputs == nullptr) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "Allocate input tensor failed");
    uninit();
    return -1;
  }
  for (size_t i = 0; i < inputCount; ++i) {
    size_t bytes = 0;
    if (mInterpreter->GetSessionInputSize(mModelSession, i, &bytes) != 0) {
      LMVE_LOG(lmve::LOG_LEVEL_ERROR, "GetSessionInputSize failed");
      uninit();
      return -1;
    }
    printf("mInputTensorByteSize %zu\n", bytes);
    // inputs must have at least inputCount entries, and inputs[i] must hold the byte size just
    // reported. For example, a model input of 3145728 bytes needs a buffer of at least that size.
    std::shared_ptr<VYRA::ITensor> tensor(createInput(mModelSession, bytes, static_cast<int>(i),
                                                      VYRA::HalideBackend0,
                                                      VYRA::HalideTypeCode10, inputs[i], -1,
                                                      false));
    if (!tensor) {
      LMVE_LOG(lmve::LOG_LEVEL_ERROR, "Allocate input tensor failed");
      uninit();
      return -1;
    }
    // Tensors are pushed in model index order, so RunSession receives lists whose positions match
    // the model's input indices.
    modInputs.push_back(tensor);
  }

  modOutputs.clear();
  size_t outputCount = 0;
  if (mInterpreter->GetSessionOutputNumber(mModelSession, &outputCount) != 0) outputCount = 0;
  if (outputCount > 0 && outputs == nullptr) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "Allocate Output tensor failed");
    uninit();
    return -1;
  }
  for (size_t j = 0; j < outputCount; ++j) {
    size_t bytes = 0;
    if (mInterpreter->GetSessionOutputSize(mModelSession, j, &bytes) != 0) {
      LMVE_LOG(lmve::LOG_LEVEL_ERROR, "GetSessionOutputSize failed");
      uninit();
      return -1;
    }
    LMVE_LOG(lmve::LOG_LEVEL_INFO, "mOutputTensorByteSize %zu", bytes);
    // Each outputs[j] is handed to the runtime as the tensor memory, so a successful run writes
    // its results straight into the caller's buffers.
    std::shared_ptr<VYRA::ITensor> tensor(createOutput(mModelSession, bytes, static_cast<int>(j),
                                                       VYRA::HalideBackend0,
                                                       VYRA::HalideTypeCode10, outputs[j], -1,
                                                       false));
    if (!tensor) {
      LMVE_LOG(lmve::LOG_LEVEL_ERROR, "Allocate Output tensor failed");
      uninit();
      return -1;
    }
    modOutputs.push_back(tensor);
  }

  LMVE_LOG(lmve::LOG_LEVEL_INFO, "modInputs.size=%d, modOutputs.size=%d",
           static_cast<int>(modInputs.size()), static_cast<int>(modOutputs.size()));
  return 0;
}

int VyraMIMO::execute() {
  // Only a ready object may reach the runtime.
  if (!mInterpreter || mModelSession == nullptr) return -1;
  try {
    // Any non-zero runtime code becomes -1; outputs are valid only after 0 is returned.
    return mInterpreter->RunSession(mModelSession, modInputs, modOutputs) != 0 ? -1 : 0;
  } catch (...) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "VyraMIMO execute failed: the runtime threw");
    return -1;
  }
}

// Every step checks or clears its own member, so a second call, or a call on a half-built object
// from a failing init, does nothing harmful.
void VyraMIMO::uninit() {
  // Tensors go before their session, the session before its interpreter,
  // and all of them before the library that holds their code.
  modInputs.clear();
  modOutputs.clear();
  if (mInterpreter) {
    if (mModelSession != nullptr) {
      // ReleaseSession is called only while the interpreter that created the session is still
      // alive.
      mInterpreter->ReleaseSession(mModelSession);
      mModelSession = nullptr;
    }
    mInterpreter.reset();
  }
  // This clears the session pointer even when no interpreter exists, so the object always ends in
  // the empty state.
  mModelSession = nullptr;
  if (mHandle != nullptr) {
    dlclose(mHandle);
    mHandle = nullptr;
  }
  // Logged on every call, even on an already empty object; a test counts one line per call.
  LMVE_LOG(lmve::LOG_LEVEL_DEBUG, "Uninit the Qnn runtime.");
}
