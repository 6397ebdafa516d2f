/*
 * Exercises AlgorithmMemory's address registry directly: inserting, finding and deleting records
 * in sMemMap, key-based virture records, the size counters with their peaks, and the checks that
 * test a pointer range against the recorded block holding it. BaseTest cases run with tracking
 * off, where every call is a no-op answering 0 or true. TrackedTest cases run with tracking on.
 * memTraceInit is checked for the enable flag, log word, init count and peak reset it sets. Each
 * failed check logs one line, and the tables compare its text or prefix.
 */
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <string>
#include <vector>

#include "ALGOGalloc.h"
#include "BaseTestSupport.h"

namespace {

using basetest::BaseTest;
using basetest::TrackedTest;
using lmve::AlgorithmMemory;

// With tracking off, insert, delete and find answer 0, both range checks pass even for null,
// counters stay at 0, and nothing is logged or recorded.
TEST_F(BaseTest, TrackingOffDoesNothing) {
  alignas(16) char block[64];
  standin::LogCapture cap;
  EXPECT_EQ(AlgorithmMemory::mapInsert(block, 64, 0, "f.cpp", 1), 0u);
  EXPECT_EQ(AlgorithmMemory::mapDelete(block, "f.cpp", 1), 0u);
  EXPECT_EQ(AlgorithmMemory::mapFind(block), 0u);
  EXPECT_TRUE(AlgorithmMemory::mapCheck(nullptr, 0, 1, 1, "f.cpp", 1));
  EXPECT_TRUE(AlgorithmMemory::checkMemcpyAddr(nullptr, 0, 1, 1, "f.cpp", 1));
  AlgorithmMemory::nativeMemAdd(10);
  EXPECT_EQ(AlgorithmMemory::getTotalMemSize(), 0);
  EXPECT_TRUE(cap.lines().empty());
  EXPECT_TRUE(AlgorithmMemory::sMemMap.empty());
}

// Mode 256 or a positive property enables tracking. A positive property also becomes the log word
// (3 gives 3, 5 gives 5), while 0 or a negative value leaves both unchanged. resetTracker clears
// the count, so each call brings sInitNumber to exactly 1. It also clears sNativeUsingMaxSize,
// preset to 99 here to show the reset.
TEST_F(BaseTest, MemTraceInitFollowsModeAndProperty) {
  const struct {
    int mode;
    const char* prop;  // nullptr: absent
    int64_t enabled;
    int level;  // level word afterwards, starting from 63
  } cases[] = {
      {0, nullptr, 0, 63}, {256, nullptr, 1, 63}, {0, "3", 1, 3},
      {0, "0", 0, 63},     {0, "-2", 0, 63},      {256, "5", 1, 5},
  };
  for (const auto& c : cases) {
    basetest::resetTracker();
    standin_property_clear(nullptr);
    lmve::LogPrintf::setLogStatus(63);
    if (c.prop) __system_property_set("vendor.camera.algo.3as.debug.enable", c.prop);
    AlgorithmMemory::sNativeUsingMaxSize = 99;
    AlgorithmMemory::memTraceInit(c.mode);
    EXPECT_EQ(AlgorithmMemory::sDebugEnable, c.enabled) << c.mode << " " << (c.prop ? c.prop : "-");
    EXPECT_EQ(lmve::LogPrintf::mLogLevel, c.level);
    EXPECT_EQ(AlgorithmMemory::sInitNumber.load(), 1);
    EXPECT_EQ(AlgorithmMemory::sNativeUsingMaxSize, 0u);
  }
}

// A second insert at an already recorded address is refused with 0 and keeps the first record; a
// zero size or a null address is refused too. The record spans 64 bytes from begin to end, starts
// with refs 1, and uses the address as its key; delete returns the recorded size and removes it.
TEST_F(TrackedTest, InsertKeepsTheFirstRecord) {
  alignas(16) char block[64];
  EXPECT_EQ(AlgorithmMemory::mapInsert(block, 64, 0, "first.cpp", 10), 64u);
  EXPECT_EQ(AlgorithmMemory::mapInsert(block, 32, 0, "second.cpp", 20), 0u);
  EXPECT_EQ(AlgorithmMemory::mapInsert(block + 8, 0, 0, "z.cpp", 1), 0u);
  EXPECT_EQ(AlgorithmMemory::mapInsert(nullptr, 8, 0, "z.cpp", 1), 0u);
  const auto& rec = AlgorithmMemory::sMemMap.at(block);
  EXPECT_EQ(rec.file, "first.cpp");
  EXPECT_EQ(rec.line, 10);
  EXPECT_EQ(rec.size, 64u);
  EXPECT_EQ(rec.refs, 1);
  EXPECT_EQ(rec.kind, 0);
  EXPECT_EQ(rec.end - rec.begin, 64u);
  EXPECT_EQ(rec.key, reinterpret_cast<uint64_t>(block));
  EXPECT_EQ(AlgorithmMemory::mapFind(block), 64u);
  EXPECT_EQ(AlgorithmMemory::mapDelete(block, "x.cpp", 1), 64u);
  EXPECT_TRUE(AlgorithmMemory::sMemMap.empty());
}

// Deleting an address that does not start a record returns 0, even when the address lies inside a
// block. It logs one line unless the file is null, "SmartPointer" or "SmartPointer.h"; the shorter
// "SmartPoin" still logs. A null address is silent, and the real record survives every case.
TEST_F(TrackedTest, DeleteOfAnUnknownAddressReportsUnlessSmartPointer) {
  alignas(16) static char block[128];
  AlgorithmMemory::mapInsert(block, 64, 0, "a.cpp", 1);
  const struct {
    void* addr;
    const char* file;
    bool logged;
  } cases[] = {
      {block + 8, "inner.cpp", true},  // inside a block is not its start
      {block + 100, "SmartPointer", false},
      {block + 100, "SmartPointer.h", false},
      {block + 100, "SmartPoin", true},
      {block + 100, nullptr, false},
      {nullptr, "null.cpp", false},
  };
  for (const auto& c : cases) {
    standin::LogCapture cap;
    EXPECT_EQ(AlgorithmMemory::mapDelete(c.addr, c.file, 7), 0u);
    EXPECT_EQ(cap.lines().size(), c.logged ? 1u : 0u) << (c.file ? c.file : "(null)");
    if (c.logged) {
      EXPECT_EQ(basetest::messages(cap)[0],
                basetest::format("addr: [%p] not in map!, Source File: %s, Line Num:7", c.addr,
                                 c.file));
    }
  }
  EXPECT_EQ(AlgorithmMemory::sMemMap.size(), 1u);
}

// Virture records are stored under a caller's key and removed by it, returning the size, or 0 for
// an unknown key. The address given at insert is recorded as well, so mapDelete by address also
// removes the block.
TEST_F(TrackedTest, VirtualBlocksAreFoundByKey) {
  alignas(16) char a[16], b[16];
  EXPECT_EQ(AlgorithmMemory::virtureMapInsert(77, a, 16, 2, "v.cpp", 1), 16u);
  EXPECT_EQ(AlgorithmMemory::virtureMapInsert(78, b, 8, 2, "v.cpp", 2), 8u);
  EXPECT_EQ(AlgorithmMemory::virtureMapDelete(99), 0u);
  EXPECT_EQ(AlgorithmMemory::virtureMapDelete(78), 8u);
  EXPECT_EQ(AlgorithmMemory::mapDelete(a, "v.cpp", 3), 16u);  // by address as well
}

// The internal peak keeps 100 after the total falls back to 50. The total sums native, external
// and virture use: 50 + 7 + 3 = 60.
TEST_F(TrackedTest, CountersKeepTheirPeak) {
  AlgorithmMemory::nativeMemAdd(100);
  AlgorithmMemory::nativeMemDec(100);
  AlgorithmMemory::nativeMemAdd(50);
  EXPECT_EQ(AlgorithmMemory::getInternalMemSize(), 50);
  EXPECT_EQ(AlgorithmMemory::getInternalMemMaxSize(), 100);
  AlgorithmMemory::externalMemAdd(7);
  AlgorithmMemory::virtureMemAdd(3);
  EXPECT_EQ(AlgorithmMemory::getTotalMemSize(), 60);
  AlgorithmMemory::externalMemDec(7);
  AlgorithmMemory::virtureMemDec(3);
  AlgorithmMemory::nativeMemDec(50);
  EXPECT_EQ(AlgorithmMemory::getTotalMemSize(), 0);
}

struct RangeCase {
  // The pointer is block + at; offset counts elements of elementSize, while size is in bytes.
  size_t at;  // pointer offset into the 64-byte block (or 1000: outside)
  size_t offset, elementSize, size;
  bool ok;
  const char* line;  // expected message (printf over file, line, begin, end, ptr) or nullptr
};

// checkMemcpyAddr finds the block containing p and requires the range from p + offset*elementSize
// through size more bytes to stay inside it. With at 16, size 49 ends at 65, one past the 64-byte
// end. Offsets near SIZE_MAX wrap: SIZE_MAX-15 acts as -16 and lands on the block's start, which
// passes; -17 lands one byte before it.
TEST_F(TrackedTest, CheckMemcpyAddrTable) {
  alignas(64) static char block[64];
  static char outside[8];
  AlgorithmMemory::mapInsert(block, 64, 0, "blk.cpp", 1);
  const RangeCase cases[] = {
      {16, 0, 1, 48, true, nullptr},
      {16, 0, 1, 49, false, "right"},
      {0, 0, 1, 64, true, nullptr},
      {0, 15, 4, 4, true, nullptr},
      {0, 16, 4, 1, false, "right"},
      {0, 0, 1, 65, false, "right"},
      {63, 0, 1, 1, true, nullptr},
      // Offsets that stand for negative numbers wrap to the left of the block.
      {16, SIZE_MAX - 15, 1, 1, true, nullptr},  // -16: the block's start
      {16, SIZE_MAX - 16, 1, 1, false, "left"},  // -17
      {0, SIZE_MAX, 4, 1, false, "left"},        // -4 elements of 4
  };
  for (const auto& c : cases) {
    standin::LogCapture cap;
    char* p = block + c.at;
    EXPECT_EQ(AlgorithmMemory::checkMemcpyAddr(p, c.offset, c.elementSize, c.size, "t.cpp", 5),
              c.ok)
        << c.at << " " << c.size;
    EXPECT_EQ(cap.lines().size(), c.ok ? 0u : 1u);
  }
  standin::LogCapture cap;
  EXPECT_FALSE(AlgorithmMemory::checkMemcpyAddr(block + 16, 0, 1, 49, "t.cpp", 5));
  const uint64_t b = reinterpret_cast<uint64_t>(block);
  // The right-side message prints begin, end and pointer in hex, then the overrun in bytes: 16 +
  // 49 - 64 = 1.
  EXPECT_EQ(basetest::messages(cap).at(0),
            basetest::format("SDK_OUT_OF_MEMORY_ERR! Source File: t.cpp, Line Num: 5 begin 0x%llx, "
                             "end 0x%llx, point 0x%llx,offset 0, elementSize 1, size 49, out of "
                             "right memory size 1",
                             static_cast<unsigned long long>(b),
                             static_cast<unsigned long long>(b + 64),
                             static_cast<unsigned long long>(b + 16)));
  cap.clear();
  EXPECT_FALSE(AlgorithmMemory::checkMemcpyAddr(block + 16, SIZE_MAX - 16, 1, 1, "t.cpp", 5));
  // The left-side message shows the offset in unsigned hex, then the 1-byte shortfall before
  // elementSize.
  EXPECT_EQ(basetest::messages(cap).at(0),
            basetest::format("SDK_OUT_OF_MEMORY_ERR! Source File: t.cpp, Line Num: 5 begin 0x%llx, "
                             "end 0x%llx, point 0x%llx,offset ffffffffffffffef,out of left memory "
                             "size 1 elementSize 1",
                             static_cast<unsigned long long>(b),
                             static_cast<unsigned long long>(b + 64),
                             static_cast<unsigned long long>(b + 16)));
  // A pointer in no recorded block is not checked, so even 1000 bytes pass.
  EXPECT_TRUE(AlgorithmMemory::checkMemcpyAddr(outside, 0, 1, 1000, "t.cpp", 5));
  cap.clear();
  EXPECT_FALSE(AlgorithmMemory::checkMemcpyAddr(nullptr, 0, 1, 1, "t.cpp", 5));
  EXPECT_EQ(basetest::messages(cap).at(0), "SDK_NULL_POINTER_ERR! addr is NULL");
}

// mapCheck expects base to be a record's start; block + 1 gets the not-in-map message instead. It
// then checks base + offset*elementSize plus size against the end. 3*16 + 16 = 64 fits exactly;
// offset 4 puts the point on end and fails even for one byte; (SIZE_MAX/2)*4 wraps to 4 bytes
// before the block and is still caught.
TEST_F(TrackedTest, MapCheckTable) {
  alignas(64) static char block[64];
  AlgorithmMemory::mapInsert(block, 64, 0, "blk.cpp", 1);
  const struct {
    void* base;
    size_t offset, elementSize, size;
    bool ok;
    const char* starts;
  } cases[] = {
      {block, 3, 16, 16, true, nullptr},
      {block, 4, 16, 1, false, "SDK_OUT_OF_MEMORY_ERR! begin "},  // point == end
      {block, 3, 16, 17, false, "SDK_OUT_OF_MEMORY_ERR! begin "},
      {block + 1, 0, 1, 1, false, "addr: ["},
      {nullptr, 0, 1, 1, false, "SDK_NULL_POINTER_ERR! addr is NULL"},
      {block, SIZE_MAX / 2, 4, 1, false, "SDK_OUT_OF_MEMORY_ERR! begin "},  // wraps
  };
  for (const auto& c : cases) {
    standin::LogCapture cap;
    EXPECT_EQ(AlgorithmMemory::mapCheck(c.base, c.offset, c.elementSize, c.size, "m.cpp", 9), c.ok)
        << c.offset << " " << c.size;
    if (c.starts) {
      EXPECT_EQ(basetest::messages(cap).at(0).find(c.starts), 0u);
    }
  }
  standin::LogCapture cap;
  AlgorithmMemory::mapCheck(block, 3, 16, 17, "m.cpp", 9);
  const uint64_t b = reinterpret_cast<uint64_t>(block);
  // The point field in this message shows the base passed in, not the computed position.
  EXPECT_EQ(basetest::messages(cap).at(0),
            basetest::format("SDK_OUT_OF_MEMORY_ERR! begin 0x%llx, end 0x%llx, point 0x%llx, "
                             "offset 3, elementSize 16,size 17, File: m.cpp, Line Num:9",
                             static_cast<unsigned long long>(b),
                             static_cast<unsigned long long>(b + 64),
                             static_cast<unsigned long long>(b)));
}

// Source and destination are the same buffer, and d and s are byte offsets since element sizes are
// 1. Disjoint ranges or size 0 pass. Overlap reports "left" when the destination starts after the
// source, otherwise "right". Trace: d 100, s 50, size 51 makes the source end at 101, one byte
// into the destination, so it is left; size 50 only touches.
TEST_F(BaseTest, CheckOverrideMemcpyAddrTable) {
  static char buf[256];
  const struct {
    size_t d, s, size;
    bool ok;
    const char* side;
  } cases[] = {
      {0, 0, 8, false, "right"}, {0, 0, 0, true, nullptr},   {0, 8, 8, true, nullptr},
      {0, 7, 8, false, "right"}, {8, 0, 8, true, nullptr},   {7, 0, 8, false, "left"},
      {100, 50, 51, false, "left"}, {100, 50, 50, true, nullptr},
  };
  for (const auto& c : cases) {
    standin::LogCapture cap;
    EXPECT_EQ(AlgorithmMemory::checkOverrideMemcpyAddr(buf, buf, c.d, 1, 0, c.s, 1, 0, c.size,
                                                       "o.cpp", 3),
              c.ok)
        << c.d << " " << c.s << " " << c.size;
    if (c.side) {
      EXPECT_NE(basetest::messages(cap).at(0).find(std::string("override ") + c.side + " memory :"),
                std::string::npos);
    }
  }
  standin::LogCapture cap;
  // Destination offset 1 of 2-byte elements starts at byte 2, and the source starts at byte 3.
  // With 4 bytes the destination runs to byte 6, overlapping the source by 3, hence "override
  // right memory :3".
  AlgorithmMemory::checkOverrideMemcpyAddr(buf, buf, 1, 2, 0, 3, 1, 0, 4, "o.cpp", 3);
  const unsigned long long p = reinterpret_cast<unsigned long long>(buf);
  EXPECT_EQ(basetest::messages(cap).at(0),
            basetest::format("SDK_OUT_OF_MEMORY_ERR! Source File: o.cpp, Line Num: 3  dstPoint: %llx "
                             "srcPoint: %llx srcOffset;3srcElementSize 1 dstOffset:1 dstElementSize "
                             "2 override right memory :3",
                             p, p));
  cap.clear();
  // A null destination is reported with the source listed first in the message.
  EXPECT_FALSE(AlgorithmMemory::checkOverrideMemcpyAddr(nullptr, buf, 0, 1, 0, 0, 1, 0, 1, "o", 1));
  EXPECT_EQ(basetest::messages(cap).at(0),
            basetest::format("SDK_NULL_POINTER_ERR! src:%p dst:%p  is NULL",
                             static_cast<void*>(buf), nullptr));
}

}  // namespace
