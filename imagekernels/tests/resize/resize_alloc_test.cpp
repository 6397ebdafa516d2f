// Scratch allocation failures: the public entry returns
// SDK_MEMORY_ALLOCATE_ERR, writes nothing and leaks nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "GuardPageBuffer.h"
#include "qel/neon/imgproc/resize_v01.h"

// The replacements below pair array new with scalar delete on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// Only the array new whose sequence number from gCalls equals this value throws; every call before
// and after it succeeds.
std::atomic<long> gFailAt{-1};  // fail the k-th array new from now on; -1: never
// Counts every array new, including the one that throws.
std::atomic<long> gCalls{0};
// Array allocations not yet freed. It rises only on success and falls on each non-null delete[],
// so an equal value before and after a failing call means nothing leaked.
std::atomic<long> gLive{0};
}  // namespace

// A global replacement for the whole test binary. std::vector buffers go through std::allocator,
// which calls scalar ::operator new, so they do not move these counters.
void* operator new[](std::size_t n) {
  // The index is taken before the failure check, so a failed call still advances the count and the
  // next allocation's number stays predictable.
  const long k = gCalls.fetch_add(1);
  if (gFailAt.load() >= 0 && k == gFailAt.load()) throw std::bad_alloc();
  // Delegates to scalar new, and delete[] below releases with scalar delete, so the two stay
  // paired.
  void* p = ::operator new(n);
  gLive.fetch_add(1);
  return p;
}
void operator delete[](void* p) noexcept {
  if (p) {
    gLive.fetch_sub(1);
    ::operator delete(p);
  }
}
// Forwards the sized form so that sized deallocation also lowers gLive.
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace {

using namespace qel::neon::imgproc;
using qel::InterpMode;
using qel::NormalizationType;

// Entry wrappers with one signature, passing 0 for both trailing stride arguments.
int rgba(const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh) {
  return resize_v01<unsigned char, unsigned char, qel::RGBAFormat::RGBA, InterpMode::Bilinear,
                    float, 0, NormalizationType::None, NormalizationType::None>(s, d, sw, sh, dw,
                                                                                dh, 0, 0);
}
int gray(const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh) {
  return resize_v01<unsigned char, unsigned char, InterpMode::Bilinear, float, 0,
                    NormalizationType::None, NormalizationType::None>(s, d, sw, sh, dw, dh, 0, 0);
}
int rgb(const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh) {
  return resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB, InterpMode::Bilinear,
                    float, 0, NormalizationType::None, NormalizationType::None>(s, d, sw, sh, dw,
                                                                                dh, 0, 0);
}

// Same as rgb but with InterpMode::Area.
int area(const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh) {
  return resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB, InterpMode::Area, float, 0,
                    NormalizationType::None, NormalizationType::None>(s, d, sw, sh, dw, dh, 0, 0);
}

struct Case {
  int sw, sh, dw, dh;
  bool overlap;  // destination placed over the source block
};

TEST(AllocationFailure, EveryScratchAllocationFailsCleanly) {
  // Height kept (four tables), height enlarged (five with the cache), and an
  // overlapping source (its copy first).
  const Case cases[] = {{13, 9, 7, 5, false}, {7, 5, 13, 9, false}, {7, 5, 13, 9, true}};
  for (const auto& c : cases) {
    // One block holds a 4-channel source and destination plus 64 spare bytes; 13x9 to 7x5 gives 4
    // * (117 + 35) + 64 = 672.
    std::vector<uint8_t> buf(static_cast<size_t>(4) * (c.sw * c.sh + c.dw * c.dh) + 64);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 7);
    uint8_t* src = buf.data();
    // In the overlap case the destination starts 8 bytes into the source; otherwise it follows the
    // source after a 16-byte gap.
    uint8_t* dst = c.overlap ? buf.data() + 8 : buf.data() + 4 * c.sw * c.sh + 16;
    // Count the allocations of a successful call.
    std::vector<uint8_t> probe = buf;
    const long before = gCalls.load();
    // The counting call runs on probe so buf keeps its original bytes; the destination offset is
    // re-based onto probe.
    ASSERT_EQ(rgba(probe.data(), probe.data() + (dst - buf.data()), c.sw, c.sh, c.dw, c.dh),
              SDK_SUCCESS);
    const long total = gCalls.load() - before;
    ASSERT_GE(total, 4);
    for (long k = 0; k < total; ++k) {
      std::vector<uint8_t> copy = buf;
      const long live = gLive.load();
      // The next call's allocations are numbered from gCalls onward, so adding k fails exactly its
      // k-th (0-based) one, after k earlier ones have succeeded and must be freed.
      gFailAt = gCalls.load() + k;
      const int rc = rgba(copy.data(), copy.data() + (dst - buf.data()), c.sw, c.sh, c.dw, c.dh);
      // Reset at once so the assertions that follow can allocate.
      gFailAt = -1;
      EXPECT_EQ(rc, SDK_MEMORY_ALLOCATE_ERR) << "allocation " << k;
      // The whole block must be unchanged, source and destination alike, so no partial output may
      // be written before the failure.
      EXPECT_EQ(copy, buf) << "allocation " << k;
      EXPECT_EQ(gLive.load(), live) << "allocation " << k;
    }
    (void)src;
  }
}

