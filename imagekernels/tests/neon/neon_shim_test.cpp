// The NEON header must give NEON's results on x86 too: each shim against its
// scalar definition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "qel/neon/neon.h"

namespace {

const float kInputs[] = {0.0f, -0.0f, 0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 0.49999997f,
                         1e9f, -1e9f, 3e9f, -3e9f, 5e9f, 123.75f, -123.75f,
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(),
                         // The int32 edges: 2^31 is the first float out of
                         // range, the floats next to it are 128 and 256 away.
                         2147483648.0f, -2147483648.0f, 2147483520.0f, -2147483520.0f,
                         2147483904.0f, -2147483904.0f,
                         // The largest halves, where the rounding forms part.
                         8388607.5f, -8388607.5f, 8388606.5f, -8388606.5f,
                         // The uint32 edges: 2^32 and the float below it.
                         4294967296.0f, 4294967040.0f, -1.0f};

// Signed saturating reference. NaN gives 0, and values past either int32 end give that end. The
// rounding rule has already made the input integral, so the final cast changes nothing.
int32_t sat(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
// Unsigned reference. NaN, zero and negatives give 0, so -0.5 rounded to -1 becomes 0.
uint32_t satU(double v) {
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

// Pairs a vector conversion with the rounding rule it must follow, applied in double, where every
// float input is exact.
struct CvtCase {
  const char* name;
  int32x4_t (*vec)(float32x4_t);
  double (*rule)(double);
};

int32x4_t doCvta(float32x4_t v) { return vcvtaq_s32_f32(v); }
int32x4_t doCvtn(float32x4_t v) { return vcvtnq_s32_f32(v); }
int32x4_t doCvtm(float32x4_t v) { return vcvtmq_s32_f32(v); }
int32x4_t doCvtp(float32x4_t v) { return vcvtpq_s32_f32(v); }
int32x4_t doCvt(float32x4_t v) { return vcvtq_s32_f32(v); }

// One fractional bit: the rule truncates v * 2, so 1.25 gives 2 and -1.25 gives -2.
int32x4_t doCvtFixed1(float32x4_t v) { return vcvtq_n_s32_f32(v, 1); }

const CvtCase kCvtCases[] = {
    {"cvta", doCvta, [](double v) { return std::round(v); }},
    {"cvtn", doCvtn, [](double v) { return std::nearbyint(v); }},
    {"cvtm", doCvtm, [](double v) { return std::floor(v); }},
    {"cvtp", doCvtp, [](double v) { return std::ceil(v); }},
    {"cvt", doCvt, [](double v) { return std::trunc(v); }},
    {"cvt_n 1", doCvtFixed1, [](double v) { return std::trunc(v * 2.0); }},
};

// Each input in every lane position, its neighbours other inputs.
template <typename Out, typename Vec, typename Expect>
void checkEveryLane(const char* name, Vec vec, Expect expect) {
  const size_t n = sizeof(kInputs) / sizeof(kInputs[0]);
  for (size_t i = 0; i < n; ++i) {
    float in[4];
    // Input j sits in lane k on the pass where i = j - k mod n, so each input is seen in every
    // lane with different neighbours.
    for (int k = 0; k < 4; ++k) in[k] = kInputs[(i + k) % n];
    Out out[4];
    vec(vld1q_f32(in), out);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], expect(in[k])) << name << " of " << in[k] << " in lane " << k;
  }
}

TEST(NeonShim, FloatToIntRoundingAndSaturation) {
  for (const CvtCase& c : kCvtCases) {
    checkEveryLane<int32_t>(
        c.name, [&](float32x4_t v, int32_t* out) { vst1q_s32(out, c.vec(v)); },
        [&](float x) { return sat(c.rule(x)); });
  }
}

struct CvtUCase {
  const char* name;
  uint32x4_t (*vec)(float32x4_t);
  double (*rule)(double);
};

uint32x4_t doCvtaU(float32x4_t v) { return vcvtaq_u32_f32(v); }
uint32x4_t doCvtnU(float32x4_t v) { return vcvtnq_u32_f32(v); }
uint32x4_t doCvtU(float32x4_t v) { return vcvtq_u32_f32(v); }
uint32x4_t doCvtFixed1U(float32x4_t v) { return vcvtq_n_u32_f32(v, 1); }

const CvtUCase kCvtUCases[] = {
    {"cvta u32", doCvtaU, [](double v) { return std::round(v); }},
    {"cvtn u32", doCvtnU, [](double v) { return std::nearbyint(v); }},
    {"cvt u32", doCvtU, [](double v) { return std::trunc(v); }},
    {"cvt_n 1 u32", doCvtFixed1U, [](double v) { return std::trunc(v * 2.0); }},
};

TEST(NeonShim, FloatToUnsignedRoundingAndSaturation) {
  for (const CvtUCase& c : kCvtUCases) {
    checkEveryLane<uint32_t>(
        c.name, [&](float32x4_t v, uint32_t* out) { vst1q_u32(out, c.vec(v)); },
        [&](float x) { return satU(c.rule(x)); });
  }
}

// Unsigned to float rounds once, to nearest even, including above 2^31.
TEST(NeonShim, UnsignedToFloatRoundsOnce) {
  // 16777217 and 16777219 lie halfway between floats two apart and go to the even 16777216 and
  // 16777220. 2147483776 and 4294967168 lie halfway between floats 256 apart and go to 2^31 and
  // 2^32, while 2147483775 and 4294967167 round down.
  const uint32_t in[] = {0u, 1u, 255u, 65535u, 65536u, 16777216u, 16777217u, 16777219u, 33554435u, 2147483647u,
                         2147483648u, 2147483649u, 2147483775u, 2147483776u, 2147483777u, 4294967040u, 4294967167u,
                         4294967168u, 4294967295u, 123456789u};
  // Four-value windows slide by one, so inner values pass through every lane.
  for (size_t i = 0; i + 4 <= sizeof(in) / sizeof(in[0]); ++i) {
    float out[4];
    vst1q_f32(out, vcvtq_f32_u32(vld1q_u32(in + i)));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], static_cast<float>(in[i + k])) << in[i + k];
  }
}

