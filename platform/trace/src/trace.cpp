#include "trace.h"

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Recording is bounded so a long-running process does not grow without end.
constexpr size_t kMaxRecords = 1u << 16;

struct Recorder {
  std::mutex lock;
  std::vector<std::pair<unsigned long, std::string>> labels;
  int ends = 0;
};

Recorder& recorder() {
  static Recorder r;
  return r;
}

}  // namespace

// The device's call is C and never throws: a record that cannot be stored is
// dropped without a word.
extern "C" void trace_begin(unsigned long tag, const char* label) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> g(r.lock);
  if (r.labels.size() >= kMaxRecords) return;
  try {
    r.labels.emplace_back(tag, label ? label : "");
  } catch (...) {
  }
}

extern "C" void trace_end(unsigned long /*tag*/) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> g(r.lock);
  ++r.ends;
}

extern "C" int trace_standin_count(void) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> g(r.lock);
  return static_cast<int>(r.labels.size());
}

extern "C" unsigned long trace_standin_label(int i, char* buf, int len) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> g(r.lock);
  if (i < 0 || static_cast<size_t>(i) >= r.labels.size()) {
    if (buf && len > 0) buf[0] = '\0';
    return 0;
  }
  if (buf && len > 0) {
    const std::string& s = r.labels[i].second;
    size_t n = std::min(s.size(), static_cast<size_t>(len - 1));
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
  }
  return r.labels[i].first;
}

extern "C" int trace_standin_end_count(void) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> g(r.lock);
  return r.ends;
}

extern "C" void trace_standin_reset(void) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> g(r.lock);
  r.labels.clear();
  r.ends = 0;
}
