/*
 * Serves Android system properties from a name-keyed map behind one mutex. The map is filled on
 * first use from the file named in LUMIVANE_PROPERTIES. Setting a property creates or replaces its
 * value and bumps its serial. Lookups return pointers into map nodes, which std::map never moves,
 * so they stay valid until that key is erased or the store is cleared. foreach snapshots those
 * pointers and then calls back without the lock, and read_callback copies the fields under the
 * lock before calling.
 */
#include <sys/system_properties.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "standin/properties.h"

// A prop_info is simply a stable pointer to a map node.
struct prop_info {
  std::string name;
  std::string value;
  // Counts __system_property_set calls on this key; values loaded from the file stay at 0.
  uint32_t serial = 0;
};

namespace {

struct Store {
  std::mutex mutex;
  std::map<std::string, prop_info> props;

  Store() { loadFile(); }

  void loadFile() {
    const char* path = std::getenv("LUMIVANE_PROPERTIES");
    // Without the variable, or with it empty, the store starts empty.
    if (!path || !*path) return;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      // Blank lines, lines beginning with #, and lines without = are skipped.
      if (line.empty() || line[0] == '#') continue;
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      auto trim = [](std::string s) {
        const char* ws = " \t\r\n";
        s.erase(0, s.find_first_not_of(ws));
        // An all-blank string ends up empty; "  a.b = x y \r" gives key "a.b" and value "x y".
        s.erase(s.find_last_not_of(ws) + 1);
        return s;
      };
      std::string key = trim(line.substr(0, eq));
      std::string value = trim(line.substr(eq + 1));
      if (key.empty()) continue;
      // A key repeated in the file keeps its last value.
      prop_info& pi = props[key];
      pi.name = key;
      // File values are cut to PROP_VALUE_MAX - 1 characters instead of being rejected.
      pi.value = value.substr(0, PROP_VALUE_MAX - 1);
    }
  }
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

extern "C" int __system_property_get(const char* name, char* value) {
  if (!value) return 0;
  // The output is emptied first, so a missing name or key leaves an empty string and returns 0.
  value[0] = '\0';
  if (!name) return 0;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.props.find(name);
  if (it == s.props.end()) return 0;
  size_t n = it->second.value.size();
  if (n > PROP_VALUE_MAX - 1) n = PROP_VALUE_MAX - 1;
  std::memcpy(value, it->second.value.data(), n);
  value[n] = '\0';
  return static_cast<int>(n);
}

extern "C" int __system_property_set(const char* key, const char* value) {
  if (!key || !value) return -1;
  // Rejects any value that would not fit with its terminator, leaving the old value in place.
  if (std::strlen(value) >= PROP_VALUE_MAX) return -1;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  prop_info& pi = s.props[key];
  pi.name = key;
  pi.value = value;
  ++pi.serial;
  return 0;
}

extern "C" const prop_info* __system_property_find(const char* name) {
  if (!name) return nullptr;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.props.find(name);
  return it == s.props.end() ? nullptr : &it->second;
}

extern "C" int __system_property_foreach(void (*propfn)(const prop_info*, void*), void* cookie) {
  if (!propfn) return -1;
  Store& s = store();
  // Snapshot the nodes so the callback may read properties without deadlock.
  std::vector<const prop_info*> nodes;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Pointers stay valid after unlocking unless a key is erased or the store cleared during the
    // callbacks.
    for (auto& kv : s.props) nodes.push_back(&kv.second);
  }
  for (const prop_info* pi : nodes) propfn(pi, cookie);
  return 0;
}

extern "C" void __system_property_read_callback(
    const prop_info* pi, void (*callback)(void*, const char*, const char*, uint32_t), void* cookie) {
  if (!pi || !callback) return;
  std::string name, value;
  uint32_t serial;
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    name = pi->name;
    value = pi->value;
    serial = pi->serial;
  }
  callback(cookie, name.c_str(), value.c_str(), serial);
}

extern "C" int standin_property_clear(const char* key) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!key) {
    s.props.clear();
    return 0;
  }
  // Returns -1 when the key was not present; a null key empties the whole store.
  return s.props.erase(key) ? 0 : -1;
}