TEST(NeonShim, RoundAwayFromZero) {
  const float in[4] = {0.5f, -0.5f, 2.5f, -3.5f};
  float out[4];
  vst1q_f32(out, vrndaq_f32(vld1q_f32(in)));
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], -1.0f);
  EXPECT_EQ(out[2], 3.0f);
  EXPECT_EQ(out[3], -4.0f);
}

// Round half away from zero, bit for bit (the sign of a zero result too).
TEST(NeonShim, RoundAwayFromZeroEveryInput) {
  const float more[] = {-0.3f, -0.0f, 0.3f, 8388607.5f, -8388607.5f, 4194303.75f, 16777215.0f, 0.49999997f,
                        -0.49999997f, 1e-40f, -1e-40f};
  // EXPECT_EQ treats 0 and -0 as equal, so the sign bit is compared on its own; -0.3 must give -0.
  // NaN never compares equal and is checked with isnan.
  auto check = [](float x) {
    float out[4];
    vst1q_f32(out, vrndaq_f32(vdupq_n_f32(x)));
    const float want = std::round(x);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(out[0])) << x;
    } else {
      EXPECT_EQ(out[0], want) << x;
      EXPECT_EQ(std::signbit(out[0]), std::signbit(want)) << x;
    }
  };
  for (float x : kInputs) check(x);
  for (float x : more) check(x);
}

