/*
 * Hands out reusable image buffers grouped into queues by id, each buffer backed by heap memory,
 * FastRPC shared memory or a shared graphic buffer. A BufferPool maps an id to a BufferQueue, and
 * a queue owns every buffer it made, keeping each one in either its free list or its busy list.
 * dequeue moves the oldest free buffer to busy, and enqueue moves it back and wakes waiters. When
 * no buffer is free, a blocking queue waits and a growing queue allocates one more. Queue locks
 * are always taken as mWaitLock before mListLock, and the pool lock is never held while a queue
 * waits.
 */
#include "BufferPool.h"

#include <limits.h>
#include <stdlib.h>

#include <new>

#include "rpcmem.h"
#include "sharebuffer.h"

namespace {

constexpr int kRpcmemHeapId = 25;
constexpr unsigned int kRpcmemFlags = 1;
constexpr int kGraphicUsage = 0x333;

// Row stride and total bytes of a packed buffer; false for bad sizes or formats.
bool packedLayout(int width, int height, int format, int* stride, int* size) {
  // Widened to long long so width times bytes-per-pixel times height can be checked against
  // INT_MAX before narrowing: 1920 wide at 4 bytes per pixel gives stride 7680, and 1080 rows give
  // 8294400 bytes.
  int bpp = bufferFormatBytesPerPixel(format);
  if (bpp == 0 || width <= 0 || height <= 0) return false;
  long long s = static_cast<long long>(width) * bpp;
  long long total = s * height;
  if (s > INT_MAX || total > INT_MAX) return false;
  *stride = static_cast<int>(s);
  *size = static_cast<int>(total);
  return true;
}

int graphicFormatCode(int format) {
  switch (format) {
    case BUF_FMT_C4_8: return 1;
    case BUF_FMT_C3_8: return 22;
    case BUF_FMT_C4_16: return 3;
    default: return 0;
  }
}

}  // namespace

int bufferFormatBytesPerPixel(int format) {
  // Indexed directly by the enum value, so slot 0 is unused and any value outside 1..9 yields 0,
  // which packedLayout treats as an unknown format.
  static const int kBytes[] = {0, 1, 2, 4, 4, 8, 16, 3, 6, 12};
  return (format >= 1 && format <= 9) ? kBytes[format] : 0;
}

// ---------------------------------------------------------------------- Buffer

Buffer::Buffer(int id)
    : mId(id),
      mFd(0),
      mData(nullptr),
      mNativeBuffer(nullptr),
      mNativeHandle(nullptr),
      mGraphicBuffer(nullptr),
      mWidth(0),
      mHeight(0),
      mStride(0),
      mFormat(0),
      mSize(0) {}

Buffer::~Buffer() {}

// ------------------------------------------------------------------ HeapBuffer

HeapBuffer::HeapBuffer(int id) : Buffer(id) {}
HeapBuffer::~HeapBuffer() { release(); }

void HeapBuffer::release() {
  free(mData);
  mData = nullptr;
}

HeapBuffer* HeapBuffer::alloc(int id, int width, int height, int format) {
  int stride = 0, size = 0;
  // Bad sizes are rejected before anything is allocated, so a failed call costs no construction.
  if (!packedLayout(width, height, format, &stride, &size)) return nullptr;
  // A fresh buffer has no size yet, so sizing it is the allocation.
  auto* b = new (std::nothrow) HeapBuffer(id);
  if (!b) return nullptr;
  if (b->setSize(width, height, format) != 0) {
    delete b;
    return nullptr;
  }
  return b;
}

// Returning -1 for unchanged dimensions means a caller cannot tell "nothing to do" from a failure
// by the result alone.
int HeapBuffer::setSize(int width, int height, int format) {
  if (width == mWidth && height == mHeight && format == mFormat) return -1;
  // Old memory is freed and the fields are reset before the new layout is checked, so on failure
  // the buffer keeps the new dimensions but has no memory and mSize 0.
  release();
  mFd = 0;
  mNativeBuffer = mNativeHandle = mGraphicBuffer = nullptr;
  mWidth = width;
  mHeight = height;
  mFormat = format;
  mStride = mSize = 0;
  int stride = 0, size = 0;
  if (!packedLayout(width, height, format, &stride, &size)) return -1;
  mData = malloc(static_cast<size_t>(size));
  if (!mData) return -1;
  mStride = stride;
  mSize = size;
  return 0;
}

