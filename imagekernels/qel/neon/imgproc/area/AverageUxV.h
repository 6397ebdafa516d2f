// Box averaging for whole-factor shrinks of interleaved 8-bit RGB images:
// every destination pixel is the mean of its factorX x factorY source block.
// The rounding kind writes (S + n/2) / n, the truncating kind S / n.
#pragma once

#include <algorithm>
#include <cstdint>

#include "qel/neon/imgproc/area/AreaCommon.h"
#include "qel/neon/neon.h"
#include "qel/neon/neon_lanes.h"

namespace qel {
namespace cpp {
namespace imgproc {
namespace internal_averageUxV_v00 {

// Sums are 64-bit: a block of more than ~8.4 million pixels overflows 32 bits.
template <typename T, int Shift, bool Round>
struct SaturateAverage {
  // Rounds half up by adding n/2 before dividing: sum 5 over n 2 gives (5 + 1) / 2 = 3 rounded, 5
  // / 2 = 2 truncated; the result is then clamped to 0..255.
  static inline T apply(int64_t sum, int64_t n) {
    const int64_t v = Round ? (sum + n / 2) / n : sum / n;
    return static_cast<T>(v > 255 ? 255 : (v < 0 ? 0 : v));
  }
};

// Factor pair (2, 1); an odd last pixel is copied.
template <typename Policy>
inline void average2x1(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int srcStride,
                       int dstStride) {
  // The output row is ceil(srcW / 2) pixels wide: srcW 5 gives 2 averaged pairs, and source pixel
  // 4 is copied unchanged to destination pixel 2.
  const int pairs = srcW / 2;
  for (int y = 0; y < srcH; ++y) {
    const uint8_t* s = area_detail::rowAt(src, y, srcStride);
    uint8_t* d = area_detail::rowAt(dst, y, dstStride);
    for (int x = 0; x < pairs; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Source pixel 2x starts at byte 6x and pixel 2x + 1 at byte 6x + 3, so channel c of the
        // pair sits at 6x + c and 6x + 3 + c.
        d[3 * x + c] = Policy::apply(int64_t(s[6 * x + c]) + s[6 * x + 3 + c], 2);
      }
    }
    if (srcW & 1) {
      for (int c = 0; c < 3; ++c) d[3 * pairs + c] = s[3 * (srcW - 1) + c];
    }
  }
}

// Any factor pair; leftover columns and rows make partial blocks. Each
// block row first sums its source rows column by column (one pass over
// each row, in order), then every block adds its columns' sums per channel.
template <typename Policy, typename Acc>
inline void averageUxVColumns(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int factorX,
                              int factorY, int srcStride, int dstStride) {
  // One accumulator per byte of a source row: every channel of every column gets its own running
  // sum.
  const size_t rowLen = 3 * static_cast<size_t>(srcW);
  auto colSum = area_detail::scratch<Acc>(rowLen);
  Acc* cs = colSum.get();
  // Example: srcW 10 with factorX 4 gives 2 full blocks and a partial third block of 2 columns;
  // srcH 7 with factorY 3 gives 2 full block rows and a last one of 1 row.
  const int fullRows = srcH / factorY, leftRows = srcH % factorY;
  const int fullCols = srcW / factorX, leftCols = srcW % factorX;

  auto blockRow = [&](int dstRow, int rowCount) {
    // The table is cleared for each block row because the loop below adds into it; without the
    // clear, earlier block rows would leak into the next averages.
    std::fill(cs, cs + rowLen, Acc(0));
    for (int k = 0; k < rowCount; ++k) {
      const uint8_t* r = area_detail::rowAt(src, int64_t(dstRow) * factorY + k, srcStride);
      for (size_t i = 0; i < rowLen; ++i) cs[i] += r[i];
    }
    uint8_t* d = area_detail::rowAt(dst, dstRow, dstStride);
    auto block = [&](int dx, int x0, int colCount) {
      // The divisor counts only the pixels actually in the block, so a partial corner block of 2
      // columns by 1 row is divided by 2, not by factorX * factorY.
      const int64_t n = int64_t(colCount) * rowCount;
      const Acc* p = cs + 3 * static_cast<size_t>(x0);
      uint64_t s[3] = {0, 0, 0};
      for (int i = 0; i < colCount; ++i)
        for (int c = 0; c < 3; ++c) s[c] += p[3 * i + c];
      for (int c = 0; c < 3; ++c) d[3 * dx + c] = Policy::apply(int64_t(s[c]), n);
    };
    for (int bx = 0; bx < fullCols; ++bx) block(bx, bx * factorX, factorX);
    if (leftCols) block(fullCols, fullCols * factorX, leftCols);
  };

  for (int r = 0; r < fullRows; ++r) blockRow(r, factorY);
  if (leftRows) blockRow(fullRows, leftRows);
}

// Chooses the accumulator width: UINT32_MAX / 255 is 16843009, so up to that many rows of 255
// still fit a 32-bit column sum.
template <typename Policy>
inline void averageUxVCommon(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int factorX,
                             int factorY, int srcStride, int dstStride) {
  // 32-bit column sums while factorY rows of 255 fit.
  if (factorY <= static_cast<int>(UINT32_MAX / 255u))
    averageUxVColumns<Policy, uint32_t>(src, dst, srcW, srcH, factorX, factorY, srcStride, dstStride);
  else
    averageUxVColumns<Policy, uint64_t>(src, dst, srcW, srcH, factorX, factorY, srcStride, dstStride);
}

}  // namespace internal_averageUxV_v00

namespace internal_averageUxV_v01 {
// Portable kernels for the pairs without a vector kernel.
struct AverageUxVFixed_v01 {
  // Round selects the rounding or truncating SaturateAverage; only the pair (2, 1) gets its own
  // loop, and every other pair goes through the column-sum kernel.
  template <bool Round>
  static void run(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int factorX, int factorY,
                  int srcStride, int dstStride) {
    using P = internal_averageUxV_v00::SaturateAverage<unsigned char, 0, Round>;
    if (factorX == 2 && factorY == 1) {
      internal_averageUxV_v00::average2x1<P>(src, dst, srcW, srcH, srcStride, dstStride);
    } else {
      internal_averageUxV_v00::averageUxVCommon<P>(src, dst, srcW, srcH, factorX, factorY, srcStride,
                                                   dstStride);
    }
  }
};
}  // namespace internal_averageUxV_v01

}  // namespace imgproc
}  // namespace cpp

