// Structure loads and stores (vld2/3/4, vst2/3/4) against their definition:
// member c, lane i is element N * i + c of the run; and the two-register
// transposes. Each run ends at a guard
// page and starts after canary bytes, so a form that reads or writes one byte
// outside its run fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "GuardPageBuffer.h"
#include "qel/neon/neon.h"

namespace {

struct StructureCase {
  const char* name;
  int ways;      // N
  int lanes;     // L
  int elemSize;  // bytes per element
  bool isFloat;
  // Load form: run -> planes (N planes of L elements). Store form: planes -> run.
  void (*load)(const void* run, void* planes);
  void (*store)(const void* planes, void* run);
};

#define LOAD_FORM(T, N, ldN, st1, L)                                  \
  [](const void* run, void* planes) {                                 \
    const auto v = ldN(static_cast<const T*>(run));                   \
    for (int c = 0; c < N; ++c) st1(static_cast<T*>(planes) + c * L, v.val[c]); \
  }
#define STORE_FORM(T, VN, N, stN, ld1, L)                              \
  [](const void* planes, void* run) {                                 \
    VN v;                                                             \
    for (int c = 0; c < N; ++c) v.val[c] = ld1(static_cast<const T*>(planes) + c * L); \
    stN(static_cast<T*>(run), v);                                     \
  }

const StructureCase kLoads[] = {
    {"vld2_u8", 2, 8, 1, false, LOAD_FORM(uint8_t, 2, vld2_u8, vst1_u8, 8), nullptr},
    {"vld3_u8", 3, 8, 1, false, LOAD_FORM(uint8_t, 3, vld3_u8, vst1_u8, 8), nullptr},
    {"vld3_u16", 3, 4, 2, false, LOAD_FORM(uint16_t, 3, vld3_u16, vst1_u16, 4), nullptr},
    {"vld3q_u8", 3, 16, 1, false, LOAD_FORM(uint8_t, 3, vld3q_u8, vst1q_u8, 16), nullptr},
    {"vld3q_u16", 3, 8, 2, false, LOAD_FORM(uint16_t, 3, vld3q_u16, vst1q_u16, 8), nullptr},
    {"vld3q_u32", 3, 4, 4, false, LOAD_FORM(uint32_t, 3, vld3q_u32, vst1q_u32, 4), nullptr},
    {"vld3q_f32", 3, 4, 4, true, LOAD_FORM(float, 3, vld3q_f32, vst1q_f32, 4), nullptr},
    {"vld4q_u8", 4, 16, 1, false, LOAD_FORM(uint8_t, 4, vld4q_u8, vst1q_u8, 16), nullptr},
};

const StructureCase kStores[] = {
    {"vst2_u8", 2, 8, 1, false, nullptr, STORE_FORM(uint8_t, uint8x8x2_t, 2, vst2_u8, vld1_u8, 8)},
    {"vst3_u8", 3, 8, 1, false, nullptr, STORE_FORM(uint8_t, uint8x8x3_t, 3, vst3_u8, vld1_u8, 8)},
    {"vst3q_u8", 3, 16, 1, false, nullptr, STORE_FORM(uint8_t, uint8x16x3_t, 3, vst3q_u8, vld1q_u8, 16)},
    {"vst3q_u16", 3, 8, 2, false, nullptr, STORE_FORM(uint16_t, uint16x8x3_t, 3, vst3q_u16, vld1q_u16, 8)},
    {"vst3q_u32", 3, 4, 4, false, nullptr, STORE_FORM(uint32_t, uint32x4x3_t, 3, vst3q_u32, vld1q_u32, 4)},
    {"vst3q_f32", 3, 4, 4, true, nullptr, STORE_FORM(float, float32x4x3_t, 3, vst3q_f32, vld1q_f32, 4)},
    {"vst4q_u8", 4, 16, 1, false, nullptr, STORE_FORM(uint8_t, uint8x16x4_t, 4, vst4q_u8, vld1q_u8, 16)},
};

#undef LOAD_FORM
#undef STORE_FORM

// Element k of a pattern: distinct values, and ordinary numbers for floats.
void fillPattern(const StructureCase& c, uint8_t* out, int count, int seed) {
  for (int k = 0; k < count; ++k) {
    const uint32_t v = static_cast<uint32_t>(k * 37 + seed);
    if (c.isFloat) {
      const float f = static_cast<float>(v) * 0.75f - 11.0f;
      std::memcpy(out + k * 4, &f, 4);
    } else {
      for (int b = 0; b < c.elemSize; ++b) out[k * c.elemSize + b] = static_cast<uint8_t>((v * 131u) >> (3 * b));
    }
  }
}

constexpr int kCanary = 32;
constexpr uint8_t kCanaryByte = 0xA5;

TEST(NeonStructure, LoadsGatherMemberLanesFromTheRun) {
  for (const StructureCase& c : kLoads) {
    for (int seed : {1, 200}) {
      const int elems = c.ways * c.lanes, bytes = elems * c.elemSize;
      GuardPageBuffer buf(static_cast<size_t>(bytes));
      uint8_t* run = buf.data();
      fillPattern(c, run, elems, seed);
      std::vector<uint8_t> planes(static_cast<size_t>(bytes) + kCanary, kCanaryByte);
      c.load(run, planes.data());
      for (int m = 0; m < c.ways; ++m)
        for (int i = 0; i < c.lanes; ++i)
          EXPECT_EQ(0, std::memcmp(planes.data() + (m * c.lanes + i) * c.elemSize,
                                   run + (c.ways * i + m) * c.elemSize, c.elemSize))
              << c.name << " member " << m << " lane " << i;
    }
  }
}

TEST(NeonStructure, StoresScatterMemberLanesIntoTheRunOnly) {
  for (const StructureCase& c : kStores) {
    for (int seed : {1, 200}) {
      const int elems = c.ways * c.lanes, bytes = elems * c.elemSize;
      std::vector<uint8_t> planes(static_cast<size_t>(bytes));
      fillPattern(c, planes.data(), elems, seed);
      GuardPageBuffer buf(static_cast<size_t>(bytes + kCanary));
      std::memset(buf.data(), kCanaryByte, buf.size());
      uint8_t* run = buf.data() + kCanary;
      c.store(planes.data(), run);
      for (int k = 0; k < kCanary; ++k) EXPECT_EQ(buf.data()[k], kCanaryByte) << c.name << " wrote before its run";
      for (int m = 0; m < c.ways; ++m)
        for (int i = 0; i < c.lanes; ++i)
          EXPECT_EQ(0, std::memcmp(run + (c.ways * i + m) * c.elemSize,
                                   planes.data() + (m * c.lanes + i) * c.elemSize, c.elemSize))
              << c.name << " member " << m << " lane " << i;
    }
  }
}

// Two-register transposes: val[0] = a0 b0 a2 b2 ..., val[1] = a1 b1 a3 b3 ...
TEST(NeonStructure, TransposesPairEvenAndOddLanes) {
  uint8_t a8[16], b8[16];
  uint16_t a16[8], b16[8];
  uint32_t a32[4], b32[4];
  for (int i = 0; i < 16; ++i) {
    a8[i] = static_cast<uint8_t>(i * 7 + 1);
    b8[i] = static_cast<uint8_t>(200 - i * 5);
  }
  for (int i = 0; i < 8; ++i) {
    a16[i] = static_cast<uint16_t>(i * 4099 + 3);
    b16[i] = static_cast<uint16_t>(65535 - i * 977);
  }
  for (int i = 0; i < 4; ++i) {
    a32[i] = 0x80000001u * (i + 1);
    b32[i] = 0x01234567u + 0x10000000u * i;
  }
  auto check = [](const auto* a, const auto* b, const auto* even, const auto* odd, int n, const char* name) {
    for (int i = 0; i < n; i += 2) {
      EXPECT_EQ(even[i], a[i]) << name << " " << i;
      EXPECT_EQ(even[i + 1], b[i]) << name << " " << i;
      EXPECT_EQ(odd[i], a[i + 1]) << name << " " << i;
      EXPECT_EQ(odd[i + 1], b[i + 1]) << name << " " << i;
    }
  };
  uint8_t e8[16], o8[16];
  const uint8x16x2_t t8 = vtrnq_u8(vld1q_u8(a8), vld1q_u8(b8));
  vst1q_u8(e8, t8.val[0]);
  vst1q_u8(o8, t8.val[1]);
  check(a8, b8, e8, o8, 16, "u8");
  int8_t e8s[16], o8s[16];
  const int8x16x2_t t8s = vtrnq_s8(vld1q_s8(reinterpret_cast<int8_t*>(a8)), vld1q_s8(reinterpret_cast<int8_t*>(b8)));
  vst1q_s8(e8s, t8s.val[0]);
  vst1q_s8(o8s, t8s.val[1]);
  check(reinterpret_cast<int8_t*>(a8), reinterpret_cast<int8_t*>(b8), e8s, o8s, 16, "s8");
  uint16_t e16[8], o16[8];
  const uint16x8x2_t t16 = vtrnq_u16(vld1q_u16(a16), vld1q_u16(b16));
  vst1q_u16(e16, t16.val[0]);
  vst1q_u16(o16, t16.val[1]);
  check(a16, b16, e16, o16, 8, "u16");
  int16_t e16s[8], o16s[8];
  const int16x8x2_t t16s =
      vtrnq_s16(vld1q_s16(reinterpret_cast<int16_t*>(a16)), vld1q_s16(reinterpret_cast<int16_t*>(b16)));
  vst1q_s16(e16s, t16s.val[0]);
  vst1q_s16(o16s, t16s.val[1]);
  check(reinterpret_cast<int16_t*>(a16), reinterpret_cast<int16_t*>(b16), e16s, o16s, 8, "s16");
  uint32_t e32[4], o32[4];
  const uint32x4x2_t t32 = vtrnq_u32(vld1q_u32(a32), vld1q_u32(b32));
  vst1q_u32(e32, t32.val[0]);
  vst1q_u32(o32, t32.val[1]);
  check(a32, b32, e32, o32, 4, "u32");
  int32_t e32s[4], o32s[4];
  const int32x4x2_t t32s =
      vtrnq_s32(vld1q_s32(reinterpret_cast<int32_t*>(a32)), vld1q_s32(reinterpret_cast<int32_t*>(b32)));
  vst1q_s32(e32s, t32s.val[0]);
  vst1q_s32(o32s, t32s.val[1]);
  check(reinterpret_cast<int32_t*>(a32), reinterpret_cast<int32_t*>(b32), e32s, o32s, 4, "s32");
}

}  // namespace
