// Fails each allocation of one call in turn (FailingNew.h) and records what
// the call did with it: the status it returned, or that an exception got out.
// The call must allocate nothing of its own outside the function under test,
// and leave the state it works on as it found it, so every run starts alike.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "FailingNew.h"

namespace failnew {

struct SweepRun {
    long failAt;   // the allocation made to fail (1-based; 0: none, only counted)
    bool fired;    // that allocation happened
    bool escaped;  // an exception left the call
    int status;    // the call's result when none did (0 for a call without one)
};

// Runs call() once, on this thread, armed with `trigger`: the number of the
// allocation to fail, or a SizeToFail / SizeToFailEveryTime.
template <typename Trigger, typename Call>
SweepRun runFailingAt(Trigger trigger, Call&& call) {
    SweepRun r{0, false, false, 0};
    if constexpr (std::is_integral_v<Trigger>) r.failAt = static_cast<long>(trigger);
    if constexpr (std::is_same_v<Trigger, AnyThread>) r.failAt = trigger.failAt;
    Armed arm(trigger);
    try {
        if constexpr (std::is_void_v<decltype(call())>)
            call();
        else
            r.status = static_cast<int>(call());
    } catch (...) {
        r.escaped = true;
    }
    r.fired = gFired.load();
    return r;
}

// Runs call() with its 1st, 2nd, ... allocation failing until a run makes no
// allocation to fail; prepare() runs unarmed before each run and judge(run)
// after it. trigger(n) arms run n (by default: the calling thread's n-th
// allocation). Returns the number of runs whose allocation failed, or -1 when
// `limit` runs all failed one.
template <typename Prepare, typename Call, typename Judge, typename MakeTrigger>
long failEachInTurn(Prepare&& prepare, Call&& call, Judge&& judge, long limit, MakeTrigger&& trigger) {
    for (long n = 1; n <= limit; ++n) {
        prepare();
        const SweepRun r = runFailingAt(trigger(n), call);
        judge(r);
        if (!r.fired) return n - 1;
    }
    return -1;
}

template <typename Prepare, typename Call, typename Judge>
long failEachInTurn(Prepare&& prepare, Call&& call, Judge&& judge, long limit) {
    return failEachInTurn(prepare, call, judge, limit, [](long n) { return n; });
}

// The usual check: whichever allocation fails, no exception leaves call(),
// and judge(failAt) looks at what each run left behind.
template <typename Call, typename Judge>
void expectNoEscapeAtAnyAllocation(Call&& call, Judge&& judge, long limit = 10000) {
    const long failed = failEachInTurn(
        [] {}, call,
        [&](const SweepRun& r) {
            EXPECT_FALSE(r.escaped) << "allocation " << r.failAt << ": an exception left the call";
            judge(r.failAt);
        },
        limit);
    EXPECT_GE(failed, 0) << "no run without a failing allocation";
}

struct Sweep {
    long allocations = 0;  // made by a run where none fails
    int cleanStatus = 0;
    std::vector<SweepRun> runs;
};

// Runs call() once counting its allocations, then once more for each of them
// with that one failing, up to `slack` beyond the count (allocations that
// depend on the pace of other threads).
template <typename Call>
Sweep sweepAllocations(Call&& call, long slack = 0) {
    Sweep s;
    const SweepRun clean = runFailingAt(0L, call);
    // An exception out of the clean run is no status any case expects.
    s.cleanStatus = clean.escaped ? INT_MIN : clean.status;
    s.allocations = gCounted.load();
    s.runs.reserve(static_cast<size_t>(s.allocations + slack));
    for (long n = 1; n <= s.allocations + slack; ++n) s.runs.push_back(runFailingAt(n, call));
    return s;
}

// One line per run that let an exception out or reported success although
// its allocation failed and `mustFail` is set; empty when there is none.
inline std::string sweepFaults(const Sweep& s, bool mustFail) {
    std::string faults;
    for (const SweepRun& r : s.runs) {
        if (!r.fired) continue;
        char line[96];
        if (r.escaped)
            std::snprintf(line, sizeof(line), " allocation %ld of %ld: exception escaped\n", r.failAt, s.allocations);
        else if (mustFail && r.status == 0)
            std::snprintf(line, sizeof(line), " allocation %ld of %ld: success reported\n", r.failAt, s.allocations);
        else
            continue;
        faults += line;
    }
    return faults;
}

}  // namespace failnew
