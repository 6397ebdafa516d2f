/*
 * Tests rectangle copies at three levels. The v00 core's different-pointer copy runs inside one
 * buffer with many overlaps, including bottom-up blocks with negative strides. The v01 inner copy
 * is tried on the same rectangle and on same-start rectangles with different strides. The public
 * entry is tried for status codes and resulting bytes. Overlap results are compared with
 * copyModel, which reads from a snapshot, so any copy order that matches it behaves as if the
 * source were read before anything was written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel_test_support.h"
#include "qel/cpp/memory/copyRect_v01.h"

namespace {

using qel::cpp::memory::copyRect_v01;
using Core00 = qel::cpp::memory::internal_copyRect_v00::Core<unsigned char>;

// Plain model of a row copy through a snapshot of the source.
void copyModel(std::vector<unsigned char>& mem, ptrdiff_t s, ptrdiff_t d, int rowBytes, int rows, int ss, int ds) {
  // Every row reads from the snapshot, so the model never sees its own writes, whatever the
  // overlap.
  std::vector<unsigned char> snap = mem;
  // Offsets and strides are in bytes, and a negative stride walks toward lower addresses.
  for (ptrdiff_t i = 0; i < rows; ++i) std::memcpy(&mem[d + i * ds], &snap[s + i * ss], rowBytes);
}

struct OverlapCase {
  // srcOff and dstOff are byte offsets into one shared 4096-byte buffer.
  int srcOff, dstOff, rowBytes, rows, ss, ds;
};

class CopyOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(CopyOverlap, MatchesSnapshotCopy) {
  const OverlapCase c = GetParam();
  const size_t len = 4096;
  kts::GuardedImage buf(len, 1, len);
  buf.fillRandom(7);
  std::vector<unsigned char> model = buf.pixels();
  copyModel(model, c.srcOff, c.dstOff, c.rowBytes, c.rows, c.ss, c.ds);
  // Runs on the real buffer. firstDiff returning -1 means no byte differs from the model.
  Core00::copyRectDifferentPtr(buf.data() + c.srcOff, buf.data() + c.dstOff, c.rowBytes, c.rows, c.ss, c.ds);
  EXPECT_EQ(kts::firstDiff(buf.pixels(), model), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyOverlap,
    ::testing::Values(OverlapCase{0, 2000, 40, 10, 40, 40},      // disjoint packed
                      OverlapCase{0, 2000, 30, 10, 40, 50},      // disjoint strided
                      OverlapCase{0, 40, 40, 20, 40, 40},        // packed, dst one row later
                      OverlapCase{40, 0, 40, 20, 40, 40},        // packed, src one row later
                      OverlapCase{0, 48, 30, 20, 48, 48},        // equal strides, src above
                      OverlapCase{48, 0, 30, 20, 48, 48},        // equal strides, src below
                      OverlapCase{0, 0, 30, 20, 40, 80},         // same start, re-stride outwards
                      OverlapCase{0, 0, 30, 20, 80, 40},         // same start, re-stride inwards
                      OverlapCase{0, 40, 30, 20, 80, 40},        // src one row above, wider src stride
                      OverlapCase{0, 70, 30, 20, 80, 40},        // src above, wider src stride
                      OverlapCase{100, 0, 30, 20, 40, 80},       // src below, narrower src stride
                      OverlapCase{100, 0, 30, 20, 80, 40},       // src below, wider
                      OverlapCase{0, 100, 30, 20, 40, 80},       // src above, narrower
                      // Bottom-up blocks (pointer at the last row in memory).
                      OverlapCase{2000, 2005, 9, 6, -10, -10},   // both up, dst a few bytes later
                      OverlapCase{2005, 2000, 9, 6, -10, -10},   // both up, dst a few bytes earlier
                      OverlapCase{2000, 2040, 30, 20, -40, -80},  // both up, different strides
                      OverlapCase{2040, 2000, 30, 20, -80, -40},
                      OverlapCase{2000, 1500, 30, 20, -40, 40},  // mixed signs, overlapping
                      OverlapCase{1500, 2000, 30, 20, 40, -40},
                      OverlapCase{0, 10, 30, 0, 40, 40},         // no rows
                      OverlapCase{0, 10, 0, 5, 40, 40}));        // no bytes

TEST(CopyRectInner, SameRectangleEqualStridesWritesNothing) {
  kts::GuardedImage img(64, 8, 64);
  img.fillRandom(3);
  const auto before = img.pixels();
  // Copies a 10x5 rectangle at (3,2) onto the same place with equal strides of 64. Every byte must
  // stay as it was.
  qel::cpp::memory::internal_copyRect_v01::copyRect_v01<
      unsigned char, false,
      qel::cpp::memory::internal_copyRect_v01::Core<unsigned char, false, Core00>>(
      img.data(), img.data(), 64, 64, 64, 10, 5, 3, 2, 3, 2);
  EXPECT_EQ(img.pixels(), before);
}

TEST(CopyRectInner, SameStartDifferentStridesIsOverlapSafe) {
  for (int order = 0; order < 4; ++order) {
    kts::GuardedImage img(4000, 1, 4000);
    img.fillRandom(5);
    // Bit 0 of order swaps the two strides, and bit 1 moves both rectangles down to row 3. With
    // row 3 and strides 50 and 100, the rectangles start at bytes 157 and 307.
    const int ss = order & 1 ? 100 : 50, ds = order & 1 ? 50 : 100;
    const int row = order & 2 ? 3 : 0;
    auto model = img.pixels();
    copyModel(model, row * ss + 7, row * ds + 7, 20, 12, ss, ds);
    qel::cpp::memory::internal_copyRect_v01::copyRect_v01<
        unsigned char, false,
        qel::cpp::memory::internal_copyRect_v01::Core<unsigned char, false, Core00>>(
        img.data(), img.data(), 0, ss, ds, 20, 12, 7, row, 7, row);
    // The two rectangles start at different bytes here; the copy must still
    // behave like a copy through a snapshot.
    EXPECT_EQ(kts::firstDiff(img.pixels(), model), -1);
  }
}

struct EntryCase {
  int srcW, srcH, dstW, dstH, ss, ds, rw, rh, sx, sy, dx, dy, expect;
};

class CopyRectEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CopyRectEntry, StatusAndBytes) {
  const EntryCase c = GetParam();
  // A stride of 0 or less sizes the buffer by its width. Every negative stride in the table is
  // expected to be refused.
  const int sStride = c.ss > 0 ? c.ss : c.srcW;
  const int dStride = c.ds > 0 ? c.ds : c.dstW;
  kts::GuardedImage src(c.srcW, c.srcH, std::max(sStride, c.srcW));
  kts::GuardedImage dst(c.dstW, c.dstH, std::max(dStride, c.dstW));
  src.fillRandom(11);
  dst.fillRandom(12);
  auto expect = dst.pixels();
  const int rc = copyRect_v01<unsigned char, false>(src.data(), dst.data(), c.srcW, c.srcH, c.dstW, c.dstH, c.ss,
                                                    c.ds, c.rw, c.rh, c.sx, c.sy, c.dx, c.dy);
  ASSERT_EQ(rc, c.expect);
  if (rc == SDK_SUCCESS) {
    // The expected destination is built with dstW-byte rows, which matches how pixels() is indexed
    // here.
    for (int y = 0; y < c.rh; ++y)
      for (int x = 0; x < c.rw; ++x)
        expect[static_cast<size_t>(c.dy + y) * c.dstW + c.dx + x] = src.row(c.sy + y)[c.sx + x];
  }
  EXPECT_EQ(kts::firstDiff(dst.pixels(), expect), -1);
  EXPECT_TRUE(dst.gapsIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyRectEntry,
    ::testing::Values(EntryCase{48, 10, 60, 12, 0, 0, 48, 10, 0, 0, 12, 2, SDK_SUCCESS},
                      EntryCase{48, 10, 60, 12, 64, 61, 17, 3, 31, 7, 43, 9, SDK_SUCCESS},  // ends at edges
                      EntryCase{48, 10, 60, 12, 0, 0, 1, 1, 48, 0, 0, 0, SDK_INVALID_ARGUMENT_ERR},
                      EntryCase{48, 10, 60, 12, 0, 0, 2, 1, 47, 0, 0, 0, SDK_INVALID_ARGUMENT_ERR},
                      EntryCase{48, 10, 60, 12, 0, 0, 1, 1, 0, 0, -1, 0, SDK_INVALID_ARGUMENT_ERR},
                      EntryCase{48, 10, 60, 12, 0, 0, 1, 2, 0, 0, 0, 11, SDK_INVALID_ARGUMENT_ERR},
                      EntryCase{48, 10, 60, 12, 47, 0, 1, 1, 0, 0, 0, 0, SDK_INVALID_ARGUMENT_ERR},
                      EntryCase{48, 10, 60, 12, 0, 59, 1, 1, 0, 0, 0, 0, SDK_INVALID_ARGUMENT_ERR},
                      EntryCase{48, 10, 60, 12, -48, 0, 1, 1, 0, 0, 0, 0, SDK_INVALID_ARGUMENT_ERR},
                      EntryCase{48, 10, 60, 12, 0, -60, 1, 1, 0, 0, 0, 0, SDK_INVALID_ARGUMENT_ERR},
                      EntryCase{48, 10, 60, 12, 0, 0, 0, 1, 0, 0, 0, 0, SDK_INVALID_ARGUMENT_ERR},
                      EntryCase{48, 10, 60, 12, 0, 0, 49, 1, 0, 0, 0, 0, SDK_INVALID_ARGUMENT_ERR},
                      EntryCase{48, 10, 30, 12, 0, 0, 31, 1, 0, 0, 0, 0, SDK_INVALID_ARGUMENT_ERR}));

TEST(CopyRectEntry, NullPointers) {
  unsigned char b[16] = {};
  EXPECT_EQ((copyRect_v01<unsigned char, false>(nullptr, b, 4, 4, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0)),
            SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ((copyRect_v01<unsigned char, false>(b, nullptr, 4, 4, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0)),
            SDK_INVALID_ARGUMENT_ERR);
}

}  // namespace