namespace neon {
namespace imgproc {
namespace internal_averageUxV_v01 {

// Lane-selection indices of the 3x3 kernel: a 3-way de-interleaving load of
// 0..47 gives {0,3,..,45}, {1,4,..,46}, {2,5,..,47}.
template <typename T, int CH, int K>
struct Loader;
template <>
struct Loader<unsigned char, 3, 3> {
  struct DecomposeIndices {
    static constexpr uint8_t memory[48] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                           12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                           24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
                                           36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
  };
};

// Only the three specializations below are defined; using any other parameter set fails to
// compile.
template <typename T, int CH, int FX, int FY, int A, bool B>
struct AverageUxVProcessLineSpecialization;

// 2x2: one destination row from source rows 2y, 2y + 1.
template <>
struct AverageUxVProcessLineSpecialization<unsigned char, 3, 2, 2, 0, false> {
  // AverageUxVSpecialization steps the source by this many rows per destination row.
  static constexpr int factorY = 2;
  // s0 is the first of the two source rows; each row must hold 6 * dstW readable bytes.
  static void processLine(const uint8_t* s0, uint8_t* d, int dstW, int srcStride) {
    const uint8_t* s1 = s0 + srcStride;
    int x = 0;
#if QEL_NEON_LANES_SSSE3
    // x86, 8 pixels a step: a byte shuffle puts each channel of two
    // neighbouring pixels side by side (12 bytes a load), one multiply-add
    // sums the pairs, and the rows are added as 16-bit lanes. Loads stay
    // inside the 48 bytes of the step.
    const __m128i ones = _mm_set1_epi8(1), two = _mm_set1_epi16(2);
    const __m128i pairUp = _mm_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1);
    const __m128i pairUpLast = _mm_setr_epi8(4, 7, 5, 8, 6, 9, 10, 13, 11, 14, 12, 15, -1, -1, -1, -1);
    const __m128i pack12 = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
    // Each call covers 4 source pixels (12 bytes) of both rows: the shuffle places each channel of
    // two neighbours side by side, maddubs with ones adds them into 16-bit lanes, and (t + 2) >> 2
    // gives 6 rounded averages in the low lanes, with the rest zero.
    auto sums = [&](int off, __m128i m) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + 6 * x + off));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + 6 * x + off));
      const __m128i t = _mm_add_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(a, m), ones),
                                      _mm_maddubs_epi16(_mm_shuffle_epi8(b, m), ones));
      return _mm_srli_epi16(_mm_add_epi16(t, two), 2);
    };
    // One step makes 8 destination pixels from 48 bytes per row; the fourth load starts at 32 with
    // pairUpLast starting at byte 4, so it ends at byte 48 instead of running 4 bytes past the
    // step.
    for (; x + 8 <= dstW; x += 8) {
      // Averages are at most 255, so the saturating pack loses nothing; pack12 then drops the zero
      // lanes, leaving 12 output bytes in lo and 12 in hi.
      const __m128i lo = _mm_shuffle_epi8(_mm_packus_epi16(sums(0, pairUp), sums(12, pairUp)), pack12);
      const __m128i hi = _mm_shuffle_epi8(_mm_packus_epi16(sums(24, pairUp), sums(32, pairUpLast)), pack12);
      // The 16-byte store writes lo plus the first 4 bytes of hi, and the 8-byte store at +16
      // writes hi bytes 4..11, 24 bytes in all for 8 RGB pixels.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), _mm_or_si128(lo, _mm_slli_si128(hi, 12)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 3 * x + 16), _mm_srli_si128(hi, 4));
    }
