// Host stand-in of the device's neural-network runtime libVYRA.so: loads the
// small text model files of model.h, computes their operations on the CPU,
// and offers fault injection and counters to tests (vyra_standin/control.h).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "VyraRuntime.h"
#include "model.h"
#include "vyra_standin/control.h"

// Gives each entry point C linkage and default visibility, so it keeps its plain name and stays
// exported even when the rest of the library is built with hidden visibility.
#define VYRA_EXPORT extern "C" __attribute__((visibility("default")))

namespace vyra_standin {
namespace {

class StandinInterpreter;

// One open model per handle. The handle handed to callers is this object's address, and owner is
// checked so that only the creating interpreter can use or release it.
struct Session {
  std::shared_ptr<const Model> model;
  const StandinInterpreter* owner = nullptr;
  // Counts the StandinTensor objects bound to this session. ReleaseSession records an order
  // violation when this is above zero.
  std::atomic<long> liveTensors{0};
};

// Failures and hooks set by tests. They are read and changed only under the registry mutex, and
// vyra_standin_reset reloads them from the environment.
struct Faults {
  std::set<std::string> failSessions;
  int failRunAt = 0;  // runs left until the failing one (1: the next)
  std::string failRunName;
  // 0 turns this off. tensorCreationFails counts it down, so 2 lets the next creation succeed,
  // fails the one after, and then stays at 0.
  int failTensorAt = 0;  // -1: all, n: the n-th from now
  unsigned int delayUs = 0;
  // Both hooks are called by RunSession outside the mutex, each with the cookie stored next to it.
  vyra_standin_run_hook hook = nullptr;
  void* hookCookie = nullptr;
  vyra_standin_input_hook inputHook = nullptr;
  void* inputHookCookie = nullptr;
};

// Runs stopped until the test lets them go, one at a time in the order they
// stopped. A new setting starts a new generation: runs of an older one go.
struct Hold {
  std::string name;
  bool on = false;
  // Bumped by every restartHoldLocked. A waiting run remembers the value it stopped under and
  // leaves as soon as the value changes.
  unsigned long generation = 0;
  unsigned long stopped = 0;   // runs that reached the hold in this generation
  unsigned long released = 0;  // runs let go in this generation
  // Notified on every stop, release and restart. waitIfHeld and vyra_standin_wait_held both wait
  // on it under the registry mutex.
  std::condition_variable changed;
};

// Process-wide state. The mutex guards hold, sessions, runs and faults; the atomic counters are
// also read without it.
struct Registry {
  std::mutex mutex;
  Hold hold;
  // Keyed by the Session address, which is also the handle. Erasing an entry closes the session,
  // while tensors keep the Session object alive through their own shared_ptr.
  std::map<void*, std::shared_ptr<Session>> sessions;
  // Runs per model name. Models loaded from a buffer have an empty name, so they all share one
  // entry.
  std::map<std::string, unsigned long> runs;
  Faults faults;
  std::atomic<long> liveTensors{0};
  std::atomic<long> liveInterpreters{0};
  std::atomic<unsigned long> orderViolations{0};
};

Registry& registry() {
  // Heap-allocated on first use, which also covers the call from gEnvLoader during static
  // initialisation.
  static Registry* r = new Registry();  // never destroyed: tensors may outlive exit handlers
  return *r;
}

// "dir/m.model" gives "m.model", a path without a slash comes back unchanged, and a trailing slash
// gives "".
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Caller holds the registry mutex.
void loadFaultsFromEnvLocked(Faults* f) {
  *f = Faults();
  // A comma-separated list with empty items skipped, so "a,,b" gives {a, b}. CreateSession fails
  // any model path that contains one of them.
  if (const char* s = std::getenv("VYRA_STANDIN_FAIL_SESSION")) {
    std::stringstream list(s);
    std::string name;
    while (std::getline(list, name, ','))
      if (!name.empty()) f->failSessions.insert(name);
  }
  // Read as "n[:name]": "3:seg" fails the third run of models whose name contains "seg". A missing
  // name matches every model, and a value that is negative or not a number gives 0, which is off.
  if (const char* s = std::getenv("VYRA_STANDIN_FAIL_RUN")) {
    std::string v(s);
    const size_t colon = v.find(':');
    f->failRunAt = std::atoi(v.substr(0, colon).c_str());
    if (f->failRunAt < 0) f->failRunAt = 0;
    if (colon != std::string::npos) f->failRunName = v.substr(colon + 1);
  }
  // atoi yields 0 (off) for text that is not a number. Any negative value makes every creation
  // fail.
  if (const char* s = std::getenv("VYRA_STANDIN_FAIL_TENSOR")) f->failTensorAt = std::atoi(s);
  if (const char* s = std::getenv("VYRA_STANDIN_RUN_DELAY_US"))
    f->delayUs = static_cast<unsigned int>(std::strtoul(s, nullptr, 10));
}

// A static object, so the environment is read when the library loads, before any interpreter call.
struct EnvLoader {
  EnvLoader() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    loadFaultsFromEnvLocked(&r.faults);
  }
} gEnvLoader;

// Returns a shared copy, so the caller can keep using the session after the lock is dropped even
// if another thread releases the handle.
std::shared_ptr<Session> findSession(void* handle) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.sessions.find(handle);
  return it == r.sessions.end() ? nullptr : it->second;
}

