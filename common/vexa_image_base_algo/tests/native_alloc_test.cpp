/*
 * Exercises lmve's Native allocation and copy wrappers against the AlgorithmMemory tracker. Each
 * test calls Native, then checks the pointer returned, the native byte counter, the sMemMap
 * records and the lines a LogCapture collected. BaseTest cases run with tracking off and
 * TrackedTest cases with it on, so the same calls are checked on the log-only path and on the
 * recording path. Tracked tests free what they take, so the counter returns to zero.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "ALGOGalloc.h"
#include "BaseTestSupport.h"

namespace {

using basetest::BaseTest;
using basetest::TrackedTest;
using lmve::AlgorithmMemory;
using lmve::Native;

// Passed as the source file with every call; records keep it in their file field and log lines
// quote it.
constexpr const char* kFile = "native_alloc_test.cpp";

// Only the native total: attached blocks show in getTotalMemSize but not here, as
// MmapAndAttachCounters shows.
int64_t nativeBytes() { return AlgorithmMemory::getInternalMemSize(); }

// A zero size is refused with one error line per call, whether or not tracking is on. calloc is
// refused here for a zero element size (4 elements of 0 bytes).
TEST_F(BaseTest, MallocOfZeroIsRefusedEvenWithTrackingOff) {
  standin::LogCapture cap;
  EXPECT_EQ(Native::malloc(0, kFile, 1), nullptr);
  EXPECT_EQ(Native::mallocAlign(64, 0, kFile, 1), nullptr);
  EXPECT_EQ(Native::calloc(4, 0, kFile, 1), nullptr);
  EXPECT_EQ(Native::realloc(nullptr, 0, kFile, 1), nullptr);
  EXPECT_EQ(basetest::messages(cap),
            (std::vector<std::string>{"malloc size:0 is error!", "malloc size:0 is error!",
                                      "calloc size:0 is error!", "realloc size:0 is error!"}));
  // With tracking off, a real allocation and a free of null add no line, so the count stays at the
  // four refusals.
  void* p = Native::malloc(16, kFile, 2);
  ASSERT_NE(p, nullptr);
  Native::free(p, kFile, 3);
  Native::free(nullptr, kFile, 4);
  EXPECT_EQ(cap.lines().size(), 4u);  // untracked: nothing more
}

TEST_F(TrackedTest, MallocFreeRegisterAndUnregister) {
  // The record keeps the caller's line and file, and the counter grows by exactly the requested
  // 100 bytes.
  void* p = Native::malloc(100, kFile, 42);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(nativeBytes(), 100);
  EXPECT_EQ(AlgorithmMemory::sMemMap.at(p).line, 42);
  EXPECT_EQ(AlgorithmMemory::sMemMap.at(p).file, kFile);
  // The alignment comes first and the size second: the block is 64-aligned and adds 10 bytes, so
  // the total reads 100 + 10 = 110.
  void* a = Native::mallocAlign(64, 10, kFile, 43);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
  EXPECT_EQ(nativeBytes(), 110);
  Native::free(a, kFile, 44);
  Native::free(p, kFile, 45);
  EXPECT_EQ(nativeBytes(), 0);
  EXPECT_TRUE(AlgorithmMemory::sMemMap.empty());
  // Freeing null under tracking is silent, like freeing a recorded block.
  standin::LogCapture cap;
  Native::free(nullptr, kFile, 46);
  EXPECT_TRUE(cap.lines().empty());
}

TEST_F(TrackedTest, FreeOfAnUnregisteredBlockStillFrees) {
  // A block from std::malloc has no record, so the tracker cannot find it on free.
  void* p = std::malloc(8);
  standin::LogCapture cap;
  Native::free(p, kFile, 50);  // ASan would flag a leak if this did not free
  // The miss is logged with the address, file and line, and the block is still released.
  EXPECT_EQ(basetest::messages(cap).at(0),
            basetest::format("addr: [%p] not in map!, Source File: %s, Line Num:50", p, kFile));
  void* q = std::malloc(8);
  cap.clear();
  // With the file name "SmartPointer" the same miss produces no line.
  Native::free(q, "SmartPointer", 51);
  EXPECT_TRUE(cap.lines().empty());
}

TEST_F(TrackedTest, CreateRegistersOnce) {
  auto* obj = new std::vector<int>(3);
  // LMVE_CREATE registers obj once. A second create of the same pointer also returns 0, but the
  // counter stays at one sizeof, so nothing is recorded twice.
  EXPECT_EQ(LMVE_CREATE(obj), 0);
  EXPECT_EQ(Native::create(obj, sizeof(*obj), kFile, 61), 0);
  EXPECT_EQ(nativeBytes(), static_cast<int64_t>(sizeof(*obj)));
  LMVE_UNREGISTER(obj);
  standin::LogCapture cap;
  // After LMVE_UNREGISTER, a second erase finds no record, returns 0 bytes and logs one line.
  EXPECT_EQ(AlgorithmMemory::mapDelete(obj, kFile, 62), 0u);
  EXPECT_EQ(cap.lines().size(), 1u);
  // A plain delete of an unregistered object leaves the counter at zero.
  delete obj;
  EXPECT_EQ(nativeBytes(), 0);
  cap.clear();
  // A null object is reported as a failed new with the file and line.
  Native::create(nullptr, 8, kFile, 63);
  EXPECT_EQ(basetest::messages(cap).at(0),
            basetest::format("Native new error! Source File: %s, Line Num: 63", kFile));
}

TEST_F(TrackedTest, CallocOfZeroCountRegistersNothing) {
  // A zero count may or may not yield a pointer. Either way nothing is counted, so a returned
  // pointer has no record and its free logs the one miss line.
  void* p = Native::calloc(0, 16, kFile, 70);
  EXPECT_EQ(nativeBytes(), 0);
  if (p) {
    standin::LogCapture cap;
    Native::free(p, kFile, 71);
    EXPECT_EQ(cap.lines().size(), 1u);
  }
  auto* z = static_cast<unsigned char*>(Native::calloc(4, 8, kFile, 72));
  ASSERT_NE(z, nullptr);
  // A tracked calloc counts count × size, 4 × 8 = 32 bytes, and all 32 read as zero.
  EXPECT_EQ(nativeBytes(), 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(z[i], 0);
  Native::free(z, kFile, 73);
}

TEST_F(TrackedTest, ReallocMovesTheRecordOnlyOnSuccess) {
  auto* p = static_cast<char*>(Native::malloc(16, kFile, 80));
  std::memcpy(p, "0123456789abcdef", 16);
  // A zero-size realloc returns null and leaves the old record at 16 bytes.
  EXPECT_EQ(Native::realloc(p, 0, kFile, 81), nullptr);
  EXPECT_EQ(AlgorithmMemory::mapFind(p), 16u);

  // Growing keeps the first 16 bytes and moves the record: the map still holds one entry, now 4096
  // bytes, and the counter follows.
  auto* q = static_cast<char*>(Native::realloc(p, 4096, kFile, 82));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::memcmp(q, "0123456789abcdef", 16), 0);
  EXPECT_EQ(AlgorithmMemory::mapFind(q), 4096u);
  EXPECT_EQ(AlgorithmMemory::sMemMap.size(), 1u);
  EXPECT_EQ(nativeBytes(), 4096);

  // Shrinking keeps the leading 8 bytes and drops the counter to 8.
  auto* r = static_cast<char*>(Native::realloc(q, 8, kFile, 83));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::memcmp(r, "01234567", 8), 0);
  EXPECT_EQ(nativeBytes(), 8);

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A request of SIZE_MAX / 2 cannot be met: realloc returns null with one line, and the record
  // and counter of r stay. The case is skipped under the address and thread sanitizers, whose
  // allocators may report such a request instead of returning null.
  standin::LogCapture cap;
  EXPECT_EQ(Native::realloc(r, SIZE_MAX / 2, kFile, 84), nullptr);
  EXPECT_EQ(AlgorithmMemory::mapFind(r), 8u);  // a failed one keeps the record
  EXPECT_EQ(nativeBytes(), 8);
  EXPECT_EQ(basetest::messages(cap).size(), 1u);
#endif
  Native::free(r, kFile, 85);

  // A null pointer makes realloc an allocation, recorded at the new size.
  void* fresh = Native::realloc(nullptr, 24, kFile, 86);
  EXPECT_EQ(AlgorithmMemory::mapFind(fresh), 24u);
  Native::free(fresh, kFile, 87);
  EXPECT_EQ(nativeBytes(), 0);
}

TEST_F(TrackedTest, MmapAndAttachCounters) {
  const long page = sysconf(_SC_PAGESIZE);
  // An anonymous one-page mapping counts page bytes in the native total until munmap returns 0.
  void* m = Native::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0,
                         kFile, 90);
  ASSERT_NE(m, MAP_FAILED);
  EXPECT_EQ(nativeBytes(), page);
  EXPECT_EQ(Native::munmap(m, page, kFile, 91), 0);
  EXPECT_EQ(nativeBytes(), 0);

  char ext[40];
  // attach hands back the caller's buffer and records it with kind 1. Its 40 bytes appear in the
  // total but not in the native counter, and detach takes them out again.
  EXPECT_EQ(Native::attach(ext, sizeof(ext), kFile, 92), ext);
  EXPECT_EQ(AlgorithmMemory::sMemMap.at(ext).kind, 1);
  EXPECT_EQ(AlgorithmMemory::getTotalMemSize(), 40);
  EXPECT_EQ(nativeBytes(), 0);
  Native::detach(ext, kFile, 93);
  EXPECT_EQ(AlgorithmMemory::getTotalMemSize(), 0);
  standin::LogCapture cap;
  // A null buffer is refused with one line.
  EXPECT_EQ(Native::attach(nullptr, 4, kFile, 94), nullptr);
  EXPECT_EQ(cap.lines().size(), 1u);
}

TEST_F(TrackedTest, GetChecksTheRangeOfARegisteredBlock) {
  auto* p = static_cast<char*>(Native::malloc(64, kFile, 100));
  // Three 16-byte elements in give p + 48, inside the 64-byte block. Four elements reach offset
  // 64, the end of the block, and are refused.
  EXPECT_EQ(Native::get(p, 3, 16, 16, kFile, 101), p + 48);
  EXPECT_EQ(Native::get(p, 4, 16, 1, kFile, 102), nullptr);
  // Only the start of a registered block passes the lookup, so p + 8 is refused even at offset 0.
  EXPECT_EQ(Native::get(p + 8, 0, 1, 1, kFile, 103), nullptr);  // not a block start
  // With tracking off no range check runs: p + 8 + 2 × 4 = p + 16 comes back despite the count of
  // 1000.
  AlgorithmMemory::sDebugEnable = 0;
  EXPECT_EQ(Native::get(p + 8, 2, 4, 1000, kFile, 104), p + 16);
  AlgorithmMemory::sDebugEnable = 1;
  Native::free(p, kFile, 105);
}

TEST_F(TrackedTest, MemsetWritesNothingAfterAFailedRangeCheck) {
  auto* p = static_cast<unsigned char*>(Native::malloc(64, kFile, 110));
  std::memset(p, 0x11, 64);
  standin::LogCapture cap;
  // From p + 32 only 32 bytes remain, so 48 is refused before any write. Every byte keeps 0x11 and
  // an out-of-memory line is logged.
  EXPECT_EQ(Native::memset(p + 32, 0xAA, 48, kFile, 111), nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0x11) << i;
  EXPECT_NE(basetest::messages(cap).back().find("Native out of memory! Source File: "),
            std::string::npos);
  // Exactly the remaining 32 bytes fit: p[32..63] change and p[31] does not.
  EXPECT_EQ(Native::memset(p + 32, 0xAA, 32, kFile, 112), p + 32);
  EXPECT_EQ(p[63], 0xAA);
  EXPECT_EQ(p[31], 0x11);
  // A null destination or a zero length returns null.
  EXPECT_EQ(Native::memset(nullptr, 0, 4, kFile, 113), nullptr);
  EXPECT_EQ(Native::memset(p, 0, 0, kFile, 114), nullptr);
  // defectMemset writes all 64 bytes and returns the block.
  EXPECT_EQ(Native::defectMemset(p, 0x22, 64, kFile, 115), p);
  EXPECT_EQ(p[63], 0x22);
  Native::free(p, kFile, 116);
}

// One row of the bounded memcpy table: the declared sizes of both buffers, the requested size, how
// many leading destination bytes must turn to 'S', whether null comes back and whether one error
// line is expected.
struct CopyCase {
  size_t dstSize, srcSize, size;
  size_t copied;  // bytes that must change
  bool nullResult;
  bool logged;
};

TEST_F(BaseTest, BoundedMemcpyTable) {
  // A request larger than one declared side copies the smaller side and logs, as in 8/4/6, which
  // copies 4. Larger than both sides, as in 4/4/6, it copies nothing and returns null. A request
  // equal to both sides, 8/8/8, copies silently.
  const CopyCase cases[] = {
      {8, 8, 6, 6, false, false}, {8, 4, 6, 4, false, true}, {4, 8, 6, 4, false, true},
      {4, 4, 6, 0, true, true},   {8, 8, 8, 8, false, false},
  };
  for (int form = 0; form < 2; ++form) {
    for (const auto& c : cases) {
      char src[16], dst[16];
      std::memset(src, 'S', sizeof(src));
      std::memset(dst, '.', sizeof(dst));
      standin::LogCapture cap;
      // Form 0 passes src as char* and form 1 as const void*, so both overloads are held to the
      // same table.
      void* r = form == 0 ? Native::memcpy(dst, src, c.dstSize, c.srcSize, c.size, kFile, 120)
                          : Native::memcpy(dst, static_cast<const void*>(src), c.dstSize,
                                           c.srcSize, c.size, kFile, 120);
      EXPECT_EQ(r, c.nullResult ? nullptr : static_cast<void*>(dst));
      for (size_t i = 0; i < sizeof(dst); ++i)
        EXPECT_EQ(dst[i], i < c.copied ? 'S' : '.') << i << " size " << c.size;
      EXPECT_EQ(cap.lines().size(), c.logged ? 1u : 0u);
      if (c.logged) {
        EXPECT_EQ(basetest::messages(cap)[0],
                  basetest::format("Native memcpy error! Source File: %s, Line Num: 120 dstSize: "
                                   "%zu srcSize: %zu size:%zu",
                                   kFile, c.dstSize, c.srcSize, c.size));
      }
    }
  }
  char a[4];
  // A null source, a zero size, or a null source to defectMemcpy each return null.
  EXPECT_EQ(Native::memcpy(a, static_cast<void*>(nullptr), 4, 4, 4, kFile, 121), nullptr);
  EXPECT_EQ(Native::memcpy(a, a, 4, 4, 0, kFile, 122), nullptr);
  EXPECT_EQ(Native::defectMemcpy(a, static_cast<const void*>(nullptr), 4, kFile, 123), nullptr);
}

TEST_F(BaseTest, MemncpyBetweenElementOffsets) {
  const struct {
    size_t dstOffset, dstElem, dstSize, srcOffset, srcElem, srcSize, size;
    long resultAt;  // destination offset of the result, -1: null
    size_t copied;
    bool logged;
  } cases[] = {
      {2, 4, 32, 2, 4, 32, 8, 8, 8, false},
      {2, 4, 12, 2, 4, 32, 8, 8, 4, true},   // dst room 4
      {0, 1, 32, 6, 4, 28, 8, 0, 4, true},   // src room 4
      {0, 1, 32, 8, 4, 28, 8, 0, 0, true},   // source offset beyond its buffer: nothing
      {9, 4, 32, 0, 1, 32, 8, -1, 0, true},  // destination offset beyond: refused
  };
  for (const auto& c : cases) {
    char src[32], dst[40];
    for (int i = 0; i < 32; ++i) src[i] = static_cast<char>('a' + i % 26);
    std::memset(dst, '.', sizeof(dst));
    standin::LogCapture cap;
    void* r = Native::memncpy(dst, src, c.dstOffset, c.dstElem, c.dstSize, c.srcOffset, c.srcElem,
                              c.srcSize, c.size, kFile, 130);
    EXPECT_EQ(r, c.resultAt < 0 ? nullptr : static_cast<void*>(dst + c.resultAt));
    // The byte starts of the copy. Bytes in [d0, d0 + copied) must equal the source from s0, and
    // all others must keep '.'.
    const size_t d0 = c.dstOffset * c.dstElem, s0 = c.srcOffset * c.srcElem;
    for (size_t i = 0; i < sizeof(dst); ++i) {
      const bool in = i >= d0 && i < d0 + c.copied;
      EXPECT_EQ(dst[i], in ? src[s0 + i - d0] : '.') << i;
    }
    EXPECT_EQ(cap.lines().size(), c.logged ? 1u : 0u);
  }
  standin::LogCapture cap;
  char src[32] = {0}, dst[40];
  Native::memncpy(dst, src, 2, 4, 12, 2, 4, 32, 8, kFile, 131);
  // The log line carries every argument and the cut-down size, here 4.
  EXPECT_EQ(basetest::messages(cap).at(0),
            basetest::format("Native memcpy error add copy min size! Source File: %s, Line Num: "
                             "131 dstSize: 12 srcSize: 32 size:8dstOffset: 2 dstElementSize: 4 "
                             "srcOffset: 2 srcElementSize: 4 changeSize: 4",
                             kFile));
}

TEST_F(TrackedTest, CopiesReportRangeFailuresButStayWithinTheirSizes) {
  auto* p = static_cast<char*>(Native::malloc(16, kFile, 140));
  char src[32];
  std::memset(src, 'x', sizeof(src));
  standin::LogCapture cap;
  // The tracker knows the block is 16 bytes: the check reports, the copy is
  // bounded by the sizes the caller declared.
  EXPECT_EQ(Native::memcpy(p, static_cast<const void*>(src), 16, 32, 20, kFile, 141), p);
  EXPECT_GE(cap.lines().size(), 2u);
  EXPECT_EQ(Native::defectMemcpy(p, src, 16, kFile, 142), p);
  Native::free(p, kFile, 143);
}

}  // namespace
