// OpenCL error names, the failed-call log line and event timing.
#include "LogPrintf.h"
#include "OCLUtils.h"

namespace {

// Shared by getCLErrString for codes outside -68 to -1 and by the ten table slots for -29 to -20,
// so every code without a name yields this same text.
constexpr const char* kUnknownError = "unknow err";

// Indexed by code + 68 for the codes -68 to -1.
const char* const kErrorNames[68] = {
    "CL_INVALID_DEVICE_PARTITION_COUNT",  // -68
    "CL_INVALID_LINKER_OPTIONS",
    "CL_INVALID_COMPILER_OPTIONS",
    "CL_INVALID_IMAGE_DESCRIPTOR",
    "CL_INVALID_PROPERTY",
    "CL_INVALID_GLOBAL_WORK_SIZE",
    "CL_INVALID_MIP_LEVEL",
    "CL_INVALID_BUFFER_SIZE",
    "CL_INVALID_GL_OBJECT",
    "CL_INVALID_OPERATION",
    "CL_INVALID_EVENT",
    "CL_INVALID_EVENT_WAIT_LIST",
    "CL_INVALID_GLOBAL_OFFSET",
    "CL_INVALID_WORK_ITEM_SIZE",
    "CL_INVALID_WORK_GROUP_SIZE",
    "CL_INVALID_WORK_DIMENSION",
    "CL_INVALID_KERNEL_ARGS",
    "CL_INVALID_ARG_SIZE",
    "CL_INVALID_ARG_VALUE",
    "CL_INVALID_ARG_INDEX",
    "CL_INVALID_KERNEL",
    "CL_INVALID_KERNEL_DEFINITION",
    "CL_INVALID_KERNEL_NAME",
    "CL_INVALID_PROGRAM_EXECUTABLE",
    "CL_INVALID_PROGRAM",
    "CL_INVALID_BUILD_OPTIONS",
    "CL_INVALID_BINARY",
    "CL_INVALID_SAMPLER",
    "CL_INVALID_IMAGE_SIZE",
    "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR",
    "CL_INVALID_MEM_OBJECT",
    "CL_INVALID_HOST_PTR",
    "CL_INVALID_COMMAND_QUEUE",
    "CL_INVALID_QUEUE_PROPERTIES",
    "CL_INVALID_CONTEXT",
    "CL_INVALID_DEVICE",
    "CL_INVALID_PLATFORM",
    "CL_INVALID_DEVICE_TYPE",
    "CL_INVALID_VALUE",  // -30
    kUnknownError,       // -29 to -20 name no error
    kUnknownError,
    kUnknownError,
    kUnknownError,
    kUnknownError,
    kUnknownError,
    kUnknownError,
    kUnknownError,
    kUnknownError,
    kUnknownError,
    "CL_KERNEL_ARG_INFO_NOT_AVAILABLE",  // -19
    "CL_DEVICE_PARTITION_FAILED",
    "CL_LINK_PROGRAM_FAILURE",
    "CL_LINKER_NOT_AVAILABLE",
    "CL_COMPILE_PROGRAM_FAILURE",
    "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST",
    "CL_MISALIGNED_SUB_BUFFER_OFFSET",
    "CL_MAP_FAILURE",
    "CL_BUILD_PROGRAM_FAILURE",
    "CL_IMAGE_FORMAT_NOT_SUPPORTED",
    "CL_IMAGE_FORMAT_MISMATCH",
    "CL_MEM_COPY_OVERLAP",
    "CL_PROFILING_INFO_NOT_AVAILABLE",
    "CL_OUT_OF_HOST_MEMORY",
    "CL_OUT_OF_RESOURCES",
    "CL_MEM_OBJECT_ALLOCATION_FAILURE",
    "CL_COMPILER_NOT_AVAILABLE",
    "CL_DEVICE_NOT_AVAILABLE",
    "CL_DEVICE_NOT_FOUND",  // -1
};

// Event times in milliseconds: estime is END - START, sstime START - SUBMIT, sqtime SUBMIT -
// QUEUED; read is false when every time is the -1 of a failed wait or query.
struct EventTimes {
  bool read;
  float estime;
  float sstime;
  float sqtime;
};

// Times of a finished event; -1 for each when the wait or a counter query
// fails, since a counter that was not read is no time of 0.
EventTimes eventTimes(cl_event& event) {
  constexpr EventTimes kFailed = {false, -1.0f, -1.0f, -1.0f};
  // A command's counters are only read after it has finished, so the wait comes first; checkErr
  // logs a failure under the call's name.
  if (!checkErr(clWaitForEvents(1, &event), "clWaitForEvents", false)) return kFailed;
  // Ordered QUEUED, SUBMIT, START, END, so counter[0] to counter[3] follow the command's life and
  // each later index holds the later time; the return below relies on this order.
  static const struct {
    cl_profiling_info param;
    const char* name;
  } kCounters[4] = {
      {CL_PROFILING_COMMAND_QUEUED, "CL_PROFILING_COMMAND_QUEUED"},
      {CL_PROFILING_COMMAND_SUBMIT, "CL_PROFILING_COMMAND_SUBMIT"},
      {CL_PROFILING_COMMAND_START, "CL_PROFILING_COMMAND_START"},
      {CL_PROFILING_COMMAND_END, "CL_PROFILING_COMMAND_END"},
  };
  cl_ulong counter[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const cl_int err = clGetEventProfilingInfo(event, kCounters[i].param, sizeof(cl_ulong), &counter[i], nullptr);
    // The first failed query is logged under its counter's name and ends the read, so no partly
    // read times are ever returned.
    if (!checkErr(err, kCounters[i].name, false)) return kFailed;
  }
  // Counters are nanoseconds; the unsigned difference is scaled by 1e-6 in double, then narrowed
  // to float, e.g. 2,500,000 ns becomes 2.5 ms.
  auto milliseconds = [](cl_ulong later, cl_ulong earlier) {
    return static_cast<float>(static_cast<cl_ulong>(later - earlier) * 1e-6);
  };
  return {true, milliseconds(counter[3], counter[2]), milliseconds(counter[2], counter[1]),
          milliseconds(counter[1], counter[0])};
}

}  // namespace

