// Runs a call once for each allocation it makes, with that one allocation
// failing, for test binaries that replace the global operator new
// (FailingNew.h). The call must answer with its failure status: no exception
// may leave it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "FailingNew.h"
#include "standin/log_sink.h"

namespace ocltest {

// Log lines go nowhere while armed: a capture would allocate on the armed
// thread.
inline void dropLogLine(int, const char*, const char*, void*) {}

// `prepare` runs unarmed before every call; `call` runs once unarmed (what
// is made only on a first call is then made), then with its first, second,
// ... allocation failing until a run makes no more allocations than that,
// and `check` judges the result of each failed run. Returns the number of
// failed runs.
template <typename Prepare, typename Call, typename Check>
long failEachAllocation(Prepare prepare, Call call, Check check) {
  using Result = decltype(call());
  standin_log_set_sink(&dropLogLine, nullptr);
  prepare();
  call();
  prepare();
  long total = 0;
  {
    failnew::Armed count(0);
    call();
    total = failnew::gCounted.load();
  }
  // The count varies a little where containers grow with earlier calls.
  const long limit = 2 * total + 16;
  long n = 1;
  for (;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of about " + std::to_string(total));
    prepare();
    Result result{};
    bool escaped = false;
    bool fired = false;
    {
      failnew::Armed arm(n);
      try {
        result = call();
      } catch (...) {
        escaped = true;
      }
      fired = failnew::gFired.load();
    }
    EXPECT_FALSE(escaped) << "an exception left the call";
    if (!fired) break;
    if (!escaped) check(result);
    if (n > limit) {
      ADD_FAILURE() << "the call never runs out of allocations to fail";
      break;
    }
  }
  standin_log_set_sink(nullptr, nullptr);
  return n - 1;
}

}  // namespace ocltest
