#include "WorkflowServiceImpl.h"

WorkflowSessionImpl::WorkflowSessionImpl(WorkflowServiceImpl* service)
    : mService(service), mChainCount(0), mDoneCount(0) {}

WorkflowSessionImpl::~WorkflowSessionImpl() {
  mLastPosted.clear();
  while (!mChains.empty()) mChains.pop_back();
}

void WorkflowSessionImpl::post(WorkflowTask* head) {
  mLastPosted = head;
  if (!mService || mService->postTask(head) != 0) {
    // The chain cannot run (no group takes its op type, the service is not
    // started, or the queue has no room): its tasks give back what they hold,
    // and it counts as ended so flush does not wait for it forever.
    abandonChain(head, TaskNotRun);
    chainDone();
  }
}

void WorkflowSessionImpl::add(WorkflowTask* task) {
  if (!task) return;
  // Room first: if it cannot be had, nothing has been posted or counted and
  // flush still posts the previous chain exactly once.
  if (mChains.size() == mChains.capacity()) mChains.reserve(mChains.empty() ? 16 : 2 * mChains.capacity());
  if (!mChains.empty()) post(mChains.back().get());
  {
    Mutex::AutoLock l(mLock);
    task->mTaskID = mChainCount;
    ++mChainCount;
  }
  task->mNext.clear();
  mChains.emplace_back(task);
}

void WorkflowSessionImpl::append(WorkflowTask* task) {
  if (!task) return;
  task->mNext.clear();
  if (mChains.empty()) return;
  WorkflowTask* last = mChains.back().get();
  while (last->mNext) last = last->mNext.get();
  task->mTaskID = last->mTaskID;
  last->mNext = task;
}

void WorkflowSessionImpl::flush() {
  if (!mChains.empty()) post(mChains.back().get());
  {
    Mutex::AutoLock l(mLock);
    while (mDoneCount != mChainCount) mCondition.wait(&mLock);
    mChainCount = 0;
    mDoneCount = 0;
  }
  // The batch is over: a later add starts a new one instead of posting this
  // batch's last chain a second time.
  mChains.clear();
  mLastPosted.clear();
}

int WorkflowSessionImpl::run() { return 0; }

void WorkflowSessionImpl::chainDone() {
  Mutex::AutoLock l(mLock);
  ++mDoneCount;
  if (mDoneCount == mChainCount) mCondition.signal();
}
