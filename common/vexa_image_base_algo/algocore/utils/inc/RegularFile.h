// Opening a file that comes from outside for reading, without waiting on it:
// an ordinary open of a FIFO that has no writer blocks for ever.
#pragma once

#include <cstdio>

namespace lmve {

enum class RegularFileOpen {
  kOpened,
  kOpenFailed,  // missing, unreadable, or no stream could be made
  kNotRegular,  // a FIFO, device, socket or folder: refused unread
};

// Opens `path` with mode "rb" when it is a regular file; null otherwise, with
// the reason in `outcome`.
FILE* openRegularFile(const char* path, RegularFileOpen* outcome);

}  // namespace lmve
