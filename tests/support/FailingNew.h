// Allocation failures on demand, for test binaries that replace the global
// operator new. Once a thread is armed, its n-th allocation throws
// std::bad_alloc (a nothrow new then returns null), or the first allocation of
// a given size does. Exactly one source file of a binary defines
// FAILING_NEW_DEFINE_OPERATORS before including this header, which defines
// the replacement operators there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace failnew {

inline std::atomic<long> gCountdown{0};  // > 0: allocations left before the failing one
inline std::atomic<size_t> gFailSize{0};  // > 0: the first allocation of this size fails
inline std::atomic<bool> gFailEvery{false};  // every allocation of gFailSize fails, not only the first
inline std::atomic<bool> gFired{false};
inline std::atomic<long> gCounted{0};
inline std::atomic<size_t> gCountedBytes{0};  // bytes asked for by the counted allocations
inline thread_local bool tArmed = false;
inline thread_local bool tSpared = false;  // the arming thread, when only the others are armed
inline std::atomic<bool> gEveryThread{false};  // armed on every thread, workers included
// Once the failing allocation has come, every later one fails too: memory
// has run out, not just one request for it.
inline std::atomic<bool> gFailAfter{false};
// Set around the allocator's own call into malloc, so an interposed malloc
// (FailingMalloc.h) does not count that allocation a second time.
inline thread_local bool tPassThrough = false;
// An Armed exists: a plain word, read by code that may run before a
// sanitizer has started.
inline bool gArmedAnywhere = false;
// Sizes of the counted allocations, kept without allocating.
constexpr size_t kMaxSizes = 4096;
inline size_t gSizes[kMaxSizes];

inline bool armedHere() { return (tArmed || gEveryThread.load()) && !tSpared; }

// Counts one armed allocation of n bytes; true when it is to fail.
inline bool decide(size_t n) {
    const long i = gCounted.fetch_add(1);
    gCountedBytes.fetch_add(n);
    if (i >= 0 && static_cast<size_t>(i) < kMaxSizes) gSizes[i] = n;
    if (gFailAfter.load() && gFired.load()) return true;
    const size_t failSize = gFailSize.load();
    if ((gCountdown.load() > 0 && gCountdown.fetch_sub(1) == 1) ||
        (failSize != 0 && n == failSize && (gFailEvery.load() || gFailSize.exchange(0) == failSize))) {
        gFired.store(true);
        return true;
    }
    return false;
}

inline void* allocate(size_t n, size_t align) {
    if (armedHere() && decide(n)) throw std::bad_alloc();
    if (n == 0) n = 1;
    void* p = nullptr;
    tPassThrough = true;
    if (align > alignof(std::max_align_t)) {
        if (posix_memalign(&p, align, n) != 0) p = nullptr;
    } else {
        p = std::malloc(n);
    }
    tPassThrough = false;
    if (!p) throw std::bad_alloc();
    return p;
}

inline void* allocateNoThrow(size_t n, size_t align) noexcept {
    try {
        return allocate(n, align);
    } catch (...) {
        return nullptr;
    }
}

struct SizeToFail {
    size_t bytes;
};
// Every allocation of this size fails while armed.
struct SizeToFailEveryTime {
    size_t bytes;
};
// Allocation number `failAt` (1-based; 0 only counts) of any thread fails,
// and with `runsOut` every one after it as well; with `sparesCaller` the
// arming thread is left out (other threads' allocations alone count and fail).
struct AnyThread {
    long failAt;
    bool runsOut;
    bool sparesCaller = false;
};

// Arms the calling thread: allocation number `failAt` (1-based) throws, or
// the first allocation of a given size; 0 only counts.
class Armed {
public:
    explicit Armed(long failAt) { arm(failAt, 0); }
    explicit Armed(SizeToFail f) { arm(0, f.bytes); }
    explicit Armed(SizeToFailEveryTime f) {
        arm(0, f.bytes);
        gFailEvery.store(true);
    }
    // The first allocation of this size on any thread fails.
    Armed(SizeToFail f, bool everyThread) {
        arm(0, f.bytes);
        gEveryThread.store(everyThread);
    }
    explicit Armed(AnyThread a) {
        arm(a.failAt, 0);
        tSpared = a.sparesCaller;
        gFailAfter.store(a.runsOut);
        gEveryThread.store(true);
    }
    ~Armed() {
        __atomic_store_n(&gArmedAnywhere, false, __ATOMIC_RELEASE);
        tSpared = false;
        gEveryThread.store(false);
        gFailAfter.store(false);
        gFailEvery.store(false);
        tArmed = false;
        gCountdown.store(0);
        gFailSize.store(0);
    }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;

private:
    static void arm(long failAt, size_t bytes) {
        gFired.store(false);
        gCounted.store(0);
        gCountedBytes.store(0);
        gCountdown.store(failAt);
        gFailSize.store(bytes);
        tArmed = true;
        __atomic_store_n(&gArmedAnywhere, true, __ATOMIC_RELEASE);
    }
};

}  // namespace failnew

#ifdef FAILING_NEW_DEFINE_OPERATORS
void* operator new(size_t n) { return failnew::allocate(n, 0); }
void* operator new[](size_t n) { return failnew::allocate(n, 0); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return failnew::allocateNoThrow(n, 0); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return failnew::allocateNoThrow(n, 0); }
void* operator new(size_t n, std::align_val_t a) { return failnew::allocate(n, static_cast<size_t>(a)); }
void* operator new[](size_t n, std::align_val_t a) { return failnew::allocate(n, static_cast<size_t>(a)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return failnew::allocateNoThrow(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return failnew::allocateNoThrow(n, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#endif
