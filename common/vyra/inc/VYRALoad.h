// Loader of the neural-network runtime libVYRA.so: opens the library once per
// owner and hands out interpreters and tensors as shared pointers.
#pragma once

#include <memory>

#include "VyraRuntime.h"

namespace VYRA {

class VYRALoad {
 public:
  // Opens "libVYRA.so"; the object exists either way, GetInitState tells.
  VYRALoad();
  ~VYRALoad();
  VYRALoad(const VYRALoad&) = delete;
  VYRALoad& operator=(const VYRALoad&) = delete;

  // True when the runtime library is open.
  bool GetInitState();

  // A new interpreter, or an empty pointer without library or symbol.
  std::shared_ptr<Interpreter> CreateInterpreterBase();

  // The arguments pass unchanged to the runtime's factory. The symbol is
  // resolved at every call; an empty pointer comes back without library or
  // symbol, and when the runtime returns null: callers test the result.
  std::shared_ptr<ITensor> CreateInputTensorBase(void* session, unsigned long bytes, int index,
                                                 HalideBackend_t backend,
                                                 HalideTypeCode_t type, void* data,
                                                 int flags, bool reserved);
  std::shared_ptr<ITensor> CreateOutputTensorBase(void* session, unsigned long bytes, int index,
                                                  HalideBackend_t backend,
                                                  HalideTypeCode_t type, void* data,
                                                  int flags, bool reserved);
  std::shared_ptr<ITensor> CreateQuantizationInputTensorBase(
      void* session, unsigned long bytes, int index, HalideBackend_t backend,
      HalideTypeCode_t type, unsigned long zeroPoint, float scale, void* data, int flags,
      bool reserved);
  std::shared_ptr<ITensor> CreateQuantizationOutputTensorBase(
      void* session, unsigned long bytes, int index, HalideBackend_t backend,
      HalideTypeCode_t type, unsigned long zeroPoint, float scale, void* data, int flags,
      bool reserved);

  void* hDllLib;

 private:
  std::shared_ptr<ITensor> createTensor(const char* symbol, void* session, unsigned long bytes,
                                        int index, HalideBackend_t backend,
                                        HalideTypeCode_t type, void* data, int flags,
                                        bool reserved);
  std::shared_ptr<ITensor> createQuantTensor(const char* symbol, void* session,
                                             unsigned long bytes, int index,
                                             HalideBackend_t backend, HalideTypeCode_t type,
                                             unsigned long zeroPoint, float scale, void* data,
                                             int flags, bool reserved);
};

}  // namespace VYRA