#endif
    // vld3q splits 48 bytes into per-channel vectors of 16 pixels; the pairwise add sums
    // horizontal neighbours of row 0, and the accumulating pairwise add adds those of row 1.
    for (; x + 16 <= dstW; x += 16) {
      const uint8x16x3_t a0 = vld3q_u8(s0 + 6 * x), a1 = vld3q_u8(s0 + 6 * x + 48);
      const uint8x16x3_t b0 = vld3q_u8(s1 + 6 * x), b1 = vld3q_u8(s1 + 6 * x + 48);
      uint8x16x3_t out;
      for (int c = 0; c < 3; ++c) {
        const uint16x8_t lo = vpadalq_u8(vpaddlq_u8(a0.val[c]), b0.val[c]);
        const uint16x8_t hi = vpadalq_u8(vpaddlq_u8(a1.val[c]), b1.val[c]);
        // The rounding narrow by 2 is (S + 2) >> 2, the same value the scalar tail and the
        // portable rounding path give.
        out.val[c] = vcombine_u8(vrshrn_n_u16(lo, 2), vrshrn_n_u16(hi, 2));
      }
      vst3q_u8(d + 3 * x, out);
    }
    for (; x < dstW; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int i = 6 * x + c;
        d[3 * x + c] = static_cast<uint8_t>((s0[i] + s0[i + 3] + s1[i] + s1[i + 3] + 2) >> 2);
      }
    }
  }
};

