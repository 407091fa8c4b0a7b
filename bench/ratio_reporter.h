// A console reporter that also keeps each benchmark's time per iteration, so
// that a program can print ratios of cases measured side by side in one run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace lm::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration of a benchmark by its full name; 0 when absent.
    double seconds(const std::string& name) const {
        const auto it = seconds_.find(name);
        return it == seconds_.end() ? 0 : it->second;
    }

  private:
    std::map<std::string, double> seconds_;
};

} // namespace lm::bench
