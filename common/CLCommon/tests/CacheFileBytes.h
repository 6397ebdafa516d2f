// The two cache-file layouts written out byte by byte, as the tests expect
// them: little-endian fields, no padding.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ocltest {

inline void appendLE(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Version words, count, reserved 0, one size per binary, then the binaries.
inline std::string programsFile(const uint32_t (&version)[4], const std::vector<std::string>& binaries) {
  std::string out;
  for (uint32_t word : version) appendLE(out, word, 4);
  appendLE(out, binaries.size(), 4);
  appendLE(out, 0, 4);
  for (const auto& binary : binaries) appendLE(out, binary.size(), 4);
  for (const auto& binary : binaries) out += binary;
  return out;
}

// Version, count, (offset, size) pairs laid out in order, then the binaries.
inline std::string binaryCacheFile(uint64_t version, const std::vector<std::string>& binaries) {
  std::string out;
  appendLE(out, version, 8);
  appendLE(out, binaries.size(), 8);
  uint64_t offset = 16 + 16 * binaries.size();
  for (const auto& binary : binaries) {
    appendLE(out, offset, 8);
    appendLE(out, binary.size(), 8);
    offset += binary.size();
  }
  for (const auto& binary : binaries) out += binary;
  return out;
}

inline std::vector<std::vector<unsigned char>> byteVectors(const std::vector<std::string>& texts) {
  std::vector<std::vector<unsigned char>> out;
  for (const auto& text : texts) out.emplace_back(text.begin(), text.end());
  return out;
}

}  // namespace ocltest
