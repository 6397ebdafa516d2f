// Widening, narrowing and widening-multiply intrinsics against their scalar
// definitions, lane by lane, over edge values and seeded random lanes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <utility>

#include "qel/neon/neon.h"

namespace {

// Lane sets: the type's edges first, then seeded random values.
template <typename T>
void fillLanes(T* out, int n, int round) {
  // Eight edges: min, max, 0, 1, max/2, max/2 + 1, min + 1 and max - 1. For unsigned types min is
  // 0, so 0 appears twice; for uint8_t the edges are 0, 255, 0, 1, 127, 128, 1, 254.
  const T edges[] = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1),
                     static_cast<T>(std::numeric_limits<T>::max() / 2), static_cast<T>(std::numeric_limits<T>::max() / 2 + 1),
                     static_cast<T>(std::numeric_limits<T>::min() + 1), static_cast<T>(std::numeric_limits<T>::max() - 1)};
  // The generator is seeded per round but only drawn from in rounds 2 and up.
  std::mt19937 rng(static_cast<uint32_t>(round * 7919 + 13));
  for (int i = 0; i < n; ++i) {
    if (round == 0)
      out[i] = edges[i % 8];
    else if (round == 1)
      out[i] = edges[(i * 3 + 5) % 8];
    else
      out[i] = static_cast<T>(rng());
  }
}

// Two edge rounds followed by 38 random rounds.
constexpr int kRounds = 40;

