// The JSON reader and writer against the reference library (RapidJSON) on
// the three standard documents. Ours and the reference run in alternating
// batches, round after round, so that a change in the machine's load falls on
// both sides alike; each figure is the median over the rounds of the CPU time
// per call, and each ratio is reference time / our time (above 1.0 means
// faster than the reference), with the spread of the rounds' own ratios.
//
//   bench_json [--data=DIR] [--rounds=N] [--batch-ms=N] [--only=TEXT]
//
// --only runs the measurements whose label ("parse twitter.json", "keys ...")
// holds TEXT, for a profiler.
//
// The documents are read from --data, else from $KIVVEL_BENCH_DATA, else from
// ../shared/bench-data/json beside the checkout; when they are not there, the
// run uses documents of the same shapes made by tests/support/JsonDocuments.h
// and says so.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "RatioReporter.h"
#include "tests/support/JsonDocuments.h"
#include "tests/support/OneHashKeys.h"
#include "util/json/JKSerializer.h"
#include "util/json/JSONDecoder.h"

namespace {

const char* const kFiles[] = {"canada.json", "citm_catalog.json", "twitter.json"};

struct Options {
    std::filesystem::path data;
    int rounds = 15;
    double batchSeconds = 0.02;
    std::string only;
    bool runs(const std::string& label) const { return label.find(only) != std::string::npos; }
};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A piece of work measured in batches of calls.
struct Side {
    std::function<void()> call;
    long batch = 1;
    std::vector<double> perCall;  // one entry per round

    // Enough calls that a batch takes about `seconds` of CPU.
    void calibrate(double seconds) {
        call();  // warm the caches and the allocator
        for (batch = 1;; batch *= 2) {
            const double start = cpuSeconds();
            for (long i = 0; i < batch; ++i) call();
            const double spent = cpuSeconds() - start;
            if (spent >= seconds / 4 || batch >= (1L << 24)) {
                batch = std::max(1L, static_cast<long>(static_cast<double>(batch) * seconds / std::max(spent, 1e-9)));
                return;
            }
        }
    }
    void runBatch() {
        const double start = cpuSeconds();
        for (long i = 0; i < batch; ++i) call();
        perCall.push_back((cpuSeconds() - start) / static_cast<double>(batch));
    }
};

struct Pair {
    std::string label;
    Side ours, reference;
};

// Alternates the two sides round by round, each round starting with the
// side that went second in the one before.
void measure(Pair& pair, const Options& options) {
    pair.ours.calibrate(options.batchSeconds);
    pair.reference.calibrate(options.batchSeconds);
    for (int round = 0; round < options.rounds; ++round) {
        Side& first = round % 2 ? pair.reference : pair.ours;
        Side& second = round % 2 ? pair.ours : pair.reference;
        first.runBatch();
        second.runBatch();
    }
}

void report(const Pair& pair, const char* unit, double scale) {
    double low = 1e300, high = 0;
    for (std::size_t i = 0; i < pair.ours.perCall.size(); ++i) {
        const double r = pair.reference.perCall[i] / pair.ours.perCall[i];
        low = std::min(low, r);
        high = std::max(high, r);
    }
    const double ours = Repeated::of(pair.ours.perCall).median, reference = Repeated::of(pair.reference.perCall).median;
    std::printf("  %-26s ours %9.3f %s  reference %9.3f %s  %.2fx (rounds %.2f-%.2fx)\n", pair.label.c_str(),
                ours * scale, unit, reference * scale, unit, reference / ours, low, high);
    std::fflush(stdout);
}

// One object of 320,000 decimal-string keys. "Aimed" keys are those whose
// platform hash modulo the object's table capacity (561109) is below 1024,
// what someone who knows the hash can pick offline to crowd one corner of
// the table; "ordinary" keys are spread like them in length. The aimed
// object should parse about as fast as the ordinary one.
constexpr std::uint32_t kManyKeys = 320000;

Data manyKeysDocument(bool aimed) {
    std::string json = "{";
    std::uint32_t found = 0;
    for (std::uint64_t i = 0; found < kManyKeys; ++i) {
        std::string key = std::to_string(aimed ? i : i * 547 + 100000000);
        std::uint32_t h = NSStringHashInitial;
        for (unsigned char c : key) h = NSStringHashFold(h, c);
        if (aimed && h % 561109 >= 1024) continue;
        json += (found++ ? ",\"" : "\"") + key + "\":0";
    }
    json += "}";
    return Data(json.begin(), json.end());
}

bool parseArguments(int argc, char** argv, Options& options) {
    if (const char* env = std::getenv("KIVVEL_BENCH_DATA")) options.data = env;
    if (options.data.empty()) options.data = std::filesystem::path(KIVVEL_SOURCE_DIR) / "../shared/bench-data/json";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--data=")) {
            options.data = std::string(arg.substr(7));
        } else if (arg.starts_with("--rounds=")) {
            options.rounds = std::max(1, std::atoi(argv[i] + 9));
        } else if (arg.starts_with("--only=")) {
            options.only = std::string(arg.substr(7));
        } else if (arg.starts_with("--batch-ms=")) {
            options.batchSeconds = std::max(1, std::atoi(argv[i] + 11)) / 1000.0;
        } else {
            std::fprintf(stderr, "usage: %s [--data=DIR] [--rounds=N] [--batch-ms=N] [--only=TEXT]\n", argv[0]);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseArguments(argc, argv, options)) return 2;

