/*
 * Exercises the connectors that stand between a network's adapter and the ad slot: adapter reports
 * go in, and owner events, full-screen notifications and impression or click pings come out. Four
 * of the tests load an ad through ConnectorHost and then play a table of reports with expectHeard.
 * The rows of a table run in order on one host, so an open screen or a click already counted
 * carries over, and moving a row can change what later rows hear. Others use the plain
 * MediationHost, either building connectors straight from a configuration or loading a slot to
 * look at its network extras.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/foundation/GADRequestError.h"
#include "ads/formats/GADAdLoaderConfiguration.h"
#include "ads/formats/GADAdLoaderOptions.h"
#include "ads/formats/GADMediatedNativeAdInterface.h"
#include "ads/mediation/GADMAdNetworkConnector.h"
#include "ads/mediation/GADMAdNetworkConnectorNativeAd.h"
#include "ads/mediation/GADMediatedAd.h"
#include "ads/mediation/GADMConfig.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIApplication.h"
#include "tests/ads/mediation/MediationHost.h"
#include "tests/support/RecordingConnector.h"

namespace {

using Answer = RecordingAdapterScript::Answer;
using Strings = std::vector<std::string>;
using Call = std::function<void(GADMAdNetworkConnectorInterface&, const GADMAdapterPtr&)>;

// A host whose owner's transcript also lists the full-screen notifications.
// A network's native ad: no more than the interface.
class BareNetworkNativeAd : public NSObject, public GADMediatedNativeAdInterface {
public:
    // With no delegate and no extra assets, this ad shows that the native connector's impression
    // and click pings need neither from the network.
    std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const override { return nullptr; }
    Dictionary extraAssets() const override { return {}; }
};

enum class ConnectorKind { Banner, Interstitial, Native };

// Prepares a slot, its owner and one scripted adapter "A" for the chosen kind, but does not load:
// a test calls loadAndSettle before its first report. Banner needs no settings in the first block,
// since it runs with what MediationHost sets up. The callbacks below capture this, so a host has
// to stay where it was constructed.
struct ConnectorHost : MediationHost {
    explicit ConnectorHost(ConnectorKind kind) {
        const bool interstitial = kind == ConnectorKind::Interstitial;
        run([&] {
            if (interstitial) {
                slot->setAdType(GADAdType::initForInterstitial());
                owner->connectorClass = "GADMAdNetworkConnectorInterstitial";
                owner->ownerAdType = 2;
            }
            if (kind == ConnectorKind::Native) {
                // The owner stands in for the format object and takes each ad over.
                owner->connectorClass = "GADMAdNetworkConnectorNativeAd";
                owner->processMediatedAd = [this](const std::shared_ptr<GADMediatedAd>& ad, auto done) {
                    mediated = ad;
                    // Finishing without an error lets the load complete, and the native test then
                    // hears "finished" right after "process mediated ad".
                    done(std::nullopt);
                };
            }
            // The observers write into the owner's transcript, so the order of a notification and
            // the matching owner event can be checked, for instance the dismiss notification
            // before "did dismiss".
            for (const auto& name : {kAdModalViewControllerWillPresentFullScreen, kAdModalViewControllerDidDismissFullScreen})
                tokens.push_back(NSNotificationCenter::defaultCenter().addObserverForName(
                    name, nullptr, nullptr, [this, name](const NSNotification&) { owner->transcript.push_back(name); }));
        });
        // nativeAd has a default initialiser and so already exists here; the script hands out this
        // very object, which lets the native test compare pointers.
        if (kind == ConnectorKind::Native)
            adapter("A", Answer::NativeAd, [&](RecordingAdapterScript& s) { s.nativeAd = nativeAd; });
        else
            adapter("A", interstitial ? Answer::Interstitial : Answer::View);
        // The native kind is served as "banner" too. What makes it native is the connector class
        // set on the owner, not the ad type in the response.
        serveMediation(std::string(R"({"ad_type":")") + (interstitial ? "interstitial" : "banner") +
                       R"(","ad_networks":[{"id":"1","adapters":["A"]}]})");
    }
    // What the owner hears and the pings that go out for one report of the adapter.
    Strings report(const Call& call) {
        // Pings accumulate over the host's life, so the counts before the call mark where this
        // report's own pings begin. With two impressions logged earlier, only a third one is added
        // to the result.
        const std::size_t imp = pings("/imp").size(), clk = pings("/clk").size();
        owner->transcript.clear();
        run([&] {
            // The report goes through the connector that the made adapter itself holds, the way a
            // network would send it. Rows that need no connector simply ignore both arguments.
            auto adapter = made("A");
            call(*adapter->connector(), adapter);
        });
        Strings heard = owner->transcript;
        // Pings are appended after the owner's events, impressions before clicks, whatever order
        // they were sent in. A row therefore tells which pings went out, not when.
        for (std::size_t i = imp; i < pings("/imp").size(); ++i) heard.push_back("impression ping");
        for (std::size_t i = clk; i < pings("/clk").size(); ++i) heard.push_back("click ping");
        return heard;
    }
    std::vector<std::shared_ptr<NSObject>> tokens;
    std::shared_ptr<BareNetworkNativeAd> nativeAd = std::make_shared<BareNetworkNativeAd>();
    std::shared_ptr<GADMediatedAd> mediated;  // what the native connector handed over
};

// One report of the adapter per row, and what the owner and the ping log heard of it.
struct ReportRow {
    const char* name;
    // The adapter is passed along because a connector compares it with its own; the rows named
    // "from another adapter" pass nullptr instead and must be ignored.
    Call call;
    Strings heard;
};

void expectHeard(ConnectorHost& host, const std::vector<ReportRow>& rows) {
    for (const ReportRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(host.report(row.call), row.heard);
    }
}

const std::string kWillPresent = kAdModalViewControllerWillPresentFullScreen;
const std::string kDidDismiss = kAdModalViewControllerDidDismissFullScreen;

TEST(Connectors, ABannerConnectorTurnsEachReportIntoTheSlotsEventsAndPings) {
    ConnectorHost host(ConnectorKind::Banner);
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.owner->transcript, (Strings{"will load", "mediated response", "view", "finished"}));
    // The network's code is 2, yet the rows below expect "failed 3": after a refresh the owner
    // hears the content failure, not the network's own error.
    const NSError error = NSError::make("n", 2, "x");
    // Opening a screen counts as the ad's click, so the ping goes out with the first will-present
    // and will-leave adds none. The network's refresh then brings a new ad with an impression of
    // its own, and the next click pings again.
    expectHeard(host, {
        {"will present", [](auto& c, auto& a) { c.adapterWillPresentFullScreenModal(a); },
         {kWillPresent, "will present", "click ping"}},
        {"will dismiss", [](auto& c, auto& a) { c.adapterWillDismissFullScreenModal(a); }, {"will dismiss"}},
        {"did dismiss", [](auto& c, auto& a) { c.adapterDidDismissFullScreenModal(a); }, {kDidDismiss, "did dismiss"}},
        // One click ping per ad.
        {"will leave", [](auto& c, auto& a) { c.adapterWillLeaveApplication(a); }, {"will leave"}},
        {"interstitial reports", [](auto& c, auto& a) {
             // Reports that belong to interstitial or native ads have no effect on a banner
             // connector, so four calls in one row may leave the transcript empty.
             c.adapterDidReceiveInterstitial(a);
             c.adapterWillPresentInterstitial(a);
             c.adapterDidDismissInterstitial(a);
             c.adapterDidReceiveMediatedNativeAd(a, nullptr);
         }, {}},
        {"a view from another adapter", [](auto& c, auto&) { c.adapterDidReceiveAdView(nullptr, nullptr); }, {}},
        {"a failure from another adapter", [error](auto& c, auto&) { c.adapterDidFailAd(nullptr, error); }, {}},
        {"the network refreshes",
         [](auto& c, auto& a) { c.adapterDidReceiveAdView(a, std::make_shared<UIView>(CGRectMake(0, 0, 320, 50))); },
         {"view", "finished", "impression ping"}},
        {"a click on the new ad", [](auto& c, auto& a) { c.adapterClickDidOccurInBanner(a, nullptr); }, {"click ping"}},
        // A refresh with nothing to show is that network's failure, after the
        // refresh mark: the content failure, no view, no impression ping.
        {"the network refreshes with no view", [](auto& c, auto& a) { c.adapterDidReceiveAdView(a, nullptr); },
         {"failed 3"}},
        // A failed refresh: the content failure after the refresh mark; the waterfall does not go on.
        {"the refresh fails", [error](auto& c, auto& a) { c.adapterDidFailAd(a, error); }, {"failed 3"}},
    });
    // Two failed refreshes came after the good one, yet the slot still counts as refreshed and
    // keeps "A" as its network.
    host.run([&] {
        EXPECT_TRUE(host.slot->hasAutoRefreshed());
        EXPECT_EQ(host.slot->adNetworkClassName(), "A");
    });
    EXPECT_EQ(host.adapterTranscript->size(), 2u);  // made, asked: nobody asked a next entry
}

TEST(Connectors, AnInterstitialConnectorShowsItsScreenAndPingsAtPresentation) {
    ConnectorHost host(ConnectorKind::Interstitial);
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.owner->transcript, (Strings{"will load", "mediated response", "finished"}));
    EXPECT_TRUE(host.asked("A interstitial"));
    // Loading an interstitial is not yet an impression. The ping is expected with the will-present
    // report in the table below.
    EXPECT_TRUE(host.pings("/imp").empty());
    host.run([&] {
        EXPECT_EQ(host.slot->adNetworkClassName(), "A");
        // Presenting has to come before the table: a will-present report outside a showing is
        // dropped, as the next test checks.
        host.slot->presentMediatedInterstitialFromRootViewController(nullptr);
    });
    EXPECT_TRUE(host.asked("A present"));
    expectHeard(host, {
        {"will present", [](auto& c, auto& a) { c.adapterWillPresentInterstitial(a); },
         {kWillPresent, "will present", "impression ping"}},
        {"a click", [](auto& c, auto& a) { c.adapterDidGetAdClick(a); }, {"click ping"}},
        {"will leave", [](auto& c, auto& a) { c.adapterWillLeaveApplication(a); }, {"will leave"}},
        {"banner reports", [](auto& c, auto& a) {
             // The interstitial's screen is up here, so a connector that took the banner's dismiss
             // report as its own would end the showing. The last row shows that it is still open.
             c.adapterWillPresentFullScreenModal(a);
             c.adapterDidDismissFullScreenModal(a);
             c.adapterClickDidOccurInBanner(a, nullptr);
             c.adapterDidReceiveAdView(a, nullptr);
         }, {}},
        // Dismissed without a will-dismiss report: the slot still hears both, in order.
        {"did dismiss alone", [](auto& c, auto& a) { c.adapterDidDismissInterstitial(a); },
         {"will dismiss", kDidDismiss, "did dismiss"}},
    });
}

// The slot may present its mediated interstitial again after a showing has
// ended: each showing passes on one screen of each kind with its impression
// ping, and reports outside a showing reach nobody.
TEST(Connectors, AnInterstitialConnectorPassesOnOneScreenPerShowing) {
    ConnectorHost host(ConnectorKind::Interstitial);
    ASSERT_TRUE(host.loadAndSettle());
    // Wrapped as a row's call, so presenting happens between reports on the same host; the
    // connector and adapter arguments are not needed.
    auto present = [&host](auto&, auto&) { host.slot->presentMediatedInterstitialFromRootViewController(nullptr); };
    auto willPresent = [](auto& c, auto& a) { c.adapterWillPresentInterstitial(a); };
    auto willDismiss = [](auto& c, auto& a) { c.adapterWillDismissInterstitial(a); };
    auto didDismiss = [](auto& c, auto& a) { c.adapterDidDismissInterstitial(a); };
    const Strings presented = {kWillPresent, "will present", "impression ping"};
    // Follows one connector through two showings. Before the present, reports are dropped; during
    // a showing the first report of each kind passes and its repeat does not; after did-dismiss
    // even will-present is silent until the next present. The second showing pings an impression
    // again, although the ad is the same.
    expectHeard(host, {
        {"will present before the present", willPresent, {}},
        {"did dismiss before the present", didDismiss, {}},
        {"the present", present, {}},
        {"will present", willPresent, presented},
        {"will present again", willPresent, {}},
        {"will dismiss", willDismiss, {"will dismiss"}},
        {"will dismiss again", willDismiss, {}},
        {"did dismiss", didDismiss, {kDidDismiss, "did dismiss"}},
        {"did dismiss again", didDismiss, {}},
        {"will present after the showing", willPresent, {}},
        {"a second present", present, {}},
        {"will present in the second showing", willPresent, presented},
        {"did dismiss alone", didDismiss, {"will dismiss", kDidDismiss, "did dismiss"}},
    });
    // Both presents must have reached the adapter; otherwise the second showing would rest on the
    // first one's state.
    EXPECT_EQ(std::count(host.adapterTranscript->begin(), host.adapterTranscript->end(), "A present"), 2);
}

// A banner's network may repeat its modal reports or send them out of turn:
// the slot hears one will-present and one will-dismiss / did-dismiss pair
// per showing (a did-dismiss alone brings its will-dismiss first, a dismiss
// with no screen up is dropped) and one will-leave per departure.
TEST(Connectors, ABannerConnectorPassesOnOneScreenPerShowingAndOneLeavePerDeparture) {
    ConnectorHost host(ConnectorKind::Banner);
    ASSERT_TRUE(host.loadAndSettle());
    auto willPresent = [](auto& c, auto& a) { c.adapterWillPresentFullScreenModal(a); };
    auto willDismiss = [](auto& c, auto& a) { c.adapterWillDismissFullScreenModal(a); };
    auto didDismiss = [](auto& c, auto& a) { c.adapterDidDismissFullScreenModal(a); };
    auto willLeave = [](auto& c, auto& a) { c.adapterWillLeaveApplication(a); };
    // Turns a step of the application's life into a row's call. sharedApplication is asked when
    // the row runs on the device, not while the table is being built.
    auto app = [](void (UIApplication::*step)()) {
        return [step](auto&, auto&) { ((*UIApplication::sharedApplication()).*step)(); };
    };
    // The click ping appears in the first showing only, because the second one still belongs to
    // the same ad. Will-leave passes once and stays silent through the trip to the background;
    // after the return to the foreground a new departure may be reported.
    expectHeard(host, {
        {"will dismiss with no screen up", willDismiss, {}},
        {"did dismiss with no screen up", didDismiss, {}},
        {"will present", willPresent, {kWillPresent, "will present", "click ping"}},
        {"will present again", willPresent, {}},
        {"will dismiss", willDismiss, {"will dismiss"}},
        {"will dismiss again", willDismiss, {}},
        {"did dismiss", didDismiss, {kDidDismiss, "did dismiss"}},
        {"did dismiss again", didDismiss, {}},
        {"will present in a second showing", willPresent, {kWillPresent, "will present"}},
        {"did dismiss alone", didDismiss, {"will dismiss", kDidDismiss, "did dismiss"}},
        {"will leave", willLeave, {"will leave"}},
        {"will leave again", willLeave, {}},
        {"the app leaves", app(&UIApplication::simulateEnterBackground), {}},
        {"will leave while away", willLeave, {}},
        {"the app comes back", app(&UIApplication::simulateEnterForeground), {}},
        {"will leave on the next departure", willLeave, {"will leave"}},
    });
}

TEST(Connectors, ANativeConnectorHandsTheNetworksAdOverAndPingsThroughIt) {
    ConnectorHost host(ConnectorKind::Native);
    ASSERT_TRUE(host.loadAndSettle());
    // The ad object goes to the owner for processing, so "process mediated ad" stands where a
    // banner would hear "view".
    EXPECT_EQ(host.owner->transcript, (Strings{"will load", "mediated response", "process mediated ad", "finished"}));
    // The owner gives no loader configuration: the adapter is asked for no kinds.
    EXPECT_TRUE(host.asked("A native 0"));
    auto mediated = std::dynamic_pointer_cast<GADMediatedNativeAd>(host.mediated);
    ASSERT_TRUE(mediated);
    // The cast brings the concrete pointer to the interface type. Equality then shows that the
    // wrapper holds the network's own object, not a copy.
    EXPECT_EQ(mediated->ad(), std::static_pointer_cast<GADMediatedNativeAdInterface>(host.nativeAd));
    EXPECT_EQ(mediated->adNetworkClassName(), "A");
    EXPECT_TRUE(host.pings("/imp").empty());
    const NSError error = NSError::make("n", 2, "x");
    // The first two rows report through the mediated ad and not through the connector. Both paths
    // share the one click allowed per ad, so the adapter's own click report afterwards sends
    // nothing.
    expectHeard(host, {
        {"seen", [&](auto&, auto&) { host.mediated->reportImpression(); }, {"impression ping"}},
        {"clicked", [&](auto&, auto&) { host.mediated->reportClick(); }, {"click ping"}},
        // One click ping per ad.
        {"a click the adapter reports", [](auto& c, auto& a) { c.adapterDidGetAdClick(a); }, {}},
        {"banner and interstitial reports", [](auto& c, auto& a) {
             // Even will-leave is silent here, though banner and interstitial connectors pass it
             // on.
             c.adapterDidReceiveAdView(a, nullptr);
             c.adapterWillPresentFullScreenModal(a);
             c.adapterDidDismissFullScreenModal(a);
             c.adapterDidReceiveInterstitial(a);
             c.adapterWillPresentInterstitial(a);
             c.adapterDidDismissInterstitial(a);
             c.adapterWillLeaveApplication(a);
         }, {}},
        {"a failure from another adapter", [error](auto& c, auto&) { c.adapterDidFailAd(nullptr, error); }, {}},
        // The ad was taken over: a second one starts nothing.
        {"a second native ad", [&](auto& c, auto& a) { c.adapterDidReceiveMediatedNativeAd(a, host.nativeAd); }, {}},
    });
    EXPECT_EQ(host.adapterTranscript->size(), 2u);  // made, asked
}

using FailureKeepingNativeConnector = FailureKeepingConnector<GADMAdNetworkConnectorNativeAd>;

TEST(Connectors, ANativeConnectorAsksWithTheLoadersListsOnlyAnAdapterThatFetchesNativeAds) {
    MediationHost host;
    // Silence means the adapter is asked but does not answer, so the test sees the request alone,
    // with no ad or failure coming back from A.
    auto current = host.adapter("A", Answer::Silence);
    host.adapter("NoNative", Answer::Silence, {}, RecordingAdapter::Kind::NoNative);
    host.run([&] {
        // Entry 0 leads to A and entry 1 to NoNative; the connectors below pick their entry by
        // that index.
        auto config = GADMConfig::initWithAppKeyConfigDict(
            "unit", Value(Dictionary{{"ad_networks", Array{Value(Dictionary{{"id", "1"}, {"adapters", Array{"A"}}}),
                                                           Value(Dictionary{{"id", "2"}, {"adapters", Array{"NoNative"}}})}}}));
        ASSERT_TRUE(config);
        auto options = std::make_shared<GADNativeAdImageAdLoaderOptions>();
        auto loaderConfiguration = GADAdLoaderConfiguration::initWithAdTypesOptions({"2", "1"}, Array{Value(options)});
        ASSERT_TRUE(loaderConfiguration);

        auto asking = std::make_shared<FailureKeepingNativeConnector>(config, config->adNetworkConfigs().at(0));
        asking->setAdLoaderConfiguration(loaderConfiguration);
        // setUpAdapter makes the adapter, so it comes before the call that asks it for an ad; the
        // loader configuration is given earlier still, so that its lists are there when the
        // request goes out.
        asking->setUpAdapter();
        asking->getAdFromAdapterWithType(GADAdType::initForInterstitial());  // the type is not looked at
        // The types were given as "2", "1" and reach the adapter as "1", "2", so the caller's
        // order is not kept.
        EXPECT_EQ(current->nativeAdTypes, (Array{"1", "2"}));
        ASSERT_EQ(current->nativeOptions.size(), 1u);
        EXPECT_TRUE(current->nativeOptions[0].objectAs<GADNativeAdImageAdLoaderOptions>());
        EXPECT_TRUE(asking->failures.empty());

        auto refusing = std::make_shared<FailureKeepingNativeConnector>(config, config->adNetworkConfigs().at(1));
        refusing->setAdLoaderConfiguration(loaderConfiguration);
        refusing->setUpAdapter();
        refusing->getAdFromAdapterWithType(nullptr);
        // The refusal is a failure report with code 11, and the transcript below has no native
        // request for NoNative: it was made but not asked.
        EXPECT_EQ(refusing->failures, Strings{"11 NoNative adapter doesn't implement protocol for fetching native ad."});
    });
    // Locals are destroyed in reverse order, so refusing is released first and NoNative is told to
    // stop before A. The transcript is read after run for that reason. The 2 in "A native 2"
    // matches the two ad types.
    EXPECT_EQ(*host.adapterTranscript, (Strings{"A made", "A native 2", "NoNative made", "NoNative stopBeingDelegate", "A stopBeingDelegate"}));
}

TEST(Connectors, ConnectorsAskOnlyForTheirKindAndTheBaseReportsToNobody) {
    MediationHost host;
    auto script = host.adapter("A", Answer::View);
    host.run([&] {
        auto config = GADMConfig::initWithAppKeyConfigDict(
            "unit", Value(Dictionary{{"ad_networks", Array{Value(Dictionary{{"id", "1"}, {"adapters", Array{"A"}}})}}}));
        ASSERT_TRUE(config);
        const auto entry = config->adNetworkConfigs().at(0);
        struct Case {
            std::shared_ptr<GADMAdNetworkConnector> connector;
            std::shared_ptr<GADAdType> type;
            const char* asked;  // nullptr: the adapter is not asked
        };
        // Pairs each connector class with ad types that fit and that do not. A banner connector
        // also declines the invalid size, and the base class asks for nothing. The array keeps the
        // connectors alive to the end of the block; released earlier, their "stopBeingDelegate"
        // lines would turn up in later rows.
        const Case cases[] = {
            {std::make_shared<GADMAdNetworkConnectorBanner>(config, entry), GADAdType::initForInterstitial(), nullptr},
            {std::make_shared<GADMAdNetworkConnectorBanner>(config, entry), GADAdType::initWithAdSize(kGADAdSizeInvalid),
             nullptr},
            {std::make_shared<GADMAdNetworkConnectorBanner>(config, entry),
             GADAdType::initWithAdSize(kGADAdSizeMediumRectangle), "A banner 300x250"},
            {std::make_shared<GADMAdNetworkConnectorInterstitial>(config, entry),
             GADAdType::initWithAdSize(kGADAdSizeBanner), nullptr},
            {std::make_shared<GADMAdNetworkConnectorInterstitial>(config, entry), GADAdType::initForInterstitial(),
             "A interstitial"},
            {std::make_shared<GADMAdNetworkConnector>(config, entry), GADAdType::initForInterstitial(), nullptr},
        };
        for (const Case& c : cases) {
            // The connectors write to one shared transcript, so it is emptied to leave just this
            // row's lines.
            script->transcript->clear();
            c.connector->setUpAdapter();
            c.connector->getAdFromAdapterWithType(c.type);
            // The adapter is made even when the type does not fit; the mismatch only stops the
            // request that follows.
            Strings expected{"A made"};
            if (c.asked) expected.push_back(c.asked);
            EXPECT_EQ(*script->transcript, expected) << c.connector->className();
        }
        auto base = std::make_shared<GADMAdNetworkConnector>(config, entry);
        base->setUpAdapter();
        EXPECT_EQ(base->adapterVersion(), "adapter: A, version: 1.0");
        EXPECT_EQ(base->currentAdapterName(), "A");
        // The single entry's list sits inside an outer array, so the result is [["A"]] and not
        // ["A"].
        EXPECT_EQ(base->adapterNames(), Array{Value(Array{"A"})});
        // Cleared so that the next check sees only what the release causes.
        script->transcript->clear();
        base.reset();  // releasing a connector tells its adapter to stop
        EXPECT_EQ(*script->transcript, Strings{"A stopBeingDelegate"});
    });
}

TEST(Connectors, NetworkExtrasAreTheRequestsForTheAdaptersExtrasClass) {
    MediationHost host;
    // A names GADExtras as the class it wants, while B does not answer the question at all, which
    // is the case that must log a warning.
    host.adapter("A", Answer::View, [](RecordingAdapterScript& s) { s.extrasClass = "GADExtras"; });
    host.adapter("B", Answer::View, [](RecordingAdapterScript& s) { s.answersNetworkExtrasClass = false; });
    for (const char* name : {"A", "B"}) {
        SCOPED_TRACE(name);
        // The same host is served a new response per pass, with the named adapter as its sole
        // entry, so each load reaches exactly that adapter.
        host.serveMediation(std::string(R"({"ad_type":"banner","ad_networks":[{"id":"1","adapters":[")") + name +
                            R"("]}]})");
        std::shared_ptr<GADRequest> request;
        // The request is created on the device but kept outside the block, because the load and
        // the later comparison both need it.
        host.run([&] { request = SlotHost::requestWithExtras({{"k", "v"}}); });
        ASSERT_TRUE(host.loadAndSettle(request));
        host.run([&] {
            auto extras = host.made(name)->connector()->networkExtras();
            // A must receive the very object registered on the request, as the pointers are
            // compared; B gets null.
            EXPECT_EQ(extras, std::string(name) == "A" ? request->adNetworkExtrasFor("GADExtras") : nullptr);
        });
    }
    // The console is searched once after both passes; the class name in the text ties the warning
    // to B.
    bool warned = false;
    for (const auto& line : host.console()) {
        if (line == "<Vozodo> Adapter class B does not respond to networkExtrasClass. Unable to retrieve network extras.")
            warned = true;
    }
    EXPECT_TRUE(warned);
}

}  // namespace
