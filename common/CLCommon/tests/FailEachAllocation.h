// Runs a call once for each allocation it makes, with that one allocation
// failing, for test binaries that replace the global operator new
// (FailingNew.h). The call must answer with its failure status: no exception
// may leave it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "AllocationSweep.h"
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
  const failnew::SweepRun counted = failnew::runFailingAt(0, [&] { call(); });
  EXPECT_FALSE(counted.escaped);
  const long total = failnew::gCounted.load();
  Result result{};
  // The count varies a little where containers grow with earlier calls.
  const long failed = failnew::failEachInTurn(
      [&] {
        prepare();
        result = Result{};
      },
      [&] { result = call(); },
      [&](const failnew::SweepRun& r) {
        SCOPED_TRACE("allocation " + std::to_string(r.failAt) + " of about " + std::to_string(total));
        EXPECT_FALSE(r.escaped) << "an exception left the call";
        if (r.fired && !r.escaped) check(result);
      },
      2 * total + 17);
  EXPECT_GE(failed, 0) << "the call never runs out of allocations to fail";
  standin_log_set_sink(nullptr, nullptr);
  return failed;
}

}  // namespace ocltest
