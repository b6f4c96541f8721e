/*
 * Checks how the adapter for the library's own network serves a waterfall entry: it builds a
 * private banner, interstitial, native loader or reward ad under the entry's unit and loads it
 * from the ad carried inline in the entry. The first tests go the whole way, from a served
 * mediation document through a host's load, then follow the slot or reward ad to its connector and
 * adapter to inspect the inner object. Later ones put the adapter on a connector made by the test
 * and read what that connector was told. The last returns to full loads, playing a reward ad while
 * another load runs. Reports may come on later turns, so transcripts are read after the host's
 * simulation has run.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "ads/formats/GADAdLoader.h"
#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/formats/GADNativeContentAd.h"
#include "ads/formats/GADRewardBasedVideoAd.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADExtras.h"
#include "ads/mediation/GADMAdManager.h"
#include "ads/mediation/GADMAdNetworkConnector.h"
#include "ads/mediation/GADMAdapterVozodoReRidAds.h"
#include "ads/mediation/GADMRewardBasedVideoAdNetworkConnector.h"
#include "platform/foundation/ClassRegistry.h"
#include "tests/support/BannerHost.h"
#include "tests/support/InterstitialHost.h"
#include "tests/support/NativeHost.h"
#include "tests/support/RecordingConnector.h"
#include "tests/support/RewardHost.h"

namespace {

using Strings = std::vector<std::string>;
using Adapter = GADMAdapterVozodoReRidAds;

// Goes in as the entry's "pubid" and is expected back as the adUnitID of the inner objects. It
// must differ from the units the hosts ask for, or a stray fetch by the adapter would look like
// the fetch of the document.
const char* const kOwnUnit = "own-unit";

// A mediation document of one entry for our own network: its "pubid" and
// its ad inline.
std::string ownNetworkDocument(const std::string& adType, const std::string& inlineAd) {
    // The inline ad is spliced in as raw JSON, so it must be a complete object, braces included.
    // With "banner" and {} the end of the document reads "data":{"pubid":"own-unit"},"ad":{}}]}.
    return R"({"ad_type":")" + adType + R"(","ad_networks":[{"id":"1","adapters":[")" + Adapter::kClassName +
           R"("],"data":{"pubid":")" + kOwnUnit + R"("},"ad":)" + inlineAd + "}]}";
}

std::string inlineHTMLAd(const AdServer& server, const std::string& html = "<html><body>own</body></html>") {
    // The HTML goes between JSON quotes unescaped, so it must hold no double quote, backslash or
    // line break. Markup that needs escaping goes through nlohmann::json, as in
    // loadTheOwnRewardAd.
    return R"({"ad_html":")" + html + R"(","ad_base_url":")" + server.url("/") + R"("})";
}

// The adapter that delivered the slot's ad.
std::shared_ptr<Adapter> deliveringAdapter(const std::shared_ptr<GADSlot>& slot) {
    // Each step passes null on, and the cast gives null for an adapter of another class. A null
    // result therefore means the slot's ad did not come through this adapter, and callers assert
    // on it before going further.
    auto manager = slot ? slot->mediationManager() : nullptr;
    auto connector = manager ? manager->receivedConnector() : nullptr;
    return connector ? std::dynamic_pointer_cast<Adapter>(connector->adapter()) : nullptr;
}

// Nothing was asked of the server for the entry's unit; the publisher's unit
// was asked once, for the mediation document.
template <class Host>
void expectOnlyTheDocumentWasRequested(Host& host) {
    EXPECT_TRUE(host.server.requestsTo(host.server.adPath(kOwnUnit)).empty());
    // The count runs over the host's whole life, so this helper holds only after a first load; the
    // reward test calls it before loading again. The native test's fetch of "own-content" is not
    // part of the count.
    EXPECT_EQ(host.adFetches(), 1u);
}

// The host's format loads a document of our network's entry, through the
// built-in adapter the library registers at its load.
template <class Host>
void loadTheOwnEntry(Host& host, const std::string& adType, const std::string& inlineAd) {
    GADLinkAdsLibrary(host.device);
    host.serve(AdServer::mediationAd(ownNetworkDocument(adType, inlineAd)));
    // A failed ASSERT returns from this helper only. The calling test carries on, which is why the
    // tests check the pointers they get afterwards.
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
}

TEST(OwnNetworkAdapter, ABannerLoadsTheEntrysAdOnceUnderItsUnit) {
    adstest::BannerHost host;
    loadTheOwnEntry(host, "banner", inlineHTMLAd(host.server));
    host.run([&] {
        auto adapter = deliveringAdapter(host.banner->slot());
        ASSERT_TRUE(adapter);
        auto inner = adapter->bannerView();
        ASSERT_TRUE(inner);
        // The publisher's banner shows the inner banner itself, the same object and not a wrapper
        // around it.
        EXPECT_EQ(host.banner->mediatedAdView(), inner);
        EXPECT_EQ(inner->adUnitID(), kOwnUnit);
        // The publisher's controller is handed down, so the inner banner has the same controller
        // to present from.
        EXPECT_EQ(inner->rootViewController(), host.controller);
        // The waterfall decides when the next ad comes, not the banner.
        EXPECT_FALSE(inner->slot()->reloadable());
    });
    expectOnlyTheDocumentWasRequested(host);
}

TEST(OwnNetworkAdapter, AnInterstitialLoadsTheEntrysAdUnderItsUnitAndIsPresented) {
    adstest::InterstitialHost host;
    loadTheOwnEntry(host, "interstitial", inlineHTMLAd(host.server));
    std::shared_ptr<GADInterstitial> inner;
    host.run([&] {
        auto adapter = deliveringAdapter(host.interstitial->slot());
        ASSERT_TRUE(adapter);
        inner = adapter->interstitial();
        ASSERT_TRUE(inner);
        EXPECT_EQ(inner->adUnitID(), kOwnUnit);
        // The adapter listens as the inner interstitial's delegate. Events take this way back:
        // inner interstitial, adapter, connector, then the publisher's delegate.
        EXPECT_EQ(inner->delegate(), adapter);
    });
    expectOnlyTheDocumentWasRequested(host);
    host.present();
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
}

TEST(OwnNetworkAdapter, ANativeAdComesFromTheEntrysAdThroughALoaderOfItsUnit) {
    adstest::NativeHost host({"1"});
    // The entry's ad names where its native content is; no ad is asked for
    // the unit.
    host.server.setAdResponse("own-content", AdServer::nativeAd(host.contentAd().dump()));
    // This inline ad is a pointer to content, not HTML. "own-content" is only a path on the test
    // server, distinct from kOwnUnit, so fetching it leaves the check for requests to the entry's
    // unit undisturbed.
    loadTheOwnEntry(host, "native", R"({"ad_url":")" + host.server.url(host.server.adPath("own-content")) + R"("})");
    auto ad = host.publisher->last<GADNativeContentAd>();
    ASSERT_TRUE(ad);
    host.run([&] {
        EXPECT_EQ(ad->headline(), host.contentAd()["headline"].get<std::string>());
        // The ad is of the library's own format, yet it bears the adapter's class name, just as an
        // ad from another network bears the name of that network's adapter.
        EXPECT_EQ(ad->adNetworkClassName(), Adapter::kClassName);
        auto adapter = deliveringAdapter(host.loader->slot());
        ASSERT_TRUE(adapter);
        ASSERT_TRUE(adapter->adLoader());
        EXPECT_EQ(adapter->adLoader()->adUnitID(), kOwnUnit);
        EXPECT_EQ(adapter->adLoader()->rootViewController(), host.controller);
        // Told to stop being delegate, the adapter still hears its loader.
        adapter->stopBeingDelegate();
        // The formats differ here: the loader and the reward ad keep the adapter as delegate after
        // stopBeingDelegate, while the banner and the interstitial go silent, as the events test
        // shows.
        EXPECT_EQ(adapter->adLoader()->delegate(), adapter);
    });
    expectOnlyTheDocumentWasRequested(host);
}

TEST(OwnNetworkAdapter, ARewardBasedVideoAdLoadsTheEntrysAdInAPrivateAdOfItsUnit) {
    adstest::RewardHost host;
    // A reward load is served a document of type "interstitial"; the private reward ad shows its
    // page in an interstitial of its own, which loadTheOwnRewardAd digs out.
    loadTheOwnEntry(host, "interstitial", inlineHTMLAd(host.server, "<html><body>video</body></html>"));
    EXPECT_TRUE(host.isReady());
    // Both are kept beyond the lambda so that the second load can be compared with the first: same
    // adapter, different private ad. Holding the first ad also keeps it alive for the look at its
    // delegate after it has been replaced.
    std::shared_ptr<Adapter> adapter;
    std::shared_ptr<GADRewardBasedVideoAd> first;
    host.run([&] {
        auto connector = host.reward->receivedConnector();
        ASSERT_TRUE(connector);
        adapter = std::dynamic_pointer_cast<Adapter>(connector->adapter());
        ASSERT_TRUE(adapter);
        first = adapter->rewardBasedVideoAd();
        ASSERT_TRUE(first);
        EXPECT_NE(first, host.reward);
        EXPECT_EQ(first->adUnitID(), kOwnUnit);
        EXPECT_EQ(first->userID(), std::nullopt);
        EXPECT_TRUE(first->isReady());
    });
    expectOnlyTheDocumentWasRequested(host);
    // The kept connector asks the same adapter again: only the new private
    // ad talks to it.
    ASSERT_TRUE(host.loadAndSettle());
    host.run([&] {
        // An ASSERT that failed in the earlier block left only that lambda, so both pointers are
        // checked again before use.
        ASSERT_TRUE(adapter && first);
        EXPECT_NE(adapter->rewardBasedVideoAd(), first);
        // With the adapter still set as its delegate, a late report from the replaced ad would
        // arrive as if it came from the new one.
        EXPECT_EQ(first->delegate(), nullptr);
        EXPECT_EQ(adapter->rewardBasedVideoAd()->delegate(), adapter);
        // Told to stop being delegate, the adapter still hears its reward ad.
        adapter->stopBeingDelegate();
        EXPECT_EQ(adapter->rewardBasedVideoAd()->delegate(), adapter);
    });
    host.present();
    // One "received" for each of the two loads. The "open" comes after stopBeingDelegate was
    // called, so the reward ad's events do still pass through the adapter.
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "received", "open"}));
    host.run([&] {
        // Dropped inside host.run, so that if these are the last references the objects are torn
        // down there, like the rest of their use, and not when the test's scope ends.
        adapter.reset();
        first.reset();
    });
}

// A connector of our own network's entry: its unit and inline ad, every
// report written down.
class OwnEntryConnector : public RecordingConnector, public GADMediationAdRequestInternal {
public:
    // Must be set before the adapter is asked for an ad. It holds the same two keys as the JSON
    // from inlineHTMLAd, but already as a Dictionary.
    std::optional<Dictionary> ad;
    // Handed out as the very object the test holds, so a change the adapter made to it would show
    // up in the test.
    std::shared_ptr<GADExtras> publisherExtras;
    std::optional<std::string> publisherId() override { return kOwnUnit; }
    std::shared_ptr<NSObject> networkExtras() override { return publisherExtras; }
    std::optional<Dictionary> inlineAd() override { return ad; }
    // From here on the answers are empty: the adapter has to manage with the unit, the network
    // extras and the inline ad above.
    std::optional<Dictionary> extras() override { return std::nullopt; }
    std::optional<Array> adapterNames() override { return std::nullopt; }
    std::optional<std::string> currentAdapterName() override { return std::nullopt; }
    std::optional<std::string> userRequestAgent() override { return std::nullopt; }
};

// Plays the inner formats' slot callbacks by hand and compares the reports the connector wrote
// down, in order. One adapter serves first a banner and then an interstitial on the same
// connector.
TEST(OwnNetworkAdapter, EventsReachTheConnectorWithTheClickFirst) {
    adstest::BannerHost host;
    GADLinkAdsLibrary(host.device);
    std::shared_ptr<OwnEntryConnector> connector;
    std::shared_ptr<Adapter> adapter;
    host.run([&] {
        connector = std::make_shared<OwnEntryConnector>();
        connector->ad = Dictionary{{"ad_html", "<html><body>own</body></html>"}, {"ad_base_url", host.server.url("/")}};
        connector->rootViewController = host.controller;
        connector->publisherExtras = std::make_shared<GADExtras>();
        connector->publisherExtras->setAdditionalParameters(Dictionary{{"pub_key", "pub-value"}});
        // Made by class name through the registry, which knows the class because the library was
        // linked above. The initializer's selector says which kind of connector the argument is.
        adapter = std::dynamic_pointer_cast<Adapter>(
            host.device.classRegistry().makeWith(Adapter::kClassName, kGADInitWithGADMAdNetworkConnector, {connector}));
        ASSERT_TRUE(adapter);
        adapter->getBannerWithSize(kGADAdSizeBanner);
    });
    host.sim.runUntilIdle();
    // Lines in the transcript end with the class of the reporting adapter, so this suffix also
    // checks that the adapter names itself in each report.
    const std::string by = std::string(" ") + Adapter::kClassName;
    struct Event {
        const char* name;
        std::function<void(GADBannerView&)> send;
        Strings heard;
    };
    // For a banner, opening a screen or leaving the app is what counts as a click, so those rows
    // expect didGetAdClick before the event itself; the dismissals add none. Clicks are not merged
    // across events: "leave" gets its own although "present" already reported one.
    const std::vector<Event> events = {
        {"present", [](GADBannerView& b) { b.slotWillPresentScreen(b.slot()); },
         {"didGetAdClick" + by, "willPresentFullScreenModal" + by}},
        {"will dismiss", [](GADBannerView& b) { b.slotWillDismissScreen(b.slot()); }, {"willDismissFullScreenModal" + by}},
        {"did dismiss", [](GADBannerView& b) { b.slotDidDismissScreen(b.slot()); }, {"didDismissFullScreenModal" + by}},
        {"leave", [](GADBannerView& b) { b.slotWillLeaveApplication(b.slot()); },
         {"didGetAdClick" + by, "willLeaveApplication" + by}},
    };
    host.run([&] {
        EXPECT_EQ(connector->transcript, Strings{"didReceiveAdView" + by + " GADBannerView"});
        EXPECT_EQ(connector->views, std::vector<std::shared_ptr<UIView>>{adapter->bannerView()});
        // The publisher's extras reach the inner banner's request beside the
        // entry's ad; the publisher's own object is left as it was.
        const auto& loaded = adapter->bannerView()->slot()->loadingRequest();
        // Reads the request the inner banner really loaded with, not the one the adapter was
        // given.
        ASSERT_TRUE(loaded);
        auto extras = std::dynamic_pointer_cast<GADExtras>(loaded->adNetworkExtrasFor("GADExtras"));
        ASSERT_TRUE(extras && extras->additionalParameters());
        const Dictionary& parameters = *extras->additionalParameters();
        ASSERT_TRUE(parameters.count("pub_key"));
        EXPECT_EQ(parameters.at("pub_key").stringValue(), "pub-value");
        // The entry's ad travels to the inner banner under this key, among the extra parameters.
        EXPECT_TRUE(parameters.count("_ad"));
        // The key has to go into a copy. Added to the publisher's own extras, this entry's ad
        // would go along with later requests that use the same object.
        EXPECT_EQ(connector->publisherExtras->additionalParameters(), (Dictionary{{"pub_key", "pub-value"}}));
    });
    for (const Event& e : events) {
        SCOPED_TRACE(e.name);
        host.run([&] {
            // Cleared right before the send, so the expected list is everything this one event
            // caused.
            connector->transcript.clear();
            e.send(*adapter->bannerView());
        });
        host.sim.runUntilIdle();
        host.run([&] { EXPECT_EQ(connector->transcript, e.heard); });
    }
    // The interstitial's click comes on its own.
    host.run([&] {
        connector->transcript.clear();
        adapter->getInterstitial();
    });
    host.sim.runUntilIdle();
    host.run([&] {
        auto inner = adapter->interstitial();
        ASSERT_TRUE(inner && inner->slot());
        // Here the click has a callback of its own, and leaving the app adds no second one. The
        // load and these four callbacks therefore give exactly five lines.
        inner->slotDidReceiveAdClick(inner->slot());
        inner->slotWillLeaveApplication(inner->slot());
        inner->slotWillDismissScreen(inner->slot());
        inner->slotDidDismissScreen(inner->slot());
    });
    host.sim.runUntilIdle();
    host.run([&] {
        EXPECT_EQ(connector->transcript,
                  (Strings{"didReceiveInterstitial" + by, "didGetAdClick" + by, "willLeaveApplication" + by,
                           "willDismissInterstitial" + by, "didDismissInterstitial" + by}));
    });
    // Told to stop being delegate, the banner and the interstitial go silent.
    host.run([&] {
        connector->transcript.clear();
        // The adapter keeps its banner and interstitial after this call, so the same callbacks can
        // be sent again; only their way to the connector is cut.
        adapter->stopBeingDelegate();
        auto banner = adapter->bannerView();
        banner->slotWillPresentScreen(banner->slot());
        banner->slotWillLeaveApplication(banner->slot());
        auto inner = adapter->interstitial();
        inner->slotDidReceiveAdClick(inner->slot());
        inner->slotDidDismissScreen(inner->slot());
    });
    host.sim.runUntilIdle();
    host.run([&] { EXPECT_TRUE(connector->transcript.empty()); });
    // Only this half of expectOnlyTheDocumentWasRequested applies, as no mediation document was
    // served in this test.
    EXPECT_TRUE(host.server.requestsTo(host.server.adPath(kOwnUnit)).empty());
    host.run([&] {
        adapter.reset();
        connector.reset();
    });
}

// What a reward connector tells its reward ad of failed loads.
class RewardLoadFailureKeeper : public GADMRewardBasedVideoAdConnectorDelegate {
public:
    // Only load failures are kept. A failure wrongly reported as one of set-up would leave the
    // list empty and fail the comparison in the test.
    void connectorDidSetUpRewardBasedVideoAd(const GADMRewardConnectorPtr&) override {}
    void connectorDidFailToSetUpRewardBasedVideoAdWithError(const GADMRewardConnectorPtr&, const NSError&) override {}
    void connectorDidReceiveRewardBasedVideoAd(const GADMRewardConnectorPtr&) override {}
    void connectorDidFailToReceiveRewardBasedVideoAdWithError(const GADMRewardConnectorPtr&, const NSError& e) override {
        // Written by the same describe() that builds the expected text, so the two strings can be
        // compared directly.
        failures.push_back(RecordingConnector::describe(e));
    }
    void connectorDidReceiveClick(const GADMRewardConnectorPtr&) override {}
    void connectorDidRewardUserWithReward(const GADMRewardConnectorPtr&, const std::shared_ptr<GADAdReward>&) override {}
    Strings failures;
};

// A format object's failure reaches the connector as it came: same domain,
// code and message.
TEST(OwnNetworkAdapter, FailuresReachTheConnectorUnchanged) {
    // No ad is loaded here; the host only supplies the device and the turn to run on.
    adstest::BannerHost host;
    GADLinkAdsLibrary(host.device);
    host.run([&] {
        const GADRequestError error =
            GADRequestError::errorWithCodeCustomMessage(GADRequestErrorCodeNoFill, "Nothing for this unit today.");
        const std::string expected = RecordingConnector::describe(error.error());
        // The format object is passed as null, so the adapter has to report the failure from the
        // error alone.
        const std::vector<std::pair<const char*, std::function<void(Adapter&)>>> rows = {
            {"banner", [&](Adapter& a) { a.adViewDidFailToReceiveAdWithError(nullptr, error); }},
            {"interstitial", [&](Adapter& a) { a.interstitialDidFailToReceiveAdWithError(nullptr, error); }},
            {"native loader", [&](Adapter& a) { a.adLoaderDidFailToReceiveAdWithError(nullptr, error); }},
        };
        for (const auto& [name, fail] : rows) {
            SCOPED_TRACE(name);
            auto connector = std::make_shared<RecordingConnector>();
            // The adapter can be built on an ad network connector or on a reward connector. The
            // cast states which constructor is meant, and a fresh pair for each row keeps the
            // transcript to one line.
            auto adapter = std::make_shared<Adapter>(std::shared_ptr<GADMAdNetworkConnectorInterface>(connector));
            fail(*adapter);
            EXPECT_EQ(connector->transcript, Strings{std::string("didFailAd ") + Adapter::kClassName + " " + expected});
        }
        auto keeper = std::make_shared<RewardLoadFailureKeeper>();
        auto rewardConnector = std::make_shared<GADMRewardBasedVideoAdNetworkConnector>();
        rewardConnector->setDelegate(keeper);
        auto adapter =
            std::make_shared<Adapter>(std::shared_ptr<GADMRewardBasedVideoAdNetworkConnectorInterface>(rewardConnector));
        // The reward callback takes the plain NSError, while the other three take the
        // GADRequestError around it. The expected text comes from that same inner error, so it
        // serves for all four.
        adapter->rewardBasedVideoAdDidFailToLoadWithError(nullptr, error.error());
        EXPECT_EQ(keeper->failures, Strings{expected});
    });
}

TEST(OwnNetworkAdapter, RegistersTheLibrarysVersionAndTheExtrasClass) {
    adstest::BannerHost host;
    GADLinkAdsLibrary(host.device);
    host.run([&] {
        const ClassRegistry& r = host.device.classRegistry();
        EXPECT_EQ(r.callClassOperation(Adapter::kClassName, kGADAdapterVersion), GADRequest::sdkVersion());
        // The same name under which the events test looks up the extras on the inner banner's
        // request.
        EXPECT_EQ(r.callClassOperation(Adapter::kClassName, kGADNetworkExtrasClass), "GADExtras");
        // A typed null picks the ad network constructor; the version must be answerable without a
        // connector.
        auto adapter = std::make_shared<Adapter>(std::shared_ptr<GADMAdNetworkConnectorInterface>());
        EXPECT_EQ(adapter->adapterVersion(), GADRequest::sdkVersion());
    });
}

// Asked for a native ad through a banner connector, or handed one while
// serving it, the adapter fails with code 11.
TEST(OwnNetworkAdapter, NativeThroughABannerConnectorFailsWithCode11) {
    adstest::BannerHost host;
    GADLinkAdsLibrary(host.device);
    host.run([&] {
        auto connector = std::make_shared<FailureKeepingConnector<GADMAdNetworkConnectorBanner>>(nullptr, nullptr);
        auto adapter = std::make_shared<Adapter>(std::shared_ptr<GADMAdNetworkConnectorInterface>(connector));
        // The call returns true even though it fails: the failure is told to the connector, not by
        // the return value, and no loader is made.
        EXPECT_TRUE(adapter->getNativeAdWithAdTypesOptions(Array{"1"}, Array{}));
        EXPECT_FALSE(adapter->adLoader());
        // Both arguments are null, so the failure must rest on the connector's kind and not on the
        // ad. It has the same code as the first, with a message of its own.
        adapter->adLoaderDidReceiveNativeContentAd(nullptr, nullptr);
        EXPECT_EQ(connector->failures,
                  (Strings{"11 Connector used GADMAdNetworkConnectorBanner isn't a valid connector for requesting native ad",
                           "11 Invalid connector used for handling native ad."}));
    });
}

// The process's reward ad loads our network's entry whose inline ad is a
// reward page; the private interstitial showing it, or none.
std::shared_ptr<GADInterstitial> loadTheOwnRewardAd(adstest::RewardHost& host) {
    GADLinkAdsLibrary(host.device);
    // Built with nlohmann::json because the creative is a full page whose quotes must be escaped,
    // which inlineHTMLAd does not do.
    const std::string inlineAd =
        nlohmann::json{{"ad_html", adstest::rewardCreative()}, {"ad_base_url", host.server.url("/")}}.dump();
    host.serve(AdServer::mediationAd(ownNetworkDocument("interstitial", inlineAd)));
    // ASSERT macros need a function returning void, so a failed load is told by null and the
    // caller asserts on it.
    if (!host.loadAndSettle()) return nullptr;
    std::shared_ptr<GADInterstitial> inner;
    host.run([&] {
        auto connector = host.reward->receivedConnector();
        auto adapter = std::dynamic_pointer_cast<Adapter>(connector ? connector->adapter() : nullptr);
        // The way down is the process's reward ad, its connector, the adapter, the private reward
        // ad, and last the interstitial that shows the page.
        if (adapter && adapter->rewardBasedVideoAd()) inner = adapter->rewardBasedVideoAd()->interstitial();
    });
    return inner;
}

// The private ad's playback, reward and close reach the publisher; as with
// the library's own reward ads, also when the host loads the next ad while
// our network's ad plays. That load does not ask the network on screen to
// load over its own showing: with no other network in the document, it
// finds no fill.
TEST(OwnNetworkAdapter, ALoadDuringPlaybackKeepsTheShownAdsRewardAndClose) {
    struct Row {
        const char* name;
        bool loadMidway;
        Strings heard;
    };
    // The page grants '10.50' as text and the publisher hears 10.5, so the amount is read as a
    // number. The load midway adds only "failed 9" between start and reward; what the shown ad
    // reports is the same in both rows.
    const std::vector<Row> rows = {
        {"played through", false, {"received", "open", "start", "reward coins 10.5", "close"}},
        {"a load while it plays", true, {"received", "open", "start", "failed 9", "reward coins 10.5", "close"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        adstest::RewardHost host;
        // Held through the whole playback, so the page messages after the midway load still go to
        // the interstitial on screen.
        auto playing = loadTheOwnRewardAd(host);
        ASSERT_TRUE(playing);
        host.present();
        host.pageOf(playing, "reward", "{action: 'video_start'}");
        if (row.loadMidway) {
            // Settled means the load ended, not that an ad came: this one ends with "failed 9" and
            // still returns true.
            ASSERT_TRUE(host.loadAndSettle());
        }
        host.pageOf(playing, "reward", "{action: 'grant', type: 'coins', amount: '10.50'}");
        host.pageOf(playing, "close", "{}");
        EXPECT_EQ(host.publisher->transcript, row.heard);
        host.run([&] { playing.reset(); });
    }
}

}  // namespace
