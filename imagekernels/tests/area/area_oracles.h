// Plain scalar oracles of the area road, written from the rules themselves
// (one destination pixel at a time, no tables shared with the kernels).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace area_oracle {

// Packed RGB image: rows of 3*w bytes with no padding, with channel c of pixel (x, y) at (y*w +
// x)*3 + c.
struct Img {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // packed RGB
  Img() = default;
  Img(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 3) {}
  uint8_t at(int x, int y, int c) const { return px[(static_cast<size_t>(y) * w + x) * 3 + c]; }
  uint8_t& at(int x, int y, int c) { return px[(static_cast<size_t>(y) * w + x) * 3 + c]; }
};

// Box average over whole blocks, partial blocks at the right and bottom.
inline Img boxAverage(const Img& s, int fx, int fy, bool round) {
  // Output sizes round up, so a partial block still gets a pixel. For example, width 10 with fx 3
  // gives 4 columns, and the last one averages column 9 alone.
  Img d((s.w + fx - 1) / fx, (s.h + fy - 1) / fy);
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x)
      for (int c = 0; c < 3; ++c) {
        int64_t sum = 0, n = 0;
        // The min bounds clip the final block to the image, and n counts only the pixels actually
        // summed, so partial blocks are averaged over their real size.
        for (int yy = y * fy; yy < std::min(s.h, (y + 1) * fy); ++yy)
          for (int xx = x * fx; xx < std::min(s.w, (x + 1) * fx); ++xx) {
            sum += s.at(xx, yy, c);
            ++n;
          }
        // With round, n/2 is added before dividing: two pixels summing to 5 give 3, while
        // truncation gives 2.
        d.at(x, y, c) = static_cast<uint8_t>(round ? (sum + n / 2) / n : sum / n);
      }
  return d;
}

// Nearest with the integer floor mapping of the fixed-factor kernels.
inline Img nearestFloor(const Img& s, int dw, int dh, int A, int B) {
  Img d(dw, dh);
  // The index is x*A/B computed in 64-bit integers and truncated. For example, 1:2 maps
  // destination column 3 to source 1.
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      for (int c = 0; c < 3; ++c) d.at(x, y, c) = s.at(int64_t(x) * A / B, int64_t(y) * A / B, c);
  return d;
}

// Single-precision nearest index: trunc(fl(fl(d * n) * fl(1 / m))), clamped.
inline int nearestSingle(int d, int n, int m) {
  // volatile forces 1/m, d*n and their product each to be stored as float. This matches the rule's
  // three roundings, with no extra precision and no fused multiply.
  volatile float inv = 1.0f / static_cast<float>(m);
  volatile float p = static_cast<float>(d) * static_cast<float>(n);
  volatile float q = p * inv;
  const long long i = static_cast<long long>(q);
  // The clamp holds the index at n - 1 when the roundings reach n; for 5 -> 6712295, the last
  // column gives 5 and is held at 4.
  return static_cast<int>(i < n ? i : n - 1);
}

// Columns use the width pair and rows use the height pair, each mapped independently by the same
// rule.
inline Img nearestGeneric(const Img& s, int dw, int dh) {
  Img d(dw, dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      for (int c = 0; c < 3; ++c) d.at(x, y, c) = s.at(nearestSingle(x, s.w, dw), nearestSingle(y, s.h, dh), c);
  return d;
}

// 3:2 true area: weights 4, 2, 2, 1 over the 3x3 block, rounded mean of 9.
inline Img trueArea32(const Img& s) {
  Img d(s.w * 2 / 3, s.h * 2 / 3);
  // Weights are in halves per axis. An even destination takes 2, 1, 0 of its three source pixels
  // and an odd one takes 0, 1, 2, so products are 4, 2 or 1 and each output's weights sum to 9.
  static const int w1[2][3] = {{2, 1, 0}, {0, 1, 2}};  // per destination parity, in halves
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x)
      for (int c = 0; c < 3; ++c) {
        int v = 0;
        // Destination pixels 2k and 2k + 1 share the source group starting at 3k on each axis.
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i)
            v += w1[y & 1][j] * w1[x & 1][i] * s.at(3 * (x / 2) + i, 3 * (y / 2) + j, c);
        // Adding 4 rounds the mean of 9. A lone 255 at the group centre gives (255 + 4)/9 = 28 in
        // all four outputs; at the top-left corner it gives (1020 + 4)/9 = 113 in output 0 only.
        d.at(x, y, c) = static_cast<uint8_t>((v + 4) / 9);
      }
  return d;
}

