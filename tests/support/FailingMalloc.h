// The C allocation functions replaced too, for binaries whose sweeps must
// reach every kind of allocation: the library's tracked buffers, the pool's
// heap buffers and the C library's own allocations come from malloc and
// calloc, not from operator new. They count and fail under the same arming
// as FailingNew.h. Exactly one source file of a binary defines
// FAILING_MALLOC_DEFINE_FUNCTIONS (with FAILING_NEW_DEFINE_OPERATORS) before
// including this header. The real functions are the next ones after the
// executable (the C library's, or a sanitizer's), found with dlsym.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FailingNew.h"

namespace failnew {
namespace libc {

struct Functions {
    void* (*malloc)(size_t);
    void* (*calloc)(size_t, size_t);
    void* (*realloc)(void*, size_t);
    void (*free)(void*);
    int (*posix_memalign)(void**, size_t, size_t);
    void* (*aligned_alloc)(size_t, size_t);
    void* (*memalign)(size_t, size_t);
};

// dlsym may allocate while it looks the functions up; what it asks for then
// comes from here and is never given back.
alignas(64) inline unsigned char gEarly[64 * 1024];
inline std::atomic<size_t> gEarlyUsed{0};
inline thread_local bool tResolving = false;

inline bool isEarly(const void* p) {
    return p >= static_cast<const void*>(gEarly) && p < static_cast<const void*>(gEarly + sizeof(gEarly));
}

inline void* early(size_t n) {
    n = (n + 15) & ~static_cast<size_t>(15);
    const size_t at = gEarlyUsed.fetch_add(n);
    if (at + n > sizeof(gEarly)) return nullptr;
    return gEarly + at;
}

template <typename F>
void find(F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Null while dlsym runs on this thread.
inline const Functions* real() {
    static std::atomic<const Functions*> done{nullptr};
    if (const Functions* f = done.load(std::memory_order_acquire)) return f;
    if (tResolving) return nullptr;
    tResolving = true;
    static Functions f;
    find(f.malloc, "malloc");
    find(f.calloc, "calloc");
    find(f.realloc, "realloc");
    find(f.free, "free");
    find(f.posix_memalign, "posix_memalign");
    find(f.aligned_alloc, "aligned_alloc");
    find(f.memalign, "memalign");
    tResolving = false;
    done.store(&f, std::memory_order_release);
    return &f;
}

}  // namespace libc
}  // namespace failnew

#ifdef FAILING_MALLOC_DEFINE_FUNCTIONS
namespace failnew {
namespace libc {
// An armed allocation that is to fail, counted like those of operator new.
inline bool fails(size_t n) {
    if (tPassThrough || !armedHere()) return false;
    return decide(n);
}
}  // namespace libc
}  // namespace failnew

extern "C" {

void* malloc(size_t n) noexcept {
    const failnew::libc::Functions* f = failnew::libc::real();
    if (!f) return failnew::libc::early(n);
    if (failnew::libc::fails(n)) {
        errno = ENOMEM;
        return nullptr;
    }
    return f->malloc(n);
}

void* calloc(size_t count, size_t size) noexcept {
    const failnew::libc::Functions* f = failnew::libc::real();
    if (!f) {
        if (size != 0 && count > SIZE_MAX / size) return nullptr;
        void* p = failnew::libc::early(count * size);
        if (p) std::memset(p, 0, count * size);
        return p;
    }
    if (failnew::libc::fails(count * size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return f->calloc(count, size);
}

void free(void* p) noexcept {
    if (!p || failnew::libc::isEarly(p)) return;
    const failnew::libc::Functions* f = failnew::libc::real();
    if (f) f->free(p);
}

void* realloc(void* p, size_t n) noexcept {
    const failnew::libc::Functions* f = failnew::libc::real();
    if (!f) return nullptr;
    if (failnew::libc::isEarly(p)) {
        void* q = malloc(n);
        // An early block's size is not kept; it ends within the arena.
        const size_t left = sizeof(failnew::libc::gEarly) -
                            static_cast<size_t>(static_cast<unsigned char*>(p) - failnew::libc::gEarly);
        if (q) std::memcpy(q, p, std::min(n, left));
        return q;
    }
    // A shrink or a free through realloc is no allocation that can fail.
    if (p && n == 0) return f->realloc(p, n);
    if (failnew::libc::fails(n)) {
        errno = ENOMEM;
        return nullptr;
    }
    return f->realloc(p, n);
}

int posix_memalign(void** out, size_t align, size_t n) noexcept {
    const failnew::libc::Functions* f = failnew::libc::real();
    if (!f) return ENOMEM;
    if (failnew::libc::fails(n)) return ENOMEM;
    return f->posix_memalign(out, align, n);
}

void* aligned_alloc(size_t align, size_t n) noexcept {
    const failnew::libc::Functions* f = failnew::libc::real();
    if (!f) return nullptr;
    if (failnew::libc::fails(n)) {
        errno = ENOMEM;
        return nullptr;
    }
    return f->aligned_alloc(align, n);
}

void* memalign(size_t align, size_t n) noexcept {
    const failnew::libc::Functions* f = failnew::libc::real();
    if (!f) return nullptr;
    if (failnew::libc::fails(n)) {
        errno = ENOMEM;
        return nullptr;
    }
    return f->memalign(align, n);
}

}  // extern "C"
#endif
