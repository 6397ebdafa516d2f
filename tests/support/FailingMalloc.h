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
#include <link.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FailingNew.h"

// These functions can be called before a sanitizer has set up its shadow
// memory: what they run is not instrumented.
#if defined(__SANITIZE_ADDRESS__)
#define FAILNEW_UNINSTRUMENTED __attribute__((no_sanitize_address))
#else
#define FAILNEW_UNINSTRUMENTED
#endif

namespace failnew {
namespace libc {

// C functions: they throw nothing, which lets a wrapper end in a plain jump
// to them, so the allocator sees its caller's caller (a leak checker keeps
// the dynamic linker's own blocks apart that way).
struct Functions {
    void* (*malloc)(size_t) noexcept;
    void* (*calloc)(size_t, size_t) noexcept;
    void* (*realloc)(void*, size_t) noexcept;
    void (*free)(void*) noexcept;
    int (*posix_memalign)(void**, size_t, size_t) noexcept;
    void* (*aligned_alloc)(size_t, size_t) noexcept;
    void* (*memalign)(size_t, size_t) noexcept;
};

// dlsym may allocate while it looks the functions up; what it asks for then
// comes from here and is never given back. This code can run before a
// sanitizer is set up, so its state is plain words under atomic builtins.
alignas(64) inline unsigned char gEarly[64 * 1024];
inline size_t gEarlyUsed = 0;
inline thread_local bool tResolving = false;
inline const Functions* gReal = nullptr;

FAILNEW_UNINSTRUMENTED inline bool isEarly(const void* p) {
    return p >= static_cast<const void*>(gEarly) && p < static_cast<const void*>(gEarly + sizeof(gEarly));
}

FAILNEW_UNINSTRUMENTED inline void* early(size_t n) {
    n = (n + 15) & ~static_cast<size_t>(15);
    const size_t at = __atomic_fetch_add(&gEarlyUsed, n, __ATOMIC_RELAXED);
    if (at + n > sizeof(gEarly)) return nullptr;
    return gEarly + at;
}

template <typename F>
FAILNEW_UNINSTRUMENTED void find(F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Null while dlsym runs on this thread.
FAILNEW_UNINSTRUMENTED inline const Functions* real() {
    if (const Functions* f = __atomic_load_n(&gReal, __ATOMIC_ACQUIRE)) return f;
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
    __atomic_store_n(&gReal, &f, __ATOMIC_RELEASE);
    return &f;
}

}  // namespace libc
}  // namespace failnew

#ifdef FAILING_MALLOC_DEFINE_FUNCTIONS
namespace failnew {
namespace libc {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer starts each new thread with C library calls that allocate,
// and stops the process when they fail; the C library's and the dynamic
// linker's own allocations are therefore left alone in its builds.
struct Code {
    uintptr_t begin, end;
};
inline Code gSystemCode[2];
inline bool gSystemCodeKnown = false;

FAILNEW_UNINSTRUMENTED inline int noteSystemCode(dl_phdr_info* info, size_t, void*) {
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    const int slot = std::strstr(name, "/libc.so") ? 0 : std::strstr(name, "/ld-linux") ? 1 : -1;
    if (slot < 0) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        gSystemCode[slot] = Code{info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
    }
    return 0;
}

FAILNEW_UNINSTRUMENTED inline bool fromSystem(const void* caller) {
    if (!gSystemCodeKnown) {
        dl_iterate_phdr(noteSystemCode, nullptr);
        gSystemCodeKnown = true;
    }
    const uintptr_t a = reinterpret_cast<uintptr_t>(caller);
    for (const Code& c : gSystemCode)
        if (a >= c.begin && a < c.end) return true;
    return false;
}
#else
inline bool fromSystem(const void*) { return false; }
#endif

// An armed allocation that is to fail, counted like those of operator new.
// Nothing is armed before main, when a sanitizer may still be starting.
FAILNEW_UNINSTRUMENTED inline bool fails(size_t n, const void* caller) {
    if (!__atomic_load_n(&gArmedAnywhere, __ATOMIC_ACQUIRE) || tPassThrough) return false;
    return armedHere() && !fromSystem(caller) && decide(n);
}

// aligned_alloc and memalign, which differ only in the function called.
FAILNEW_UNINSTRUMENTED inline void* aligned(void* (*Functions::*which)(size_t, size_t) noexcept, size_t align,
                                            size_t n, const void* caller) noexcept {
    const Functions* f = real();
    if (!f) return nullptr;
    if (fails(n, caller)) {
        errno = ENOMEM;
        return nullptr;
    }
    return (f->*which)(align, n);
}
}  // namespace libc
}  // namespace failnew

extern "C" {

FAILNEW_UNINSTRUMENTED void* malloc(size_t n) noexcept {
    const failnew::libc::Functions* f = failnew::libc::real();
    if (!f) return failnew::libc::early(n);
    if (failnew::libc::fails(n, __builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return f->malloc(n);
}

FAILNEW_UNINSTRUMENTED void* calloc(size_t count, size_t size) noexcept {
    const failnew::libc::Functions* f = failnew::libc::real();
    if (!f) {
        if (size != 0 && count > SIZE_MAX / size) return nullptr;
        void* p = failnew::libc::early(count * size);
        if (p) std::memset(p, 0, count * size);
        return p;
    }
    if (failnew::libc::fails(count * size, __builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return f->calloc(count, size);
}

FAILNEW_UNINSTRUMENTED void free(void* p) noexcept {
    if (!p || failnew::libc::isEarly(p)) return;
    const failnew::libc::Functions* f = failnew::libc::real();
    if (f) f->free(p);
}

FAILNEW_UNINSTRUMENTED void* realloc(void* p, size_t n) noexcept {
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
    if (failnew::libc::fails(n, __builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return f->realloc(p, n);
}

FAILNEW_UNINSTRUMENTED int posix_memalign(void** out, size_t align, size_t n) noexcept {
    const failnew::libc::Functions* f = failnew::libc::real();
    if (!f) return ENOMEM;
    if (failnew::libc::fails(n, __builtin_return_address(0))) return ENOMEM;
    return f->posix_memalign(out, align, n);
}

FAILNEW_UNINSTRUMENTED void* aligned_alloc(size_t align, size_t n) noexcept {
    return failnew::libc::aligned(&failnew::libc::Functions::aligned_alloc, align, n, __builtin_return_address(0));
}

FAILNEW_UNINSTRUMENTED void* memalign(size_t align, size_t n) noexcept {
    return failnew::libc::aligned(&failnew::libc::Functions::memalign, align, n, __builtin_return_address(0));
}

}  // extern "C"
#endif
