#include <android/log.h>
#include <stdio.h>
#include <string.h>

#include <new>
#include <typeinfo>

#include "WorkflowServiceImpl.h"
#include "trace.h"

namespace {

const char* kTag = "Lumivane";
constexpr unsigned long kTraceTag = 1024;

struct GroupLayout {
  int nodeCount;
  const char* nameFormat;
  int targets[8];
  int targetCount;
};

// Indexed by WorkflowNodeType.
const GroupLayout kLayouts[NodeTypeCount] = {
    {4, "c_node%d", {2, 3, 4}, 3},
    {1, "g_node%d", {2, 3, 4, 5, 6}, 5},
    {2, "d_node%d", {5, 6}, 2},
    {4, "n_node1%d", {0, 1}, 2},
    {4, "n_node2%d", {0, 1}, 2},
};

// Groups take a posted task in this order.
const int kPostOrder[NodeTypeCount] = {NodeTypeNPU1, NodeTypeNPU2, NodeTypeDSP, NodeTypeGPU,
                                       NodeTypeCPU};

bool validNodeType(int t) { return t >= 0 && t < NodeTypeCount; }

// Tasks a group's queue holds without growing.
constexpr size_t kQueueRoom = 64;

}  // namespace

// ---------------------------------------------------------------- WorkflowTask

WorkflowTask::WorkflowTask(WorkflowSession* session, int opType)
    : mSession(session), mTaskID(-1), mOpType(opType), mNext() {}

WorkflowTask::~WorkflowTask() { mNext.clear(); }

int WorkflowTask::getTaskID() { return mTaskID; }
int WorkflowTask::getOpType() { return mOpType; }
void WorkflowTask::abandon(int /*reason*/) {}

void abandonChain(WorkflowTask* from, int reason) {
  // The first task gets the reason; the ones after it simply never run.
  for (WorkflowTask* t = from; t; t = t->mNext.get(), reason = TaskNotRun) {
    try {
      t->abandon(reason);
    } catch (...) {
    }
  }
}

// ------------------------------------------------------------------ WorkflowOp

WorkflowOp::WorkflowOp(WorkflowService* service, int opId, int opType, int nodeType, int coreType)
    : mOpID(opId), mOpType(opType), mNodeType(nodeType), mCoreType(coreType) {
  if (auto* impl = dynamic_cast<WorkflowServiceImpl*>(service)) impl->recordOpNode(opType, nodeType);
}

WorkflowOp::WorkflowOp(WorkflowService* service, int opId, int opType, int nodeType)
    : WorkflowOp(service, opId, opType, nodeType, 255) {}

WorkflowOp::~WorkflowOp() {}

int WorkflowOp::getOpID() { return mOpID; }
int WorkflowOp::getOpType() { return mOpType; }
int WorkflowOp::getNodeType() { return mNodeType; }
int WorkflowOp::getCoreType() { return mCoreType; }

int WorkflowOp::setCoreType(int coreType) {
  if (coreType > 255) coreType = 255;
  if (coreType <= 1) coreType = 1;
  mCoreType = coreType;
  return 0;
}

// ---------------------------------------------------------------- WorkflowNode

WorkflowNode::WorkflowNode(WorkflowNodeGroup* group, int globalIndex, int localIndex, int nodeType)
    : mGroup(group),
      mGlobalIndex(globalIndex),
      mLocalIndex(localIndex),
      mNodeType(nodeType),
      mReserved(100) {
  memset(mTraceLabel, 0, sizeof(mTraceLabel));
}

WorkflowNode::~WorkflowNode() {}

int WorkflowNode::startup(int priority) { return mGroup ? Thread::startup(priority) : -1; }
int WorkflowNode::stop() { return mGroup ? Thread::stop() : -1; }
int WorkflowNode::init() { return 0; }
int WorkflowNode::destroy() { return 0; }
void WorkflowNode::loadContext() {}
void WorkflowNode::unloadContext() {}

int WorkflowNode::hasValidTask(std::vector<smart_pointer<WorkflowTask>>& tasks, int mask) {
  if (tasks.empty() || !mGroup) return 0;
  WorkflowOp* op = mGroup->findWorkflowOpByType(tasks.front()->getOpType(), mNodeType);
  // A task without an operator is taken by any worker, which passes its chain
  // on; left at the front it would block the queue for good.
  if (!op) return 1;
  return (op->getCoreType() & mask) ? 1 : 0;
}

