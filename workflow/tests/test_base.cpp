// Reference counting, thread naming, CPU binding and priority of the base layer.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "WorkflowBase.h"
#include "standin/log_sink.h"

namespace {

// Its destructor bumps the caller's counter, so a test can see when the last handle deletes the
// object and that it is deleted once, not twice.
struct Counted : Object {
  explicit Counted(int* deaths) : mDeaths(deaths) {}
  ~Counted() override { ++*mDeaths; }
  int* mDeaths;
};

// Null handles are copied, default-built and assigned without being dereferenced; every copy stays
// false.
TEST(SmartPointer, NullHandleIsInert) {
  smart_pointer<Counted> a(nullptr);
  smart_pointer<Counted> b(a);
  smart_pointer<Counted> c;
  c = b;
  EXPECT_FALSE(a);
  EXPECT_FALSE(c);
}

TEST(SmartPointer, LastHandleDeletesOnce) {
  int deaths = 0;
  auto* obj = new Counted(&deaths);
  {
    smart_pointer<Counted> a(obj);
    {
      smart_pointer<Counted> b(a);
      // Each handle to the object adds one to mRefCount, so a copy of a makes 2.
      EXPECT_EQ(obj->mRefCount, 2);
    }
    EXPECT_EQ(obj->mRefCount, 1);
    EXPECT_EQ(deaths, 0);
  }
  // Dropping the last handle deletes the object; deaths is 1, not 2, so it is deleted once.
  EXPECT_EQ(deaths, 1);
}

TEST(SmartPointer, SelfAssignmentKeepsObject) {
  int deaths = 0;
  smart_pointer<Counted> a(new Counted(&deaths));
  Counted* raw = a.get();
  // The handle is given back the object it already holds, once as a raw pointer and once through
  // an alias of itself; the expectations need the object alive with its count still 1.
  a = raw;
  const smart_pointer<Counted>& alias = a;
  a = alias;
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(a->mRefCount, 1);
  a = nullptr;
  EXPECT_EQ(deaths, 1);
}

TEST(SmartPointer, ConvertsToBaseHandle) {
  int deaths = 0;
  smart_pointer<Counted> a(new Counted(&deaths));
  // A handle to the base type shares the object's count with the derived handle, so clearing a
  // leaves the object alive until base lets go too.
  smart_pointer<Object> base(a);
  a.clear();
  EXPECT_EQ(deaths, 0);
  base.clear();
  EXPECT_EQ(deaths, 1);
}

TEST(Atomics, ReturnNewValue) {
  int32_t w = 5;
  // Each helper returns the value after its change: 5 becomes 6 and back to 5, adding 10 gives 15,
  // adding 0 reads 15, and OR with 0x10 on 0x0f gives 0x1f.
  EXPECT_EQ(atomic_inc32(&w), 6);
  EXPECT_EQ(atomic_dec32(&w), 5);
  EXPECT_EQ(atomic_add32(&w, 10), 15);
  EXPECT_EQ(atomic_add32(&w, 0), 15);
  EXPECT_EQ(atomic_or32(&w, 0x10), 0x1f);
}

// Records what the platform shows inside the thread body.
class ProbeThread : public Thread {
 public:
  // Runs on the new thread, so these calls read that thread's own name, affinity and nice value;
  // the tests read the fields only after stop().
  void run() override {
    char name[32] = {0};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    mSeenName = name;
    CPU_ZERO(&mAffinity);
    sched_getaffinity(0, sizeof(mAffinity), &mAffinity);
    // getpriority can return -1 as a real nice value, so errno is cleared first to tell that apart
    // from an error.
    errno = 0;
    mNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    ++mRuns;
  }
  std::string mSeenName;
  cpu_set_t mAffinity;
  int mNice = 0;
  std::atomic<int> mRuns{0};
};

TEST(Thread, StartupAndStopTwice) {
  ProbeThread t;
  t.setName("probe");
  EXPECT_EQ(t.startup(0), 0);
  // A second startup while running returns -1, and a second stop returns -1; mRuns of 1 shows one
  // run per startup.
  EXPECT_EQ(t.startup(0), -1);
  EXPECT_EQ(t.stop(), 0);
  EXPECT_EQ(t.stop(), -1);
  EXPECT_EQ(t.mRuns.load(), 1);
  EXPECT_EQ(t.mSeenName, "probe");
  // Restartable after stop.
  EXPECT_EQ(t.startup(0), 0);
  EXPECT_EQ(t.stop(), 0);
  EXPECT_EQ(t.mRuns.load(), 2);
}

TEST(Thread, LongNamesAreCutAndTerminated) {
  struct Case {
    size_t length;
    size_t stored;
  } cases[] = {{9, 9}, {127, 127}, {128, 127}, {200, 127}};
  for (const Case& c : cases) {
    ProbeThread t;
    std::string name(c.length, 'n');
    t.setName(name.c_str());
    EXPECT_EQ(strlen(t.getName()), c.stored) << c.length;
    // The platform takes 15 characters; startup still succeeds.
    ASSERT_EQ(t.startup(0), 0);
    t.stop();
    // The name seen inside run is the first 15 characters at most: all 9 for length 9, the first
    // 15 for length 200.
    EXPECT_EQ(t.mSeenName, name.substr(0, std::min<size_t>(15, c.length)));
  }
  ProbeThread t;
  t.setName(nullptr);
  EXPECT_EQ(t.getName()[0], '\0');
}

TEST(Thread, SetTargetsClampsCount) {
  int targets[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  struct Case {
    int count;
    int stored;
  } cases[] = {{12, 8}, {8, 8}, {3, 3}, {0, 0}, {-3, 0}};
  for (const Case& c : cases) {
    ProbeThread t;
    t.setTargets(targets, c.count);
    EXPECT_EQ(t.getTargetCount(), c.stored) << c.count;
  }
  ProbeThread t;
  t.setTargets(nullptr, 4);
  EXPECT_EQ(t.getTargetCount(), 0);
}

// Returns the lowest CPU in the set, or -1 when the set is empty.
int firstAllowedCpu(const cpu_set_t& set) {
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) return i;
  return -1;
}

TEST(Thread, BindsToValidTargetsAndSkipsOthers) {
  cpu_set_t inherited;
  CPU_ZERO(&inherited);
  ASSERT_EQ(sched_getaffinity(0, sizeof(inherited), &inherited), 0);
  int cpu = firstAllowedCpu(inherited);
  ASSERT_GE(cpu, 0);

  ProbeThread t;
  // Of the three targets, -1 and 1024 cannot be bound; the test expects them to be skipped so the
  // thread ends up allowed only on cpu.
  int targets[] = {-1, 1024, cpu};
  t.setTargets(targets, 3);
  ASSERT_EQ(t.startup(0), 0);
  t.stop();
  EXPECT_EQ(CPU_COUNT(&t.mAffinity), 1);
  EXPECT_TRUE(CPU_ISSET(cpu, &t.mAffinity));
}

TEST(Thread, NegativeCountKeepsInheritedAffinity) {
  cpu_set_t inherited;
  CPU_ZERO(&inherited);
  ASSERT_EQ(sched_getaffinity(0, sizeof(inherited), &inherited), 0);
  ProbeThread t;
  int targets[] = {0};
  // A negative count stores no targets, so the thread keeps the affinity it inherits.
  t.setTargets(targets, -3);
  ASSERT_EQ(t.startup(0), 0);
  t.stop();
  EXPECT_TRUE(CPU_EQUAL(&inherited, &t.mAffinity));
}

TEST(Thread, AbsentCpusLeaveTheThreadUnbound) {
  cpu_set_t inherited;
  CPU_ZERO(&inherited);
  ASSERT_EQ(sched_getaffinity(0, sizeof(inherited), &inherited), 0);
  standin::LogCapture cap;
  ProbeThread t;
  t.setName("absent");
  // CPUs 1000 and 1001 are taken as absent; binding fails, the thread still runs with the
  // inherited affinity, and the log line names the thread.
  int targets[] = {1000, 1001};
  t.setTargets(targets, 2);
  ASSERT_EQ(t.startup(0), 0);
  t.stop();
  EXPECT_EQ(t.mRuns.load(), 1);
  EXPECT_TRUE(CPU_EQUAL(&inherited, &t.mAffinity));
  EXPECT_TRUE(cap.contains("absent: cannot bind to its CPUs"));
}

TEST(Thread, PriorityDeltaAppliesInsideTheThread) {
  errno = 0;
  int base = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  // The nice value can be at most 19, so base + 2 only fits when base is 17 or lower.
  if (base > 17) GTEST_SKIP() << "nice value already near the limit";
  ProbeThread t;
  ASSERT_EQ(t.startup(2), 0);
  t.stop();
  // The delta given to startup is applied on the new thread: startup(2) from nice base is read
  // inside run as base + 2.
  EXPECT_EQ(t.mNice, base + 2);
}

struct CountingRunnable : IRunnable {
  void run() override { ++runs; }
  std::atomic<int> runs{0};
};

TEST(Thread, RunnableReplacesRun) {
  smart_pointer<IRunnable> r(new CountingRunnable);
  {
    ProbeThread t0;  // without a runnable its own run() executes
    ASSERT_EQ(t0.startup(0), 0);
    t0.stop();
    EXPECT_EQ(t0.mRuns.load(), 1);
  }
  struct Plain : Thread {
    explicit Plain(smart_pointer<IRunnable>& r) : Thread(r) {}
  } t(r);
  // r holds one reference and the thread holds another.
  EXPECT_EQ(r->mRefCount, 2);
  ASSERT_EQ(t.startup(0), 0);
  t.stop();
  // Plain does not override run, so the runnable's run() executes in its place, once for the one
  // startup.
  EXPECT_EQ(static_cast<CountingRunnable*>(r.get())->runs.load(), 1);
}

}  // namespace