    std::vector<jsondocs::Document> documents;
    for (const char* name : kFiles) {
        std::ifstream in(options.data / name, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.empty()) break;
        documents.push_back({name, std::move(text)});
    }
    if (documents.size() != std::size(kFiles)) {
        std::printf("the standard documents are not in %s: using generated documents of the same shapes\n",
                    options.data.string().c_str());
        documents = jsondocs::standIns(400);
    } else {
        std::printf("documents from %s\n", options.data.string().c_str());
    }
    std::printf("median CPU time per call over %d interleaved rounds; ratio = reference / ours\n", options.rounds);

    for (const char* op : {"parse", "write"}) {
        for (const auto& doc : documents) {
            const Data bytes(doc.text.begin(), doc.text.end());
            const JKObject tree = objectFromJSONData(bytes);
            rapidjson::Document parsed;
            parsed.Parse(doc.text.c_str(), doc.text.size());
            if (!tree || parsed.HasParseError()) {
                std::printf("  %s %s: the document does not parse\n", op, doc.name);
                return 1;
            }
            Pair pair;
            pair.label = std::string(op) + " " + doc.name;
            if (!options.runs(pair.label)) continue;
            if (std::string_view(op) == "parse") {
                pair.ours.call = [&] {
                    JKObject t = objectFromJSONData(bytes);
                    if (!t) std::abort();
                };
                pair.reference.call = [&] {
                    rapidjson::Document d;
                    d.Parse(doc.text.c_str(), doc.text.size());
                    if (d.HasParseError()) std::abort();
                };
            } else {
                pair.ours.call = [&] {
                    auto text = JSONData(*tree);
                    if (!text) std::abort();
                };
                pair.reference.call = [&] {
                    rapidjson::StringBuffer out;
                    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
                    parsed.Accept(writer);
                };
            }
            measure(pair, options);
            report(pair, "ms", 1e3);
        }
    }

    // Not comparisons with the reference: crafted keys stand where the
    // reference does, beside ordinary ones, and the last line gives how many
    // times the ordinary parse's time the crafted one takes.
    auto sideBySide = [&](const char* label, const char* heading, const Data& crafted, const Data& ordinary,
                          std::uint64_t count) {
        auto parseKeys = [count](const Data& bytes) {
            const JKObject tree = objectFromJSONData(bytes);
            auto* object = dynamic_cast<NSDictionary*>(tree.get());
            if (!object || object->count() != count) std::abort();
        };
        Pair keys;
        keys.label = label;
        keys.ours.call = [&] { parseKeys(crafted); };
        keys.reference.call = [&] { parseKeys(ordinary); };
        std::printf("\n%s\n", heading);
        measure(keys, options);
        report(keys, "ms", 1e3);
        std::printf("  crafted / ordinary: %.2f times the time\n",
                    Repeated::of(keys.ours.perCall).median / Repeated::of(keys.reference.perCall).median);
    };
    if (options.runs("keys aimed / ordinary")) {
        sideBySide("keys aimed / ordinary",
                   "keys aimed at one corner of the table (\"ours\"), beside ordinary keys (goal >= 0.50x):",
                   manyKeysDocument(true), manyKeysDocument(false), kManyKeys);
    }
    if (options.runs("keys of one hash / random")) {
        // 2^13 keys of 104 letters that share the whole platform hash,
        // beside as many random keys of the same length.
        const std::vector<std::string> crafted = onehash::keys(13);
        const std::string craftedText = onehash::object(crafted), randomText = onehash::object(onehash::randomKeysLike(crafted));
        sideBySide("keys of one hash / random",
                   "8192 keys of one string hash (\"ours\"), beside random keys of the same length (goal >= 0.33x):",
                   Data(craftedText.begin(), craftedText.end()), Data(randomText.begin(), randomText.end()),
                   crafted.size());
    }
    return 0;
}
