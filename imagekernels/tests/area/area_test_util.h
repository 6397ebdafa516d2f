// Guard-page images for the area-road tests and conversion to oracle images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "area_oracles.h"
#include "core/kernel_test_support.h"

namespace area_test {

using area_oracle::Img;
using Kernel = std::function<void(const uint8_t*, uint8_t*, int, int, int, int, int, int)>;

inline Img toImg(const kts::GuardedImage& g, int w, int h) {
  Img m(w, h);
  m.px = g.pixels();
  return m;
}

// Runs kernel on a seeded source of sw x sh (stride gap srcGap bytes) into a
// dw x dh destination (gap dstGap); both buffers end at a guard page. The
// source gets the image fill(x, y, c) when given, else random bytes.
struct Run {
  Img src, dst;
  bool gapsIntact = false;
};
inline Run run(const Kernel& kernel, int sw, int sh, int dw, int dh, int srcGap, int dstGap, uint32_t seed,
               const std::function<uint8_t(int, int, int)>& fill = nullptr) {
  kts::GuardedImage s(3 * sw, sh, 3 * sw + srcGap), d(3 * dw, dh, 3 * dw + dstGap);
  s.fillRandom(seed);
  if (fill) {
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x)
        for (int c = 0; c < 3; ++c) s.row(y)[3 * x + c] = fill(x, y, c);
  }
  kernel(s.data(), d.data(), sw, sh, dw, dh, s.stride(), d.stride());
  Run r;
  r.src = toImg(s, sw, sh);
  r.dst = toImg(d, dw, dh);
  r.gapsIntact = d.gapsIntact();
  return r;
}

inline void expectSame(const Img& got, const Img& want, const char* what) {
  ASSERT_EQ(got.px.size(), want.px.size()) << what;
  const long i = kts::firstDiff(got.px, want.px);
  if (i >= 0) {
    const long px = i / 3;
    ADD_FAILURE() << what << ": first difference at x=" << px % got.w << " y=" << px / got.w << " c=" << i % 3
                  << " got " << int(got.px[i]) << " want " << int(want.px[i]);
  }
}

}  // namespace area_test
