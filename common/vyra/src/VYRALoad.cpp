/*
 * Opens the runtime library once per loader and builds interpreters and tensors through the
 * library's exported factory functions, looked up by name on every call. Each object handed out is
 * wrapped in a shared_ptr whose deleter deletes it and then drops an extra reference to the
 * library that was taken when the object was wrapped. Because of that reference, objects stay
 * usable after their loader is destroyed. If the library could not be opened, every factory
 * returns an empty pointer instead of calling into it. The four public tensor entry points differ
 * only in the exported symbol they pass to one of two shared helpers.
 */
#include "VYRALoad.h"

#include <dlfcn.h>

#include <new>

#include "LogPrintf.h"

namespace VYRA {

namespace {

// The same name serves both the loader's own open and the later no-load lookups, so the pin finds
// exactly the library the loader mapped.
const char kRuntimeLibrary[] = "libVYRA.so";

// dlerror gives null when no error is pending; the empty string keeps the %s arguments of the log
// calls valid in that case.
const char* lastDlError() {
  const char* e = dlerror();
  return e != nullptr ? e : "";
}

// Runtime objects run code of the runtime library up to their destructor.
// Each one keeps its own reference to the library, so an owner that deletes
// its loader before the last holder lets go does not unmap that code.
template <typename T>
std::shared_ptr<T> adoptRuntimeObject(T* object) {
  // A factory that returned null gets no pin, so no library reference is taken that nothing would
  // release.
  if (object == nullptr) return std::shared_ptr<T>();
  // RTLD_NOLOAD never maps the library. It only returns a handle, adding one reference, when the
  // library is already loaded; a null pin simply means there is nothing to close later.
  void* pin = dlopen(kRuntimeLibrary, RTLD_NOW | RTLD_NOLOAD);
  auto release = [pin](T* p) {
    // The object is deleted before the pin is closed because its destructor is code inside the
    // library, which must still be mapped when it runs.
    delete p;
    if (pin != nullptr) dlclose(pin);
  };
  // Without room for the pointer's count the object is released at once
  // (the constructor hands it to release) and the caller gets none.
  try {
    return std::shared_ptr<T>(object, release);
  } catch (const std::bad_alloc&) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "runtime object dropped: out of memory");
    return std::shared_ptr<T>();
  }
}

}  // namespace

VYRALoad::VYRALoad() : hDllLib(nullptr) {
  LMVE_LOG(lmve::LOG_LEVEL_INFO, "_filename :%s \n", kRuntimeLibrary);
  // RTLD_NOW binds every symbol at open time, so a library with unresolved dependencies fails here
  // and leaves hDllLib null, rather than failing on a later call.
  hDllLib = dlopen(kRuntimeLibrary, RTLD_NOW);
  if (hDllLib != nullptr) {
    LMVE_LOG(lmve::LOG_LEVEL_INFO, "dlopen libVyra sucess \n");
  } else {
    // The absent-library test expects the dlerror text right after the two spaces on the second
    // line.
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "hDllLib is nullptr! no dlopen libVYRA.so\n  %s\n",
             lastDlError());
  }
}

// Only the loader's own reference is dropped here; objects already handed out hold their own
// references and keep the code mapped.
VYRALoad::~VYRALoad() {
  if (hDllLib != nullptr) {
    dlclose(hDllLib);
    hDllLib = nullptr;
  }
}

bool VYRALoad::GetInitState() { return hDllLib != nullptr; }

std::shared_ptr<Interpreter> VYRALoad::CreateInterpreterBase() {
  if (hDllLib == nullptr) {
    LMVE_LOG(lmve::LOG_LEVEL_ERROR, "hDllLib is nullptr! no dlopen libVYRA.so \n");
    return std::shared_ptr<Interpreter>();
  }
  // The symbol is looked up again on every call and never cached, so each factory depends only on
  // hDllLib.
  auto create =
      reinterpret_cast<VyraCreateInterpreterFn>(dlsym(hDllLib, VYRA_SYM_CREATE_INTERPRETER));
  // A library without this export yields an empty pointer, and nothing is logged.
  if (create == nullptr) return std::shared_ptr<Interpreter>();
  return adoptRuntimeObject(create());
}

// Input and output creation share this path; the symbol string alone decides which export builds
// the tensor.
std::shared_ptr<ITensor> VYRALoad::createTensor(const char* symbol, void* session,
                                                unsigned long bytes, int index,
                                                HalideBackend_t backend, HalideTypeCode_t type,
                                                void* data, int flags, bool reserved) {
  if (hDllLib == nullptr) return std::shared_ptr<ITensor>();
  auto create = reinterpret_cast<VyraCreateTensorFn>(dlsym(hDllLib, symbol));
  if (create == nullptr) return std::shared_ptr<ITensor>();
  return adoptRuntimeObject(create(session, bytes, index, backend, type, data, flags, reserved));
}

// Same as createTensor, with zeroPoint and scale passed through unchanged to the quantization
// exports.
std::shared_ptr<ITensor> VYRALoad::createQuantTensor(const char* symbol, void* session,
                                                     unsigned long bytes, int index,
                                                     HalideBackend_t backend,
                                                     HalideTypeCode_t type,
                                                     unsigned long zeroPoint, float scale,
                                                     void* data, int flags, bool reserved) {
  if (hDllLib == nullptr) return std::shared_ptr<ITensor>();
  auto create = reinterpret_cast<VyraCreateQuantTensorFn>(dlsym(hDllLib, symbol));
  if (create == nullptr) return std::shared_ptr<ITensor>();
  return adoptRuntimeObject(
      create(session, bytes, index, backend, type, zeroPoint, scale, data, flags, reserved));
}

// Thin wrappers: every argument reaches the export as given, including data, which may be null for
// a tensor with memory of its own.
std::shared_ptr<ITensor> VYRALoad::CreateInputTensorBase(void* session, unsigned long bytes,
                                                         int index, HalideBackend_t backend,
                                                         HalideTypeCode_t type, void* data,
                                                         int flags, bool reserved) {
  return createTensor(VYRA_SYM_CREATE_INPUT_TENSOR, session, bytes, index, backend, type, data,
                      flags, reserved);
}

std::shared_ptr<ITensor> VYRALoad::CreateOutputTensorBase(void* session, unsigned long bytes,
                                                          int index, HalideBackend_t backend,
                                                          HalideTypeCode_t type, void* data,
                                                          int flags, bool reserved) {
  return createTensor(VYRA_SYM_CREATE_OUTPUT_TENSOR, session, bytes, index, backend, type, data,
                      flags, reserved);
}

std::shared_ptr<ITensor> VYRALoad::CreateQuantizationInputTensorBase(
    void* session, unsigned long bytes, int index, HalideBackend_t backend,
    HalideTypeCode_t type, unsigned long zeroPoint, float scale, void* data, int flags,
    bool reserved) {
  return createQuantTensor(VYRA_SYM_CREATE_QUANT_INPUT_TENSOR, session, bytes, index, backend,
                           type, zeroPoint, scale, data, flags, reserved);
}

std::shared_ptr<ITensor> VYRALoad::CreateQuantizationOutputTensorBase(
    void* session, unsigned long bytes, int index, HalideBackend_t backend,
    HalideTypeCode_t type, unsigned long zeroPoint, float scale, void* data, int flags,
    bool reserved) {
  return createQuantTensor(VYRA_SYM_CREATE_QUANT_OUTPUT_TENSOR, session, bytes, index, backend,
                           type, zeroPoint, scale, data, flags, reserved);
}

}  // namespace VYRA
