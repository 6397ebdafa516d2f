/*
 * Wraps the C allocation, mapping and copy calls so that, with tracking on, each block is recorded
 * in AlgorithmMemory's map and usage counters and each copy or fill is range-checked first.
 * Allocation records the block after the system call succeeds; freeing removes the record before
 * the memory goes back, so a reused address cannot clash with a stale record. Allocated blocks
 * count as native usage (kind 0), attached ones as external usage (kind 1). Range and overlap
 * failures in the copies are only logged, while the copy lengths are still clamped to the sizes
 * the caller passed.
 */
#include <malloc.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "ALGOGalloc.h"
#include "LogPrintf.h"

namespace lmve {

namespace {

// Read without a lock; a switch flipped between two calls is why removal paths ignore it.
inline bool tracking() { return AlgorithmMemory::sDebugEnable != 0; }

void registerNative(void* p, size_t size, const char* file, int line) {
  // mapInsert returns 0 for a duplicate or rejected block, so the native usage grows only by what
  // was recorded.
  AlgorithmMemory::nativeMemAdd(AlgorithmMemory::mapInsert(p, size, 0, file, line));
}

// Whatever the switch says now: a block recorded while tracking was on must
// leave the map (mapDelete returns at once when nothing is recorded).
void unregisterNative(void* p, const char* file, int line) {
  AlgorithmMemory::nativeMemDec(AlgorithmMemory::mapDelete(p, file, line));
}

// Size of a registered block, 0 when the tracker does not hold it.
size_t registeredSize(void* p) {
  // Reads the map whatever the switch says; a block recorded earlier is still found.
  std::lock_guard<std::mutex> guard(AlgorithmMemory::sMapLock);
  auto it = AlgorithmMemory::sMemMap.find(p);
  return it == AlgorithmMemory::sMemMap.end() ? 0 : it->second.size;
}

// Copy table shared by both memcpy forms.
void* boundedCopy(void* destination, const void* source, size_t dstSize, size_t srcSize,
                  size_t size, const char* file, int line) {
  // Example: dstSize 16, srcSize 32, size 24 copies 16 bytes; dstSize 32, srcSize 16 copies 16;
  // both 16 copies nothing and returns nullptr.
  size_t n = size;
  if (size <= srcSize && size <= dstSize) {
    n = size;
  } else {
    LMVE_LOG(LOG_LEVEL_ERROR,
             "Native memcpy error! Source File: %s, Line Num: %d dstSize: %lu srcSize: %lu "
             "size:%lu",
             file, line, static_cast<unsigned long>(dstSize), static_cast<unsigned long>(srcSize),
             static_cast<unsigned long>(size));
    if (size > srcSize && size > dstSize) return nullptr;
    n = size > srcSize ? srcSize : dstSize;
  }
  // memmove, so overlapping buffers that only got a log line still copy correctly.
  std::memmove(destination, source, n);
  return destination;
}

void logOutOfMemory(const char* file, int line, const void* dst, const void* src, size_t size) {
  LMVE_LOG(LOG_LEVEL_ERROR, "Native out of memory! Source File: %s, Line Num: %d dst: %p src:%p size:%lu",
           file, line, dst, src, static_cast<unsigned long>(size));
}

// Range check of one side of a copy; a failure is logged and the copy goes on.
void checkSide(void* p, size_t offset, size_t elementSize, size_t n, const char* file, int line,
               const void* dst, const void* src, size_t size) {
  if (!AlgorithmMemory::checkMemcpyAddr(p, offset, elementSize, n, file, line))
    logOutOfMemory(file, line, dst, src, size);
}

// A null pointer or size 0 returns true, so callers copy nothing and return nullptr.
bool badCopyArgs(const char* file, int line, const void* dst, const void* src, size_t size) {
  if (dst != nullptr && src != nullptr && size != 0) return false;
  LMVE_LOG(LOG_LEVEL_ERROR, "Native memcpy error! Source File: %s, Line Num: %d dst: %p src:%p size:%lu",
           file, line, dst, src, static_cast<unsigned long>(size));
  return true;
}

}  // namespace

// Size 0 is refused even with tracking off; a failed allocation with tracking off returns null
// without a log line.
void* Native::malloc(size_t size, const char* file, int line) {
  if (size == 0) {
    LMVE_LOG(LOG_LEVEL_ERROR, "malloc size:%lu is error!", static_cast<unsigned long>(size));
    return nullptr;
  }
  void* p = std::malloc(size);
  if (!tracking()) return p;
  if (p == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Native malloc error! Source File: %s, Line Num: %d", file, line);
    return nullptr;
  }
  registerNative(p, size, file, line);
  return p;
}

void Native::free(void* pointer, const char* file, int line) {
  if (pointer == nullptr) return;
  // Out of the map before the allocator can hand the address to another thread.
  unregisterNative(pointer, file, line);
  std::free(pointer);
}

// Records an object the caller has already constructed and always returns 0; a null object is
// logged, and mapInsert then records nothing.
int Native::create(void* object, size_t size, const char* file, int line) {
  if (object == nullptr)
    LMVE_LOG(LOG_LEVEL_ERROR, "Native new error! Source File: %s, Line Num: %d", file, line);
  if (tracking()) registerNative(object, size, file, line);
  return 0;
}

void* Native::mallocAlign(size_t alignment, size_t size, const char* file, int line) {
  if (size == 0) {
    LMVE_LOG(LOG_LEVEL_ERROR, "malloc size:%lu is error!", static_cast<unsigned long>(size));
    return nullptr;
  }
  void* p = memalign(alignment, size);
  if (!tracking()) return p;
  if (p == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Native malloc error! Source File: %s, Line Num: %d", file, line);
    return nullptr;
  }
  registerNative(p, size, file, line);
  return p;
}

// Only size is checked for 0; a count of 0 still calls calloc, and the product 0 makes mapInsert
// record nothing.
void* Native::calloc(size_t count, size_t size, const char* file, int line) {
  if (size == 0) {
    LMVE_LOG(LOG_LEVEL_ERROR, "calloc size:%lu is error!", static_cast<unsigned long>(size));
    return nullptr;
  }
  void* p = std::calloc(count, size);
  if (!tracking()) return p;
  if (p == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Native calloc error!, Source File: %s, Line Num: %d", file, line);
    return nullptr;
  }
  // calloc already refused a count whose product overflows.
  registerNative(p, count * size, file, line);
  return p;
}

// Size 0 returns nullptr without touching the old block, unlike std::realloc.
void* Native::realloc(void* pointer, size_t size, const char* file, int line) {
  if (size == 0) {
    LMVE_LOG(LOG_LEVEL_ERROR, "realloc size:%lu is error!", static_cast<unsigned long>(size));
    return nullptr;
  }
  if (!tracking()) {
    // The result goes unrecorded; an old block recorded while tracking was
    // on leaves the map before the system may free it.
    if (pointer) unregisterNative(pointer, file, line);
    return std::realloc(pointer, size);
  }

  const size_t oldSize = pointer ? registeredSize(pointer) : 0;
  // Unknown (or null) old block: nothing of ours can be lost by the move.
  if (oldSize == 0 && pointer) unregisterNative(pointer, file, line);
  // A registered block moves by allocate, copy, unregister, free: the old
  // address leaves the map before it can be handed out again, and a failed
  // reallocation leaves the block and its record as they were.
  void* p = oldSize == 0 ? std::realloc(pointer, size) : std::malloc(size);
  if (p == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Native realloc error! Source File: %s, Line Num: %d", file, line);
    return nullptr;
  }
  if (oldSize != 0) {
    // Copies the smaller of the two sizes, e.g. a 64-byte block shrunk to 32 keeps its first 32
    // bytes.
    std::memcpy(p, pointer, oldSize < size ? oldSize : size);
    unregisterNative(pointer, file, line);
    std::free(pointer);
  }
  // The new block is recorded with its new size, so native usage falls by the old size on
  // unregister and rises by the new one here.
  registerNative(p, size, file, line);
  return p;
}

void* Native::mmap(void* address, size_t length, int prot, int flags, int fd, long offset,
                   const char* file, int line) {
  // The offset is passed as off_t and the result is returned unchanged, including MAP_FAILED.
  void* p = ::mmap(address, length, prot, flags, fd, static_cast<off_t>(offset));
  if (!tracking()) return p;
  if (p == MAP_FAILED) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Native mmap error!, Source File: %s, Line Num:%d", file, line);
    return p;
  }
  registerNative(p, length, file, line);
  return p;
}

