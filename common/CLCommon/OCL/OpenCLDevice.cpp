#include "OpenCLDevice.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "LogPrintf.h"

namespace {

// A text property of the device, however long: its size is asked first, then
// the whole text is read. CL_OUT_OF_HOST_MEMORY when it does not fit in
// memory; `text` is then empty.
cl_int deviceText(cl_device_id device, cl_device_info param, std::string& text) {
  text.clear();
  size_t size = 0;
  cl_int err = clGetDeviceInfo(device, param, 0, nullptr, &size);
  if (err != CL_SUCCESS) return err;
  if (size >= text.max_size()) return CL_OUT_OF_HOST_MEMORY;
  try {
    // One byte past the size given to the query stays 0, so the text is
    // terminated whatever the library wrote.
    text.assign(size + 1, '\0');
  } catch (const std::bad_alloc&) {
    return CL_OUT_OF_HOST_MEMORY;
  }
  err = clGetDeviceInfo(device, param, size, &text[0], nullptr);
  text.resize(err == CL_SUCCESS ? std::strlen(text.c_str()) : 0);
  return err;
}

}  // namespace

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
  std::string name;
  err = deviceText(device, CL_DEVICE_NAME, name);
  clReleaseDevice(device);
  if (err != CL_SUCCESS) {
    LMVE_LOGD("%s clGetDeviceInfo err=%d", kName, err);
    return 0;
  }
  LMVE_LOGD("%s name=%s", kName, name.c_str());

  int code = 0;
  if (name.find("Mali") != std::string::npos) {
    code = 2;
  } else if (name.find("Adreno") != std::string::npos) {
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
  std::string list;
  if (deviceText(device, CL_DEVICE_EXTENSIONS, list) != CL_SUCCESS || list.empty()) return false;
  const size_t length = std::strlen(extension);
  for (size_t at = list.find(extension); at != std::string::npos; at = list.find(extension, at + 1)) {
    const bool startsWord = at == 0 || list[at - 1] == ' ';
    const bool endsWord = at + length == list.size() || list[at + length] == ' ';
    if (startsWord && endsWord) return true;
  }
  return false;
}

}  // namespace MurelOCL
