// Allocation failures injected into the service's life cycle through its
// public operations. This binary replaces the global operator new: once
// armed, the n-th allocation made on the calling thread throws std::bad_alloc
// (a nothrow new then returns null).
#define FAILING_NEW_DEFINE_OPERATORS
#include "FailingNew.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>

#include "AllocationSweep.h"

#include "BufferPool.h"
#include "RecordingOp.h"
#include "trace.h"

namespace {

// How a life cycle ended: the step that reported a failure, or kRan when
// every step succeeded and the operator ran the task. A chain that the flush
// could not queue ends unrun (kFlushDropped): the client counts its chains.
enum Outcome {
  kNoService = 1,
  kInit,
  kNoOperator,
  kRegister,
  kStartup,
  kNoSession,
  kAdd,
  kFlushDropped,
  kRan,
  kTaskLost
};

Outcome lifeCycle(Recorder& rec) {
  smart_pointer<WorkflowService> svc(createWorkflowService());
  if (!svc) return kNoService;
  if (svc->init() != 0) return kInit;
  smart_pointer<WorkflowOp> op(new (std::nothrow) RecordingOp(svc.get(), 7, NodeTypeCPU, &rec));
  if (!op) return kNoOperator;
  if (svc->registerOp(op.get()) != 0) return kRegister;
  if (svc->startup() != 0) return kStartup;
  smart_pointer<WorkflowSession> session(svc->createSession());
  if (!session) return kNoSession;
  smart_pointer<WorkflowTask> task(new (std::nothrow) WorkflowTask(session.get(), 7));
  if (!task) return kNoSession;
  try {
    session->add(task.get());  // reports a failure only by throwing
  } catch (const std::bad_alloc&) {
    return kAdd;
  }
  const bool failedBefore = failnew::gFired.load();
  session->flush();
  svc->stop();
  svc->destroy();
  if (rec.size() == 1) return kRan;
  return !failedBefore && failnew::gFired.load() ? kFlushDropped : kTaskLost;
}

// Every allocation of the life cycle fails in turn: no exception leaves a
// public operation, the step that could not allocate reports it, and a life
// cycle whose steps all succeeded runs its task.
TEST(WorkflowInject, EveryFailedNewIsReportedByItsStep) {
  long total = 0;
  {
    Recorder rec;
    failnew::Armed count(0);
    ASSERT_EQ(lifeCycle(rec), kRan);
    total = failnew::gCounted.load();
  }
  ASSERT_GT(total, 0);
  std::optional<Recorder> rec;
  Outcome outcome = kRan;
  const long failed = failnew::failEachInTurn(
      [&] {
        rec.emplace();
        outcome = kRan;
      },
      [&] { outcome = lifeCycle(*rec); },
      [&](const failnew::SweepRun& r) {
        EXPECT_FALSE(r.escaped) << "allocation " << r.failAt << ": an exception left a public operation";
        if (r.fired) {
          EXPECT_NE(outcome, kTaskLost) << "allocation " << r.failAt << ": failed, yet every step succeeded";
        }
      },
      total + 16);
  EXPECT_GE(failed, 0);
}

// A buffer whose object cannot be made is a buffer that cannot be had: each
// kind's alloc answers null, as for memory it cannot get.
TEST(WorkflowInject, BufferThatCannotBeMadeIsNull) {
  const struct {
    const char* kind;
    size_t objectSize;
    Buffer* (*alloc)();
  } kinds[] = {
      {"heap", sizeof(HeapBuffer), [] { return static_cast<Buffer*>(HeapBuffer::alloc(1, 16, 1, BUF_FMT_C1_8)); }},
      {"FastRPC", sizeof(IONBuffer), [] { return static_cast<Buffer*>(IONBuffer::alloc(1, 16, 1, BUF_FMT_C1_8)); }},
      {"graphic", sizeof(GraphicBuffer),
       [] { return static_cast<Buffer*>(GraphicBuffer::alloc(1, 16, 1, BUF_FMT_C4_8)); }},
  };
  for (const auto& k : kinds) {
    Buffer* b = nullptr;
    const failnew::SweepRun r = failnew::runFailingAt(failnew::SizeToFail{k.objectSize}, [&] { b = k.alloc(); });
    EXPECT_TRUE(r.fired) << k.kind;
    EXPECT_FALSE(r.escaped) << k.kind;
    EXPECT_EQ(b, nullptr) << k.kind;
    smart_pointer<Buffer> release(b);
  }
}

// Workers call the device's trace markers around every task; that call is C
// and never throws, and the stand-in drops a record it cannot store.
TEST(WorkflowInject, TraceRecordWithoutMemoryIsDropped) {
  trace_standin_reset();
  const char* label = "a label longer than any short string buffer[12]";
  const failnew::Sweep s = failnew::sweepAllocations([&] {
    trace_begin(1024, label);
    return 0;
  });
  ASSERT_GT(s.allocations, 0);
  EXPECT_EQ(failnew::sweepFaults(s, false), "");
  // The clean run's record alone is kept.
  EXPECT_EQ(trace_standin_count(), 1);
  char got[64];
  EXPECT_EQ(trace_standin_label(0, got, sizeof(got)), 1024ul);
  EXPECT_STREQ(got, label);
  trace_standin_reset();
}

}  // namespace