int HeapBuffer::lock(int /*usage*/, void** vaddr) {
  if (vaddr) *vaddr = mData;
  return 0;
}

int HeapBuffer::unlock() { return 0; }

// ------------------------------------------------------------------- IONBuffer

IONBuffer::IONBuffer(int id) : Buffer(id) { rpcmem_init(); }

// Each buffer pairs its own constructor rpcmem_init with this deinit, after its memory is
// returned.
IONBuffer::~IONBuffer() {
  release();
  rpcmem_deinit();
}

void IONBuffer::release() {
  if (mData) rpcmem_free(mData);
  mData = nullptr;
}

// The runtime is initialised (by the constructor) before its memory is taken,
// and deinitialised once per buffer, so the calls balance.
IONBuffer* IONBuffer::alloc(int id, int width, int height, int format) {
  int stride = 0, size = 0;
  if (!packedLayout(width, height, format, &stride, &size)) return nullptr;
  auto* b = new (std::nothrow) IONBuffer(id);
  if (!b) return nullptr;
  if (b->setSize(width, height, format) != 0) {
    // Deleting a buffer that failed to size still runs the destructor's rpcmem_deinit, matching
    // the constructor's init.
    delete b;
    return nullptr;
  }
  return b;
}

int IONBuffer::setSize(int width, int height, int format) {
  if (width == mWidth && height == mHeight && format == mFormat) return -1;
  release();
  mWidth = width;
  mHeight = height;
  mFormat = format;
  mStride = mSize = 0;
  // The descriptor is cleared before allocating so that a failed resize leaves no descriptor of
  // freed memory.
  mFd = 0;
  int stride = 0, size = 0;
  if (!packedLayout(width, height, format, &stride, &size)) return -1;
  mData = rpcmem_alloc(kRpcmemHeapId, kRpcmemFlags, size);
  if (!mData) return -1;
  // A resized buffer carries the descriptor of its new memory.
  mFd = rpcmem_to_fd(mData);
  mStride = stride;
  mSize = size;
  return 0;
}

int IONBuffer::lock(int /*usage*/, void** vaddr) {
  if (vaddr) *vaddr = mData;
  return 0;
}

int IONBuffer::unlock() { return 0; }

// --------------------------------------------------------------- GraphicBuffer

GraphicBuffer::GraphicBuffer(int id) : Buffer(id) {}
GraphicBuffer::~GraphicBuffer() { release(); }

void GraphicBuffer::release() {
  if (mData) ShareBuffer_Destroy(mData);
  mData = nullptr;
  mNativeBuffer = mNativeHandle = mGraphicBuffer = nullptr;
}

namespace {

bool makeGraphic(GraphicBuffer* b, int width, int height, int format) {
  int code = graphicFormatCode(format);
  if (code == 0) return false;
  // Size and format checks come first, so only a buffer with a known format code reaches the
  // library.
  ShareBufferHandle h = ShareBuffer_Create(width, height, code, kGraphicUsage);
  if (!h) return false;
  b->mData = h;
  b->mFd = ShareBuffer_GetFd(h);
  b->mNativeBuffer = ShareBuffer_GetNativeBuffer(h);
  b->mNativeHandle = ShareBuffer_GetNativeHandle(h);
  b->mGraphicBuffer = ShareBuffer_GetGraphicBuffer(h);
  b->mStride = ShareBuffer_GetStride(h);
  b->mWidth = width;
  b->mHeight = height;
  b->mFormat = format;
  // The size uses the library's reported row stride, not the width, because rows may be padded.
  b->mSize = height * b->mStride;
  return true;
}

}  // namespace

GraphicBuffer* GraphicBuffer::alloc(int id, int width, int height, int format) {
  if (graphicFormatCode(format) == 0 || width <= 0 || height <= 0) return nullptr;
  auto* b = new (std::nothrow) GraphicBuffer(id);
  if (!b) return nullptr;
  if (!makeGraphic(b, width, height, format)) {
    delete b;
    return nullptr;
  }
  return b;
}

int GraphicBuffer::setSize(int width, int height, int format) {
  if (width == mWidth && height == mHeight && format == mFormat) return -1;
  release();
  mFd = 0;
  mStride = mSize = 0;
  mWidth = width;
  mHeight = height;
  mFormat = format;
  // Format validity is checked inside makeGraphic; a failure there leaves the new dimensions
  // recorded with no memory.
  if (width <= 0 || height <= 0) return -1;
  return makeGraphic(this, width, height, format) ? 0 : -1;
}

