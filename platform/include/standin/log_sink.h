// Test hook of the stand-in Android log: a sink that receives every line
// instead of standard error. Not part of the device interface.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*standin_log_sink)(int prio, const char* tag, const char* text, void* cookie);

// Installs a sink (null restores standard error).
void standin_log_set_sink(standin_log_sink sink, void* cookie);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <mutex>
#include <string>
#include <vector>

namespace standin {

struct LogLine {
  int prio;
  std::string tag;
  std::string text;
};

// Collects log lines for the lifetime of the object.
class LogCapture {
 public:
  LogCapture() { standin_log_set_sink(&LogCapture::sink, this); }
  ~LogCapture() { standin_log_set_sink(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
  }
  bool contains(const std::string& needle) const {
    for (const auto& l : lines())
      if (l.text.find(needle) != std::string::npos) return true;
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.clear();
  }

 private:
  static void sink(int prio, const char* tag, const char* text, void* cookie) {
    auto* self = static_cast<LogCapture*>(cookie);
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mLines.push_back({prio, tag ? tag : "", text ? text : ""});
  }
  mutable std::mutex mMutex;
  std::vector<LogLine> mLines;
};

}  // namespace standin
#endif