// Decrements under the lock. With failTensorAt at 1, this call brings it to 0 and fails; later
// calls see 0 and succeed.
bool tensorCreationFails() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.faults.failTensorAt < 0) return true;
  if (r.faults.failTensorAt > 0 && --r.faults.failTensorAt == 0) return true;
  return false;
}

// Binds a buffer to one input or output index of a session. Each instance is counted in its
// session and in the registry for the lifetime checks tests make.
class StandinTensor final : public VYRA::ITensor {
 public:
  StandinTensor(std::shared_ptr<Session> session, bool isInput, int index, size_t bytes,
                int typeCode, uint8_t* data, std::unique_ptr<uint8_t[]> owned)
      : mSession(std::move(session)),
        mIsInput(isInput),
        mIndex(index),
        mBytes(bytes),
        mTypeCode(typeCode),
        mData(data),
        mOwned(std::move(owned)) {
    mSession->liveTensors.fetch_add(1);
    registry().liveTensors.fetch_add(1);
  }
  ~StandinTensor() override {
    mSession->liveTensors.fetch_sub(1);
    registry().liveTensors.fetch_sub(1);
  }
  size_t GetByteSize() const override { return mBytes; }
  int GetTypeCode() const { return mTypeCode; }
  void* GetData() override { return mData; }

  const Session* session() const { return mSession.get(); }
  bool isInput() const { return mIsInput; }
  int index() const { return mIndex; }
  uint8_t* data() const { return mData; }

 private:
  std::shared_ptr<Session> mSession;  // keeps the model alive, not the session open
  bool mIsInput;
  int mIndex;
  size_t mBytes;
  int mTypeCode;
  // Either the caller's buffer or mOwned's memory.
  uint8_t* mData;
  // Set only when the caller passed no buffer, and freed with the tensor.
  std::unique_ptr<uint8_t[]> mOwned;
};

// The fault countdown runs first, so a request that would be rejected anyway still uses up a
// count. Then come the session, the index range, an exact byte size and, if the spec names one,
// the type code.
VYRA::ITensor* createTensor(bool isInput, void* sessionHandle, size_t bytes, int index,
                            VYRA::HalideTypeCode_t type, void* data) {
  if (tensorCreationFails()) return nullptr;
  std::shared_ptr<Session> session = findSession(sessionHandle);
  if (!session || index < 0) return nullptr;
  const auto& specs = isInput ? session->model->inputs : session->model->outputs;
  if (static_cast<size_t>(index) >= specs.size()) return nullptr;
  const TensorSpec& spec = specs[static_cast<size_t>(index)];
  // Sizes must match exactly: an output declared as 4816896 bytes rejects 4816895 as well as
  // 4816897.
  if (bytes != spec.bytes) return nullptr;
  if (spec.typeCode >= 0 && spec.typeCode != static_cast<int>(type)) return nullptr;
  std::unique_ptr<uint8_t[]> owned;
  uint8_t* memory = static_cast<uint8_t*>(data);
  // Without a caller buffer, the tensor gets a zero-filled buffer of its own; allocation failure
  // yields null.
  if (memory == nullptr) {
    owned.reset(new (std::nothrow) uint8_t[bytes]());
    if (!owned) return nullptr;
    memory = owned.get();
  }
  return new (std::nothrow) StandinTensor(std::move(session), isInput, index, bytes,
                                          static_cast<int>(type), memory, std::move(owned));
}

