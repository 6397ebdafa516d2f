// Tracked allocation: the process-wide registry (AlgorithmMemory) and the
// allocation interface (Native). Tracking is on only while
// "vendor.camera.algo.3as.debug.enable" is above 0 at memTraceInit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "LogPrintf.h"

namespace lmve {

struct AlgoMemInfo {
  void* addr;
  uint64_t key;    // the address, or a virtual block's own key
  uint64_t begin;  // first byte
  uint64_t end;    // one past the last byte
  std::string file;
  int32_t line;
  uint64_t size;
  int32_t refs;
  int32_t kind;  // 0 native, 1 attached, other: virtual
};

struct AlgoGLInfo {
  uint32_t id;
  std::string file;
  int32_t line;
};

struct AlgoGLEnvInfo {
  uint64_t id;
  std::string file;
  int32_t line;
};

enum AlgoMemFlag : int {
  ALGO_MEM_NATIVE = 0,
  ALGO_MEM_HARDWARE_BUFFER = 1,
  ALGO_MEM_GRAPHIC_BUFFER = 2,
};

class AlgorithmMemory {
 public:
  // Counts one initialisation and sets the switch from the debug property
  // (or mode 256); a property value above 0 also becomes the log level word.
  static void memTraceInit(int mode);
  static void setInputHandle(void* handle);

  static size_t mapInsert(void* address, size_t size, int kind, const char* file, int line);
  static size_t virtureMapInsert(uint64_t key, void* address, size_t size, int kind,
                                 const char* file, int line);
  static size_t mapDelete(void* address, const char* file, int line);
  static size_t virtureMapDelete(uint64_t key);
  static size_t mapFind(void* address);

  static bool mapCheck(void* address, size_t offset, size_t elementSize, size_t size,
                       const char* file, int line);
  static bool checkMemcpyAddr(void* pointer, size_t offset, size_t elementSize, size_t size,
                              const char* file, int line);
  static bool checkOverrideMemcpyAddr(void* dst, const void* src, size_t dstOffset,
                                      size_t dstElementSize, size_t dstSize, size_t srcOffset,
                                      size_t srcElementSize, size_t srcSize, size_t size,
                                      const char* file, int line);
  static void checkAddr(void* a, void* b, AlgoMemFlag flag, std::string file, int line);
  static void checkAddr(void* a, void* b, int flag, std::string file, int line);

  static void nativeMemAdd(size_t bytes);
  static void nativeMemDec(size_t bytes);
  static void externalMemAdd(size_t bytes);
  static void externalMemDec(size_t bytes);
  static void virtureMemAdd(size_t bytes);
  static void virtureMemDec(size_t bytes);

  static int64_t getTotalMemSize();
  static int64_t getInternalMemSize();
  static int64_t getInternalMemMaxSize();

  // Leak check at the last shut-down: 0 or SDK_OUT_OF_MEMORY_ERR.
  static int memFinalCheck();
  static void mapPrint(AlgoMemFlag flag);
  static void memLogPrint(void* address, size_t size, AlgoMemFlag flag, int freeing,
                          std::string file, int line, int refs, int kind);
  static int64_t getTotalHardwareSize();
  static int64_t getTotalGraphicSize();
  static int glFinalCheck();
  static int glCheckMem(std::mutex& lock, std::map<uint32_t, AlgoGLInfo>& map);
  static int glCheckEnvMem(std::mutex& lock, std::map<uint64_t, AlgoGLEnvInfo>& map);

  // Tracking switch: written only by memTraceInit, read without a lock. One
  // handle's initialisation sets it while another's request allocates, hence
  // an atomic.
  static std::atomic<int64_t> sDebugEnable;
  static std::atomic<int32_t> sInitNumber;

  static std::map<void*, AlgoMemInfo> sMemMap;
  static std::mutex sMapLock;
  // Records in sMemMap, changed with it under sMapLock: with tracking off an
  // unregister takes the lock only while there is a record to look for.
  static std::atomic<int64_t> sMapRecords;
  static uint64_t sNativeUsingSize;
  static uint64_t sNativeUsingMaxSize;
  static uint64_t sExternalUsingSize;
  static uint64_t sVirtureUsingSize;
  static std::mutex sMemLock;
  static void* sInputHandle;

