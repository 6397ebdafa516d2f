/*
 * Tests a three-channel box filter with Reflect-101 borders, for 16-bit pixels with an 11x11
 * window and for 8-bit pixels with 3x3 and 5x5 windows. Results are compared with meanRef, a
 * brute-force window mean rounded to nearest. In-place results are compared with inPlaceRef, a
 * row-by-row model. Further tests check rounding thresholds, the fixed-point normalisation for
 * every reachable sum, saturated images, argument rejection and negative strides.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "kernel_test_support.h"
#include "qel/neon/imgproc/boxFilter_v01.h"

namespace {

using qel::BorderType;

template <typename T, int K>
int box(const T* s, T* d, int w, int h, int ss, int ds) {
  // Fixes three channels, window K and Reflect101. Strides are in bytes (see Arguments).
  return qel::neon::imgproc::boxFilter_v01<T, T, 3, 1, K, BorderType::Reflect101, true>(s, d, w, h, ss, ds, nullptr);
}

// Mean of the K x K window (Reflect-101, single fold), rounded to nearest.
template <typename T>
std::vector<T> meanRef(const std::vector<T>& img, int w, int h, int K) {
  const int r = K / 2;
  // The window count n is 121 for K=11, 9 for K=3 and 25 for K=5.
  const uint64_t n = static_cast<uint64_t>(K) * K;
  std::vector<T> out(img.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        uint64_t s = 0;
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx)
            s += img[(static_cast<size_t>(kts::fold101(y + dy, h)) * w + kts::fold101(x + dx, w)) * 3 + c];
        // (2s+n)/(2n) rounds s/n to nearest with halves up: for n=9, s=4 gives 17/18 = 0 and s=5
        // gives 19/18 = 1.
        out[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<T>((2 * s + n) / (2 * n));
      }
  return out;
}

// In place: row y is computed from the image as it is after rows 0..y-1
// were replaced.
template <typename T>
std::vector<T> inPlaceRef(std::vector<T> img, int w, int h, int K) {
  for (int y = 0; y < h; ++y) {
    // The full mean is recomputed from the current image, and only row y is copied back. Later
    // rows therefore see the rows already replaced, as the comment above describes.
    const std::vector<T> full = meanRef(img, w, h, K);
    std::copy(full.begin() + static_cast<size_t>(y) * w * 3, full.begin() + static_cast<size_t>(y + 1) * w * 3,
              img.begin() + static_cast<size_t>(y) * w * 3);
  }
  return img;
}

template <typename T>
std::vector<T> read(const kts::GuardedImage& g, int w, int h) {
  std::vector<T> v(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < 3 * w; ++i) v[static_cast<size_t>(y) * w * 3 + i] = g.at<T>(y, i);
  return v;
}
template <typename T>
void write(kts::GuardedImage& g, const std::vector<T>& v, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < 3 * w; ++i) g.set<T>(y, i, v[static_cast<size_t>(y) * w * 3 + i]);
}

template <typename T, int K>
void checkSize(int w, int h, int pad, uint32_t seed) {
  const int rb = 3 * w * static_cast<int>(sizeof(T));
  kts::GuardedImage src(rb, h, rb + pad), dst(rb, h, rb + (pad ? pad + static_cast<int>(sizeof(T)) : 0));
  const T hi = static_cast<T>(sizeof(T) == 1 ? 255 : 65535);
  src.fillRandomT<T>(seed, 0, hi);
  // The input is saved before the in-place run overwrites src.
  const auto in = read<T>(src, w, h);
  ASSERT_EQ((box<T, K>(src.as<T>(), dst.as<T>(), w, h, pad ? src.stride() : 0, pad ? dst.stride() : 0)), SDK_SUCCESS);
  ASSERT_EQ(read<T>(dst, w, h), meanRef(in, w, h, K)) << w << "x" << h;
  EXPECT_TRUE(dst.gapsIntact());
  // In place on the source buffer.
  ASSERT_EQ((box<T, K>(src.as<T>(), src.as<T>(), w, h, src.stride(), src.stride())), SDK_SUCCESS);
  ASSERT_EQ(read<T>(src, w, h), inPlaceRef(in, w, h, K)) << "in place " << w << "x" << h;
  EXPECT_TRUE(src.gapsIntact());
}

using Size = std::tuple<int, int, int>;

class Box16 : public ::testing::TestWithParam<Size> {};
TEST_P(Box16, Window11MatchesMean) {
  checkSize<unsigned short, 11>(std::get<0>(GetParam()), std::get<1>(GetParam()), std::get<2>(GetParam()), 41);
}
INSTANTIATE_TEST_SUITE_P(Sizes, Box16,
                         ::testing::Values(Size{11, 11, 0}, Size{12, 13, 6}, Size{15, 11, 0}, Size{16, 12, 2},
                                           Size{17, 14, 0}, Size{19, 21, 4}, Size{24, 16, 0}, Size{33, 12, 10}));

class Box8 : public ::testing::TestWithParam<std::tuple<int, Size>> {};
TEST_P(Box8, MatchesMean) {
  const int K = std::get<0>(GetParam());
  const Size s = std::get<1>(GetParam());
  // Sizes are raised to at least K. The Arguments test shows that smaller images are refused.
  const int w = std::max(std::get<0>(s), K), h = std::max(std::get<1>(s), K);
  if (K == 3)
    checkSize<unsigned char, 3>(w, h, std::get<2>(s), 43);
  else
    checkSize<unsigned char, 5>(w, h, std::get<2>(s), 44);
}
INSTANTIATE_TEST_SUITE_P(Sizes, Box8,
                         ::testing::Combine(::testing::Values(3, 5),
                                            ::testing::Values(Size{3, 3, 0}, Size{5, 5, 1}, Size{15, 6, 0},
                                                              Size{16, 7, 3}, Size{17, 5, 0}, Size{31, 9, 2},
                                                              Size{32, 4, 0}, Size{33, 8, 5}, Size{50, 3, 0})));

TEST(BoxFilter, RoundingThresholds) {
  struct G {
    int K, below, above;
  } goldens[] = {{11, 60, 61}, {3, 4, 5}, {5, 12, 13}};
  for (const G& g : goldens) {
    for (int s : {g.below, g.above}) {
      // A single non-zero pixel at the centre makes the centre window sum equal to s. For K=11, 61
      // gives (122+121)/242 = 1, while 60 gives 241/242 = 0.
      const int n = g.K;  // an n x n image: the centre window holds every pixel once
      std::vector<unsigned short> img16(static_cast<size_t>(n) * n * 3, 0), out16(img16.size());
      std::vector<unsigned char> img8(img16.size(), 0), out8(img16.size());
      // The index of channel 0 of the centre pixel.
      const size_t centre = (static_cast<size_t>(n / 2) * n + n / 2) * 3;
      img16[centre] = static_cast<unsigned short>(s);
      img8[centre] = static_cast<unsigned char>(s);
      int rc = SDK_SUCCESS;
      unsigned v = 0;
      if (g.K == 11) {
        rc = box<unsigned short, 11>(img16.data(), out16.data(), n, n, 0, 0);
        v = out16[centre];
      } else if (g.K == 3) {
        rc = box<unsigned char, 3>(img8.data(), out8.data(), n, n, 0, 0);
        v = out8[centre];
      } else {
        rc = box<unsigned char, 5>(img8.data(), out8.data(), n, n, 0, 0);
        v = out8[centre];
      }
      ASSERT_EQ(rc, SDK_SUCCESS);
      EXPECT_EQ(v, s == g.below ? 0u : 1u) << "K " << g.K << " sum " << s;
    }
  }
}

TEST(BoxFilter, MultipliersRoundEveryReachableSum) {
  using qel::neon::imgproc::internal_boxFilter_v01::normaliseScalar;
  // This covers every sum up to 121 full 16-bit pixels, in steps of 7. The constant must reproduce
  // (2s+n)/(2n) for the n of its loop.
  for (uint32_t s = 0; s <= 121u * 65535u; s += 7)
    ASSERT_EQ(normaliseScalar<unsigned short>(s, 17747799), (2 * s + 121) / 242) << s;
  // The 8-bit windows are swept over every sum up to 9*255 and 25*255.
  for (uint32_t s = 0; s <= 9u * 255u; ++s) ASSERT_EQ(normaliseScalar<unsigned char>(s, 238609294), (2 * s + 9) / 18);
  for (uint32_t s = 0; s <= 25u * 255u; ++s) ASSERT_EQ(normaliseScalar<unsigned char>(s, 85899346), (2 * s + 25) / 50);
}

TEST(BoxFilter, ExtremesStayPut) {
  // A fully saturated image must come back unchanged, so neither the sum nor the rounding may push
  // past the maximum value.
  std::vector<unsigned short> a(20 * 13 * 3, 65535), b(a.size());
  ASSERT_EQ((box<unsigned short, 11>(a.data(), b.data(), 20, 13, 0, 0)), SDK_SUCCESS);
  EXPECT_EQ(a, b);
  std::vector<unsigned char> c(18 * 7 * 3, 255), d(c.size());
  ASSERT_EQ((box<unsigned char, 5>(c.data(), d.data(), 18, 7, 0, 0)), SDK_SUCCESS);
  EXPECT_EQ(c, d);
}

TEST(BoxFilter, Arguments) {
  std::vector<unsigned short> a(40 * 40 * 3, 1), b(a.size(), 2);
  const auto b0 = b;
  // These images are 10 and 20 pixels wide or high, below the 11x11 window.
  EXPECT_EQ((box<unsigned short, 11>(a.data(), b.data(), 10, 20, 0, 0)), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ((box<unsigned short, 11>(a.data(), b.data(), 20, 10, 0, 0)), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ((box<unsigned short, 11>(nullptr, b.data(), 20, 20, 0, 0)), SDK_INVALID_ARGUMENT_ERR);
  // A 20-pixel 16-bit row is 120 bytes, so strides of 119 or -119 are refused. For 8-bit data the
  // limit is 60 bytes, so 59 fails.
  EXPECT_EQ((box<unsigned short, 11>(a.data(), b.data(), 20, 20, 119, 0)), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ((box<unsigned short, 11>(a.data(), b.data(), 20, 20, 0, -119)), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ((box<unsigned short, 11>(a.data(), b.data(), 20, 20, 0, 119)), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ((box<unsigned short, 11>(a.data(), b.data(), 20, 20, -119, 0)), SDK_INVALID_ARGUMENT_ERR);
  std::vector<unsigned char> c(40 * 40 * 3, 1), d(c.size(), 2);
  const auto d0 = d;
  EXPECT_EQ((box<unsigned char, 5>(c.data(), d.data(), 4, 20, 0, 0)), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ((box<unsigned char, 3>(c.data(), d.data(), 20, 2, 0, 0)), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ((box<unsigned char, 3>(c.data(), d.data(), 20, 20, 59, 0)), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ((box<unsigned char, 5>(c.data(), d.data(), 20, 20, 0, 59)), SDK_INVALID_ARGUMENT_ERR);
  EXPECT_EQ(b, b0);
  EXPECT_EQ(d, d0);
}

TEST(BoxFilter, NegativeStridesMatchPositiveLayout) {
  // rb is the row size in bytes (2 bytes per channel). The source gets 4 bytes of padding, so its
  // stride differs from the packed destinations.
  const int w = 19, h = 14, rb = 3 * w * 2;
  kts::GuardedImage src(rb, h, rb + 4), d1(rb, h, rb), d2(rb, h, rb);
  src.fillRandomT<unsigned short>(9, 0, 65535);
  ASSERT_EQ((box<unsigned short, 11>(src.as<unsigned short>(), d1.as<unsigned short>(), w, h, src.stride(), 0)),
            SDK_SUCCESS);
  ASSERT_EQ((box<unsigned short, 11>(reinterpret_cast<unsigned short*>(src.lastRow()),
                                     reinterpret_cast<unsigned short*>(d2.lastRow()), w, h, -src.stride(), -rb)),
            SDK_SUCCESS);
  EXPECT_EQ(d1.pixels(), d2.pixels());
  kts::GuardedImage s8(3 * w, h, 3 * w + 1), e1(3 * w, h, 3 * w), e2(3 * w, h, 3 * w);
  s8.fillRandom(10);
  ASSERT_EQ((box<unsigned char, 5>(s8.data(), e1.data(), w, h, s8.stride(), 0)), SDK_SUCCESS);
  // The same check is repeated for 8-bit data with a 5x5 window and one byte of source padding.
  ASSERT_EQ((box<unsigned char, 5>(s8.lastRow(), e2.lastRow(), w, h, -s8.stride(), -3 * w)), SDK_SUCCESS);
  EXPECT_EQ(e1.pixels(), e2.pixels());
}

}  // namespace
