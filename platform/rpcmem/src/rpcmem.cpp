/*
 * Keeps a process-wide registry, guarded by one mutex, that maps each pointer returned by
 * rpcmem_alloc to the memfd descriptor and size behind it. rpcmem_alloc creates, sizes, maps and
 * records the memory. rpcmem_free and rpcmem_to_fd recognise only pointers found in that registry.
 * rpcmem_init and rpcmem_deinit only count their calls for the test hooks.
 */
#include "rpcmem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// What rpcmem_free needs to undo an allocation: the descriptor to close and the mapped length to
// unmap.
struct Block {
  int fd;
  size_t size;
};

struct State {
  std::mutex lock;
  std::map<void*, Block> blocks;
  int inits = 0;
  int deinits = 0;
};

// Built on first use, so callers in other translation units never see it unconstructed.
State& state() {
  static State s;
  return s;
}

}  // namespace

extern "C" void rpcmem_init(void) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.inits;
}

extern "C" void rpcmem_deinit(void) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.deinits;
}

// Backed by a memfd mapping, so the descriptor really shares the memory.
extern "C" void* rpcmem_alloc(int /*heapid*/, unsigned int /*flags*/, int size) {
  // Zero or negative sizes return null before any descriptor is opened.
  if (size <= 0) return nullptr;
  int fd = memfd_create("rpcmem", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, size) != 0) {
    close(fd);
    return nullptr;
  }
  // MAP_SHARED makes writes through the pointer visible to any other mapping of the same
  // descriptor.
  void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.blocks[p] = Block{fd, static_cast<size_t>(size)};
  return p;
}

extern "C" void rpcmem_free(void* po) {
  if (!po) return;
  Block b{};
  {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.blocks.find(po);
    // Pointers never returned by rpcmem_alloc, or already freed, return here untouched.
    if (it == s.blocks.end()) return;
    b = it->second;
    s.blocks.erase(it);
  }
  // The entry is erased before unmapping, so a concurrent rpcmem_to_fd already returns -1.
  munmap(po, b.size);
  close(b.fd);
}

extern "C" int rpcmem_to_fd(void* po) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.blocks.find(po);
  return it == s.blocks.end() ? -1 : it->second.fd;
}

extern "C" int rpcmem_standin_init_count(void) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.inits;
}

extern "C" int rpcmem_standin_deinit_count(void) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.deinits;
}

extern "C" int rpcmem_standin_live_allocs(void) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<int>(s.blocks.size());
}

extern "C" void rpcmem_standin_reset(void) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.inits = 0;
  // Live allocations stay registered and counted.
  s.deinits = 0;
}
