// Process-wide log facility of the library: one level word, one formatter and
// the LMVE_LOG call-site macro.
#pragma once

#include <atomic>
#include <cstdint>

namespace lmve {

// Bits of the level word and of the first argument of logPrint.
enum LogLevel : unsigned int {
  LOG_LEVEL_ERROR = 1,
  LOG_LEVEL_WARN = 2,
  LOG_LEVEL_INFO = 4,
  LOG_LEVEL_DEBUG = 8,
  LOG_LEVEL_VERBOSE = 16,
  LOG_LEVEL_STDOUT = 32,
  LOG_LEVEL_ALL_STDOUT = 255,  // a value of the whole word, not a bit
};

class LogPrintf {
 public:
  // Both set the level word to LOG_LEVEL_ERROR; the library never makes one.
  LogPrintf();
  virtual ~LogPrintf();

  // 63 at load. Read without a lock by every log call, also while an
  // initialisation on another thread sets it: hence an atomic. Nothing else
  // is published through it, so relaxed loads do.
  static std::atomic<int32_t> mLogLevel;

  // Formats one line (cut at 1023 characters) and writes it to the sink that
  // the level and the level word select.
  static void logPrint(unsigned int level, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  // Stores the word unchanged (0 silences, 255 sends everything to stdout).
  static int setLogStatus(int value);
  // Word = atoi(property) & 63 when that is not 0; otherwise unchanged.
  static void setLogStatusByProp(const char* key, const char* defaultValue);
};

// The part of a source path after its last '/'.
constexpr const char* sourceBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') base = p + 1;
  return base;
}

}  // namespace lmve

// Base name of the current source file, as the tracked allocator and the log
// lines expect it.
#define LMVE_FILENAME (::lmve::sourceBaseName(__FILE__))

#define LMVE_LOG_HEAD_ " [%s] [%s] %d  %s() "

// Line prefix chosen at compile time from the level (a constant 1, 2, 4 or 8
// at every call site).
#define LMVE_LOG_FORMAT_(level, fmt)                          \
  ((level) == 1   ? "[ERROR]" LMVE_LOG_HEAD_ fmt              \
   : (level) == 2 ? "[WARING]" LMVE_LOG_HEAD_ fmt             \
   : (level) == 4 ? "[INFO]" LMVE_LOG_HEAD_ fmt               \
   : (level) == 8 ? "[DEBUG]" LMVE_LOG_HEAD_ fmt              \
                  : LMVE_LOG_HEAD_ fmt)

// The bit is tested before any argument is evaluated; the file's base name is
// looked up only for lines that are written.
#define LMVE_LOG(level, fmt, ...)                                                           \
  do {                                                                                      \
    if (::lmve::LogPrintf::mLogLevel.load(::std::memory_order_relaxed) &                    \
        static_cast<int32_t>(level)) {                                                      \
      ::lmve::LogPrintf::logPrint(static_cast<unsigned int>(level),                         \
                                  LMVE_LOG_FORMAT_(static_cast<unsigned int>(level), fmt), \
                                  "LMVE", ::lmve::sourceBaseName(__FILE__), __LINE__,       \
                                  __func__, ##__VA_ARGS__);                                 \
    }                                                                                       \
  } while (0)

#define LMVE_LOGE(fmt, ...) LMVE_LOG(::lmve::LOG_LEVEL_ERROR, fmt, ##__VA_ARGS__)
#define LMVE_LOGW(fmt, ...) LMVE_LOG(::lmve::LOG_LEVEL_WARN, fmt, ##__VA_ARGS__)
#define LMVE_LOGI(fmt, ...) LMVE_LOG(::lmve::LOG_LEVEL_INFO, fmt, ##__VA_ARGS__)
#define LMVE_LOGD(fmt, ...) LMVE_LOG(::lmve::LOG_LEVEL_DEBUG, fmt, ##__VA_ARGS__)