TEST(NeonWidenNarrow, Widening) {
  for (int round = 0; round < kRounds; ++round) {
    uint8_t a8[8], b8[8];
    int8_t s8[8];
    uint16_t a16[8], b16[8];
    int16_t s16[8];
    uint32_t a32[4];
    fillLanes(a8, 8, round);
    // The b inputs use round + 100, so they are always random and drawn from a different seed than
    // the a inputs.
    fillLanes(b8, 8, round + 100);
    fillLanes(s8, 8, round);
    fillLanes(a16, 8, round);
    fillLanes(b16, 8, round + 100);
    fillLanes(s16, 8, round);
    fillLanes(a32, 4, round);

    uint16_t r16[8];
    int16_t rs16[8];
    uint32_t r32[4];
    int32_t rs32[4];
    // vmovl zero-extends unsigned lanes and sign-extends signed ones; EXPECT_EQ compares the
    // promoted values, so 255 must stay 255 and -128 must stay -128.
    vst1q_u16(r16, vmovl_u8(vld1_u8(a8)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r16[i], a8[i]);
    vst1q_s16(rs16, vmovl_s8(vld1_s8(s8)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rs16[i], s8[i]);
    vst1q_u32(r32, vmovl_u16(vld1_u16(a16)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r32[i], a16[i]);
    vst1q_s32(rs32, vmovl_s16(vld1_s16(s16)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rs32[i], s16[i]);
    int32_t s32[2];
    uint64_t r64[2];
    int64_t rs64[2];
    // Only two lanes are filled because vld1_s32 and vld1_u32 read two 32-bit lanes; only
    // a32[0..1] are widened.
    fillLanes(s32, 2, round);
    vst1q_u64(r64, vmovl_u32(vld1_u32(a32)));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(r64[i], a32[i]);
    vst1q_s64(rs64, vmovl_s32(vld1_s32(s32)));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(rs64[i], s32[i]);

    vst1q_u16(r16, vaddl_u8(vld1_u8(a8), vld1_u8(b8)));
    // The sum is at most 255 + 255 = 510, so the 16-bit result is exact.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r16[i], a8[i] + b8[i]);
    vst1q_u32(r32, vaddl_u16(vld1_u16(a16), vld1_u16(b16)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r32[i], uint32_t(a16[i]) + b16[i]);
    vst1q_u16(r16, vaddw_u8(vld1q_u16(a16), vld1_u8(b8)));
    // vaddw keeps 16-bit lanes and wraps, which the cast models: a16 = 65535 plus b8 = 1 gives 0.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r16[i], static_cast<uint16_t>(a16[i] + b8[i]));
    vst1q_u32(r32, vaddw_u16(vld1q_u32(a32), vld1_u16(b16)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r32[i], a32[i] + b16[i]);
    vst1q_u16(r16, vsubw_u8(vld1q_u16(a16), vld1_u8(b8)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r16[i], static_cast<uint16_t>(a16[i] - b8[i]));

    vst1q_u16(r16, vmull_u8(vld1_u8(a8), vld1_u8(b8)));
    // The product is at most 255 * 255 = 65025, so it fits 16 bits with no wrap.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r16[i], a8[i] * b8[i]);
    vst1q_u16(r16, vmlal_u8(vld1q_u16(a16), vld1_u8(a8), vld1_u8(b8)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r16[i], static_cast<uint16_t>(a16[i] + a8[i] * b8[i]));
    vst1q_u32(r32, vmull_u16(vld1_u16(a16), vld1_u16(b16)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r32[i], uint32_t(a16[i]) * b16[i]);
    vst1q_u32(r32, vmull_n_u16(vld1_u16(a16), 9797));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r32[i], uint32_t(a16[i]) * 9797u);
    // 65535 * 65535 = 4294836225 still fits in 32 bits, so the expectation is exact.
    vst1q_u32(r32, vmull_n_u16(vld1_u16(a16), 65535));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r32[i], uint32_t(a16[i]) * 65535u);
    vst1q_u32(r32, vmlal_n_u16(vld1q_u32(a32), vld1_u16(a16), 19234));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r32[i], a32[i] + uint32_t(a16[i]) * 19234u);
    vst1q_s32(rs32, vmull_n_s16(vld1_s16(s16), -731));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rs32[i], int32_t(s16[i]) * -731);
    vst1q_s32(rs32, vmull_n_s16(vld1_s16(s16), INT16_MIN));
    // INT16_MIN * INT16_MIN = 2^30, the largest product, still fits int32.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rs32[i], int32_t(s16[i]) * INT16_MIN);
    // INT32_MAX - 5 plus a positive product overflows int32. The expectation therefore adds in
    // uint32 and converts back, modelling a wrapping accumulate; e.g. 32767 * 1435 = 47020645
    // wraps lane 0 negative.
    const int32_t acc[4] = {INT32_MAX - 5, -7, 0, 1 << 20};
    vst1q_s32(rs32, vmlal_n_s16(vld1q_s32(acc), vld1_s16(s16), 1435));
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(rs32[i], static_cast<int32_t>(static_cast<uint32_t>(acc[i]) + static_cast<uint32_t>(s16[i] * 1435)));
  }
}

// Clamps in int64 so that both signed and unsigned 16- and 32-bit inputs compare without wrapping
// first.
uint8_t satU8(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
uint16_t satU16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

TEST(NeonWidenNarrow, Narrowing) {
  for (int round = 0; round < kRounds; ++round) {
    uint16_t a16[8];
    int16_t s16[8];
    uint32_t a32[4];
    int32_t s32[4];
    fillLanes(a16, 8, round);
    fillLanes(s16, 8, round);
    fillLanes(a32, 4, round);
    fillLanes(s32, 4, round);
    uint8_t r8[8];
    uint16_t r16[4];
    int16_t rs16[4];
    vst1_u8(r8, vmovn_u16(vld1q_u16(a16)));
    // vmovn keeps the low half of each lane: 0x1234 becomes 0x34.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r8[i], static_cast<uint8_t>(a16[i]));
    vst1_u16(r16, vmovn_u32(vld1q_u32(a32)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r16[i], static_cast<uint16_t>(a32[i]));
    vst1_s16(rs16, vmovn_s32(vld1q_s32(s32)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rs16[i], static_cast<int16_t>(static_cast<uint16_t>(s32[i])));
    vst1_u8(r8, vqmovn_u16(vld1q_u16(a16)));
    // Saturating narrow: 300 becomes 255, while 200 stays 200.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r8[i], satU8(a16[i]));
    vst1_u16(r16, vqmovn_u32(vld1q_u32(a32)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r16[i], satU16(a32[i]));
    vst1_u8(r8, vqmovun_s16(vld1q_s16(s16)));
    // Signed to unsigned saturation: -5 becomes 0 and 300 becomes 255.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r8[i], satU8(s16[i]));
    vst1_u16(r16, vqmovun_s32(vld1q_s32(s32)));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r16[i], satU16(s32[i]));
  }
}

// (a + 2^(n-1)) >> n without overflow, truncated to the narrow lane.
template <int... N>
void checkRoundingNarrowShifts(const uint16_t* a16, const uint32_t* a32, std::integer_sequence<int, N...>) {
  // The generic lambda receives an integral_constant so that n is a constant expression, which the
  // _n intrinsics need for their immediate shift count.
  auto one = [&](auto nc) {
    constexpr int n = decltype(nc)::value;
    uint8_t r8[8];
    vst1_u8(r8, vrshrn_n_u16(vld1q_u16(a16), n));
    // The sum is done in uint32_t so adding half cannot overflow before the shift. Example a16 =
    // 65535, n = 8: (65535 + 128) >> 8 = 256, which truncates to 0 in the 8-bit lane.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r8[i], static_cast<uint8_t>((uint32_t(a16[i]) + (1u << (n - 1))) >> n)) << n;
    uint16_t r16[4];
    vst1_u16(r16, vrshrn_n_u32(vld1q_u32(a32), n));
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(r16[i], static_cast<uint16_t>((uint64_t(a32[i]) + (uint64_t(1) << (n - 1))) >> n)) << n;
  };
  (one(std::integral_constant<int, N>()), ...);
}

TEST(NeonWidenNarrow, RoundingNarrowingShifts) {
  for (int round = 0; round < kRounds; ++round) {
    uint16_t a16[8];
    uint32_t a32[4];
    fillLanes(a16, 8, round);
    fillLanes(a32, 4, round);
    // Shifts of at most 8 serve both narrowings; the 32-bit form's larger shifts are checked in
    // the next test.
    checkRoundingNarrowShifts(a16, a32, std::integer_sequence<int, 1, 2, 3, 5, 7, 8>());
  }
}

// Shifts 9, 15 and 16 only apply to the 32-to-16 narrowing.
TEST(NeonWidenNarrow, RoundingNarrowingShiftsOfWords) {
  for (int round = 0; round < kRounds; ++round) {
    uint32_t a32[4];
    fillLanes(a32, 4, round);
    auto one = [&](auto nc) {
      constexpr int n = decltype(nc)::value;
      uint16_t r16[4];
      vst1_u16(r16, vrshrn_n_u32(vld1q_u32(a32), n));
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r16[i], static_cast<uint16_t>((uint64_t(a32[i]) + (uint64_t(1) << (n - 1))) >> n)) << n;
    };
    one(std::integral_constant<int, 9>());
    one(std::integral_constant<int, 15>());
    // At n = 16 and a32 = 0xFFFFFFFF the rounded sum needs 33 bits, hence uint64_t: (4294967295 +
    // 32768) >> 16 = 65536, which truncates to 0.
    one(std::integral_constant<int, 16>());
  }
}

}  // namespace
