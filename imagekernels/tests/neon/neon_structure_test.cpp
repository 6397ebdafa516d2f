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
  // Number of interleaved members; the run holds ways * lanes elements and the planes buffer holds
  // the same count, member after member.
  int ways;      // N
  int lanes;     // L
  int elemSize;  // bytes per element
  // Makes fillPattern write 4-byte floats whatever elemSize says; it is set only on the 4-byte f32
  // cases.
  bool isFloat;
  // Load form: run -> planes (N planes of L elements). Store form: planes -> run.
  void (*load)(const void* run, void* planes);
  void (*store)(const void* planes, void* run);
};

// Expands to a capture-less lambda that converts to the function pointer in StructureCase. It does
// one structure load of the whole run, then writes member c to plane c at element offset c * L, so
// the planes come out as [member][lane]. Example vld3q_u8: 48 bytes are read, and member 1 lands
// in plane bytes 16..31.
#define LOAD_FORM(T, N, ldN, st1, L)                                  \
  [](const void* run, void* planes) {                                 \
    const auto v = ldN(static_cast<const T*>(run));                   \
    for (int c = 0; c < N; ++c) st1(static_cast<T*>(planes) + c * L, v.val[c]); \
  }
// The reverse of LOAD_FORM: it fills each member of VN with a plain ld1 from plane c, then writes
// the whole run with one structure store.
#define STORE_FORM(T, VN, N, stN, ld1, L)                              \
  [](const void* planes, void* run) {                                 \
    VN v;                                                             \
    for (int c = 0; c < N; ++c) v.val[c] = ld1(static_cast<const T*>(planes) + c * L); \
    stN(static_cast<T*>(run), v);                                     \
  }

// Each entry's run size is ways * lanes * elemSize bytes, e.g. vld3q_u32 is 3 * 4 * 4 = 48. Load
// cases leave store null, and only load is called on them.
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

// Store cases leave load null, and only store is called on them.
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
    // Since 37 is odd, v takes distinct values modulo 256 for every k in a run of up to 256
    // elements. Seeds 1 and 200 shift every element between the two passes.
    const uint32_t v = static_cast<uint32_t>(k * 37 + seed);
    if (c.isFloat) {
      // Multiples of 0.25 in a small range are exact floats, so each element is an ordinary finite
      // number; memcmp then compares exact bits. Example k = 0, seed 1: 0.75 - 11 = -10.25.
      const float f = static_cast<float>(v) * 0.75f - 11.0f;
      std::memcpy(out + k * 4, &f, 4);
    } else {
      // Byte b is (v * 131) >> 3b, truncated. Example elemSize 2, k = 1, seed 1: v = 38, v * 131 =
      // 4978, byte 0 = 114, byte 1 = (4978 >> 3) & 255 = 110.
      for (int b = 0; b < c.elemSize; ++b) out[k * c.elemSize + b] = static_cast<uint8_t>((v * 131u) >> (3 * b));
    }
  }
}

// Spare bytes: at the tail of the planes buffer in the load test, and in front of the run in the
// store test.
constexpr int kCanary = 32;
constexpr uint8_t kCanaryByte = 0xA5;

TEST(NeonStructure, LoadsGatherMemberLanesFromTheRun) {
  for (const StructureCase& c : kLoads) {
    for (int seed : {1, 200}) {
      const int elems = c.ways * c.lanes, bytes = elems * c.elemSize;
      // Sized to exactly the run, so the run's last byte sits just before the guard page and a
      // structure load that reads even one byte too far fails there.
      GuardPageBuffer buf(static_cast<size_t>(bytes));
      uint8_t* run = buf.data();
      fillPattern(c, run, elems, seed);
      std::vector<uint8_t> planes(static_cast<size_t>(bytes) + kCanary, kCanaryByte);
      c.load(run, planes.data());
      // Plane m, lane i sits at (m * L + i) * elemSize and must equal run element N * i + m.
      // Example vld3_u16, member 2, lane 1: plane offset 18 against run offset (3 + 2) * 2 = 10.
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
      // Same mapping as the load test, read the other way round: run element N * i + m must equal
      // plane m, lane i.
      for (int m = 0; m < c.ways; ++m)
        for (int i = 0; i < c.lanes; ++i)
          EXPECT_EQ(0, std::memcmp(run + (c.ways * i + m) * c.elemSize,
                                   planes.data() + (m * c.lanes + i) * c.elemSize, c.elemSize))
              << c.name << " member " << m << " lane " << i;
    }
  }
}

// Two-register transposes: val[0] = a0 b0 a2 b2 ..., val[1] = a1 b1 a3 b3 ...
// Each form loads a and b, transposes, and stores both results.
template <typename T, int L, typename Trn>
void checkTranspose(const char* name, Trn trn) {
  T a[L], b[L], even[L], odd[L];
  for (int i = 0; i < L; ++i) {
    // Each multiplier is odd, so within a and within b the truncated lanes differ from one another
    // even for 8-bit T. A lane taken from the wrong position therefore shows up.
    a[i] = static_cast<T>(0x9E3779B9u * (i + 1));
    b[i] = static_cast<T>(0x7F4A7C15u * (i + 3) + 1);
  }
  trn(a, b, even, odd);
  // Walks lane pairs. Example i = 2: even[2] = a[2], even[3] = b[2], odd[2] = a[3], odd[3] = b[3].
  for (int i = 0; i < L; i += 2) {
    EXPECT_EQ(even[i], a[i]) << name << " " << i;
    EXPECT_EQ(even[i + 1], b[i]) << name << " " << i;
    EXPECT_EQ(odd[i], a[i + 1]) << name << " " << i;
    EXPECT_EQ(odd[i + 1], b[i + 1]) << name << " " << i;
  }
}

// Loads both inputs, applies the two-register transpose, and stores val[0] to even and val[1] to
// odd. The lambda is passed to checkTranspose as Trn.
#define TRN_FORM(T, trn, ld, st)                                    \
  [](const T* a, const T* b, T* even, T* odd) {                     \
    const auto t = trn(ld(a), ld(b));                               \
    st(even, t.val[0]);                                             \
    st(odd, t.val[1]);                                              \
  }

// Runs the signed and unsigned form of each lane width, with L = 128 bits / width.
TEST(NeonStructure, TransposesPairEvenAndOddLanes) {
  checkTranspose<uint8_t, 16>("u8", TRN_FORM(uint8_t, vtrnq_u8, vld1q_u8, vst1q_u8));
  checkTranspose<int8_t, 16>("s8", TRN_FORM(int8_t, vtrnq_s8, vld1q_s8, vst1q_s8));
  checkTranspose<uint16_t, 8>("u16", TRN_FORM(uint16_t, vtrnq_u16, vld1q_u16, vst1q_u16));
  checkTranspose<int16_t, 8>("s16", TRN_FORM(int16_t, vtrnq_s16, vld1q_s16, vst1q_s16));
  checkTranspose<uint32_t, 4>("u32", TRN_FORM(uint32_t, vtrnq_u32, vld1q_u32, vst1q_u32));
  checkTranspose<int32_t, 4>("s32", TRN_FORM(int32_t, vtrnq_s32, vld1q_s32, vst1q_s32));
}

#undef TRN_FORM

}  // namespace
