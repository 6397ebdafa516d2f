// 90 and 270-degree rotations into another buffer: the source is cut into
// blocks that are transposed in vector registers; leftover columns and rows
// follow the same pixel mapping one pixel at a time.
#pragma once

#include <cstdint>
#include <cstring>

#include "qel/neon/imgproc/common/Deinterleave.h"
#include "qel/neon/neon.h"
#include "qel/types.h"

#if defined(__SSSE3__) && !(defined(__ARM_NEON) || defined(__aarch64__))
#include "qel/neon/x86/Interleave.h"
#define QEL_ROTATE_RGB_AS_WORDS 1
#endif

namespace qel {
namespace neon {
namespace imgproc {
namespace internal_rotate_v00 {

// Transposes 16 rows of 16 bytes: afterwards v[c] holds column c.
inline void transpose16x16(uint8x16_t v[16]) {
  for (int i = 0; i < 16; i += 2) {
    uint8x16x2_t t = vtrnq_u8(v[i], v[i + 1]);
    v[i] = t.val[0];
    v[i + 1] = t.val[1];
  }
  for (int b = 0; b < 16; b += 4) {
    for (int i = 0; i < 2; ++i) {
      uint16x8x2_t t = vtrnq_u16(vreinterpretq_u16_u8(v[b + i]), vreinterpretq_u16_u8(v[b + i + 2]));
      v[b + i] = vreinterpretq_u8_u16(t.val[0]);
      v[b + i + 2] = vreinterpretq_u8_u16(t.val[1]);
    }
  }
  for (int b = 0; b < 16; b += 8) {
    for (int i = 0; i < 4; ++i) {
      uint32x4x2_t t = vtrnq_u32(vreinterpretq_u32_u8(v[b + i]), vreinterpretq_u32_u8(v[b + i + 4]));
      v[b + i] = vreinterpretq_u8_u32(t.val[0]);
      v[b + i + 4] = vreinterpretq_u8_u32(t.val[1]);
    }
  }
  for (int i = 0; i < 8; ++i) {
    const uint64x2_t a = vreinterpretq_u64_u8(v[i]), b = vreinterpretq_u64_u8(v[i + 8]);
    v[i] = vreinterpretq_u8_u64(vzip1q_u64(a, b));  // low halves
    v[i + 8] = vreinterpretq_u8_u64(vzip2q_u64(a, b));  // high halves
  }
}

// Transposes 4 rows of 4 words: afterwards v[c] holds column c.
inline void transpose4x4(uint32x4_t v[4]) {
  const uint32x4x2_t a = vtrnq_u32(v[0], v[1]);
  const uint32x4x2_t b = vtrnq_u32(v[2], v[3]);
  auto lows = [](uint32x4_t x, uint32x4_t y) {
    return vreinterpretq_u32_u64(vzip1q_u64(vreinterpretq_u64_u32(x), vreinterpretq_u64_u32(y)));
  };
  auto highs = [](uint32x4_t x, uint32x4_t y) {
    return vreinterpretq_u32_u64(vzip2q_u64(vreinterpretq_u64_u32(x), vreinterpretq_u64_u32(y)));
  };
  v[0] = lows(a.val[0], b.val[0]);
  v[1] = lows(a.val[1], b.val[1]);
  v[2] = highs(a.val[0], b.val[0]);
  v[3] = highs(a.val[1], b.val[1]);
}

// Block transpose for one channel count. transposeBlock reads kRows source
// rows (rows[i] points at the block's first pixel of row i) and writes kCols
// destination lines (cols[j] receives column j, kRows pixels in row order).
template <typename T, RotateMode mode, int channels>
class RotateImplementationCore;

template <typename T, RotateMode mode>
class RotateImplementationCore<T, mode, 1> {
 public:
  static constexpr int kChannels = 1;
  static constexpr int kRows = 16, kCols = 16;
  static void transposeBlock(const unsigned char* const rows[kRows], unsigned char* const cols[kCols]) {
    uint8x16_t v[16];
    for (int i = 0; i < 16; ++i) v[i] = vld1q_u8(rows[i]);
    transpose16x16(v);
    for (int j = 0; j < 16; ++j) vst1q_u8(cols[j], v[j]);
  }
};

#if defined(QEL_ROTATE_RGB_AS_WORDS)
// Byte layouts for moving RGB pixels as 32-bit words on x86 (see the RGB
// block below): 16 pixels in 48 bytes and the same pixels one per word, pad
// byte zero.
struct RgbToWords {
  static constexpr int kIn = 3, kOut = 4;
  static constexpr int source(int r, int b) { return b % 4 == 3 ? -1 : 3 * (4 * r + b / 4) + b % 4; }
};
struct WordsToRgb {
  static constexpr int kIn = 4, kOut = 3;
  static constexpr int source(int r, int b) { return 4 * ((16 * r + b) / 3) + (16 * r + b) % 3; }
};
#endif

template <typename T, RotateMode mode>
class RotateImplementationCore<T, mode, 3> {
 public:
  static constexpr int kChannels = 3;
  static constexpr int kRows = 16, kCols = 16;
#if defined(QEL_ROTATE_RGB_AS_WORDS)
  // x86: NEON's three-way loads and stores are single instructions, but on
  // x86 each is a set of shuffles, and deinterleaving into three byte planes
  // then triples the transpose. Here each pixel becomes one 32-bit word, the
  // block is transposed as words (4 x 4 at a time) and the words are packed
  // back to 3 bytes: the same pixels land in the same places.
  static void transposeBlock(const unsigned char* const rows[kRows], unsigned char* const cols[kCols]) {
    using qel_neon_shim::x86::loadXmm;
    using qel_neon_shim::x86::permute;
    using qel_neon_shim::x86::storeXmm;
    __m128i w[16][4];  // [row][pixels 4m .. 4m + 3]
    for (int i = 0; i < 16; ++i) {
      const __m128i in[3] = {loadXmm(rows[i]), loadXmm(rows[i] + 16), loadXmm(rows[i] + 32)};
      permute<RgbToWords>(in, w[i]);
    }
    __m128i t[16][4];  // [column][rows 4q .. 4q + 3]
    for (int q = 0; q < 4; ++q)
      for (int m = 0; m < 4; ++m) {
        const __m128i u0 = _mm_unpacklo_epi32(w[4 * q][m], w[4 * q + 1][m]);
        const __m128i u1 = _mm_unpacklo_epi32(w[4 * q + 2][m], w[4 * q + 3][m]);
        const __m128i u2 = _mm_unpackhi_epi32(w[4 * q][m], w[4 * q + 1][m]);
        const __m128i u3 = _mm_unpackhi_epi32(w[4 * q + 2][m], w[4 * q + 3][m]);
        t[4 * m][q] = _mm_unpacklo_epi64(u0, u1);
        t[4 * m + 1][q] = _mm_unpackhi_epi64(u0, u1);
        t[4 * m + 2][q] = _mm_unpacklo_epi64(u2, u3);
        t[4 * m + 3][q] = _mm_unpackhi_epi64(u2, u3);
      }
    for (int j = 0; j < 16; ++j) {
      __m128i out[3];
      permute<WordsToRgb>(t[j], out);
      for (int s = 0; s < 3; ++s) storeXmm(cols[j] + 16 * s, out[s]);
    }
  }
#else
  static void transposeBlock(const unsigned char* const rows[kRows], unsigned char* const cols[kCols]) {
    uint8x16_t p[3][16];
    for (int i = 0; i < 16; ++i) {
      uint8x16x3_t px = common::ld3q_u8(rows[i]);
      p[0][i] = px.val[0];
      p[1][i] = px.val[1];
      p[2][i] = px.val[2];
    }
    for (int c = 0; c < 3; ++c) transpose16x16(p[c]);
    for (int j = 0; j < 16; ++j) {
      uint8x16x3_t px;
      px.val[0] = p[0][j];
      px.val[1] = p[1][j];
      px.val[2] = p[2][j];
      vst3q_u8(cols[j], px);
    }
  }
#endif
};

template <typename T, RotateMode mode>
class RotateImplementationCore<T, mode, 4> {
 public:
  static constexpr int kChannels = 4;
  static constexpr int kRows = 8, kCols = 4;
  static void transposeBlock(const unsigned char* const rows[kRows], unsigned char* const cols[kCols]) {
    uint32x4_t a[4], b[4];
    for (int i = 0; i < 4; ++i) {
      a[i] = vreinterpretq_u32_u8(vld1q_u8(rows[i]));
      b[i] = vreinterpretq_u32_u8(vld1q_u8(rows[i + 4]));
    }
    transpose4x4(a);
    transpose4x4(b);
    for (int j = 0; j < 4; ++j) {
      vst1q_u8(cols[j], vreinterpretq_u8_u32(a[j]));
      vst1q_u8(cols[j] + 16, vreinterpretq_u8_u32(b[j]));
    }
  }
};

template <RotateMode mode, int kOne, typename CoreT>
class RotateImplementation;

template <RotateMode mode, typename CoreT>
class RotateImplementation<mode, 1, CoreT> {
  static_assert(mode == RotateMode::Rotate90 || mode == RotateMode::Rotate270,
                "block rotation is for 90 and 270 degrees");

