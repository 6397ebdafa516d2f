// The public area resize entry in front of the area road: argument checks,
// stride forms, overlap, and allocation failure turned into a status.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <new>
#include <vector>

#include "area_test_util.h"
#include "qel/neon/imgproc/resize_v01.h"

namespace {
// Array allocations fail from the armed count on (0 = never).
long g_newArrayCalls = 0;
long g_failFrom = 0;
}  // namespace

void* operator new[](size_t n) {
  ++g_newArrayCalls;
  if (g_failFrom > 0 && g_newArrayCalls >= g_failFrom) throw std::bad_alloc();
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// The pair replaces the library's: blocks come from malloc and go to free,
// which the compiler cannot tell from a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

int areaResize(const uint8_t* s, uint8_t* d, int sw, int sh, int dw, int dh, int ss, int ds) {
  return qel::neon::imgproc::resize_v01<unsigned char, unsigned char, qel::RGBFormat::RGB, qel::InterpMode::Area, float,
                                        0, qel::NormalizationType::None, qel::NormalizationType::None>(
      s, d, sw, sh, dw, dh, ss, ds);
}

TEST(AreaEntry, RejectsBadArguments) {
  std::vector<uint8_t> s(3 * 40 * 10), d(3 * 20 * 5);
  EXPECT_EQ(areaResize(nullptr, d.data(), 40, 10, 20, 5, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(areaResize(s.data(), nullptr, 40, 10, 20, 5, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(areaResize(s.data(), d.data(), 0, 10, 20, 5, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(areaResize(s.data(), d.data(), 40, 10, 20, -5, 0, 0), SDK_INVALID_ARGUMENT_ERR);
  // Strides shorter than a row are refused on the resize path too.
  EXPECT_EQ(areaResize(s.data(), d.data(), 40, 10, 20, 5, 119, 0), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(areaResize(s.data(), d.data(), 40, 10, 20, 5, 0, 59), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(areaResize(s.data(), d.data(), 40, 10, 20, 5, 0, 0), SDK_SUCCESS);
}

// Packed, padded and bottom-up strides give the same image.
TEST(AreaEntry, StrideForms) {
  const int sw = 45, sh = 12, dw = 30, dh = 8;  // 3:2
  std::vector<uint8_t> src(3 * sw * sh);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 31 + 7);
  std::vector<uint8_t> ref(3 * dw * dh);
  ASSERT_EQ(areaResize(src.data(), ref.data(), sw, sh, dw, dh, 0, 0), SDK_SUCCESS);

  // Bottom-up source and destination: rows reversed in memory.
  std::vector<uint8_t> srcRev(src.size()), dstRev(ref.size());
  for (int y = 0; y < sh; ++y) std::copy_n(&src[3 * sw * y], 3 * sw, &srcRev[3 * sw * (sh - 1 - y)]);
  ASSERT_EQ(areaResize(srcRev.data() + 3 * sw * (sh - 1), dstRev.data() + 3 * dw * (dh - 1), sw, sh, dw, dh, -3 * sw,
                       -3 * dw),
            SDK_SUCCESS);
  for (int y = 0; y < dh; ++y)
    for (int i = 0; i < 3 * dw; ++i) ASSERT_EQ(dstRev[3 * dw * (dh - 1 - y) + i], ref[3 * dw * y + i]);

  // Padded destination keeps its gap bytes.
  kts::GuardedImage d(3 * dw, dh, 3 * dw + 9);
  ASSERT_EQ(areaResize(src.data(), d.data(), sw, sh, dw, dh, 3 * sw, d.stride()), SDK_SUCCESS);
  EXPECT_EQ(d.pixels(), ref);
  EXPECT_TRUE(d.gapsIntact());
}

// A destination that overlaps the source gives the image of separate buffers.
TEST(AreaEntry, OverlappingBuffers) {
  const int sw = 40, sh = 20, dw = 25, dh = 13;
  std::vector<uint8_t> buf(3 * sw * sh);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 13 + 1);
  std::vector<uint8_t> ref(3 * dw * dh);
  ASSERT_EQ(areaResize(buf.data(), ref.data(), sw, sh, dw, dh, 0, 0), SDK_SUCCESS);
  ASSERT_EQ(areaResize(buf.data(), buf.data() + 30, sw, sh, dw, dh, 0, 0), SDK_SUCCESS);
  EXPECT_TRUE(std::equal(ref.begin(), ref.end(), buf.begin() + 30));
}

// Every scratch allocation of every road may fail: the entry answers
// SDK_MEMORY_ALLOCATE_ERR and the destination is untouched.
struct Shape {
  int sw, sh, dw, dh;
};
std::ostream& operator<<(std::ostream& o, const Shape& c) {
  return o << c.sw << 'x' << c.sh << "->" << c.dw << 'x' << c.dh;
}

class AreaEntryAlloc : public ::testing::TestWithParam<Shape> {};
TEST_P(AreaEntryAlloc, FailureLeavesDestinationUntouched) {
  const Shape& c = GetParam();
  std::vector<uint8_t> src(3 * c.sw * c.sh, 90);
  kts::GuardedImage d(3 * c.dw, c.dh, 3 * c.dw);
  g_newArrayCalls = 0;
  ASSERT_EQ(areaResize(src.data(), d.data(), c.sw, c.sh, c.dw, c.dh, 0, 0), SDK_SUCCESS);
  const long used = g_newArrayCalls;
  EXPECT_GT(used, 0);
  for (long k = 1; k <= used; ++k) {
    d.fill(kts::kCanary);
    g_newArrayCalls = 0;
    g_failFrom = k;
    const int rc = areaResize(src.data(), d.data(), c.sw, c.sh, c.dw, c.dh, 0, 0);
    g_failFrom = 0;
    EXPECT_EQ(rc, SDK_MEMORY_ALLOCATE_ERR) << "allocation " << k << " of " << used;
    for (uint8_t b : d.pixels()) ASSERT_EQ(b, kts::kCanary) << "allocation " << k;
  }
}
INSTANTIATE_TEST_SUITE_P(Roads, AreaEntryAlloc,
                         ::testing::Values(Shape{85, 85, 5, 5},      // box, portable
                                           Shape{20, 3, 40, 9},      // nearest, table lookup
                                           Shape{11, 3, 55, 6},      // nearest, portable
                                           Shape{45, 12, 30, 8},     // 3:2
                                           Shape{300, 30, 37, 29},   // true area, window
                                           Shape{33, 10, 16, 7},     // true area, general
                                           Shape{60, 9, 25, 23},     // true area, growing axis
                                           Shape{3, 40, 60, 25},     // area-weight fallback
                                           Shape{20, 10, 30, 15}));  // area-coefficient bilinear

}  // namespace
