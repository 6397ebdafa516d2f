#include "DevicePath.h"

#include <cstdlib>
#include <vector>

namespace lmve {

namespace {

bool hasDotDot(const std::string& path) {
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j - i == 2 && path.compare(i, 2, "..") == 0) return true;
    i = j + 1;
  }
  return false;
}

// Resolves "." and ".." the way the device would from its own "/": ".." at
// the top stays at the top, so the result never leaves the root.
std::string clampToRoot(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty() || path.back() == '/') out += "/";
  return out;
}

}  // namespace

std::string devicePath(const std::string& path) {
#ifdef __ANDROID__
  return path;
#else
  const char* root = std::getenv("LUMIVANE_DEVICE_ROOT");
  if (root == nullptr || root[0] == '\0' || path.empty() || path[0] != '/') return path;
  std::string mapped(root);
  // A trailing '/' on the root is dropped so the result has no doubled
  // separator; a root of "/" maps nothing.
  while (mapped.size() > 1 && mapped.back() == '/') mapped.pop_back();
  if (mapped == "/") return path;
  // Plain concatenation, except that ".." components are resolved first so a
  // path cannot climb out of the root.
  return mapped + (hasDotDot(path) ? clampToRoot(path) : path);
#endif
}

}  // namespace lmve
