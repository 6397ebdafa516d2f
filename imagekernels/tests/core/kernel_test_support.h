// Test buffers for kernel tests: an image whose last byte sits right before a
// PROT_NONE page (reads or writes past the end fault at once), with canary
// bytes in every stride gap and a seeded fill.
#pragma once

#include "GuardPageBuffer.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kts {

constexpr unsigned char kCanary = 0xA5;

class GuardedImage {
 public:
  // rowBytes bytes of pixels per row, height rows, stride bytes apart
  // (stride >= rowBytes). All bytes start as canaries.
  GuardedImage(int rowBytes, int height, int stride)
      : buf_(checkedSize(rowBytes, height, stride)), rowBytes_(rowBytes), height_(height), stride_(stride) {
    data_ = buf_.data();
    std::memset(data_, kCanary, buf_.size());
  }
  // Pixels width x height of ch elements of type T; stride in bytes (0 packed).
  template <typename T = unsigned char>
  static GuardedImage make(int width, int height, int ch, int stride = 0) {
    const int rb = width * ch * static_cast<int>(sizeof(T));
    return GuardedImage(rb, height, stride == 0 ? rb : stride);
  }
  GuardedImage(GuardedImage&&) noexcept = default;
  GuardedImage& operator=(GuardedImage&&) noexcept = default;
  GuardedImage(const GuardedImage&) = delete;
  GuardedImage& operator=(const GuardedImage&) = delete;

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  template <typename T>
  T* as() { return reinterpret_cast<T*>(data_); }
  // Start of the last row: the pointer to pass with a negative stride.
  unsigned char* lastRow() { return data_ + static_cast<size_t>(stride_) * (height_ - 1); }
  unsigned char* row(int y) { return data_ + static_cast<size_t>(stride_) * y; }
  const unsigned char* row(int y) const { return data_ + static_cast<size_t>(stride_) * y; }
  template <typename T>
  T at(int y, int i) const {  // element i of row y
    T v;
    std::memcpy(&v, row(y) + i * sizeof(T), sizeof(T));
    return v;
  }
  template <typename T>
  void set(int y, int i, T v) {
    std::memcpy(row(y) + i * sizeof(T), &v, sizeof(T));
  }
  int rowBytes() const { return rowBytes_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  size_t size() const { return buf_.size(); }

  // Seeded random pixel bytes; gaps keep their canaries.
  void fillRandom(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < height_; ++y)
      for (int i = 0; i < rowBytes_; ++i) row(y)[i] = static_cast<unsigned char>(rng() & 0xFF);
  }
  // Random values of type T in [lo, hi] per element.
  template <typename T>
  void fillRandomT(uint32_t seed, T lo, T hi) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long long> d(lo, hi);
    const int n = rowBytes_ / static_cast<int>(sizeof(T));
    for (int y = 0; y < height_; ++y)
      for (int i = 0; i < n; ++i) set<T>(y, i, static_cast<T>(d(rng)));
  }
  void fill(unsigned char v) {
    for (int y = 0; y < height_; ++y) std::memset(row(y), v, rowBytes_);
  }
  // True when every gap byte still holds the canary.
  bool gapsIntact() const {
    for (int y = 0; y + 1 < height_; ++y)
      for (int i = rowBytes_; i < stride_; ++i)
        if (row(y)[i] != kCanary) return false;
    return true;
  }
  // The pixel bytes, row after row, without gaps.
  std::vector<unsigned char> pixels() const {
    std::vector<unsigned char> v;
    v.reserve(static_cast<size_t>(rowBytes_) * height_);
    for (int y = 0; y < height_; ++y) v.insert(v.end(), row(y), row(y) + rowBytes_);
    return v;
  }
  void setPixels(const std::vector<unsigned char>& v) {
    for (int y = 0; y < height_; ++y) std::memcpy(row(y), v.data() + static_cast<size_t>(rowBytes_) * y, rowBytes_);
  }

 private:
  static size_t checkedSize(int rowBytes, int height, int stride) {
    if (rowBytes < 0 || height < 1 || stride < rowBytes) throw std::invalid_argument("GuardedImage");
    return static_cast<size_t>(stride) * static_cast<size_t>(height - 1) + static_cast<size_t>(rowBytes);
  }

  GuardPageBuffer buf_;
  unsigned char* data_ = nullptr;
  int rowBytes_ = 0, height_ = 0, stride_ = 0;
};

// First index where two byte vectors differ, or -1; handy in failure messages.
inline long firstDiff(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

// Reflect-101 fold of i on an axis of length n (repeated until inside).
inline int fold101(int i, int n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * n - 2 - i;
  return i;
}

}  // namespace kts