int GraphicBuffer::lock(int usage, void** vaddr) {
  if (!mData) return -1;
  // Unlike the heap and ION buffers, which just expose their pointer, a graphic buffer maps
  // through the library and fails with -1 when it holds no memory.
  return ShareBuffer_Lock(mData, usage, vaddr);
}

int GraphicBuffer::unlock() {
  if (!mData) return -1;
  return ShareBuffer_Unlock(mData);
}

// ----------------------------------------------------------------- BufferQueue

BufferQueue::BufferQueue(int id)
    : mId(id),
      mCount(0),
      mMemType(0),
      mWidth(0),
      mHeight(0),
      mFormat(0),
      mBufferSize(0),
      mActive(false),
      mBlocking(false) {}

BufferQueue::~BufferQueue() {
  Mutex::AutoLock l(mListLock);
  deleteBuffersLocked();
}

void BufferQueue::deleteBuffersLocked() {
  // Lent buffers are deleted too, since the queue owns every buffer it made.
  for (Buffer* b : mFreeBuffers) delete b;
  for (Buffer* b : mBusyBuffers) delete b;
  mFreeBuffers.clear();
  mBusyBuffers.clear();
}

Buffer* BufferQueue::makeBuffer() {
  switch (mMemType) {
    case BUFFER_MEM_HEAP: return HeapBuffer::alloc(mId, mWidth, mHeight, mFormat);
    case BUFFER_MEM_GRAPHIC: return GraphicBuffer::alloc(mId, mWidth, mHeight, mFormat);
    case BUFFER_MEM_ION: return IONBuffer::alloc(mId, mWidth, mHeight, mFormat);
    default: return nullptr;
  }
}

void BufferQueue::configure(int count, int memType, int width, int height, int format,
                            bool blocking) {
  // Taking both locks in the same order as dequeue and clear keeps waiters out while the lists are
  // rebuilt.
  Mutex::AutoLock w(mWaitLock);
  Mutex::AutoLock l(mListLock);
  mCount = count;
  mMemType = memType;
  mWidth = width;
  mHeight = height;
  mFormat = format;
  mBlocking = blocking;
  // Buffers of an earlier configuration belong to this queue: free them.
  deleteBuffersLocked();
  // Room first, so no buffer is ever made that the list cannot hold.
  mFreeBuffers.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  mBusyBuffers.reserve(mFreeBuffers.capacity());
  for (int i = 0; i < count; ++i) {
    Buffer* b = makeBuffer();
    // A failed allocation is skipped, so the queue may own fewer than count buffers; mBufferSize
    // comes from the last one made and keeps its old value when none is made.
    if (!b) continue;
    mFreeBuffers.push_back(b);
    mBufferSize = b->mSize;
  }
  // configure also reactivates a queue stopped by clear.
  mActive = true;
}

Buffer* BufferQueue::dequeueBuffer() {
  Mutex::AutoLock l(mListLock);
  if (mFreeBuffers.empty()) return nullptr;
  Buffer* b = mFreeBuffers.front();
  // Listed as busy before it leaves the free list, so a failed push loses nothing.
  mBusyBuffers.push_back(b);
  // Erasing the front shifts the list, keeping it in oldest-first order.
  mFreeBuffers.erase(mFreeBuffers.begin());
  return b;
}

void BufferQueue::enqueueBuffer(Buffer* buffer) {
  if (!buffer) return;
  Mutex::AutoLock l(mListLock);
  // A buffer that is not in the busy list, such as one returned twice or from another queue, is
  // ignored.
  for (auto it = mBusyBuffers.begin(); it != mBusyBuffers.end(); ++it) {
    if (*it == buffer) {
      // Within the room kept for every owned buffer: no allocation.
      mFreeBuffers.push_back(buffer);
      mBusyBuffers.erase(it);
      return;
    }
  }
}