// The record leaves the map before the range is unmapped, and only an exact start address matches
// it.
int Native::munmap(void* address, size_t length, const char* file, int line) {
  unregisterNative(address, file, line);
  return ::munmap(address, length);
}

// Attached memory is recorded as kind 1 and counted as external usage, not native.
void* Native::attach(void* pointer, size_t size, const char* file, int line) {
  if (!tracking()) return pointer;
  if (pointer == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Native attach error! null buffer, Source File: %s, Line Num: %d",
             file, line);
    return pointer;
  }
  AlgorithmMemory::externalMemAdd(AlgorithmMemory::mapInsert(pointer, size, 1, file, line));
  return pointer;
}

void Native::detach(void* pointer, const char* file, int line) {
  AlgorithmMemory::externalMemDec(AlgorithmMemory::mapDelete(pointer, file, line));
}

// With tracking on, base must be a recorded block start and the range must fit, else nullptr.
// Example: a 64-byte block, offset 10, elementSize 4, size 24 passes and returns base + 40.
void* Native::get(void* base, size_t offset, size_t elementSize, size_t size, const char* file,
                  int line) {
  if (tracking() && !AlgorithmMemory::mapCheck(base, offset, elementSize, size, file, line))
    return nullptr;
  // Integer arithmetic: the untracked path judges nothing, not even a null base.
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(base) + offset * elementSize);
}