// One axis of the float area-weight rule, as (source, weight) lists per
// destination position; a position without a share takes its main pixel.
struct Share {
  int src;
  float w;
};
inline std::vector<std::vector<Share>> areaWeights(int n, int m) {
  std::vector<std::vector<Share>> out(m);
  const float scale = static_cast<float>(n) / static_cast<float>(m);
  for (int d = 0; d < m; ++d) {
    // Footprint d spans a to b = a + scale in source pixels.
    volatile float a = static_cast<float>(d) * scale;
    volatile float b = a + scale;
    volatile float rem = static_cast<float>(n) - a;
    // The divisor is the footprint length clipped at the source end, so a final footprint that
    // runs past n is normalised over what remains.
    const float cell = std::min(static_cast<float>(rem), scale);
    int first = static_cast<int>(std::ceil(static_cast<float>(a)));
    int last = std::min(static_cast<int>(std::floor(static_cast<float>(b))), n - 1);
    // first is lowered to last so the whole-pixel loop stays empty when the footprint lies inside
    // one pixel.
    first = std::min(first, last);
    volatile float left = static_cast<float>(first) - a;
    volatile float right = b - static_cast<float>(last);
    // Slivers of at most 0.001 pixel are dropped. Worked example, 2 -> 5: position 2 spans 0.8 to
    // 1.2, so first = last = 1, left and right are 0.2, and the shares are {0, 0.5} and {1, 0.5}.
    if (left > 0.001f) out[d].push_back({first - 1, left / cell});
    for (int k = first; k < last; ++k) out[d].push_back({k, 1.0f / cell});
    if (right > 0.001f) out[d].push_back({last, std::min(std::min(static_cast<float>(right), 1.0f), cell) / cell});
    // When no share was made, the pixel on the side with the larger overhang, clamped into the
    // source, takes full weight.
    if (out[d].empty()) out[d].push_back({std::clamp(left > right ? first - 1 : last, 0, n - 1), 1.0f});
  }
  return out;
}

inline Img areaWeight(const Img& s, int dw, int dh) {
  const auto wx = areaWeights(s.w, dw), wy = areaWeights(s.h, dh);
  Img d(dw, dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        bool firstRow = true;
        for (const Share& ry : wy[y]) {
          float rb = 0.0f;
          // Each row's column shares are accumulated with fma in list order, and the row result is
          // then scaled by the row weight.
          for (const Share& cx : wx[x]) rb = std::fma(static_cast<float>(s.at(cx.src, ry.src, c)), cx.w, rb);
          // Row 0's first share is added onto a zeroed sum, the others start afresh.
          sum = firstRow ? (y == 0 ? std::fma(rb, ry.w, 0.0f) : rb * ry.w) : std::fma(rb, ry.w, sum);
          firstRow = false;
        }
        // std::round rounds halves away from zero, and the result is clamped to 0..255 before
        // narrowing.
        const float r = std::round(sum);
        d.at(x, y, c) = static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
      }
  return d;
}

