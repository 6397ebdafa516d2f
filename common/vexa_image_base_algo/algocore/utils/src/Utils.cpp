/*
 * Provides a process-wide Utils singleton holding timing and frame-rate state, plus a scope timer.
 * Times come from the monotonic clock in microseconds. startProcessTime sets a start point;
 * getProcessTime measures laps from it and endProcessTime measures the total. reset and printfFPS
 * count calls over a fixed window.
 */
#include "Utils.h"

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "LogPrintf.h"
#include "Properties.h"

namespace lmve {

namespace {
// The library logs milliseconds in single precision.
float toMs(int64_t us) { return static_cast<float>(static_cast<uint64_t>(us)) * 0.001f; }
}  // namespace

Utils::Utils() : mStartTime(0), mLapTime(0), mEndTime(0), mFrameCount(0), mFrameWindowStart(0) {}

Utils::~Utils() = default;

Utils* Utils::getInstance() {
  static Utils instance;
  return &instance;
}

int64_t Utils::getNowTime() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds are scaled to microseconds and nanoseconds truncated to microseconds, so 2 s and
  // 1500999 ns give 2001500.
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void Utils::getNowFormatTime(char* buffer) {
  if (buffer == nullptr) return;
  time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) return;
  // The buffer must hold at least 128 bytes. The stamp is year, month, day, hour, minute and
  // second with no separators, 14 digits for a four-digit year.
  int ret = std::snprintf(buffer, 128, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec);
  if (ret < 0) LMVE_LOG(LOG_LEVEL_INFO, "error ret %d", ret);
}

void Utils::startProcessTime() {
  mStartTime = getNowTime();
  // Laps start from the same point as the total.
  mLapTime = mStartTime;
}

void Utils::getProcessTime(const char* name) {
  mEndTime = getNowTime();
  // Measures from the previous lap, or from the start on the first call, then moves the lap point
  // forward.
  const int64_t diff = mEndTime - mLapTime;
  LMVE_LOG(LOG_LEVEL_INFO, "run %s time is %lld um %f ms", name, static_cast<long long>(diff),
           static_cast<double>(toMs(diff)));
  mLapTime = mEndTime;
}

void Utils::endProcessTime(const char* name) {
  mEndTime = getNowTime();
  const int64_t diff = mEndTime - mStartTime;
  LMVE_LOG(LOG_LEVEL_INFO, "run %s time is %lld um %f ms", name, static_cast<long long>(diff),
           static_cast<double>(toMs(diff)));
  // Only start and end are zeroed; mLapTime keeps its last value, so a later getProcessTime still
  // measures from the last lap.
  mStartTime = 0;
  mEndTime = 0;
}

void Utils::reset() {
  mStartTime = 0;
  mEndTime = 0;
  mFrameCount = 0;
  mFrameWindowStart = getNowTime();
}

void Utils::printfFPS(const char* name) {
  const int64_t now = getNowTime();
  // Calls inside the window are only counted. The first call past it logs the count and opens a
  // new window at zero, and that call itself is not counted.
  if (now - mFrameWindowStart < kFpsWindowUs) {
    ++mFrameCount;
    return;
  }
  LMVE_LOG(LOG_LEVEL_INFO, "run %s fps is : %d ", name, mFrameCount);
  mFrameWindowStart = now;
  mFrameCount = 0;
}

pid_t Utils::getCurrentProcessPid() { return getpid(); }

pthread_t Utils::getCurrentProcessTid() { return pthread_self(); }

AutoTimeCalculater::AutoTimeCalculater(const char* name, int type)
    : mStartTime(0), mEndTime(0), mType(0), mArmed(0), mName(nullptr) {
  char value[PROPERTY_VALUE_MAX] = {0};
  property_get("vendor.camera.algo.3as.debug.enable", value, "0");
  // The timer arms only when the debug property parses to 1 or more; otherwise the destructor logs
  // nothing.
  if (std::atoi(value) < 1) return;
  // Only the pointer is kept, so the name must outlive this object.
  mName = name;
  mType = type;
  mArmed = 1;
  mStartTime = Utils::getInstance()->getNowTime();
}

AutoTimeCalculater::~AutoTimeCalculater() {
  if (!mArmed || mName == nullptr) return;
  mEndTime = Utils::getInstance()->getNowTime();
  // Logged at error level, so it appears whenever the error bit is set in the level word.
  LMVE_LOG(LOG_LEVEL_ERROR, "calculater %s type:%d sepnd:%ld us", mName, mType,
           static_cast<long>(mEndTime - mStartTime));
}

}  // namespace lmve