// Half-open ranges: a=100,na=10 and b=109,nb=5 overlap (100<114 and 109<110), while b=110 does
// not, because 110<110 is false.
bool overlaps(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  const uintptr_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + nb && pb < pa + na;
}

// Caller holds the registry mutex.
void restartHoldLocked(Hold* h, const char* name) {
  // A null or empty name turns the hold off.
  h->name = name != nullptr ? name : "";
  h->on = !h->name.empty();
  // Changing the generation frees every run waiting now, since each waiter's predicate compares
  // against the generation it stopped under.
  ++h->generation;
  h->stopped = h->released = 0;
  h->changed.notify_all();
}

void waitIfHeld(const std::string& model) {
  Registry& r = registry();
  std::unique_lock<std::mutex> lock(r.mutex);
  Hold& h = r.hold;
  // Matches by substring of the model name; a hold that is off stops nothing.
  if (!h.on || model.find(h.name) == std::string::npos) return;
  const unsigned long generation = h.generation;
  // The n-th run to stop takes ticket n and leaves once released reaches n, so three stopped runs
  // and one release let only the first go.
  const unsigned long ticket = ++h.stopped;
  // Lets vyra_standin_wait_held see the stopped count grow.
  h.changed.notify_all();
  h.changed.wait(lock, [&] { return h.generation != generation || h.released >= ticket; });
}

