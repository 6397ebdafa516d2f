// What both cache-reader fuzz targets share: the input as a file the readers
// can open, and little-endian fields read from it (bytes past the end read 0).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace ocltest {

// Path of an in-memory file that holds exactly the input.
inline const std::string& inputAsFile(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("cache_file", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  return path;
}

template <typename T>
T fieldAt(const uint8_t* data, size_t size, size_t at) {
  T value = 0;
  for (size_t i = 0; i < sizeof(T) && at + i < size; ++i) value |= T(data[at + i]) << (8 * i);
  return value;
}

}  // namespace ocltest
