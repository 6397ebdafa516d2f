// Test-only OpenCL library that forwards every call to the system's OpenCL
// library, so the OpenCL layer runs against a real implementation on a host.
// The host offers a CPU device where a phone offers a GPU: a request for a
// GPU device is answered with the CPU device, and CL_DEVICE_NAME reports the
// name in LUMIVANE_OCL_DEVICE_NAME when that is set, so each vendor branch of
// the layer runs for real.
//
// The system library is opened locally and reached only through addresses
// looked up by handle: this library, the layer under test and the system
// library all define the same names, and none may resolve to another's.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "OpenCLEntryFailure.h"
#include "OpenCLEntryList.h"

namespace {

constexpr const char* kSystemLibrary = "libOpenCL.so.1";

struct SystemEntries {
#define OCLFORWARD_FIELD(result, name, ...) decltype(&::name) name = nullptr;
  MUREL_OCL_ENTRIES(OCLFORWARD_FIELD)
#undef OCLFORWARD_FIELD
  void* handle = nullptr;
};

// Opened on first use and never closed: the system library keeps threads and
// state of its own for the rest of the process.
const SystemEntries& systemEntries() {
  static SystemEntries entries;
  static std::once_flag once;
  std::call_once(once, [] {
    entries.handle = dlopen(kSystemLibrary, RTLD_NOW | RTLD_LOCAL);
    if (entries.handle == nullptr) return;
#define OCLFORWARD_RESOLVE(result, name, ...) \
  entries.name = reinterpret_cast<decltype(entries.name)>(dlsym(entries.handle, #name));
    MUREL_OCL_ENTRIES(OCLFORWARD_RESOLVE)
#undef OCLFORWARD_RESOLVE
  });
  return entries;
}

template <typename R, typename... A>
R forward(R (*system)(A...), A... args) {
  return system(args...);
}

cl_int forward(decltype(&::clGetDeviceIDs) system, cl_platform_id platform, cl_device_type type, cl_uint count,
               cl_device_id* devices, cl_uint* found) {
  if (type == CL_DEVICE_TYPE_GPU) type = CL_DEVICE_TYPE_CPU;
  return system(platform, type, count, devices, found);
}

cl_int forward(decltype(&::clGetDeviceInfo) system, cl_device_id device, cl_device_info param, size_t room,
               void* value, size_t* sizeReturned) {
  const char* name = std::getenv("LUMIVANE_OCL_DEVICE_NAME");
  if (param != CL_DEVICE_NAME || name == nullptr || name[0] == '\0') {
    return system(device, param, room, value, sizeReturned);
  }
  // The device must still be one the system library knows.
  const cl_int err = system(device, param, 0, nullptr, nullptr);
  if (err != CL_SUCCESS) return err;
  const size_t size = std::strlen(name) + 1;
  if (value != nullptr && room < size) return CL_INVALID_VALUE;
  if (value != nullptr) std::memcpy(value, name, size);
  if (sizeReturned != nullptr) *sizeReturned = size;
  return CL_SUCCESS;
}

}  // namespace

#define OCLFORWARD_ENTRY(result, name, ...)                                                        \
  extern "C" CL_API_ENTRY result CL_API_CALL name(MUREL_OCL_PARAMS(__VA_ARGS__)) {                 \
    const auto system = systemEntries().name;                                                      \
    if (system == nullptr) {                                                                       \
      return MurelOCL::failedEntryResult<result>(CL_INVALID_OPERATION, MUREL_OCL_ARGS(__VA_ARGS__)); \
    }                                                                                              \
    return forward(system, MUREL_OCL_ARGS(__VA_ARGS__));                                           \
  }
MUREL_OCL_ENTRIES(OCLFORWARD_ENTRY)
#undef OCLFORWARD_ENTRY

// Whether the system's OpenCL library could be opened.
extern "C" int oclforward_available(void) { return systemEntries().handle != nullptr ? 1 : 0; }
