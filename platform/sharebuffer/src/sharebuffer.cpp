/*
 * Creates zero-filled heap pixel buffers and hands them out as opaque handles. Every other entry
 * point first passes the handle through cast, which accepts it only while its tag is set. Create
 * sets the tag and Destroy clears it. Lock and Unlock only count, giving out the same pixel
 * pointer each time. A global counter tracks buffers alive for the test hooks.
 */
#include "sharebuffer.h"

#include <atomic>
#include <climits>
#include <cstdlib>

namespace {

// Written by ShareBuffer_Create and zeroed by ShareBuffer_Destroy; cast rejects any other value.
constexpr unsigned kMagic = 0x53484246u;  // "SHBF"

// The three native objects are only addressed, never read; each getter returns a distinct pointer
// inside the buffer.
struct Native {
  int dummy;
};

struct ShareBuffer {
  unsigned magic;
  int width, height, format, usage, stride;
  int locks;
  void* pixels;
  Native nativeBuffer, nativeHandle, graphicBuffer;
};

std::atomic<int> gLive{0};

// Unknown codes give 0, which makes ShareBuffer_Create fail; for example format 22 at width 10
// gives a stride of 30 bytes.
int bytesPerPixel(int format) {
  switch (format) {
    case 1: return 4;
    case 22: return 3;
    case 3: return 8;
    default: return 0;
  }
}

ShareBuffer* cast(ShareBufferHandle h) {
  auto* b = static_cast<ShareBuffer*>(h);
  return (b && b->magic == kMagic) ? b : nullptr;
}

}  // namespace

extern "C" ShareBufferHandle ShareBuffer_Create(int width, int height, int format, int usage) {
  int bpp = bytesPerPixel(format);
  if (bpp == 0 || width <= 0 || height <= 0) return nullptr;
  long long stride = static_cast<long long>(width) * bpp;
  // The products are formed in 64 bits so both the stride and the total byte count are checked
  // against INT_MAX before allocating; 30000 x 8 bytes x 10000 rows, for example, is refused.
  if (stride > INT_MAX || stride * height > INT_MAX) return nullptr;
  void* pixels = std::calloc(static_cast<size_t>(stride * height), 1);
  if (!pixels) return nullptr;
  auto* b = new ShareBuffer{};
  b->magic = kMagic;
  b->width = width;
  b->height = height;
  b->format = format;
  b->usage = usage;
  b->stride = static_cast<int>(stride);
  b->pixels = pixels;
  ++gLive;
  return b;
}

extern "C" int ShareBuffer_Lock(ShareBufferHandle handle, int /*usage*/, void** vaddr) {
  ShareBuffer* b = cast(handle);
  if (!b) return -1;
  // Locks nest: each Lock adds one, and the pixels are readable and writable whether or not
  // locked.
  ++b->locks;
  if (vaddr) *vaddr = b->pixels;
  return 0;
}

extern "C" int ShareBuffer_Unlock(ShareBufferHandle handle) {
  ShareBuffer* b = cast(handle);
  // Unlock without a matching Lock returns -1 and leaves the count at 0.
  if (!b || b->locks <= 0) return -1;
  --b->locks;
  return 0;
}

extern "C" int ShareBuffer_GetStride(ShareBufferHandle handle) {
  ShareBuffer* b = cast(handle);
  return b ? b->stride : 0;
}

// Heap-backed: there is no descriptor to share.
extern "C" int ShareBuffer_GetFd(ShareBufferHandle /*handle*/) { return -1; }

extern "C" void* ShareBuffer_GetNativeBuffer(ShareBufferHandle handle) {
  ShareBuffer* b = cast(handle);
  return b ? &b->nativeBuffer : nullptr;
}

extern "C" void* ShareBuffer_GetNativeHandle(ShareBufferHandle handle) {
  ShareBuffer* b = cast(handle);
  return b ? &b->nativeHandle : nullptr;
}

extern "C" void* ShareBuffer_GetGraphicBuffer(ShareBufferHandle handle) {
  ShareBuffer* b = cast(handle);
  return b ? &b->graphicBuffer : nullptr;
}

extern "C" void ShareBuffer_Destroy(ShareBufferHandle handle) {
  ShareBuffer* b = cast(handle);
  if (!b) return;
  // Clearing the tag before freeing makes cast reject this handle.
  b->magic = 0;
  std::free(b->pixels);
  delete b;
  --gLive;
}

extern "C" int sharebuffer_standin_live(void) { return gLive.load(); }

extern "C" int sharebuffer_standin_locked(ShareBufferHandle handle) {
  ShareBuffer* b = cast(handle);
  return b ? b->locks : -1;
}
