// The engine's implementation: the service, node groups of worker threads and
// sessions.
#pragma once

#include <unordered_map>
#include <vector>

#include "GLEngine.h"
#include "WorkflowService.h"

class WorkflowServiceImpl;
class WorkflowNodeGroup;

// Gives up every task of a chain from `from` on: `from` with the reason,
// its successors as never run.
void abandonChain(WorkflowTask* from, int reason);

// One worker thread of a node group.
class WorkflowNode : public Thread {
 public:
  WorkflowNode(WorkflowNodeGroup* group, int globalIndex, int localIndex, int nodeType);
  ~WorkflowNode() override;

  int startup(int priority) override;
  void run() override;
  int stop() override;
  virtual int init();
  virtual int destroy();
  // Run first and last on the worker's thread.
  virtual void loadContext();
  virtual void unloadContext();
  // 1 when the front task of the queue may run on a worker with this mask.
  virtual int hasValidTask(std::vector<smart_pointer<WorkflowTask>>& tasks, int mask);

  int getGlobalIndex() const { return mGlobalIndex; }
  int getLocalIndex() const { return mLocalIndex; }
  int getNodeType() const { return mNodeType; }

 protected:
  // Runs one task with its operator: 0, or the WorkflowTaskEnd of an
  // exception that ended it. lastOp is the operator run last.
  int runTask(WorkflowTask* task, WorkflowOp*& lastOp);

  WorkflowNodeGroup* mGroup;
  int32_t mGlobalIndex;
  int32_t mLocalIndex;
  int32_t mNodeType;
  int32_t mReserved;
  Mutex mNodeLock;
  char mTraceLabel[128];
};

class CPUWorkflowNode : public WorkflowNode {
 public:
  CPUWorkflowNode(WorkflowNodeGroup* g, int gi, int li) : WorkflowNode(g, gi, li, NodeTypeCPU) {}
};

class DSPWorkflowNode : public WorkflowNode {
 public:
  DSPWorkflowNode(WorkflowNodeGroup* g, int gi, int li) : WorkflowNode(g, gi, li, NodeTypeDSP) {}
};

class NPU1WorkflowNode : public WorkflowNode {
 public:
  NPU1WorkflowNode(WorkflowNodeGroup* g, int gi, int li) : WorkflowNode(g, gi, li, NodeTypeNPU1) {}
};

class NPU2WorkflowNode : public WorkflowNode {
 public:
  NPU2WorkflowNode(WorkflowNodeGroup* g, int gi, int li) : WorkflowNode(g, gi, li, NodeTypeNPU2) {}
};

// The GPU worker holds a 1x1 pbuffer context, current on its thread while it runs.
class GPUWorkflowNode : public WorkflowNode {
 public:
  GPUWorkflowNode(WorkflowNodeGroup* g, int gi, int li);
  ~GPUWorkflowNode() override;
  void loadContext() override;
  void unloadContext() override;
  GLEngine* getEngine() const { return mEngine.get(); }

 private:
  smart_pointer<GLEngine> mEngine;
};

// The workers of one node type and their FIFO of tasks.
class WorkflowNodeGroup : public Object {
 public:
  WorkflowNodeGroup(WorkflowServiceImpl* service, int nodeType, int nodeCount);
  ~WorkflowNodeGroup() override;

  // 0 when every worker started; -1 otherwise, with the workers it started
  // stopped again.
  virtual int startup(int priority);
  virtual int sumbit(WorkflowTask* task);
  virtual int stop();
  virtual bool isBusy();
  virtual bool isFree();
  WorkflowOp* findWorkflowOpByType(int opType, int nodeType);
  int postTask(WorkflowTask* task);

  int getNodeType() const { return mNodeType; }
  int getNodeCount() const { return mNodeCount; }
  WorkflowNode* getNode(int localIndex) const;
  bool isRunning();
  int pendingCount() { return atomic_add32(&mPendingCount, 0); }
  int queuedCount();

 private:
  friend class WorkflowNode;
  void stopNodes(size_t count);

  WorkflowServiceImpl* mService;
  int32_t mNodeType;
  int32_t mNodeCount;
  std::vector<smart_pointer<WorkflowNode>> mNodes;
  std::vector<smart_pointer<WorkflowTask>> mTasks;
  Condition mCondition;
  // Guards mTasks and mRunning; sumbit takes only this one.
  Mutex mTaskLock;
  // Serialises startup and stop (held while stop joins the workers).
  Mutex mLock;
  bool mRunning;
  int32_t mPendingCount;
};

class WorkflowServiceImpl : public WorkflowService {
 public:
  WorkflowServiceImpl();
  // Stops a started service first: no thread may outlive its group.
  ~WorkflowServiceImpl() override;

  int init() override;
  int registerOp(WorkflowOp* op) override;
  int startup() override;
  int run(WorkflowSession* session) override;
  int stop() override;
  int destroy() override;
  WorkflowOp* findWorkflowOpByType(int opType, int nodeType) override;
  WorkflowSession* createSession() override;
  // 0 when at least one group took the task, -1 otherwise.
  virtual int postTask(WorkflowTask* task);
  virtual int configureWorkflow();
  virtual int startupWorkflow();
  virtual int stopWorkflow();

  // Called by the operator constructors.
  void recordOpNode(int opType, int nodeType);
  int opNodeMask(int opType) const;
  int takeNextNodeIndex() { return mNextNodeIndex++; }
  WorkflowNodeGroup* getGroup(int nodeType) const;
  bool isInitialized() const { return mInitialized; }
  bool isStarted() const { return mStarted; }

 protected:
  void dropAll();

  smart_pointer<WorkflowNodeGroup> mGroups[NodeTypeCount];
  int32_t mNextNodeIndex;
  std::vector<smart_pointer<WorkflowOp>> mOps;
  std::unordered_map<int, int> mOpNodeMask;
  Mutex mLock;
  bool mInitialized;
  bool mStarted;
};

class WorkflowSessionImpl : public WorkflowSession {
 public:
  explicit WorkflowSessionImpl(WorkflowServiceImpl* service);
  ~WorkflowSessionImpl() override;

  void add(WorkflowTask* task) override;
  void append(WorkflowTask* task) override;
  void flush() override;
  int run();
  // Run by the worker that finished the last task of a chain.
  void chainDone();

 private:
  void post(WorkflowTask* head);

  WorkflowServiceImpl* mService;
  std::vector<smart_pointer<WorkflowTask>> mChains;
  smart_pointer<WorkflowTask> mLastPosted;
  int32_t mChainCount;
  int32_t mDoneCount;
  Condition mCondition;
  Mutex mLock;
};
