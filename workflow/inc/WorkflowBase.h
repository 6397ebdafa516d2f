// Base layer of the workflow engine: intrusive reference counting, mutexes,
// conditions and named, CPU-bound threads over POSIX.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <time.h>

// One atomic read-modify-write with acquire-release order; each returns the
// new value of the word.
extern "C" {
int32_t atomic_inc32(void* addr);
int32_t atomic_dec32(void* addr);
int32_t atomic_add32(void* addr, unsigned int value);
int32_t atomic_or32(void* addr, unsigned int value);
}

// Base of every engine object. The count is changed only by smart_pointer (and
// by operators that pin a task), atomically.
class Object {
 public:
  Object() : mRefCount(0) {}
  virtual ~Object() {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  int32_t mRefCount;
};

// Intrusive handle: works for any class with an int32_t mRefCount.
template <typename T>
class smart_pointer {
 public:
  smart_pointer() : mPtr(nullptr) {}
  smart_pointer(T* p) : mPtr(p) { acquire(p); }
  smart_pointer(const smart_pointer& o) : mPtr(o.mPtr) { acquire(mPtr); }
  template <typename U>
  smart_pointer(const smart_pointer<U>& o) : mPtr(o.get()) {
    acquire(mPtr);
  }
  virtual ~smart_pointer() { release(); }

  smart_pointer& operator=(const smart_pointer& o) { return assign(o.mPtr); }
  smart_pointer& operator=(T* p) { return assign(p); }
  template <typename U>
  smart_pointer& operator=(const smart_pointer<U>& o) {
    return assign(o.get());
  }

  T* get() const { return mPtr; }
  T* operator->() const { return mPtr; }
  T& operator*() const { return *mPtr; }
  explicit operator bool() const { return mPtr != nullptr; }
  bool operator==(const T* p) const { return mPtr == p; }
  bool operator!=(const T* p) const { return mPtr != p; }
  void clear() { release(); }

 private:
  static void acquire(T* p) {
    if (p) __atomic_add_fetch(&p->mRefCount, 1, __ATOMIC_ACQ_REL);
  }
  // Takes the new reference before dropping the old one, so assigning the
  // object already held never frees it.
  smart_pointer& assign(T* p) {
    acquire(p);
    release();
    mPtr = p;
    return *this;
  }
  // The handle is emptied before the object may die: it can live inside it.
  void release() {
    T* p = mPtr;
    if (!p) return;
    mPtr = nullptr;
    if (__atomic_fetch_add(&p->mRefCount, -1, __ATOMIC_ACQ_REL) == 1) delete p;
  }

  T* mPtr;
};

// Work a Thread runs in place of its own run().
class IRunnable {
 public:
  IRunnable() : mRefCount(0) {}
  virtual ~IRunnable() {}
  virtual void run() = 0;
  IRunnable(const IRunnable&) = delete;
  IRunnable& operator=(const IRunnable&) = delete;

  int32_t mRefCount;
};

class Mutex : public Object {
 public:
  Mutex();
  ~Mutex() override;
  int lock();
  int unlock();
  pthread_mutex_t* native() { return &mMutex; }

  class AutoLock {
   public:
    explicit AutoLock(Mutex* m) : mLock(m) {
      if (mLock) mLock->lock();
    }
    explicit AutoLock(Mutex& m) : AutoLock(&m) {}
    virtual ~AutoLock() {
      if (mLock) mLock->unlock();
    }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

   private:
    Mutex* mLock;
  };

 private:
  pthread_mutex_t mMutex;
};

class Condition : public Object {
 public:
  Condition();
  ~Condition() override;
  int wait(Mutex* m);
  int timeWait(Mutex* m, const timespec* deadline);
  int signal();
  int broadcast();

 private:
  pthread_cond_t mCond;
};

class Thread : public Object {
 public:
  static constexpr int kNameSize = 128;
  static constexpr int kMaxTargets = 8;

  Thread();
  explicit Thread(IRunnable* runnable);
  explicit Thread(smart_pointer<IRunnable>& runnable);
  // Neither stops nor joins: stop() the thread before the last handle drops.
  ~Thread() override;

  virtual void setName(const char* name);
  virtual void setTargets(int* targets, int count);
  // 0, -1 when already started, -2 when the thread cannot be created.
  virtual int startup(int priority);
  virtual void run();
  // 0, -1 when not started. Joins; the body must end by itself.
  virtual int stop();

  static void* threadproc(void* arg);
  static void setPriority(int delta);
  static int bindTargets(int* targets, int count);
  static void sleep(int microseconds);

  const char* getName() const { return mName; }
  bool isStarted() const { return mStarted; }
  int getTargetCount() const { return mTargetCount; }
  const int* getTargets() const { return mTargets; }

 protected:
  char mName[kNameSize];
  pthread_t mThread;
  pthread_attr_t mAttr;
  int32_t mPriority;
  int32_t mTargets[kMaxTargets];
  int32_t mTargetCount;
  smart_pointer<IRunnable> mRunnable;
  bool mStarted;
};
