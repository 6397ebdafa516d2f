// Shared pieces of the OpenCL layer's tests: a device root laid out with the
// test OpenCL libraries, the controls of the fault-injection library, and log
// capture.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BaseTestSupport.h"
#include "DevicePath.h"
#include "LogPrintf.h"
#include "OpenCLSymbol.h"
#include "TempDir.h"
#include "oclfake/control.h"
#include "standin/log_sink.h"

namespace ocltest {

constexpr const char* kMaliPath = "/vendor/lib64/egl/libGLES_mali.so";
constexpr const char* kOpenCLPath = "/vendor/lib64/libOpenCL.so";

// A device root of its own; place() puts a library at a device path (a
// symbolic link, found through lmve::devicePath like the loader's own look-up)
// and use() makes it the process's root.
class DeviceRoot {
 public:
  // A link to `library`, or with `copy` a file of its own, which the process
  // has then never loaded.
  void place(const char* devicePath, const char* library, bool copy = false) {
    const std::string target = prepare(devicePath);
    if (copy) {
      std::ifstream in(library, std::ios::binary);
      std::ofstream out(target, std::ios::binary);
      out << in.rdbuf();
      ASSERT_TRUE(out.good()) << target;
    } else {
      ASSERT_EQ(symlink(library, target.c_str()), 0) << target;
    }
  }
  void placeText(const char* devicePath, const std::string& text) {
    std::ofstream(prepare(devicePath)) << text;
  }
  void use() const { setenv("LUMIVANE_DEVICE_ROOT", mDir.path().c_str(), 1); }
  std::string path(const char* devicePath) const { return mDir.path() + devicePath; }

 private:
  std::string prepare(const char* devicePath) const {
    use();
    const std::string target = lmve::devicePath(devicePath);
    for (size_t at = target.find('/', 1); at != std::string::npos; at = target.find('/', at + 1)) {
      mkdir(target.substr(0, at).c_str(), 0755);
    }
    return target;
  }

  basetest::TempDir mDir;
};

// The controls of the fault-injection library, looked up in the copy that
// the loader opened (the same file gives the same loaded object).
struct FakeControls {
  void* handle = nullptr;
#define OCLTEST_CONTROL(name) decltype(&::name) name = nullptr;
  OCLTEST_CONTROL(oclfake_reset)
  OCLTEST_CONTROL(oclfake_fail)
  OCLTEST_CONTROL(oclfake_set_device_name)
  OCLTEST_CONTROL(oclfake_set_extensions)
  OCLTEST_CONTROL(oclfake_set_build_log)
  OCLTEST_CONTROL(oclfake_set_binary_size)
  OCLTEST_CONTROL(oclfake_set_event_counters)
  OCLTEST_CONTROL(oclfake_set_echo)
  OCLTEST_CONTROL(oclfake_calls)
  OCLTEST_CONTROL(oclfake_last_args)
  OCLTEST_CONTROL(oclfake_echo_result)
  OCLTEST_CONTROL(oclfake_context_properties)
  OCLTEST_CONTROL(oclfake_queue_properties)
  OCLTEST_CONTROL(oclfake_live_objects)
  OCLTEST_CONTROL(oclfake_bad_releases)
#undef OCLTEST_CONTROL

  explicit FakeControls(const char* library) {
    handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
#define OCLTEST_LOOKUP(name) name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));
    OCLTEST_LOOKUP(oclfake_reset)
    OCLTEST_LOOKUP(oclfake_fail)
    OCLTEST_LOOKUP(oclfake_set_device_name)
    OCLTEST_LOOKUP(oclfake_set_extensions)
    OCLTEST_LOOKUP(oclfake_set_build_log)
    OCLTEST_LOOKUP(oclfake_set_binary_size)
    OCLTEST_LOOKUP(oclfake_set_event_counters)
    OCLTEST_LOOKUP(oclfake_set_echo)
    OCLTEST_LOOKUP(oclfake_calls)
    OCLTEST_LOOKUP(oclfake_last_args)
    OCLTEST_LOOKUP(oclfake_echo_result)
    OCLTEST_LOOKUP(oclfake_context_properties)
    OCLTEST_LOOKUP(oclfake_queue_properties)
    OCLTEST_LOOKUP(oclfake_live_objects)
    OCLTEST_LOOKUP(oclfake_bad_releases)
#undef OCLTEST_LOOKUP
  }
  ~FakeControls() {
    if (handle != nullptr) dlclose(handle);
  }
  FakeControls(const FakeControls&) = delete;
  FakeControls& operator=(const FakeControls&) = delete;

  std::vector<uint64_t> lastArgs(const char* entry) const {
    uint64_t args[32] = {};
    const int count = oclfake_last_args(entry, args, 32);
    return count < 0 ? std::vector<uint64_t>() : std::vector<uint64_t>(args, args + count);
  }
  std::vector<int64_t> contextProperties() const {
    int64_t words[16] = {};
    const int count = oclfake_context_properties(words, 16);
    return std::vector<int64_t>(words, words + std::min(count, 16));
  }
  std::vector<uint64_t> queueProperties() const {
    uint64_t words[16] = {};
    const int count = oclfake_queue_properties(words, 16);
    return std::vector<uint64_t>(words, words + std::min(count, 16));
  }
};

// Whether the process has the library at `path` loaded (opens nothing).
inline bool isLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Error lines of a capture, message part only.
inline std::vector<std::string> errorMessages(const standin::LogCapture& capture) {
  std::vector<std::string> out;
  for (const auto& line : capture.lines())
    if (line.text.rfind("[ERROR]", 0) == 0) out.push_back(basetest::messageOf(line.text));
  return out;
}

inline int countMessage(const standin::LogCapture& capture, const std::string& message) {
  int count = 0;
  for (const auto& m : basetest::messages(capture)) count += m == message ? 1 : 0;
  return count;
}

}  // namespace ocltest
