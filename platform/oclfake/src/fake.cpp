// Fault-injection OpenCL library for tests: a small OpenCL of its own (one
// platform, one GPU device, contexts, queues, programs whose binary is their
// source behind a marker, kernels, events) whose entries fail on request.
// It needs no OpenCL implementation, so it runs wherever the tests run.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "OpenCLEntryFailure.h"
#include "OpenCLEntryList.h"
#include "oclfake/control.h"

namespace {

// Handle kinds; alive() compares the kind as well as the address, so a handle of one kind passed
// where another is expected is rejected.
enum class Kind { Platform, Device, Context, Queue, Program, Kernel, Event, Mem };

// One fake OpenCL object, whose address is its handle; the fields from source on are used only by
// programs.
struct Object {
  explicit Object(Kind k) : kind(k) {}
  Kind kind;
  // Retains add and releases subtract; an object whose count reaches 0 stays in the object list
  // but no longer counts as alive, so later calls with its handle fail and a further release
  // counts as a bad release.
  int refs = 1;
  std::string source;  // programs: the text the kernels are looked up in
  std::string binary;  // programs: marker + source
  size_t lastSize = 0;  // programs: the size the last size query reported
  // Set by a successful clBuildProgram; clCreateKernel refuses a program until it is set.
  bool built = false;
};

// Binaries are this prefix followed by the program's source, so a binary read back from one
// program can make a new program that holds the same source.
constexpr const char* kBinaryMarker = "FAKEBIN\n";

struct Failure {
  int code = 0;
  // Successful calls still left before the entry starts failing; counted down by dispatch.
  int skip = 0;
};

// All state a test can configure or read back; oclfake_reset replaces it whole, which also
// destroys every object made so far.
struct State {
  std::string deviceName = "Fake GPU";
  std::string extensions;
  bool buildFails = false;
  std::string buildLog;
  bool sizeForced = false;
  size_t forcedSize = 0;
  // Size queries still answered with the real size before forcedSize takes over.
  int sizeSkip = 0;
  // Default profiling counters for queued, submit, start and end, so end minus start is 4000 until
  // a test sets its own.
  uint64_t counters[4] = {1000, 2000, 5000, 9000};
  bool echo = false;
  // Looked up by the entry's name without making a string of it, so an entry
  // that was called before records its call without allocating.
  std::map<std::string, Failure, std::less<>> failures;
  // Calls are counted even when the entry fails or echoes.
  std::map<std::string, int, std::less<>> calls;
  std::map<std::string, std::vector<uint64_t>, std::less<>> lastArgs;
  std::map<std::string, uint64_t, std::less<>> echoResults;
  // Stored as signed words because cl_context_properties is a signed pointer-sized type.
  std::vector<int64_t> contextProperties;
  // Holds either a recorded queue property list or the three words clCreateCommandQueue builds, so
  // one control reads both forms.
  std::vector<uint64_t> queueProperties;
  std::vector<std::unique_ptr<Object>> objects;
  int badReleases = 0;
};

// Guards gState; every entry and every control takes it for the whole call.
std::mutex gMutex;
State gState;
// The platform and device live outside State, so their handles stay the same across resets; retain
// and release never change their counts.
Object gPlatform(Kind::Platform);
Object gDevice(Kind::Device);

// Widens an argument for the call record: pointers give their address, integers and enums are
// converted, so a cl_int of -1 becomes 0xFFFFFFFFFFFFFFFF.
template <typename T>
uint64_t bits(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    return static_cast<uint64_t>(value);
  }
}

template <typename H>
H handle(Object* object) {
  return reinterpret_cast<H>(object);
}

// Objects are owned by gState.objects and only freed by a reset; each sits in its own allocation,
// so its address stays valid as the vector grows.
Object* make(Kind kind) {
  gState.objects.push_back(std::make_unique<Object>(kind));
  return gState.objects.back().get();
}

// Linear search; returns the object only if it is the given kind and still has a count above 0.
Object* alive(const void* h, Kind kind) {
  if (kind == Kind::Platform) return h == &gPlatform ? &gPlatform : nullptr;
  if (kind == Kind::Device) return h == &gDevice ? &gDevice : nullptr;
  for (const auto& object : gState.objects)
    if (object.get() == h && object->kind == kind && object->refs > 0) return object.get();
  return nullptr;
}