// The gray and RGB entries catch the same failures (every table, both
// kernels).
TEST(AllocationFailure, GrayAndRgbEntriesFailCleanly) {
  using Fn = int (*)(const uint8_t*, uint8_t*, int, int, int, int);
  const Fn entries[] = {gray, rgb};
  const Case cases[] = {{13, 9, 7, 5, false}, {7, 5, 13, 9, false}};
  for (Fn fn : entries) {
    for (const auto& c : cases) {
      // 4 * sw * sh bytes is enough for each of the 1- and 3-channel entries.
      std::vector<uint8_t> src(static_cast<size_t>(4) * c.sw * c.sh, 9);
      const std::vector<uint8_t> before(static_cast<size_t>(4) * c.dw * c.dh, 0x3C);
      std::vector<uint8_t> dst = before;
      const long start = gCalls.load();
      ASSERT_EQ(fn(src.data(), dst.data(), c.sw, c.sh, c.dw, c.dh), SDK_SUCCESS);
      const long total = gCalls.load() - start;
      ASSERT_GE(total, 4);
      for (long k = 0; k < total; ++k) {
        // Restores the destination before each try so every comparison starts from the same bytes.
        dst = before;
        const long live = gLive.load();
        gFailAt = gCalls.load() + k;
        const int rc = fn(src.data(), dst.data(), c.sw, c.sh, c.dw, c.dh);
        gFailAt = -1;
        EXPECT_EQ(rc, SDK_MEMORY_ALLOCATE_ERR) << "allocation " << k;
        EXPECT_EQ(dst, before) << "allocation " << k;
        EXPECT_EQ(gLive.load(), live) << "allocation " << k;
      }
    }
  }
}

