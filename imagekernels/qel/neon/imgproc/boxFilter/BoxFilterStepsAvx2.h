// The vector steps of the 16-bit box filter for x86 builds with AVX2: the
// same column sums, window sums and rounding multiply-high as the NEON steps,
// eight 32-bit lanes per register instead of four. Re-summing 11 rows and 11
// buffer entries per output leaves 128-bit registers bound by loads on x86.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_boxFilter_v01 {

struct BoxStepsU16Avx2 {
  using Acc = uint32_t;
  static constexpr int kVertStep = 16;
  static constexpr int kHorzStep = 16;

  static __m256i widen8(const unsigned short* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static __m256i load8(const Acc* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

  // Column sums of 16 pixels (48 samples) at pixel x of the K rows.
  template <int K>
  static void vertStep(const unsigned short* const rows[K], Acc* out, int x) {
    for (int j = 0; j < 48; j += 8) {
      __m256i s = _mm256_add_epi32(widen8(rows[0] + 3 * x + j), widen8(rows[1] + 3 * x + j));
      for (int k = 2; k < K; ++k) s = _mm256_add_epi32(s, widen8(rows[k] + 3 * x + j));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), s);
    }
  }

  // vqrdmulhq_n_s32 on eight lanes: (s * m + 2^30) >> 31 on the exact
  // products. Window sums are below 2^20 and m is positive, so nothing
  // saturates.
  static __m256i roundingMulHigh(__m256i s, int32_t m) {
    const __m256i mv = _mm256_set1_epi32(m), half = _mm256_set1_epi64x(int64_t(1) << 30);
    const __m256i even = _mm256_add_epi64(_mm256_mul_epi32(s, mv), half);
    const __m256i odd = _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(s, 32), mv), half);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 31), _mm256_slli_epi64(odd, 1), 0xAA);
  }

  // Window sums of 8 consecutive output samples, normalised.
  template <int K>
  static __m256i windowMeans8(const Acc* buf, int32_t m) {
    __m256i s = load8(buf);
    for (int i = 1; i < K; ++i) s = _mm256_add_epi32(s, load8(buf + 3 * i));
    return roundingMulHigh(s, m);
  }

  // 16 outputs (48 samples), narrowed with unsigned saturation as vqmovun.
  template <int K>
  static void horzStep(const Acc* buf, unsigned short* out, int32_t m) {
    for (int j = 0; j < 48; j += 16) {
      const __m256i packed = _mm256_packus_epi32(windowMeans8<K>(buf + j, m), windowMeans8<K>(buf + j + 8, m));
      // packus works per 128-bit half; restore the sample order.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_permute4x64_epi64(packed, 0xD8));
    }
  }
};

}  // namespace internal_boxFilter_v01
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
