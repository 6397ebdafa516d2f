// Nearest-neighbour resize of interleaved 8-bit RGB images at fixed ratios
// A:B (source units to destination units): destination pixel (x, y) copies
// source pixel (floor(x * A / B), floor(y * A / B)).
#pragma once

#include <cstdint>

#include "qel/neon/imgproc/area/AreaCommon.h"
#include "qel/neon/neon.h"

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_resize_v00 {

// Declared only: each supported A:B ratio gets its own specialisation below, so any other ratio
// fails to compile.
template <typename T, int CH, int A, int B>
struct ResizeNearestFixedCore;

// Repeats each pixel of a 16-pixel run B times across B destination rows.
template <int B>
struct NearestRepeat;

// Zipping a channel plane with itself doubles every byte: lanes 0..7 become a = [p0,p0,...,p7,p7]
// and lanes 8..15 become b. The 16 source pixels thus fill 32 destination pixels (96 bytes), and
// the same bytes go to both rows at at and at + 48.
template <>
struct NearestRepeat<2> {
  template <typename Rows>
  static inline void store(const uint8x16x3_t& p, const Rows& rows, int64_t at) {
    uint8x16x3_t a, b;
    for (int c = 0; c < 3; ++c) {
      const uint8x16x2_t z = vzipq_u8(p.val[c], p.val[c]);
      a.val[c] = z.val[0];
      b.val[c] = z.val[1];
    }
    for (int r = 0; r < 2; ++r) {
      vst3q_u8(rows[r] + at, a);
      vst3q_u8(rows[r] + at + 48, b);
    }
  }
};

// Two rounds of self-zipping repeat each byte four times: o[0] holds source pixels 0..3 and o[3]
// holds pixels 12..15. That is 64 destination pixels (192 bytes), stored to each of the four rows.
template <>
struct NearestRepeat<4> {
  template <typename Rows>
  static inline void store(const uint8x16x3_t& p, const Rows& rows, int64_t at) {
    uint8x16x3_t o[4];
    for (int c = 0; c < 3; ++c) {
      const uint8x16x2_t z = vzipq_u8(p.val[c], p.val[c]);
      const uint8x16x2_t z0 = vzipq_u8(z.val[0], z.val[0]);
      const uint8x16x2_t z1 = vzipq_u8(z.val[1], z.val[1]);
      o[0].val[c] = z0.val[0];
      o[1].val[c] = z0.val[1];
      o[2].val[c] = z1.val[0];
      o[3].val[c] = z1.val[1];
    }
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) vst3q_u8(rows[r] + at + 48 * k, o[k]);
    }
  }
};

template <>
struct NearestRepeat<3> {
  template <typename Rows>
  static inline void store(const uint8x16x3_t& p, const Rows& rows, int64_t at) {
    // Each lane index 0..15 appears three times in a row. The three 16-entry slices, used with
    // vqtbl1q_u8, spread 16 source pixels over 48 destination pixels (144 bytes per row).
    static const uint8_t kIdx[48] = {0,  0,  0,  1,  1,  1,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,
                                     5,  5,  6,  6,  6,  7,  7,  7,  8,  8,  8,  9,  9,  9,  10, 10,
                                     10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15};
    const uint8x16_t i0 = vld1q_u8(kIdx), i1 = vld1q_u8(kIdx + 16), i2 = vld1q_u8(kIdx + 32);
    uint8x16x3_t o[3];
    for (int c = 0; c < 3; ++c) {
      o[0].val[c] = vqtbl1q_u8(p.val[c], i0);
      o[1].val[c] = vqtbl1q_u8(p.val[c], i1);
      o[2].val[c] = vqtbl1q_u8(p.val[c], i2);
    }
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) vst3q_u8(rows[r] + at + 48 * k, o[k]);
    }
  }
};

// Enlarging cores 1:B.
template <int B>
struct ResizeNearestFixedCoreUp {
  // Copies source pixel i into the B x B destination block that starts at destination column i *
  // B.
  static inline void doScalar(const uint8_t* s, uint8_t* const* rows, int i) {
    for (int r = 0; r < B; ++r) {
      for (int k = 0; k < B; ++k) {
        uint8_t* d = rows[r] + 3 * (int64_t(i) * B + k);
        d[0] = s[3 * i];
        d[1] = s[3 * i + 1];
        d[2] = s[3 * i + 2];
      }
    }
  }
  // Each vector step uses 32 source pixels as two 16-pixel loads. The byte offset in the
  // destination is 3 * i * B; for B = 2 and i = 32, the second store lands at 3 * 48 * 2 = 288.
  // Columns past the last multiple of 32 go through doScalar.
  static inline void row(const uint8_t* s, uint8_t* const* rows, int srcW) {
    int i = 0;
    if (srcW >= 32) {
      for (; i + 32 <= srcW; i += 32) {
        NearestRepeat<B>::store(vld3q_u8(s + 3 * i), rows, 3 * int64_t(i) * B);
        NearestRepeat<B>::store(vld3q_u8(s + 3 * i + 48), rows, 3 * int64_t(i + 16) * B);
      }
    }
    for (; i < srcW; ++i) doScalar(s, rows, i);
  }
};

