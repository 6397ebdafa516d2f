// Buffers, blocking and growing queues, and pools.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BufferPool.h"
#include "rpcmem.h"
#include "sharebuffer.h"

namespace {

TEST(BufferAlloc, LayoutPerFormat) {
  struct Case {
    int format, bpp;
  } cases[] = {{BUF_FMT_C1_8, 1},  {BUF_FMT_C1_16, 2}, {BUF_FMT_C1_32, 4},
               {BUF_FMT_C4_8, 4},  {BUF_FMT_C4_16, 8}, {BUF_FMT_C4_32, 16},
               {BUF_FMT_C3_8, 3},  {BUF_FMT_C3_16, 6}, {BUF_FMT_C3_32, 12}};
  for (const Case& c : cases) {
    // For every format, bytes per pixel are channels times channel bytes, so a 5 by 3 buffer has
    // stride 5 × bpp and size 15 × bpp; for C3_16, bpp 6 gives stride 30 and size 90.
    smart_pointer<Buffer> h(HeapBuffer::alloc(7, 5, 3, c.format));
    ASSERT_TRUE(h) << c.format;
    EXPECT_EQ(h->mId, 7);
    EXPECT_EQ(h->mStride, 5 * c.bpp);
    EXPECT_EQ(h->mSize, 15 * c.bpp);
    // Heap buffers report fd 0, while ION buffers must get a positive fd.
    EXPECT_EQ(h->mFd, 0);
    smart_pointer<Buffer> i(IONBuffer::alloc(7, 5, 3, c.format));
    ASSERT_TRUE(i) << c.format;
    EXPECT_EQ(i->mStride, 5 * c.bpp);
    EXPECT_GT(i->mFd, 0);
    void* mem = nullptr;
    // Locking with flags 0 hands back mData; the memset over mSize checks that the whole region
    // can be written.
    EXPECT_EQ(i->lock(0, &mem), 0);
    EXPECT_EQ(mem, i->mData);
    memset(mem, 0xab, static_cast<size_t>(i->mSize));
  }
}

TEST(BufferAlloc, RejectsBadArguments) {
  struct Case {
    int w, h, format;
  } cases[] = {{4, 4, 0}, {4, 4, 10}, {0, 4, 1}, {4, -1, 1}, {1 << 20, 1 << 12, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(HeapBuffer::alloc(1, c.w, c.h, c.format), nullptr);
    EXPECT_EQ(IONBuffer::alloc(1, c.w, c.h, c.format), nullptr);
    EXPECT_EQ(GraphicBuffer::alloc(1, c.w, c.h, c.format), nullptr);
  }
}

TEST(BufferAlloc, GraphicFormatCodes) {
  struct Case {
    int format;
    bool ok;
    int stride;
  } cases[] = {{BUF_FMT_C4_8, true, 40}, {BUF_FMT_C3_8, true, 30}, {BUF_FMT_C4_16, true, 80},
               {BUF_FMT_C1_8, false, 0}, {BUF_FMT_C3_16, false, 0}};
  // Only some formats have a graphic code: rows 10 pixels wide give strides 40, 30 and 80 for
  // C4_8, C3_8 and C4_16, while C1_8 and C3_16 are refused.
  for (const Case& c : cases) {
    // sharebuffer_standin_live counts native buffers alive, so each alloc adds one and clearing
    // the handle brings the count back.
    int live = sharebuffer_standin_live();
    smart_pointer<Buffer> g(GraphicBuffer::alloc(3, 10, 2, c.format));
    EXPECT_EQ(static_cast<bool>(g), c.ok) << c.format;
    if (!g) continue;
    EXPECT_EQ(sharebuffer_standin_live(), live + 1);
    EXPECT_EQ(g->mStride, c.stride);
    EXPECT_EQ(g->mSize, 2 * c.stride);
    EXPECT_NE(g->mNativeBuffer, nullptr);
    EXPECT_NE(g->mNativeHandle, nullptr);
    EXPECT_NE(g->mGraphicBuffer, nullptr);
    void* mem = nullptr;
    EXPECT_EQ(g->lock(0x333, &mem), 0);
    EXPECT_NE(mem, nullptr);
    // Between lock and unlock, sharebuffer_standin_locked reports the native buffer as locked.
    EXPECT_EQ(sharebuffer_standin_locked(g->mData), 1);
    EXPECT_EQ(g->unlock(), 0);
    g.clear();
    EXPECT_EQ(sharebuffer_standin_live(), live);
  }
}

TEST(BufferAlloc, SetSize) {
  smart_pointer<Buffer> h(HeapBuffer::alloc(1, 4, 4, BUF_FMT_C1_8));
  void* before = h->mData;
  // The same size and format returns -1 and keeps the old memory.
  EXPECT_EQ(h->setSize(4, 4, BUF_FMT_C1_8), -1);
  EXPECT_EQ(h->mData, before);
  // 8 by 2 at 4 bytes per pixel: stride 32, size 64.
  EXPECT_EQ(h->setSize(8, 2, BUF_FMT_C4_8), 0);
  EXPECT_EQ(h->mStride, 32);
  EXPECT_EQ(h->mSize, 64);
  // An unknown format returns -1 and leaves the buffer with no memory.
  EXPECT_EQ(h->setSize(8, 2, 42), -1);
  EXPECT_EQ(h->mData, nullptr);

  smart_pointer<Buffer> i(IONBuffer::alloc(1, 4, 4, BUF_FMT_C1_8));
  EXPECT_EQ(i->setSize(4, 4, BUF_FMT_C1_8), -1);
  EXPECT_EQ(i->setSize(16, 1, BUF_FMT_C1_16), 0);
  EXPECT_EQ(i->mSize, 32);
  // After reallocating, mFd follows the new memory.
  EXPECT_EQ(i->mFd, rpcmem_to_fd(i->mData));

  smart_pointer<Buffer> g(GraphicBuffer::alloc(1, 4, 4, BUF_FMT_C4_8));
  EXPECT_EQ(g->setSize(4, 4, BUF_FMT_C4_8), -1);
  // 2 by 2 C3_8 gives stride 6; C1_8 has no graphic code, so the call fails, drops the memory, and
  // a later lock returns -1.
  EXPECT_EQ(g->setSize(2, 2, BUF_FMT_C3_8), 0);
  EXPECT_EQ(g->mStride, 6);
  EXPECT_EQ(g->setSize(2, 2, BUF_FMT_C1_8), -1);
  EXPECT_EQ(g->mData, nullptr);
  EXPECT_EQ(g->lock(0, nullptr), -1);
}

TEST(BufferAlloc, RpcmemInitAndDeinitBalance) {
  rpcmem_standin_reset();
  int allocs = rpcmem_standin_live_allocs();
  {
    smart_pointer<BufferQueue> q(new BufferQueue(2));
    q->configure(3, BUFFER_MEM_ION, 8, 8, BUF_FMT_C1_8, false);
    // Each ION buffer the queue makes adds one init, so three buffers give 3.
    EXPECT_EQ(rpcmem_standin_init_count(), 3);
    Buffer* a = q->dequeue();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(IONBuffer::alloc(1, 0, 8, BUF_FMT_C1_8), nullptr);
    q->configure(2, BUFFER_MEM_ION, 8, 8, BUF_FMT_C1_8, false);  // frees the three
    // Reconfiguring frees all three, the lent a too, so there are 3 deinits.
    EXPECT_EQ(rpcmem_standin_deinit_count(), 3);
  }
  EXPECT_EQ(rpcmem_standin_init_count(), rpcmem_standin_deinit_count());
  // 5 inits come from the 3 and then 2 buffers the two configure calls make, so the rejected alloc
  // made none; destroying the queue frees the last two, balancing them.
  EXPECT_EQ(rpcmem_standin_init_count(), 5);
  EXPECT_EQ(rpcmem_standin_live_allocs(), allocs);
}

TEST(BufferQueueTest, BlockingDequeueWaitsForTheReturnedBuffer) {
  smart_pointer<BufferQueue> q(new BufferQueue(1));
  // The final true makes dequeue wait rather than grow; four 16 by 1 C1_8 buffers hold 16 bytes
  // each.
  q->configure(4, BUFFER_MEM_HEAP, 16, 1, BUF_FMT_C1_8, true);
  EXPECT_EQ(q->getBufferSize(), 16);
  Buffer* lent[4];
  for (auto& b : lent) ASSERT_NE(b = q->dequeue(), nullptr);
  std::atomic<Buffer*> fifth{nullptr};
  std::atomic<bool> done{false};
  // With all four lent, a fifth dequeue blocks; returning lent[2] wakes it with that same buffer,
  // and the queue still owns four.
  std::thread waiter([&] {
    fifth = q->dequeue();
    done = true;
  });
  usleep(50 * 1000);
  EXPECT_FALSE(done.load());
  q->enqueue(lent[2]);
  waiter.join();
  EXPECT_EQ(fifth.load(), lent[2]);
  EXPECT_EQ(q->ownedCount(), 4);
}

TEST(BufferQueueTest, ReturnedBuffersAreLentOldestFirst) {
  smart_pointer<BufferQueue> q(new BufferQueue(1));
  q->configure(2, BUFFER_MEM_HEAP, 4, 4, BUF_FMT_C1_8, true);
  Buffer* a = q->dequeue();
  Buffer* b = q->dequeue();
  q->enqueue(b);
  q->enqueue(a);
  // Free buffers go out in the order they came back: b first, then a.
  EXPECT_EQ(q->dequeue(), b);
  EXPECT_EQ(q->dequeue(), a);
  // A buffer the queue did not lend is ignored.
  smart_pointer<Buffer> stranger(HeapBuffer::alloc(1, 4, 4, BUF_FMT_C1_8));
  // A buffer from outside the queue, and null, are both left off the free list.
  q->enqueue(stranger.get());
  q->enqueue(nullptr);
  EXPECT_EQ(q->freeCount(), 0);
  EXPECT_EQ(q->ownedCount(), 2);
}

TEST(BufferQueueTest, GrowingQueueMakesMoreBuffers) {
  smart_pointer<BufferQueue> q(new BufferQueue(1));
  // With false the queue grows: when none is free, dequeue makes another buffer of the same
  // layout, 4 × 4 × 3 = 48 bytes.
  q->configure(2, BUFFER_MEM_HEAP, 4, 4, BUF_FMT_C3_8, false);
  Buffer* a = q->dequeue();
  Buffer* b = q->dequeue();
  Buffer* c = q->dequeue();
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_EQ(c->mSize, 48);
  EXPECT_EQ(q->ownedCount(), 3);
  q->enqueue(a);
  EXPECT_EQ(q->dequeue(), a);  // no growth while one is free
  EXPECT_EQ(q->ownedCount(), 3);
}

TEST(BufferQueueTest, GrowingQueueOfAnUnknownKindReturnsNull) {
  smart_pointer<BufferQueue> q(new BufferQueue(1));
  // Kind 7 is none of the memory kinds: configure makes nothing and a growing dequeue cannot make
  // a buffer either.
  q->configure(2, 7, 4, 4, BUF_FMT_C1_8, false);
  EXPECT_EQ(q->ownedCount(), 0);
  EXPECT_EQ(q->dequeue(), nullptr);
}

TEST(BufferQueueTest, ClearWakesWaitersWithNull) {
  // With every buffer lent (none or one), three waiters block; clear wakes all of them with null
  // and leaves the queue inactive.
  for (int count : {0, 1}) {
    smart_pointer<BufferQueue> q(new BufferQueue(1));
    q->configure(count, BUFFER_MEM_HEAP, 4, 4, BUF_FMT_C1_8, true);
    for (int i = 0; i < count; ++i) ASSERT_NE(q->dequeue(), nullptr);
    std::atomic<int> returned{0};
    std::atomic<int> nonNull{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.emplace_back([&] {
        if (q->dequeue()) ++nonNull;
        ++returned;
      });
    usleep(50 * 1000);
    EXPECT_EQ(returned.load(), 0);
    q->clear();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(returned.load(), 3);
    EXPECT_EQ(nonNull.load(), 0);
    EXPECT_EQ(q->ownedCount(), 0);
    EXPECT_EQ(q->dequeue(), nullptr);  // inactive until configured again
  }
}

TEST(BufferQueueTest, ReconfigureAndDestroyFreeOwnedBuffers) {
  int live = sharebuffer_standin_live();
  {
    smart_pointer<BufferQueue> q(new BufferQueue(1));
    // Three native buffers are made; reconfiguring frees all three, the lent one too, and makes
    // two, and the one lent afterwards is freed when the queue goes.
    q->configure(3, BUFFER_MEM_GRAPHIC, 8, 8, BUF_FMT_C4_8, false);
    EXPECT_EQ(sharebuffer_standin_live(), live + 3);
    ASSERT_NE(q->dequeue(), nullptr);
    q->configure(2, BUFFER_MEM_GRAPHIC, 8, 8, BUF_FMT_C4_8, false);
    EXPECT_EQ(sharebuffer_standin_live(), live + 2);
    ASSERT_NE(q->dequeue(), nullptr);  // a lent one is freed too
  }
  EXPECT_EQ(sharebuffer_standin_live(), live);
  {
    smart_pointer<BufferPool> pool(new BufferPool);
    // Arguments are queue id, buffer count, kind, width, height, format and wait flag; the pool's
    // two buffers are freed when it is destroyed.
    pool->configure(5, 2, BUFFER_MEM_GRAPHIC, 8, 8, BUF_FMT_C4_8, true);
    EXPECT_EQ(sharebuffer_standin_live(), live + 2);
  }
  EXPECT_EQ(sharebuffer_standin_live(), live);
}

TEST(BufferPoolTest, QueuesById) {
  smart_pointer<BufferPool> pool(new BufferPool);
  pool->configure(1, 4, BUFFER_MEM_HEAP, 16, 1, BUF_FMT_C1_8, true);
  pool->configure(2, 1, BUFFER_MEM_HEAP, 2, 2, BUF_FMT_C4_8, false);
  // Configuring id 1 again reshapes that queue instead of adding one, so two queues remain.
  pool->configure(1, 2, BUFFER_MEM_HEAP, 16, 1, BUF_FMT_C1_8, true);
  EXPECT_EQ(pool->queueCount(), 2);
  Buffer* a = pool->dequeue(1);
  Buffer* b = pool->dequeue(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // A buffer carries the id of the queue it came from.
  EXPECT_EQ(a->mId, 1);
  void* mem = nullptr;
  a->lock(0, &mem);
  EXPECT_EQ(mem, a->mData);
  Buffer* c = pool->dequeue(2);
  ASSERT_NE(c, nullptr);
  // Queue 2 has 2 by 2 buffers in C4_8: 16 bytes.
  EXPECT_EQ(c->mSize, 16);
  EXPECT_EQ(pool->dequeue(9), nullptr);
  pool->enqueue(nullptr);

  std::atomic<Buffer*> got{nullptr};
  // Both of queue 1's buffers are lent, so this waits until b comes back; the pool finds its queue
  // by b's mId.
  std::thread waiter([&] { got = pool->dequeue(1); });
  usleep(30 * 1000);
  EXPECT_EQ(got.load(), nullptr);
  pool->enqueue(b);
  waiter.join();
  EXPECT_EQ(got.load(), b);

  // clear(2) empties queue 2 but keeps it; clear() removes every queue.
  pool->clear(2);
  EXPECT_EQ(pool->queueCount(), 2);
  EXPECT_EQ(pool->dequeue(2), nullptr);
  pool->clear();
  EXPECT_EQ(pool->queueCount(), 0);
  EXPECT_EQ(pool->dequeue(1), nullptr);
}

TEST(BufferPoolTest, ClearWakesAPoolWaiter) {
  smart_pointer<BufferPool> pool(new BufferPool);
  pool->configure(1, 0, BUFFER_MEM_HEAP, 16, 1, BUF_FMT_C1_8, true);
  std::atomic<bool> done{false};
  // got starts non-null, so reading null afterwards shows dequeue returned null.
  std::atomic<Buffer*> got{reinterpret_cast<Buffer*>(1)};
  std::thread waiter([&] {
    got = pool->dequeue(1);
    done = true;
  });
  usleep(30 * 1000);
  EXPECT_FALSE(done.load());
  pool->clear();
  waiter.join();
  EXPECT_EQ(got.load(), nullptr);
}

}  // namespace
