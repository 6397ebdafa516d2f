// Test buffers: a source whose last byte sits just before a PROT_NONE page,
// and a destination whose stride gaps and tail hold canary bytes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace resize_test {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t bytes) : bytes_(bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (bytes + page - 1) / page * page;
    total_ = body + page;
    void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap");
    base_ = static_cast<uint8_t*>(p);
    mprotect(base_ + body, page, PROT_NONE);
    data_ = base_ + body - bytes;
  }
  ~GuardedBuffer() { munmap(base_, total_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return bytes_; }

 private:
  size_t bytes_;
  size_t total_;
  uint8_t* base_;
  uint8_t* data_;
};

// Source image of h rows of stride bytes ending at a guard page: the last
// row is cut to its pixels so that any read past them faults.
struct GuardedImage {
  GuardedImage(int rowBytes, int h, int stride, uint32_t seed)
      : buf(static_cast<size_t>(stride) * (h - 1) + rowBytes), stride(stride) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < buf.size(); ++i) buf.data()[i] = static_cast<uint8_t>(rng());
  }
  GuardedBuffer buf;
  int stride;
  const uint8_t* data() { return buf.data(); }
};

constexpr uint8_t kCanary = 0xA7;

inline std::vector<uint8_t> canaryImage(int stride, int h) {
  return std::vector<uint8_t>(static_cast<size_t>(stride) * h + 32, kCanary);
}

// True when the bytes outside the first rowBytes of each row still hold
// the canary.
inline bool gapsIntact(const std::vector<uint8_t>& img, int rowBytes, int stride, int h) {
  for (int y = 0; y < h; ++y)
    for (int i = rowBytes; i < stride; ++i)
      if (img[static_cast<size_t>(y) * stride + i] != kCanary) return false;
  for (size_t i = static_cast<size_t>(stride) * h; i < img.size(); ++i)
    if (img[i] != kCanary) return false;
  return true;
}

}  // namespace resize_test