// Devices pass through unchanged; every other kind gains one reference.
cl_int retain(const void* h, Kind kind, cl_int invalid) {
  Object* object = alive(h, kind);
  if (object == nullptr) return invalid;
  if (kind != Kind::Device) ++object->refs;
  return CL_SUCCESS;
}

// A release of a handle that is not alive, of the given kind, returns `invalid` and is counted for
// oclfake_bad_releases.
cl_int release(const void* h, Kind kind, cl_int invalid) {
  Object* object = alive(h, kind);
  if (object == nullptr) {
    ++gState.badReleases;
    return invalid;
  }
  if (kind != Kind::Device) --object->refs;
  return CL_SUCCESS;
}

// Follows the OpenCL query convention: with a null value only the size is reported; with a buffer
// smaller than the answer nothing is written, not even the size, and CL_INVALID_VALUE is returned.
cl_int answer(const void* data, size_t size, size_t room, void* value, size_t* sizeReturned) {
  if (value != nullptr && room < size) return CL_INVALID_VALUE;
  if (value != nullptr) std::memcpy(value, data, size);
  if (sizeReturned != nullptr) *sizeReturned = size;
  return CL_SUCCESS;
}

// The size includes the terminator, so "Fake GPU" is answered as 9 bytes.
cl_int answerText(const std::string& text, size_t room, void* value, size_t* sizeReturned) {
  return answer(text.c_str(), text.size() + 1, room, value, sizeReturned);
}

template <typename T>
cl_int answerValue(T v, size_t room, void* value, size_t* sizeReturned) {
  return answer(&v, sizeof(v), room, value, sizeReturned);
}

// Both the list and the name are padded with spaces, so only whole words match:
// "cl_khr_priority_hints_x" in the list does not count as "cl_khr_priority_hints".
bool hasExtension(const char* name) {
  const std::string list = " " + gState.extensions + " ";
  return list.find(std::string(" ") + name + " ") != std::string::npos;
}

void setError(cl_int* errcode, cl_int code) {
  if (errcode != nullptr) *errcode = code;
}

// Records a property list (0 included) and tells whether every property in
// it is one `known` accepts.
template <typename Property, typename Word, typename Known>
bool recordProperties(const Property* list, std::vector<Word>& record, Known known) {
  // The record always describes the latest creation, even one that fails.
  record.clear();
  // A null list records nothing and is accepted; otherwise it is walked as key and value pairs
  // until a 0 key.
  for (const Property* p = list; p != nullptr; p += 2) {
    record.push_back(static_cast<Word>(p[0]));
    if (p[0] == 0) break;
    record.push_back(static_cast<Word>(p[1]));
    // An unknown key stops the walk after its pair is recorded, so that record has no closing 0.
    if (!known(p[0])) return false;
  }
  return true;
}

size_t reportedSize(const Object& program) {
  // The forced size applies only after its skip count has been used up; before that the real
  // binary size is reported.
  return gState.sizeForced && gState.sizeSkip == 0 ? gState.forcedSize : program.binary.size();
}

// Entries with behaviour of their own; every other entry only records its
// call and answers CL_INVALID_OPERATION (or null).
struct Impl {
  static cl_int clGetPlatformIDs(cl_uint count, cl_platform_id* platforms, cl_uint* found) {
    // One platform exists; an array with no room for it is rejected.
    if (platforms != nullptr && count == 0) return CL_INVALID_VALUE;
    if (platforms != nullptr) platforms[0] = handle<cl_platform_id>(&gPlatform);
    if (found != nullptr) *found = 1;
    return CL_SUCCESS;
  }

