// Lap and scope timers; all times are microseconds of the monotonic clock.
#pragma once

#include <cstdint>
#include <pthread.h>
#include <sys/types.h>

namespace lmve {

class Utils {
 public:
  Utils();
  virtual ~Utils();

  static Utils* getInstance();

  int64_t getNowTime();
  // "%04d%02d%02d%02d%02d%02d" local time; buffer must hold 15 bytes.
  void getNowFormatTime(char* buffer);
  void startProcessTime();
  void getProcessTime(const char* name);
  void endProcessTime(const char* name);
  void reset();
  void printfFPS(const char* name);
  pid_t getCurrentProcessPid();
  pthread_t getCurrentProcessTid();

  int64_t startTime() const { return mStartTime; }
  int64_t lapTime() const { return mLapTime; }
  int64_t endTime() const { return mEndTime; }

  static constexpr int64_t kFpsWindowUs = 1000000;

 private:
  int64_t mStartTime;
  int64_t mLapTime;
  int64_t mEndTime;
  int32_t mFrameCount;
  int64_t mFrameWindowStart;
};

// Logs the time between construction and destruction, armed only while
// "vendor.camera.algo.3as.debug.enable" is above 0 at construction. The name
// is kept by pointer and must outlive the timer.
class AutoTimeCalculater {
 public:
  AutoTimeCalculater(const char* name, int type);
  virtual ~AutoTimeCalculater();
  AutoTimeCalculater(const AutoTimeCalculater&) = delete;
  AutoTimeCalculater& operator=(const AutoTimeCalculater&) = delete;

  bool armed() const { return mArmed != 0; }

 private:
  int64_t mStartTime;
  int64_t mEndTime;
  int32_t mType;
  int32_t mArmed;
  const char* mName;
};

}  // namespace lmve
