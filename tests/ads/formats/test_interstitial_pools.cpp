#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/formats/GADInterstitial.h"
#include "platform/foundation/NSBundle.h"
#include "tests/ads/formats/InterstitialPoolHost.h"
#include "tests/support/RecordingAdapter.h"

namespace {

using PoolHost = adstest::InterstitialPoolHost;
using Words = std::vector<std::string>;

TEST(InterstitialPools, PoolContentsAfterEachInterstitial) {
    PoolHost host;
    host.serve(host.trackedAd("<p>interstitial</p>"));
    auto a = host.kind("a"), b = host.kind("b");
    struct Step {
        const char* name;
        std::shared_ptr<GADRequest> request;
        Words heardAtOnce;   // before anything else runs
        std::size_t fetches;  // after the step settled
        Words a, b;          // the pools after the step settled
    };
    const std::vector<Step> steps{
        // Its own load, and the kind's pool preloads two more.
        {"the first of a kind", a, {}, 3, {"loaded", "loaded"}, {}},
        // Takes the older entry, loaded: told at once; one replacement.
        {"the second of the kind", a, {"received"}, 4, {"loaded", "loaded"}, {}},
        {"another kind", b, {}, 7, {"loaded", "loaded"}, {"loaded", "loaded"}},
        {"the third of the first kind", a, {"received"}, 8, {"loaded", "loaded"}, {"loaded", "loaded"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        auto& loaded = host.load(s.request);
        EXPECT_EQ(loaded.publisher->transcript, s.heardAtOnce);
        ASSERT_TRUE(host.settleLoad(loaded));
        ASSERT_TRUE(host.settleEntries(s.b.empty() ? std::vector{a} : std::vector{a, b}));
        EXPECT_EQ(loaded.publisher->transcript, Words{"received"});
        EXPECT_EQ(host.adFetches(), s.fetches);
        EXPECT_EQ(host.contents(a), s.a);
        EXPECT_EQ(host.contents(b), s.b);
    }
    // An interstitial made from a pool shows and closes as any other; its
    // slot is spent afterwards.
    const auto& taken = host.shown[1];
    ASSERT_TRUE(host.presentAndClose(taken));
    EXPECT_EQ(taken.publisher->transcript, (Words{"received", "will present", "will dismiss", "did dismiss"}));
    EXPECT_EQ(host.impressions(), 1u);
    EXPECT_EQ(host.slotState(taken.interstitial->slot()), 8);
}

TEST(InterstitialPools, AnEntryThatFailedWithCode13IsReportedAtOnce) {
    PoolHost host;
    host.run([] {
        NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value(Array{Value("UIInterfaceOrientationPortrait")}),
                                                             "UISupportedInterfaceOrientations");
    });
    LoopbackResponse landscape = AdServer::standardAd();
    landscape.headers.push_back({"X-Zize-Orientation", "landscape"});
    host.serve(landscape);
    auto a = host.kind("a");
    auto& first = host.load(a);
    ASSERT_TRUE(host.settleLoad(first));
    EXPECT_EQ(first.publisher->transcript, Words{"failed 13"});
    ASSERT_TRUE(host.settleEntries({a}));
    auto& second = host.load(a);
    EXPECT_EQ(second.publisher->transcript, Words{"failed 13"});
    EXPECT_EQ(second.publisher->errorCodes, std::vector<long>{13});
}

TEST(InterstitialPools, ARelaunchRestoresEveryStoredKindForTheFirstInterstitials) {
    PoolHost host;
    const std::vector<std::string> names{"a", "b", "c", "d"};
    for (const auto& n : names) ASSERT_TRUE(host.settleLoad(host.load(host.kind(n))));
    host.relaunch();
    std::vector<std::shared_ptr<GADRequest>> kinds;
    for (const auto& n : names) kinds.push_back(host.kind(n));
    // Every kind of the last launch preloads, beyond the three live pools a
    // launch keeps, before any interstitial asks.
    ASSERT_TRUE(host.settleEntries(kinds));
    for (const auto& k : kinds) EXPECT_EQ(host.contents(k), (Words{"loaded", "loaded"}));
    const std::size_t fetches = host.adFetches();
    // The first interstitial of a kind is told at once; its access then trims
    // the pools to three, the least recently used ("a") going.
    auto& d = host.load(kinds[3]);
    EXPECT_EQ(d.publisher->transcript, Words{"received"});
    EXPECT_EQ(host.adFetches(), fetches);
    host.sim.runUntilIdle();
    EXPECT_EQ(host.pool(kinds[0]), nullptr);
    auto& c = host.load(kinds[2]);
    EXPECT_EQ(c.publisher->transcript, Words{"received"});
}

// An entry handed out while its waterfall still waits on its first network
// (a 2 s time-out): the interstitial that took it carries the waterfall on,
// so at the time-out the second network is asked and its ad reaches the
// taker, who can show it through that network.
TEST(InterstitialPools, AnEntryTakenWhileItsFirstNetworkIsAskedGoesOnToTheNextNetwork) {
    PoolHost host;
    auto transcript = std::make_shared<Words>();
    auto slow = std::make_shared<RecordingAdapterScript>();
    slow->answer = RecordingAdapterScript::Answer::Silence;
    auto filler = std::make_shared<RecordingAdapterScript>();
    filler->answer = RecordingAdapterScript::Answer::Interstitial;
    slow->transcript = filler->transcript = transcript;
    host.run([&] {
        RecordingAdapter::registerAs(host.device.classRegistry(), "Slow", RecordingAdapter::Kind::Current, slow);
        RecordingAdapter::registerAs(host.device.classRegistry(), "Filler", RecordingAdapter::Kind::Current, filler);
    });
    host.serve(AdServer::mediationAd(
        R"({"ad_type":"interstitial","settings":{"ad_network_timeout_millis":2000},"ad_networks":[)"
        R"({"id":"1","adapters":["Slow"]},{"id":"2","adapters":["Filler"]}]})"));
    auto kind = host.kind("a");
    // The first interstitial loads on its own; the kind's pool preloads two
    // entries, whose waterfalls ask the slow network.
    host.load(kind);
    ASSERT_TRUE(host.sim.runUntil([&] { return slow->made.size() == 3; }, 5)) << "the interstitial and both entries ask";
    auto entry = host.entries(kind).front();
    ASSERT_EQ(host.describe(*entry), "loading");
    host.sim.advance(0.5);
    ASSERT_EQ(host.describe(*entry), "loading") << "the first network is still asked";

    auto& taker = host.load(kind);
    ASSERT_EQ(taker.interstitial->slot(), entry->slot()) << "the taker has the entry's slot";
    entry.reset();
    EXPECT_TRUE(taker.publisher->transcript.empty());
    ASSERT_TRUE(host.settleLoad(taker, 5));
    EXPECT_EQ(taker.publisher->transcript, Words{"received"});
    host.run([&] {
        EXPECT_TRUE(taker.interstitial->isReady());
        EXPECT_EQ(taker.interstitial->adNetworkClassName(), "Filler");
    });
    transcript->clear();
    host.run([&] { taker.interstitial->presentFromRootViewController(host.root); });
    EXPECT_EQ(*transcript, Words{"Filler present"});
}

}  // namespace
