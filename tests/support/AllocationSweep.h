// Fails each allocation of one call in turn (FailingNew.h) and records what
// the call did with it: the status it returned, or that an exception got out.
// The call must allocate nothing of its own outside the function under test,
// and leave the state it works on as it found it, so every run starts alike.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "FailingNew.h"

namespace failnew {

struct SweepRun {
    long failAt;   // the allocation made to fail (1-based)
    bool fired;    // that allocation happened
    bool escaped;  // an exception left the call
    int status;    // the call's result when none did
};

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
    {
        Armed count(0);
        s.cleanStatus = call();
        s.allocations = gCounted.load();
    }
    s.runs.reserve(static_cast<size_t>(s.allocations + slack));
    for (long n = 1; n <= s.allocations + slack; ++n) {
        SweepRun r{n, false, false, 0};
        {
            Armed arm(n);
            try {
                r.status = call();
            } catch (...) {
                r.escaped = true;
            }
            r.fired = gFired.load();
        }
        s.runs.push_back(r);
    }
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