// Sessions belong to the interpreter that opened them; handles of other interpreters are rejected
// by ownSession.
class StandinInterpreter final : public VYRA::Interpreter {
 public:
  StandinInterpreter() { registry().liveInterpreters.fetch_add(1); }
  ~StandinInterpreter() override {
    Registry& r = registry();
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      // Every session this interpreter still has open is dropped here, and each counts as an order
      // violation.
      for (auto it = r.sessions.begin(); it != r.sessions.end();) {
        if (it->second->owner == this) {
          r.orderViolations.fetch_add(1);
          it = r.sessions.erase(it);
        } else {
          ++it;
        }
      }
    }
    r.liveInterpreters.fetch_sub(1);
  }

  // Returns -1 for null arguments, -4 when the path contains a configured failing name, -2 when
  // the file cannot be opened, and -3 when openSession finds the model malformed.
  int CreateSession(const char* modelPath, int, void** session, VYRA::SettingPlus*,
                    int) override {
    if (modelPath == nullptr || session == nullptr) return -1;
    {
      Registry& r = registry();
      std::lock_guard<std::mutex> lock(r.mutex);
      for (const auto& name : r.faults.failSessions)
        if (std::strstr(modelPath, name.c_str()) != nullptr) return -4;
    }
    std::ifstream file(modelPath, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "libVYRA stand-in: cannot open model %s\n", modelPath);
      return -2;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return openSession(text.str(), baseName(modelPath), session);
  }

  int CreateSessionFromBuffer(const void* model, size_t bytes, int, void** session,
                              VYRA::SettingPlus*, int) override {
    if (model == nullptr || session == nullptr) return -1;
    // The model gets an empty name, so a fail-run with a name never matches it and a hold never
    // stops it.
    return openSession(std::string(static_cast<const char*>(model), bytes), "", session);
  }

  int ReleaseSession(void* handle) override {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.sessions.find(handle);
    // Only the owning interpreter may release. Live tensors are counted as a violation, but the
    // session is removed anyway, and those tensors keep the model alive.
    if (it == r.sessions.end() || it->second->owner != this) return -1;
    if (it->second->liveTensors.load() > 0) r.orderViolations.fetch_add(1);
    r.sessions.erase(it);
    return 0;
  }

  // Only checks ownership; there is no per-session state to reset.
  int ResetSession(void* handle) override { return ownSession(handle) ? 0 : -1; }

  // The steps run in a fixed order: check the list sizes, collect the buffers, count the run,
  // decide whether it fails, delay, run hook, input hook, hold, then fail or compute. A run that
  // is to fail is still counted, hooked and held.
  int RunSession(void* handle, const VYRA::TensorList& inputs,
                 const VYRA::TensorList& outputs) override {
    std::shared_ptr<Session> session = ownSession(handle);
    if (!session) return -1;
    const Model& model = *session->model;
    if (inputs.size() != model.inputs.size() || outputs.size() != model.outputs.size())
      return -1;
    std::vector<const uint8_t*> in;
    std::vector<uint8_t*> out;
    if (!collect(session.get(), inputs, true, &in) ||
        !collect(session.get(), outputs, false, &out))
      return -1;

    // Counting, faults and the hook, in the order a test can rely on.
    bool failThisRun = false;
    unsigned long runNumber = 0;
    unsigned int delayUs = 0;
    vyra_standin_run_hook hook = nullptr;
    void* cookie = nullptr;
    vyra_standin_input_hook inputHook = nullptr;
    void* inputCookie = nullptr;
    {
      Registry& r = registry();
      std::lock_guard<std::mutex> lock(r.mutex);
      // Counted before the failure decision, so failed runs count too.
      runNumber = ++r.runs[model.name];
      Faults& f = r.faults;
      // Only runs of matching models count down. With 2 and "seg", the first seg run leaves 1 and
      // the second reaches 0 and returns -3; other models leave the count alone.
      if (f.failRunAt > 0 &&
          (f.failRunName.empty() || model.name.find(f.failRunName) != std::string::npos)) {
        if (--f.failRunAt == 0) failThisRun = true;
      }
      delayUs = f.delayUs;
      hook = f.hook;
      cookie = f.hookCookie;
      inputHook = f.inputHook;
      inputCookie = f.inputHookCookie;
    }
    // The values were copied under the lock and are used after it, so hooks can call the control
    // functions, which take the same mutex.
    if (delayUs > 0) usleep(delayUs);
    if (hook != nullptr) hook(model.name.c_str(), runNumber, cookie);
    // The input hook sees only the first input, with its declared size.
    if (inputHook != nullptr && !in.empty())
      inputHook(model.name.c_str(), runNumber, in[0], model.inputs[0].bytes, inputCookie);
    waitIfHeld(model.name);
    // Checked after the hold, so a held run that is to fail returns -3 only once it is released.
    if (failThisRun) return -3;

    // Outputs bound over (parts of) input buffers are computed aside first.
    bool aliased = false;
    // Any output range touching any input range sends every output through scratch buffers.
    for (size_t o = 0; o < out.size() && !aliased; ++o)
      for (size_t i = 0; i < in.size() && !aliased; ++i)
        aliased = overlaps(out[o], model.outputs[o].bytes, in[i], model.inputs[i].bytes);
    if (!aliased) {
      runModel(model, in, out);
      return 0;
    }
    std::vector<std::unique_ptr<uint8_t[]>> scratch;
    std::vector<uint8_t*> tmp;
    for (size_t o = 0; o < out.size(); ++o) {
      scratch.emplace_back(new (std::nothrow) uint8_t[model.outputs[o].bytes]());
      // If a scratch allocation fails, it returns -5 with the bound outputs untouched.
      if (!scratch.back()) return -5;
      tmp.push_back(scratch.back().get());
    }
    runModel(model, in, tmp);
    // Copied only after runModel is done with all outputs, so the inputs it read stayed unchanged
    // throughout.
    for (size_t o = 0; o < out.size(); ++o) std::memcpy(out[o], tmp[o], model.outputs[o].bytes);
    return 0;
  }

  // These getters answer -1 for a handle from another interpreter, a null result pointer or an
  // index out of range.
  int GetSessionInputNumber(void* handle, size_t* count) override {
    std::shared_ptr<Session> s = ownSession(handle);
    if (!s || count == nullptr) return -1;
    *count = s->model->inputs.size();
    return 0;
  }
  int GetSessionOutputNumber(void* handle, size_t* count) override {
    std::shared_ptr<Session> s = ownSession(handle);
    if (!s || count == nullptr) return -1;
    *count = s->model->outputs.size();
    return 0;
  }
  int GetSessionInputSize(void* handle, size_t index, size_t* bytes) override {
    std::shared_ptr<Session> s = ownSession(handle);
    if (!s || bytes == nullptr || index >= s->model->inputs.size()) return -1;
    *bytes = s->model->inputs[index].bytes;
    return 0;
  }
  int GetSessionOutputSize(void* handle, size_t index, size_t* bytes) override {
    std::shared_ptr<Session> s = ownSession(handle);
    if (!s || bytes == nullptr || index >= s->model->outputs.size()) return -1;
    *bytes = s->model->outputs[index].bytes;
    return 0;
  }

 private:
  // Parses before registering, so a malformed model leaves no session behind. The handle written
  // to *out is the Session's address.
  int openSession(const std::string& text, const std::string& name, void** out) {
    auto model = std::make_shared<Model>();
    std::string error;
    if (!parseModel(text, name, model.get(), &error)) {
      std::fprintf(stderr, "libVYRA stand-in: malformed model %s: %s\n", name.c_str(),
                   error.c_str());
      return -3;
    }
    auto session = std::make_shared<Session>();
    session->model = std::move(model);
    session->owner = this;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.sessions[session.get()] = session;
    *out = session.get();
    return 0;
  }

  std::shared_ptr<Session> ownSession(void* handle) const {
    std::shared_ptr<Session> s = findSession(handle);
    return (s && s->owner == this) ? s : nullptr;
  }

  // Each list entry must be a StandinTensor of this session, of the right direction, bound to the
  // index of its position. An output bound at index 1 but placed first fails the run with -1.
  template <typename Ptr>
  static bool collect(const Session* session, const VYRA::TensorList& list, bool isInput,
                      std::vector<Ptr>* out) {
    for (size_t i = 0; i < list.size(); ++i) {
      const auto* t = dynamic_cast<const StandinTensor*>(list[i].get());
      if (t == nullptr || t->session() != session || t->isInput() != isInput ||
          t->index() != static_cast<int>(i))
        return false;
      out->push_back(t->data());
    }
    return true;
  }
};

}  // namespace
}  // namespace vyra_standin