void* Native::memset(void* destination, int value, size_t size, const char* file, int line) {
  if (destination == nullptr || size == 0) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Native memset error! Source File: %s, Line Num: %d addr %p size %lu",
             file, line, destination, static_cast<unsigned long>(size));
    return nullptr;
  }
  // Memory no tracked block covers passes the check and is filled.
  if (tracking() && !AlgorithmMemory::checkMemcpyAddr(destination, 0, 1, size, file, line)) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Native out of memory! Source File: %s, Line Num: %d addr:%p size:%lu",
             file, line, destination, static_cast<unsigned long>(size));
    // A fill that would leave its block writes nothing.
    return nullptr;
  }
  std::memset(destination, value, size);
  return destination;
}

// Fills without any range check, only refusing a null destination or size 0.
void* Native::defectMemset(void* destination, int value, size_t size, const char* file, int line) {
  if (destination == nullptr || size == 0) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Native memset error! Source File: %s, Line Num: %d addr %p size %lu",
             file, line, destination, static_cast<unsigned long>(size));
    return nullptr;
  }
  std::memset(destination, value, size);
  return destination;
}

void* Native::defectMemcpy(void* destination, void* source, size_t size, const char* file,
                           int line) {
  if (badCopyArgs(file, line, destination, source, size)) return nullptr;
  if (tracking()) {
    // Both sides are checked but failures are only logged; the full size is copied regardless.
    checkSide(destination, 0, 1, size, file, line, destination, source, size);
    checkSide(source, 0, 1, size, file, line, destination, source, size);
  }
  std::memmove(destination, source, size);
  return destination;
}

void* Native::defectMemcpy(void* destination, const void* source, size_t size, const char* file,
                           int line) {
  if (badCopyArgs(file, line, destination, source, size)) return nullptr;
  // Only the destination is range-checked here.
  if (tracking()) checkSide(destination, 0, 1, size, file, line, destination, source, size);
  std::memmove(destination, source, size);
  return destination;
}

void* Native::memcpy(void* destination, void* source, size_t dstSize, size_t srcSize, size_t size,
                     const char* file, int line) {
  if (badCopyArgs(file, line, destination, source, size)) return nullptr;
  if (tracking()) {
    const struct {
      void* p;
      size_t n;
    } checks[] = {{destination, size}, {source, size}, {destination, dstSize}, {source, srcSize}};
    for (const auto& c : checks) checkSide(c.p, 0, 1, c.n, file, line, destination, source, size);
    if (!AlgorithmMemory::checkOverrideMemcpyAddr(destination, source, 0, 1, dstSize, 0, 1,
                                                  srcSize, size, file, line))
      logOutOfMemory(file, line, destination, source, size);
  }
  return boundedCopy(destination, source, dstSize, srcSize, size, file, line);
}