TEST(NeonShim, DivisionIsIeeeQuotient) {
  const float a[] = {1.0f, -7.5f, 0.0f, 1e30f, 3.0f, -0.0f, std::numeric_limits<float>::infinity(), 1.0f};
  const float b[] = {3.0f, 0.1f, 0.0f, 1e-30f, -0.0f, 5.0f, 2.0f, 1e-45f};
  for (int i = 0; i < 8; i += 4) {
    float out[4];
    vst1q_f32(out, vdivq_f32(vld1q_f32(a + i), vld1q_f32(b + i)));
    for (int k = 0; k < 4; ++k) {
      // volatile keeps the reference a float division done at run time. The cases include 0/0
      // (NaN), 3 / -0 (negative infinity) and 1 divided by the smallest denormal, which overflows
      // to infinity.
      volatile float q = a[i + k] / b[i + k];
      if (std::isnan(q))
        EXPECT_TRUE(std::isnan(out[k]));
      else
        EXPECT_EQ(out[k], q) << a[i + k] << " / " << b[i + k];
    }
  }
}

TEST(NeonShim, FixedPointConversion) {
  const float in[4] = {1.25f, -1.25f, 70000.0f, -0.75f};
  int32_t s[4];
  uint32_t u[4];
  vst1q_s32(s, vcvtq_n_s32_f32(vld1q_f32(in), 16));
  vst1q_u32(u, vcvtq_n_u32_f32(vld1q_f32(in), 16));
  // 1.25 * 65536 = 81920 and -0.75 * 65536 = -49152. Unsigned results of negative inputs saturate
  // to 0.
  EXPECT_EQ(s[0], 81920);
  EXPECT_EQ(s[1], -81920);
  EXPECT_EQ(s[2], INT32_MAX);  // 70000 * 65536 overflows
  EXPECT_EQ(s[3], -49152);
  EXPECT_EQ(u[0], 81920u);
  EXPECT_EQ(u[1], 0u);
  EXPECT_EQ(u[2], UINT32_MAX);  // saturates too
  EXPECT_EQ(u[3], 0u);
}

// 1 + 2^-23 squared needs the unrounded product to give a distinct result.
TEST(NeonShim, MultiplyAddIsFused) {
  const float a = 1.0f + std::ldexp(1.0f, -23);
  const float c = -(1.0f + std::ldexp(1.0f, -22));
  // a*a is exactly 1 + 2^-22 + 2^-46. Rounded to float it loses 2^-46, and adding c gives 0, while
  // the fused result keeps 2^-46.
  const float fused = std::fmaf(a, a, c);
  volatile float prod = a * a;
  const float unfused = prod + c;
  ASSERT_NE(fused, unfused);
  float out[4];
  vst1q_f32(out, vfmaq_f32(vdupq_n_f32(c), vdupq_n_f32(a), vdupq_n_f32(a)));
  EXPECT_EQ(out[0], fused);
  vst1q_f32(out, vfmaq_n_f32(vdupq_n_f32(c), vdupq_n_f32(a), a));
  EXPECT_EQ(out[0], fused);
  // vfmsq subtracts the product, so negating one factor turns it back into c + a*a.
  vst1q_f32(out, vfmsq_f32(vdupq_n_f32(c), vdupq_n_f32(-a), vdupq_n_f32(a)));
  EXPECT_EQ(out[0], fused);
}

TEST(NeonShim, LaneLoadsOfThreeElementStructures) {
  uint8_t zero[48] = {0};
  uint8x16x3_t q = vld3q_u8(zero);
  const uint8_t px[3] = {7, 8, 9};
  // Lane 5 of the three planes becomes bytes 15..17 once stored interleaved; every other byte
  // stays zero.
  q = vld3q_lane_u8(px, q, 5);
  uint8_t out[48];
  vst3q_u8(out, q);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(out[i], (i >= 15 && i < 18) ? px[i - 15] : 0) << i;

  uint8x8x3_t d = vld3_u8(zero);
  // Lane 7 of the half-width form maps to bytes 21..23.
  d = vld3_lane_u8(px, d, 7);
  uint8_t outd[24];
  vst3_u8(outd, d);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(outd[i], i >= 21 ? px[i - 21] : 0) << i;
}