using vyra_standin::registry;

VYRA_EXPORT VYRA::Interpreter* CreateInterpreter() {
  // Returns null if allocation fails.
  return new (std::nothrow) vyra_standin::StandinInterpreter();
}

VYRA_EXPORT VYRA::ITensor* CreateInputTensor(void* session, size_t bytes, int index,
                                             VYRA::HalideBackend_t, VYRA::HalideTypeCode_t type,
                                             void* data, int, bool) {
  return vyra_standin::createTensor(true, session, bytes, index, type, data);
}

#ifndef VYRA_STANDIN_WITHOUT_OUTPUT_FACTORY
// Builds defining VYRA_STANDIN_WITHOUT_OUTPUT_FACTORY export no CreateOutputTensor at all.
VYRA_EXPORT VYRA::ITensor* CreateOutputTensor(void* session, size_t bytes, int index,
                                              VYRA::HalideBackend_t,
                                              VYRA::HalideTypeCode_t type, void* data, int,
                                              bool) {
  return vyra_standin::createTensor(false, session, bytes, index, type, data);
}
#endif

// The extra quantization parameters are ignored; these behave like the plain factories.
VYRA_EXPORT VYRA::ITensor* CreateQuantizationInputTensor(void* session, size_t bytes, int index,
                                                         VYRA::HalideBackend_t,
                                                         VYRA::HalideTypeCode_t type,
                                                         unsigned long, float, void* data, int,
                                                         bool) {
  return vyra_standin::createTensor(true, session, bytes, index, type, data);
}

