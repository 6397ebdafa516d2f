// Shared fixtures of the base-service tests: the level word, the property
// store and the tracker are process-wide, so each test starts from a known
// state and leaves it behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include <string>
#include <vector>

#include "ALGOGalloc.h"
#include "LogPrintf.h"
#include "ZRSAlgoMemTrace.h"
#include "standin/log_sink.h"
#include "standin/properties.h"

namespace basetest {

inline void resetTracker() {
  using lmve::AlgorithmMemory;
  AlgorithmMemory::sDebugEnable = 0;
  AlgorithmMemory::sInitNumber = 0;
  {
    std::lock_guard<std::mutex> g(AlgorithmMemory::sMapLock);
    AlgorithmMemory::sMemMap.clear();
    AlgorithmMemory::sMapRecords = 0;
  }
  {
    std::lock_guard<std::mutex> g(AlgorithmMemory::sMemLock);
    AlgorithmMemory::sNativeUsingSize = 0;
    AlgorithmMemory::sNativeUsingMaxSize = 0;
    AlgorithmMemory::sExternalUsingSize = 0;
    AlgorithmMemory::sVirtureUsingSize = 0;
  }
  AlgorithmMemory::sRefNum.clear();
  AlgorithmMemory::sGBMap.clear();
  AlgorithmMemory::sGLTextureMap.clear();
  AlgorithmMemory::sGLFBMap.clear();
  AlgorithmMemory::sGLShaderMap.clear();
  AlgorithmMemory::sGLProgramMap.clear();
  AlgorithmMemory::sGLBufferMap.clear();
  AlgorithmMemory::sGLVaoMap.clear();
  AlgorithmMemory::sGLSurfaceMap.clear();
  AlgorithmMemory::sGLContextMap.clear();
  lmve::ZRSAlgoMemTrace::sZRSMemEnable = 0;
}

// Level word 63, empty property store, tracker off.
class BaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lmve::LogPrintf::setLogStatus(63);
    standin_property_clear(nullptr);
    resetTracker();
  }
  void TearDown() override {
    resetTracker();
    standin_property_clear(nullptr);
    lmve::LogPrintf::setLogStatus(63);
  }
};

// Tracking switched on (mode 256 leaves the level word alone).
class TrackedTest : public BaseTest {
 protected:
  void SetUp() override {
    BaseTest::SetUp();
    lmve::AlgorithmMemory::memTraceInit(256);
    ASSERT_EQ(lmve::AlgorithmMemory::sDebugEnable, 1);
  }
};

// Message part of a library line: what follows "() ".
inline std::string messageOf(const std::string& line) {
  auto pos = line.find("() ");
  return pos == std::string::npos ? line : line.substr(pos + 3);
}

inline std::vector<std::string> messages(const standin::LogCapture& cap) {
  std::vector<std::string> out;
  for (const auto& l : cap.lines()) out.push_back(messageOf(l.text));
  return out;
}

inline bool hasMessage(const standin::LogCapture& cap, const std::string& msg) {
  for (const auto& m : messages(cap))
    if (m == msg) return true;
  return false;
}

inline std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return buf;
}

}  // namespace basetest
