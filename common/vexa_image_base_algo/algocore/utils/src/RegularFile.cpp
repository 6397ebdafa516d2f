#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lmve {

FILE* openRegularFile(const char* path, RegularFileOpen* outcome) {
  struct stat status;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A socket cannot be opened at all; it is still no file to read.
    const bool exists = stat(path, &status) == 0;
    *outcome = exists && !S_ISREG(status.st_mode) ? RegularFileOpen::kNotRegular : RegularFileOpen::kOpenFailed;
    return nullptr;
  }
  // The kind is taken from what was opened, not from an earlier look at the
  // name, so a file swapped in between is still judged.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    *outcome = RegularFileOpen::kNotRegular;
    return nullptr;
  }
  FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    close(fd);
    *outcome = RegularFileOpen::kOpenFailed;
    return nullptr;
  }
  *outcome = RegularFileOpen::kOpened;
  return stream;
}

}  // namespace lmve
