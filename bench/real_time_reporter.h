// The console table of a benchmark run, keeping each benchmark's real time
// per iteration so that the program can print ratios after it.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RealTimeReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    // Real time of `numerator` over that of `denominator`; 0 when either is missing.
    double ratio(const std::string& numerator, const std::string& denominator) const {
        const auto n = times.find(numerator), d = times.find(denominator);
        return n == times.end() || d == times.end() ? 0 : n->second / d->second;
    }

    std::map<std::string, double> times;
};
