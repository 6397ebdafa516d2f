// Lendable buffers: heap, FastRPC shared memory and shared graphic buffers,
// kept in queues that either block until a buffer comes back or grow.
#pragma once

#include <vector>

#include "WorkflowBase.h"

enum BufferMemType {
  BUFFER_MEM_HEAP = 0,
  BUFFER_MEM_GRAPHIC = 1,
  BUFFER_MEM_ION = 2,
};

enum BufferFormat {
  BUF_FMT_C1_8 = 1,
  BUF_FMT_C1_16 = 2,
  BUF_FMT_C1_32 = 3,
  BUF_FMT_C4_8 = 4,
  BUF_FMT_C4_16 = 5,
  BUF_FMT_C4_32 = 6,
  BUF_FMT_C3_8 = 7,
  BUF_FMT_C3_16 = 8,
  BUF_FMT_C3_32 = 9,
};

// Bytes per pixel of a format, 0 for an unknown one.
int bufferFormatBytesPerPixel(int format);

class Buffer : public Object {
 public:
  explicit Buffer(int id);
  ~Buffer() override;
  // Width, height, format: -1 and no change when all three are the buffer's.
  virtual int setSize(int width, int height, int format) = 0;
  // Stores the memory in *vaddr (when not null).
  virtual int lock(int usage, void** vaddr) = 0;
  virtual int unlock() = 0;

  int32_t mId;
  int32_t mFd;
  void* mData;
  void* mNativeBuffer;
  void* mNativeHandle;
  void* mGraphicBuffer;
  int32_t mWidth;
  int32_t mHeight;
  int32_t mStride;
  int32_t mFormat;
  int32_t mSize;
};

class HeapBuffer : public Buffer {
 public:
  explicit HeapBuffer(int id);
  ~HeapBuffer() override;
  int setSize(int width, int height, int format) override;
  int lock(int usage, void** vaddr) override;
  int unlock() override;
  static HeapBuffer* alloc(int id, int width, int height, int format);

 private:
  void release();
};

// FastRPC shared memory; each buffer holds one rpcmem_init until it dies.
class IONBuffer : public Buffer {
 public:
  explicit IONBuffer(int id);
  ~IONBuffer() override;
  int setSize(int width, int height, int format) override;
  int lock(int usage, void** vaddr) override;
  int unlock() override;
  static IONBuffer* alloc(int id, int width, int height, int format);

 private:
  void release();
};

class GraphicBuffer : public Buffer {
 public:
  explicit GraphicBuffer(int id);
  ~GraphicBuffer() override;
  int setSize(int width, int height, int format) override;
  int lock(int usage, void** vaddr) override;
  int unlock() override;
  static GraphicBuffer* alloc(int id, int width, int height, int format);

 private:
  void release();
};

class BufferQueue : public Object {
 public:
  explicit BufferQueue(int id);
  // Deletes the buffers the queue still owns.
  ~BufferQueue() override;

  // Replaces any buffers of an earlier configuration (they are deleted).
  virtual void configure(int count, int memType, int width, int height, int format, bool blocking);
  // Oldest free buffer; a blocking queue waits for one, a growing one makes
  // one more. Null when the queue is inactive.
  virtual Buffer* dequeue();
  virtual void enqueue(Buffer* buffer);
  // Wakes waiters (they get null), deletes every buffer, lent ones too.
  virtual void clear();

  Buffer* dequeueBuffer();
  void enqueueBuffer(Buffer* buffer);
  int getId() const { return mId; }
  int getBufferSize();
  int ownedCount();
  int freeCount();

 private:
  Buffer* makeBuffer();
  void deleteBuffersLocked();

  int32_t mId;
  std::vector<Buffer*> mFreeBuffers;
  std::vector<Buffer*> mBusyBuffers;
  int32_t mCount;
  int32_t mMemType;
  int32_t mWidth;
  int32_t mHeight;
  int32_t mFormat;
  int32_t mBufferSize;
  Mutex mWaitLock;
  Condition mCondition;
  Mutex mListLock;
  bool mActive;
  bool mBlocking;
};

class BufferPool : public Object {
 public:
  BufferPool();
  // Drops the queues, which delete their buffers.
  ~BufferPool() override;

  virtual void configure(int id, int count, int memType, int width, int height, int format,
                         bool blocking);
  virtual Buffer* dequeue(int id);
  virtual void enqueue(Buffer* buffer);
  virtual void clear();
  virtual void clear(int id);

  int queueCount();
  // Buffers the queue with this id owns, lent or free; 0 without one. A
  // blocking queue that owns none would never lend.
  int ownedCount(int id);

 private:
  smart_pointer<BufferQueue> findQueue(int id);

  std::vector<smart_pointer<BufferQueue>> mQueues;
  Mutex mLock;
};
