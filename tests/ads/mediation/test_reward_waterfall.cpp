#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdReward.h"
#include "ads/formats/GADRewardBasedVideoAd.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/mediation/GADExtras.h"
#include "ads/mediation/GADMAdNetworkConnector.h"
#include "ads/mediation/GADMConfig.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSDecimalNumber.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/RecordingAdapter.h"
#include "tests/support/RecordingRewardAdapter.h"
#include "tests/support/RewardHost.h"

namespace {

using adstest::RewardHost;
using RAnswer = RecordingRewardAdapterScript::Answer;
using Strings = std::vector<std::string>;

// The process's reward ad answered with mediation documents, and recording
// reward adapters writing one transcript.
struct RewardMediationHost : RewardHost {
    RewardMediationHost() { answer(AdServer::PageAnswer::Kind::LoadAdURL); }
    std::shared_ptr<RecordingRewardAdapterScript> adapter(const std::string& name, RAnswer setUp = RAnswer::Succeed,
                                                          RAnswer load = RAnswer::Succeed) {
        auto script = std::make_shared<RecordingRewardAdapterScript>();
        script->setUp = setUp;
        script->load = load;
        script->transcript = transcript;
        scripts[name] = script;
        run([&] { RecordingRewardAdapter::registerAs(device.classRegistry(), name, script); });
        return script;
    }
    std::shared_ptr<RecordingRewardAdapter> made(const std::string& name) {
        auto& s = scripts.at(name);
        return s->made.empty() ? nullptr : s->made.back().lock();
    }
    // A document of the interstitial type with the entries (each "id" and
    // adapter name) and settings.
    void serveDocument(const std::string& entries, const std::string& settings = "{}") {
        serve(AdServer::mediationAd(R"({"ad_type":"interstitial","settings":)" + settings + R"(,"ad_networks":[)" +
                                    entries + "]}"));
    }
    static std::string entry(const std::string& id, const std::string& adapterName, const std::string& more = "") {
        return R"({"id":")" + id + R"(","adapters":[")" + adapterName + "\"]" + more + "}";
    }
    std::vector<std::string> pings(const std::string& path) {
        sim.runUntilIdle();
        std::vector<std::string> out;
        for (const auto& r : server.requestsTo(path)) out.push_back(r.target);
        return out;
    }
    double now() { return sim.now(); }
    // Moves the clock 1 ms at a time up to `until`, writing down when
    // (virtual seconds) each callback the publisher hears came; `eachStep`
    // runs after every step.
    void stepByMillisecond(double until, const std::function<void()>& eachStep = {}) {
        while (now() + 0.0005 < until) {
            sim.advance(0.001);
            while (heardAt.size() < publisher->transcript.size()) heardAt.push_back(now());
            if (eachStep) eachStep();
        }
    }
    // Steps through 5 ms on either side of each deadline, in order, and
    // moves at once between them.
    void stepAround(std::vector<double> deadlines, const std::function<void()>& eachStep = {}) {
        std::sort(deadlines.begin(), deadlines.end());
        for (double deadline : deadlines) {
            if (now() < deadline - 0.005) sim.advance(deadline - 0.005 - now());
            stepByMillisecond(deadline + 0.005, eachStep);
        }
    }
    // Loads, and steps until the adapter `name` is asked: when that was.
    double loadUntilAsked(const std::string& name) {
        run([&] { reward->loadRequestWithAdUnitIDUserID(nullptr, adUnit(), std::string("user-7")); });
        const std::string asked = name + " request";
        const int before = adapterSaid(asked);
        const double bound = now() + 1;
        while (adapterSaid(asked) == before && now() < bound) stepByMillisecond(now() + 0.001);
        return now();
    }
    int adapterSaid(const std::string& line) const {
        return static_cast<int>(std::count(transcript->begin(), transcript->end(), line));
    }

    std::vector<double> heardAt;
    std::shared_ptr<std::vector<std::string>> transcript = std::make_shared<std::vector<std::string>>();
    std::map<std::string, std::shared_ptr<RecordingRewardAdapterScript>> scripts;
};

TEST(RewardWaterfall, AResponseOfAnotherTypeFailsAndSetsNothingUp) {
    RewardMediationHost host;
    host.adapter("A");
    host.serve(AdServer::mediationAd(R"({"ad_type":"banner","ad_networks":[{"id":"1","adapters":["A"]}]})"));
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, Strings{"failed 7"});
    EXPECT_TRUE(host.transcript->empty());
    host.run([&] {
        // Headers that do not announce JSON, asked directly.
        NSError error;
        EXPECT_FALSE(host.reward->decodedJSONResponseFromAdError(std::make_shared<GADAd>(), &error));
        EXPECT_EQ(error.code, 13);
    });
}

// A mediation answer given inline: its body undecodable (7) or not a
// document (13) fails the load before any network is set up.
TEST(RewardWaterfall, AnInlineMediationBodyThatIsNoDocumentFails) {
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"{\"ad_networks\": [", "failed 7"}, {"[{\"ad_networks\": []}]", "failed 13"}};
    for (const auto& [body, heard] : bodies) {
        SCOPED_TRACE(body);
        RewardMediationHost host;
        host.adapter("A");
        auto extras = std::make_shared<GADExtras>();
        extras->setAdditionalParameters(Dictionary{
            {"_ad", Value(Dictionary{{"ad_html", body}, {"ad_base_url", host.server.url("/")}})},
            {"_adHeaders", Value(Dictionary{{"Content-Type", "application/json"}, {"X-Zize-Mediation", "1"}})}});
        std::shared_ptr<GADRequest> request;
        host.run([&] {
            request = GADRequest::request();
            request->registerAdNetworkExtras(extras);
        });
        ASSERT_TRUE(host.loadAndSettle(request));
        EXPECT_EQ(host.publisher->transcript, Strings{heard});
        EXPECT_TRUE(host.transcript->empty());
        EXPECT_EQ(host.adFetches(), 0u);
    }
}

