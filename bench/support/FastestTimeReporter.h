// Console reporter that also keeps, per benchmark name, the CPU time of its
// fastest repetition, so a program can print ratios at the end. On a shared
// machine the slower repetitions carry other processes' load (run with
// --benchmark_repetitions=N).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace lumivane_bench {

class FastestTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) keepFastest(r);
    ConsoleReporter::ReportRuns(runs);
  }

  // 0 when the benchmark did not run.
  double fastest(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }

  // a / b, or 0 when either did not run.
  double ratio(const std::string& a, const std::string& b) const {
    const double x = fastest(a), y = fastest(b);
    return x > 0 && y > 0 ? x / y : 0.0;
  }

 private:
  void keepFastest(const Run& r) {
    if (r.run_type != Run::RT_Iteration || r.error_occurred) return;
    const double t = r.GetAdjustedCPUTime();
    const auto it = times_.find(r.benchmark_name());
    if (it == times_.end() || t < it->second) times_[r.benchmark_name()] = t;
  }
  std::map<std::string, double> times_;
};

}  // namespace lumivane_bench