template <>
struct ResizeNearestFixedCore<unsigned char, 3, 1, 2> : ResizeNearestFixedCoreUp<2> {};
template <>
struct ResizeNearestFixedCore<unsigned char, 3, 1, 3> : ResizeNearestFixedCoreUp<3> {};
// Same layout as the generic enlarging core, but the row pointers are declared restrict. Each
// pixel is read once into locals, and 12 * i equals 3 * i * 4.
template <>
struct ResizeNearestFixedCore<unsigned char, 3, 1, 4> : ResizeNearestFixedCoreUp<4> {
  using Rows = uint8_t* __restrict[4];
  static inline void doScalar(const uint8_t* s, Rows& rows, int i) {
    const uint8_t r = s[3 * i], g = s[3 * i + 1], b = s[3 * i + 2];
    for (int k = 0; k < 4; ++k) {
      for (int j = 0; j < 4; ++j) {
        uint8_t* d = rows[k] + 3 * (4 * int64_t(i) + j);
        d[0] = r;
        d[1] = g;
        d[2] = b;
      }
    }
  }
  static inline void row(const uint8_t* s, Rows& rows, int srcW) {
    int i = 0;
    for (; i + 32 <= srcW; i += 32) {
      NearestRepeat<4>::store(vld3q_u8(s + 3 * i), rows, 12 * int64_t(i));
      NearestRepeat<4>::store(vld3q_u8(s + 3 * i + 48), rows, 12 * int64_t(i + 16));
    }
    for (; i < srcW; ++i) doScalar(s, rows, i);
  }
};

// Shrinking cores A:1 and 3:2 (the area road never selects them).
template <int A, int B>
struct ResizeNearestFixedCoreDown {
  // Destination column x reads source column floor(x * A / B), computed in 64 bits. For 3:2, x = 3
  // reads column 4 and x = 4 reads column 6.
  static inline void row(const uint8_t* s, uint8_t* d, int dstW) {
    for (int x = 0; x < dstW; ++x) {
      const uint8_t* p = s + 3 * (int64_t(x) * A / B);
      d[3 * x] = p[0];
      d[3 * x + 1] = p[1];
      d[3 * x + 2] = p[2];
    }
  }
};
template <>
struct ResizeNearestFixedCore<unsigned char, 3, 2, 1> : ResizeNearestFixedCoreDown<2, 1> {};
template <>
struct ResizeNearestFixedCore<unsigned char, 3, 3, 1> : ResizeNearestFixedCoreDown<3, 1> {};
template <>
struct ResizeNearestFixedCore<unsigned char, 3, 4, 1> : ResizeNearestFixedCoreDown<4, 1> {};
template <>
struct ResizeNearestFixedCore<unsigned char, 3, 3, 2> : ResizeNearestFixedCoreDown<3, 2> {};

template <typename T, int CH, int K, int A, int B, typename Core>
struct ResizeNearestFixed {
  static int resize(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int dstW, int dstH, int srcStride,
                    int dstStride) {
    // Enlarging: every source row y fills destination rows y * B through y * B + B - 1. The
    // destination must therefore hold srcH * B rows of srcW * B pixels.
    if constexpr (A == 1 && B == 4) {
      // Extent from the source size.
      for (int y = 0; y < srcH; ++y) {
        uint8_t* __restrict rows[4];
        for (int r = 0; r < 4; ++r) rows[r] = area_detail::rowAt(dst, int64_t(y) * 4 + r, dstStride);
        Core::row(area_detail::rowAt(src, y, srcStride), rows, srcW);
      }
    } else if constexpr (A == 1) {
      for (int y = 0; y < srcH; ++y) {
        uint8_t* rows[B];
        for (int r = 0; r < B; ++r) rows[r] = area_detail::rowAt(dst, int64_t(y) * B + r, dstStride);
        Core::row(area_detail::rowAt(src, y, srcStride), rows, srcW);
      }
    } else if constexpr (B == 1) {
      // Source row y * A feeds destination row y while y * A < srcH. For srcH = 10 and A = 3 this
      // writes rows 0..3, each srcW / A pixels wide.
      for (int y = 0; y * int64_t(A) < srcH; ++y) {
        Core::row(area_detail::rowAt(src, int64_t(y) * A, srcStride), area_detail::rowAt(dst, y, dstStride),
                  srcW / A);
      }
    } else {
      // 3:2 takes its extent from the destination size.
      for (int y = 0; y < dstH; ++y) {
        // Destination row y reads source row floor(y * 3 / 2), so rows 0, 1, 2, 3 read 0, 1, 3, 4.
        Core::row(area_detail::rowAt(src, int64_t(y) * A / B, srcStride), area_detail::rowAt(dst, y, dstStride),
                  dstW);
      }
    }
    (void)srcW;
    (void)srcH;
    (void)dstW;
    (void)dstH;
    return 0;
  }
};

template <int A, int B>
using ResizeNearestFixedRGB =
    ResizeNearestFixed<unsigned char, 3, 1, A, B, ResizeNearestFixedCore<unsigned char, 3, A, B>>;

}  // namespace internal_resize_v00
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
