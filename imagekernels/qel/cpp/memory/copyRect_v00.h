// Row mover of the kernel library: copies a block of rows between two
// buffers that may overlap, choosing a row order that never reads a source
// row after it was overwritten.
#pragma once

#include <cstdint>
#include <cstring>

namespace qel {
namespace cpp {
namespace memory {
namespace internal_copyRect_v00 {

template <typename T>
class Core {
 public:
  // Copies height rows of rowBytes elements; strides in bytes. The blocks may
  // overlap and src may equal dst. Validates nothing.
  static void copyRectDifferentPtr(const T* src, T* dst, int rowBytes, int height, int srcStride,
                                   int dstStride) {
    if (rowBytes <= 0 || height <= 0) return;
    const size_t n = static_cast<size_t>(rowBytes) * sizeof(T);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    unsigned char* d = reinterpret_cast<unsigned char*>(dst);
    const int64_t ss = srcStride, ds = dstStride;
    const int64_t last = height - 1;

    // Extents are the bytes actually touched; a negative stride extends down.
    const uintptr_t sa = reinterpret_cast<uintptr_t>(s);
    const uintptr_t da = reinterpret_cast<uintptr_t>(d);
    const uintptr_t sLo = ss >= 0 ? sa : sa + static_cast<uintptr_t>(last * ss);
    const uintptr_t sHi = (ss >= 0 ? sa + static_cast<uintptr_t>(last * ss) : sa) + n;
    const uintptr_t dLo = ds >= 0 ? da : da + static_cast<uintptr_t>(last * ds);
    const uintptr_t dHi = (ds >= 0 ? da + static_cast<uintptr_t>(last * ds) : da) + n;
    const bool overlap = sLo < dHi && sHi > dLo;

    auto srow = [&](int64_t i) { return s + i * ss; };
    auto drow = [&](int64_t i) { return d + i * ds; };

    if (!overlap) {
      if (ss == ds && ss == static_cast<int64_t>(n)) {
        std::memcpy(d, s, n * static_cast<size_t>(height));
      } else {
        for (int64_t i = 0; i <= last; ++i) std::memcpy(drow(i), srow(i), n);
      }
      return;
    }
    if (ss == ds && ss == static_cast<int64_t>(n)) {
      std::memmove(d, s, n * static_cast<size_t>(height));
      return;
    }
    // Two bottom-up blocks are the same row pairs read from their lowest
    // rows with positive strides; the row orders below assume that.
    const bool bottomUp = ss < 0 && ds < 0;
    const unsigned char* sp = bottomUp ? srow(last) : s;
    unsigned char* dp = bottomUp ? drow(last) : d;
    const int64_t sst = bottomUp ? -ss : ss, dss = bottomUp ? -ds : ds;
    const uintptr_t spa = reinterpret_cast<uintptr_t>(sp), dpa = reinterpret_cast<uintptr_t>(dp);
    auto prow = [&](int64_t i) { return sp + i * sst; };
    auto qrow = [&](int64_t i) { return dp + i * dss; };
    // "Above" in the image sense: the source starts at a lower address.
    // Forward order is safe only when the source starts at or after the
    // destination and its rows are at least as far apart; backward order is
    // the mirror case. Anything else (mixed stride signs included) goes
    // through a staging buffer.
    if (sst < 0 || dss < 0) {
      stage(s, d, n, height, ss, ds);
    } else if (spa >= dpa && sst >= dss) {
      for (int64_t i = 0; i <= last; ++i) std::memmove(qrow(i), prow(i), n);
    } else if (spa <= dpa && sst <= dss) {
      for (int64_t i = last; i >= 0; --i) std::memmove(qrow(i), prow(i), n);
    } else {
      stage(s, d, n, height, ss, ds);
    }
  }

 private:
  // Copies the rows through a zero-filled buffer: safe for any overlap.
  static void stage(const unsigned char* s, unsigned char* d, size_t n, int height, int64_t ss, int64_t ds) {
    unsigned char* buf = new unsigned char[n * static_cast<size_t>(height)]();
    const int64_t rb = static_cast<int64_t>(n);
    for (int64_t i = 0; i < height; ++i) std::memcpy(buf + i * rb, s + i * ss, n);
    for (int64_t i = 0; i < height; ++i) std::memcpy(d + i * ds, buf + i * rb, n);
    delete[] buf;
  }
};

}  // namespace internal_copyRect_v00
}  // namespace memory
}  // namespace cpp
}  // namespace qel
