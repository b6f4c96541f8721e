// The ad response model from a typical response (2 KB of HTML, ten tracking
// URLs) beside a JSON parse of the same text, and the parameters of a full
// request beside a JSON write of them, in one run; the ratios (our time over
// the reference's, goal 2x or less) are printed at the end.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/foundation/GADLibraryLoad.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADRequest.h"
#include "ads/mediation/GADExtras.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/sim/Simulator.h"

namespace {

// The fixture shared by the four benchmarks. It keeps each input in the two forms that a ratio
// compares: the response as a dictionary and as its JSON text, the request as an object and as its
// finished parameters.
struct World {
    Simulator sim;
    // Must stay below sim: members are initialised in declaration order, and this reference comes
    // from a call on sim.
    Device& device = sim.addDevice();
    Dictionary response;
    std::string responseText;
    std::shared_ptr<GADRequest> request;
    Dictionary requestParameters;

    World() {
        GADLinkAdsLibrary(device);
        // Grows in whole 64-byte blocks: 12 bytes of opening tags plus 32 blocks give 2060, the
        // first length not under 2048, and the closing tags bring it to 2074.
        std::string html = "<html><body>";
        while (html.size() < 2048) html += "<div class=\"ad\"><a href=\"https://ads.test/click\">An ad</a></div>";
        html += "</body></html>";
        Array clicks, impressions;
        for (int i = 0; i < 5; ++i) {
            clicks.push_back(Value("https://track.test/click?n=" + std::to_string(i)));
            impressions.push_back(Value("https://track.test/imp?n=" + std::to_string(i)));
        }
        response = Dictionary{{"ad_html", html},
                              {"ad_base_url", "https://ads.test/"},
                              {"ad_size", "320x50"},
                              {"orientation", "portrait"},
                              {"click_urls", clicks},
                              {"impression_urls", impressions},
                              {"active_view", Dictionary{{"sampling", 0.4}}},
                              {"refresh_rate", 60}};
        // The text is written from the very dictionary the ad is built from, so a field added to
        // response reaches both sides of the ratio.
        const auto data = NSJSONSerialization::dataWithJSONObject(Value(response));
        responseText.assign(data->begin(), data->end());
        device.run([&] {
            request = GADRequest::request();
            request->setGender(1);
            request->setBirthdayWithMonthDayYear(5, 17, 1985);
            request->setKeywords(Array{"photos", "sharing", "bluetooth"});
            request->setContentURL("https://kivvel.test/share");
            request->setRequestAgent("Kivvel/1.0");
            request->setLocationWithLatitudeLongitudeAccuracy(47.37f, 8.54f, 25);
            request->setCustomTargeting(Dictionary{{"section", "home"}, {"tier", "gold"}});
            request->setTestDevices(Array{"a", "b"});
            request->tagForChildDirectedTreatment(false);
            auto extras = std::make_shared<GADExtras>();
            extras->setAdditionalParameters(Dictionary{{"color_bg", "ffffff"}});
            request->registerAdNetworkExtras(extras);
            // Taken after the last setter. A setter added below this line would show in
            // BM_RequestParameters but not in BM_RequestJSONWrite, and the two would no longer
            // cover the same fields.
            requestParameters = request->parameters();
        });
        sim.runUntilIdle();
    }
};

// Built on the first call, whichever benchmark makes it. Each benchmark calls this before its
// timing loop, so the setup is not measured.
World& world() {
    // One simulated world for the whole run, left to the end of the process.
    static World* w = new World();
    return *w;
}

void BM_AdFromResponse(benchmark::State& state) {
    World& w = world();
    // The loop sits inside a single run call, so entering the device is not paid on each
    // iteration.
    w.device.run([&] {
        for (auto _ : state) benchmark::DoNotOptimize(GADBannerAd::initWithDictionary(w.response));
    });
    // Drains the simulator after the loop has ended, outside the measured time.
    w.sim.runUntilIdle();
}
BENCHMARK(BM_AdFromResponse);

void BM_ResponseJSONParse(benchmark::State& state) {
    World& w = world();
    // Copied once, ahead of the loop, so that only the parse is timed.
    const Data data(w.responseText.begin(), w.responseText.end());
    for (auto _ : state) benchmark::DoNotOptimize(NSJSONSerialization::JSONObjectWithData(data));
}
BENCHMARK(BM_ResponseJSONParse);

void BM_RequestParameters(benchmark::State& state) {
    World& w = world();
    w.device.run([&] {
        for (auto _ : state) benchmark::DoNotOptimize(w.request->parameters());
    });
}
BENCHMARK(BM_RequestParameters);

void BM_RequestJSONWrite(benchmark::State& state) {
    World& w = world();
    // Wrapped once before the loop, which leaves only the writing in the figure.
    const Value parameters(w.requestParameters);
    for (auto _ : state) benchmark::DoNotOptimize(NSJSONSerialization::dataWithJSONObject(parameters));
}
BENCHMARK(BM_RequestJSONWrite);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;

    // The names must equal the registered ones: a modifier such as Arg(8) appends "/8", and the
    // lookup then finds nothing. The line is also left out when a filter skips either side.
    // Medians of 30 and 20 microseconds print as 1.50x; the goal is only printed and doesn't
    // affect the exit code.
    const auto ratio = [&](const char* ours, const char* reference, const char* what) {
        if (const auto t = reporter.timeRatio(ours, reference))
            std::printf("%-46s %.2fx the reference's time (goal 2.00x or less)%s\n", what, *t,
                        reporter.spread(ours, reference).c_str());
    };
    std::printf("\n");
    ratio("BM_AdFromResponse", "BM_ResponseJSONParse", "banner ad from a typical response");
    ratio("BM_RequestParameters", "BM_RequestJSONWrite", "parameters of a full request");
    return 0;
}
