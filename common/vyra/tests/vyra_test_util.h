// Helpers shared by the runtime adapter tests.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "DevicePath.h"
#include "LogPrintf.h"

namespace vyra_test {

const char kModelHeader[] = "VYRA-STANDIN-MODEL 1\n";

inline std::string aigcModel(const char* name) {
  return lmve::devicePath(std::string("/odm/etc/camera/aigc/aigc_models/") + name);
}
inline std::string srModel(const char* name) {
  return lmve::devicePath(std::string("/odm/etc/camera/dizudozov_lumivane/models/") + name);
}

// A private folder for model files written by a test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vyra_test_XXXXXX";
    const char* d = mkdtemp(tmpl);
    mPath = d != nullptr ? d : "/tmp";
  }
  ~TempDir() {
    for (const auto& f : mFiles) std::remove(f.c_str());
    rmdir(mPath.c_str());
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string p = mPath + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    mFiles.push_back(p);
    return p;
  }

 private:
  std::string mPath;
  std::vector<std::string> mFiles;
};

// Sets the library's log level word for the life of the object.
class LogLevel {
 public:
  explicit LogLevel(int32_t word) : mOld(lmve::LogPrintf::mLogLevel) {
    lmve::LogPrintf::mLogLevel = word;
  }
  ~LogLevel() { lmve::LogPrintf::mLogLevel = mOld; }

 private:
  int32_t mOld;
};

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng() >> 24);
  return v;
}

}  // namespace vyra_test
