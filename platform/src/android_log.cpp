/*
 * Routes Android log calls to a sink installed with standin_log_set_sink, or to stderr as
 * "<priority letter> <tag>: <text>" when no sink is set. The sink pointer and its cookie are read
 * and written only under one mutex. __android_log_print formats into a fixed buffer and then takes
 * the same path as __android_log_write.
 */
#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "standin/log_sink.h"

namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
// Null means no sink, so lines go to stderr.
standin_log_sink gSink = nullptr;
void* gCookie = nullptr;

const char* priorityName(int prio) {
  switch (prio) {
    case ANDROID_LOG_VERBOSE: return "V";
    case ANDROID_LOG_DEBUG: return "D";
    case ANDROID_LOG_INFO: return "I";
    case ANDROID_LOG_WARN: return "W";
    case ANDROID_LOG_ERROR: return "E";
    case ANDROID_LOG_FATAL: return "F";
    default: return "?";
  }
}

}  // namespace

extern "C" void standin_log_set_sink(standin_log_sink sink, void* cookie) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  gSink = sink;
  gCookie = cookie;
}

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  if (!tag) tag = "";
  if (!text) text = "";
  {
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (gSink) {
      // The sink runs while the mutex is held, so it and standin_log_set_sink never overlap.
      gSink(prio, tag, text, gCookie);
      return 1;
    }
  }
  std::fprintf(stderr, "%s %s: %s\n", priorityName(prio), tag, text);
  return 1;
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  // Formatted text longer than 1023 characters is cut, keeping the terminator.
  std::vsnprintf(buf, sizeof(buf), fmt ? fmt : "", ap);
  va_end(ap);
  return __android_log_write(prio, tag, buf);
}