// Roads through one load: what the adapters were asked, what the publisher
// heard, and when (virtual seconds after the load began).
TEST(RewardWaterfall, EachRoadAsksTheNetworksInOrderAndEndsAsItShould) {
    struct Road {
        const char* name;
        std::vector<std::tuple<std::string, RAnswer, RAnswer>> adapters;  // name, set-up, load
        std::string settings;
        Strings asked;
        Strings heard;
        double atLeast, below;
    };
    const std::vector<Road> roads = {
        {"the first delivers", {{"A", RAnswer::Succeed, RAnswer::Succeed}}, "{}",
         {"A made", "A set up user-7", "A request"}, {"received"}, 0, 1},
        {"a failed load asks the next", {{"F", RAnswer::Succeed, RAnswer::Fail}, {"A", RAnswer::Succeed, RAnswer::Succeed}},
         "{}", {"F made", "F set up user-7", "A made", "A set up user-7", "F request", "A request"}, {"received"}, 0, 1},
        {"silence times out after the configured 2.5 s",
         {{"S", RAnswer::Succeed, RAnswer::Silence}, {"A", RAnswer::Succeed, RAnswer::Succeed}},
         R"({"ad_network_timeout_millis":2500})",
         {"S made", "S set up user-7", "A made", "A set up user-7", "S request", "A request"}, {"received"}, 2.5, 3},
        // The failed set-up is skipped at its turn (its connector let go): A is asked at S's
        // time-out, not one time-out later.
        {"a failed set-up is skipped",
         {{"S", RAnswer::Succeed, RAnswer::Silence}, {"X", RAnswer::Fail, RAnswer::Succeed},
          {"A", RAnswer::Succeed, RAnswer::Succeed}},
         R"({"ad_network_timeout_millis":2500})",
         {"S made", "S set up user-7", "X made", "X set up user-7", "A made", "A set up user-7", "S request",
          "X stopBeingDelegate", "A request"},
         {"received"}, 2.5, 3},
        {"all fail", {{"F", RAnswer::Succeed, RAnswer::Fail}, {"X", RAnswer::Fail, RAnswer::Succeed}}, "{}",
         {"F made", "F set up user-7", "X made", "X set up user-7", "F request", "X stopBeingDelegate"}, {"failed 9"}, 0,
         1},
        // An adapter that throws has failed that step; the set-ups after it
        // still run and the next network is asked at once.
        {"a set-up that throws",
         {{"T", RAnswer::Throw, RAnswer::Succeed}, {"A", RAnswer::Succeed, RAnswer::Succeed}}, "{}",
         {"T made", "T set up user-7", "T stopBeingDelegate", "A made", "A set up user-7", "A request"}, {"received"}, 0,
         1},
        {"an ask that throws",
         {{"T", RAnswer::Succeed, RAnswer::Throw}, {"A", RAnswer::Succeed, RAnswer::Succeed}}, "{}",
         {"T made", "T set up user-7", "A made", "A set up user-7", "T request", "A request"}, {"received"}, 0, 1},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        RewardMediationHost host;
        std::string entries;
        int id = 0;
        for (const auto& [name, setUp, load] : road.adapters) {
            host.adapter(name, setUp, load);
            entries += (entries.empty() ? "" : ",") + RewardMediationHost::entry(std::to_string(++id), name);
        }
        host.serveDocument(entries, road.settings);
        const double start = host.now();
        ASSERT_TRUE(host.loadAndSettle());
        EXPECT_EQ(*host.transcript, road.asked);
        EXPECT_EQ(host.publisher->transcript, road.heard);
        EXPECT_EQ(host.isReady(), road.heard == Strings{"received"});
        const double took = host.now() - start;
        EXPECT_GE(took, road.atLeast);
        EXPECT_LT(took, road.below);
    }
}

TEST(RewardWaterfall, ExhaustionPingsNoFillWithTheAdLocationMacroLeft) {
    RewardMediationHost host;
    host.adapter("F", RAnswer::Succeed, RAnswer::Fail);
    host.serveDocument(RewardMediationHost::entry("1", "F"), R"({"nofill_urls":[]})");
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_TRUE(host.pings("/nofill").empty());  // an empty list pings nothing
    host.serveDocument(RewardMediationHost::entry("1", "F"));
    ASSERT_TRUE(host.loadAndSettle());
    const auto nofill = host.pings("/nofill");
    ASSERT_EQ(nofill.size(), 1u);
    EXPECT_NE(nofill[0].find("ad_loc=@gw_adlocid@&"), std::string::npos) << nofill[0];
}

TEST(RewardWaterfall, ASetUpStillRunningAtItsTurnIsAskedWhenItEnds) {
    RewardMediationHost host;
    host.adapter("P", RAnswer::Silence);
    host.serveDocument(RewardMediationHost::entry("1", "P"));
    host.run([&] { host.reward->loadRequestWithAdUnitIDUserID(nullptr, host.adUnit(), std::string("u")); });
    host.sim.advance(1);
    EXPECT_EQ(*host.transcript, (Strings{"P made", "P set up u"}));
    host.run([&] {
        auto adapter = host.made("P");
        adapter->connector()->adapterDidSetUpRewardBasedVideoAd(adapter);
    });
    host.sim.advance(1);
    EXPECT_EQ(*host.transcript, (Strings{"P made", "P set up u", "P request"}));
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
}

