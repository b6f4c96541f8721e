// Benchmarks that print their ratio to a reference measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Prints as usual and keeps each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // How many times `ours` takes the time of `reference`; none when either did not run.
    std::optional<double> timeRatio(const std::string& ours, const std::string& reference) const {
        const auto o = times.find(ours), r = times.find(reference);
        if (o == times.end() || r == times.end() || r->second <= 0) return std::nullopt;
        return o->second / r->second;
    }

    std::map<std::string, double> times;
};

// Runs the registered benchmarks through `reporter`; false when the arguments were not understood.
inline bool runBenchmarks(int& argc, char** argv, benchmark::BenchmarkReporter* reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}
inline bool runBenchmarks(int& argc, char** argv, RatioReporter& reporter) { return runBenchmarks(argc, argv, &reporter); }
// With the library's own console output, for benchmarks that keep their own figures.
inline bool runBenchmarks(int& argc, char** argv) { return runBenchmarks(argc, argv, nullptr); }

// Keeps each run's counters for the summary.
class CounterReporter : public RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            for (const auto& [name, counter] : run.counters) counters[name] = counter.value;
        RatioReporter::ReportRuns(runs);
    }
    std::map<std::string, double> counters;
};
