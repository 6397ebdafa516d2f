// Mirror of the library's tracked blocks into the host's memory-trace
// registry. Host and library share std::map/std::string/std::mutex objects in
// place, so both must be built against one standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace lmve {

struct ZRSMemTraceInfo {
  uint64_t hashCode;
  std::string file;
  int32_t line;
  uint64_t size;
  int32_t refs;
  uint32_t attr1;
  uint32_t attr2;
  uint32_t attr3;
};

using ZRSMemMap = std::map<uint64_t, ZRSMemTraceInfo>;

struct ZRSMemMapInfo {
  std::mutex* sZRSNativeMemLock;
  uint64_t* sZRSNativeUsingSize;
  std::mutex* sZRSMapLock;
  std::mutex* sZRSHardBuffLock;
  ZRSMemMap* sZRSMemMap;
  ZRSMemMap* sZRSRefNum;
};

// Checked against the standard library this build uses (libstdc++: 32-byte
// std::string).
static_assert(offsetof(ZRSMemTraceInfo, file) == 8, "ZRSMemTraceInfo layout");
static_assert(offsetof(ZRSMemTraceInfo, line) == 8 + sizeof(std::string), "ZRSMemTraceInfo layout");
static_assert(offsetof(ZRSMemTraceInfo, size) == 16 + sizeof(std::string), "ZRSMemTraceInfo layout");
static_assert(offsetof(ZRSMemTraceInfo, refs) == 24 + sizeof(std::string), "ZRSMemTraceInfo layout");
static_assert(offsetof(ZRSMemTraceInfo, attr3) == 36 + sizeof(std::string), "ZRSMemTraceInfo layout");
static_assert(sizeof(ZRSMemTraceInfo) == 40 + sizeof(std::string), "ZRSMemTraceInfo layout");
static_assert(sizeof(void*) != 8 || sizeof(ZRSMemMapInfo) == 48, "ZRSMemMapInfo layout");

class ZRSAlgoMemTrace {
 public:
  // 0, or SDK_INPUT_BUFFER_NULL_ERR (sharing then off) for a null record or
  // any null pointer in it.
  static int setZRSMemInfo(ZRSMemMapInfo* info);
  static uint64_t getHashCode(void* address);

  static size_t mapZRSNativeMapInsert(void* address, size_t size, const char* file, int line);
  static size_t mapZRSNativeMapDelete(void* address, const char* file, int line);
  static void mapZRSNativeMemAdd(size_t bytes);
  static void mapZRSNativeMemDec(size_t bytes);

  static size_t mapZRSHardwareBuffInsert(void* address, size_t size, const char* file, int line,
                                         uint32_t attr1, uint32_t attr2, uint32_t attr3);
  static void mapZRSHardwareBuffDelete(void* address, const char* file, int line);

  static int32_t sZRSMemEnable;
  static ZRSMemMapInfo sZRSMemInfo;
};

}  // namespace lmve