TEST(RewardWaterfall, AKeptConnectorIsAskedAtOnceWithTheNewEntryAndOnlyItsOwnTimeOutCounts) {
    RewardMediationHost host;
    auto script = host.adapter("A");
    host.serveDocument(RewardMediationHost::entry("1", "A"));
    ASSERT_TRUE(host.loadAndSettle());
    const double firstAsk = host.now();
    // Five seconds on, the same class answers a new document and stays silent.
    host.sim.advance(5);
    script->load = RAnswer::Silence;
    host.serveDocument(RewardMediationHost::entry("2", "A"));
    host.run([&] { host.reward->loadRequestWithAdUnitIDUserID(nullptr, host.adUnit(), std::string("user-7")); });
    host.sim.advance(1);
    EXPECT_EQ(*host.transcript, (Strings{"A made", "A set up user-7", "A request", "A request"}));
    host.run([&] { EXPECT_EQ(host.reward->requestingConnector()->adNetworkConfig()->networkID(), "2"); });
    // The first ask's check (due 10 s after it) leaves the second ask alone.
    host.sim.advance(firstAsk + 11 - host.now());
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    host.sim.advance(5);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "failed 9"}));
}

// Presents the ad of a one-entry document and lets its adapter report a reward.
TEST(RewardWaterfall, TheConfiguredRewardOverridesOnlyWhenValid) {
    struct Row {
        const char* name;
        std::string rewards;  // the settings' "rewards", or "" for none
        bool adapterRewards;  // the adapter reports "gems 1"
        Strings heard;
    };
    const std::vector<Row> rows = {
        {"configured", R"([{"rb_type":"coins","rb_amount":5}])", true, {"reward coins 5"}},
        {"not configured", "", true, {"reward gems 1"}},
        {"an empty list", "[]", true, {"reward gems 1"}},
        {"a first element that is no object", R"(["coins"])", true, {"reward gems 1"}},
        {"no amount", R"([{"rb_type":"coins"}])", true, {"reward gems 1"}},
        {"no valid reward anywhere", R"([{"rb_type":"coins"}])", false, {}},
        {"neither", "", false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RewardMediationHost host;
        host.adapter("A");
        host.serveDocument(RewardMediationHost::entry("1", "A"),
                           row.rewards.empty() ? "{}" : R"({"rewards":)" + row.rewards + "}");
        ASSERT_TRUE(host.loadAndSettle());
        host.present();
        host.publisher->transcript.clear();
        host.run([&] {
            auto adapter = host.made("A");
            auto reward = row.adapterRewards
                              ? GADAdReward::initWithRewardTypeRewardAmount("gems", NSDecimalNumber::decimalNumberWithString("1"))
                              : nullptr;
            adapter->connector()->adapterDidRewardUserWithReward(adapter, reward);
        });
        EXPECT_EQ(host.publisher->transcript, row.heard);
    }
}

// A load while a mediated ad is on screen: that ad's reward (by the document
// it was shown with) and close still reach the publisher, and only then does
// its connector let go of the reward ad.
TEST(RewardWaterfall, TheShownAdsRewardAndCloseCountWhileTheNextLoads) {
    RewardMediationHost host;
    host.adapter("A");
    host.adapter("B", RAnswer::Succeed, RAnswer::Silence);
    host.serveDocument(RewardMediationHost::entry("1", "A"), R"({"rewards":[{"rb_type":"coins","rb_amount":5}]})");
    ASSERT_TRUE(host.loadAndSettle());
    host.present();
    host.serveDocument(RewardMediationHost::entry("2", "B"));
    host.run([&] { host.reward->loadRequestWithAdUnitIDUserID(nullptr, host.adUnit(), std::nullopt); });
    host.sim.advance(1);
    ASSERT_EQ(host.transcript->back(), "B request");
    host.publisher->transcript.clear();
    host.run([&] {
        auto a = host.made("A");
        auto c = a->connector();
        c->adapterDidRewardUserWithReward(
            a, GADAdReward::initWithRewardTypeRewardAmount("gems", NSDecimalNumber::decimalNumberWithString("1")));
        c->adapterDidCloseRewardBasedVideoAd(a);
        EXPECT_FALSE(host.reward->presentingConnector());
        // Closed, it is no longer the one on screen.
        c->adapterDidRewardUserWithReward(a, nullptr);
        c->adapterDidCloseRewardBasedVideoAd(a);
    });
    EXPECT_EQ(host.publisher->transcript, (Strings{"reward coins 5", "close"}));
}

TEST(RewardWaterfall, PresentationRelaysAndPings) {
    RewardMediationHost host;
    host.adapter("A");
    host.serveDocument(RewardMediationHost::entry("1", "A", R"(,"video_complete_urls":["https://mediation.vozodo.com/imp?done=1"])"));
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_TRUE(host.pings("/imp").empty());
    host.present();
    EXPECT_TRUE(host.transcript->back() == "A present");
    // No "imp_urls" anywhere: the reward ad's and the connector's, both from the default template.
    EXPECT_EQ(host.pings("/imp").size(), 2u);
    host.publisher->transcript.clear();
    host.run([&] {
        auto a = host.made("A");
        auto c = a->connector();
        c->adapterDidOpenRewardBasedVideoAd(a);
        c->adapterDidStartPlayingRewardBasedVideoAd(a);  // no "video_start_urls": no ping
        c->adapterDidGetAdClick(a);
        c->adapterWillLeaveApplication(a);
        c->adapterDidRewardUserWithReward(a, nullptr);
        c->adapterDidCloseRewardBasedVideoAd(a);
    });
    EXPECT_EQ(host.publisher->transcript, (Strings{"open", "start", "leave", "close"}));
    // The connector's and the reward ad's click pings; the reward ping on the entry's template.
    EXPECT_EQ(host.pings("/clk").size(), 2u);
    const auto imps = host.pings("/imp");
    ASSERT_EQ(imps.size(), 3u);
    EXPECT_EQ(imps.back(), "/imp?done=1");
}

// Networks whose SDKs answer on a global queue: the waterfall and every
// callback of the publisher's delegate still run on the main thread.
TEST(RewardWaterfall, ReportsFromABackgroundQueueReachThePublisherOnTheMainThread) {
    RewardMediationHost host;
    host.adapter("F", RAnswer::Succeed, RAnswer::Fail)->answersFromBackground = true;
    host.adapter("A")->answersFromBackground = true;
    host.serveDocument(RewardMediationHost::entry("1", "F") + "," + RewardMediationHost::entry("2", "A"));
    ASSERT_TRUE(host.loadAndSettle());
    host.present();
    host.run([&] {
        auto a = host.made("A");
        dispatch_async(dispatch_get_global_queue(0), [a] {
            auto c = a->connector();
            c->adapterDidOpenRewardBasedVideoAd(a);
            c->adapterDidStartPlayingRewardBasedVideoAd(a);
            c->adapterDidGetAdClick(a);
            c->adapterWillLeaveApplication(a);
            c->adapterDidRewardUserWithReward(
                a, GADAdReward::initWithRewardTypeRewardAmount("gems", NSDecimalNumber::decimalNumberWithString("1")));
            c->adapterDidCloseRewardBasedVideoAd(a);
        });
    });
    host.sim.runUntilIdle();
    EXPECT_EQ(*host.transcript,
              (Strings{"F made", "F set up user-7", "A made", "A set up user-7", "F request", "A request", "A present"}));
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open", "start", "leave", "reward gems 1", "close"}));
    EXPECT_EQ(host.publisher->onMainThread, std::vector<bool>(host.publisher->transcript.size(), true));
}

// One network that never answers, whatever the document's network time-out
// (59999 ms and more are waited as the longest allowed, 60 s), the clock
// stepped 1 ms at a time around the reward ad's own 60 s and the network's
// time-out: the load ends once, at the network's time-out, with no fill.
// A success the network reports 1 ms after that (and again after) is a
// report of a load that has ended: nothing more is heard and its adapter is
// told once to stop.
TEST(RewardWaterfall, ASilentNetworkEndsTheLoadOnceAtItsTimeOutAndALateAnswerIsIgnored) {
    struct Row {
        const char* timeoutMillis;
        double waited;  // seconds
    };
    const std::vector<Row> rows = {{"2000", 2}, {"59999", 59.999}, {"60000", 60}, {"1e9", 60}};
    for (const Row& row : rows) {
        for (bool lateSuccess : {false, true}) {
            SCOPED_TRACE(std::string(row.timeoutMillis) + (lateSuccess ? ", then a late success" : ", silent"));
            RewardMediationHost host;
            host.adapter("S", RAnswer::Succeed, RAnswer::Silence);
            host.serveDocument(RewardMediationHost::entry("1", "S"),
                               std::string(R"({"ad_network_timeout_millis":)") + row.timeoutMillis + "}");
            const double start = host.now();
            const double askedAt = host.loadUntilAsked("S");
            ASSERT_EQ(host.adapterSaid("S request"), 1);
            // As its network's SDK would, the adapter keeps its connector.
            GADMRewardConnectorPtr connector;
            auto adapter = host.made("S");
            host.run([&] {
                connector = std::dynamic_pointer_cast<GADMRewardBasedVideoAdNetworkConnector>(adapter->connector());
            });
            ASSERT_TRUE(connector);
            int lateReports = 0;
            host.stepAround({start + GADSDKCoreController::kAnswerTimeoutSeconds, askedAt + row.waited}, [&] {
                if (!lateSuccess || host.heardAt.empty() || lateReports == 2) return;
                host.run([&] { connector->adapterDidReceiveRewardBasedVideoAd(adapter); });
                ++lateReports;
            });
            host.sim.advance(300);
            EXPECT_EQ(host.publisher->transcript, Strings{"failed 9"});
            EXPECT_EQ(host.heardAt.size(), 1u);
            if (!host.heardAt.empty()) {
                EXPECT_NEAR(host.heardAt[0], askedAt + row.waited, 0.0015);
            }
            EXPECT_FALSE(host.isReady());
            if (lateSuccess) {
                EXPECT_EQ(lateReports, 2);
                EXPECT_EQ(host.adapterSaid("S stopBeingDelegate"), 1);
            }
            host.run([&] { connector.reset(); });
        }
    }
}

// Two networks that never answer, 40 s each, then one that fills: the load
// ends once, with the ad, at 80 s. The host loads again whenever a load
// fails; a second load (the kept networks asked again) ends the same way.
TEST(RewardWaterfall, ALongWaterfallFillsPastTheServerDeadlineOnceAndOnTheNextLoad) {
    RewardMediationHost host;
    host.adapter("S1", RAnswer::Succeed, RAnswer::Silence);
    host.adapter("S2", RAnswer::Succeed, RAnswer::Silence);
    host.adapter("A");
    host.serveDocument(RewardMediationHost::entry("1", "S1") + "," + RewardMediationHost::entry("2", "S2") + "," +
                           RewardMediationHost::entry("3", "A"),
                       R"({"ad_network_timeout_millis":40000})");
    host.publisher->during = [&] {
        if (host.publisher->transcript.back().rfind("failed", 0) == 0)
            host.reward->loadRequestWithAdUnitIDUserID(nullptr, host.adUnit(), std::string("user-7"));
    };
    for (const char* load : {"once", "on the next load"}) {
        SCOPED_TRACE(load);
        host.publisher->transcript.clear();
        host.heardAt.clear();
        const double start = host.now();
        const double askedAt = host.loadUntilAsked("S1");
        host.stepAround({start + GADSDKCoreController::kAnswerTimeoutSeconds, askedAt + 40, askedAt + 80});
        host.sim.advance(400);
        EXPECT_EQ(host.publisher->transcript, Strings{"received"});
        EXPECT_EQ(host.heardAt.size(), 1u);
        if (!host.heardAt.empty()) {
            EXPECT_NEAR(host.heardAt[0], askedAt + 80, 0.0025);
        }
        EXPECT_TRUE(host.isReady());
    }
}

// One showing of a mediated ad: one open and one close, and at most one
// reward, only while it is up, however often the network reports them; a
// network that behaves still gives every callback and ping, in each of two
// showings in turn.
TEST(RewardWaterfall, AShowingGivesOneOpenOneCloseAndAtMostOneRewardWhileUp) {
    struct Row {
        const char* name;
        Strings steps;  // the host's "present" and "load", else what the network reports
        Strings heard;  // after "received"
        int rewardPings;
        int impressionPings;
    };
    const std::string reward = "reward gems 1";
    const std::vector<Row> rows = {
        {"well behaved", {"present", "open", "start", "click", "leave", "reward", "close"},
         {"open", "start", "leave", reward, "close"}, 1, 2},
        {"two showings in turn",
         {"present", "open", "reward", "close", "load", "present", "open", "reward", "close"},
         {"open", reward, "close", "received", "open", reward, "close"}, 2, 4},
        {"a reward twice while shown", {"present", "open", "reward", "reward", "close"}, {"open", reward, "close"}, 1,
         2},
        {"a reward after close", {"present", "open", "close", "reward"}, {"open", "close"}, 0, 2},
        {"a reward while loaded, never presented", {"reward"}, {}, 0, 0},
        {"open twice", {"present", "open", "open", "reward", "close"}, {"open", reward, "close"}, 1, 2},
        {"close twice", {"present", "open", "reward", "close", "close"}, {"open", reward, "close"}, 1, 2},
        {"open again after close", {"present", "open", "close", "open"}, {"open", "close"}, 0, 2},
        // Start, departure and click are for an ad on screen: neither heard
        // nor pinged before the present or after the close.
        {"start, leave and click before the present", {"start", "leave", "click", "present", "open", "close"},
         {"open", "close"}, 0, 2},
        {"start, leave and click after close", {"present", "open", "close", "start", "leave", "click"},
         {"open", "close"}, 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RewardMediationHost host;
        host.adapter("A");
        host.serveDocument(RewardMediationHost::entry(
            "1", "A",
            R"(,"video_start_urls":["https://mediation.vozodo.com/imp?started=1"],)"
            R"("video_complete_urls":["https://mediation.vozodo.com/imp?done=1"])"));
        ASSERT_TRUE(host.loadAndSettle());
        for (const std::string& step : row.steps) {
            if (step == "present") {
                host.present();
                continue;
            }
            if (step == "load") {
                ASSERT_TRUE(host.loadAndSettle());
                continue;
            }
            host.run([&] {
                auto a = host.made("A");
                auto c = a->connector();
                if (step == "open") c->adapterDidOpenRewardBasedVideoAd(a);
                if (step == "start") c->adapterDidStartPlayingRewardBasedVideoAd(a);
                if (step == "click") c->adapterDidGetAdClick(a);
                if (step == "leave") c->adapterWillLeaveApplication(a);
                if (step == "close") c->adapterDidCloseRewardBasedVideoAd(a);
                if (step == "reward")
                    c->adapterDidRewardUserWithReward(a, GADAdReward::initWithRewardTypeRewardAmount(
                                                             "gems", NSDecimalNumber::decimalNumberWithString("1")));
            });
            host.sim.advance(0.001);
        }
        Strings expected{"received"};
        expected.insert(expected.end(), row.heard.begin(), row.heard.end());
        EXPECT_EQ(host.publisher->transcript, expected);
        // How often the network reported `what` while its ad was on screen.
        auto whileShown = [&row](const std::string& what) {
            long n = 0;
            bool shown = false;
            for (const std::string& step : row.steps) {
                if (step == "present") shown = true;
                if (step == "close") shown = false;
                if (shown && step == what) ++n;
            }
            return n;
        };
        // The entry's reward and video-start pings; the rest are impressions.
        const auto imps = host.pings("/imp");
        const auto rewardPings = std::count(imps.begin(), imps.end(), "/imp?done=1");
        const auto startPings = std::count(imps.begin(), imps.end(), "/imp?started=1");
        EXPECT_EQ(rewardPings, row.rewardPings);
        EXPECT_EQ(startPings, whileShown("start"));
        EXPECT_EQ(static_cast<long>(imps.size()) - rewardPings - startPings, row.impressionPings);
        // The connector's and the reward ad's, for each click.
        EXPECT_EQ(static_cast<long>(host.pings("/clk").size()), 2 * whileShown("click"));
    }
}

// A network that reports its open inside its present call, and a host that
// presents again inside that open: the network is told to present once, the
// host hears one open, and one showing's two impressions go out.
TEST(RewardWaterfall, APresentInsideAnOpenReportedDuringThePresentIsRefused) {
    RewardMediationHost host;
    host.adapter("A")->opensInsidePresent = true;
    host.serveDocument(RewardMediationHost::entry("1", "A"));
    ASSERT_TRUE(host.loadAndSettle());
    host.publisher->during = [&] {
        if (host.publisher->count("open") == 1) host.reward->presentFromRootViewController(host.screen.root);
    };
    host.present();
    host.present();
    EXPECT_EQ(host.adapterSaid("A present"), 1);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open"}));
    EXPECT_EQ(host.pings("/imp").size(), 2u);
    EXPECT_FALSE(host.isReady());
}

// A network reports for the ad on screen only once it was told to present.
void networkReports(RewardMediationHost& host, const std::string& name, const Strings& reports) {
    host.run([&] {
        auto a = host.made(name);
        auto c = a->connector();
        for (const std::string& report : reports) {
            if (report == "open") c->adapterDidOpenRewardBasedVideoAd(a);
            if (report == "close") c->adapterDidCloseRewardBasedVideoAd(a);
            if (report == "reward")
                c->adapterDidRewardUserWithReward(
                    a, GADAdReward::initWithRewardTypeRewardAmount(name, NSDecimalNumber::decimalNumberWithString("1")));
        }
    });
    host.sim.advance(0.001);
}

// A host that loads inside the open of a mediated ad and presents inside
// the next "received": one showing at a time, as on the own road. The
// present over the showing is refused and the new ad stays ready; the second
// network's reports before it is told to present (while the first is up, and
// after its close) are not heard; a present after the close shows it.
TEST(RewardWaterfall, APresentWhileAShowingIsUpIsRefusedAndTheNewAdShowsAfterTheClose) {
    RewardMediationHost host;
    host.adapter("A");
    host.adapter("B");
    host.serveDocument(RewardMediationHost::entry("1", "A"));
    ASSERT_TRUE(host.loadAndSettle());
    host.serveDocument(RewardMediationHost::entry("2", "B"));
    host.publisher->during = [&] {
        const std::string& heard = host.publisher->transcript.back();
        if (heard == "open" && host.publisher->count("open") == 1)
            host.reward->loadRequestWithAdUnitIDUserID(nullptr, host.adUnit(), std::string("user-7"));
        if (heard == "received" && host.publisher->count("received") == 2)
            host.reward->presentFromRootViewController(host.screen.root);
    };
    host.present();
    networkReports(host, "A", {"open"});
    host.sim.advance(1);
    ASSERT_EQ(host.publisher->transcript, (Strings{"received", "open", "received"}));
    EXPECT_EQ(host.adapterSaid("B present"), 0);
    EXPECT_TRUE(host.isReady());
    networkReports(host, "B", {"open", "reward", "close"});
    networkReports(host, "A", {"reward", "close"});
    networkReports(host, "B", {"open", "reward", "close"});
    EXPECT_EQ(host.adapterSaid("B present"), 0);
    EXPECT_TRUE(host.isReady());
    host.present();
    EXPECT_EQ(host.adapterSaid("B present"), 1);
    networkReports(host, "B", {"open", "reward", "close"});
    EXPECT_EQ(host.publisher->transcript,
              (Strings{"received", "open", "received", "reward A 1", "close", "open", "reward B 1", "close"}));
    EXPECT_EQ(host.adapterSaid("A present"), 1);
    EXPECT_FALSE(host.isReady());
}

// The same across the two roads: a host that loads while one road's ad is
// on screen, gets the other road's ad and presents it on "received" is
// refused; that ad stays ready and shows once the first has closed.
TEST(RewardWaterfall, AnAdOfOneRoadIsNotPresentedOverAShowingOfTheOther) {
    for (bool ownOverMediated : {true, false}) {
        SCOPED_TRACE(ownOverMediated ? "own ad over a mediated showing" : "mediated ad over an own showing");
        RewardMediationHost host;
        host.adapter("A");
        const auto serveOwn = [&] { host.serve(host.trackedAd(adstest::rewardCreative())); };
        const auto serveMediated = [&] { host.serveDocument(RewardMediationHost::entry("1", "A")); };
        if (ownOverMediated) serveMediated(); else serveOwn();
        ASSERT_TRUE(host.loadAndSettle());
        host.present();
        auto ownScreen = host.shown();
        auto ownPlaying = host.currentInterstitial();
        if (ownOverMediated) {
            EXPECT_EQ(ownScreen, nullptr);
            networkReports(host, "A", {"open"});
        } else {
            ASSERT_NE(ownScreen, nullptr);
        }
        ASSERT_EQ(host.publisher->transcript, (Strings{"received", "open"}));

        if (ownOverMediated) serveOwn(); else serveMediated();
        host.publisher->during = [&] {
            if (host.publisher->transcript.back() == "received")
                host.reward->presentFromRootViewController(host.screen.root);
        };
        ASSERT_TRUE(host.loadAndSettle());
        host.publisher->during = nullptr;
        host.sim.advance(1);
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open", "received"}));
        EXPECT_EQ(host.adapterSaid("A present"), ownOverMediated ? 1 : 0);
        EXPECT_EQ(host.shown(), ownScreen) << "no second screen";
        EXPECT_TRUE(host.isReady());

        if (ownOverMediated) {
            networkReports(host, "A", {"close"});
        } else {
            host.pageOf(ownPlaying, "close", "{}");
        }
        EXPECT_EQ(host.publisher->transcript.back(), "close");
        EXPECT_TRUE(host.isReady());
        host.present();
        EXPECT_FALSE(host.isReady());
        if (ownOverMediated) {
            EXPECT_NE(host.shown(), nullptr);
        } else {
            EXPECT_EQ(host.adapterSaid("A present"), 1);
            networkReports(host, "A", {"open"});
        }
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open", "received", "close", "open"}));
    }
}

// A mediated showing its network neither begins nor ends as it should: the
// adapter throws on present, never opens, or opens and never closes while its
// screen is dismissed by someone else or never shows on the root. The showing
// ends (with the close when the host heard the open), and the library's own
// ad, loaded and presented after a wait, shows; what the network reports for
// the ended showing is not heard. As controls, a network that opened before
// it threw, and one whose screen stays up through a click-through and back,
// still hold the showing until their close; so does one that swaps its
// screen for an end card.
TEST(RewardWaterfall, AShowingItsNetworkNeverBeginsOrEndsGivesWayToTheNextPresent) {
    struct Row {
        const char* name;
        bool throws, opensInside, presentsScreen;
        Strings steps;  // "open", "screen dismissed", "screen swapped", "away and back"
        double wait;    // virtual seconds before the own ad loads
        bool ownShows;
        Strings heard;  // up to the own ad's present
    };
    const std::vector<Row> rows = {
        {"the network throws on present", true, false, false, {}, 0, true, {"received", "received", "open"}},
        {"the network never opens", false, false, false, {}, 120, true, {"received", "received", "open"}},
        {"its screen is dismissed by someone else", false, false, true, {"open", "screen dismissed"}, 10, true,
         {"received", "open", "close", "received", "open"}},
        {"it opens and never shows a screen", false, false, false, {"open"}, 120, true,
         {"received", "open", "close", "received", "open"}},
        {"control: it opens, then throws", true, true, true, {}, 0, false, {"received", "open", "received"}},
        {"control: its screen stays up through a click-through and back", false, false, true,
         {"open", "away and back"}, 120, false, {"received", "open", "received"}},
        {"it swaps its screen for an end card", false, false, true, {"open", "screen swapped"}, 120, false,
         {"received", "open", "received"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RewardMediationHost host;
        auto script = host.adapter("A");
        script->throwsOnPresent = row.throws;
        script->opensInsidePresent = row.opensInside;
        script->presentsScreen = row.presentsScreen;
        host.serveDocument(RewardMediationHost::entry("1", "A"));
        ASSERT_TRUE(host.loadAndSettle());
        host.present();
        EXPECT_EQ(host.adapterSaid("A present"), 1);
        for (const std::string& step : row.steps) {
            if (step == "open") networkReports(host, "A", {"open"});
            if (step == "screen dismissed") host.run([&] { host.screen.root->dismissViewControllerAnimated(false); });
            if (step == "screen swapped") {
                host.sim.advance(10);  // the video is seen up first
                host.run([&] {
                    host.screen.root->dismissViewControllerAnimated(false);
                    host.screen.root->presentViewController(std::make_shared<UIViewController>(), false);
                });
            }
            if (step == "away and back") {
                host.run([&] {
                    auto a = host.made("A");
                    a->connector()->adapterWillLeaveApplication(a);
                    UIApplication::sharedApplication()->simulateEnterBackground();
                });
                host.sim.advance(30);
                host.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); });
            }
            host.sim.advance(10);
        }
        host.sim.advance(row.wait);
        host.serve(host.trackedAd(adstest::rewardCreative()));
        ASSERT_TRUE(host.loadAndSettle());
        host.present();
        Strings heard = row.heard;
        if (row.steps.size() > 1 && row.steps[1] == "away and back") heard.insert(heard.begin() + 2, "leave");
        EXPECT_EQ(host.publisher->transcript, heard);
        EXPECT_EQ(host.shown() != nullptr, row.ownShows);
        EXPECT_EQ(host.isReady(), !row.ownShows);
        if (row.ownShows) {
            // The ended showing's network speaks for nothing on screen.
            networkReports(host, "A", {"open", "reward", "close"});
            EXPECT_EQ(host.publisher->transcript, heard);
            continue;
        }
        networkReports(host, "A", {"reward", "close"});
        if (row.presentsScreen) host.run([&] { host.screen.root->dismissViewControllerAnimated(false); });
        host.sim.advance(1);
        host.present();
        EXPECT_NE(host.shown(), nullptr);
        heard.insert(heard.end(), {"reward A 1", "close", "open"});
        EXPECT_EQ(host.publisher->transcript, heard);
    }
}

// A load of the same network while its own ad is on screen: that network is
// not asked to load over its showing (the load finds no other network), and
// the ad on screen still gives its reward and close.
TEST(RewardWaterfall, ALoadDuringAShowingLeavesTheNetworkOnScreenAlone) {
    RewardMediationHost host;
    host.adapter("A");
    host.serveDocument(RewardMediationHost::entry("1", "A"));
    ASSERT_TRUE(host.loadAndSettle());
    host.present();
    networkReports(host, "A", {"open"});
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.adapterSaid("A request"), 1);
    EXPECT_FALSE(host.isReady());
    networkReports(host, "A", {"reward", "close"});
    host.present();
    EXPECT_EQ(host.adapterSaid("A present"), 1);
    ASSERT_EQ(host.publisher->transcript.size(), 5u);
    EXPECT_EQ(host.publisher->transcript[2].rfind("failed", 0), 0u);
    EXPECT_EQ(host.publisher->transcript[3], "reward A 1");
    EXPECT_EQ(host.publisher->transcript[4], "close");
}

// A network that answers after its time-out is told to stop and dropped: the
// next document that names it sets it up afresh, and the load fills from it.
TEST(RewardWaterfall, ANetworkGivenUpForALateAnswerIsSetUpAfreshByTheNextDocument) {
    RewardMediationHost host;
    auto script = host.adapter("S");
    script->nextLoads = {RAnswer::Silence};
    host.serveDocument(RewardMediationHost::entry("1", "S"), R"({"ad_network_timeout_millis":2000})");
    ASSERT_TRUE(host.loadAndSettle());
    ASSERT_EQ(host.publisher->transcript, Strings{"failed 9"});
    host.run([&] {
        auto s = host.made("S");
        s->connector()->adapterDidReceiveRewardBasedVideoAd(s);
    });
    host.sim.advance(1);
    EXPECT_EQ(host.adapterSaid("S stopBeingDelegate"), 1);
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, (Strings{"failed 9", "received"}));
    EXPECT_EQ(host.adapterSaid("S made"), 2);
    EXPECT_TRUE(host.isReady());
}

// What a reward connector tells its reward ad, written down.
class RecordingConnectorDelegate : public GADMRewardBasedVideoAdConnectorDelegate {
public:
    void connectorDidSetUpRewardBasedVideoAd(const GADMRewardConnectorPtr&) override { heard.push_back("set up"); }
    void connectorDidFailToSetUpRewardBasedVideoAdWithError(const GADMRewardConnectorPtr&, const NSError& e) override {
        heard.push_back("set-up failed " + std::to_string(e.code) + " " + e.localizedDescription());
    }
    void connectorDidReceiveRewardBasedVideoAd(const GADMRewardConnectorPtr&) override { heard.push_back("received"); }
    void connectorDidFailToReceiveRewardBasedVideoAdWithError(const GADMRewardConnectorPtr&, const NSError&) override {
        heard.push_back("failed");
    }
    void connectorDidReceiveClick(const GADMRewardConnectorPtr&) override { heard.push_back("click"); }
    void connectorDidRewardUserWithReward(const GADMRewardConnectorPtr&, const std::shared_ptr<GADAdReward>&) override {
        heard.push_back("reward");
    }
    Strings heard;
};

TEST(RewardWaterfall, AConnectorSetsUpOnlyARewardAdapterOfItsEntryMadeWithEitherInitialiser) {
    RewardMediationHost host;
    auto older = std::make_shared<RecordingRewardAdapterScript>();
    older->transcript = host.transcript;
    auto banner = std::make_shared<RecordingAdapterScript>();
    host.run([&] {
        RecordingRewardAdapter::registerAs(host.device.classRegistry(), "Older", older, false);
        RecordingAdapter::registerAs(host.device.classRegistry(), "Banner", RecordingAdapter::Kind::Current, banner);
    });
    host.run([&] {
        auto config = GADMConfig::initWithAppKeyConfigDict(
            std::nullopt, Value(Dictionary{{"ad_networks", Array{Value(Dictionary{{"id", "1"}, {"adapters", Array{"Older"}}}),
                                                                 Value(Dictionary{{"id", "2"}, {"adapters", Array{"Banner"}}}),
                                                                 Value(Dictionary{{"id", "3"}})}}}));
        ASSERT_TRUE(config);
        ASSERT_EQ(config->adNetworkConfigs().size(), 3u);
        auto delegate = std::make_shared<RecordingConnectorDelegate>();
        auto setUp = [&](const std::shared_ptr<GADMAdNetworkConfig>& entry) {
            auto connector = std::make_shared<GADMRewardBasedVideoAdNetworkConnector>();
            connector->setDelegate(delegate);
            if (entry) connector->setAdNetworkConfig(entry);
            connector->setUpAdapterWithUserID(std::nullopt);
            return connector;
        };
        auto made = setUp(config->adNetworkConfigs()[0]);  // through initWithGADMAdNetworkConnector:
        setUp(config->adNetworkConfigs()[1]);
        setUp(config->adNetworkConfigs()[2]);
        setUp(nullptr);
        EXPECT_EQ(delegate->heard,
                  (Strings{"set-up failed 8 Adapter class doesn't conform to protocol GADMRewardBasedVideoAdNetworkAdapter.",
                           "set-up failed 8 Adapter class is empty.",
                           "set-up failed 7 No network config to initialize adapter."}));
        // A connector keeps its adapter class: an entry of another class is ignored.
        made->setAdNetworkConfig(config->adNetworkConfigs()[1]);
        EXPECT_EQ(made->currentAdapterName(), "Older");
    });
    host.sim.runUntilIdle();
    EXPECT_EQ(*host.transcript, (Strings{"Older made", "Older set up (none)", "Older stopBeingDelegate"}));
    EXPECT_TRUE(banner->transcript->empty());
}

}  // namespace
