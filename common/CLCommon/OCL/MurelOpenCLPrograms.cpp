// Programs and kernels of MurelOpenCLWrapperCstyle: builds from a device
// binary or from source, the programs-file cache in front of the source
// build, and kernels. Every program and kernel handed out stays owned by the
// wrapper.
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "LogPrintf.h"
#include "MurelOpenCLWrapperCstyle.h"
#include "OCLUtils.h"

namespace {

// Byte size passed to the build-log query (512 KiB).
constexpr size_t kBuildLogSize = 524288;

// Lets a null C string be printed with %s as the word nullptr.
const char* orNullptr(const char* text) { return text != nullptr ? text : "nullptr"; }

}  // namespace

// Logs the build log of a failed build; buildProgram calls it before releasing the program.
void MurelOpenCLWrapperCstyle::reportBuildLog(cl_program program, bool fromSource) {
  // Allocated only after a failed build; one byte past the query size stays
  // 0, so the log is terminated whatever the library wrote.
  std::unique_ptr<char, decltype(&std::free)> log(static_cast<char*>(std::calloc(kBuildLogSize + 1, 1)),
                                                  &std::free);
  if (!log) {
    LMVE_LOGE("Build error: no memory for the build log");
    return;
  }
  const cl_int status =
      clGetProgramBuildInfo(program, mDevice, CL_PROGRAM_BUILD_LOG, kBuildLogSize, log.get(), nullptr);
  // The query fails with CL_INVALID_VALUE when the log does not fit in kBuildLogSize. A binary
  // build stops after the message, while a source build still prints the buffer, which calloc left
  // zeroed wherever nothing was written.
  if (status == CL_INVALID_VALUE) {
    LMVE_LOGE("There was a build error, but there is insufficient space allocated to show the build logs.");
    if (!fromSource) return;
  }
  LMVE_LOGE("Build error:%s ", log.get());
}

// With no device list, the build targets the program's devices and uses the wrapper's options. On
// failure the program is released, so callers must not release it again; on success mPrograms
// takes ownership.
bool MurelOpenCLWrapperCstyle::buildProgram(cl_program program, bool fromSource) {
  const cl_int err = clBuildProgram(program, 0, nullptr, mBuildOptions, nullptr, nullptr);
  if (err != CL_SUCCESS) {
    LMVE_LOGE("Error %d : with clBuildProgram.", err);
    reportBuildLog(program, fromSource);
    clReleaseProgram(program);
    return false;
  }
  try {
    // If the program cannot be kept, it is released too, so a false return always leaves nothing
    // to free.
    mPrograms.push_back(program);
  } catch (const std::bad_alloc&) {
    LMVE_LOGE("no memory to keep the program built");
    clReleaseProgram(program);
    return false;
  }
  return true;
}

// Creates a program for the single device mDevice from one binary. Both the call's error code and
// the per-binary status must be success.
cl_program MurelOpenCLWrapperCstyle::makeProgramFromBinary(const unsigned char* binary, size_t length) {
  cl_int binaryStatus = CL_SUCCESS;
  cl_int err = CL_SUCCESS;
  cl_program program =
      clCreateProgramWithBinary(mContext, 1, &mDevice, &length, &binary, &binaryStatus, &err);
  if (err != CL_SUCCESS || binaryStatus != CL_SUCCESS) {
    LMVE_LOGE("Error %d : with clCreateProgramWithBinary, status: %d", err, binaryStatus);
    // A partly made program is released here; buildProgram releases the program itself when it
    // fails.
    if (program != nullptr) clReleaseProgram(program);
    return nullptr;
  }
  if (!buildProgram(program, false)) return nullptr;
  LMVE_LOGD("makeProgramFromBinary ok");
  return program;
}

cl_program MurelOpenCLWrapperCstyle::makeProgramFromSource(const char** source, const size_t* length) {
  cl_int err = CL_SUCCESS;
  // Passes one source string, with length pointing to its byte count.
  cl_program program = clCreateProgramWithSource(mContext, 1, source, length, &err);
  if (err != CL_SUCCESS) {
    LMVE_LOGE("Error %d : with clCreateProgramWithSource", err);
    return nullptr;
  }
  return buildProgram(program, true) ? program : nullptr;
}

