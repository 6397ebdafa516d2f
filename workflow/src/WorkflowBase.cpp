/*
 * Provides the threading layer used by the workflow: 32-bit atomic helpers, pthread mutex and
 * condition wrappers, and a Thread that runs either a supplied runnable or its own run() on a new
 * pthread. A caller sets the name and CPU targets, then calls startup, which creates the thread;
 * inside it, threadproc applies the name, a nice adjustment and CPU affinity before running the
 * body. stop joins the thread, so the body must already be on its way to returning. Affinity is
 * built as a CPU set, skipping out-of-range CPU numbers.
 */
#include "WorkflowBase.h"

#include <android/log.h>
#include <errno.h>
#include <sched.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char* kTag = "Lumivane";

// 1024-bit CPU set, as large as the kernel's default.
constexpr int kCpuSetBits = 1024;

// CPU numbers outside 0..1023 are skipped; for example, targets {2, -1, 5000} give a set holding
// only CPU 2.
void buildCpuSet(cpu_set_t* set, const int* targets, int count) {
  CPU_ZERO_S(sizeof(cpu_set_t), set);
  for (int i = 0; i < count; ++i) {
    int cpu = targets[i];
    if (cpu >= 0 && cpu < kCpuSetBits) CPU_SET_S(cpu, sizeof(cpu_set_t), set);
  }
}

}  // namespace

// Each helper returns the value after the change, with acquire-release ordering.
extern "C" int32_t atomic_inc32(void* addr) {
  return __atomic_add_fetch(static_cast<int32_t*>(addr), 1, __ATOMIC_ACQ_REL);
}

extern "C" int32_t atomic_dec32(void* addr) {
  return __atomic_sub_fetch(static_cast<int32_t*>(addr), 1, __ATOMIC_ACQ_REL);
}

// The value is reinterpreted as signed, so 0xFFFFFFFF subtracts 1; adding 0 gives an atomic read
// of the counter.
extern "C" int32_t atomic_add32(void* addr, unsigned int value) {
  return __atomic_add_fetch(static_cast<int32_t*>(addr), static_cast<int32_t>(value),
                            __ATOMIC_ACQ_REL);
}

extern "C" int32_t atomic_or32(void* addr, unsigned int value) {
  return __atomic_or_fetch(static_cast<int32_t*>(addr), static_cast<int32_t>(value),
                           __ATOMIC_ACQ_REL);
}

