#pragma once
// Support for the passes over a whole frame: cutting a pass into bands that
// run on several threads at once, and asking for huge pages for the large
// buffers, whose first touch otherwise costs a page fault per 4 KB.
#include <cstddef>
#include <type_traits>

namespace bgsr {

// Threads a pass uses at most, the calling thread included.
constexpr int kMaxBandThreads = 8;

// Runs fn(begin, end) over [0, count) cut into contiguous bands, one per
// CPU the calling thread may run on, up to maxThreads (and kMaxBandThreads);
// every band but the last starts and ends on a multiple of align. The calling
// thread runs the first band and returns when all have run; a thread the
// system cannot start leaves its band to the calling thread. Returns 0, or
// for a band that threw the status of its exception (SDK_MEMORY_ALLOCATE_ERR
// for a failed allocation, SDK_PROCESS_ERROR otherwise), after every band has
// finished. fn is called where it is, never copied, so a pass allocates
// nothing of its own.
template <typename Fn>
int forEachBand(int count, int align, Fn&& fn, int maxThreads = kMaxBandThreads);

// The same with fn(ctx, begin, end).
using BandFn = void (*)(void* ctx, int begin, int end);
int forEachBand(int count, int align, BandFn fn, void* ctx, int maxThreads);

template <typename Fn>
int forEachBand(int count, int align, Fn&& fn, int maxThreads) {
    using F = std::remove_reference_t<Fn>;
    return forEachBand(
        count, align, [](void* ctx, int begin, int end) { (*static_cast<F*>(ctx))(begin, end); },
        const_cast<void*>(static_cast<const void*>(&fn)), maxThreads);
}

// Asks the kernel for transparent huge pages over the 2 MB-aligned part of
// a buffer not yet touched; a no-op where they are not offered.
void adviseHugePages(void* p, size_t bytes);

}  // namespace bgsr