  static cl_int clGetDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint count,
                               cl_device_id* devices, cl_uint* found) {
    if (alive(platform, Kind::Platform) == nullptr) return CL_INVALID_PLATFORM;
    // Any type asking for a GPU or the default device, or CL_DEVICE_TYPE_ALL, finds the one
    // device; a request for only a CPU finds none.
    if ((type & (CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT)) == 0 && type != CL_DEVICE_TYPE_ALL) {
      return CL_DEVICE_NOT_FOUND;
    }
    if (devices != nullptr && count == 0) return CL_INVALID_VALUE;
    if (devices != nullptr) devices[0] = handle<cl_device_id>(&gDevice);
    if (found != nullptr) *found = 1;
    return CL_SUCCESS;
  }

  static cl_int clGetDeviceInfo(cl_device_id device, cl_device_info param, size_t room, void* value,
                                size_t* sizeReturned) {
    if (alive(device, Kind::Device) == nullptr) return CL_INVALID_DEVICE;
    // Only the name and extensions are configurable; the other answers are fixed, and any query
    // not listed gives CL_INVALID_VALUE.
    switch (param) {
      case CL_DEVICE_NAME: return answerText(gState.deviceName, room, value, sizeReturned);
      case CL_DEVICE_EXTENSIONS: return answerText(gState.extensions, room, value, sizeReturned);
      case CL_DEVICE_VENDOR: return answerText("Fake Vendor", room, value, sizeReturned);
      case CL_DEVICE_VERSION: return answerText("OpenCL 3.0 Fake", room, value, sizeReturned);
      case CL_DEVICE_OPENCL_C_VERSION: return answerText("OpenCL C 2.0 Fake", room, value, sizeReturned);
      case CL_DRIVER_VERSION: return answerText("fake-driver-7", room, value, sizeReturned);
      case CL_DEVICE_MAX_COMPUTE_UNITS: return answerValue<cl_uint>(6, room, value, sizeReturned);
      case CL_DEVICE_MAX_CLOCK_FREQUENCY: return answerValue<cl_uint>(850, room, value, sizeReturned);
      case CL_DEVICE_REFERENCE_COUNT: return answerValue<cl_uint>(1, room, value, sizeReturned);
      case CL_DEVICE_MAX_WORK_GROUP_SIZE: return answerValue<size_t>(384, room, value, sizeReturned);
      case CL_DEVICE_LOCAL_MEM_SIZE: return answerValue<cl_ulong>(32768, room, value, sizeReturned);
      case CL_DEVICE_MAX_WORK_ITEM_SIZES: {
        const size_t sizes[3] = {384, 192, 96};
        return answer(sizes, sizeof(sizes), room, value, sizeReturned);
      }
      default: return CL_INVALID_VALUE;
    }
  }

  static cl_int clRetainDevice(cl_device_id device) { return retain(device, Kind::Device, CL_INVALID_DEVICE); }
  static cl_int clReleaseDevice(cl_device_id device) { return release(device, Kind::Device, CL_INVALID_DEVICE); }

  static cl_context clCreateContext(const cl_context_properties* properties, cl_uint count,
                                    const cl_device_id* devices, MurelOCL::ContextNotify, void*,
                                    cl_int* errcode) {
    // The only context property accepted is the Qualcomm priority hint, and only while the
    // extension list names cl_qcom_priority_hint; any other key fails the creation with
    // CL_INVALID_PROPERTY, checked before the devices.
    const bool known = recordProperties(properties, gState.contextProperties, [](cl_context_properties key) {
      return key == CL_CONTEXT_PRIORITY_HINT_QCOM && hasExtension("cl_qcom_priority_hint");
    });
    if (!known) {
      setError(errcode, CL_INVALID_PROPERTY);
      return nullptr;
    }
    // Exactly one device must be named.
    if (count != 1 || devices == nullptr) {
      setError(errcode, CL_INVALID_VALUE);
      return nullptr;
    }
    if (alive(devices[0], Kind::Device) == nullptr) {
      setError(errcode, CL_INVALID_DEVICE);
      return nullptr;
    }
    setError(errcode, CL_SUCCESS);
    return handle<cl_context>(make(Kind::Context));
  }

  static cl_int clGetContextInfo(cl_context context, cl_context_info param, size_t room, void* value,
                                 size_t* sizeReturned) {
    Object* object = alive(context, Kind::Context);
    if (object == nullptr) return CL_INVALID_CONTEXT;
    if (param != CL_CONTEXT_REFERENCE_COUNT) return CL_INVALID_VALUE;
    return answerValue<cl_uint>(object->refs, room, value, sizeReturned);
  }
  static cl_int clRetainContext(cl_context c) { return retain(c, Kind::Context, CL_INVALID_CONTEXT); }
  static cl_int clReleaseContext(cl_context c) { return release(c, Kind::Context, CL_INVALID_CONTEXT); }

  // Queue creation shared by both creation entries once their properties are recorded and
  // accepted.
  static cl_command_queue makeQueue(cl_context context, cl_device_id device, cl_int* errcode) {
    if (alive(context, Kind::Context) == nullptr) {
      setError(errcode, CL_INVALID_CONTEXT);
      return nullptr;
    }
    if (alive(device, Kind::Device) == nullptr) {
      setError(errcode, CL_INVALID_DEVICE);
      return nullptr;
    }
    setError(errcode, CL_SUCCESS);
    return handle<cl_command_queue>(make(Kind::Queue));
  }

  static cl_command_queue clCreateCommandQueue(cl_context context, cl_device_id device,
                                               cl_command_queue_properties properties, cl_int* errcode) {
    // The bare properties bitfield is recorded as the list { CL_QUEUE_PROPERTIES, properties, 0 }
    // so it reads back like a property list.
    gState.queueProperties = {CL_QUEUE_PROPERTIES, properties, 0};
    return makeQueue(context, device, errcode);
  }

  static cl_command_queue clCreateCommandQueueWithProperties(cl_context context, cl_device_id device,
                                                             const cl_queue_properties* properties,
                                                             cl_int* errcode) {
    const bool known = recordProperties(properties, gState.queueProperties, [](cl_queue_properties key) {
      // CL_QUEUE_PROPERTIES is always accepted; CL_QUEUE_PRIORITY_KHR only while
      // cl_khr_priority_hints is listed.
      return key == CL_QUEUE_PROPERTIES || (key == CL_QUEUE_PRIORITY_KHR && hasExtension("cl_khr_priority_hints"));
    });
    if (!known) {
      // Here an unknown key gives CL_INVALID_VALUE, where context creation gives
      // CL_INVALID_PROPERTY.
      setError(errcode, CL_INVALID_VALUE);
      return nullptr;
    }
    return makeQueue(context, device, errcode);
  }

  static cl_int clGetCommandQueueInfo(cl_command_queue queue, cl_command_queue_info param, size_t room,
                                      void* value, size_t* sizeReturned) {
    Object* object = alive(queue, Kind::Queue);
    if (object == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (param != CL_QUEUE_REFERENCE_COUNT) return CL_INVALID_VALUE;
    return answerValue<cl_uint>(object->refs, room, value, sizeReturned);
  }
  static cl_int clRetainCommandQueue(cl_command_queue q) { return retain(q, Kind::Queue, CL_INVALID_COMMAND_QUEUE); }
  static cl_int clReleaseCommandQueue(cl_command_queue q) {
    return release(q, Kind::Queue, CL_INVALID_COMMAND_QUEUE);
  }

  static cl_program clCreateProgramWithSource(cl_context context, cl_uint count, const char** strings,
                                              const size_t* lengths, cl_int* errcode) {
    if (alive(context, Kind::Context) == nullptr) {
      setError(errcode, CL_INVALID_CONTEXT);
      return nullptr;
    }
    if (count == 0 || strings == nullptr) {
      setError(errcode, CL_INVALID_VALUE);
      return nullptr;
    }
    // Everything is allocated before the program exists, so running out of
    // memory leaves no program behind.
    std::string source;
    for (cl_uint i = 0; i < count; ++i) {
      // A null length array or a length of 0 means the string is null-terminated; strings { "ab",
      // "cd" } with lengths { 1, 0 } give the source "acd".
      const size_t length = lengths == nullptr || lengths[i] == 0 ? std::strlen(strings[i]) : lengths[i];
      source.append(strings[i], length);
    }
    std::string binary = kBinaryMarker + source;
    Object* program = make(Kind::Program);
    program->source = std::move(source);
    program->binary = std::move(binary);
    setError(errcode, CL_SUCCESS);
    return handle<cl_program>(program);
  }

  static cl_program clCreateProgramWithBinary(cl_context context, cl_uint count, const cl_device_id* devices,
                                              const size_t* lengths, const unsigned char** binaries,
                                              cl_int* status, cl_int* errcode) {
    if (alive(context, Kind::Context) == nullptr) {
      setError(errcode, CL_INVALID_CONTEXT);
      return nullptr;
    }
    // Exactly one device, and it must be the fake device.
    if (count != 1 || devices == nullptr || alive(devices[0], Kind::Device) == nullptr) {
      setError(errcode, CL_INVALID_DEVICE);
      return nullptr;
    }
    if (lengths == nullptr || binaries == nullptr || lengths[0] == 0 || binaries[0] == nullptr) {
      setError(errcode, CL_INVALID_VALUE);
      return nullptr;
    }
    const std::string binary(reinterpret_cast<const char*>(binaries[0]), lengths[0]);
    const size_t markerLength = std::strlen(kBinaryMarker);
    // A binary shorter than the marker or not starting with it is rejected, and the per-device
    // status reports it too.
    if (binary.compare(0, markerLength, kBinaryMarker) != 0) {
      if (status != nullptr) status[0] = CL_INVALID_BINARY;
      setError(errcode, CL_INVALID_BINARY);
      return nullptr;
    }
    // For the binary "FAKEBIN\n" followed by "__kernel void f(){}", the source becomes "__kernel
    // void f(){}".
    std::string source = binary.substr(markerLength);
    std::string copy = binary;
    Object* program = make(Kind::Program);
    program->binary = std::move(copy);
    program->source = std::move(source);
    if (status != nullptr) status[0] = CL_SUCCESS;
    setError(errcode, CL_SUCCESS);
    return handle<cl_program>(program);
  }

  // Devices, options and the callback are ignored; the only failure is the one set through
  // oclfake_set_build_log, which leaves the program unbuilt.
  static cl_int clBuildProgram(cl_program program, cl_uint, const cl_device_id*, const char*,
                               MurelOCL::BuildNotify, void*) {
    Object* object = alive(program, Kind::Program);
    if (object == nullptr) return CL_INVALID_PROGRAM;
    if (gState.buildFails) return CL_BUILD_PROGRAM_FAILURE;
    object->built = true;
    return CL_SUCCESS;
  }

  static cl_int clGetProgramBuildInfo(cl_program program, cl_device_id device, cl_program_build_info param,
                                      size_t room, void* value, size_t* sizeReturned) {
    if (alive(program, Kind::Program) == nullptr) return CL_INVALID_PROGRAM;
    if (alive(device, Kind::Device) == nullptr) return CL_INVALID_DEVICE;
    if (param != CL_PROGRAM_BUILD_LOG) return CL_INVALID_VALUE;
    // The log is answered whether or not a build happened; with no log set it is the empty string,
    // size 1.
    return answerText(gState.buildLog, room, value, sizeReturned);
  }

  static cl_int clGetProgramInfo(cl_program program, cl_program_info param, size_t room, void* value,
                                 size_t* sizeReturned) {
    Object* object = alive(program, Kind::Program);
    if (object == nullptr) return CL_INVALID_PROGRAM;
    if (param == CL_PROGRAM_BINARY_SIZES) {
      // After oclfake_set_binary_size(10, 1), the first size query reports the real size and uses
      // up the skip, and every later one reports 10.
      const size_t size = reportedSize(*object);
      // Remembered so the following binaries query writes the size this caller was told.
      object->lastSize = size;
      if (gState.sizeForced && gState.sizeSkip > 0) --gState.sizeSkip;
      return answerValue<size_t>(size, room, value, sizeReturned);
    }
    if (param != CL_PROGRAM_BINARIES) return CL_INVALID_VALUE;
    // The value is an array of destination pointers, one per device; only the first is used since
    // there is one device.
    if (value != nullptr && room < sizeof(unsigned char*)) return CL_INVALID_VALUE;
    if (sizeReturned != nullptr) *sizeReturned = sizeof(unsigned char*);
    // Without an array only the pointer-array size is reported.
    if (value == nullptr) return CL_SUCCESS;
    unsigned char* destination = static_cast<unsigned char**>(value)[0];
    // As many bytes as the last size query reported: a binary that changed
    // between two size queries is written in full, past a caller's buffer
    // laid out by the earlier answer.
    const size_t size = object->lastSize != 0 ? object->lastSize : reportedSize(*object);
    if (destination != nullptr) {
      for (size_t i = 0; i < size; ++i) {
        // Bytes past the end of the real binary are written as 0, so a forced size larger than the
        // binary gives a zero-padded copy.
        destination[i] = i < object->binary.size() ? static_cast<unsigned char>(object->binary[i]) : 0;
      }
    }
    return CL_SUCCESS;
  }
  static cl_int clRetainProgram(cl_program p) { return retain(p, Kind::Program, CL_INVALID_PROGRAM); }
  static cl_int clReleaseProgram(cl_program p) { return release(p, Kind::Program, CL_INVALID_PROGRAM); }

  static cl_kernel clCreateKernel(cl_program program, const char* name, cl_int* errcode) {
    Object* object = alive(program, Kind::Program);
    if (object == nullptr) {
      setError(errcode, CL_INVALID_PROGRAM);
      return nullptr;
    }
    if (name == nullptr) {
      setError(errcode, CL_INVALID_VALUE);
      return nullptr;
    }
    // Kernels exist only in programs that were built.
    if (!object->built) {
      setError(errcode, CL_INVALID_PROGRAM_EXECUTABLE);
      return nullptr;
    }
    // A kernel is found only by the exact text "__kernel void name(", so for name "add" the source
    // must contain "__kernel void add(" with single spaces and no space before the parenthesis.
    if (object->source.find(std::string("__kernel void ") + name + "(") == std::string::npos) {
      setError(errcode, CL_INVALID_KERNEL_NAME);
      return nullptr;
    }
    setError(errcode, CL_SUCCESS);
    return handle<cl_kernel>(make(Kind::Kernel));
  }
  static cl_int clRetainKernel(cl_kernel k) { return retain(k, Kind::Kernel, CL_INVALID_KERNEL); }
  static cl_int clReleaseKernel(cl_kernel k) { return release(k, Kind::Kernel, CL_INVALID_KERNEL); }

  static cl_mem clCreateBuffer(cl_context context, cl_mem_flags, size_t size, void*, cl_int* errcode) {
    if (alive(context, Kind::Context) == nullptr || size == 0) {
      // A size of 0 is reported as CL_INVALID_BUFFER_SIZE even when the context is also not alive.
      setError(errcode, size == 0 ? CL_INVALID_BUFFER_SIZE : CL_INVALID_CONTEXT);
      return nullptr;
    }
    setError(errcode, CL_SUCCESS);
    return handle<cl_mem>(make(Kind::Mem));
  }
  static cl_int clReleaseMemObject(cl_mem m) { return release(m, Kind::Mem, CL_INVALID_MEM_OBJECT); }

  static cl_int clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint, const size_t*,
                                       const size_t*, const size_t*, cl_uint, const cl_event*, cl_event* event) {
    if (alive(queue, Kind::Queue) == nullptr) return CL_INVALID_COMMAND_QUEUE;
    if (alive(kernel, Kind::Kernel) == nullptr) return CL_INVALID_KERNEL;
    // Each call that asks for an event makes a new event object, which counts as live until it is
    // released.
    if (event != nullptr) *event = handle<cl_event>(make(Kind::Event));
    return CL_SUCCESS;
  }

  static cl_int clWaitForEvents(cl_uint count, const cl_event* events) {
    // Every event in the list must be alive; the first one that is not gives CL_INVALID_EVENT.
    if (count == 0 || events == nullptr) return CL_INVALID_VALUE;
    for (cl_uint i = 0; i < count; ++i)
      if (alive(events[i], Kind::Event) == nullptr) return CL_INVALID_EVENT;
    return CL_SUCCESS;
  }

  static cl_int clGetEventProfilingInfo(cl_event event, cl_profiling_info param, size_t room, void* value,
                                        size_t* sizeReturned) {
    if (alive(event, Kind::Event) == nullptr) return CL_INVALID_EVENT;
    // The four profiling queries are consecutive constants in the OpenCL headers, so the offset
    // from CL_PROFILING_COMMAND_QUEUED indexes counters; CL_PROFILING_COMMAND_COMPLETE lies past
    // the range and is rejected.
    if (param < CL_PROFILING_COMMAND_QUEUED || param > CL_PROFILING_COMMAND_END) return CL_INVALID_VALUE;
    return answerValue<cl_ulong>(gState.counters[param - CL_PROFILING_COMMAND_QUEUED], room, value,
                                 sizeReturned);
  }
  static cl_int clRetainEvent(cl_event e) { return retain(e, Kind::Event, CL_INVALID_EVENT); }
  static cl_int clReleaseEvent(cl_event e) { return release(e, Kind::Event, CL_INVALID_EVENT); }
};

