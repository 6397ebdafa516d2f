// Client interface of the workflow engine: the service, its operators, sessions
// and the tasks that travel along chains.
#pragma once

#include "WorkflowBase.h"

enum WorkflowNodeType {
  NodeTypeCPU = 0,
  NodeTypeGPU = 1,
  NodeTypeDSP = 2,
  NodeTypeNPU1 = 3,
  NodeTypeNPU2 = 4,
  NodeTypeCount = 5,
};

enum WorkflowOpType {
  OpTypePatchCopyAndMerge = 0,
  OpTypePatchMerge = 1,
  OpTypePatchCopyRect = 2,
  OpTypePatchInference = 3,
  OpTypePatchOutputDequant = 4,
  OpTypePatchRGBF32ToNV21 = 5,
  OpTypePatchRGBF32MaskFusionToNV21 = 6,
  OpTypePatchNV21ToRGB = 9,
};

class WorkflowService;
class WorkflowSession;

// Why the engine gave a task up (the argument of WorkflowTask::abandon).
enum WorkflowTaskEnd {
  // Never run: it or a task before it in its chain could not be queued, or a
  // task before it ended in an exception.
  TaskNotRun = 1,
  // Its run ended for want of memory (std::bad_alloc).
  TaskOutOfMemory = 2,
  // Its run ended in another exception.
  TaskFailed = 3,
};

// One unit of work; subclasses add their operator's operands.
class WorkflowTask : public Object {
 public:
  WorkflowTask(WorkflowSession* session, int opType);
  // Drops the successor, so a chain dies from its head.
  ~WorkflowTask() override;
  virtual int getTaskID();
  virtual int getOpType();
  // Called once when the engine gives the task up (a WorkflowTaskEnd): a
  // client whose operator would hand resources on, or back, does it here,
  // since nobody else will. Never throws; the base does nothing. The chain
  // is still counted as finished in its session.
  virtual void abandon(int reason);

  WorkflowSession* mSession;
  int32_t mTaskID;
  int32_t mOpType;
  smart_pointer<WorkflowTask> mNext;
};

// Base of every operator. One object serves every worker of its group, so
// execute() keeps its per-call state in the task.
class WorkflowOp : public Object {
 public:
  // Records in the service that opType runs on nodeType.
  WorkflowOp(WorkflowService* service, int opId, int opType, int nodeType, int coreType);
  WorkflowOp(WorkflowService* service, int opId, int opType, int nodeType);
  ~WorkflowOp() override;

  virtual int init() = 0;
  virtual int load() = 0;
  virtual int execute(int globalIndex, int localIndex, WorkflowTask* task) = 0;
  virtual int unload() = 0;
  virtual int destroy() = 0;
  virtual int getOpID();
  virtual int getOpType();
  virtual int getNodeType();
  // Clamped to 1..255.
  virtual int setCoreType(int coreType);
  virtual int getCoreType();

 protected:
  int32_t mOpID;
  int32_t mOpType;
  int32_t mNodeType;
  int32_t mCoreType;
};

class WorkflowSession : public Object {
 public:
  ~WorkflowSession() override {}
  // Posts the newest chain (if any) and starts a new one with the task.
  virtual void add(WorkflowTask* /*task*/) {}
  // Links the task behind the last task of the newest chain.
  virtual void append(WorkflowTask* /*task*/) {}
  // Posts the newest chain and waits until every chain has finished.
  virtual void flush() {}
};

class WorkflowService : public Object {
 public:
  ~WorkflowService() override {}
  virtual int init() { return 0; }
  virtual int registerOp(WorkflowOp* /*op*/) { return 0; }
  virtual int startup() { return 0; }
  virtual int run(WorkflowSession* /*session*/) { return 0; }
  virtual int stop() { return 0; }
  virtual int destroy() { return 0; }
  virtual WorkflowOp* findWorkflowOpByType(int /*opType*/, int /*nodeType*/) { return nullptr; }
  virtual WorkflowSession* createSession() { return nullptr; }
};

// A new service with a reference count of 0; the first handle keeps it.
extern "C" WorkflowService* createWorkflowService();
