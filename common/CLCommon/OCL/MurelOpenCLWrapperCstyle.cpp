/*
 * Sets up OpenCL for one wrapper. The constructor loads the library symbols, takes the first GPU
 * of the first platform, and makes a context and a profiling queue, adding priority hints only
 * where the device lists their extension. A failing step logs, releases what it has made so far
 * and nulls those fields, so later code must test the fields for null. The destructor releases the
 * mem objects, kernels and programs before the queue, context and device, and logs reference
 * counts read just before each release. The other methods query the device and log or return what
 * they find.
 */
#include "MurelOpenCLWrapperCstyle.h"

#include <algorithm>
#include <new>
#include <sstream>

#include "LogPrintf.h"
#include "OpenCLDevice.h"
#include "OpenCLSymbol.h"

namespace {

constexpr int kVendorAdreno = 1;

// The priority hints go only to a device that lists their extension: any
// other device refuses the whole property list and the wrapper would end up
// without a context or queue.
constexpr const char* kContextPriorityExtension = "cl_qcom_priority_hint";
constexpr const char* kQueuePriorityExtension = "cl_khr_priority_hints";

// Reads one fixed-size scalar device property without checking the status; the value starts at 0,
// so a query that writes nothing yields 0.
template <typename T>
T deviceValue(cl_device_id device, cl_device_info param) {
  T value = 0;
  clGetDeviceInfo(device, param, sizeof(value), &value, nullptr);
  return value;
}

}  // namespace

MurelOpenCLWrapperCstyle::MurelOpenCLWrapperCstyle(void* /*unused0*/, void* /*unused1*/)
    : mBuildOptions(nullptr), mDevice(nullptr), mContext(nullptr), mCommandQueue(nullptr) {
  // The symbol loader is created before any cl call; a null symbol table is only logged, and
  // set-up continues with the calls below.
  MurelOCL::OpenCLSymbolsOperator::createOpenCLSymbolsOperatorSingleInstance();
  if (MurelOCL::OpenCLSymbolsOperator::getOpenclSymbolsPtr() == nullptr) {
    LMVE_LOGE("OpenCL init error , callback ...");
  }
  mBuildOptions = "-cl-std=CL2.0";

  cl_platform_id platform = nullptr;
  // Asks for at most one platform, so on a system with several only the first one reported is
  // used.
  cl_int err = clGetPlatformIDs(1, &platform, nullptr);
  if (err != CL_SUCCESS) {
    LMVE_LOGE("Error %d : with clGetPlatformIDs", err);
    return;
  }
  // Only GPU devices are accepted; without one the wrapper keeps no device, context or queue.
  err = clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &mDevice, nullptr);
  if (err != CL_SUCCESS) {
    mDevice = nullptr;
    LMVE_LOGE("Error %d : with clGetDeviceIDs", err);
    return;
  }

  // A zero-terminated property list holding one key/value pair that asks for a low-priority
  // context.
  const cl_context_properties adrenoProperties[] = {CL_CONTEXT_PRIORITY_HINT_QCOM,
                                                    CL_PRIORITY_HINT_LOW_QCOM, 0};
  // Both the vendor and the listed extension are required before the hint list is passed;
  // otherwise the context gets no properties.
  const bool contextHint = getOpenCLDeviceName() == kVendorAdreno &&
                           MurelOCL::deviceHasExtension(mDevice, kContextPriorityExtension);
  mContext = clCreateContext(contextHint ? adrenoProperties : nullptr, 1, &mDevice, nullptr, nullptr, &err);
  if (err != CL_SUCCESS) {
    LMVE_LOGE("Error %d : with clCreateContext", err);
    clReleaseDevice(mDevice);
    mDevice = nullptr;
    return;
  }
  LMVE_LOGD("MurelOpenCLWrapperCstyle::MurelOpenCLWrapperCstyle  mContext %p  this:%p", mContext, this);

  // Adreno devices get the profiling queue through the older entry point, with no queue priority.
  if (getOpenCLDeviceName() == kVendorAdreno) {
    mCommandQueue = clCreateCommandQueue(mContext, mDevice, CL_QUEUE_PROFILING_ENABLE, &err);
  } else {
    cl_queue_properties properties[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE,
                                        CL_QUEUE_PRIORITY_KHR, CL_QUEUE_PRIORITY_HIGH_KHR, 0};
    // Zeroing the third entry ends the list after the profiling pair, {CL_QUEUE_PROPERTIES,
    // CL_QUEUE_PROFILING_ENABLE, 0, ...}, which drops the priority pair without resizing the
    // array.
    if (!MurelOCL::deviceHasExtension(mDevice, kQueuePriorityExtension)) properties[2] = 0;
    mCommandQueue = clCreateCommandQueueWithProperties(mContext, mDevice, properties, &err);
  }
  // err holds the status of whichever of the two creation calls ran.
  if (err != CL_SUCCESS) {
    LMVE_LOGE("Error %d : with clCreateCommandQueue", err);
    clReleaseContext(mContext);
    clReleaseDevice(mDevice);
    mContext = nullptr;
    mDevice = nullptr;
    return;
  }
  // Reached only when device, context and queue all exist.
  showReferenceCount("MurelOpenCLWrapperCstyle");
}

