#include "FileOperation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "ALGOGalloc.h"
#include "LogPrintf.h"
#include "SDKStatusCode.h"

namespace lmve {

namespace {

// Files the library creates are readable by all, writable by the owner only.
constexpr mode_t kCreateMode = 0644;

bool badTransfer(const void* buffer, int size) { return size < 0 || (buffer == nullptr && size > 0); }

// One write() of exactly size bytes through a descriptor opened with flags.
int writeWithFlags(const char* path, void* buffer, int size, int flags) {
  if (badTransfer(buffer, size)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "invalid buffer %p size %d", buffer, size);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  int fd = path ? open(path, flags, kCreateMode) : -1;
  if (fd < 0) {
    LMVE_LOG(LOG_LEVEL_ERROR, "not find path %s", path ? path : "(null)");
    return SDK_FILE_EXIST_ERR;
  }
  ssize_t written = write(fd, buffer, static_cast<size_t>(size));
  close(fd);
  if (written != size) {
    LMVE_LOG(LOG_LEVEL_ERROR, "write size is not equal need size %ld %d",
             static_cast<long>(written), size);
    return SDK_FILE_NO_WRITE_PERMISSION_ERR;
  }
  return SDK_SUCCESS;
}

// fopen's own creation mode follows the umask; open the descriptor ourselves
// so a created file is 0644 whatever the process umask.
FILE* openStream(const char* path, int flags, const char* mode) {
  if (path == nullptr) return nullptr;
  int fd = open(path, flags, kCreateMode);
  if (fd < 0) return nullptr;
  FILE* fp = fdopen(fd, mode);
  if (fp == nullptr) close(fd);
  return fp;
}

int fwriteWith(FILE* fp, const char* path, void* data, int size) {
  if (fp == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "not find path %s", path ? path : "(null)");
    return SDK_FILE_EXIST_ERR;
  }
  size_t written = size > 0 ? std::fwrite(data, 1, static_cast<size_t>(size), fp) : 0;
  std::fflush(fp);
  std::fclose(fp);
  if (written < static_cast<size_t>(size)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "write size is not equal need size");
    return SDK_FILE_NO_WRITE_PERMISSION_ERR;
  }
  return SDK_SUCCESS;
}

bool endsWith(const char* name, const char* suffix) {
  size_t n = std::strlen(name);
  size_t s = suffix ? std::strlen(suffix) : 0;
  return n >= s && std::memcmp(name + n - s, suffix ? suffix : "", s) == 0;
}

// Hands take() each entry of directory ending with suffix, in directory order
// ("." and ".." skipped); false when the directory cannot be opened. The
// directory is closed also when take() throws.
template <typename Take>
bool forEachName(const char* directory, const char* suffix, Take take) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(directory ? opendir(directory) : nullptr, closedir);
  if (!dir) return false;
  while (struct dirent* entry = readdir(dir.get())) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    if (endsWith(entry->d_name, suffix)) take(entry->d_name);
  }
  return true;
}

// The listing's status: every matching name stored by take(), or, when one
// cannot be stored, none (dropAll() empties the list) and
// SDK_MEMORY_ALLOCATE_ERR.
template <typename Take, typename DropAll>
int listNames(const char* directory, const char* suffix, Take take, DropAll dropAll) {
  bool listed = false;
  try {
    listed = forEachName(directory, suffix, take);
  } catch (const std::bad_alloc&) {
    dropAll();
    LMVE_LOG(LOG_LEVEL_ERROR, "the path = %s cannot be listed: out of memory", directory);
    return SDK_MEMORY_ALLOCATE_ERR;
  }
  return listed ? SDK_SUCCESS : SDK_FILE_EXIST_ERR;
}

// Logged by the public function itself, whose name the line carries.
#define LMVE_LOG_UNLISTED(status, directory)                                 \
  do {                                                                       \
    if ((status) == SDK_FILE_EXIST_ERR)                                      \
      LMVE_LOG(LOG_LEVEL_ERROR, "the path = %s file is not exist",           \
               (directory) ? (directory) : "(null)");                        \
  } while (0)

}  // namespace

int readFile(const char* path, void* buffer, int size) {
  if (badTransfer(buffer, size)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "invalid buffer %p size %d", buffer, size);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  // A read never creates the file it was asked for.
  int fd = path ? open(path, O_RDONLY) : -1;
  if (fd < 0) {
    LMVE_LOG(LOG_LEVEL_ERROR, "err: not find path %s", path ? path : "(null)");
    return SDK_FILE_EXIST_ERR;
  }
  ssize_t got = read(fd, buffer, static_cast<size_t>(size));
  close(fd);
  if (got != size) {
    LMVE_LOG(LOG_LEVEL_ERROR, "read size is not equal need size %ld %d", static_cast<long>(got),
             size);
    return SDK_FILE_NO_WRITE_PERMISSION_ERR;
  }
  return SDK_SUCCESS;
}

int writeFile(const char* path, void* buffer, int size) {
  return writeWithFlags(path, buffer, size, O_RDWR | O_CREAT);
}

int writeFileAdd(const char* path, void* buffer, int size) {
  return writeWithFlags(path, buffer, size, O_RDWR | O_CREAT | O_APPEND);
}

