// The lane steps of neon_lanes.h against their scalar definitions, so that
// the direct x86 forms and the NEON sequences give the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "qel/neon/neon_lanes.h"

namespace {

TEST(NeonLanes, Blend7EveryWeightAndExtremes) {
  std::mt19937 rng(17);
  // Every weight 0..128 is paired with its complement. Round 0 puts 0 against 255 and round 1 the
  // reverse; rounds 2 and 3 use both 255 and both 0; the rest are random.
  for (int w = 0; w <= 128; ++w) {
    for (int round = 0; round < 40; ++round) {
      uint8_t a[16], b[16], out[16];
      for (int i = 0; i < 16; ++i) {
        a[i] = static_cast<uint8_t>(round < 2 ? 255 * round : rng());
        b[i] = static_cast<uint8_t>(round < 2 ? 255 - 255 * round : rng());
        if (round == 2) a[i] = b[i] = 255;
        if (round == 3) a[i] = b[i] = 0;
      }
      vst1q_u8(out, qel_neon_lanes::blend7q_u8(vld1q_u8(a), vld1q_u8(b),
                                               vdupq_n_u8(static_cast<uint8_t>(w)),
                                               vdupq_n_u8(static_cast<uint8_t>(128 - w))));
      for (int i = 0; i < 16; ++i)
        ASSERT_EQ(out[i], (a[i] * w + b[i] * (128 - w) + 64) >> 7) << "w " << w << " lane " << i;
    }
  }
}

TEST(NeonLanes, Blend7PerLaneWeights) {
  std::mt19937 rng(5);
  for (int round = 0; round < 2000; ++round) {
    uint8_t a[16], b[16], w[16], w1[16], out[16];
    for (int i = 0; i < 16; ++i) {
      a[i] = static_cast<uint8_t>(rng());
      b[i] = static_cast<uint8_t>(rng());
      // Weights stay in 0..128, so the pair sums to 128 in every lane.
      w[i] = static_cast<uint8_t>(rng() % 129);
      w1[i] = static_cast<uint8_t>(128 - w[i]);
    }
    vst1q_u8(out, qel_neon_lanes::blend7q_u8(vld1q_u8(a), vld1q_u8(b), vld1q_u8(w), vld1q_u8(w1)));
    for (int i = 0; i < 16; ++i) ASSERT_EQ(out[i], (a[i] * w[i] + b[i] * w1[i] + 64) >> 7);
  }
}

TEST(NeonLanes, Blend7PairsMatchSingleBlends) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 2000; ++trial) {
    uint8_t v[4][2][16];  // a, b, w, w1 for both vectors
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 16; ++i) {
        v[0][k][i] = static_cast<uint8_t>(rng());
        v[1][k][i] = static_cast<uint8_t>(rng());
        // The first 129 trials put one weight, the trial number, in every lane, covering 0..128;
        // later trials draw a weight per lane.
        v[2][k][i] = static_cast<uint8_t>(trial < 129 ? trial : rng() % 129);
        v[3][k][i] = static_cast<uint8_t>(128 - v[2][k][i]);
      }
    uint8x16_t a[2], b[2], w[2], w1[2], o[2];
    for (int k = 0; k < 2; ++k) {
      a[k] = vld1q_u8(v[0][k]);
      b[k] = vld1q_u8(v[1][k]);
      w[k] = vld1q_u8(v[2][k]);
      w1[k] = vld1q_u8(v[3][k]);
    }
    qel_neon_lanes::blend7q_u8_x2(a, b, w, w1, o);
    for (int k = 0; k < 2; ++k) {
      uint8_t out[16];
      vst1q_u8(out, o[k]);
      for (int i = 0; i < 16; ++i)
        ASSERT_EQ(out[i], (v[0][k][i] * v[2][k][i] + v[1][k][i] * v[3][k][i] + 64) >> 7) << k << " " << i;
    }
  }
}

// The split of three vectors already loaded gives the planes of the
// 16 three-byte pixels they hold.
TEST(NeonLanes, ThreeWaySplitOfLoadedVectors) {
  std::vector<uint8_t> src(48);
  // 37 is odd, so the 48 bytes are distinct and a lane taken from the wrong position shows.
  for (int i = 0; i < 48; ++i) src[i] = static_cast<uint8_t>(i * 37 + 5);
  uint8_t plane[16];
  const uint8x16x3_t u3 = qel_neon_lanes::uzp3q_u8(vld1q_u8(src.data()), vld1q_u8(src.data() + 16),
                                                   vld1q_u8(src.data() + 32));
  for (int c = 0; c < 3; ++c) {
    vst1q_u8(plane, u3.val[c]);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(plane[i], src[3 * i + c]) << c << " " << i;
  }
}

}  // namespace