// Tries the first binary from the cache file, then falls back to building from the callback's
// source and, when asked, saves that build back to the file. It returns a wrapper-owned program or
// nullptr.
cl_program MurelOpenCLWrapperCstyle::makeProgram(const char* kernelCacheFile,
                                                 std::function<std::string()> kernelSrcCallback,
                                                 int programCount, unsigned version0, unsigned version1,
                                                 unsigned version2, unsigned version3, bool saveToCache) {
  if (kernelCacheFile != nullptr) {
    std::vector<std::vector<unsigned char>> binaries;
    const int code = _load_programs_from_file(kernelCacheFile, programCount, version0, version1, version2,
                                              version3, binaries);
    // An empty result counts as a failure even when the code reports success.
    if (code != SDK_SUCCESS || binaries.empty()) {
      LMVE_LOGE(
          "makeProgram loadProgramsBinaryFromCache failed. kernelCacheFile: %s, versionNumber: "
          "%u,%u,%u,%u, error code: %d.",
          kernelCacheFile, version0, version1, version2, version3, code);
    } else {
      // Only the first loaded binary is used, whatever programCount asks for.
      cl_program program = makeProgramFromBinary(binaries[0].data(), binaries[0].size());
      if (program != nullptr) {
        LMVE_LOGD(
            "makeProgram makeProgramFromBinary success. kernelCacheFile: %s, versionNumber: %u,%u,%u,%u.",
            kernelCacheFile, version0, version1, version2, version3);
        return program;
      }
      LMVE_LOGE("makeProgram makeProgramFromBinary failed. kernelCacheFile: %s, versionNumber: %u,%u,%u,%u.",
                kernelCacheFile, version0, version1, version2, version3);
    }
  } else {
    LMVE_LOGW("makeProgram nullptr kernelCacheFile. Will try to make from source.");
  }

  // Used by the log lines below, which may run with no cache file.
  const char* cacheName = orNullptr(kernelCacheFile);
  if (!kernelSrcCallback) {
    LMVE_LOGE(
        "makeProgram makeProgramFromSource failed because kernelSrcCallback is nullptr. kernelCacheFile: "
        "%s, versionNumber: %u,%u,%u,%u.",
        cacheName, version0, version1, version2, version3);
    return nullptr;
  }
  std::string source;
  try {
    source = kernelSrcCallback();
  } catch (const std::exception& e) {  // out of memory for the source, or the callback's own failure
    LMVE_LOGE("makeProgram kernelSrcCallback failed: %s. kernelCacheFile: %s, versionNumber: %u,%u,%u,%u.",
              e.what(), cacheName, version0, version1, version2, version3);
    return nullptr;
  }
  // source must stay alive until the program is created, because text points into it.
  const char* text = source.c_str();
  const size_t length = source.size();
  cl_program program = makeProgramFromSource(&text, &length);
  if (program == nullptr) {
    LMVE_LOGE("makeProgram makeProgramFromSource failed. kernelCacheFile: %s, versionNumber: %u,%u,%u,%u.",
              cacheName, version0, version1, version2, version3);
    return nullptr;
  }
  // When no save is requested, the program is returned as built.
  if (!saveToCache) {
    LMVE_LOGD("makeProgram didn't specifiy to save. kernelCacheFile: %s, versionNumber: %u,%u,%u,%u.",
              cacheName, version0, version1, version2, version3);
    return program;
  }
  // Saving needs a file name; the program is still returned without one.
  if (kernelCacheFile == nullptr) {
    LMVE_LOGE("makeProgram saveProgramsBinaryToCache failed because kernelCacheFile is nullptr.");
    return program;
  }
  int code = SDK_FAILURE;  // the writer's answer when memory runs out
  try {
    code = _save_programs_file({program}, kernelCacheFile, version0, version1, version2, version3);
  } catch (const std::bad_alloc&) {  // the list handed to the writer
  }
  if (code != SDK_SUCCESS) {
    LMVE_LOGE(
        "makeProgram saveProgramsBinaryToCache failed. kernelCacheFile: %s, versionNumber: %u,%u,%u,%u, "
        "error code: %d.",
        kernelCacheFile, version0, version1, version2, version3, code);
  } else {
    LMVE_LOGD(
        "makeProgram saveProgramsBinaryToCache success. kernelCacheFile: %s, versionNumber: %u,%u,%u,%u.",
        kernelCacheFile, version0, version1, version2, version3);
  }
  // The program is returned whether or not the save worked; a failed save is only logged.
  return program;
}

// Creates the kernel name from program. On success mKernels keeps it; if the push fails, the
// kernel is released, so nullptr always means there is nothing to free.
cl_kernel MurelOpenCLWrapperCstyle::makeKernel(cl_program program, const char* name) {
  cl_int err = CL_SUCCESS;
  cl_kernel kernel = clCreateKernel(program, name, &err);
  if (err != CL_SUCCESS) {
    LMVE_LOGE("make kernel %s error %d, ", orNullptr(name), err);
    return nullptr;
  }
  try {
    mKernels.push_back(kernel);
  } catch (const std::bad_alloc&) {
    LMVE_LOGE("make kernel %s: no memory to keep it", orNullptr(name));
    clReleaseKernel(kernel);
    return nullptr;
  }
  return kernel;
}
