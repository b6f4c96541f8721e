/*
 * Drives the ad mediation waterfall from a served configuration document to the owner's final
 * callback, under a simulated clock. In the server-driven tests, scripted adapters are registered
 * and the document is served before the load starts, since the load then works through the
 * document's entries in order. What happened is read back from the adapter transcript, the owner's
 * transcript, the pings and the slot's state. Calls into the slot or its manager go through the
 * host's run. The later tests hold on to connectors, managers or completions in order to fire them
 * after a time-out or a cancel, when they must have no effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ads/measurement/GADCSI.h"
#include "ads/mediation/GADMAdNetworkConnector.h"
#include "ads/mediation/GADMediatedAd.h"
#include "platform/dispatch/DispatchQueue.h"
#include "ads/mediation/GADMConfig.h"
#include "tests/ads/mediation/MediationHost.h"

namespace {

using Answer = RecordingAdapterScript::Answer;
using Strings = std::vector<std::string>;

// Builds one waterfall entry by plain concatenation, without escaping, so both arguments must be
// free of quotes and backslashes. ("1", "A") gives {"id":"1","adapters":["A"]}.
std::string networkEntry(const std::string& id, const std::string& adapter) {
    return R"({"id":")" + id + R"(","adapters":[")" + adapter + R"("]})";
}

// The settings are pasted in as raw JSON, so a caller can pass odd values such as a string where a
// number belongs. Entries keep their order, which is the order the networks are asked in; a comma
// goes before each entry except the first, and no entries give an empty array.
std::string mediationDocument(const std::vector<std::string>& entries, const std::string& settings = "{}") {
    std::string list;
    for (const auto& e : entries) list += (list.empty() ? "" : ",") + e;
    return R"({"ad_type":"banner","settings":)" + settings + R"(,"ad_networks":[)" + list + "]}";
}

// Runs each row of a table through a load on a fresh host. A row ends in one of two ways: finished
// with one impression ping, or an error with one no-fill ping. The row's exit codes are compared
// with the aec parameter of that ping, one code per entry tried, in order.
TEST(Waterfall, EachRoadEndsWithItsCodeExitCodesAndTime) {
    struct Road {
        const char* name;
        // Adapters that exist as classes. An entry naming an adapter absent from this list, such
        // as Missing, has no class to make and costs exit code 4.
        std::vector<std::pair<std::string, Answer>> adapters;
        std::vector<std::string> entries;
        std::string settings = "{}";
        const char* connector = "GADMAdNetworkConnectorBanner";
        // kFinished marks a row that must deliver; another value is the code of the error the
        // owner must get. In the table, 8 means no connector could be made and 9 means the
        // waterfall ran out of networks.
        long code = kFinished;
        const char* exitCodes = "";  // of the impression ping, or of the no-fill ping
        double seconds = 0;          // virtual time from the load to its end, to the tenth
    };
    // An error from a foreign domain is told apart from the scripted default: it yields exit code
    // 2 where the default error yields 1.
    const NSError otherError = NSError::make("other.network", 3, "broken");
    // Exit codes read left to right along the entries: "4,0" is a missing class followed by a
    // delivery, "3,0" a time-out followed by a delivery. The time-out is 10 s when the setting is
    // absent or not a number, 2500 ms gives 2.5 s, and 1e12 ms is cut to 60 s.
    const std::vector<Road> roads = {
        {"deliver", {{"A", Answer::View}}, {networkEntry("1", "A")}, "{}", "GADMAdNetworkConnectorBanner", kFinished, "0"},
        {"no class, then deliver", {{"A", Answer::View}}, {networkEntry("0", "Missing"), networkEntry("1", "A")}, "{}",
         "GADMAdNetworkConnectorBanner", kFinished, "4,0"},
        {"no-fill twice", {{"A", Answer::Error}, {"B", Answer::Error}}, {networkEntry("1", "A"), networkEntry("2", "B")}, "{}",
         "GADMAdNetworkConnectorBanner", 9, "1,1"},
        {"an error, then deliver", {{"E", Answer::Error}, {"A", Answer::View}}, {networkEntry("1", "E"), networkEntry("2", "A")},
         "{}", "GADMAdNetworkConnectorBanner", kFinished, "2,0"},
        {"silence until the default time-out", {{"S", Answer::Silence}}, {networkEntry("1", "S")}, "{}",
         "GADMAdNetworkConnectorBanner", 9, "3", 10.0},
        {"silence until a configured time-out", {{"S", Answer::Silence}}, {networkEntry("1", "S")},
         R"({"ad_network_timeout_millis":2500})", "GADMAdNetworkConnectorBanner", 9, "3", 2.5},
        {"silence, then deliver", {{"S", Answer::Silence}, {"A", Answer::View}}, {networkEntry("1", "S"), networkEntry("2", "A")},
         R"({"ad_network_timeout_millis":2500})", "GADMAdNetworkConnectorBanner", kFinished, "3,0", 2.5},
        // However long the server says, a network that never answers is given up.
        {"silence under a time-out of 1e12 ms", {{"S", Answer::Silence}}, {networkEntry("1", "S")},
         R"({"ad_network_timeout_millis":1e12})", "GADMAdNetworkConnectorBanner", 9, "3", 60.0},
        {"silence under a time-out that is no number", {{"S", Answer::Silence}}, {networkEntry("1", "S")},
         R"({"ad_network_timeout_millis":"abc"})", "GADMAdNetworkConnectorBanner", 9, "3", 10.0},
        {"no connector class", {{"A", Answer::View}}, {networkEntry("1", "A")}, "{}", "NoSuchConnector", 8, ""},
        {"a connector class that cannot be made so", {{"A", Answer::View}}, {networkEntry("1", "A")}, "{}", "UIView", 8, ""},
        {"nothing to ask", {}, {networkEntry("0", "Missing")}, "{}", "GADMAdNetworkConnectorBanner", 9, "4"},
    };
    // A host per row keeps the counts below exact: one finish or one no-fill ping can come from
    // this load alone.
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        MediationHost host;
        for (const auto& [name, answer] : road.adapters) {
            auto script = host.adapter(name, answer);
            if (name == "E") script->error = otherError;
        }
        host.run([&] { host.owner->connectorClass = road.connector; });
        host.serveMediation(mediationDocument(road.entries, road.settings));
        host.load();
        // The fetch takes no virtual time; from here on only time-outs do.
        ASSERT_TRUE(host.sim.runUntil([&] { return host.owner->ended() || !host.adapterTranscript->empty(); }, 5));
        // The clock starts at the first adapter activity, or at the end of the load when no
        // adapter is ever made, as in the "nothing to ask" row.
        const double start = host.sim.now();
        // The limit of 70 s must stay above the longest row, the 60 s cap, or that row would fail
        // here instead of at the time comparison.
        ASSERT_TRUE(host.sim.runUntil([&] { return host.owner->ended(); }, 70));
        const double end = host.sim.now();
        // Lets work still queued after the end run, so that a ping sent late, or sent twice, is
        // seen by the counts below. The end time was taken before this.
        host.sim.runUntilIdle();
        EXPECT_NEAR(end - start, road.seconds, 0.05);
        if (road.code == kFinished) {
            EXPECT_EQ(host.owner->finished, 1);
            EXPECT_EQ(host.state(), 6);
            const Strings impressions = host.pings("/imp");
            ASSERT_EQ(impressions.size(), 1u);
            EXPECT_EQ(MediationHost::queryValue(impressions[0], "aec"), road.exitCodes);
            EXPECT_TRUE(host.pings("/nofill").empty());
        } else {
            ASSERT_TRUE(host.owner->lastError);
            EXPECT_EQ(host.owner->lastError->code, road.code);
            const Strings noFill = host.pings("/nofill");
            ASSERT_EQ(noFill.size(), 1u);
            // With no connector no network was tried, so there are no codes to fill in and the
            // ping goes out with its @gw_aec@ placeholder unreplaced.
            if (*road.exitCodes) {
                EXPECT_EQ(MediationHost::queryValue(noFill[0], "aec"), road.exitCodes);
            } else {
                EXPECT_EQ(MediationHost::queryValue(noFill[0], "aec"), "@gw_aec@");
            }
            EXPECT_EQ(MediationHost::queryValue(noFill[0], "ad_loc"), "unit");
        }
        // A silent network is told to stop when it is given up.
        if (host.scripts.count("S")) {
            EXPECT_TRUE(host.asked("S stopBeingDelegate"));
        }
    }
}

}  // namespace

namespace {

// The connector the manager is asking now (the test keeps it, as a late
// network's connector would be kept by its SDK).
std::shared_ptr<GADMAdNetworkConnector> asking(MediationHost& host) {
    std::shared_ptr<GADMAdNetworkConnector> c;
    // The pointer is shared, so the connector outlives the manager's own interest in it. Call this
    // while a network is being asked, before the time-out or cancel under test.
    host.run([&] { c = host.slot->mediationManager()->requestingConnector(); });
    return c;
}

// A late success and a late failure are both sent through the old connector, once after the
// waterfall has moved on to T and once after a cancel. Neither may reach the owner or change the
// outcome.
TEST(Waterfall, LateAnswersAfterATimeOutOrACancelChangeNothing) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "time-out");
        MediationHost host;
        host.adapter("S", Answer::Silence);
        host.adapter("T", Answer::Silence);
        host.serveMediation(mediationDocument({networkEntry("1", "S"), networkEntry("2", "T")}, R"({"ad_network_timeout_millis":2500})"));
        host.load();
        ASSERT_TRUE(host.sim.runUntil([&] { return host.asked("S banner 320x50"); }, 5));
        auto late = asking(host);
        auto adapter = host.made("S");
        ASSERT_TRUE(late && adapter);
        if (cancel) {
            host.run([&] { host.slot->cancelLoad(); });
        } else {
            // Just past S's time-out of 2.5 s, and well before T's own at 5.0 s, so T is the
            // network being asked when S answers late.
            host.sim.advance(2.6);
            ASSERT_TRUE(host.asked("T banner 320x50"));
        }
        // Copied after the cancel or the time-out, so whatever those report themselves belongs to
        // the baseline and just the late answers can make a difference.
        const Strings before = host.owner->transcript;
        host.run([&] {
            late->adapterDidReceiveAdView(adapter, nullptr);
            late->adapterDidFailAd(adapter, NSError::make("n", 1, "x"));
        });
        host.sim.runUntilIdle();
        EXPECT_EQ(host.owner->transcript, before);
        EXPECT_NE(host.state(), 6);
        EXPECT_TRUE(host.asked("S stopBeingDelegate"));
        // After a cancel nothing asks further.
        if (cancel) {
            // Far longer than the 2.5 s time-out: if the cancel had left S's timer running, it
            // would fire within this span and T would be made.
            host.sim.advance(30);
            EXPECT_FALSE(host.asked("T made"));
            EXPECT_EQ(host.owner->transcript, before);
        }
    }
}

// Covers mismatches between the type the slot requests and the type the document declares. Banner
// against interstitial is refused with code 10 before an adapter is made, while a different banner
// size or an unknown type string falls back to the requested type and delivers.
TEST(Waterfall, TheConfigurationMustSuitTheRequestedType) {
    struct Case {
        const char* name;
        std::string adType;  // of the document
        bool interstitialSlot;
        long code;
        std::string message;
        // The transcript line that must appear, or null when adapter A must not even be made.
        const char* asked;
    };
    const std::vector<Case> cases = {
        {"interstitial asked, banner configured", "banner", true, 10,
         "Unable to request an interstitial when mediation configuration was for kGADAdSizeBanner.", nullptr},
        {"banner asked, interstitial configured", "interstitial", false, 10,
         "Unable to request kGADAdSizeBanner when mediation configuration was for an interstitial.", nullptr},
        {"another banner size: the requested one", "mrec", false, kFinished, "", "A banner 320x50"},
        {"an unknown type becomes the requested one", "Banner", false, kFinished, "", "A banner 320x50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediationHost host;
        host.adapter("A", Answer::View);
        host.adapter("I", Answer::Interstitial);
        if (c.interstitialSlot) {
            // The slot's type and the connector class are switched together before the load, as
            // the slot otherwise requests a banner.
            host.run([&] {
                host.slot->setAdType(GADAdType::initForInterstitial());
                host.owner->connectorClass = "GADMAdNetworkConnectorInterstitial";
            });
        }
        host.serveMediation(R"({"ad_type":")" + c.adType + R"(","ad_networks":[{"id":"1","adapters":["A"]}]})");
        ASSERT_TRUE(host.loadAndSettle());
        if (c.code == kFinished) {
            EXPECT_EQ(host.owner->finished, 1);
        } else {
            ASSERT_TRUE(host.owner->lastError);
            EXPECT_EQ(host.owner->lastError->code, c.code);
            EXPECT_EQ(host.owner->lastError->localizedDescription(), c.message);
        }
        // One comparison covers both directions: with a line given it must be present, and with
        // null the lookup is for "A made", which must be absent.
        EXPECT_EQ(host.asked(c.asked ? c.asked : "A made"), c.asked != nullptr);
    }
    // The checks the server cannot reach, in their order.
    MediationHost host;
    // These calls skip the server, because a served document ends with some ad type filled in.
    // Each step repairs what the previous one tripped over: a null requested type gives code 0,
    // then a null configured type gives 7, then an invalid size gives 10.
    host.run([&] {
        auto config = GADMConfig::initWithAppKeyConfigDict("unit", Value(Dictionary{{"ad_networks", Array{}}}));
        host.slot->requestAdWithTypeMediationConfig(nullptr, config);
        EXPECT_EQ(host.owner->lastError->code, 0);
        EXPECT_EQ(host.owner->lastError->localizedDescription(), "Invalid requested GADAdType: (null).");
        config->setAdType(nullptr);
        host.slot->requestAdWithTypeMediationConfig(GADAdType::initWithAdSize(kGADAdSizeBanner), config);
        EXPECT_EQ(host.owner->lastError->code, 7);
        EXPECT_EQ(host.owner->lastError->localizedDescription(), "Invalid mediation configuration GADAdType: (null).");
        config->setAdType(GADAdType::initWithAdSize(kGADAdSizeBanner));
        // The consistency check reports to the owner by itself as well as returning false, which
        // is why the owner's last error changes without a request being made.
        EXPECT_FALSE(host.slot->hasConsistentMediationConfigForAdType(GADAdType::initWithAdSize(kGADAdSizeInvalid)));
        EXPECT_EQ(host.owner->lastError->code, 10);
        EXPECT_EQ(host.owner->lastError->localizedDescription(),
                  "Unable to request ad with invalid size: " + GADAdSizeDescription(kGADAdSizeInvalid) + ".");
    });
    bool warned = false;
    MediationHost unknown;
    unknown.adapter("A", Answer::View);
    // Here ad_type is a number instead of a string. The load must still settle, and the reset to a
    // banner is announced on the console.
    unknown.serveMediation(R"({"ad_type":7,"ad_networks":[{"id":"1","adapters":["A"]}]})");
    ASSERT_TRUE(unknown.loadAndSettle());
    for (const auto& line : unknown.console())
        if (line == "<Vozodo> Warning: mediated ad type is unknown or invalid. Resetting type to GADAdType banner with "
                    "size: kGADAdSizeBanner.")
            warned = true;
    EXPECT_TRUE(warned);
}

TEST(Waterfall, AWaterfallOfSevenSilentNetworksRunsPastTheSlotsAnswerTimeUncut) {
    MediationHost host;
    host.adapter("S", Answer::Silence);
    // The same entry seven times: duplicates are not merged, so each is asked and runs into the
    // default time-out, 7 × 10 s = 70 s in total, with seven codes of 3 in the ping.
    host.serveMediation(mediationDocument(std::vector<std::string>(7, networkEntry("1", "S"))));
    host.load();
    ASSERT_TRUE(host.sim.runUntil([&] { return host.asked("S banner 320x50"); }, 5));
    const double start = host.sim.now();
    ASSERT_TRUE(host.sim.runUntil([&] { return host.owner->ended(); }, 90));
    EXPECT_NEAR(host.sim.now() - start, 70.0, 0.1);
    ASSERT_TRUE(host.owner->lastError);
    EXPECT_EQ(host.owner->lastError->code, 9);
    EXPECT_EQ(MediationHost::queryValue(host.pings("/nofill").at(0), "aec"), "3,3,3,3,3,3,3");
}

// A network given up (silent until its time-out, or failed) hears
// stopBeingDelegate once, and before the next network is asked.
TEST(Waterfall, AGivenUpNetworkIsToldToStopOnceBeforeTheNextIsAsked) {
    for (const Answer givenUp : {Answer::Silence, Answer::Error}) {
        SCOPED_TRACE(givenUp == Answer::Silence ? "timed out" : "failed");
        MediationHost host;
        host.adapter("G", givenUp);
        host.adapter("A", Answer::View);
        host.serveMediation(mediationDocument({networkEntry("1", "G"), networkEntry("2", "A")},
                                              R"({"ad_network_timeout_millis":2500})"));
        ASSERT_TRUE(host.loadAndSettle());
        // Passes the 2.5 s at which G's timer would have fired, so a timer left alive after G
        // failed would show up as a second stop in the transcript.
        host.sim.advance(5);
        EXPECT_EQ(host.owner->finished, 1);
        // The whole transcript is compared, which fixes the order and the count at once, and also
        // shows that the delivering network is not told to stop.
        EXPECT_EQ(*host.adapterTranscript,
                  (Strings{"G made", "G banner 320x50", "G stopBeingDelegate", "A made", "A banner 320x50"}));
    }
}

// A network that delivered stays connected while its ad is shown, so it hears nothing at the end
// of the load. Each of the three ways to drop the ad must then tell it to stop exactly once.
TEST(Waterfall, TheShownNetworkIsToldToStopByANewLoadACancelAndTheSlotsRelease) {
    for (const char* end : {"new load", "cancel", "release"}) {
        SCOPED_TRACE(end);
        MediationHost host;
        host.adapter("A", Answer::View);
        host.serveMediation(mediationDocument({networkEntry("1", "A")}));
        ASSERT_TRUE(host.loadAndSettle());
        ASSERT_FALSE(host.asked("A stopBeingDelegate"));
        host.run([&] {
            // The end is a C string, so it is wrapped in std::string to compare the text and not
            // the pointers.
            if (std::string(end) == "new load") host.slot->loadRequest(nullptr);
            if (std::string(end) == "cancel") host.slot->cancelLoad();
            if (std::string(end) == "release") host.slot.reset();
        });
        host.sim.runUntilIdle();
        EXPECT_EQ(std::count(host.adapterTranscript->begin(), host.adapterTranscript->end(), "A stopBeingDelegate"), 1);
    }
}

TEST(Waterfall, ALoadMedReportNamesTheNetworkThatDeliveredAndThoseThatFailed) {
    MediationHost host;
    // Comes before the load, so that the load is already running with timing reports on when its
    // recorder is created.
    host.relaunchReportingTimings();
    host.adapter("E", Answer::Error);
    host.adapter("A", Answer::View);
    host.serveMediation(mediationDocument({networkEntry("1", "E"), networkEntry("2", "A")}));
    ASSERT_TRUE(host.loadAndSettle());
    host.run([&] {
        auto recorder = GADCSI::sharedInstance()->timeRecorderForAction("load_med");
        // A fatal assertion inside the block returns from the block alone; it still keeps the
        // lines below from using a null recorder.
        ASSERT_TRUE(recorder);
        const Value parameters(recorder->customizedParameters());
        // rfind with position 0 is a prefix test: the value must begin with the adapter's name and
        // a dot, and what follows the dot is left unchecked because it can vary.
        EXPECT_EQ(parameters["mediation_network_succeed"].stringValue().rfind("A.", 0), 0u) << parameters.description();
        EXPECT_EQ(parameters["mediation_networks_fail"].stringValue().rfind("E.", 0), 0u);
        // The manager's list of failures must be empty once the report has been made, so that they
        // are not counted again in a later one.
        EXPECT_TRUE(host.slot->mediationManager()->failedAdapterNamesAndDurations().empty());
    });
}

TEST(Waterfall, ARequestQueuedFromAnotherThreadIsVoidAfterACancel) {
    MediationHost host;
    host.adapter("S", Answer::Silence);
    host.adapter("A", Answer::View);
    host.serveMediation(mediationDocument({networkEntry("1", "S"), networkEntry("2", "A")}));
    host.load();
    ASSERT_TRUE(host.sim.runUntil([&] { return host.asked("S banner 320x50"); }, 5));
    host.run([&] {
        auto manager = host.slot->mediationManager();
        // dispatch_sync returns when the worker's block has run, so the request is known to be
        // queued before the cancel. It cannot run in between, because this block still occupies
        // the main queue.
        dispatch_sync(dispatch_get_global_queue(0), [manager] { manager->makeAdRequest(); });
        EXPECT_FALSE(host.asked("A made"));  // queued on the main queue
        manager->cancel();
    });
    // Now the queued request gets its turn and must find itself void. The owner's transcript then
    // shows neither a failure nor a delivery.
    host.sim.runUntilIdle();
    EXPECT_FALSE(host.asked("A made"));
    EXPECT_EQ(host.owner->transcript, (Strings{"will load", "mediated response"}));
}

// A native network's answer, as the native connector hands it to the manager.
struct NativeAnswer {
    // Brings a load to the point where S has answered with a native ad and the owner's hook holds
    // the completion. The hook captures this, so the object must stay where it was constructed
    // while the hook can be called, and the host must outlive it. S is scripted silent so that the
    // answer comes from here alone.
    explicit NativeAnswer(MediationHost& host) : host(host) {
        host.adapter("S", Answer::Silence);
        host.adapter("A", Answer::View);
        host.run([&] {
            host.owner->processMediatedAd = [this](const std::shared_ptr<GADMediatedAd>& ad, auto done) {
                mediated = ad;
                completions.push_back(std::move(done));
            };
        });
        host.serveMediation(mediationDocument({networkEntry("1", "S"), networkEntry("2", "A")}));
        host.load();
        // The result is not checked here, since fatal gtest assertions cannot be used in a
        // constructor. If S was not reached, the completions stay empty and the callers fail on
        // that.
        host.sim.runUntil([&] { return host.asked("S banner 320x50"); }, 5);
        host.run([&] {
            auto connector = host.slot->mediationManager()->requestingConnector();
            auto ad = std::make_shared<GADMediatedNativeAd>();
            ad->setAdNetworkClassName("S");
            host.slot->mediationManager()->adRequestReturnsFromConnectorWithMediatedAd(connector, ad);
        });
    }
    // No error means the format accepted the ad; an error means it refused it. An index without a
    // completion throws from at().
    void complete(std::size_t index, std::optional<NSError> error) {
        host.run([&] { completions.at(index)(error); });
        host.sim.runUntilIdle();
    }
    MediationHost& host;
    std::shared_ptr<GADMediatedAd> mediated;
    // Completions stay in the list after being called, so a test can call the same one twice.
    std::vector<std::function<void(const std::optional<NSError>&)>> completions;
};

// An accepted ad finishes the load under S and leaves A unasked. A refused one sends the waterfall
// on to A, after which S's completion has no further say.
TEST(Waterfall, ANativeAdIsValidOnceItsFormatTakesItOverAndTheNextEntryIsAskedOtherwise) {
    {
        MediationHost host;
        NativeAnswer native(host);
        ASSERT_EQ(native.completions.size(), 1u);
        native.complete(0, std::nullopt);
        EXPECT_EQ(host.owner->finished, 1);
        EXPECT_EQ(host.state(), 6);
        host.run([&] { EXPECT_EQ(host.slot->adNetworkClassName(), "S"); });
        // The impression of a native ad is reported through the ad object itself, and must lead to
        // exactly one ping.
        host.run([&] { native.mediated->reportImpression(); });
        EXPECT_EQ(host.pings("/imp").size(), 1u);
        EXPECT_FALSE(host.asked("A made"));
    }
    {
        MediationHost host;
        NativeAnswer native(host);
        native.complete(0, NSError::make("format", 1, "unusable"));
        EXPECT_TRUE(host.asked("A banner 320x50"));
        host.sim.runUntil([&] { return host.owner->ended(); }, 5);
        EXPECT_EQ(host.owner->finished, 1);
        // A second call of the same completion is ignored.
        native.complete(0, std::nullopt);
        EXPECT_EQ(host.owner->finished, 1);
        // Had the repeated completion been honoured, the slot would now name S in place of A.
        host.run([&] { EXPECT_EQ(host.slot->adNetworkClassName(), "A"); });
    }
}

TEST(Waterfall, ANativeCompletionAfterACancelIsIgnored) {
    // Both forms are needed because they would do different harm after a cancel: a success could
    // mark the slot as ready with state 6, and an error could make the waterfall ask A.
    for (const bool withError : {false, true}) {
        SCOPED_TRACE(withError ? "with an error" : "without");
        MediationHost host;
        NativeAnswer native(host);
        host.run([&] { host.slot->cancelLoad(); });
        // Taken after the cancel, so the comparison isolates what the completion adds.
        const Strings before = host.owner->transcript;
        native.complete(0, withError ? std::optional<NSError>(NSError::make("f", 1, "x")) : std::nullopt);
        EXPECT_EQ(host.owner->transcript, before);
        EXPECT_FALSE(host.asked("A made"));
        EXPECT_NE(host.state(), 6);
    }
}

}  // namespace
