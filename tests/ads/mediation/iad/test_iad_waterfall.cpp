/*
 * Runs the iAd adapter inside mediated loads, as the middle entry between two scripted recording
 * adapters. Before fails, so the waterfall moves on to the iAd entry; a line from After in the
 * shared transcript shows that this entry passed the load on. ADDriver plays the ad network and
 * raises refreshes, taps, unloads and failures, while the publisher's transcript and the server's
 * pings show what came of them. The recording classes must be registered before the load, and
 * simulated time has to move after a step before its results are read. Two further tests cover the
 * request's adapter list and a native entry.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/formats/GADAdLoaderConfiguration.h"
#include "ads/formats/GADBannerView.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/mediation/GADMAdManager.h"
#include "ads/mediation/GADMAdNetworkConnector.h"
#include "ads/mediation/GADMAdNetworkConnectorNativeAd.h"
#include "ads/mediation/GADMConfig.h"
#include "ads/mediation/iad/GADMAdapterIAd.h"
#include "ads/mediation/iad/GADMAdapterIAdInterstitial.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/iad/ADDriver.h"
#include "platform/iad/ADError.h"
#include "tests/ads/mediation/MediationHost.h"
#include "tests/support/BannerHost.h"
#include "tests/support/InterstitialHost.h"
#include "tests/support/RecordingAdapter.h"

namespace {

using Strings = std::vector<std::string>;

// The platform's network between two recording adapters: the first fails,
// the last answers as the test says.
std::string iadBetween(const char* adType) {
    // The type is pasted into the JSON unescaped, so it has to be a plain word such as "banner".
    // The order of the list is the order in which the entries are tried.
    return std::string(R"({"ad_type":")") + adType +
           R"(","ad_networks":[{"id":"0","adapters":["Before"]},{"id":"1","adapters":["GADMAdapterIAd"]},)"
           R"({"id":"2","adapters":["After"]}]})";
}

// Works for either host, as it needs just run() and device. Passing one transcript to both
// recordings puts their lines into a single list, so the order across adapters can be compared
// too. Tests call this twice on one host, so linking the library has to bear being repeated.
template <class Host>
std::shared_ptr<RecordingAdapterScript> iadRecording(Host& host, const std::string& name,
                                                     RecordingAdapterScript::Answer answer,
                                                     const std::shared_ptr<std::vector<std::string>>& transcript) {
    auto script = std::make_shared<RecordingAdapterScript>();
    script->answer = answer;
    script->transcript = transcript;
    host.run([&] { RecordingAdapter::registerAs(host.device.classRegistry(), name, RecordingAdapter::Kind::Current, script); });
    // The platform's adapter comes with the library's classes.
    GADLinkAdsLibrary(host.device);
    return script;
}

// What the last recording adapter was asked, its releases aside.
Strings iadAfterCalls(const std::vector<std::string>& calls) {
    // rfind with position 0 is a test for the prefix, so lines of Before are skipped.
    Strings out;
    for (const auto& line : calls)
        if (line.rfind("After ", 0) == 0 && line != "After stopBeingDelegate") out.push_back(line);
    return out;
}

// Lets the simulator go idle first, so that pings still under way are counted. The result holds
// all pings to the path since the host began, not just new ones, and keeps the query for
// queryValue.
std::vector<std::string> iadPings(AdServerHost& host, const std::string& path) {
    host.sim.runUntilIdle();
    std::vector<std::string> out;
    for (const auto& r : host.server.requestsTo(path)) out.push_back(r.target);
    return out;
}

TEST(GADMAdapterIAdWaterfall, ABannerRelaysLoadsRefreshesActionsAndFailuresToThePublisher) {
    adstest::BannerHost host;  // a phone on 6.1
    auto calls = std::make_shared<std::vector<std::string>>();
    iadRecording(host, "Before", RecordingAdapterScript::Answer::Error, calls);
    iadRecording(host, "After", RecordingAdapterScript::Answer::View, calls);
    host.serve(AdServer::mediationAd(iadBetween("banner")));
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    // No line starts with After: once the iAd entry had filled the load, the last adapter was not
    // even made.
    EXPECT_EQ(*calls, (Strings{"Before made", "Before banner 320x50", "Before stopBeingDelegate"}));
    std::shared_ptr<ADBannerView> view;
    host.run([&] {
        view = std::dynamic_pointer_cast<ADBannerView>(host.banner->mediatedAdView());
        EXPECT_EQ(host.banner->adNetworkClassName(), kGADMAdapterIAd);
    });
    // Checked out here because an ASSERT inside the lambda would leave only the lambda, and the
    // steps below need the view.
    ASSERT_TRUE(view);
    EXPECT_EQ(iadPings(host, "/imp").size(), 1u);

    // The network's own refresh is a second delivery.
    host.run([&] { ADDriver::refreshBanner(view); });
    host.sim.advance(1.0);
    Strings impressions = iadPings(host, "/imp");
    ASSERT_EQ(impressions.size(), 2u);
    // The counter reads 1 on the second impression, which marks it as the first repeat of the same
    // ad.
    EXPECT_EQ(MediationHost::queryValue(impressions[1], "nr"), "1");

    // An action that stays: click ping, full-screen notice, then the dismissal
    // (the network reports no will-dismiss: the host still hears the pair).
    std::vector<std::string> notices;
    // The observers write into the local notices, so their tokens are kept and used to remove them
    // before that vector goes out of scope.
    std::vector<std::shared_ptr<NSObject>> tokens;
    host.run([&] {
        for (const char* name : {"kAdModalViewControllerWillPresentFullScreen", "kAdModalViewControllerDidDismissFullScreen"})
            tokens.push_back(NSNotificationCenter::defaultCenter().addObserverForName(
                name, nullptr, nullptr, [&notices, name](const NSNotification&) { notices.push_back(name); }));
        // The flag says whether the action leaves the application. With false the ad covers the
        // screen until finishAction ends it, so there is a dismissal to relay.
        EXPECT_TRUE(ADDriver::tapBanner(view, false));
    });
    host.sim.advance(1.0);
    host.run([&] { EXPECT_TRUE(ADDriver::finishAction(view)); });
    host.sim.advance(1.0);
    EXPECT_EQ(host.publisher->transcript,
              (Strings{"received", "received", "will present", "will dismiss", "did dismiss"}));
    EXPECT_EQ(notices, (Strings{"kAdModalViewControllerWillPresentFullScreen", "kAdModalViewControllerDidDismissFullScreen"}));
    EXPECT_EQ(iadPings(host, "/clk").size(), 1u);
    host.run([&] {
        for (const auto& token : tokens) NSNotificationCenter::defaultCenter().removeObserver(token);
    });

    // After a new ad, an action that leaves: a click ping only.
    host.run([&] { ADDriver::refreshBanner(view); });
    host.sim.advance(1.0);
    host.run([&] { EXPECT_TRUE(ADDriver::tapBanner(view, true)); });
    host.sim.advance(1.0);
    // The transcript grows over the whole test: the refresh added one "received", the leaving tap
    // added nothing.
    EXPECT_EQ(host.publisher->transcript,
              (Strings{"received", "received", "will present", "will dismiss", "did dismiss", "received"}));
    EXPECT_EQ(iadPings(host, "/clk").size(), 2u);

    // A failure once an ad was shown ends the waterfall with code 3; below 7 the view hides.
    host.run([&] { ADDriver::failBanner(view, NSError::make(ADErrorDomain, ADErrorInventoryUnavailable, "gone")); });
    host.sim.advance(1.0);
    ASSERT_EQ(host.publisher->errorCodes.size(), 1u);
    EXPECT_EQ(host.publisher->errorCodes[0], 3);
    host.run([&] { EXPECT_TRUE(view->isHidden()); });
    // The list is the same as after the first load: After would have given a view, yet was not
    // asked.
    EXPECT_EQ(*calls, (Strings{"Before made", "Before banner 320x50", "Before stopBeingDelegate"}));
}

// Walks from the host's slot through the manager and the connector to the iAd facade and its
// interstitial part, and gives null where one of these links is absent or of another class. The
// slot itself must exist. The pointer is not owning: it is good only as long as the facade keeps
// its adapter, so use it at once and don't store it.
GADMAdapterIAdInterstitial* iadInterstitialOf(adstest::InterstitialHost& host) {
    const auto& manager = host.interstitial->slot()->mediationManager();
    const auto& connector = manager ? manager->receivedConnector() : nullptr;
    auto facade = connector ? std::dynamic_pointer_cast<GADMAdapterIAd>(connector->adapter()) : nullptr;
    return facade ? dynamic_cast<GADMAdapterIAdInterstitial*>(facade->interstitialAdapter().get()) : nullptr;
}

TEST(GADMAdapterIAdWaterfall, PhonesBelowSevenPassTheInterstitialOnAndTabletsGetTheNetworksOwnScreen) {
    struct Case {
        UIUserInterfaceIdiom idiom;
        Strings afterCalls;
        const char* presented;
    };
    // On the phone After fills the load and is asked to present, but puts up no controller, hence
    // the null. On the tablet After hears nothing and the network's own controller is on screen.
    const Case cases[] = {
        {UIUserInterfaceIdiom::Phone, {"After made", "After interstitial", "After present"}, nullptr},
        {UIUserInterfaceIdiom::Pad, {}, "ADInterstitialViewController"},
    };
    for (const Case& c : cases) {
        adstest::InterstitialHost host;  // 6.1
        // Has to be set before the load, since that is when the entries are asked and the iAd
        // adapter fills or passes on.
        host.device.mutableFacts().idiom = c.idiom;
        auto calls = std::make_shared<std::vector<std::string>>();
        iadRecording(host, "Before", RecordingAdapterScript::Answer::Error, calls);
        iadRecording(host, "After", RecordingAdapterScript::Answer::Interstitial, calls);
        host.serve(AdServer::mediationAd(iadBetween("interstitial")));
        ASSERT_TRUE(host.loadAndSettle());
        EXPECT_EQ(host.publisher->transcript, Strings{"received"});
        host.present();
        host.sim.advance(1.0);
        EXPECT_EQ(iadAfterCalls(*calls), c.afterCalls);
        host.run([&] {
            auto shown = host.root->presentedViewController();
            EXPECT_EQ(shown ? shown->className() : std::string("none"), c.presented ? c.presented : "none");
        });
    }
}

// The load already had its outcome: the unloaded ad is ended (not ready, a
// present reaches no one) and no later entry is asked, though one would fill.
TEST(GADMAdapterIAdWaterfall, AnInterstitialUnloadedBeforeItIsShownEndsWithoutASecondOutcome) {
    adstest::InterstitialHost host;
    // On the host's 6.1 a phone would pass the interstitial on to After; at 7.0 the iAd entry
    // fills it, so there is an ad to unload.
    host.device.mutableFacts().systemVersion = "7.0";
    auto calls = std::make_shared<std::vector<std::string>>();
    iadRecording(host, "Before", RecordingAdapterScript::Answer::Error, calls);
    iadRecording(host, "After", RecordingAdapterScript::Answer::Interstitial, calls);
    host.serve(AdServer::mediationAd(iadBetween("interstitial")));
    ASSERT_TRUE(host.loadAndSettle());
    std::shared_ptr<ADInterstitialAd> ad;
    host.run([&] {
        auto* adapter = iadInterstitialOf(host);
        ASSERT_NE(adapter, nullptr);
        // Kept beyond the lambda, so the ad object stays alive while the unload is worked off.
        ad = adapter->iAdInterstitial();
        EXPECT_TRUE(ADDriver::unloadInterstitial(ad));
    });
    host.sim.runUntilIdle();
    EXPECT_FALSE(host.isReady());
    host.present();
    // Half a minute gives a late second outcome, or a late ask to After, time to show up.
    host.sim.advance(30.0);
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    EXPECT_EQ(iadAfterCalls(*calls), Strings{});
}

TEST(GADMAdapterIAdWaterfall, TheRequestListsThePlatformsAdapterWhenTheConstantsNameIt) {
    adstest::BannerHost host;
    GADLinkAdsLibrary(host.device);
    auto constants = host.server.constants();
    constants["adapter_class_names"] = "GADMAdapterIAd,NoSuchAdapter";
    host.server.setConstants(constants);
    // Moves the clock one second past an hour, so that the next load brings the changed constants.
    host.sim.advance(3601);
    host.serve(AdServer::standardAd("<html><body>ad</body></html>"));
    ASSERT_TRUE(host.loadAndSettle());  // the constants come with this load
    ASSERT_TRUE(host.loadAndSettle());
    // Beside the built-in adapters registered so far; the name of no class is left out.
    EXPECT_EQ(host.adQuery(1)["adapters"].stringValue(),
              R"(["GADMAdURLAdapter","GADMAdapterCustomEvents","GADMAdapterHTML","GADMAdapterIAd","GADMAdapterVozodoReRidAds"])");
}

}  // namespace

namespace {

// A native connector that keeps the failures its adapter reports.
class IAdEntryNativeConnector : public GADMAdNetworkConnectorNativeAd {
public:
    using GADMAdNetworkConnectorNativeAd::GADMAdNetworkConnectorNativeAd;
    // Does not call the base class, so the failure stops here and is kept as the code, a space and
    // the message.
    void adapterDidFailAd(const GADMAdapterPtr&, const NSError& error) override {
        failures.push_back(std::to_string(error.code) + " " + error.localizedDescription());
    }
    std::vector<std::string> failures;
};

TEST(GADMAdapterIAdWaterfall, ANativeEntryFailsWithTheNativeConnectorsMessage) {
    MediationHost host;
    GADLinkAdsLibrary(host.device);
    host.run([&] {
        // The config is built by hand with a single entry, so no server or waterfall takes part
        // and the connector can be asked directly.
        auto config = GADMConfig::initWithAppKeyConfigDict(
            "unit", Value(Dictionary{{"ad_networks", Array{Value(Dictionary{{"id", "1"}, {"adapters", Array{"GADMAdapterIAd"}}})}}}));
        ASSERT_TRUE(config);
        auto connector = std::make_shared<IAdEntryNativeConnector>(config, config->adNetworkConfigs().at(0));
        // The wanted native types have to be set before the adapter is set up and asked for an ad.
        connector->setAdLoaderConfiguration(GADAdLoaderConfiguration::initWithAdTypesOptions({"1", "2"}, Array{}));
        connector->setUpAdapter();
        connector->getAdFromAdapterWithType(nullptr);
        // The message is the connector's own: it sees that the adapter offers no native fetching
        // and reports code 11 in its name.
        EXPECT_EQ(connector->failures,
                  (std::vector<std::string>{"11 GADMAdapterIAd adapter doesn't implement protocol for fetching native ad."}));
    });
}

}  // namespace