int WorkflowNode::runTask(WorkflowTask* task, WorkflowOp*& lastOp) {
  int end = 0;
  bool traced = false;
  try {
    WorkflowOp* op = mGroup->findWorkflowOpByType(task->getOpType(), mNodeType);
    if (op) {
      WorkflowOp* previous = lastOp;
      lastOp = op;
      if (previous) previous->unload();
      op->load();
      snprintf(mTraceLabel, sizeof(mTraceLabel), "%s[%d]", typeid(*op).name(), task->mTaskID);
      traced = true;
      trace_begin(kTraceTag, mTraceLabel);
      op->execute(mGlobalIndex, mLocalIndex, task);
    } else {
      __android_log_print(ANDROID_LOG_ERROR, kTag,
                          "%s: no operator for op type %d, task %d passed on", mName,
                          task->getOpType(), task->mTaskID);
    }
  } catch (const std::bad_alloc&) {
    end = TaskOutOfMemory;
  } catch (...) {
    end = TaskFailed;
  }
  // A section that was opened is closed, whatever its work did.
  if (traced) {
    try {
      trace_end(kTraceTag);
    } catch (...) {
    }
  }
  return end;
}

void WorkflowNode::run() {
  if (!mGroup) return;
  WorkflowNodeGroup* group = mGroup;
  const int mask = 1 << mLocalIndex;
  smart_pointer<WorkflowTask> task;
  WorkflowOp* lastOp = nullptr;

  // No exception leaves the worker: without its context it still serves its
  // queue, which would otherwise wait for it for ever.
  try {
    loadContext();
  } catch (...) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: context not loaded, runs without it", mName);
  }
  for (;;) {
    group->mTaskLock.lock();
    bool leave = false;
    while (!hasValidTask(group->mTasks, mask)) {
      if (!group->mRunning) {
        leave = true;
        break;
      }
      group->mCondition.wait(&group->mTaskLock);
    }
    if (leave || !group->mRunning) {
      group->mTaskLock.unlock();
      break;
    }
    task = group->mTasks.front();
    group->mTasks.erase(group->mTasks.begin());
    group->mTaskLock.unlock();

    const int end = runTask(task.get(), lastOp);
    atomic_dec32(&group->mPendingCount);

    bool finished = true;
    if (end != 0) {
      // The chain's later tasks depend on this one: none of them runs.
      __android_log_print(ANDROID_LOG_ERROR, kTag,
                          "%s: task %d (op type %d) ended in an exception (%s), its chain ends",
                          mName, task->mTaskID, task->getOpType(),
                          end == TaskOutOfMemory ? "out of memory" : "failure");
      abandonChain(task.get(), end);
    } else if (WorkflowTask* next = task->mNext.get()) {
      finished = group->postTask(next) != 0;
      if (finished) {
        // Nobody will run the rest of the chain: it gives back what it holds
        // and is counted, so flush returns.
        __android_log_print(ANDROID_LOG_ERROR, kTag,
                            "%s: successor of task %d (op type %d) not queued, chain ends",
                            mName, task->mTaskID, next->getOpType());
        abandonChain(next, TaskNotRun);
      }
    }
    if (finished) {
      if (auto* session = dynamic_cast<WorkflowSessionImpl*>(task->mSession)) session->chainDone();
    }
  }
  try {
    unloadContext();
  } catch (...) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: context not unloaded", mName);
  }
  task.clear();
}

GPUWorkflowNode::GPUWorkflowNode(WorkflowNodeGroup* g, int gi, int li)
    : WorkflowNode(g, gi, li, NodeTypeGPU), mEngine(new GLEngine(nullptr, 1, 1)) {}

GPUWorkflowNode::~GPUWorkflowNode() { mEngine.clear(); }

// ------------------------------------------------------------ WorkflowNodeGroup

WorkflowNodeGroup::WorkflowNodeGroup(WorkflowServiceImpl* service, int nodeType, int nodeCount)
    : mService(service),
      mNodeType(nodeType),
      mNodeCount(nodeCount),
      mRunning(false),
      mPendingCount(0) {
  if (!validNodeType(nodeType) || !service) return;
  // Room for the tasks a client keeps in flight, taken now: queuing a task
  // then needs no memory, which a request may no longer find.
  mTasks.reserve(kQueueRoom);
  char name[128];
  for (int i = 0; i < nodeCount; ++i) {
    int gi = service->takeNextNodeIndex();
    WorkflowNode* node = nullptr;
    switch (nodeType) {
      case NodeTypeCPU: node = new CPUWorkflowNode(this, gi, i); break;
      case NodeTypeGPU: node = new GPUWorkflowNode(this, gi, i); break;
      case NodeTypeDSP: node = new DSPWorkflowNode(this, gi, i); break;
      case NodeTypeNPU1: node = new NPU1WorkflowNode(this, gi, i); break;
      default: node = new NPU2WorkflowNode(this, gi, i); break;
    }
    // Held before it is listed: a list that cannot grow frees it.
    smart_pointer<WorkflowNode> hold(node);
    snprintf(name, sizeof(name), kLayouts[nodeType].nameFormat, i);
    node->setName(name);
    mNodes.push_back(hold);
  }
}