  static std::map<void*, AlgoMemInfo> sRefNum;
  static std::mutex sHardBuffLock;
  static std::map<void*, AlgoMemInfo> sGBMap;
  static std::mutex sGraphicBuffLock;
  static std::map<uint32_t, AlgoGLInfo> sGLTextureMap;
  static std::mutex sGLTextureMapLock;
  static std::map<uint32_t, AlgoGLInfo> sGLFBMap;
  static std::mutex sGLFBMapLock;
  static std::map<uint32_t, AlgoGLInfo> sGLShaderMap;
  static std::mutex sGLShaderMapLock;
  static std::map<uint32_t, AlgoGLInfo> sGLProgramMap;
  static std::mutex sGLProgramMapLock;
  static std::map<uint32_t, AlgoGLInfo> sGLBufferMap;
  static std::mutex sGLBufferMapLock;
  static std::map<uint32_t, AlgoGLInfo> sGLVaoMap;
  static std::mutex sGLVaoMapLock;
  static std::map<uint64_t, AlgoGLEnvInfo> sGLSurfaceMap;
  static std::mutex sGLSurfaceMapLock;
  static std::map<uint64_t, AlgoGLEnvInfo> sGLContextMap;
  static std::mutex sGLContextMapLock;

 private:
  static void mapPrintRecords(AlgoMemFlag flag);
};

// Allocation interface. Every call carries the caller's source file base
// name and line (LMVE_FILENAME, __LINE__).
class Native {
 public:
  static void* malloc(size_t size, const char* file, int line);
  static void free(void* pointer, const char* file, int line);
  // Registers an object made with new; returns 0. Release it with
  // AlgorithmMemory::nativeMemDec(AlgorithmMemory::mapDelete(obj, ...)) then delete.
  static int create(void* object, size_t size, const char* file, int line);

  static void* mallocAlign(size_t alignment, size_t size, const char* file, int line);
  static void* calloc(size_t count, size_t size, const char* file, int line);
  static void* realloc(void* pointer, size_t size, const char* file, int line);
  static void* mmap(void* address, size_t length, int prot, int flags, int fd, long offset,
                    const char* file, int line);
  static int munmap(void* address, size_t length, const char* file, int line);
  static void* attach(void* pointer, size_t size, const char* file, int line);
  static void detach(void* pointer, const char* file, int line);
  static void* get(void* base, size_t offset, size_t elementSize, size_t size, const char* file,
                   int line);
  static void* memset(void* destination, int value, size_t size, const char* file, int line);
  static void* defectMemset(void* destination, int value, size_t size, const char* file, int line);
  static void* defectMemcpy(void* destination, void* source, size_t size, const char* file,
                            int line);
  static void* defectMemcpy(void* destination, const void* source, size_t size, const char* file,
                            int line);
  static void* memcpy(void* destination, void* source, size_t dstSize, size_t srcSize, size_t size,
                      const char* file, int line);
  static void* memcpy(void* destination, const void* source, size_t dstSize, size_t srcSize,
                      size_t size, const char* file, int line);
  static void* memncpy(void* destination, void* source, size_t dstOffset, size_t dstElementSize,
                       size_t dstSize, size_t srcOffset, size_t srcElementSize, size_t srcSize,
                       size_t size, const char* file, int line);
};

}  // namespace lmve

// Call-site shorthands for the contract above.
#define LMVE_MALLOC(size) ::lmve::Native::malloc((size), LMVE_FILENAME, __LINE__)
#define LMVE_FREE(ptr) ::lmve::Native::free((ptr), LMVE_FILENAME, __LINE__)
#define LMVE_CREATE(obj) ::lmve::Native::create((obj), sizeof(*(obj)), LMVE_FILENAME, __LINE__)
#define LMVE_UNREGISTER(obj)              \
  ::lmve::AlgorithmMemory::nativeMemDec(  \
      ::lmve::AlgorithmMemory::mapDelete((obj), LMVE_FILENAME, __LINE__))