MurelOpenCLWrapperCstyle::~MurelOpenCLWrapperCstyle() {
  LMVE_LOGD("MurelOpenCLWrapperCstyle::~MurelOpenCLWrapperCstyle start");
  // Objects made from the context are released first, so the queue, context and device go last.
  for (cl_mem mem : mMemObjects) clReleaseMemObject(mem);
  for (cl_kernel kernel : mKernels) clReleaseKernel(kernel);
  for (cl_program program : mPrograms) clReleaseProgram(program);

  cl_uint queueCount = 0;
  cl_uint contextCount = 0;
  cl_uint deviceCount = 0;
  // CL_SUCCESS is 0 and OpenCL error codes are negative, so the sum stays 0 only when every query
  // and release succeeded; a single CL_INVALID_VALUE (-30) leaves -30.
  cl_int statusSum = 0;
  if (mCommandQueue != nullptr) {
    // The count is read before the release, so the logged value still includes this wrapper's own
    // reference.
    statusSum += clGetCommandQueueInfo(mCommandQueue, CL_QUEUE_REFERENCE_COUNT, sizeof(queueCount),
                                       &queueCount, nullptr);
    statusSum += clReleaseCommandQueue(mCommandQueue);
  }
  if (mContext != nullptr) {
    statusSum += clGetContextInfo(mContext, CL_CONTEXT_REFERENCE_COUNT, sizeof(contextCount),
                                  &contextCount, nullptr);
    statusSum += clReleaseContext(mContext);
  }
  if (mDevice != nullptr) {
    statusSum += clGetDeviceInfo(mDevice, CL_DEVICE_REFERENCE_COUNT, sizeof(deviceCount), &deviceCount,
                                 nullptr);
    statusSum += clReleaseDevice(mDevice);
  }
  LMVE_LOGD(
      "MurelOpenCLWrapperCstyle::~MurelOpenCLWrapperCstyle queueRefCount=%d, contextRefCount=%d, "
      "deviceRefCount=%d, err=%d",
      queueCount, contextCount, deviceCount, statusSum);
  LMVE_LOGD("MurelOpenCLWrapperCstyle::~MurelOpenCLWrapperCstyle end");
}

// Queries all three handles without null checks; a failed query shows up as a nonzero status sum
// in the log.
void MurelOpenCLWrapperCstyle::showReferenceCount(const char* tag) {
  cl_uint queueCount = 0;
  cl_uint contextCount = 0;
  cl_uint deviceCount = 0;
  cl_int statusSum = 0;
  statusSum += clGetCommandQueueInfo(mCommandQueue, CL_QUEUE_REFERENCE_COUNT, sizeof(queueCount),
                                     &queueCount, nullptr);
  statusSum += clGetContextInfo(mContext, CL_CONTEXT_REFERENCE_COUNT, sizeof(contextCount),
                                &contextCount, nullptr);
  statusSum += clGetDeviceInfo(mDevice, CL_DEVICE_REFERENCE_COUNT, sizeof(deviceCount), &deviceCount,
                               nullptr);
  LMVE_LOGD("ReferenceCount: %s queueRefCount=%d contextRefCount=%d deviceRefCount=%d, statusErr=%d", tag,
            queueCount, contextCount, deviceCount, statusSum);
}

