// Lays out files under the host's device root, at the places a device keeps
// them: vyra_device_root_layout <root> <file> <device path> [<file> <device path>...]
// Every device path goes through lmve::devicePath, as the library's own reads
// do, so the files land exactly where the library will look.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "DevicePath.h"

namespace {

bool makeDirs(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeDirs(dir.substr(0, slash))) return false;
  return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

bool copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  const std::string tmp = to + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << in.rdbuf();
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), to.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc - 2) % 2 != 0) {
    std::fprintf(stderr, "usage: %s <root> [<file> <device path>]...\n", argv[0]);
    return 2;
  }
  if (setenv("LUMIVANE_DEVICE_ROOT", argv[1], 1) != 0) return 1;
  for (int i = 2; i < argc; i += 2) {
    const std::string target = lmve::devicePath(argv[i + 1]);
    const size_t slash = target.find_last_of('/');
    if (slash != std::string::npos && !makeDirs(target.substr(0, slash))) {
      std::fprintf(stderr, "cannot make the folder of %s\n", target.c_str());
      return 1;
    }
    if (!copyFile(argv[i], target)) {
      std::fprintf(stderr, "cannot copy %s to %s\n", argv[i], target.c_str());
      return 1;
    }
  }
  return 0;
}
