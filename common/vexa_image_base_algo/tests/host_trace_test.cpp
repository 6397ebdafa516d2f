/*
 * Checks how the library's allocation tracker mirrors its records into a registry owned by a host.
 * Each fixture test first hands the host's six shared pointers to setZRSMemInfo. After that,
 * tracked Native allocations, attached blocks and hardware-buffer references appear in the host's
 * memMap, refNum and nativeUsingSize, keyed by the complement of the block address. The tests also
 * cover entries the host made itself, deletes of absent keys, reference counting, and how a bad
 * record or tracking switched off stops all mirroring.
 */
#include <gtest/gtest.h>

#include <string>

#include "ALGOGalloc.h"
#include "BaseTestSupport.h"
#include "HostRegistry.h"
#include "SDKStatusCode.h"
#include "ZRSAlgoMemTrace.h"

namespace {

using basetest::HostRegistry;
using basetest::TrackedTest;
using lmve::Native;
using lmve::ZRSAlgoMemTrace;

// The shared record holds a std::string, so its 72-byte size is pinned only where std::string
// takes 32 bytes; on other builds the check passes.
static_assert(sizeof(std::string) != 32 || sizeof(lmve::ZRSMemTraceInfo) == 72,
              "record follows the build's own std::string");
// sZRSRefNum is the sixth pointer, and the five 8-byte pointers before it put it at offset 40.
static_assert(offsetof(lmve::ZRSMemMapInfo, sZRSRefNum) == 40, "six pointers");

class HostTraceTest : public TrackedTest {
 protected:
  // Registration must succeed before each body, since every mirroring check reads the host's
  // containers through these pointers.
  void SetUp() override {
    TrackedTest::SetUp();
    auto info = host.info();
    ASSERT_EQ(ZRSAlgoMemTrace::setZRSMemInfo(&info), SDK_SUCCESS);
  }
  HostRegistry host;
};

TEST(HostTrace, HashCodeIsTheComplement) {
  // The key is the bitwise complement of the address: 4096 is 0x1000, so its key is
  // 0xFFFFFFFFFFFFEFFF.
  EXPECT_EQ(ZRSAlgoMemTrace::getHashCode(reinterpret_cast<void*>(4096)), ~uint64_t{4096});
  EXPECT_EQ(ZRSAlgoMemTrace::getHashCode(reinterpret_cast<void*>(4096)), 0xFFFFFFFFFFFFEFFFull);
}

TEST_F(HostTraceTest, TrackedBlocksAreMirrored) {
  // A tracked malloc adds one host entry with one reference, zero attributes and its size added to
  // nativeUsingSize; the matching free removes both.
  void* p = Native::malloc(100, "mirror.cpp", 11);
  ASSERT_EQ(host.memMap.size(), 1u);
  const auto& e = host.memMap.at(ZRSAlgoMemTrace::getHashCode(p));
  EXPECT_EQ(e.hashCode, ~reinterpret_cast<uint64_t>(p));
  EXPECT_EQ(e.file, "mirror.cpp");
  EXPECT_EQ(e.line, 11);
  EXPECT_EQ(e.size, 100u);
  EXPECT_EQ(e.refs, 1);
  EXPECT_EQ(e.attr1 | e.attr2 | e.attr3, 0u);
  EXPECT_EQ(host.nativeUsingSize, 100u);
  Native::free(p, "mirror.cpp", 12);
  EXPECT_TRUE(host.memMap.empty());
  EXPECT_EQ(host.nativeUsingSize, 0u);

  static char ext[16];
  Native::attach(ext, sizeof(ext), "mirror.cpp", 13);  // attached blocks are mirrored too
  EXPECT_EQ(host.nativeUsingSize, 16u);
  Native::detach(ext, "mirror.cpp", 14);
  EXPECT_EQ(host.nativeUsingSize, 0u);
}

TEST_F(HostTraceTest, HostsOwnEntryIsNeitherReplacedNorErased) {
  void* p = std::malloc(32);
  const uint64_t key = ZRSAlgoMemTrace::getHashCode(p);
  // The host's entry under the same key comes first, with another file and size, so the library's
  // insert meets a duplicate.
  host.memMap[key] = {key, "host.cpp", 1, 999, 1, 0, 0, 0};
  host.nativeUsingSize = 999;
  standin::LogCapture cap;
  // On a duplicate key the library logs and skips the host map, leaving its entry and
  // nativeUsingSize alone, yet still returns the size.
  ASSERT_EQ(lmve::AlgorithmMemory::mapInsert(p, 32, 0, "lib.cpp", 5), 32u);
  EXPECT_TRUE(basetest::hasMessage(
      cap, basetest::format("addr: [%p] had insert into zrs map, ignore it!, Source File: lib.cpp, "
                            "Line Num:5",
                            p)));
  EXPECT_EQ(host.memMap.at(key).file, "host.cpp");
  EXPECT_EQ(host.nativeUsingSize, 999u);
  EXPECT_EQ(lmve::AlgorithmMemory::mapFind(p), 32u);  // our own map records it
  EXPECT_EQ(lmve::AlgorithmMemory::mapDelete(p, "lib.cpp", 6), 32u);
  // The library never inserted that entry: it stays, and nothing is subtracted.
  ASSERT_EQ(host.memMap.count(key), 1u);
  EXPECT_EQ(host.memMap.at(key).size, 999u);
  EXPECT_EQ(host.nativeUsingSize, 999u);
  std::free(p);
}

TEST_F(HostTraceTest, DeleteOfAnAbsentKeyLogsInfo) {
  static char x[4];
  standin::LogCapture cap;
  // Deleting a key the host map lacks returns 0 and writes one line at priority 4.
  EXPECT_EQ(ZRSAlgoMemTrace::mapZRSNativeMapDelete(x, "d.cpp", 3), 0u);
  ASSERT_EQ(cap.lines().size(), 1u);
  EXPECT_EQ(cap.lines()[0].prio, 4);
  EXPECT_EQ(basetest::messages(cap)[0],
            basetest::format("addr: [%p] not in zrs map!, Source File: d.cpp, Line Num:3",
                             static_cast<void*>(x)));
}

TEST_F(HostTraceTest, HardwareBufferReferenceCounts) {
  static char hb[4];
  const uint64_t key = ZRSAlgoMemTrace::getHashCode(hb);
  // The first insert fixes size, file and attributes; the second only raises the count, so 128 and
  // the h2.cpp fields are dropped though 128 is returned. Hardware buffers never add to
  // nativeUsingSize.
  EXPECT_EQ(ZRSAlgoMemTrace::mapZRSHardwareBuffInsert(hb, 64, "h.cpp", 1, 1, 2, 3), 64u);
  EXPECT_EQ(ZRSAlgoMemTrace::mapZRSHardwareBuffInsert(hb, 128, "h2.cpp", 2, 7, 8, 9), 128u);
  const auto& e = host.refNum.at(key);
  EXPECT_EQ(e.refs, 2);
  EXPECT_EQ(e.size, 64u);
  EXPECT_EQ(e.file, "h.cpp");
  EXPECT_EQ(e.attr1, 1u);
  EXPECT_EQ(e.attr3, 3u);
  EXPECT_EQ(host.nativeUsingSize, 0u);
  // Each delete lowers the count by one, reaching zero erases the entry, and a delete after that
  // logs an error.
  ZRSAlgoMemTrace::mapZRSHardwareBuffDelete(hb, "h.cpp", 3);
  EXPECT_EQ(host.refNum.at(key).refs, 1);
  ZRSAlgoMemTrace::mapZRSHardwareBuffDelete(hb, "h.cpp", 4);
  EXPECT_TRUE(host.refNum.empty());
  standin::LogCapture cap;
  ZRSAlgoMemTrace::mapZRSHardwareBuffDelete(hb, "h.cpp", 5);
  EXPECT_EQ(basetest::messages(cap).at(0),
            basetest::format("Hardware buff release :%p error! Source File: h.cpp, Line Num: 5",
                             static_cast<void*>(hb)));
  EXPECT_EQ(ZRSAlgoMemTrace::mapZRSHardwareBuffInsert(hb, 0, "h.cpp", 6, 0, 0, 0), 0u);
  EXPECT_EQ(host.refNum.size(), 1u);  // a size of 0 is accepted
  EXPECT_EQ(ZRSAlgoMemTrace::mapZRSHardwareBuffInsert(nullptr, 8, "h.cpp", 7, 0, 0, 0), 0u);
}

TEST_F(HostTraceTest, BadRecordsSwitchSharingOff) {
  standin::LogCapture cap;
  // A null record returns SDK_INPUT_BUFFER_NULL_ERR and turns sharing off, so the malloc below is
  // not mirrored.
  EXPECT_EQ(ZRSAlgoMemTrace::setZRSMemInfo(nullptr), SDK_INPUT_BUFFER_NULL_ERR);
  EXPECT_EQ(ZRSAlgoMemTrace::sZRSMemEnable, 0);
  EXPECT_TRUE(basetest::hasMessage(cap, "ZRSMemInfo is nullptr"));
  void* p = Native::malloc(10, "off.cpp", 1);
  EXPECT_TRUE(host.memMap.empty());
  Native::free(p, "off.cpp", 2);

  auto info = host.info();
  info.sZRSRefNum = nullptr;
  cap.clear();
  // A record with any null pointer is refused too: all six pointers are logged at priority 6 and
  // sharing stays off.
  EXPECT_EQ(ZRSAlgoMemTrace::setZRSMemInfo(&info), SDK_INPUT_BUFFER_NULL_ERR);
  EXPECT_EQ(basetest::messages(cap).at(0),
            basetest::format("input sZRSNativeMemLock:%p, sZRSNativeUsingSize:%p, sZRSMapLock:%p, "
                             "sZRSHardBuffLock:%p,sZRSMemMap:%p, sZRSRefNum:%p",
                             static_cast<void*>(info.sZRSNativeMemLock),
                             static_cast<void*>(info.sZRSNativeUsingSize),
                             static_cast<void*>(info.sZRSMapLock),
                             static_cast<void*>(info.sZRSHardBuffLock),
                             static_cast<void*>(info.sZRSMemMap), nullptr));
  EXPECT_EQ(cap.lines().at(0).prio, 6);
  EXPECT_EQ(ZRSAlgoMemTrace::sZRSMemEnable, 0);

  auto good = host.info();
  cap.clear();
  EXPECT_EQ(ZRSAlgoMemTrace::setZRSMemInfo(&good), SDK_SUCCESS);
  EXPECT_EQ(cap.lines().at(0).prio, 4);
}

TEST_F(HostTraceTest, TrackingOffMirrorsNothing) {
  // With the tracker's debug switch off nothing is recorded, so nothing reaches the host even
  // though sharing is on.
  lmve::AlgorithmMemory::sDebugEnable = 0;
  void* p = Native::malloc(10, "off.cpp", 1);
  EXPECT_TRUE(host.memMap.empty());
  Native::free(p, "off.cpp", 2);
}

}  // namespace
