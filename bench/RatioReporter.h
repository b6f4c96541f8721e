// Benchmarks that print their ratio to a reference measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The middle of a benchmark's repetitions and how far apart they lay.
struct Repeated {
    double median = 0;
    double lowest = 0;
    double highest = 0;
    std::size_t count = 0;

    static Repeated of(std::vector<double> values) {
        Repeated r;
        if (values.empty()) return r;
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        r.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        r.lowest = values.front();
        r.highest = values.back();
        r.count = n;
        return r;
    }
    // "" after one run; else the range as a share of the median.
    std::string spread() const {
        if (count < 2 || median == 0) return "";
        char text[96];
        std::snprintf(text, sizeof text, "median of %zu, spread %.0f%%", count, (highest - lowest) / median * 100);
        return text;
    }
};

// Prints as usual and keeps each benchmark's CPU time per iteration, one per
// repetition. Only the repetitions themselves are kept: with
// --benchmark_repetitions the library also reports its aggregate rows (mean,
// median, deviation) under names of their own, and the last of them is no
// time at all. CPU time, since a loaded machine stretches the wall time of
// whichever benchmark it happens to overlap.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            seconds_[run.benchmark_name()].push_back(seconds);
            times[run.benchmark_name()] = Repeated::of(seconds_[run.benchmark_name()]).median *
                                          benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The repetitions' CPU seconds per iteration; none when it did not run.
    std::optional<Repeated> cpuSeconds(const std::string& name) const {
        const auto it = seconds_.find(name);
        if (it == seconds_.end()) return std::nullopt;
        return Repeated::of(it->second);
    }

    // How many times `ours` takes the CPU time of `reference`, median over
    // median; none when either did not run.
    std::optional<double> timeRatio(const std::string& ours, const std::string& reference) const {
        const auto o = cpuSeconds(ours), r = cpuSeconds(reference);
        if (!o || !r || r->median <= 0) return std::nullopt;
        return o->median / r->median;
    }
    // What to print beside a ratio: each side's spread over its repetitions.
    std::string spread(const std::string& ours, const std::string& reference) const {
        const auto o = cpuSeconds(ours), r = cpuSeconds(reference);
        if (!o || !r || (o->count < 2 && r->count < 2)) return "";
        return " [ours " + o->spread() + "; reference " + r->spread() + "]";
    }

    // Median CPU time per iteration, in each benchmark's own unit.
    std::map<std::string, double> times;

private:
    std::map<std::string, std::vector<double>> seconds_;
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

// Keeps each run's counters for the summary: the median over the
// repetitions, not the last aggregate row reported.
class CounterReporter : public RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            for (const auto& [name, counter] : run.counters) {
                values_[name].push_back(counter.value);
                counters[name] = Repeated::of(values_[name]).median;
            }
        }
        RatioReporter::ReportRuns(runs);
    }
    // A counter over its repetitions; none when no run set it.
    std::optional<Repeated> counter(const std::string& name) const {
        const auto it = values_.find(name);
        if (it == values_.end()) return std::nullopt;
        return Repeated::of(it->second);
    }
    // What to print beside a counter's median ("" after a single run).
    std::string spread(const std::string& name) const {
        const auto c = counter(name);
        return c && c->count > 1 ? " [" + c->spread() + "]" : "";
    }
    using RatioReporter::spread;

    std::map<std::string, double> counters;

private:
    std::map<std::string, std::vector<double>> values_;
};
