// Test operators that record where and in which order they ran.
#pragma once

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "WorkflowServiceImpl.h"

// One record per execute call; seq is the order in which records reached the Recorder, and thread
// is the system name of the worker.
struct RunRecord {
  int opType;
  std::string thread;
  int globalIndex;
  int localIndex;
  int taskId;
  long seq;
  std::chrono::steady_clock::time_point start, end;
};

class Recorder {
 public:
  void add(RunRecord r) {
    std::lock_guard<std::mutex> g(mLock);
    // Assigned under the lock, so seq follows completion order, not start order.
    r.seq = static_cast<long>(mRecords.size());
    mRecords.push_back(r);
  }
  // Returns a copy, so the caller can iterate while workers keep adding.
  std::vector<RunRecord> records() const {
    std::lock_guard<std::mutex> g(mLock);
    return mRecords;
  }
  size_t size() const {
    std::lock_guard<std::mutex> g(mLock);
    return mRecords.size();
  }
  // Waits up to timeoutMs for at least n records.
  bool waitFor(size_t n, int timeoutMs = 5000) const {
    // Polls once per millisecond, so the wait lasts about timeoutMs milliseconds, with one last
    // check after the loop.
    for (int i = 0; i < timeoutMs; ++i) {
      if (size() >= n) return true;
      usleep(1000);
    }
    return size() >= n;
  }

 private:
  mutable std::mutex mLock;
  std::vector<RunRecord> mRecords;
};

// Global namespace on purpose: its trace label is "11RecordingOp[<task>]".
class RecordingOp : public WorkflowOp {
 public:
  // Both the op id and the op type are set to opType; the base constructor records nodeType as a
  // place where this op type runs.
  RecordingOp(WorkflowService* s, int opType, int nodeType, Recorder* rec, int coreType = 255,
              int sleepUs = 0)
      : WorkflowOp(s, opType, opType, nodeType, coreType), mRec(rec), mSleepUs(sleepUs) {}

  // The counters let a test check the init/load/unload/destroy sequence; each hook returns 0.
  int init() override { return ++inits, 0; }
  int load() override { return ++loads, 0; }
  int unload() override { return ++unloads, 0; }
  int destroy() override { return ++destroys, 0; }
  int execute(int globalIndex, int localIndex, WorkflowTask* task) override {
    RunRecord r{};
    r.start = std::chrono::steady_clock::now();
    char name[32] = {0};
    // Reads the name set for the worker, for example "c_node0"; the 32-byte buffer exceeds the
    // platform's 16-byte limit.
    pthread_getname_np(pthread_self(), name, sizeof(name));
    // The sleep widens the span between start and end so that overlap between workers can be seen.
    if (mSleepUs > 0) usleep(mSleepUs);
    r.opType = mOpType;
    r.thread = name;
    r.globalIndex = globalIndex;
    r.localIndex = localIndex;
    // -2 marks a call made with a null task.
    r.taskId = task ? task->getTaskID() : -2;
    r.end = std::chrono::steady_clock::now();
    mRec->add(r);
    return 0;
  }

  // Atomic because init and destroy run on the service's caller while load and unload run on
  // worker threads.
  std::atomic<int> inits{0}, loads{0}, unloads{0}, destroys{0};

 private:
  Recorder* mRec;
  int mSleepUs;
};
