// Plain scalar oracles for the resize tests, written from the formulas:
// no blocks, no cache, no edge counts. Every fast path is compared with them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace resize_oracle {

struct Tap {
  int first;
  int second;
  int weight;  // of the first tap, in 128ths
};

// Bilinear rule: s = fma(d + 0.5, n/m, -0.5); taps clamp(x0), clamp(x0 + 1).
inline std::vector<Tap> bilinearAxis(int n, int m) {
  std::vector<Tap> taps(static_cast<size_t>(m));
  const float scale = static_cast<float>(n) / static_cast<float>(m);
  for (int d = 0; d < m; ++d) {
    const float s = std::fmaf(static_cast<float>(d) + 0.5f, scale, -0.5f);
    const int x0 = static_cast<int>(std::floor(s));
    const float f = static_cast<float>(x0 + 1) - s;
    taps[d].first = std::min(std::max(x0, 0), n - 1);
    taps[d].second = std::min(std::max(x0 + 1, 0), n - 1);
    taps[d].weight = static_cast<int>(f * 128.0f);
  }
  return taps;
}

// Area rule: x0 = floor(d * scale); f = (d + 1) - (x0 + 1) * inv, fused,
// clamped to [0, 1]; weight = trunc(128 - 128 f), fused.
inline std::vector<Tap> areaAxis(int n, int m) {
  std::vector<Tap> taps(static_cast<size_t>(m));
  const float scale = static_cast<float>(n) / static_cast<float>(m);
  const float inv = 1.0f / scale;
  for (int d = 0; d < m; ++d) {
    const int x0 = static_cast<int>(std::floor(static_cast<float>(d) * scale));
    float f = std::fmaf(-static_cast<float>(x0 + 1), inv, static_cast<float>(d + 1));
    f = std::min(std::max(f, 0.0f), 1.0f);
    taps[d].first = std::min(std::max(x0, 0), n - 1);
    taps[d].second = std::min(taps[d].first + 1, n - 1);
    taps[d].weight = static_cast<int>(std::fmaf(-f, 128.0f, 128.0f));
  }
  return taps;
}

inline int pass(int a, int b, int w) { return (a * w + b * (128 - w) + 64) >> 7; }

// Two rounded passes, horizontal first. Writes only ch * dstW bytes a row.
inline void resize(const std::vector<Tap>& cols, const std::vector<Tap>& rows, int ch,
                   const uint8_t* src, long srcStride, uint8_t* dst, long dstStride) {
  for (size_t y = 0; y < rows.size(); ++y) {
    const uint8_t* ru = src + rows[y].first * srcStride;
    const uint8_t* rl = src + rows[y].second * srcStride;
    for (size_t x = 0; x < cols.size(); ++x) {
      for (int c = 0; c < ch; ++c) {
        const int hu = pass(ru[cols[x].first * ch + c], ru[cols[x].second * ch + c], cols[x].weight);
        const int hl = pass(rl[cols[x].first * ch + c], rl[cols[x].second * ch + c], cols[x].weight);
        dst[y * dstStride + x * ch + c] = static_cast<uint8_t>(pass(hu, hl, rows[y].weight));
      }
    }
  }
}

}  // namespace resize_oracle
