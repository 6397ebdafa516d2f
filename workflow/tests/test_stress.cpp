// Many short chains through a pool-throttled pipeline, shaped like the tile
// pipeline: copy on a CPU worker, inference on n_node10, merge on a CPU worker.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>

#include "BufferPool.h"
#include "RecordingOp.h"

namespace {

// Carries one chain's shared stage counter and buffer; all three tasks of a chain point at the
// same counter and the same buffer.
struct StressTask : WorkflowTask {
  StressTask(WorkflowSession* s, int op, int sleepUs, std::atomic<int>* stage, Buffer* buf)
      : WorkflowTask(s, op), mSleepUs(sleepUs), mStage(stage), mBuffer(buf) {}
  int mSleepUs;
  std::atomic<int>* mStage;  // per chain: how many of its tasks have run
  Buffer* mBuffer;
};

// Each instance checks that a chain's stage equals mExpected when it runs, so the copy, infer and
// merge ops, built with 0, 1 and 2, detect any task that ran before its predecessor finished.
struct StressOp : WorkflowOp {
  StressOp(WorkflowService* s, int op, int node, int core, int expectedStage, BufferPool* pool)
      : WorkflowOp(s, op, op, node, core), mExpected(expectedStage), mPool(pool) {}
  int init() override { return 0; }
  int load() override { return 0; }
  int unload() override { return 0; }
  int destroy() override { return 0; }
  int execute(int, int localIndex, WorkflowTask* t) override {
    // Pin the task the way the pipeline's operators do.
    atomic_inc32(&t->mRefCount);
    auto* task = static_cast<StressTask*>(t);
    if (task->mSleepUs) usleep(task->mSleepUs);
    // The stage is read before this task's own fetch_add below, so a task running early sees a
    // lower count and is tallied.
    if (task->mStage->load() != mExpected) ++outOfOrder;
    // Counts any inference call that arrives with a localIndex other than 0.
    if (getNodeType() == NodeTypeNPU1 && localIndex != 0) ++wrongWorker;
    // Only the inference op holds the pool, so each chain's buffer goes back to the pool once,
    // after its inference step.
    if (mPool) mPool->enqueue(task->mBuffer);
    if (getOpType() == 1) {
      // Merges must not overlap: a plain counter under a lock.
      std::lock_guard<std::mutex> g(mMergeLock);
      ++merged;
    }
    task->mStage->fetch_add(1);
    // Drops the pin taken above; the task is deleted here only if this was the last reference.
    if (atomic_dec32(&t->mRefCount) == 0) delete t;
    return 0;
  }
  int mExpected;
  BufferPool* mPool;
  std::mutex mMergeLock;
  int merged = 0;
  std::atomic<int> outOfOrder{0}, wrongWorker{0};
};

TEST(WorkflowStress, ThousandThreeTaskChains) {
  const int kChains = 1000;
  smart_pointer<WorkflowService> svc(createWorkflowService());
  ASSERT_EQ(svc->init(), 0);
  smart_pointer<BufferPool> pool(new BufferPool);
  pool->configure(1, 4, BUFFER_MEM_HEAP, 16, 1, BUF_FMT_C1_8, true);
  // The op codes 2, 3 and 1 match the task codes used when building chains below.
  auto* copy = new StressOp(svc.get(), 2, NodeTypeCPU, 255, 0, nullptr);
  auto* infer = new StressOp(svc.get(), 3, NodeTypeNPU1, 1, 1, pool.get());
  auto* merge = new StressOp(svc.get(), 1, NodeTypeCPU, 255, 2, nullptr);
  for (WorkflowOp* op : {static_cast<WorkflowOp*>(copy), static_cast<WorkflowOp*>(infer),
                         static_cast<WorkflowOp*>(merge)})
    svc->registerOp(op);
  ASSERT_EQ(svc->startup(), 0);

  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> sleepUs(0, 40);
  std::vector<std::atomic<int>> stages(kChains);
  smart_pointer<WorkflowSession> session(svc->createSession());
  for (int c = 0; c < kChains; ++c) {
    Buffer* buf = pool->dequeue(1);
    ASSERT_NE(buf, nullptr);
    void* mem = nullptr;
    buf->lock(0, &mem);
    ASSERT_NE(mem, nullptr);
    // add starts a new chain and each append links to the previous task, so a chain's tasks run
    // copy, then infer, then merge.
    session->add(new StressTask(session.get(), 2, sleepUs(rng), &stages[c], buf));
    session->append(new StressTask(session.get(), 3, sleepUs(rng), &stages[c], buf));
    session->append(new StressTask(session.get(), 1, sleepUs(rng), &stages[c], buf));
  }
  // Waits for all chains before the counters are checked.
  session->flush();
  pool->clear();
  // A value of 3 means every task of that chain ran exactly once.
  for (int c = 0; c < kChains; ++c) ASSERT_EQ(stages[c].load(), 3) << c;
  EXPECT_EQ(merge->merged, kChains);
  EXPECT_EQ(copy->outOfOrder.load() + infer->outOfOrder.load() + merge->outOfOrder.load(), 0);
  EXPECT_EQ(infer->wrongWorker.load(), 0);
  // Releases the session before the service is stopped and destroyed.
  session.clear();
  EXPECT_EQ(svc->stop(), 0);
  EXPECT_EQ(svc->destroy(), 0);
}

}  // namespace