void* Native::memcpy(void* destination, const void* source, size_t dstSize, size_t srcSize,
                     size_t size, const char* file, int line) {
  if (badCopyArgs(file, line, destination, source, size)) return nullptr;
  if (tracking()) {
    checkSide(destination, 0, 1, size, file, line, destination, source, size);
    // Only the destination is checked here, once for size and once for dstSize.
    checkSide(destination, 0, 1, dstSize, file, line, destination, source, size);
    if (!AlgorithmMemory::checkOverrideMemcpyAddr(destination, source, 0, 1, dstSize, 0, 1,
                                                  srcSize, size, file, line))
      logOutOfMemory(file, line, destination, source, size);
  }
  return boundedCopy(destination, source, dstSize, srcSize, size, file, line);
}

void* Native::memncpy(void* destination, void* source, size_t dstOffset, size_t dstElementSize,
                      size_t dstSize, size_t srcOffset, size_t srcElementSize, size_t srcSize,
                      size_t size, const char* file, int line) {
  if (badCopyArgs(file, line, destination, source, size)) return nullptr;
  if (tracking()) {
    checkSide(destination, dstOffset, dstElementSize, size, file, line, destination, source, size);
    checkSide(source, srcOffset, srcElementSize, size, file, line, destination, source, size);
    if (!AlgorithmMemory::checkOverrideMemcpyAddr(destination, source, dstOffset, dstElementSize,
                                                  dstSize, srcOffset, srcElementSize, srcSize,
                                                  size, file, line))
      logOutOfMemory(file, line, destination, source, size);
  }
  size_t dstByte = 0, srcByte = 0;
  // Overflow while forming a byte offset counts as beyond the buffer, the same as an offset past
  // its size.
  const bool dstBeyond =
      __builtin_mul_overflow(dstOffset, dstElementSize, &dstByte) || dstByte > dstSize;
  const bool srcBeyond =
      __builtin_mul_overflow(srcOffset, srcElementSize, &srcByte) || srcByte > srcSize;
  // An offset beyond its buffer leaves no room: copy nothing there.
  const size_t dstRoom = dstBeyond ? 0 : dstSize - dstByte;
  const size_t srcRoom = srcBeyond ? 0 : srcSize - srcByte;
  size_t n = size;
  if (size > srcRoom || size > dstRoom) {
    // n is the smallest of size and the two rooms. Example: dstSize 100 at byte 80 leaves 20,
    // srcSize 50 at byte 40 leaves 10, size 16 copies 10.
    n = dstRoom < size ? dstRoom : size;
    if (srcRoom < n) n = srcRoom;
    LMVE_LOG(LOG_LEVEL_ERROR,
             "Native memcpy error add copy min size! Source File: %s, Line Num: %d dstSize: %lu "
             "srcSize: %lu size:%ludstOffset: %lu dstElementSize: %lu srcOffset: %lu "
             "srcElementSize: %lu changeSize: %lu",
             file, line, static_cast<unsigned long>(dstSize), static_cast<unsigned long>(srcSize),
             static_cast<unsigned long>(size), static_cast<unsigned long>(dstOffset),
             static_cast<unsigned long>(dstElementSize), static_cast<unsigned long>(srcOffset),
             static_cast<unsigned long>(srcElementSize), static_cast<unsigned long>(n));
    // A destination offset beyond its buffer has no address to hand back.
    if (dstBeyond) return nullptr;
  }
  char* d = static_cast<char*>(destination) + dstByte;
  // When no source room is left, n is 0, so the base address is used only to avoid forming a
  // pointer past the buffer.
  const char* s = static_cast<const char*>(source) + (srcRoom ? srcByte : 0);
  if (n) std::memmove(d, s, n);
  // Returns the destination at its offset, not the destination base.
  return d;
}

}  // namespace lmve