// 4x4: one destination row from four source rows.
template <>
struct AverageUxVProcessLineSpecialization<unsigned char, 3, 4, 4, 0, false> {
  static constexpr int factorY = 4;
  static void processLine(const uint8_t* s, uint8_t* d, int dstW, int srcStride) {
    int x = 0;
    // Each step reads 192 bytes per row (64 pixels) and writes 16 pixels; two pairwise additions
    // sum 4 horizontal pixels, and four rows add up to at most 16 * 255 = 4080, which fits 16
    // bits.
    for (; x + 16 <= dstW; x += 16) {
      uint16x8_t lo[3], hi[3];
      for (int c = 0; c < 3; ++c) lo[c] = hi[c] = vdupq_n_u16(0);
      for (int r = 0; r < 4; ++r) {
        const uint8_t* p = s + int64_t(r) * srcStride + 12 * x;
        const uint8x16x3_t q0 = vld3q_u8(p), q1 = vld3q_u8(p + 48), q2 = vld3q_u8(p + 96),
                           q3 = vld3q_u8(p + 144);
        for (int c = 0; c < 3; ++c) {
          lo[c] = vaddq_u16(lo[c], vpaddq_u16(vpaddlq_u8(q0.val[c]), vpaddlq_u8(q1.val[c])));
          hi[c] = vaddq_u16(hi[c], vpaddq_u16(vpaddlq_u8(q2.val[c]), vpaddlq_u8(q3.val[c])));
        }
      }
      uint8x16x3_t out;
      // (S + 8) >> 4 is the rounded mean of 16 values, equal to the tail below.
      for (int c = 0; c < 3; ++c) out.val[c] = vcombine_u8(vrshrn_n_u16(lo[c], 4), vrshrn_n_u16(hi[c], 4));
      vst3q_u8(d + 3 * x, out);
    }
    for (; x < dstW; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int r = 0; r < 4; ++r) {
          const uint8_t* p = s + int64_t(r) * srcStride + 12 * x + c;
          sum += p[0] + p[3] + p[6] + p[9];
        }
        d[3 * x + c] = static_cast<uint8_t>((sum + 8) >> 4);
      }
    }
  }
};

// 3x3: division by 9 as a rounding doubling multiply-high with 3641, which
// equals (S * 3641 + 16384) >> 15 and the rounded mean for every S <= 2295.
template <>
struct AverageUxVProcessLineSpecialization<unsigned char, 3, 3, 3, 0, false> {
  static constexpr int factorY = 3;
  static void processLine(const uint8_t* s, uint8_t* d, int dstW, int srcStride) {
    int x = 0;
    // The index table is loaded only when at least one 16-pixel step will run.
    if (dstW >= 16) {
      using Indices = Loader<unsigned char, 3, 3>::DecomposeIndices;
      const uint8x16x3_t idx = vld3q_u8(Indices::memory);
      for (; x + 16 <= dstW; x += 16) {
        uint16x8_t lo[3], hi[3];
        for (int c = 0; c < 3; ++c) lo[c] = hi[c] = vdupq_n_u16(0);
        for (int r = 0; r < 3; ++r) {
          // Each step covers 48 source pixels (144 bytes) per row; after de-interleaving, t holds
          // channel c of those 48 pixels in order.
          const uint8_t* p = s + int64_t(r) * srcStride + 9 * x;
          const uint8x16x3_t q0 = vld3q_u8(p), q1 = vld3q_u8(p + 48), q2 = vld3q_u8(p + 96);
          for (int c = 0; c < 3; ++c) {
            const uint8x16x3_t t = {{q0.val[c], q1.val[c], q2.val[c]}};
            // Table lookups with indices 3k, 3k + 1 and 3k + 2 pick the three horizontal
            // neighbours of output k, so a + b + e is its row sum.
            const uint8x16_t a = vqtbl3q_u8(t, idx.val[0]);
            const uint8x16_t b = vqtbl3q_u8(t, idx.val[1]);
            const uint8x16_t e = vqtbl3q_u8(t, idx.val[2]);
            lo[c] = vaddw_u8(vaddq_u16(lo[c], vaddl_u8(vget_low_u8(a), vget_low_u8(b))), vget_low_u8(e));
            hi[c] = vaddw_u8(vaddq_u16(hi[c], vaddl_u8(vget_high_u8(a), vget_high_u8(b))), vget_high_u8(e));
          }
        }
        uint8x16x3_t out;
        for (int c = 0; c < 3; ++c) {
          // Sums reach at most 9 * 255 = 2295, so reading them as signed 16-bit is exact; S = 13
          // gives (47333 + 16384) >> 15 = 1 and S = 14 gives 2, which matches rounding 1.44 and
          // 1.56.
          const int16x8_t ql = vqrdmulhq_n_s16(vreinterpretq_s16_u16(lo[c]), 3641);
          const int16x8_t qh = vqrdmulhq_n_s16(vreinterpretq_s16_u16(hi[c]), 3641);
          out.val[c] = vcombine_u8(vqmovun_s16(ql), vqmovun_s16(qh));
        }
        vst3q_u8(d + 3 * x, out);
      }
    }
    for (; x < dstW; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int r = 0; r < 3; ++r) {
          const uint8_t* p = s + int64_t(r) * srcStride + 9 * x + c;
          sum += p[0] + p[3] + p[6];
        }
        d[3 * x + c] = static_cast<uint8_t>((sum * 3641 + 16384) >> 15);
      }
    }
  }
};

