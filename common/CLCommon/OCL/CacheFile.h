// Whole-file reads and the hand-over of read binaries, shared by the two
// cache-file readers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace MurelOCL {

// Files and binaries of 4 GiB or more are refused before anything is
// allocated for them.
constexpr uint64_t kCacheSizeLimit = uint64_t(1) << 32;

struct WholeFile {
  // kNotRegular: a FIFO, device, socket or folder, refused unread.
  enum Outcome { kRead, kOpenFailed, kNotRegular, kEmpty, kTooLarge, kNoMemory, kShortRead };
  Outcome outcome = kOpenFailed;
  long size = 0;       // what ftell reported
  size_t bytesRead = 0;
  std::vector<unsigned char> data;
};

// Opens `path` when it is a regular file, without waiting on it, takes its
// length from the end position and reads it whole with one read.
WholeFile readWholeFile(const char* path);

// Copies `ranges` (offset, size pairs already checked against `data`) into new
// byte vectors and appends them to `binaries`. Either every binary is
// appended or, when memory runs out, none is and false is returned.
bool appendBinaries(const std::vector<unsigned char>& data, const std::vector<std::pair<uint64_t, uint64_t>>& ranges,
                    std::vector<std::vector<unsigned char>>& binaries);

// fclose that also reports the write errors that only flushing reveals.
bool closeAfterWrite(FILE* file);

}  // namespace MurelOCL
