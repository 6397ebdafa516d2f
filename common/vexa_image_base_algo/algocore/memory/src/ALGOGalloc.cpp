/*
 * Tracks the library's memory while the debug switch is on. Each block enters a map keyed by its
 * address, with its range, kind and call site, and usage counters sum native, external and virtual
 * bytes. Callers pair an insert with a delete and feed the returned byte count to the matching
 * usage counter; mapInsert and mapDelete also mirror their records to ZRSAlgoMemTrace. The range
 * checks look a pointer up in the same map to judge an offset and length against its block.
 * memTraceInit and memFinalCheck count initialisations, so only the call that brings the count
 * back to zero reports what is still held.
 */
#include "ALGOGalloc.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "LogPrintf.h"
#include "Properties.h"
#include "SDKStatusCode.h"
#include "ZRSAlgoMemTrace.h"

namespace lmve {

// Debug switch read without a lock by every entry point; nonzero means blocks are recorded and
// checked.
std::atomic<int64_t> AlgorithmMemory::sDebugEnable{0};
// Number of memTraceInit calls not yet matched by memFinalCheck.
std::atomic<int32_t> AlgorithmMemory::sInitNumber{0};
// Tracked blocks by start address, guarded by sMapLock; kind 0 is allocated native memory, kind 1
// attached memory, and other kinds are virtual records.
std::map<void*, AlgoMemInfo> AlgorithmMemory::sMemMap;
std::mutex AlgorithmMemory::sMapLock;
// Count of records in sMemMap, kept atomic so deletes can skip the lock when tracking is off and
// nothing is recorded.
std::atomic<int64_t> AlgorithmMemory::sMapRecords{0};
// The usage counters and the native peak below are guarded by sMemLock.
uint64_t AlgorithmMemory::sNativeUsingSize = 0;
// Highest native usage since the last memTraceInit, which resets it to 0.
uint64_t AlgorithmMemory::sNativeUsingMaxSize = 0;
uint64_t AlgorithmMemory::sExternalUsingSize = 0;
uint64_t AlgorithmMemory::sVirtureUsingSize = 0;
std::mutex AlgorithmMemory::sMemLock;
void* AlgorithmMemory::sInputHandle = nullptr;

// Hardware buffer records under sHardBuffLock; heldSize counts only those with refs of at least 1.
std::map<void*, AlgoMemInfo> AlgorithmMemory::sRefNum;
std::mutex AlgorithmMemory::sHardBuffLock;
// Graphic buffer records under sGraphicBuffLock, summed the same way.
std::map<void*, AlgoMemInfo> AlgorithmMemory::sGBMap;
std::mutex AlgorithmMemory::sGraphicBuffLock;
// GL object maps, one lock each; an entry still present at the final check is reported as not
// deleted.
std::map<uint32_t, AlgoGLInfo> AlgorithmMemory::sGLTextureMap;
std::mutex AlgorithmMemory::sGLTextureMapLock;
std::map<uint32_t, AlgoGLInfo> AlgorithmMemory::sGLFBMap;
std::mutex AlgorithmMemory::sGLFBMapLock;
std::map<uint32_t, AlgoGLInfo> AlgorithmMemory::sGLShaderMap;
std::mutex AlgorithmMemory::sGLShaderMapLock;
std::map<uint32_t, AlgoGLInfo> AlgorithmMemory::sGLProgramMap;
std::mutex AlgorithmMemory::sGLProgramMapLock;
std::map<uint32_t, AlgoGLInfo> AlgorithmMemory::sGLBufferMap;
std::mutex AlgorithmMemory::sGLBufferMapLock;
std::map<uint32_t, AlgoGLInfo> AlgorithmMemory::sGLVaoMap;
std::mutex AlgorithmMemory::sGLVaoMapLock;
// Surface and context maps keyed by 64-bit ids, checked the same way as the GL object maps.
std::map<uint64_t, AlgoGLEnvInfo> AlgorithmMemory::sGLSurfaceMap;
std::mutex AlgorithmMemory::sGLSurfaceMapLock;
std::map<uint64_t, AlgoGLEnvInfo> AlgorithmMemory::sGLContextMap;
std::mutex AlgorithmMemory::sGLContextMapLock;

namespace {

using ull = unsigned long long;

// Pointer as an unsigned long long, so it fits the %llx conversions in the log lines.
inline ull u64(const void* p) { return static_cast<ull>(reinterpret_cast<uintptr_t>(p)); }

// Sum of the sizes of the records still referenced.
int64_t heldSize(std::mutex& lock, const std::map<void*, AlgoMemInfo>& map) {
  // Takes the map's lock itself, so a caller must not already hold it: std::mutex is not
  // recursive.
  std::lock_guard<std::mutex> guard(lock);
  uint64_t total = 0;
  for (const auto& kv : map)
    if (kv.second.refs >= 1) total += kv.second.size;
  return static_cast<int64_t>(total);
}

// The usage counters move and are read under sMemLock. Their bytes come from
// a record just made or erased, which read the switch on its own: they move
// whatever the switch says by now, or a flip between the two reads would
// unbalance them. 0 bytes (nothing made or erased) take no lock.
void addUsage(uint64_t& counter, size_t bytes) {
  if (bytes == 0) return;
  std::lock_guard<std::mutex> guard(AlgorithmMemory::sMemLock);
  counter += bytes;
}

void takeUsage(uint64_t& counter, size_t bytes) {
  if (bytes == 0) return;
  std::lock_guard<std::mutex> guard(AlgorithmMemory::sMemLock);
  counter -= bytes;
}

// Read under sMemLock so the value is ordered with the locked adds and subtracts.
uint64_t readUsage(const uint64_t& counter) {
  std::lock_guard<std::mutex> guard(AlgorithmMemory::sMemLock);
  return counter;
}

// Native, external and virtual usage together.
uint64_t totalUsage() {
  std::lock_guard<std::mutex> guard(AlgorithmMemory::sMemLock);
  return AlgorithmMemory::sNativeUsingSize + AlgorithmMemory::sExternalUsingSize +
         AlgorithmMemory::sVirtureUsingSize;
}

// With sMapLock held: enters a block's record unless its address is already
// held, which keeps the first record. A record that cannot be made leaves the
// block untracked.
bool enterRecord(uint64_t key, void* address, size_t size, int kind, const char* file, int line) {
  // A duplicate address returns false, so the caller adds no usage for it and the usage stays
  // equal to the recorded sizes.
  if (AlgorithmMemory::sMemMap.count(address)) return false;
  const uint64_t a = reinterpret_cast<uintptr_t>(address);
  try {
    // The record's range runs from the address for size bytes, e.g. address 0x1000 and size 64 end
    // at 0x1040; a null file name is stored as an empty string and refs start at 1.
    AlgorithmMemory::sMemMap.emplace(
        address, AlgoMemInfo{address, key, a, a + size, file ? file : "", line, size, 1, kind});
    // Counted only once the emplace has succeeded, so sMapRecords never counts a record that was
    // not made.
    AlgorithmMemory::sMapRecords.fetch_add(1);
  } catch (const std::bad_alloc&) {
    LMVE_LOG(LOG_LEVEL_ERROR, "addr: [%p] not tracked: out of memory, Source File: %s, Line Num:%d",
             address, file, line);
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- registry

void AlgorithmMemory::memTraceInit(int mode) {
  // fetch_add returns the old count, so the first call logs 1.
  const int32_t count = sInitNumber.fetch_add(1) + 1;
  LMVE_LOG(LOG_LEVEL_INFO, "[memTraceInit] sInitNumber:%d", count);
  char value[PROPERTY_VALUE_MAX] = {0};
  property_get("vendor.camera.algo.3as.debug.enable", value, "0");
  const int v = std::atoi(value);
  LMVE_LOG(LOG_LEVEL_INFO, "debug enbale:%d", v);
  // Mode 256 or a positive property turns tracking on; only a positive property also changes the
  // log status, to the property's value.
  if (mode == 256 || v > 0) {
    sDebugEnable = 1;
    if (v > 0) LogPrintf::setLogStatus(v);
  } else {
    sDebugEnable = 0;
  }
  // Only the peak is reset; current usage carries over, so blocks still held from an earlier
  // initialisation stay counted.
  std::lock_guard<std::mutex> guard(sMemLock);
  sNativeUsingMaxSize = 0;
}

void AlgorithmMemory::setInputHandle(void* handle) {
  if (!sDebugEnable || handle == nullptr) return;
  sInputHandle = handle;
}

// Returns the bytes recorded, 0 when nothing was recorded, so a caller can pass the result
// straight to its usage counter.
size_t AlgorithmMemory::mapInsert(void* address, size_t size, int kind, const char* file,
                                  int line) {
  if (size == 0 || address == nullptr || !sDebugEnable) return 0;
  std::lock_guard<std::mutex> guard(sMapLock);
  if (!enterRecord(reinterpret_cast<uintptr_t>(address), address, size, kind, file, line)) return 0;
  // The mirror runs while sMapLock is held, so the host registry sees inserts in the same order as
  // sMemMap.
  ZRSAlgoMemTrace::mapZRSNativeMemAdd(
      ZRSAlgoMemTrace::mapZRSNativeMapInsert(address, size, file, line));
  return size;
}

// Records under a caller-chosen key instead of the address and is not mirrored to ZRSAlgoMemTrace.
size_t AlgorithmMemory::virtureMapInsert(uint64_t key, void* address, size_t size, int kind,
                                         const char* file, int line) {
  if (size == 0 || address == nullptr || !sDebugEnable) return 0;
  std::lock_guard<std::mutex> guard(sMapLock);
  return enterRecord(key, address, size, kind, file, line) ? size : 0;
}

size_t AlgorithmMemory::mapDelete(void* address, const char* file, int line) {
  if (address == nullptr) return 0;
  // A block recorded while tracking was on leaves the map whatever the switch
  // says now (another initialisation may have turned it off); kept, it would
  // be reported as a leak at the last shut-down.
  const bool tracking = sDebugEnable != 0;
  // With tracking off and no records there is nothing to erase, so the call returns without taking
  // the lock.
  if (!tracking && sMapRecords.load() == 0) return 0;
  std::lock_guard<std::mutex> guard(sMapLock);
  auto it = sMemMap.find(address);
  if (it != sMemMap.end()) {
    const size_t size = it->second.size;
    sMemMap.erase(it);
    sMapRecords.fetch_sub(1);
    ZRSAlgoMemTrace::mapZRSNativeMemDec(ZRSAlgoMemTrace::mapZRSNativeMapDelete(address, file, line));
    return size;
  }
  // Smart pointers give back blocks they never registered; stay quiet for them.
  if (tracking && file != nullptr && std::strncmp(file, "SmartPointer", 10) != 0)
    LMVE_LOG(LOG_LEVEL_ERROR, "addr: [%p] not in map!, Source File: %s, Line Num:%d", address,
             file, line);
  return 0;
}

// Returns the size of the erased record, or 0 when no record has the key.
size_t AlgorithmMemory::virtureMapDelete(uint64_t key) {
  // Like mapDelete: a record leaves the map whatever the switch says now.
  if (!sDebugEnable && sMapRecords.load() == 0) return 0;
  std::lock_guard<std::mutex> guard(sMapLock);
  // Linear scan, since the map is keyed by address; the first record whose key matches is erased.
  // Records made by mapInsert carry their address value as key.
  for (auto it = sMemMap.begin(); it != sMemMap.end(); ++it) {
    if (it->second.key == key) {
      const size_t size = it->second.size;
      sMemMap.erase(it);
      sMapRecords.fetch_sub(1);
      return size;
    }
  }
  return 0;
}

// Unlike the deletes, this gives 0 whenever tracking is off, even for a recorded block.
size_t AlgorithmMemory::mapFind(void* address) {
  if (!sDebugEnable) return 0;
  std::lock_guard<std::mutex> guard(sMapLock);
  auto it = sMemMap.find(address);
  if (it == sMemMap.end()) {
    LMVE_LOG(LOG_LEVEL_ERROR, "addr: [%p] not in map!", address);
    return 0;
  }
  return it->second.size;
}

// Passes when tracking is off. Otherwise address must be the exact start of a recorded block, and
// offset*elementSize bytes past it must lie inside the block with at least size bytes left.
bool AlgorithmMemory::mapCheck(void* address, size_t offset, size_t elementSize, size_t size,
                               const char* file, int line) {
  if (!sDebugEnable) return true;
  std::lock_guard<std::mutex> guard(sMapLock);
  if (address == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "SDK_NULL_POINTER_ERR! addr is NULL");
    return false;
  }
  auto it = sMemMap.find(address);
  if (it == sMemMap.end()) {
    LMVE_LOG(LOG_LEVEL_ERROR, "addr: [%p] not in map!", address);
    return false;
  }
  const AlgoMemInfo& rec = it->second;
  uint64_t bytes = 0, point = 0;
  // Any overflow while forming begin + offset*elementSize fails the check instead of wrapping to a
  // small address.
  const bool wrapped = __builtin_mul_overflow(static_cast<uint64_t>(offset),
                                              static_cast<uint64_t>(elementSize), &bytes) ||
                       __builtin_add_overflow(rec.begin, bytes, &point);
  if (wrapped || point < rec.begin || point >= rec.end) {
    LMVE_LOG(LOG_LEVEL_ERROR,
             "SDK_OUT_OF_MEMORY_ERR! begin 0x%llx, end 0x%llx, point 0x%llx, offset %lu, "
             "elementSize %ld, File: %s, Line Num:%d",
             static_cast<ull>(rec.begin), static_cast<ull>(rec.end), u64(address),
             static_cast<unsigned long>(offset), static_cast<long>(elementSize), file, line);
    return false;
  }
  // Example: block 0x1000..0x1040, offset 10, elementSize 4 gives point 0x1028 and 24 bytes of
  // room, so size 24 passes and 25 fails.
  if (size > rec.end - point) {
    LMVE_LOG(LOG_LEVEL_ERROR,
             "SDK_OUT_OF_MEMORY_ERR! begin 0x%llx, end 0x%llx, point 0x%llx, offset %lu, "
             "elementSize %ld,size %lu, File: %s, Line Num:%d",
             static_cast<ull>(rec.begin), static_cast<ull>(rec.end), u64(address),
             static_cast<unsigned long>(offset), static_cast<long>(elementSize),
             static_cast<unsigned long>(size), file, line);
    return false;
  }
  return true;
}

// Unlike mapCheck, the pointer may lie inside a block; memory that no block covers passes, as does
// everything when tracking is off.
bool AlgorithmMemory::checkMemcpyAddr(void* pointer, size_t offset, size_t elementSize,
                                      size_t size, const char* file, int line) {
  if (!sDebugEnable) return true;
  std::lock_guard<std::mutex> guard(sMapLock);
  if (pointer == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "SDK_NULL_POINTER_ERR! addr is NULL");
    return false;
  }
  const uint64_t p = reinterpret_cast<uintptr_t>(pointer);
  const AlgoMemInfo* rec = nullptr;
  // An exact start is found by key; any other address needs a linear scan for a block strictly
  // containing it.
  auto it = sMemMap.find(pointer);
  if (it != sMemMap.end()) {
    rec = &it->second;
  } else {
    for (const auto& kv : sMemMap) {
      if (kv.second.begin < p && p < kv.second.end) {
        rec = &kv.second;
        break;
      }
    }
  }
  // Memory outside every tracked block is not judged.
  if (rec == nullptr) return true;

  // Address arithmetic wraps like the pointer arithmetic of the callers: an
  // offset passed as a negative number lands left of the block.
  const uint64_t point = p + static_cast<uint64_t>(offset) * static_cast<uint64_t>(elementSize);
  // Example: a pointer at the block start with offset (size_t)-2 and elementSize 4 lands 8 bytes
  // left of the block, and the line reports 8.
  if (point < rec->begin) {
    LMVE_LOG(LOG_LEVEL_ERROR,
             "SDK_OUT_OF_MEMORY_ERR! Source File: %s, Line Num: %d begin 0x%llx, end 0x%llx, "
             "point 0x%llx,offset %llx,out of left memory size %llu elementSize %ld",
             file, line, static_cast<ull>(rec->begin), static_cast<ull>(rec->end),
             static_cast<ull>(p), static_cast<ull>(offset), static_cast<ull>(rec->begin - point),
             static_cast<long>(elementSize));
    return false;
  }
  // point may equal end only with size 0. Example: block 0x1000..0x1040, pointer 0x1010, size 0x30
  // passes; size 0x31 fails with 1 byte out on the right.
  if (point > rec->end || size > rec->end - point) {
    // Computed only after the check failed, so point + size is past end unless it wrapped.
    const ull over = static_cast<ull>(point + size - rec->end);
    LMVE_LOG(LOG_LEVEL_ERROR,
             "SDK_OUT_OF_MEMORY_ERR! Source File: %s, Line Num: %d begin 0x%llx, end 0x%llx, "
             "point 0x%llx,offset %lu, elementSize %ld, size %lu, out of right memory size %llu",
             file, line, static_cast<ull>(rec->begin), static_cast<ull>(rec->end),
             static_cast<ull>(p), static_cast<unsigned long>(offset),
             static_cast<long>(elementSize), static_cast<unsigned long>(size), over);
    return false;
  }
  return true;
}

// Judges only whether the two ranges of size bytes overlap, and runs even when tracking is off;
// dstSize and srcSize play no part.
bool AlgorithmMemory::checkOverrideMemcpyAddr(void* dst, const void* src, size_t dstOffset,
                                              size_t dstElementSize, size_t /*dstSize*/,
                                              size_t srcOffset, size_t srcElementSize,
                                              size_t /*srcSize*/, size_t size, const char* file,
                                              int line) {
  if (dst == nullptr || src == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "SDK_NULL_POINTER_ERR! src:%p dst:%p  is NULL", src, dst);
    return false;
  }
  // Unsigned arithmetic: the ranges are compared as addresses.
  const uint64_t d = reinterpret_cast<uintptr_t>(dst) + dstOffset * dstElementSize;
  const uint64_t s = reinterpret_cast<uintptr_t>(src) + srcOffset * srcElementSize;
  // Overlap on either side is one failure; the line names the side.
  const bool right = d <= s && s - d < size;
  const bool left = s < d && d - s < size;
  if (right || left) {
    LMVE_LOG(LOG_LEVEL_ERROR,
             "SDK_OUT_OF_MEMORY_ERR! Source File: %s, Line Num: %d  dstPoint: %llx srcPoint: %llx "
             "srcOffset;%llxsrcElementSize %llx dstOffset:%llx dstElementSize %llx override %s "
             "memory :%llu",
             file, line, u64(dst), u64(src), static_cast<ull>(srcOffset),
             static_cast<ull>(srcElementSize), static_cast<ull>(dstOffset),
             static_cast<ull>(dstElementSize), right ? "right" : "left",
             static_cast<ull>(right ? d + size - s : s + size - d));
    return false;
  }
  return true;
}

void AlgorithmMemory::checkAddr(void*, void*, AlgoMemFlag, std::string, int) {}
void AlgorithmMemory::checkAddr(void*, void*, int, std::string, int) {}

// The only counter with a peak; the peak moves under the same lock, so it never lags the usage it
// was taken from.
void AlgorithmMemory::nativeMemAdd(size_t bytes) {
  if (bytes == 0) return;
  std::lock_guard<std::mutex> guard(sMemLock);
  sNativeUsingSize += bytes;
  if (sNativeUsingSize > sNativeUsingMaxSize) sNativeUsingMaxSize = sNativeUsingSize;
}

void AlgorithmMemory::nativeMemDec(size_t bytes) { takeUsage(sNativeUsingSize, bytes); }

void AlgorithmMemory::externalMemAdd(size_t bytes) { addUsage(sExternalUsingSize, bytes); }

void AlgorithmMemory::externalMemDec(size_t bytes) { takeUsage(sExternalUsingSize, bytes); }

void AlgorithmMemory::virtureMemAdd(size_t bytes) { addUsage(sVirtureUsingSize, bytes); }

void AlgorithmMemory::virtureMemDec(size_t bytes) { takeUsage(sVirtureUsingSize, bytes); }

// Native, external and virtual usage are summed under one lock, so the total is one consistent
// reading.
int64_t AlgorithmMemory::getTotalMemSize() {
  if (!sDebugEnable) return 0;
  return static_cast<int64_t>(totalUsage());
}

int64_t AlgorithmMemory::getInternalMemSize() {
  if (!sDebugEnable) return 0;
  return static_cast<int64_t>(readUsage(sNativeUsingSize));
}

int64_t AlgorithmMemory::getInternalMemMaxSize() {
  if (!sDebugEnable) return 0;
  return static_cast<int64_t>(readUsage(sNativeUsingMaxSize));
}

// ------------------------------------------------------- leak report, dumps

void AlgorithmMemory::memLogPrint(void* address, size_t size, AlgoMemFlag flag, int freeing,
                                  std::string file, int line, int refs, int kind) {
  // Prints nothing unless tracking is on and the error bit is set in the log level, even though
  // the callers' headings use the info level.
  if (!sDebugEnable || !(LogPrintf::mLogLevel.load(std::memory_order_relaxed) & LOG_LEVEL_ERROR))
    return;
  const char* f = file.c_str();
  const long sz = static_cast<long>(size);
  if (flag == ALGO_MEM_GRAPHIC_BUFFER || flag == ALGO_MEM_HARDWARE_BUFFER) {
    const char* what = flag == ALGO_MEM_GRAPHIC_BUFFER ? "GraphicBuffer" : "HardwareBuffer";
    if (!freeing)
      LMVE_LOG(LOG_LEVEL_ERROR, "File: %s Line :%05d allocate %s %p size: %ld B  REFS: %d", f,
               line, what, address, sz, refs);
    else
      LMVE_LOG(LOG_LEVEL_ERROR, "File: %s Line :%05d free %s %p size: %ld B REFS: %d", f, line,
               what, address, sz, refs);
    return;
  }
  // Kind selects the wording: 1 is attach/detach, 0 allocate/free native, and any other kind
  // virtual memory.
  if (!freeing) {
    if (kind == 1)
      LMVE_LOG(LOG_LEVEL_ERROR, "File: %s Line :%05d attach Native Memory %p size: %ld B", f, line,
               address, sz);
    else if (kind != 0)
      LMVE_LOG(LOG_LEVEL_ERROR, "File: %s Line :%05d virture Memory %p size: %ld B", f, line,
               address, sz);
    else
      LMVE_LOG(LOG_LEVEL_ERROR, "File: %s Line :%05d allocate Native Memory %p size: %ld B", f,
               line, address, sz);
  } else {
    if (kind == 1)
      LMVE_LOG(LOG_LEVEL_ERROR, "File: %s Line :%05d detach Native Memory %p size: %ld B", f, line,
               address, sz);
    else if (kind != 0)
      LMVE_LOG(LOG_LEVEL_ERROR, "File: %s Line :%05d free virture Memory %p size: %ld B", f, line,
               address, sz);
    else
      LMVE_LOG(LOG_LEVEL_ERROR, "File: %s Line :%05d free Native Memory %p size: %ld B", f, line,
               address, sz);
  }
}

namespace {
bool infoOn() {
  return (LogPrintf::mLogLevel.load(std::memory_order_relaxed) & LOG_LEVEL_INFO) != 0;
}
}  // namespace

// memLogPrint takes the file name as a std::string by value, so each printed record allocates.
void AlgorithmMemory::mapPrint(AlgoMemFlag flag) {
  // The record lines copy their file names; without memory the list ends early.
  try {
    mapPrintRecords(flag);
  } catch (const std::bad_alloc&) {
    LMVE_LOG(LOG_LEVEL_ERROR, "ALGOGalloc map print cut short: out of memory");
  }
}

// Each section's totals are read before its map lock is taken, since totalUsage, readUsage and
// heldSize take their own locks.
void AlgorithmMemory::mapPrintRecords(AlgoMemFlag flag) {
  LMVE_LOG(LOG_LEVEL_INFO, "sDebugEnable: %lld", static_cast<long long>(sDebugEnable));
  if (!sDebugEnable) return;
  LMVE_LOG(LOG_LEVEL_INFO, "ALGOGalloc map print E");
  if (infoOn()) {
    const uint64_t total = totalUsage();
    LMVE_LOG(LOG_LEVEL_INFO, "Native MemTrace Log Print E Total mem use is %ld B",
             static_cast<long>(total));
  }
  switch (flag) {
    case ALGO_MEM_NATIVE: {
      if (infoOn()) {
        const uint64_t used = readUsage(sNativeUsingSize);
        LMVE_LOG(LOG_LEVEL_INFO, "Native MemTrace Log Print E internal use is %ld B",
                 static_cast<long>(used));
      }
      if (infoOn()) {
        const uint64_t peak = readUsage(sNativeUsingMaxSize);
        LMVE_LOG(LOG_LEVEL_INFO, "########## Max Native mem use is %ld B##########",
                 static_cast<long>(peak));
      }
      // Held through the whole listing, so inserts and deletes on other threads wait until it
      // ends.
      std::lock_guard<std::mutex> guard(sMapLock);
      for (const auto& kv : sMemMap) {
        const AlgoMemInfo& r = kv.second;
        memLogPrint(r.addr, r.size, ALGO_MEM_NATIVE, 0, r.file, r.line, r.refs, r.kind);
      }
      LMVE_LOG(LOG_LEVEL_INFO, "Native MemTrace Log Print X");
      break;
    }
    case ALGO_MEM_HARDWARE_BUFFER:
    case ALGO_MEM_GRAPHIC_BUFFER: {
      const bool hw = flag == ALGO_MEM_HARDWARE_BUFFER;
      std::mutex& lock = hw ? sHardBuffLock : sGraphicBuffLock;
      std::map<void*, AlgoMemInfo>& map = hw ? sRefNum : sGBMap;
      if (infoOn()) {
        // heldSize locks the same mutex as the guard below, so it has to run before that guard
        // exists.
        const int64_t total = heldSize(lock, map);
        if (hw)
          LMVE_LOG(LOG_LEVEL_INFO,
                   "HardwareBuffer MemTrace Refs Print E total hardware buffer use is %ld B",
                   static_cast<long>(total));
        else
          LMVE_LOG(LOG_LEVEL_INFO,
                   "GraphicBuffer MemTrace Refs Print E total graphic buffer use is %ld B",
                   static_cast<long>(total));
      }
      std::lock_guard<std::mutex> guard(lock);
      for (const auto& kv : map) {
        const AlgoMemInfo& r = kv.second;
        memLogPrint(r.addr, r.size, flag, 0, r.file, r.line, r.refs, r.kind);
      }
      if (hw)
        LMVE_LOG(LOG_LEVEL_INFO, "HardwareBuffer MemTrace Refs Print X");
      else
        LMVE_LOG(LOG_LEVEL_INFO, "GraphicBuffer MemTrace Refs Print X");
      break;
    }
    default:
      break;
  }
  LMVE_LOG(LOG_LEVEL_INFO, "ALGOGalloc map print  X");
}

int64_t AlgorithmMemory::getTotalHardwareSize() { return heldSize(sHardBuffLock, sRefNum); }

int64_t AlgorithmMemory::getTotalGraphicSize() { return heldSize(sGraphicBuffLock, sGBMap); }

// Any entry still in the map is a leak; each one is logged with its call site before the error is
// returned.
int AlgorithmMemory::glCheckMem(std::mutex& lock, std::map<uint32_t, AlgoGLInfo>& map) {
  if (!sDebugEnable) return SDK_SUCCESS;
  std::lock_guard<std::mutex> guard(lock);
  if (map.empty()) return SDK_SUCCESS;
  for (const auto& kv : map)
    LMVE_LOG(LOG_LEVEL_ERROR, "File: %s Line :%05d gl id: %d is not deleted, memory leak!",
             kv.second.file.c_str(), kv.second.line, static_cast<int>(kv.second.id));
  return SDK_OUT_OF_MEMORY_ERR;
}

int AlgorithmMemory::glCheckEnvMem(std::mutex& lock, std::map<uint64_t, AlgoGLEnvInfo>& map) {
  if (!sDebugEnable) return SDK_SUCCESS;
  std::lock_guard<std::mutex> guard(lock);
  if (map.empty()) return SDK_SUCCESS;
  for (const auto& kv : map)
    LMVE_LOG(LOG_LEVEL_ERROR, "File: %s Line :%05d gl id: %lu is not deleted, memory leak!",
             kv.second.file.c_str(), kv.second.line, static_cast<unsigned long>(kv.second.id));
  return SDK_OUT_OF_MEMORY_ERR;
}

// Checks the texture, framebuffer, shader and program maps and the surface and context maps.
int AlgorithmMemory::glFinalCheck() {
  if (!sDebugEnable) return SDK_SUCCESS;
  // Every check runs before the results are combined, so each leaked GL object is logged, not just
  // the first group.
  const int texture = glCheckMem(sGLTextureMapLock, sGLTextureMap);
  const int fb = glCheckMem(sGLFBMapLock, sGLFBMap);
  const int shader = glCheckMem(sGLShaderMapLock, sGLShaderMap);
  const int program = glCheckMem(sGLProgramMapLock, sGLProgramMap);
  const int surface = glCheckEnvMem(sGLSurfaceMapLock, sGLSurfaceMap);
  const int context = glCheckEnvMem(sGLContextMapLock, sGLContextMap);
  // A nonzero status from any check fails the whole check.
  if (!texture && !fb && !shader && !program && !surface && !context) return SDK_SUCCESS;
  LMVE_LOG(LOG_LEVEL_ERROR,
           "gl check memory failed! check result texture:%s, fb:%s, shader:%s, retProgram:%s, "
           "retSurface:%s, retContext:%s",
           statusToString(texture), statusToString(fb), statusToString(shader),
           statusToString(program), statusToString(surface), statusToString(context));
  return SDK_OUT_OF_MEMORY_ERR;
}

// Returns SDK_SUCCESS unless this call brought the count to zero with tracking on; an unmatched
// extra call leaves the count below zero and stays silent.
int AlgorithmMemory::memFinalCheck() {
  // The count this call left behind: of concurrent last shut-downs exactly
  // one sees 0 and reports.
  const int32_t count = sInitNumber.fetch_sub(1) - 1;
  LMVE_LOG(LOG_LEVEL_INFO, "[memFinalCheck] sInitNumber:%d", count);
  if (!sDebugEnable || count != 0) return SDK_SUCCESS;

  const int64_t hardware = heldSize(sHardBuffLock, sRefNum);
  const int64_t graphic = heldSize(sGraphicBuffLock, sGBMap);
  // totalUsage includes external and virtual usage, so attached or virtual bytes still held count
  // as a native leak here.
  const uint64_t native = totalUsage();
  // Run before the buffer results decide, so GL leaks are logged even when a buffer leak picks the
  // return value.
  const int gl = glFinalCheck();
  // Buffer and native leaks take precedence: their error is returned and the GL status is only
  // returned when they are clear.
  if (native != 0 || hardware != 0 || graphic != 0) {
    if (native != 0) mapPrint(ALGO_MEM_NATIVE);
    if (hardware != 0) mapPrint(ALGO_MEM_HARDWARE_BUFFER);
    if (graphic != 0) mapPrint(ALGO_MEM_GRAPHIC_BUFFER);
    LMVE_LOG(LOG_LEVEL_ERROR, "There is memory leak!");
    LMVE_LOG(LOG_LEVEL_ERROR, "Memory leak! Please check memory!");
    return SDK_OUT_OF_MEMORY_ERR;
  }
  if (gl != 0) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Memory leak! Please check memory!");
    return gl;
  }
  LMVE_LOG(LOG_LEVEL_ERROR, "release memory is OK!");
  return SDK_SUCCESS;
}

}  // namespace lmve