// Whole image through one line kernel, destination row y from source rows
// factorY * y on (takes the destination height before the width).
template <int K, typename Line>
struct AverageUxVSpecialization {
  // Source row factorY * y is addressed in 64 bits; the line kernel reads factorY rows from there.
  static void averageUxV(const uint8_t* src, uint8_t* dst, int dstH, int dstW, int srcStride,
                         int dstStride) {
    for (int y = 0; y < dstH; ++y) {
      Line::processLine(area_detail::rowAt(src, int64_t(Line::factorY) * y, srcStride),
                        area_detail::rowAt(dst, y, dstStride), dstW, srcStride);
    }
  }
};

struct AverageUxVGeneric {};

template <typename T, int CH, int A, int B, bool C, template <int, typename> class Spec = AverageUxVSpecialization,
          typename Generic = AverageUxVGeneric,
          typename Fixed = qel::cpp::imgproc::internal_averageUxV_v01::AverageUxVFixed_v01>
struct AverageUxVDispatch {
  static void averageUxV(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int factorX, int factorY,
                         int srcStride, int dstStride, bool roundAverage) {
    // The three vector line kernels compute the same rounded mean as the portable rounding kind,
    // so they stand in for it only when the factors divide the sizes exactly.
    if (roundAverage) {
      // Ceiling division: srcW 10 with factorX 4 gives 3, and 3 * 4 != 10 sends the request to the
      // portable kernel, which handles partial blocks.
      const int dstW = static_cast<int>((int64_t(srcW) + factorX - 1) / factorX);
      const int dstH = static_cast<int>((int64_t(srcH) + factorY - 1) / factorY);
      if (int64_t(dstW) * factorX == srcW && int64_t(dstH) * factorY == srcH) {
        using Line44 = AverageUxVProcessLineSpecialization<unsigned char, 3, 4, 4, 0, false>;
        using Line33 = AverageUxVProcessLineSpecialization<unsigned char, 3, 3, 3, 0, false>;
        using Line22 = AverageUxVProcessLineSpecialization<unsigned char, 3, 2, 2, 0, false>;
        // Pairs other than 4x4, 3x3 and 2x2 (2x1, for example) fall through to the portable kernel
        // below.
        if (factorX == 4 && factorY == 4) return Spec<1, Line44>::averageUxV(src, dst, dstH, dstW, srcStride, dstStride);
        if (factorX == 3 && factorY == 3) return Spec<1, Line33>::averageUxV(src, dst, dstH, dstW, srcStride, dstStride);
        if (factorX == 2 && factorY == 2) return Spec<1, Line22>::averageUxV(src, dst, dstH, dstW, srcStride, dstStride);
      }
      Fixed::template run<true>(src, dst, srcW, srcH, factorX, factorY, srcStride, dstStride);
    } else {
      // The truncating kind always runs the portable kernels, whatever the factors.
      Fixed::template run<false>(src, dst, srcW, srcH, factorX, factorY, srcStride, dstStride);
    }
  }
};

// Box-average family as the area dispatch names it.
template <typename T, int CH, int A, int B, bool C>
struct averageUxV_v01 {
  // Forwards every argument unchanged to AverageUxVDispatch with its default kernels.
  static void averageUxV(const uint8_t* src, uint8_t* dst, int srcW, int srcH, int factorX, int factorY,
                         int srcStride, int dstStride, bool roundAverage) {
    AverageUxVDispatch<T, CH, A, B, C>::averageUxV(src, dst, srcW, srcH, factorX, factorY, srcStride,
                                                   dstStride, roundAverage);
  }
};

}  // namespace internal_averageUxV_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