const char* getCLErrString(int result) {
  // -68 maps to slot 0 and -1 to slot 67; e.g. -5 reads slot 63, CL_OUT_OF_RESOURCES.
  if (result >= -68 && result <= -1) return kErrorNames[result + 68];
  return kUnknownError;
}

// CL_SUCCESS is 0, so any other value, positive ones included, is logged with its code, its name
// and the caller's text.
bool checkErr(int result, const char* text, bool showSuccess) {
  if (result != CL_SUCCESS) {
    LMVE_LOGE("!!!ERROR!!! checkErr: %d %s, %s", result, getCLErrString(result), text);
    return false;
  }
  if (showSuccess) LMVE_LOGD("cl_success:%s", text);
  return true;
}

// The out-parameters are written even when the read failed, so they receive -1; the times are
// logged only when print is set and the read worked, a null label as an empty one.
float profiling(cl_event& event, bool print, const char* label, float* sstime, float* sqtime) {
  const EventTimes times = eventTimes(event);
  if (sstime != nullptr) *sstime = times.sstime;
  if (sqtime != nullptr) *sqtime = times.sqtime;
  if (print && times.read) {
    LMVE_LOGD("profiling>>>> %s,  estime:%fms, sstime:%fms,  sqtime:%fms", label ? label : "", times.estime, times.sstime,
              times.sqtime);
  }
  return times.estime;
}

// profiling without its log line; a failed wait or query is still logged by checkErr.
float profiling2(cl_event& event, float* sstime, float* sqtime) {
  const EventTimes times = eventTimes(event);
  if (sstime != nullptr) *sstime = times.sstime;
  if (sqtime != nullptr) *sqtime = times.sqtime;
  return times.estime;
}
