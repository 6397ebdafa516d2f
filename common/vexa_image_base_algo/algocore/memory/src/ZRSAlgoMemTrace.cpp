#include "ZRSAlgoMemTrace.h"

#include <mutex>
#include <new>
#include <unordered_map>

#include "LogPrintf.h"
#include "SDKStatusCode.h"

namespace lmve {

int32_t ZRSAlgoMemTrace::sZRSMemEnable = 0;
ZRSMemMapInfo ZRSAlgoMemTrace::sZRSMemInfo = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

namespace {

// Keys this library entered into the host's native map, with the size it
// added to the host's counter. A release erases and subtracts only these, so
// the host's own entries under a colliding key are never touched. Guarded by
// the host's map mutex, which every access of the host map holds. Never
// destroyed (host maps may outlive exit handlers), and made in place: an
// empty map allocates nothing, so the first sharing cannot fail for memory.
using OwnedKeys = std::unordered_map<uint64_t, uint64_t>;
OwnedKeys& ownedKeys() {
  alignas(OwnedKeys) static unsigned char storage[sizeof(OwnedKeys)];
  static OwnedKeys* owned = new (storage) OwnedKeys();
  return *owned;
}

}  // namespace

int ZRSAlgoMemTrace::setZRSMemInfo(ZRSMemMapInfo* info) {
  sZRSMemEnable = 0;
  if (info == nullptr) {
    LMVE_LOG(LOG_LEVEL_ERROR, "ZRSMemInfo is nullptr");
    return SDK_INPUT_BUFFER_NULL_ERR;
  }
  if (!info->sZRSNativeMemLock || !info->sZRSNativeUsingSize || !info->sZRSMapLock ||
      !info->sZRSHardBuffLock || !info->sZRSMemMap || !info->sZRSRefNum) {
    LMVE_LOG(LOG_LEVEL_ERROR,
             "input sZRSNativeMemLock:%p, sZRSNativeUsingSize:%p, sZRSMapLock:%p, "
             "sZRSHardBuffLock:%p,sZRSMemMap:%p, sZRSRefNum:%p",
             static_cast<void*>(info->sZRSNativeMemLock),
             static_cast<void*>(info->sZRSNativeUsingSize), static_cast<void*>(info->sZRSMapLock),
             static_cast<void*>(info->sZRSHardBuffLock), static_cast<void*>(info->sZRSMemMap),
             static_cast<void*>(info->sZRSRefNum));
    return SDK_INPUT_BUFFER_NULL_ERR;
  }
  LMVE_LOG(LOG_LEVEL_INFO,
           "input sZRSNativeMemLock:%p, sZRSNativeUsingSize:%p, sZRSMapLock:%p, "
           "sZRSHardBuffLock:%p,sZRSMemMap:%p, sZRSRefNum:%p",
           static_cast<void*>(info->sZRSNativeMemLock),
           static_cast<void*>(info->sZRSNativeUsingSize), static_cast<void*>(info->sZRSMapLock),
           static_cast<void*>(info->sZRSHardBuffLock), static_cast<void*>(info->sZRSMemMap),
           static_cast<void*>(info->sZRSRefNum));
  if (info->sZRSMemMap != sZRSMemInfo.sZRSMemMap) {
    // A different host map: what we entered into the old one is not in it.
    std::lock_guard<std::mutex> guard(*info->sZRSMapLock);
    ownedKeys().clear();
  }
  sZRSMemInfo = *info;
  sZRSMemEnable = 1;
  return SDK_SUCCESS;
}

uint64_t ZRSAlgoMemTrace::getHashCode(void* address) {
  return ~static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
}

size_t ZRSAlgoMemTrace::mapZRSNativeMapInsert(void* address, size_t size, const char* file,
                                              int line) {
  if (size == 0 || address == nullptr || !sZRSMemEnable || sZRSMemInfo.sZRSMemMap == nullptr)
    return 0;
  std::lock_guard<std::mutex> guard(*sZRSMemInfo.sZRSMapLock);
  const uint64_t key = getHashCode(address);
  ZRSMemMap& map = *sZRSMemInfo.sZRSMemMap;
  if (map.count(key)) {
    LMVE_LOG(LOG_LEVEL_ERROR,
             "addr: [%p] had insert into zrs map, ignore it!, Source File: %s, Line Num:%d",
             address, file, line);
    return 0;
  }
  // Entered in both maps or in neither: a record that cannot be made leaves
  // the block unmirrored.
  auto entered = map.end();
  try {
    entered = map.emplace(key, ZRSMemTraceInfo{key, file ? file : "", line, size, 1, 0, 0, 0}).first;
    ownedKeys()[key] = size;
  } catch (const std::bad_alloc&) {
    if (entered != map.end()) map.erase(entered);
    LMVE_LOG(LOG_LEVEL_ERROR, "addr: [%p] not mirrored into zrs map: out of memory", address);
    return 0;
  }
  return size;
}

size_t ZRSAlgoMemTrace::mapZRSNativeMapDelete(void* address, const char* file, int line) {
  if (address == nullptr || !sZRSMemEnable || sZRSMemInfo.sZRSMemMap == nullptr) return 0;
  std::lock_guard<std::mutex> guard(*sZRSMemInfo.sZRSMapLock);
  const uint64_t key = getHashCode(address);
  ZRSMemMap& map = *sZRSMemInfo.sZRSMemMap;
  auto owned = ownedKeys().find(key);
  auto it = map.find(key);
  if (it == map.end()) {
    if (owned != ownedKeys().end()) ownedKeys().erase(owned);
    LMVE_LOG(LOG_LEVEL_INFO, "addr: [%p] not in zrs map!, Source File: %s, Line Num:%d", address,
             file, line);
    return 0;
  }
  // The host's own entry under this key: leave it and its count alone.
  if (owned == ownedKeys().end()) return 0;
  const size_t size = owned->second;
  ownedKeys().erase(owned);
  map.erase(it);
  return size;
}

void ZRSAlgoMemTrace::mapZRSNativeMemAdd(size_t bytes) {
  if (!sZRSMemEnable || bytes == 0) return;
  std::lock_guard<std::mutex> guard(*sZRSMemInfo.sZRSNativeMemLock);
  *sZRSMemInfo.sZRSNativeUsingSize += bytes;
}

void ZRSAlgoMemTrace::mapZRSNativeMemDec(size_t bytes) {
  if (!sZRSMemEnable || bytes == 0) return;
  std::lock_guard<std::mutex> guard(*sZRSMemInfo.sZRSNativeMemLock);
  *sZRSMemInfo.sZRSNativeUsingSize -= bytes;
}

size_t ZRSAlgoMemTrace::mapZRSHardwareBuffInsert(void* address, size_t size, const char* file,
                                                 int line, uint32_t attr1, uint32_t attr2,
                                                 uint32_t attr3) {
  if (address == nullptr || !sZRSMemEnable || sZRSMemInfo.sZRSRefNum == nullptr) return 0;
  std::lock_guard<std::mutex> guard(*sZRSMemInfo.sZRSHardBuffLock);
  const uint64_t key = getHashCode(address);
  ZRSMemMap& map = *sZRSMemInfo.sZRSRefNum;
  auto it = map.find(key);
  if (it == map.end()) {
    try {
      map.emplace(key, ZRSMemTraceInfo{key, file ? file : "", line, size, 1, attr1, attr2, attr3});
    } catch (const std::bad_alloc&) {
      LMVE_LOG(LOG_LEVEL_ERROR, "Hardware buff %p not mirrored: out of memory", address);
      return 0;
    }
  } else {
    LMVE_LOG(LOG_LEVEL_INFO, "addr: [%p] had insert into zrs map,refs add 1", address);
    it->second.refs += 1;
  }
  return size;
}

void ZRSAlgoMemTrace::mapZRSHardwareBuffDelete(void* address, const char* file, int line) {
  if (address == nullptr || !sZRSMemEnable || sZRSMemInfo.sZRSRefNum == nullptr) return;
  std::lock_guard<std::mutex> guard(*sZRSMemInfo.sZRSHardBuffLock);
  const uint64_t key = getHashCode(address);
  ZRSMemMap& map = *sZRSMemInfo.sZRSRefNum;
  auto it = map.find(key);
  if (it == map.end()) {
    LMVE_LOG(LOG_LEVEL_ERROR, "Hardware buff release :%p error! Source File: %s, Line Num: %d",
             address, file, line);
    return;
  }
  if (--it->second.refs <= 0) map.erase(it);
}

}  // namespace lmve
