// Test buffers: a source whose last byte sits just before a PROT_NONE page,
// and a destination whose stride gaps and tail hold canary bytes.
#pragma once

#include "GuardPageBuffer.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace resize_test {

// Source image of h rows of stride bytes ending at a guard page: the last
// row is cut to its pixels so that any read past them faults.
struct GuardedImage {
  GuardedImage(int rowBytes, int h, int stride, uint32_t seed)
      : buf(static_cast<size_t>(stride) * (h - 1) + rowBytes), stride(stride) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < buf.size(); ++i) buf.data()[i] = static_cast<uint8_t>(rng());
  }
  GuardPageBuffer buf;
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