Buffer* BufferQueue::dequeue() {
  Mutex::AutoLock w(mWaitLock);
  Buffer* b = dequeueBuffer();
  if (mBlocking) {
    while (!b && mActive) {
      // The wait releases mWaitLock, letting enqueue and clear run, and the loop rechecks both
      // conditions after every wakeup.
      mCondition.wait(&mWaitLock);
      b = dequeueBuffer();
    }
  } else if (!b && mActive) {
    // Allocated outside mListLock; mWaitLock is still held, so other dequeue and enqueue calls
    // wait meanwhile.
    Buffer* grown = makeBuffer();
    if (!grown) return nullptr;
    {
      Mutex::AutoLock l(mListLock);
      // Both lists keep room for every buffer the queue owns, so giving a
      // buffer back never needs memory.
      const size_t owned = mFreeBuffers.size() + mBusyBuffers.size() + 1;
      try {
        mBusyBuffers.reserve(owned);
        mFreeBuffers.reserve(owned);
        mFreeBuffers.push_back(grown);
      } catch (...) {
        delete grown;
        throw;
      }
      mBufferSize = grown->mSize;
    }
    b = dequeueBuffer();
  }
  return b;
}

void BufferQueue::enqueue(Buffer* buffer) {
  Mutex::AutoLock w(mWaitLock);
  enqueueBuffer(buffer);
  // Broadcast rather than signal, so every waiter retries; those that find nothing free wait
  // again.
  mCondition.broadcast();
}

void BufferQueue::clear() {
  Mutex::AutoLock w(mWaitLock);
  mActive = false;
  // Woken waiters can only proceed after this call releases mWaitLock; by then the lists are empty
  // and mActive is false, so they return null.
  mCondition.broadcast();
  Mutex::AutoLock l(mListLock);
  deleteBuffersLocked();
}

int BufferQueue::getBufferSize() {
  Mutex::AutoLock l(mListLock);
  return mBufferSize;
}

int BufferQueue::ownedCount() {
  Mutex::AutoLock l(mListLock);
  return static_cast<int>(mFreeBuffers.size() + mBusyBuffers.size());
}

int BufferQueue::freeCount() {
  Mutex::AutoLock l(mListLock);
  return static_cast<int>(mFreeBuffers.size());
}

// ------------------------------------------------------------------ BufferPool

BufferPool::BufferPool() {}

BufferPool::~BufferPool() {
  Mutex::AutoLock l(mLock);
  // Dropping the handles deletes each queue, and its buffers, once no caller still holds it.
  mQueues.clear();
}

smart_pointer<BufferQueue> BufferPool::findQueue(int id) {
  Mutex::AutoLock l(mLock);
  for (auto& q : mQueues)
    if (q->getId() == id) return q;
  return smart_pointer<BufferQueue>();
}

void BufferPool::configure(int id, int count, int memType, int width, int height, int format,
                           bool blocking) {
  Mutex::AutoLock l(mLock);
  for (auto& q : mQueues) {
    if (q->getId() == id) {
      // The pool lock stays held during the queue's allocations, so other pool calls wait for a
      // reconfiguration.
      q->configure(count, memType, width, height, format, blocking);
      return;
    }
  }
  smart_pointer<BufferQueue> q(new BufferQueue(id));
  q->configure(count, memType, width, height, format, blocking);
  mQueues.push_back(q);
}

Buffer* BufferPool::dequeue(int id) {
  // The pool's lock is not held while the queue waits.
  smart_pointer<BufferQueue> q = findQueue(id);
  return q ? q->dequeue() : nullptr;
}

void BufferPool::enqueue(Buffer* buffer) {
  if (!buffer) return;
  // Routed by the buffer's mId, which makeBuffer sets to its queue's id.
  smart_pointer<BufferQueue> q = findQueue(buffer->mId);
  if (q) q->enqueue(buffer);
}

void BufferPool::clear() {
  Mutex::AutoLock l(mLock);
  // Every queue is deactivated before being dropped, so threads waiting in dequeue return null
  // instead of sleeping forever.
  for (auto& q : mQueues) q->clear();
  mQueues.clear();
}

void BufferPool::clear(int id) {
  Mutex::AutoLock l(mLock);
  for (auto& q : mQueues) {
    if (q->getId() == id) {
      // The queue stays listed but inactive and empty until it is configured again.
      q->clear();
      return;
    }
  }
}

int BufferPool::ownedCount(int id) {
  smart_pointer<BufferQueue> q = findQueue(id);
  return q ? q->ownedCount() : 0;
}

int BufferPool::queueCount() {
  Mutex::AutoLock l(mLock);
  return static_cast<int>(mQueues.size());
}
