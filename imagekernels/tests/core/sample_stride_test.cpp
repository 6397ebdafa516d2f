// Entries whose samples are wider than a byte take byte strides: a stride
// that is not a whole number of samples would put every other row on a
// misaligned address, so it is refused before anything is read or written.
// Strides that are whole samples but not whole pixels stay accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel_test_support.h"
#include "qel/cpp/imgproc/smoothPatching_v01.h"
#include "qel/cpp/memory/copyRect_v01.h"
#include "qel/neon/imgproc/boxFilter_v01.h"

namespace {

using u16 = unsigned short;

struct WideEntry {
  const char* name;
  int srcRow, srcH, dstRow, dstH;  // row bytes, rows
  bool bottomUp;                   // the entry takes negative strides
  int (*call)(const unsigned char* s, unsigned char* d, int ss, int ds);
};

const WideEntry kEntries[] = {
    {"boxFilter 16-bit 11x11", 6 * 13, 13, 6 * 13, 13, true,
     [](const unsigned char* s, unsigned char* d, int ss, int ds) {
       return qel::neon::imgproc::boxFilter_v01<u16, u16, 3, 1, 11, qel::BorderType::Reflect101, true>(
           reinterpret_cast<const u16*>(s), reinterpret_cast<u16*>(d), 13, 13, ss, ds, nullptr);
     }},
    {"copyRect 16-bit", 2 * 20, 5, 2 * 24, 7, false,
     [](const unsigned char* s, unsigned char* d, int ss, int ds) {
       return qel::cpp::memory::copyRect_v01<u16, false>(reinterpret_cast<const u16*>(s), reinterpret_cast<u16*>(d),
                                                         20, 5, 24, 7, ss, ds, 9, 3, 4, 1, 6, 2);
     }},
    {"smoothPatching 16-bit", 2 * 3 * 8, 9, 2 * 3 * 16, 11, true,
     [](const unsigned char* s, unsigned char* d, int ss, int ds) {
       return qel::cpp::imgproc::smoothPatching_v01<u16, u16, 3, 1, false, qel::SmoothPatchingMode::Linear, 8, 8>(
           reinterpret_cast<const u16*>(s), reinterpret_cast<u16*>(d), 8, 9, 16, 11, ss, ds, 3, 1, 2);
     }},
};

struct StrideCase {
  int srcPad, dstPad;  // bytes after each row
  bool srcUp, dstUp;   // negative stride
  int expect;
};

const StrideCase kStrides[] = {
    {1, 0, false, false, SDK_INVALID_ARGUMENT_ERR}, {0, 3, false, false, SDK_INVALID_ARGUMENT_ERR},
    {5, 1, false, false, SDK_INVALID_ARGUMENT_ERR}, {1, 0, true, false, SDK_INVALID_ARGUMENT_ERR},
    {0, 1, false, true, SDK_INVALID_ARGUMENT_ERR},  {3, 3, true, true, SDK_INVALID_ARGUMENT_ERR},
    {2, 4, false, false, SDK_SUCCESS},              {4, 2, true, true, SDK_SUCCESS},
};

TEST(WideSampleStride, OddByteStrideIsRefusedWithNothingWritten) {
  for (const WideEntry& e : kEntries) {
    for (const StrideCase& c : kStrides) {
      if ((c.srcUp || c.dstUp) && !e.bottomUp) continue;
      const std::string what = std::string(e.name) + " pads " + std::to_string(c.srcPad) + "," +
                               std::to_string(c.dstPad) + (c.srcUp ? " src up" : "") + (c.dstUp ? " dst up" : "");
      kts::GuardedImage src(e.srcRow, e.srcH, e.srcRow + c.srcPad), dst(e.dstRow, e.dstH, e.dstRow + c.dstPad);
      // Odd row counts keep the images' first and last rows on whole samples.
      ASSERT_EQ(reinterpret_cast<uintptr_t>(src.data()) % 2, 0u) << what;
      ASSERT_EQ(reinterpret_cast<uintptr_t>(dst.data()) % 2, 0u) << what;
      src.fillRandom(3);
      dst.fillRandom(4);
      const std::vector<unsigned char> before(dst.data(), dst.data() + dst.size());
      const int rc = e.call(c.srcUp ? src.lastRow() : src.data(), c.dstUp ? dst.lastRow() : dst.data(),
                            c.srcUp ? -src.stride() : src.stride(), c.dstUp ? -dst.stride() : dst.stride());
      EXPECT_EQ(rc, c.expect) << what;
      if (c.expect != SDK_SUCCESS) {
        EXPECT_TRUE(std::equal(before.begin(), before.end(), dst.data())) << what << ": destination written";
      }
      EXPECT_TRUE(dst.gapsIntact()) << what;
    }
  }
}

}  // namespace
