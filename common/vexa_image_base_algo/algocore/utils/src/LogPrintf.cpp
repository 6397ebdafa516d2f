/*
 * Formats printf-style messages and sends them to the Android log or to standard output, chosen by
 * a bit-mask level word held in one atomic and shared by every caller. setLogStatus stores a word
 * directly. setLogStatusByProp reads the word from a system property and keeps only its low six
 * bits.
 */
#include "LogPrintf.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Properties.h"

namespace lmve {

// Starts at 63, the six low bits, but constructing or destroying any LogPrintf object resets it to
// LOG_LEVEL_ERROR.
std::atomic<int32_t> LogPrintf::mLogLevel{63};

namespace {
constexpr const char* kAndroidTag = "Lumivane";
constexpr size_t kLineBuffer = 1024;
}  // namespace

LogPrintf::LogPrintf() { mLogLevel = LOG_LEVEL_ERROR; }

LogPrintf::~LogPrintf() { mLogLevel = LOG_LEVEL_ERROR; }

void LogPrintf::logPrint(unsigned int level, const char* format, ...) {
  // A zero word silences everything before any formatting is done.
  if (mLogLevel.load(std::memory_order_relaxed) == 0 || format == nullptr) return;

  // vsnprintf cuts a longer message at 1023 characters plus the terminator.
  char text[kLineBuffer];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // On a format error an empty line is still written.
  if (n < 0) text[0] = '\0';

  const int32_t word = mLogLevel.load(std::memory_order_relaxed);
  // When the whole word equals LOG_LEVEL_ALL_STDOUT, every message goes to stdout whatever its
  // level bits.
  if (word == LOG_LEVEL_ALL_STDOUT) {
    std::printf("%s \n", text);
    return;
  }
  // Only bits set in both the message level and the word count. The first match in table order
  // wins, so a level carrying both ERROR and WARN bits is written once at error priority. Stdout
  // is reached only when no Android bit matched.
  const unsigned int m = level & static_cast<unsigned int>(word);
  static const struct {
    unsigned int bit;
    int priority;
  } kSinks[] = {
      {LOG_LEVEL_ERROR, ANDROID_LOG_ERROR}, {LOG_LEVEL_WARN, ANDROID_LOG_WARN},
      {LOG_LEVEL_INFO, ANDROID_LOG_INFO},   {LOG_LEVEL_DEBUG, ANDROID_LOG_DEBUG},
      {LOG_LEVEL_VERBOSE, ANDROID_LOG_VERBOSE},
  };
  for (const auto& sink : kSinks) {
    if (m & sink.bit) {
      __android_log_write(sink.priority, kAndroidTag, text);
      return;
    }
  }
  if (m & LOG_LEVEL_STDOUT) std::printf("%s %s\n", kAndroidTag, text);
}

int LogPrintf::setLogStatus(int value) {
  mLogLevel = value;
  return value;
}

void LogPrintf::setLogStatusByProp(const char* key, const char* defaultValue) {
  char value[PROPERTY_VALUE_MAX] = {0};
  property_get(key, value, defaultValue);
  const int v = std::atoi(value);
  // A value of 0, or one atoi cannot parse, leaves the word unchanged. Others are masked, so 127
  // becomes 63, and 64 becomes 0, which silences logging.
  if (v != 0) mLogLevel = v & 63;
}

}  // namespace lmve
