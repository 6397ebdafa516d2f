// A host-side memory-trace registry as a hosting service would keep it.
#pragma once

#include <cstdint>
#include <mutex>

#include "ZRSAlgoMemTrace.h"

namespace basetest {

struct HostRegistry {
  std::mutex nativeMemLock, mapLock, hardBuffLock;
  uint64_t nativeUsingSize = 0;
  lmve::ZRSMemMap memMap, refNum;

  lmve::ZRSMemMapInfo info() {
    return {&nativeMemLock, &nativeUsingSize, &mapLock, &hardBuffLock, &memMap, &refNum};
  }
};

}  // namespace basetest