Mutex::Mutex() { pthread_mutex_init(&mMutex, nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(&mMutex); }
int Mutex::lock() { return pthread_mutex_lock(&mMutex); }
int Mutex::unlock() { return pthread_mutex_unlock(&mMutex); }

Condition::Condition() { pthread_cond_init(&mCond, nullptr); }
Condition::~Condition() { pthread_cond_destroy(&mCond); }
// A null mutex returns EINVAL instead of reaching pthread.
int Condition::wait(Mutex* m) { return m ? pthread_cond_wait(&mCond, m->native()) : EINVAL; }
// The deadline is an absolute time, as pthread_cond_timedwait requires; on expiry it returns
// ETIMEDOUT.
int Condition::timeWait(Mutex* m, const timespec* deadline) {
  if (!m || !deadline) return EINVAL;
  return pthread_cond_timedwait(&mCond, m->native(), deadline);
}
int Condition::signal() { return pthread_cond_signal(&mCond); }
int Condition::broadcast() { return pthread_cond_broadcast(&mCond); }

Thread::Thread()
    : mThread(), mAttr(), mPriority(0), mTargetCount(0), mRunnable(), mStarted(false) {
  // An all-zero name makes applySystemName leave the system name unchanged.
  memset(mName, 0, sizeof(mName));
  memset(mTargets, 0, sizeof(mTargets));
}

Thread::Thread(IRunnable* runnable) : Thread() { mRunnable = runnable; }

Thread::Thread(smart_pointer<IRunnable>& runnable) : Thread() { mRunnable = runnable; }

Thread::~Thread() { mRunnable.clear(); }

void Thread::setName(const char* name) {
  // Always terminated: a name of 128 bytes or more is cut to 127.
  memset(mName, 0, sizeof(mName));
  if (name) memcpy(mName, name, strnlen(name, sizeof(mName) - 1));
}

void Thread::setTargets(int* targets, int count) {
  // A null array or a negative count clears the targets, so the thread runs unbound; more than
  // kMaxTargets entries are cut to that many.
  if (count < 0 || !targets) count = 0;
  if (count > kMaxTargets) count = kMaxTargets;
  mTargetCount = count;
  for (int i = 0; i < count; ++i) mTargets[i] = targets[i];
}

namespace {

// The platform takes at most 15 characters; a longer name is shortened.
void applySystemName(pthread_t thread, const char* name) {
  // For example, "c_node0" is used whole, while a 20-character name keeps only its first 15.
  if (!name[0]) return;
  char shortName[16];
  size_t n = strnlen(name, sizeof(shortName) - 1);
  memcpy(shortName, name, n);
  shortName[n] = '\0';
  pthread_setname_np(thread, shortName);
}

}  // namespace

int Thread::startup(int priority) {
  // A second startup before stop returns -1; a failed pthread_create returns -2 and leaves the
  // thread unstarted.
  if (mStarted) return -1;
  mPriority = priority;
  pthread_attr_init(&mAttr);
  if (pthread_create(&mThread, &mAttr, &Thread::threadproc, this) != 0) {
    pthread_attr_destroy(&mAttr);
    return -2;
  }
  applySystemName(mThread, mName);
  mStarted = true;
  return 0;
}

int Thread::stop() {
  if (!mStarted) return -1;
  // Blocks until the body returns; the caller must first make run() end.
  pthread_join(mThread, nullptr);
  pthread_attr_destroy(&mAttr);
  mStarted = false;
  return 0;
}

void Thread::run() {}

void* Thread::threadproc(void* arg) {
  auto* self = static_cast<Thread*>(arg);
  if (!self) return nullptr;
  // Named here too, so the body never runs under the creator's name.
  applySystemName(pthread_self(), self->mName);
  // setPriority and bindTargets act on the calling thread, so they must run here inside the new
  // thread.
  setPriority(self->mPriority);
  if (self->mTargetCount >= 1) {
    if (bindTargets(self->mTargets, self->mTargetCount) != 0) {
      // Absent or forbidden CPUs: the worker still runs, unbound.
      __android_log_print(ANDROID_LOG_WARN, kTag,
                          "thread %s: cannot bind to its CPUs (errno %d), runs unbound",
                          self->mName, errno);
    }
  }
  // An exception must not end the process from a thread of the library.
  try {
    // A supplied runnable takes precedence over an overridden run().
    if (self->mRunnable)
      self->mRunnable->run();
    else
      self->run();
  } catch (...) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "thread %s: its work ended in an exception",
                        self->mName);
  }
  return nullptr;
}

void Thread::setPriority(int delta) {
  // The nice value is per thread on Linux, so the kernel thread id is used; the delta is added to
  // the current nice, and a positive delta lowers priority.
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  // -1 is a valid nice value, so only a set errno marks a failed read.
  if (nice == -1 && errno != 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice + delta);
}

int Thread::bindTargets(int* targets, int count) {
  if (!targets || count < 0) count = 0;
  if (count > kMaxTargets) count = kMaxTargets;
  cpu_set_t set;
  buildCpuSet(&set, targets, count);
  // Pid 0 targets the calling thread; the result is 0 or -1 with errno set.
  return sched_setaffinity(0, sizeof(cpu_set_t), &set);
}

// Zero or negative durations return at once.
void Thread::sleep(int microseconds) {
  if (microseconds > 0) usleep(static_cast<useconds_t>(microseconds));
}
