// A temporary folder removed with its files at the end of a test.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace basetest {

// Creates a unique directory under /tmp on construction and deletes it recursively on destruction.
// Copying is disabled so only one object deletes a given directory.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/lmve_base_XXXXXX";
    const char* made = mkdtemp(tmpl);
    // If mkdtemp fails the path is empty; file("f") then yields "/f", and removeAll skips the
    // empty path.
    mPath = made ? made : "";
  }
  ~TempDir() { removeAll(mPath); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return mPath; }
  std::string file(const std::string& name) const { return mPath + "/" + name; }

  void write(const std::string& name, const std::string& content) const {
    FILE* f = std::fopen(file(name).c_str(), "wb");
    // A file that cannot be opened is left unwritten with no error reported.
    if (!f) return;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  std::string read(const std::string& name) const {
    std::string out;
    FILE* f = std::fopen(file(name).c_str(), "rb");
    // A missing file reads as an empty string, the same as an empty file.
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
  }
  bool exists(const std::string& name) const {
    struct stat st;
    return stat(file(name).c_str(), &st) == 0;
  }
  unsigned mode(const std::string& name) const {
    struct stat st;
    // Keeps the permission bits including setuid, setgid and sticky; a missing file gives 0.
    return stat(file(name).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

 private:
  static void removeAll(const std::string& dir) {
    if (dir.empty()) return;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string p = dir + "/" + n;
        struct stat st;
        // lstat makes a symbolic link get unlinked itself rather than followed into a directory.
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
          removeAll(p);
        else
          unlink(p.c_str());
      }
      closedir(d);
    }
    // rmdir removes only an empty directory, so it runs after the entries are gone.
    rmdir(dir.c_str());
  }
  std::string mPath;
};

}  // namespace basetest