VYRA_EXPORT VYRA::ITensor* CreateQuantizationOutputTensor(void* session, size_t bytes,
                                                          int index, VYRA::HalideBackend_t,
                                                          VYRA::HalideTypeCode_t type,
                                                          unsigned long, float, void* data,
                                                          int, bool) {
  return vyra_standin::createTensor(false, session, bytes, index, type, data);
}

// Faults go back to the environment and the hold goes off, freeing held runs. Run counts and the
// violation counter are cleared. Live counters stay, since they track objects that still exist.
VYRA_EXPORT void vyra_standin_reset(void) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  vyra_standin::loadFaultsFromEnvLocked(&r.faults);
  vyra_standin::restartHoldLocked(&r.hold, nullptr);
  r.runs.clear();
  r.orderViolations.store(0);
}

VYRA_EXPORT void vyra_standin_fail_session(const char* name, int enable) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // A null name with enable 0 clears the whole list; a null name with enable set does nothing.
  if (name == nullptr) {
    if (!enable) r.faults.failSessions.clear();
    return;
  }
  if (enable)
    r.faults.failSessions.insert(name);
  else
    r.faults.failSessions.erase(name);
}

VYRA_EXPORT void vyra_standin_fail_run(int n, const char* name) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // n of 0 or less turns run failure off; a null name matches every named model.
  r.faults.failRunAt = n > 0 ? n : 0;
  r.faults.failRunName = name != nullptr ? name : "";
}

VYRA_EXPORT void vyra_standin_fail_tensor(int n) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Any negative n makes every creation fail from now on; 0 turns this off.
  r.faults.failTensorAt = n < 0 ? -1 : n;
}

VYRA_EXPORT void vyra_standin_set_run_delay_us(unsigned int us) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.faults.delayUs = us;
}

VYRA_EXPORT void vyra_standin_set_run_hook(vyra_standin_run_hook hook, void* cookie) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.faults.hook = hook;
  // The cookie is dropped whenever the hook is cleared.
  r.faults.hookCookie = hook != nullptr ? cookie : nullptr;
}

VYRA_EXPORT void vyra_standin_set_input_hook(vyra_standin_input_hook hook, void* cookie) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.faults.inputHook = hook;
  r.faults.inputHookCookie = hook != nullptr ? cookie : nullptr;
}

// Starts a new generation, so runs held under an earlier name leave; a null or empty name holds
// nothing.
VYRA_EXPORT void vyra_standin_hold_runs(const char* name) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  vyra_standin::restartHoldLocked(&r.hold, name);
}

// Returns 1 once at least count runs have stopped in the current generation, and 0 on timeout. A
// restart resets stopped to zero.
VYRA_EXPORT int vyra_standin_wait_held(unsigned long count, unsigned int timeout_ms) {
  auto& r = registry();
  std::unique_lock<std::mutex> lock(r.mutex);
  return r.hold.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return r.hold.stopped >= count; })
             ? 1
             : 0;
}

VYRA_EXPORT void vyra_standin_release_run(void) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Releases may come before stops: one release with no run stopped lets the next run that stops,
  // ticket 1, pass at once.
  ++r.hold.released;
  r.hold.changed.notify_all();
}

// Sums the counts of every model whose name contains name; a null or empty name sums all models.
VYRA_EXPORT unsigned long vyra_standin_run_count(const char* name) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  unsigned long total = 0;
  for (const auto& kv : r.runs)
    if (name == nullptr || *name == '\0' || kv.first.find(name) != std::string::npos)
      total += kv.second;
  return total;
}

// Includes tensors whose session has already been released.
VYRA_EXPORT long vyra_standin_live_tensors(void) { return registry().liveTensors.load(); }

VYRA_EXPORT long vyra_standin_live_sessions(void) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return static_cast<long>(r.sessions.size());
}

VYRA_EXPORT long vyra_standin_live_interpreters(void) {
  return registry().liveInterpreters.load();
}

VYRA_EXPORT unsigned long vyra_standin_order_violations(void) {
  return registry().orderViolations.load();
}
