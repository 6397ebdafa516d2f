#include "OpenCLDevice.h"

#include <atomic>
#include <cstring>
#include <string>

#include "LogPrintf.h"

int getOpenCLDeviceName() {
  static const char* const kName = "getOpenCLDeviceName";
  // Several wrappers may be made at once on different threads; they all find
  // the same device and store the same code.
  static std::atomic<int> sName{0};
  const int cached = sName.load(std::memory_order_acquire);
  if (cached != 0) return cached;

  cl_platform_id platform = nullptr;
  cl_int err = clGetPlatformIDs(1, &platform, nullptr);
  if (err != CL_SUCCESS) {
    LMVE_LOGD("%s clGetPlatformIDs err=%d", kName, err);
    return 0;
  }
  cl_device_id device = nullptr;
  err = clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr);
  if (err != CL_SUCCESS) {
    LMVE_LOGD("%s clGetDeviceIDs err=%d", kName, err);
    return 0;
  }
  // One byte past the size given to the query stays 0, so the name is
  // terminated whatever the library wrote.
  char name[256 + 1] = {0};
  err = clGetDeviceInfo(device, CL_DEVICE_NAME, 256, name, nullptr);
  clReleaseDevice(device);
  if (err != CL_SUCCESS) {
    LMVE_LOGD("%s clGetDeviceInfo err=%d", kName, err);
    return 0;
  }
  LMVE_LOGD("%s name=%s", kName, name);

  int code = 0;
  if (std::strstr(name, "Mali") != nullptr) {
    code = 2;
  } else if (std::strstr(name, "Adreno") != nullptr) {
    code = 1;
  } else {
    LMVE_LOGE("getOpenCLDeviceName unknow device");
  }
  if (code != 0) sName.store(code, std::memory_order_release);
  LMVE_LOGD("%s set sName=%d", kName, code);
  return code;
}

namespace MurelOCL {

bool deviceHasExtension(cl_device_id device, const char* extension) {
  size_t size = 0;
  if (clGetDeviceInfo(device, CL_DEVICE_EXTENSIONS, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
    return false;
  }
  std::string list(size + 1, '\0');
  if (clGetDeviceInfo(device, CL_DEVICE_EXTENSIONS, size, &list[0], nullptr) != CL_SUCCESS) {
    return false;
  }
  list.resize(std::strlen(list.c_str()));
  const size_t length = std::strlen(extension);
  for (size_t at = list.find(extension); at != std::string::npos; at = list.find(extension, at + 1)) {
    const bool startsWord = at == 0 || list[at - 1] == ' ';
    const bool endsWord = at + length == list.size() || list[at + length] == ' ';
    if (startsWord && endsWord) return true;
  }
  return false;
}

}  // namespace MurelOCL