// The window kernels' tables (five, six with the row cache) fail the same
// way through every entry that reaches them, the area road's included.
TEST(AllocationFailure, WindowKernelTablesFailCleanly) {
  using Fn = int (*)(const uint8_t*, uint8_t*, int, int, int, int);
  struct WindowCase {
    Fn fn;
    int sw, sh, dw, dh;
  };
  const WindowCase cases[] = {
      {gray, 70, 9, 40, 5},  {gray, 70, 5, 40, 9},  {gray, 40, 5, 70, 5},   {rgb, 100, 9, 30, 5},
      {rgb, 70, 5, 40, 9},   {rgba, 70, 9, 40, 5},  {rgba, 40, 5, 70, 9},   {rgba, 300, 4, 19, 3},
      {area, 40, 5, 70, 5},  {area, 40, 5, 40, 9},  {area, 301, 6, 412, 6}};
  for (const auto& c : cases) {
    std::vector<uint8_t> src(static_cast<size_t>(4) * c.sw * c.sh);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 5 + 3);
    const std::vector<uint8_t> before(static_cast<size_t>(4) * c.dw * c.dh, 0x5A);
    std::vector<uint8_t> dst = before;
    const long start = gCalls.load();
    ASSERT_EQ(c.fn(src.data(), dst.data(), c.sw, c.sh, c.dw, c.dh), SDK_SUCCESS);
    const long total = gCalls.load() - start;
    // A taller output adds the row cache: 6 allocations, otherwise 5. E.g. {area, 40, 5, 40, 9}
    // expects 6 and {gray, 40, 5, 70, 5} expects 5.
    const bool enlarged = c.sh < c.dh;
    ASSERT_EQ(total, enlarged ? 6 : 5) << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh;
    for (long k = 0; k < total; ++k) {
      dst = before;
      const long live = gLive.load();
      gFailAt = gCalls.load() + k;
      const int rc = c.fn(src.data(), dst.data(), c.sw, c.sh, c.dw, c.dh);
      gFailAt = -1;
      EXPECT_EQ(rc, SDK_MEMORY_ALLOCATE_ERR) << "allocation " << k;
      EXPECT_EQ(dst, before) << "allocation " << k;
      EXPECT_EQ(gLive.load(), live) << "allocation " << k;
    }
  }
}

// A destination over a padded, bottom-up source whose last row ends at a
// guard page: the copy aside and every table after it may fail, through
// every entry.
TEST(AllocationFailure, OverlapCopyOfEveryEntryFailsCleanly) {
  using Fn = int (*)(const uint8_t*, uint8_t*, int, int, int, int, int, int);
  struct EntryCase {
    int ch;
    Fn fn;
  };
  using qel::RGBAFormat;
  using qel::RGBFormat;
  const EntryCase entries[] = {
      {1,
       [](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
         return resize_v01<unsigned char, unsigned char, InterpMode::Bilinear, float, 0,
                           NormalizationType::None, NormalizationType::None>(s, d, sw, sh, dw, dh,
                                                                             ss, ds);
       }},
      {3,
       [](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
         return resize_v01<unsigned char, unsigned char, RGBFormat::RGB, InterpMode::Bilinear,
                           float, 0, NormalizationType::None, NormalizationType::None>(
             s, d, sw, sh, dw, dh, ss, ds);
       }},
      {4,
       [](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
         return resize_v01<unsigned char, unsigned char, RGBAFormat::RGBA, InterpMode::Bilinear,
                           float, 0, NormalizationType::None, NormalizationType::None>(
             s, d, sw, sh, dw, dh, ss, ds);
       }},
      {3,
       [](const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
         return resize_v01<unsigned char, unsigned char, RGBFormat::RGB, InterpMode::Area, float,
                           0, NormalizationType::None, NormalizationType::None>(s, d, sw, sh, dw,
                                                                                dh, ss, ds);
       }},
  };
  const int sw = 8, sh = 4, dw = 11, dh = 7;
  for (const EntryCase& e : entries) {
    // Source rows are padded by 64 bytes; destination rows are packed tight.
    const int ss = sw * e.ch + 64, dRow = dw * e.ch;
    const size_t sExt = static_cast<size_t>(sh - 1) * ss + sw * e.ch;
    const size_t dExt = static_cast<size_t>(dh - 1) * dRow + dRow;
    // Example ch = 4: ss = 96, sExt = 3 * 96 + 32 = 320, dExt = 7 * 44 = 308, so lead = 8 and the
    // block is 328 bytes. The destination at offset 0 overlaps the source rows.
    const size_t lead = dExt > sExt ? dExt - sExt + 8 : 8;
    GuardPageBuffer block(lead + sExt);
    for (size_t i = 0; i < block.size(); ++i) block.data()[i] = static_cast<uint8_t>(i * 11 + 5);
    const std::vector<uint8_t> before(block.data(), block.data() + block.size());
    // With a negative stride, row y starts at src - y * ss, so row 3 starts at lead and row 0's
    // last byte sits just before the guard page.
    const uint8_t* src = block.data() + block.size() - sw * e.ch;  // row 0, highest
    auto call = [&] { return e.fn(src, block.data(), sw, sh, dw, dh, -ss, 0); };
    const long start = gCalls.load();
    ASSERT_EQ(call(), SDK_SUCCESS) << e.ch;
    const long total = gCalls.load() - start;
    // At least five: the overlap copy plus four tables.
    ASSERT_GE(total, 5) << e.ch << ": the copy and the tables";
    for (long k = 0; k < total; ++k) {
      std::copy(before.begin(), before.end(), block.data());
      const long live = gLive.load();
      gFailAt = gCalls.load() + k;
      const int rc = call();
      gFailAt = -1;
      EXPECT_EQ(rc, SDK_MEMORY_ALLOCATE_ERR) << e.ch << " allocation " << k;
      // std::equal is used because the block is a GuardPageBuffer, not a vector.
      EXPECT_TRUE(std::equal(before.begin(), before.end(), block.data()))
          << e.ch << " allocation " << k;
      EXPECT_EQ(gLive.load(), live) << e.ch << " allocation " << k;
    }
  }
}

