// 10-bit P010 sample conversions.
#include <cstdint>

#include "ImageOperation.h"
#include "LogPrintf.h"
#include "SDKStatusCode.h"

namespace lmve {

namespace {

// Samples converted: (stride * scanLine * 3) / 32 steps of 8, the product
// taken as unsigned 32-bit; a remainder below 8 samples is not converted.
uint32_t sampleCount(uint32_t stride, uint32_t scanLine) {
  // Example: stride 1920 and scanLine 1088 give 1920 * 1088 * 3 = 6266880, divided by 32 that is
  // 195840 steps, so 1566720 samples. That is three quarters of stride * scanLine, rounded down to
  // a multiple of 8.
  const uint32_t steps = (stride * scanLine * 3u) / 32u;
  return steps * 8u;
}

// The two 8-bit converters share their checks and their error line.
bool nv12PairUsable(const uint16_t* p10, const uint8_t* nv12, uint32_t w, uint32_t h,
                    uint32_t stride, uint32_t scanLine, uint32_t p010Stride, uint32_t p010ScanLine) {
  // Every pointer and every size is checked only for zero. The count converted then rests on
  // p010Stride and p010ScanLine alone; w, h, stride and scanLine only pass this check.
  if (p10 && nv12 && w && h && stride && scanLine && p010Stride && p010ScanLine) return true;
  LMVE_LOG(LOG_LEVEL_ERROR,
           "error p10:%p nv12:%p w:%d h:%d stride:%d scanLine:%d p010Stride:%d p010ScanLine:%d",
           static_cast<const void*>(p10), static_cast<const void*>(nv12), w, h, stride, scanLine,
           p010Stride, p010ScanLine);
  return false;
}

// The two 16-bit converters share their checks and their error line.
bool p010PairUsable(const uint16_t* msb, const uint16_t* lsb, uint32_t w, uint32_t h,
                    uint32_t stride, uint32_t scanLine) {
  if (msb && lsb && w && h && stride && scanLine) return true;
  LMVE_LOG(LOG_LEVEL_ERROR, "error msb:%p lsb:%p w:%d h:%d stride:%d scanLine:%d",
           static_cast<const void*>(msb), static_cast<const void*>(lsb), w, h, stride, scanLine);
  return false;
}

}  // namespace

int p010MSB2nv12(uint16_t* p10, uint8_t* nv12, uint32_t w, uint32_t h, uint32_t stride,
                 uint32_t scanLine, uint32_t p010Stride, uint32_t p010ScanLine) {
  if (!nv12PairUsable(p10, nv12, w, h, stride, scanLine, p010Stride, p010ScanLine))
    return SDK_INPUT_ARGUMENT_ERR;
  const uint32_t n = sampleCount(p010Stride, p010ScanLine);
  // Keeps the top 8 bits of each 16-bit sample, so 0xABC0 becomes 0xAB. nv12 must hold n bytes and
  // p10 must hold n samples.
  for (uint32_t i = 0; i < n; ++i) nv12[i] = static_cast<uint8_t>(p10[i] >> 8);
  return SDK_SUCCESS;
}

int p010LSB2nv12(uint16_t* p10, uint8_t* nv12, uint32_t w, uint32_t h, uint32_t stride,
                 uint32_t scanLine, uint32_t p010Stride, uint32_t p010ScanLine) {
  if (!nv12PairUsable(p10, nv12, w, h, stride, scanLine, p010Stride, p010ScanLine))
    return SDK_INPUT_ARGUMENT_ERR;
  const uint32_t n = sampleCount(p010Stride, p010ScanLine);
  // Takes bits 2 to 9 of a value held in the low bits, so 0x3FF becomes 0xFF.
  for (uint32_t i = 0; i < n; ++i) nv12[i] = static_cast<uint8_t>((p10[i] >> 2) & 0xFF);
  return SDK_SUCCESS;
}

int p010MSB2LSB(uint16_t* msb, uint16_t* lsb, uint32_t w, uint32_t h, uint32_t stride,
                uint32_t scanLine) {
  if (!p010PairUsable(msb, lsb, w, h, stride, scanLine)) return SDK_INPUT_ARGUMENT_ERR;
  const uint32_t n = sampleCount(stride, scanLine);
  // Moves a value held in the top 10 bits down to the low bits, so 0xFFC0 becomes 0x3FF.
  for (uint32_t i = 0; i < n; ++i) lsb[i] = static_cast<uint16_t>(msb[i] >> 6);
  return SDK_SUCCESS;
}

int LSB2p010MSB(uint16_t* lsb, uint16_t* msb, uint32_t w, uint32_t h, uint32_t stride,
                uint32_t scanLine) {
  // The arguments are passed as msb then lsb, so the logged labels match the pointers.
  if (!p010PairUsable(msb, lsb, w, h, stride, scanLine)) return SDK_INPUT_ARGUMENT_ERR;
  const uint32_t n = sampleCount(stride, scanLine);
  // The reverse shift: 0x3FF becomes 0xFFC0, and bits shifted past 16 are dropped by the cast.
  for (uint32_t i = 0; i < n; ++i) msb[i] = static_cast<uint16_t>(lsb[i] << 6);
  return SDK_SUCCESS;
}

}  // namespace lmve