 public:
  // src: width x height pixels; dst: height pixels wide, width rows high.
  // The buffers must not overlap. Validates nothing.
  template <typename T>
  static void rotateNotInplace(const T* src, T* dst, int width, int height, int srcStride,
                               int dstStride) {
    rotateBytes(reinterpret_cast<const unsigned char*>(src), reinterpret_cast<unsigned char*>(dst),
                width, height, srcStride, dstStride);
  }

 private:
  static constexpr int R = CoreT::kRows, K = CoreT::kCols;

  static void rotateBytes(const unsigned char* src, unsigned char* dst, int width, int height,
                          int srcStride, int dstStride) {
    const int ch = CoreT::kChannels;
    auto srcPx = [&](int x, int y) { return src + static_cast<int64_t>(y) * srcStride + x * ch; };
    auto dstPx = [&](int x, int y) {  // destination of source pixel (x, y)
      if (mode == RotateMode::Rotate90)
        return dst + static_cast<int64_t>(x) * dstStride + (height - 1 - y) * ch;
      return dst + static_cast<int64_t>(width - 1 - x) * dstStride + y * ch;
    };
    const int bands = height / R, blocks = width / K;
    auto block = [&](int b, int k) {
      const int y0 = b * R, x0 = k * K;
      const unsigned char* rows[R];
      unsigned char* cols[K];
      for (int i = 0; i < R; ++i) {
        // 90 degrees reads the band bottom-up so each column comes out in
        // destination order.
        const int y = mode == RotateMode::Rotate90 ? y0 + R - 1 - i : y0 + i;
        rows[i] = srcPx(x0, y);
      }
      for (int j = 0; j < K; ++j)
        cols[j] = mode == RotateMode::Rotate90 ? dstPx(x0 + j, y0 + R - 1) : dstPx(x0 + j, y0);
      CoreT::transposeBlock(rows, cols);
    };
    // 1 and 3 channels go block column by block column, each column top to
    // bottom: every destination row is then written front to back in one
    // run, and the source is read down a column whose cache lines the next
    // column reuses. The 4-channel blocks (8 rows of 4 pixels) go along two
    // bands at once: the two blocks of a column fill whole 64-byte lines of
    // their destination rows, which one band at a time left half written
    // until the next band (slow on power-of-two strides). Either way each
    // block lands where the mapping says.
    if (CoreT::kChannels == 4) {
      int b = 0;
      for (; b + 1 < bands; b += 2)
        for (int k = 0; k < blocks; ++k) {
          block(b, k);
          block(b + 1, k);
        }
      for (; b < bands; ++b)
        for (int k = 0; k < blocks; ++k) block(b, k);
    } else {
      for (int k = 0; k < blocks; ++k)
        for (int b = 0; b < bands; ++b) block(b, k);
    }
    for (int x = blocks * K; x < width; ++x)
      for (int y = 0; y < bands * R; ++y) std::memcpy(dstPx(x, y), srcPx(x, y), ch);
    for (int y = bands * R; y < height; ++y)
      for (int x = 0; x < width; ++x) std::memcpy(dstPx(x, y), srcPx(x, y), ch);
  }
};

}  // namespace internal_rotate_v00
}  // namespace imgproc
}  // namespace neon
}  // namespace qel
