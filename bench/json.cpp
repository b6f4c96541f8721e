// The JSON reader and writer against the reference library on the three
// standard documents. Every ratio printed at the end comes from this one run
// (the medians when run with --benchmark_repetitions):
// reference CPU time / our CPU time (the machine is shared, so wall time is
// noisier), so above 1.0 means faster than the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "util/json/JKSerializer.h"
#include "util/json/JSONDecoder.h"

namespace {

const char* const kFiles[] = {"canada.json", "citm_catalog.json", "twitter.json"};

std::filesystem::path dataDirectory() {
    if (const char* env = std::getenv("KIVVEL_BENCH_DATA")) return env;
    const std::filesystem::path root = KIVVEL_SOURCE_DIR;
    for (auto candidate : {root / "../shared/bench-data/json", root / "../../shared/bench-data/json"}) {
        if (std::filesystem::exists(candidate / kFiles[0])) return candidate;
    }
    return root / "../shared/bench-data/json";
}

Data readFile(const char* name) {
    std::ifstream in(dataDirectory() / name, std::ios::binary);
    return Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_ParseOurs(benchmark::State& state, const char* name) {
    const Data bytes = readFile(name);
    if (bytes.empty()) return state.SkipWithError("missing data file");
    for (auto _ : state) {
        JKObject tree = objectFromJSONData(bytes);
        if (!tree) return state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ParseReference(benchmark::State& state, const char* name) {
    Data bytes = readFile(name);
    if (bytes.empty()) return state.SkipWithError("missing data file");
    std::string text(bytes.begin(), bytes.end());
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(text.c_str(), text.size());
        if (d.HasParseError()) return state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(&d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_WriteOurs(benchmark::State& state, const char* name) {
    const Data bytes = readFile(name);
    JKObject tree = objectFromJSONData(bytes);
    if (!tree) return state.SkipWithError("parse failed");
    std::size_t written = 0;
    for (auto _ : state) {
        auto text = JSONData(*tree);
        if (!text) return state.SkipWithError("write failed");
        written = text->size();
        benchmark::DoNotOptimize(text->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

void BM_WriteReference(benchmark::State& state, const char* name) {
    Data bytes = readFile(name);
    std::string text(bytes.begin(), bytes.end());
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    if (d.HasParseError()) return state.SkipWithError("parse failed");
    std::size_t written = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        d.Accept(writer);
        written = out.GetSize();
        benchmark::DoNotOptimize(out.GetString());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

// One object of 320,000 decimal-string keys. "Aimed" keys are those whose
// platform hash modulo the object's table capacity (561109) is below 1024,
// what someone who knows the hash can pick offline to crowd one corner of
// the table; "ordinary" keys are spread like them in length. The aimed
// object should parse about as fast as the ordinary one.
constexpr std::uint32_t kManyKeys = 320000;

std::uint32_t keyHash(const std::string& key) {
    std::uint32_t h = 2166136261u;  // the platform string hash, recomputed here so the search stays fast
    for (unsigned char c : key) h = (h ^ c) * 16777619u;
    return h;
}

const Data& manyKeysDocument(bool aimed) {
    static Data documents[2];
    Data& d = documents[aimed];
    if (!d.empty()) return d;
    std::string json = "{";
    std::uint32_t found = 0;
    for (std::uint64_t i = 0; found < kManyKeys; ++i) {
        std::string key = std::to_string(aimed ? i : i * 547 + 100000000);
        if (aimed && keyHash(key) % 561109 >= 1024) continue;
        if (found == 0 && CFHash(NSString::string(key).get()) != keyHash(key)) std::abort();
        json += (found++ ? ",\"" : "\"") + key + "\":0";
    }
    json += "}";
    d.assign(json.begin(), json.end());
    return d;
}

void BM_ParseManyKeys(benchmark::State& state, bool aimed) {
    const Data& bytes = manyKeysDocument(aimed);
    for (auto _ : state) {
        JKObject tree = objectFromJSONData(bytes);
        auto* object = dynamic_cast<NSDictionary*>(tree.get());
        if (!object || object->count() != kManyKeys) return state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Keeps each benchmark's time per iteration so the ratios come from this run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    std::set<std::string> medians;
    // Every repetition's time, in order, for the spread of the ratios.
    std::map<std::string, std::vector<double>> repetitions;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type != Run::RT_Aggregate && r.iterations > 0) {
                repetitions[r.run_name.str()].push_back(r.GetAdjustedCPUTime());
            }
            // With --benchmark_repetitions the median stands for the benchmark.
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") seconds[r.run_name.str()] = r.GetAdjustedCPUTime();
            } else if (r.iterations > 0 && !medians.count(r.run_name.str())) {
                seconds[r.run_name.str()] = r.GetAdjustedCPUTime();
            }
            if (r.run_type == Run::RT_Aggregate) medians.insert(r.run_name.str());
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (const char* f : kFiles) {
        benchmark::RegisterBenchmark((std::string("parse/ours/") + f).c_str(), BM_ParseOurs, f);
        benchmark::RegisterBenchmark((std::string("parse/reference/") + f).c_str(), BM_ParseReference, f);
        benchmark::RegisterBenchmark((std::string("write/ours/") + f).c_str(), BM_WriteOurs, f);
        benchmark::RegisterBenchmark((std::string("write/reference/") + f).c_str(), BM_WriteReference, f);
    }
    benchmark::RegisterBenchmark("keys/ordinary", BM_ParseManyKeys, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("keys/aimed", BM_ParseManyKeys, true)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::cout << "\nspeed relative to the reference (goal >= 1.00x):\n";
    for (const char* op : {"parse", "write"}) {
        for (const char* f : kFiles) {
            auto ours = reporter.seconds.find(std::string(op) + "/ours/" + f);
            auto ref = reporter.seconds.find(std::string(op) + "/reference/" + f);
            if (ours == reporter.seconds.end() || ref == reporter.seconds.end()) continue;
            // The spread: the ratios of the repetitions run side by side.
            const auto& o = reporter.repetitions[std::string(op) + "/ours/" + f];
            const auto& r = reporter.repetitions[std::string(op) + "/reference/" + f];
            double low = 1e300, high = 0;
            for (std::size_t i = 0; i < std::min(o.size(), r.size()); ++i) {
                low = std::min(low, r[i] / o[i]);
                high = std::max(high, r[i] / o[i]);
            }
            if (o.size() > 1 && r.size() > 1) {
                std::printf("  %s %-18s %.2fx (repetitions %.2f-%.2fx)\n", op, f, ref->second / ours->second, low, high);
            } else {
                std::printf("  %s %-18s %.2fx\n", op, f, ref->second / ours->second);
            }
        }
    }
    auto ordinary = reporter.seconds.find("keys/ordinary"), aimed = reporter.seconds.find("keys/aimed");
    if (ordinary != reporter.seconds.end() && aimed != reporter.seconds.end()) {
        std::printf("\nkeys aimed at one corner of the table, time over ordinary keys (goal <= 2x): %.2fx\n",
                    aimed->second / ordinary->second);
    }
    benchmark::Shutdown();
    return 0;
}