template <typename R>
R echoValue(const std::string& name) {
  // The result depends only on the entry's name, so a test can compare it with
  // oclfake_echo_result; the tag keeps the low 16 bits of the name's hash.
  const uint64_t tag = std::hash<std::string>()(name) & 0xFFFF;
  if constexpr (std::is_pointer_v<R>) {
    // Pointer results are 0x7F000000 plus the tag shifted left by four, so a tag of 0x12 gives
    // 0x7F000120.
    return reinterpret_cast<R>(static_cast<uintptr_t>(0x7F000000 + (tag << 4)));
  } else {
    // Integer results run from -1000 down to -66535; a tag of 5 gives -1005.
    return static_cast<R>(-1000 - static_cast<int64_t>(tag));
  }
}

// The record of `name` in `records`, made on the entry's first call.
template <typename Map>
typename Map::mapped_type& recordOf(Map& records, const char* name) {
  // The transparent comparator finds an existing record from the C string without building a
  // std::string; only the first call for a name inserts one.
  auto it = records.find(name);
  if (it == records.end()) it = records.emplace(name, typename Map::mapped_type()).first;
  return it->second;
}

template <typename R, typename F, typename... A>
R dispatch(const char* name, F impl, A... args) {
  // Counting and argument recording happen before echo and failure handling, so failed and echoed
  // calls are recorded too.
  std::lock_guard<std::mutex> guard(gMutex);
  ++recordOf(gState.calls, name);
  recordOf(gState.lastArgs, name).assign({bits(args)...});
  // Echo mode answers before any failure is checked and without running the implementation, so
  // failure skip counts are not used up.
  if (gState.echo) {
    if constexpr (std::is_void_v<R>) {
      gState.echoResults[name] = 0;
      return;
    } else {
      const R result = echoValue<R>(name);
      gState.echoResults[name] = bits(result);
      return result;
    }
  }
  auto failing = gState.failures.find(name);
  if (failing != gState.failures.end() && failing->second.code != 0) {
    // With afterCalls 2, the first two calls count the skip down from 2 to 0 and run normally, and
    // the third and every later call fail.
    if (failing->second.skip == 0) return MurelOCL::failedEntryResult<R>(failing->second.code, args...);
    --failing->second.skip;
  }
  // Entries with no function in Impl arrive with a null pointer as impl and answer
  // CL_INVALID_OPERATION, or null for entries that make objects.
  if constexpr (std::is_null_pointer_v<F>) {
    return MurelOCL::failedEntryResult<R>(CL_INVALID_OPERATION, args...);
  } else {
    return impl(args...);
  }
}