// Equal sizes over an overlapping block whose rows cannot be moved in place
// (source after the destination, rows closer together): the copy stages the
// rows in scratch, and that allocation failing is a status too.
TEST(AllocationFailure, StagedEqualSizeCopyFailsCleanly) {
  const int w = 6, h = 5;
  for (int ch : {1, 3, 4}) {
    // Example ch = 1: source rows start at 4, 10, 16, 22, 28 and destination rows at 0, 13, 26,
    // 39, 52.
    const int row = w * ch, srcStride = row, dstStride = row + 7;
    std::vector<uint8_t> buf(static_cast<size_t>(dstStride) * h + 16);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 13 + 1);
    // Builds s and d from whichever buffer it is given, so the ok run and the failing run share
    // one layout.
    auto call = [&](std::vector<uint8_t>& b) {
      const uint8_t* s = b.data() + 4;
      uint8_t* d = b.data();
      using qel::RGBAFormat;
      using qel::RGBFormat;
      if (ch == 1)
        return resize_v01<unsigned char, unsigned char, InterpMode::Bilinear, float, 0,
                          NormalizationType::None, NormalizationType::None>(s, d, w, h, w, h,
                                                                            srcStride, dstStride);
      if (ch == 3)
        return resize_v01<unsigned char, unsigned char, RGBFormat::RGB, InterpMode::Bilinear,
                          float, 0, NormalizationType::None, NormalizationType::None>(
            s, d, w, h, w, h, srcStride, dstStride);
      return resize_v01<unsigned char, unsigned char, RGBAFormat::RGBA, InterpMode::Bilinear,
                        float, 0, NormalizationType::None, NormalizationType::None>(
          s, d, w, h, w, h, srcStride, dstStride);
    };
    std::vector<uint8_t> ok = buf;
    const long start = gCalls.load();
    ASSERT_EQ(call(ok), SDK_SUCCESS) << ch;
    // A successful equal-size call makes exactly one array new, so failing index 0 covers every
    // allocation.
    ASSERT_EQ(gCalls.load() - start, 1) << ch << ": the copy should stage";
    // Row y of the result is compared against the original source row in buf, not in ok, because
    // ok's source bytes may have been overwritten.
    for (int y = 0; y < h; ++y)
      EXPECT_EQ(0, memcmp(&ok[static_cast<size_t>(y) * dstStride],
                          &buf[4 + static_cast<size_t>(y) * srcStride], row))
          << ch << " row " << y;
    std::vector<uint8_t> copy = buf;
    const long live = gLive.load();
    // Fails the very first array new of the next call.
    gFailAt = gCalls.load();
    const int rc = call(copy);
    gFailAt = -1;
    EXPECT_EQ(rc, SDK_MEMORY_ALLOCATE_ERR) << ch;
    EXPECT_EQ(copy, buf) << ch;
    EXPECT_EQ(gLive.load(), live) << ch;
  }
}

}  // namespace