int freadFile(const char* path, void* buffer, int size) {
  if (badTransfer(buffer, size)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "invalid buffer %p size %d", buffer, size);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  FILE* fp = path ? std::fopen(path, "rb") : nullptr;
  if (fp == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "not find path %s", path ? path : "(null)");
    return SDK_FILE_EXIST_ERR;
  }
  size_t got = size > 0 ? std::fread(buffer, 1, static_cast<size_t>(size), fp) : 0;
  std::fclose(fp);
  if (got < static_cast<size_t>(size)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "read size is not equal need size realreadSize %ld readSize %d",
             static_cast<long>(got), size);
    return SDK_FILE_NO_WRITE_PERMISSION_ERR;
  }
  LMVE_LOG(LOG_LEVEL_INFO, "read buffer success");
  return SDK_SUCCESS;
}

int fwriteFile(const char* path, void* data, int size) {
  if (badTransfer(data, size)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "invalid buffer %p size %d", data, size);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  return fwriteWith(openStream(path, O_RDWR | O_CREAT | O_TRUNC, "wb+"), path, data, size);
}

int fwriteFileAdd(const char* path, void* data, int size) {
  if (badTransfer(data, size)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "invalid buffer %p size %d", data, size);
    return SDK_INPUT_ARGUMENT_ERR;
  }
  return fwriteWith(openStream(path, O_RDWR | O_CREAT | O_APPEND, "a+"), path, data, size);
}

char* freadFile(const char* path, int& length) {
  length = 0;
  FILE* fp = path ? std::fopen(path, "rb") : nullptr;
  if (fp == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "not find path %s", path ? path : "(null)");
    return nullptr;
  }
  long end = -1;
  if (std::fseek(fp, 0, SEEK_END) == 0) end = std::ftell(fp);
  // Files beyond an int's range cannot be described by length.
  length = (end < 0 || end > INT_MAX - 1) ? 0 : static_cast<int>(end);
  LMVE_LOG(LOG_LEVEL_INFO, "read_size %d", length);
  if (length <= 0) {
    std::fclose(fp);
    LMVE_LOG(LOG_LEVEL_ERROR, "readSize:%d", length);
    return nullptr;
  }
  char* buffer = static_cast<char*>(
      Native::malloc(static_cast<size_t>(length) + 1, LMVE_FILENAME, __LINE__));
  if (buffer == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "malloc buffer failed!");
    std::fclose(fp);
    return nullptr;
  }
  std::rewind(fp);
  size_t got = std::fread(buffer, 1, static_cast<size_t>(length), fp);
  std::fflush(fp);
  if (got < static_cast<size_t>(length)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "read size is not equal need size realreadSize %ld readSize %d",
             static_cast<long>(got), length);
    // The file shrank under us: report what was read, zero the rest.
    std::memset(buffer + got, 0, static_cast<size_t>(length) - got);
    length = static_cast<int>(got);
  } else {
    LMVE_LOG(LOG_LEVEL_INFO, "read buffer success");
  }
  buffer[length] = '\0';
  std::fclose(fp);
  return buffer;
}

int getFileNames(const char* directory, std::vector<std::string>& names, const char* suffix) {
  names.clear();
  const int status = listNames(
      directory, suffix, [&](const char* name) { names.emplace_back(name); }, [&] { names.clear(); });
  LMVE_LOG_UNLISTED(status, directory);
  return status;
}

int getFiles(const char* directory, std::vector<char*>& names, const char* suffix) {
  names.clear();
  // readdir's storage dies with the directory; hand out copies.
  const int status = listNames(
      directory, suffix,
      [&](const char* name) {
        char* copy = strdup(name);
        // A name left out would be a listing that lies.
        if (!copy) throw std::bad_alloc();
        try {
          names.push_back(copy);
        } catch (...) {
          free(copy);
          throw;
        }
      },
      [&] {
        for (char* copy : names) free(copy);
        names.clear();
      });
  LMVE_LOG_UNLISTED(status, directory);
  return status;
}

namespace {
// Hits of text in entry at the start positions 0 .. len(entry) - n - 1.
int countHits(const char* entry, const char* text, bool firstOnly) {
  if (entry == nullptr || text == nullptr) return 0;
  size_t len = std::strlen(entry);
  size_t n = std::strlen(text);
  if (len <= n) return 0;
  int hits = 0;
  for (size_t i = 0; i + n < len; ++i) {
    if (std::strncmp(entry + i, text, n) == 0) {
      ++hits;
      if (firstOnly) break;
    }
  }
  return hits;
}
}  // namespace

int isSubsetSource(std::vector<char*>& list, const char* text) {
  for (size_t i = 0; i < list.size(); ++i)
    if (countHits(list[i], text, true) > 0) return static_cast<int>(i);
  return -1;
}

int getSubsetSourceNumber(std::vector<char*>& list, const char* text) {
  int total = 0;
  for (char* entry : list) total += countHits(entry, text, false);
  return total;
}

int split(char* text, char** tokens, const char* delimiters) {
  if (tokens == nullptr) return 0;
  // strtok(nullptr) would resume an earlier text: never pass it a null text.
  if (text == nullptr || delimiters == nullptr) {
    tokens[0] = nullptr;
    return 1;
  }
  int count = 0;
  tokens[count++] = std::strtok(text, delimiters);
  if (tokens[0] == nullptr) return count;
  while (count < 64) {
    char* token = std::strtok(nullptr, delimiters);
    tokens[count++] = token;
    if (token == nullptr) break;
  }
  return count;
}

}  // namespace lmve