// Integer true area. Coverage of one axis per destination position.
struct Cover {
  // first is the pixel before the run of whole pixels, with Q15 weight wFirst. whole lists the
  // fully covered pixels at unit weight. last is the pixel after the run, with Q15 weight wLast. A
  // weight of 0 means that end is absent.
  int first;
  uint32_t wFirst;
  std::vector<int> whole;
  int last;
  uint32_t wLast;
};
// Scales to Q15 and rounds: 0.5 gives 16384, 0.2 gives 6553.6 rounded to 6554, and 0.4 gives
// 13107.
inline uint32_t w15(float f) { return static_cast<uint32_t>(std::lround(static_cast<double>(f * 32768.0f))); }
inline std::vector<Cover> trueAreaAxis(int n, int m) {
  std::vector<Cover> out(m);
  const float s = static_cast<float>(n) / static_cast<float>(m);
  for (int d = 0; d < m; ++d) {
    volatile float a = static_cast<float>(d) * s;
    volatile float b = a + s;
    // Whole pixels are [c0, c1). c1 is capped at n and c0 at c1, so a footprint whose end rounds
    // past the source adds no out-of-range whole pixel.
    long long c1 = std::min<long long>(static_cast<long long>(std::floor(static_cast<float>(b))), n);
    long long c0 = std::min<long long>(static_cast<long long>(std::ceil(static_cast<float>(a))), c1);
    Cover& cv = out[d];
    // The max with 1 keeps first at 0 when the run starts at pixel 0. Its weight is then 0,
    // because c0 - a is 0.
    cv.first = static_cast<int>(std::max(c0, 1LL) - 1);
    volatile float u = static_cast<float>(c0) - a;
    cv.wFirst = u > 0.001f ? w15(u) : 0;
    for (long long k = c0; k < c1; ++k) cv.whole.push_back(static_cast<int>(k));  // every whole pixel counts
    // Worked example, 10 -> 4 (scale 2.5): position 1 spans 2.5 to 5, giving first 2 at 16384,
    // whole pixels 3 and 4, and last 5 at weight 0.
    cv.last = static_cast<int>(std::min<long long>(c1, n - 1));
    volatile float v = b - static_cast<float>(c1);
    // The trailing share is capped at the scale, which bounds it when growing, where a footprint
    // is shorter than one pixel.
    cv.wLast = v > 0.001f ? w15(std::min(static_cast<float>(v), s)) : 0;
  }
  return out;
}

inline Img trueArea(const Img& s, int dw, int dh) {
  const auto cx = trueAreaAxis(s.w, dw), cy = trueAreaAxis(s.h, dh);
  Img d(dw, dh);
  // One growing axis sends the whole image down the exact-mean path, even if the other axis
  // shrinks.
  const bool growing = dw > s.w || dh > s.h;
  const float sx = static_cast<float>(s.w) / static_cast<float>(dw);
  const float sy = static_cast<float>(s.h) / static_cast<float>(dh);
  volatile float prod = sy * sx;
  volatile float q = 268435456.0f / prod;
  // M is 2^28 over the footprint area. The quotient is kept in a float before the integer
  // rounding, and the shrink path then divides by the area through (acc*M + 2^27) >> 28.
  const uint64_t M = static_cast<uint64_t>(std::llround(static_cast<double>(static_cast<float>(q))));
  auto r15 = [](uint64_t v) { return (v + 16384) >> 15; };
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      for (int c = 0; c < 3; ++c) {
        const Cover &X = cx[x], &Y = cy[y];
        if (!growing) {
          auto H = [&](int r) {
            // Each partial end of a row is rounded to whole units before the whole pixels are
            // added, and the vertical pass treats partial rows the same way.
            uint64_t h = r15(uint64_t(X.wFirst) * s.at(X.first, r, c)) + r15(uint64_t(X.wLast) * s.at(X.last, r, c));
            for (int j : X.whole) h += s.at(j, r, c);
            return h;
          };
          uint64_t acc = Y.wFirst ? r15(H(Y.first) * Y.wFirst) : 0;
          for (int r : Y.whole) acc += H(r);
          if (Y.wLast) acc += r15(H(Y.last) * Y.wLast);
          d.at(x, y, c) = static_cast<uint8_t>(std::min<uint64_t>(255, (acc * M + (1u << 27)) >> 28));
        } else {
          // Exact weighted mean over the counted weights, rounded half up.
          auto rowSum = [&](int r) {
            __int128 h = __int128(X.wFirst) * s.at(X.first, r, c) + __int128(X.wLast) * s.at(X.last, r, c);
            for (int j : X.whole) h += __int128(32768) * s.at(j, r, c);
            return h;
          };
          __int128 num = 0;
          if (Y.wFirst) num += rowSum(Y.first) * Y.wFirst;
          for (int r : Y.whole) num += rowSum(r) * 32768;
          if (Y.wLast) num += rowSum(Y.last) * Y.wLast;
          // The denominator is the product of the total Q15 weights counted on each axis, so the
          // mean uses exactly the weights in num.
          const __int128 den = (__int128(X.wFirst) + X.wLast + 32768 * __int128(X.whole.size())) *
                               (__int128(Y.wFirst) + Y.wLast + 32768 * __int128(Y.whole.size()));
          // (2*num + den)/(2*den) rounds the quotient half up in integer arithmetic, then the
          // result is capped at 255.
          d.at(x, y, c) = static_cast<uint8_t>(std::min<__int128>(255, (2 * num + den) / (2 * den)));
        }
      }
  return d;
}

}  // namespace area_oracle
