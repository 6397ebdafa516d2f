// One OpenCL context with one profiling command queue on the first GPU device
// of the first platform, and every program and kernel made through it. The
// wrapper owns each handle in its fields and releases it once, when it is
// destroyed; callers use the fields to enqueue their own work. One thread at a
// time may use a wrapper.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "OpenCLApi.h"

class MurelOpenCLWrapperCstyle {
 public:
  // Both arguments are unused. The first wrapper of the process loads the
  // OpenCL library. A failed step logs its error and leaves the device,
  // context and queue null; no later operation retries the set-up.
  MurelOpenCLWrapperCstyle(void* unused0, void* unused1);
  ~MurelOpenCLWrapperCstyle();
  MurelOpenCLWrapperCstyle(const MurelOpenCLWrapperCstyle&) = delete;
  MurelOpenCLWrapperCstyle& operator=(const MurelOpenCLWrapperCstyle&) = delete;

  // Logs the reference counts of queue, context and device under `tag`.
  void showReferenceCount(const char* tag);
  // The device's largest work-group size; 0 without a device or on failure.
  size_t getMaxWorkGroupSize() const;
  // Logs a description of the device.
  void showDeviceInfo();

  // Builders: the program built with mBuildOptions and kept in mPrograms, or
  // null (the build log goes to the error log). No operation lets an
  // exception out: running out of memory is a failure like any other.
  cl_program makeProgramFromBinary(const unsigned char* binary, size_t length);
  // One source string; a null length pointer means a zero-terminated text.
  cl_program makeProgramFromSource(const char** source, const size_t* length);
  // The first program of the cache file when it holds `programCount` programs
  // of this version and the binary builds; otherwise the program built from
  // the callback's source, saved to the cache file when `saveToCache` is set.
  // A callback that throws a standard exception gives no source: null.
  cl_program makeProgram(const char* kernelCacheFile, std::function<std::string()> kernelSrcCallback,
                         int programCount, unsigned version0, unsigned version1, unsigned version2,
                         unsigned version3, bool saveToCache);
  // The kernel, kept in mKernels, or null.
  cl_kernel makeKernel(cl_program program, const char* name);

  const char* mBuildOptions;
  cl_device_id mDevice;
  cl_context mContext;
  cl_command_queue mCommandQueue;
  std::vector<cl_program> mPrograms;
  std::vector<cl_kernel> mKernels;
  std::vector<cl_mem> mMemObjects;  // released with the wrapper; callers may add

 private:
  // Builds a program just made for the device and keeps it; a failed build
  // logs its build log and releases the program.
  bool buildProgram(cl_program program, bool fromSource);
  // Logs the build log of a failed build; `fromSource` also logs the empty
  // log after a log that did not fit.
  void reportBuildLog(cl_program program, bool fromSource);
};