WorkflowNodeGroup::~WorkflowNodeGroup() {
  // Workers must have been stopped; join any left running rather than free
  // them under their threads.
  stop();
  mTasks.clear();
  mNodes.clear();
}

WorkflowNode* WorkflowNodeGroup::getNode(int localIndex) const {
  if (localIndex < 0 || static_cast<size_t>(localIndex) >= mNodes.size()) return nullptr;
  return mNodes[localIndex].get();
}

bool WorkflowNodeGroup::isRunning() {
  Mutex::AutoLock l(mTaskLock);
  return mRunning;
}

int WorkflowNodeGroup::queuedCount() {
  Mutex::AutoLock l(mTaskLock);
  return static_cast<int>(mTasks.size());
}

void WorkflowNodeGroup::stopNodes(size_t count) {
  {
    Mutex::AutoLock l(mTaskLock);
    mRunning = false;
    mCondition.broadcast();
  }
  for (size_t i = 0; i < count && i < mNodes.size(); ++i) mNodes[i]->stop();
}

int WorkflowNodeGroup::startup(int priority) {
  Mutex::AutoLock l(mLock);
  if (mNodes.size() != static_cast<size_t>(mNodeCount) || !validNodeType(mNodeType)) return -1;
  {
    Mutex::AutoLock t(mTaskLock);
    if (mRunning) return -1;
    mRunning = true;
  }
  const GroupLayout& layout = kLayouts[mNodeType];
  for (size_t i = 0; i < mNodes.size(); ++i) {
    // A worker already running would refuse startup anyway; its targets are
    // not rewritten under its thread.
    bool failed = mNodes[i]->isStarted();
    if (!failed) {
      int targets[8];
      memcpy(targets, layout.targets, sizeof(targets));
      mNodes[i]->setTargets(targets, layout.targetCount);
      failed = mNodes[i]->startup(priority) != 0;
    }
    if (failed) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "worker %s failed to start",
                          mNodes[i]->getName());
      stopNodes(i);
      return -1;
    }
  }
  return 0;
}

int WorkflowNodeGroup::sumbit(WorkflowTask* task) {
  if (!task) return -1;
  // Only mTaskLock: stop() holds mLock while it joins the workers, and a
  // worker posting a successor into this group must be refused, not blocked.
  Mutex::AutoLock t(mTaskLock);
  if (!mRunning) return -1;
  // Queued before it is counted: a task the queue could not take is refused.
  try {
    mTasks.emplace_back(task);
  } catch (...) {
    return -1;
  }
  atomic_inc32(&mPendingCount);
  mCondition.broadcast();
  return 0;
}

int WorkflowNodeGroup::stop() {
  Mutex::AutoLock l(mLock);
  {
    Mutex::AutoLock t(mTaskLock);
    if (!mRunning) return -1;
  }
  stopNodes(mNodes.size());
  return 0;
}

bool WorkflowNodeGroup::isBusy() { return atomic_add32(&mPendingCount, 0) >= mNodeCount; }
bool WorkflowNodeGroup::isFree() { return atomic_add32(&mPendingCount, 0) < mNodeCount; }

WorkflowOp* WorkflowNodeGroup::findWorkflowOpByType(int opType, int nodeType) {
  return mService ? mService->findWorkflowOpByType(opType, nodeType) : nullptr;
}

int WorkflowNodeGroup::postTask(WorkflowTask* task) {
  return mService ? mService->postTask(task) : -1;
}

// ---------------------------------------------------------- WorkflowServiceImpl

extern "C" WorkflowService* createWorkflowService() { return new (std::nothrow) WorkflowServiceImpl(); }

WorkflowServiceImpl::WorkflowServiceImpl()
    : mNextNodeIndex(0), mInitialized(false), mStarted(false) {}

WorkflowServiceImpl::~WorkflowServiceImpl() {
  if (mStarted) stop();
  dropAll();
}

void WorkflowServiceImpl::dropAll() {
  for (auto& g : mGroups) g.clear();
  mOps.clear();
  mOpNodeMask.clear();
}