// sat((2ab + 2^31) >> 32), i.e. sat((ab + 2^30) >> 31) without overflowing
// the 64-bit product, on every pairing of edge and ordinary values.
TEST(NeonShim, SaturatingRoundingDoublingMultiplyHigh) {
  const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -1073741824, -65536, -3, -1, 0, 1, 2, 3, 6375,
                            17747799, 85899346, 238609294, 1073741824, 1073741825, INT32_MAX - 1, INT32_MAX};
  for (int32_t a : values)
    for (int32_t b : values) {
      // The lanes vary the operand pairs: a and b each way round, a with some low bits flipped,
      // and b / 3.
      const int32_t in[4] = {a, b, a ^ 0x5555, b / 3};
      const int32_t by[4] = {b, a, b, a};
      int32_t out[4], outN[4];
      vst1q_s32(out, vqrdmulhq_s32(vld1q_s32(in), vld1q_s32(by)));
      vst1q_s32(outN, vqrdmulhq_n_s32(vld1q_s32(in), b));
      for (int i = 0; i < 4; ++i) {
        // Only INT32_MIN squared saturates: (2^62 + 2^30) >> 31 = 2^31. The most negative product,
        // INT32_MIN * INT32_MAX, still yields INT32_MIN + 1, so no lower clamp is needed.
        const int64_t r = (static_cast<int64_t>(in[i]) * by[i] + (int64_t(1) << 30)) >> 31;
        EXPECT_EQ(out[i], r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r)) << in[i] << " x " << by[i];
        const int64_t rn = (static_cast<int64_t>(in[i]) * b + (int64_t(1) << 30)) >> 31;
        EXPECT_EQ(outN[i], rn > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rn)) << in[i] << " x " << b;
      }
    }
}

TEST(NeonShim, RoundingNarrowIntoHighHalf) {
  uint16_t in[8];
  for (int i = 0; i < 8; ++i) in[i] = static_cast<uint16_t>(i * 37 + 3);
  // The low eight bytes come unchanged from the first argument. Each high byte is the input plus
  // 4, shifted right by 3, so 40 gives 5.
  uint8x16_t r = vrshrn_high_n_u16(vdup_n_u8(1), vld1q_u16(in), 3);
  uint8_t out[16];
  vst1q_u8(out, r);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[8 + i], static_cast<uint8_t>((in[i] + 4) >> 3));
}

}  // namespace

namespace {

// Byte and halfword three-way loads at full and half width: lane i of plane c must be element 3i +
// c.
TEST(NeonShim, ThreeWayLoadsDeinterleave) {
  uint8_t bytes[48];
  uint16_t words[24];
  for (int i = 0; i < 48; ++i) bytes[i] = static_cast<uint8_t>(i * 5 + 1);
  // Word values reach at most 23007, so they fit 16 bits and are all distinct.
  for (int i = 0; i < 24; ++i) words[i] = static_cast<uint16_t>(i * 1000 + 7);
  uint8x16x3_t q = vld3q_u8(bytes);
  uint8x8x3_t d = vld3_u8(bytes);
  uint16x8x3_t qw = vld3q_u16(words);
  uint16x4x3_t dw = vld3_u16(words);
  for (int c = 0; c < 3; ++c) {
    uint8_t outq[16], outd[8];
    uint16_t outqw[8], outdw[4];
    vst1q_u8(outq, q.val[c]);
    vst1_u8(outd, d.val[c]);
    vst1q_u16(outqw, qw.val[c]);
    vst1_u16(outdw, dw.val[c]);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(outq[i], bytes[3 * i + c]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(outd[i], bytes[3 * i + c]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(outqw[i], words[3 * i + c]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(outdw[i], words[3 * i + c]);
  }
}

}  // namespace