size_t MurelOpenCLWrapperCstyle::getMaxWorkGroupSize() const {
  // Without a device the result is 0, the same value a failed query gives, so callers cannot tell
  // the two apart.
  if (mDevice == nullptr) return 0;
  size_t size = 0;
  if (clGetDeviceInfo(mDevice, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(size), &size, nullptr) != CL_SUCCESS) {
    return 0;
  }
  return size;
}

void MurelOpenCLWrapperCstyle::showDeviceInfo() {
  constexpr size_t kTextSize = 2048;
  // One byte past the query size stays 0: the text is terminated whatever the
  // library wrote.
  char text[kTextSize + 1];
  // Clears the whole buffer before each query, so a shorter or failed answer never shows bytes of
  // an earlier one; a value longer than kTextSize fails the query and prints as empty.
  auto deviceText = [&](cl_device_info param) -> const char* {
    std::fill(text, text + sizeof(text), '\0');
    clGetDeviceInfo(mDevice, param, kTextSize, text, nullptr);
    return text;
  };

  // The stream keeps what it could not store to itself (bad state); only
  // handing out its text can throw.
  std::ostringstream report;
  report << "CL_DEVICE_MAX_COMPUTE_UNITS:" << deviceValue<cl_uint>(mDevice, CL_DEVICE_MAX_COMPUTE_UNITS)
         << "\n";
  size_t itemSizes[3] = {0, 0, 0};
  // Only the first three dimensions fit the fixed array.
  clGetDeviceInfo(mDevice, CL_DEVICE_MAX_WORK_ITEM_SIZES, sizeof(itemSizes), itemSizes, nullptr);
  report << "CL_DEVICE_MAX_WORK_ITEM_SIZES:" << itemSizes[0] << "," << itemSizes[1] << "," << itemSizes[2]
         << "\n";
  report << "CL_DEVICE_MAX_WORK_GROUP_SIZE:" << deviceValue<size_t>(mDevice, CL_DEVICE_MAX_WORK_GROUP_SIZE)
         << "\n";
  report << "CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR:"
         << deviceValue<cl_uint>(mDevice, CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR) << "\n";
  report << "CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT:"
         << deviceValue<cl_uint>(mDevice, CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT) << "\n";
  report << "CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT:"
         << deviceValue<cl_uint>(mDevice, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT) << "\n";
  report << "CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF:"
         << deviceValue<cl_uint>(mDevice, CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF) << "\n";
  report << "CL_DEVICE_MAX_CLOCK_FREQUENCY:" << deviceValue<cl_uint>(mDevice, CL_DEVICE_MAX_CLOCK_FREQUENCY)
         << "MHz\n";
  report << "CL_DEVICE_LOCAL_MEM_SIZE:" << deviceValue<cl_ulong>(mDevice, CL_DEVICE_LOCAL_MEM_SIZE)
         << "bytes\n";
  report << "CL_DEVICE_GLOBAL_MEM_CACHE_SIZE:"
         << deviceValue<cl_ulong>(mDevice, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE) << "bytes \n";
  report << "CL_DEVICE_NAME:" << deviceText(CL_DEVICE_NAME) << "\n";
  report << "CL_DEVICE_VENDOR:" << deviceText(CL_DEVICE_VENDOR) << "\n";
  report << "CL_DEVICE_VERSION:" << deviceText(CL_DEVICE_VERSION) << "\n";
  report << "CL_DEVICE_OPENCL_C_VERSION:" << deviceText(CL_DEVICE_OPENCL_C_VERSION) << "\n";
  report << "CL_DEVICE_EXTENSIONS:" << deviceText(CL_DEVICE_EXTENSIONS) << "\n";
  report << "CL_DRIVER_VERSION:" << deviceText(CL_DRIVER_VERSION) << "\n";

  std::string whole;
  try {
    // str() copies the whole text and may throw bad_alloc; setting badbit in the handler lets the
    // single check below cover both a failed insertion and a failed copy.
    if (report) whole = report.str();
  } catch (const std::bad_alloc&) {
    report.setstate(std::ios::badbit);
  }
  if (!report) {
    LMVE_LOGE("device info: no memory for the report");
    return;
  }
  LMVE_LOGD("=======device info============");
  LMVE_LOGD("%s", whole.c_str());
  // text still holds the answer of the last deviceText call, the driver version, so this line logs
  // it again on its own.
  LMVE_LOGD("CL_DRIVER_VERSION:%s", text);
  LMVE_LOGD("=======device info end============");
}