int WorkflowServiceImpl::init() {
  Mutex::AutoLock l(mLock);
  if (mInitialized || mStarted) return -1;
  dropAll();
  int r = -1;
  try {
    r = configureWorkflow();
  } catch (const std::bad_alloc&) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "workflow groups cannot be made: out of memory");
    dropAll();
  }
  if (r == 0) {
    mInitialized = true;
    mStarted = false;
  }
  return r;
}

int WorkflowServiceImpl::configureWorkflow() {
  for (int t = 0; t < NodeTypeCount; ++t) mGroups[t] = new WorkflowNodeGroup(this, t, kLayouts[t].nodeCount);
  return 0;
}

int WorkflowServiceImpl::registerOp(WorkflowOp* op) {
  if (!op) return 0;
  try {
    mOps.emplace_back(op);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // The constructor's record of where the op type runs may have failed for
  // want of memory; without it no task of the type could be routed.
  const int bit = validNodeType(op->getNodeType()) ? 1 << op->getNodeType() : 0;
  if ((opNodeMask(op->getOpType()) & bit) == bit) return 0;
  recordOpNode(op->getOpType(), op->getNodeType());
  if ((opNodeMask(op->getOpType()) & bit) == bit) return 0;
  mOps.pop_back();
  return -1;
}

int WorkflowServiceImpl::startup() {
  Mutex::AutoLock l(mLock);
  if (!mInitialized || mStarted) return -1;
  int r = startupWorkflow();
  if (r == 0) mStarted = true;
  return r;
}

int WorkflowServiceImpl::startupWorkflow() {
  for (auto& op : mOps) op->init();
  for (int t = 0; t < NodeTypeCount; ++t) {
    if (!mGroups[t]) continue;
    if (mGroups[t]->startup(0) != 0) {
      // Leave nothing half started: stop the groups already running and undo
      // the operators' init.
      __android_log_print(ANDROID_LOG_ERROR, kTag, "node group %d failed to start", t);
      stopWorkflow();
      return -1;
    }
  }
  return 0;
}

int WorkflowServiceImpl::run(WorkflowSession* session) {
  if (!session) return -1;
  auto* impl = dynamic_cast<WorkflowSessionImpl*>(session);
  return impl ? impl->run() : 0;
}

int WorkflowServiceImpl::stop() {
  Mutex::AutoLock l(mLock);
  mStarted = false;
  return stopWorkflow();
}

int WorkflowServiceImpl::stopWorkflow() {
  for (int t = 0; t < NodeTypeCount; ++t)
    if (mGroups[t]) mGroups[t]->stop();
  for (auto& op : mOps) op->destroy();
  return 0;
}

int WorkflowServiceImpl::destroy() {
  Mutex::AutoLock l(mLock);
  // Groups are freed below; their threads must be gone first.
  if (mStarted) {
    mStarted = false;
    stopWorkflow();
  }
  mInitialized = false;
  dropAll();
  mNextNodeIndex = 0;
  return 0;
}

WorkflowOp* WorkflowServiceImpl::findWorkflowOpByType(int opType, int nodeType) {
  for (auto& op : mOps)
    if (op->getOpType() == opType && op->getNodeType() == nodeType) return op.get();
  return nullptr;
}

WorkflowSession* WorkflowServiceImpl::createSession() { return new (std::nothrow) WorkflowSessionImpl(this); }

int WorkflowServiceImpl::postTask(WorkflowTask* task) {
  if (!task) return -1;
  int bits = opNodeMask(task->getOpType());
  int taken = 0;
  for (int t : kPostOrder) {
    if (!(bits & (1 << t)) || !mGroups[t]) continue;
    if (mGroups[t]->sumbit(task) == 0) ++taken;
  }
  return taken > 0 ? 0 : -1;
}

void WorkflowServiceImpl::recordOpNode(int opType, int nodeType) {
  if (!validNodeType(nodeType)) return;
  try {
    mOpNodeMask[opType] |= 1 << nodeType;
  } catch (const std::bad_alloc&) {
    // Left unrecorded: registerOp finds the gap and refuses the operator.
  }
}

int WorkflowServiceImpl::opNodeMask(int opType) const {
  auto it = mOpNodeMask.find(opType);
  return it == mOpNodeMask.end() ? 0 : it->second;
}

WorkflowNodeGroup* WorkflowServiceImpl::getGroup(int nodeType) const {
  return validNodeType(nodeType) ? mGroups[nodeType].get() : nullptr;
}