// For each entry this gives implOf_name<T>(0): the int overload, chosen first, exists only when T
// has a member of that name and returns its address; otherwise the long overload returns nullptr,
// which dispatch detects by type.
#define OCLFAKE_IMPL_OF(result, name, ...)                        \
  template <class T>                                              \
  constexpr auto implOf_##name(int) -> decltype(&T::name) {       \
    return &T::name;                                              \
  }                                                               \
  template <class T>                                              \
  constexpr std::nullptr_t implOf_##name(long) {                  \
    return nullptr;                                               \
  }
MUREL_OCL_ENTRIES(OCLFAKE_IMPL_OF)
#undef OCLFAKE_IMPL_OF

}  // namespace

// Like an OpenCL library written in C, an entry that runs out of memory
// answers CL_OUT_OF_HOST_MEMORY; no exception reaches its caller.
#define OCLFAKE_ENTRY(result, name, ...)                                                           \
  extern "C" CL_API_ENTRY result CL_API_CALL name(MUREL_OCL_PARAMS(__VA_ARGS__)) {                 \
    try {                                                                                          \
      return dispatch<result>(#name, implOf_##name<Impl>(0), MUREL_OCL_ARGS(__VA_ARGS__));        \
    } catch (const std::bad_alloc&) {                                                              \
      return MurelOCL::failedEntryResult<result>(CL_OUT_OF_HOST_MEMORY, MUREL_OCL_ARGS(__VA_ARGS__)); \
    }                                                                                              \
  }
// Defines every listed entry with C linkage, routing it through dispatch with its Impl function,
// or nullptr where Impl has none.
MUREL_OCL_ENTRIES(OCLFAKE_ENTRY)
#undef OCLFAKE_ENTRY

extern "C" {

void oclfake_reset(void) {
  std::lock_guard<std::mutex> guard(gMutex);
  // Replacing the whole state destroys every object, clears all records and failures and restores
  // the default name, counters and build and size settings.
  gState = State();
}

void oclfake_fail(const char* entry, int code, int afterCalls) {
  std::lock_guard<std::mutex> guard(gMutex);
  // Replaces any earlier setting for the entry; a code of 0 is kept but dispatch ignores it.
  gState.failures[entry] = Failure{code, afterCalls};
}

void oclfake_set_device_name(const char* name) {
  std::lock_guard<std::mutex> guard(gMutex);
  gState.deviceName = name;
}

void oclfake_set_extensions(const char* extensions) {
  std::lock_guard<std::mutex> guard(gMutex);
  gState.extensions = extensions;
}

void oclfake_set_build_log(const char* log) {
  std::lock_guard<std::mutex> guard(gMutex);
  // A null log makes builds succeed and leaves the build log empty.
  gState.buildFails = log != nullptr;
  gState.buildLog = log != nullptr ? log : "";
}

void oclfake_set_binary_size(size_t size, int afterCalls) {
  std::lock_guard<std::mutex> guard(gMutex);
  gState.sizeForced = true;
  gState.forcedSize = size;
  // The skip counts size queries of any program, not one per program; the forced size stays in
  // effect until a reset.
  gState.sizeSkip = afterCalls;
}

void oclfake_set_event_counters(uint64_t queued, uint64_t submit, uint64_t start, uint64_t end) {
  std::lock_guard<std::mutex> guard(gMutex);
  gState.counters[0] = queued;
  gState.counters[1] = submit;
  gState.counters[2] = start;
  gState.counters[3] = end;
}

void oclfake_set_echo(int on) {
  std::lock_guard<std::mutex> guard(gMutex);
  // Any nonzero value turns echo mode on.
  gState.echo = on != 0;
}

int oclfake_calls(const char* entry) {
  std::lock_guard<std::mutex> guard(gMutex);
  auto it = gState.calls.find(entry);
  // An entry never called since the reset reads as 0.
  return it == gState.calls.end() ? 0 : it->second;
}

int oclfake_last_args(const char* entry, uint64_t* args, int max) {
  std::lock_guard<std::mutex> guard(gMutex);
  auto it = gState.lastArgs.find(entry);
  if (it == gState.lastArgs.end()) return -1;
  const int count = static_cast<int>(it->second.size());
  // At most `max` words are copied, but the full count is returned, so a caller can tell when its
  // array was too small.
  for (int i = 0; i < count && i < max; ++i) args[i] = it->second[i];
  return count;
}

uint64_t oclfake_echo_result(const char* entry) {
  std::lock_guard<std::mutex> guard(gMutex);
  auto it = gState.echoResults.find(entry);
  return it == gState.echoResults.end() ? 0 : it->second;
}

int oclfake_context_properties(int64_t* words, int max) {
  std::lock_guard<std::mutex> guard(gMutex);
  const int count = static_cast<int>(gState.contextProperties.size());
  for (int i = 0; i < count && i < max; ++i) words[i] = gState.contextProperties[i];
  // Returns the full count, which may exceed `max`; an empty record, as when no context was made
  // or a null list was passed, gives 0.
  return count;
}

int oclfake_queue_properties(uint64_t* words, int max) {
  std::lock_guard<std::mutex> guard(gMutex);
  const int count = static_cast<int>(gState.queueProperties.size());
  for (int i = 0; i < count && i < max; ++i) words[i] = gState.queueProperties[i];
  // Returns the full count as for context properties; clCreateCommandQueue always leaves three
  // words.
  return count;
}

int oclfake_live_objects(void) {
  std::lock_guard<std::mutex> guard(gMutex);
  int live = 0;
  // Counts objects whose reference count is above 0; the platform and device are not in this list
  // and never count.
  for (const auto& object : gState.objects) live += object->refs > 0 ? 1 : 0;
  return live;
}

int oclfake_bad_releases(void) {
  std::lock_guard<std::mutex> guard(gMutex);
  // Counts every release of a handle that was not alive since the last reset.
  return gState.badReleases;
}

}  // extern "C"
