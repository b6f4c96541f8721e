/*
 * Drives the adapter that asks the SDK core page for an ad on behalf of one mediation entry. The
 * page's answer is either an ad, which goes into an inner banner or interstitial, or a failure
 * that the connector hears with a code. AdURLWorld holds the pieces: a test sets the page's
 * answer, starts a load, waits with untilAsked or untilReported and then reads the connector's
 * transcript. One adapter serves one load, and giving it up must take it off the controller's
 * waiting list. The last test runs two such entries through a full waterfall.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADMAdURLAdapter.h"
#include "ads/mediation/GADMConfig.h"
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/sim/Simulator.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/BannerHost.h"
#include "tests/support/HostScreen.h"
#include "tests/support/RecordingConnector.h"
#include "tests/support/SDKCorePage.h"

namespace {

using Strings = std::vector<std::string>;
using Kind = AdServer::PageAnswer::Kind;

// A recording connector that also gives the entry, as the library's own
// connectors do for its own adapters.
class EntryConnector : public RecordingConnector, public GADMInternalAdNetworkConnector {
public:
    // May be null: the limited "bare entry" case clears it to show what is sent without an entry.
    std::shared_ptr<GADMAdNetworkConfig> config;
    std::shared_ptr<GADMAdNetworkConfig> networkConfig() const override { return config; }
    void setNetworkConfig(const std::shared_ptr<GADMAdNetworkConfig>& c) override { config = c; }
};

const char* const kNetworkID = "url-net";
// The start of a report for errors the adapter makes itself, which carry its own domain. Errors it
// merely relays come with the shorter library domain. The trailing space lets a test append the
// code and message, such as "3 Ad received is empty."
const std::string kFailure = "didFailAd GADMAdURLAdapter com.vozodo.ads.GADMAdURLAdapter ";

// Builds the JSON by hand, so the body must hold no double quote or backslash. An apostrophe is
// ruled out as well, because one test puts the result inside a single-quoted script string.
std::string fetchedAd(const std::string& body) {
    return "{\"ad_html\":\"<html><body>" + body + "</body></html>\",\"ad_base_url\":\"https://mads.vozodo.com/\"}";
}

// A phone with the library linked, a screen for full-screen ads, the
// loopback ad server and an adapter made through the class registry for a
// connector of the entry kNetworkID (credentials {"k": "v", "mad_hac": "h"}).
class AdURLWorld {
public:
    // The order counts: linking registers the adapter's class, and only then can the registry make
    // one. The connector gets its screen, credentials and entry before it is handed over. The
    // credentials and the entry's "data" are the same dictionary, so it does not show from the
    // values which of the two was read.
    AdURLWorld() {
        device.run([&] {
            GADLinkAdsLibrary(device);
            screen.setUp();
            connector = std::make_shared<EntryConnector>();
            connector->rootViewController = screen.root;
            connector->entry = Dictionary{{"k", "v"}, {"mad_hac", "h"}};
            connector->config = GADMAdNetworkConfig::initWithDictionary(Dictionary{
                {"id", kNetworkID}, {"adapters", Array{"GADMAdURLAdapter"}}, {"data", Value(connector->entry)}});
            adapter = std::dynamic_pointer_cast<GADMAdURLAdapter>(device.classRegistry().makeWith(
                GADMAdURLAdapter::kClassName, kGADInitWithGADMAdNetworkConnector, {connector}));
        });
    }
    // Takes things down in steps: the presented screen goes first and gets a second to finish,
    // then the adapter is told to stop before it and its connector are released. The adapter may
    // already be null, as some tests let it go themselves. The closing idle run works off what the
    // teardown left queued.
    ~AdURLWorld() {
        device.run([&] { screen.giveBackPresented(); });
        sim.advance(1);
        device.run([&] {
            if (adapter) adapter->stopBeingDelegate();
            adapter = nullptr;
            connector = nullptr;
            screen.tearDown();
        });
        sim.runUntilIdle();
    }
    // Must be called before the load whose answer it sets. Without a unit it applies to this
    // world's entry; "*" stands for entries with no answer of their own.
    void answer(Kind kind, const std::string& ad = {}, const std::string& unit = kNetworkID) {
        AdServer::PageAnswer a;
        a.kind = kind;
        a.fetchedAd = ad;
        server.setPageAnswer(unit, a);
    }
    // The page's latest ask: {"name": function, "params": its parameters}.
    Dictionary lastAsk() {
        // The ask crosses from the page as JSON text. A page that has not loaded yet or has heard
        // nothing gives '{}', and text that does not decode gives an empty dictionary too, so
        // callers can poll this from the start.
        std::string text = inPage("typeof ZIZE_asks === 'object' && ZIZE_asks.length ? "
                                  "JSON.stringify(ZIZE_asks[ZIZE_asks.length - 1]) : '{}'");
        auto decoded = gad_decodedJSONObjectError(text);
        return decoded && decoded->dictionary() ? *decoded->dictionary() : Dictionary{};
    }
    // Gives 0 as long as the page has no list of asks; atoi also turns an empty result into 0.
    int asks() { return std::atoi(inPage("typeof ZIZE_asks === 'object' ? ZIZE_asks.length : 0").c_str()); }
    // Until the page heard this adapter's ask, then what is due.
    bool untilAsked() {
        // Compares request IDs, so an ask from somebody else does not count. The ID is empty until
        // the ask is made, which is why that is tested first. Only the latest ask is looked at:
        // with two adapters on one page, the earlier one would not be found. Gives up after 30
        // simulated seconds.
        bool asked = sim.runUntil(
            [&] {
                std::string id;
                device.run([&] { id = adapter->requestID(); });
                return !id.empty() && lastAsk()["params"]["request_id"] == Value(id);
            },
            30);
        sim.runUntilIdle();
        return asked;
    }
    std::string inPage(const std::string& script) { return evaluateInSDKCorePage(device, script); }
    // Copies the transcript while on the device, so that it can be compared outside the run. Needs
    // a live connector.
    Strings reports() {
        Strings out;
        device.run([&] { out = connector->transcript; });
        return out;
    }
    // Stops at the first report, then lets the simulator go idle. A second report that follows
    // close behind is thus in the transcript as well and fails an exact comparison.
    bool untilReported(double bound = 30) {
        bool reported = sim.runUntil([&] { return !reports().empty(); }, bound);
        sim.runUntilIdle();
        return reported;
    }
    // The number of adapters the controller still holds for an ask or its answer. It has to fall
    // to 0 once a load is answered or given up.
    std::size_t pendingAtController() {
        std::size_t n = 0;
        device.run([&] { n = GADSDKCoreController::sharedInstance()->pendingBuildAdURLDelegateCount(); });
        return n;
    }
    void loadBanner(GADAdSize size = kGADAdSizeBanner) {
        device.run([&] { adapter->getBannerWithSize(size); });
    }
    void loadInterstitial() {
        device.run([&] { adapter->getInterstitial(); });
    }

    // The order of these members matters: the device belongs to the simulator and the server is
    // built on it, so the simulator is made first and destroyed last.
    Simulator sim;
    Device& device = sim.addDevice();
    AdServer server{sim};
    adstest::HostScreen screen;
    std::shared_ptr<EntryConnector> connector;
    std::shared_ptr<GADMAdURLAdapter> adapter;
};

// Reads the page's form of a rectangle, with the short keys x, y, w and h.
CGRect rectOf(const Value& v) {
    return CGRectMake(v["x"].doubleValue(), v["y"].doubleValue(), v["w"].doubleValue(), v["h"].doubleValue());
}

TEST(AdURLAdapter, IsRegisteredWithWhatItAnswersAndNeedsTheLibrarysOwnConnector) {
    AdURLWorld w;
    w.device.run([&] {
        const ClassRegistry& r = w.device.classRegistry();
        ASSERT_TRUE(w.adapter);
        EXPECT_TRUE(w.adapter->shouldRespondToSDKCore());
        // -1 is what this adapter gives for having no identifier of its own here.
        EXPECT_EQ(w.adapter->CSIIdentifier(), -1);
        for (const char* op : {kGADGetBannerWithSize, kGADGetInterstitial, kGADGetNativeAdWithAdTypesOptions,
                               kGADChangeAdSizeTo})
            EXPECT_TRUE(r.instancesRespondTo(GADMAdURLAdapter::kClassName, op)) << op;
        for (const char* iface : {kGADMAdNetworkAdapter, "GADSDKCoreControllerDelegate", "GADBannerViewDelegate",
                                  "GADInterstitialDelegate", "GADInterstitialAdClickDelegate"})
            EXPECT_TRUE(r.conformsTo(GADMAdURLAdapter::kClassName, iface)) << iface;
        // Version and extras class are asked of the class through the registry, with no instance
        // involved.
        EXPECT_EQ(r.callClassOperation(GADMAdURLAdapter::kClassName, kGADAdapterVersion), "1.0.0");
        EXPECT_EQ(r.callClassOperation(GADMAdURLAdapter::kClassName, kGADNetworkExtrasClass), "GADExtras");
        // A connector that gives no entry, no connector, and plain init make nothing.
        EXPECT_EQ(r.makeWith(GADMAdURLAdapter::kClassName, kGADInitWithGADMAdNetworkConnector,
                             {std::make_shared<RecordingConnector>()}),
                  nullptr);
        EXPECT_EQ(r.makeWith(GADMAdURLAdapter::kClassName, kGADInitWithGADMAdNetworkConnector, {}), nullptr);
        EXPECT_EQ(r.make(GADMAdURLAdapter::kClassName), nullptr);
    });
}

// Each load's parameters as the page received them with
// "ZIZE_getAdapterLessMediationAd".
TEST(AdURLAdapter, ThePageGetsTheSevenParametersAndTheFormatKeys) {
    struct Case {
        const char* name;
        std::optional<GADAdSize> banner;  // none: an interstitial
        bool limitedTracking = false;
        bool bareEntry = false;
        Dictionary format;  // the format keys expected beside the frame and bounds
        // Left empty where no fixed size is expected, as for the full-width banners. The values
        // sent are then compared with the banner's own frame and bounds alone.
        CGRect frame{};
    } cases[] = {
        {"banner", kGADAdSizeBanner, false, false, {{"format", "banner"}}, CGRectMake(0, 0, 320, 50)},
        {"full width", GADAdSize{{0, 50}, GADAdSizeFlagFullWidth}, false, false,
         {{"format", "banner"}, {"smart_w", "full"}}},
        {"full width, automatic height", kGADAdSizeSmartBannerPortrait, false, false,
         {{"format", "banner"}, {"smart_w", "full"}, {"smart_h", "auto"}}},
        {"interstitial", std::nullopt, false, false, {{"format", "interstitial_mb"}}},
        {"limited tracking", kGADAdSizeBanner, true, false, {{"format", "banner"}}, CGRectMake(0, 0, 320, 50)},
        {"bare entry", kGADAdSizeBanner, false, true, {{"format", "banner"}}, CGRectMake(0, 0, 320, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdURLWorld w;
        // Silence for all entries keeps the ask open while it is read. The wildcard is needed
        // because the bare entry sends an empty network ID, which an answer set for kNetworkID
        // would not match.
        w.answer(Kind::Silence, {}, "*");
        std::string advertisingID, requestID;
        CGRect frame{}, bounds{};
        w.device.run([&] {
            if (c.limitedTracking) ASIdentifierDriver::setTrackingEnabled(w.device, false);
            if (c.bareEntry) {
                // The adapter was made with an entry and loses it before the load. The empty
                // "data" and "network_id" expected below show that both are read at load time.
                w.connector->config = nullptr;
                w.connector->entry = {};
            }
            advertisingID = ASIdentifierManager::sharedManager()->advertisingIdentifier()->UUIDString();
        });
        c.banner ? w.loadBanner(*c.banner) : w.loadInterstitial();
        ASSERT_TRUE(w.untilAsked());
        w.device.run([&] {
            requestID = w.adapter->requestID();
            // An interstitial load has no banner, so frame and bounds stay zero and are not
            // compared.
            if (auto banner = w.adapter->banner()) {
                frame = banner->frame();
                bounds = banner->bounds();
            }
        });
        const Dictionary ask = w.lastAsk();
        EXPECT_EQ(ask.at("name"), Value("ZIZE_getAdapterLessMediationAd"));
        Dictionary p = *ask.at("params").dictionary();
        // The six parameters checked below and "request_param" make seven, so one more or one
        // fewer is caught here.
        EXPECT_EQ(p.size(), 7u);
        EXPECT_EQ(p["lat"], Value(c.limitedTracking ? "1" : "0"));
        // Under limited tracking too: the server honours "lat".
        EXPECT_EQ(p["adid"], Value(advertisingID));
        EXPECT_FALSE(advertisingID.empty());
        EXPECT_EQ(p["data"], c.bareEntry ? Value(Dictionary{}) : Value(Dictionary{{"k", "v"}, {"mad_hac", "h"}}));
        EXPECT_EQ(p["network_id"], Value(c.bareEntry ? "" : kNetworkID));
        EXPECT_EQ(p["request_id"], Value(requestID));
        EXPECT_EQ(p["vozodo-ad-url-mediation"], Value("1"));

        // The request rebuilt from the connector, with the format keys.
        Dictionary r = *p["request_param"].dictionary();
        // Of the credentials only "mad_hac" goes on into the extras, while "k" stays in "data"
        // alone. "gw" is there even without an entry.
        EXPECT_EQ(r["extras"], Value(c.bareEntry ? Dictionary{{"gw", "1"}} : Dictionary{{"gw", "1"}, {"mad_hac", "h"}}));
        EXPECT_EQ(r["js"], Value(GADRequest::sdkVersion()));
        for (const char* key : {"format", "smart_w", "smart_h"}) {
            auto expected = c.format.find(key);
            // A key the case does not list must come out as an empty Value, so a stray "smart_h"
            // on a plain banner would fail.
            EXPECT_EQ(r[key], expected == c.format.end() ? Value() : expected->second) << key;
        }
        if (c.banner) {
            EXPECT_EQ(rectOf(r["ad_frame"]), frame);
            EXPECT_EQ(rectOf(r["ad_bounds"]), bounds);
            // The fixed size guards against both sides being wrong alike: the plain banner has to
            // be 320 by 50 at the origin.
            if (!CGRectIsEmpty(c.frame)) {
                EXPECT_EQ(frame, c.frame);
            }
        } else {
            EXPECT_FALSE(r.count("ad_frame"));
            EXPECT_FALSE(r.count("ad_bounds"));
        }
    }
}

// What the page answers (by the entry's network ID), and what the connector hears.
TEST(AdURLAdapter, PageAnswersThatGiveNoAdFailWithTheAdaptersCodes) {
    // A refused request and a page that never loads share their message, so the code alone tells
    // them apart: 4 for the first, 5 for the second. Codes 1 and 4 are tried for both formats.
    struct Case {
        const char* name;
        Kind kind;
        bool interstitial;
        bool pageFails;
        std::string report;
    } cases[] = {
        {"an ad URL", Kind::LoadAdURL, false, false, kFailure + "1 Adapter can't load ad URL."},
        {"an ad URL, interstitial", Kind::LoadAdURL, true, false, kFailure + "1 Adapter can't load ad URL."},
        {"a refused request", Kind::InvalidRequest, false, false,
         kFailure + "4 Failed to load ad. Check network connection."},
        {"a refused request, interstitial", Kind::InvalidRequest, true, false,
         kFailure + "4 Failed to load ad. Check network connection."},
        {"an undecodable ad", Kind::InvalidJSON, false, false, kFailure + "3 Ad received is empty."},
        {"no page", Kind::LoadAd, false, true, kFailure + "5 Failed to load ad. Check network connection."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdURLWorld w;
        // Other entries would get an ad: the page picks this entry's answer.
        w.answer(Kind::LoadAd, fetchedAd("other"), "*");
        w.answer(c.kind, c.kind == Kind::InvalidJSON ? "not json" : fetchedAd("x"));
        if (c.pageFails) {
            // The connection is reset before the page arrives, so the answer set above is never
            // used.
            LoopbackResponse dropped;
            dropped.reset = LoopbackResponse::Reset::BeforeResponse;
            w.server.setPageResponse(dropped);
        }
        c.interstitial ? w.loadInterstitial() : w.loadBanner();
        ASSERT_TRUE(w.untilReported());
        // Compares the whole transcript: a failure reported twice would not pass.
        EXPECT_EQ(w.reports(), Strings{c.report});
        EXPECT_EQ(w.pendingAtController(), 0u);
    }
}

// The same calls are made before and during a load. Before one the requested type is 0 and they
// are ignored; with a banner pending the type is 1, and a missing ad becomes a failure with code
// 3.
TEST(AdURLAdapter, AnEmptyAnswerFailsWithCodeThreeAndAnAnswerWithoutALoadDoesNothing) {
    AdURLWorld w;
    w.device.run([&] {
        auto ad = std::make_shared<GADAd>();
        w.adapter->loadAdHeaders(ad, std::nullopt);
        w.adapter->loadAdHeaders(nullptr, std::nullopt);
        w.adapter->loadAdURLWithParameters({});
        w.adapter->invalidJavaScriptRequest();
        w.adapter->failedJavaScriptFile();
        EXPECT_EQ(w.adapter->requestedAdType(), 0);
    });
    EXPECT_EQ(w.reports(), Strings{});
    w.answer(Kind::Silence);
    w.loadBanner();
    ASSERT_TRUE(w.untilAsked());
    w.device.run([&] {
        EXPECT_EQ(w.adapter->requestedAdType(), 1);
        // Stands for a page that answered in due form but brought no ad.
        w.adapter->loadAdHeaders(nullptr, Dictionary{});
    });
    EXPECT_EQ(w.reports(), Strings{kFailure + "3 Ad received is empty."});
}

TEST(AdURLAdapter, TheBannerShowsTheDeliveredAdWithoutAskingAgain) {
    AdURLWorld w;
    w.answer(Kind::LoadAd, fetchedAd("delivered"));
    w.loadBanner();
    ASSERT_TRUE(w.untilReported());
    EXPECT_EQ(w.reports(), Strings{"didReceiveAdView GADMAdURLAdapter GADBannerView"});
    EXPECT_EQ(w.asks(), 1);  // the banner did not go to the page itself
    // The inner banner sent no ad request to the server either; its ad came wholly from the page's
    // answer.
    EXPECT_TRUE(w.server.requestsTo("/ad/").empty());
    w.device.run([&] {
        auto banner = w.adapter->banner();
        ASSERT_TRUE(banner);
        EXPECT_EQ(w.connector->views, std::vector<std::shared_ptr<UIView>>{banner});
        EXPECT_EQ(banner->adUnitID(), std::nullopt);
        // With no ad unit ID there is nothing to ask for again, so the slot must not be
        // reloadable.
        EXPECT_FALSE(banner->slot()->reloadable());
        EXPECT_EQ(banner->rootViewController(), w.screen.root);
        ASSERT_TRUE(banner->slot()->ad());
        EXPECT_EQ(banner->slot()->ad()->adHTML(), "<html><body>delivered</body></html>");
        // Read once: the extras are gone from the banner's request.
        EXPECT_FALSE(banner->slot()->loadingRequest() &&
                     banner->slot()->loadingRequest()->networkExtrasAdditionalParameters());
        // Resizing goes to the banner.
        EXPECT_TRUE(w.adapter->changeAdSizeTo(kGADAdSizeLargeBanner));
        // Shows that the size reached the inner banner and not just that the call returned true.
        EXPECT_TRUE(GADAdSizeIsEqual(banner->adSize(), kGADAdSizeLargeBanner));
    });
}

TEST(AdURLAdapter, TheInterstitialShowsTheDeliveredAdAndRelaysItsEvents) {
    AdURLWorld w;
    w.answer(Kind::LoadAd, fetchedAd("delivered"));
    w.loadInterstitial();
    ASSERT_TRUE(w.untilReported());
    EXPECT_EQ(w.reports(), Strings{"didReceiveInterstitial GADMAdURLAdapter"});
    EXPECT_EQ(w.asks(), 1);
    w.device.run([&] {
        auto interstitial = w.adapter->interstitial();
        ASSERT_TRUE(interstitial);
        EXPECT_EQ(interstitial->adUnitID(), std::nullopt);
        EXPECT_TRUE(interstitial->isReady());
        ASSERT_TRUE(interstitial->slot() && interstitial->slot()->ad());
        EXPECT_EQ(interstitial->slot()->ad()->adHTML(), "<html><body>delivered</body></html>");
        // Presents through the adapter itself, so the "willPresentInterstitial" expected below
        // comes from the real interstitial and not from a call made by the test.
        w.adapter->presentInterstitialFromRootViewController(w.screen.root);
    });
    w.sim.advance(1);
    // The click is handed to the delegate method directly; no tap on the ad takes part.
    w.device.run([&] { w.adapter->interstitialDidReceiveAdClick(w.adapter->interstitial()); });
    EXPECT_EQ(w.reports(), (Strings{"didReceiveInterstitial GADMAdURLAdapter", "willPresentInterstitial GADMAdURLAdapter",
                                    "didGetAdClick GADMAdURLAdapter"}));
}

// An adapter is used up by its first load, whatever its format. Each of the two further calls
// reports code 0, and the first load goes on undisturbed: the page has one ask and the type stays
// 1 for a banner or 2 for an interstitial.
TEST(AdURLAdapter, ASecondLoadFailsWithCodeZeroAndAsksNothing) {
    for (bool bannerFirst : {true, false}) {
        SCOPED_TRACE(bannerFirst);
        AdURLWorld w;
        w.answer(Kind::Silence);
        bannerFirst ? w.loadBanner() : w.loadInterstitial();
        ASSERT_TRUE(w.untilAsked());
        w.loadBanner();
        w.loadInterstitial();
        // Leaves time in which a wrongly sent second ask would reach the page.
        w.sim.advance(5);
        const std::string again = kFailure + "0 Adapter already initialized. Please create new instance.";
        EXPECT_EQ(w.reports(), (Strings{again, again}));
        EXPECT_EQ(w.asks(), 1);
        w.device.run([&] { EXPECT_EQ(w.adapter->requestedAdType(), bannerFirst ? 1 : 2); });
    }
}

// Each event of the format objects, as the connector hears it.
TEST(AdURLAdapter, TheFormatObjectsEventsReachTheConnector) {
    // Two worlds are needed, as one adapter can't serve both a banner and an interstitial. The
    // page stays silent, so each report comes from a delegate call made here.
    AdURLWorld w;
    w.answer(Kind::Silence);
    w.loadBanner();
    AdURLWorld other;
    other.answer(Kind::Silence);
    other.loadInterstitial();
    // Code 9 is none of the adapter's own, so finding it with the library's domain in the report
    // shows that the error was passed on unchanged.
    const auto error = GADRequestError::errorWithCodeCustomMessage(9, "No ad to show.");
    w.device.run([&] {
        auto& a = *w.adapter;
        auto banner = a.banner();
        a.adViewDidReceiveAd(banner);
        a.adViewDidFailToReceiveAdWithError(banner, error);
        a.adViewWillPresentScreen(banner);
        a.adViewWillDismissScreen(banner);
        a.adViewDidDismissScreen(banner);
        a.adViewWillLeaveApplication(banner);
        // The failure that followed did not hand over a view again: the list still holds the one
        // banner.
        EXPECT_EQ(w.connector->views, std::vector<std::shared_ptr<UIView>>{banner});
    });
    EXPECT_EQ(w.reports(), (Strings{"didReceiveAdView GADMAdURLAdapter GADBannerView",
                                    "didFailAd GADMAdURLAdapter com.vozodo.ads 9 No ad to show.",
                                    "willPresentFullScreenModal GADMAdURLAdapter",
                                    "willDismissFullScreenModal GADMAdURLAdapter",
                                    "didDismissFullScreenModal GADMAdURLAdapter", "willLeaveApplication GADMAdURLAdapter"}));
    other.device.run([&] {
        auto& a = *other.adapter;
        auto interstitial = a.interstitial();
        a.interstitialDidReceiveAd(interstitial);
        a.interstitialDidFailToReceiveAdWithError(interstitial, error);
        a.interstitialWillPresentScreen(interstitial);
        a.interstitialWillDismissScreen(interstitial);
        a.interstitialDidDismissScreen(interstitial);
        a.interstitialWillLeaveApplication(interstitial);
        // Clicks are relayed for the interstitial alone; the banner part above has no such call.
        a.interstitialDidReceiveAdClick(interstitial);
    });
    EXPECT_EQ(other.reports(),
              (Strings{"didReceiveInterstitial GADMAdURLAdapter", "didFailAd GADMAdURLAdapter com.vozodo.ads 9 No ad to show.",
                       "willPresentInterstitial GADMAdURLAdapter", "willDismissInterstitial GADMAdURLAdapter",
                       "didDismissInterstitial GADMAdURLAdapter", "willLeaveApplication GADMAdURLAdapter",
                       "didGetAdClick GADMAdURLAdapter"}));
}

TEST(AdURLAdapter, NativeAdsAreNotImplemented) {
    AdURLWorld w;
    // The call returns true, as the operation is answered, and the refusal goes to the connector
    // as code 11. Nothing is sent to the page.
    w.device.run([&] { EXPECT_TRUE(w.adapter->getNativeAdWithAdTypesOptions(Array{"1"}, Array{})); });
    EXPECT_EQ(w.reports(), Strings{"didFailAd GADMAdURLAdapter com.vozodo.ads 11 Request for native ad fetching "
                                   "isn't implemented."});
    EXPECT_EQ(w.asks(), 0);
}

TEST(AdURLAdapter, AGivenUpAdapterHearsNoLateAnswerAndIsWithdrawnAndReleased) {
    for (const bool banner : {true, false}) {
        SCOPED_TRACE(banner ? "banner" : "interstitial");
        AdURLWorld w;
        w.answer(Kind::Silence);
        if (banner)
            w.loadBanner();
        else
            w.loadInterstitial();
        ASSERT_TRUE(w.untilAsked());
        // The controller holds one waiting adapter; this is the hold that stopBeingDelegate has to
        // end.
        EXPECT_EQ(w.pendingAtController(), 1u);
        std::string requestID;
        // Weak pointers, so that the test itself keeps neither the adapter nor its format object
        // alive.
        std::weak_ptr<GADMAdURLAdapter> weakAdapter = w.adapter;
        std::weak_ptr<NSObject> weakFormat;
        // The format object shows nothing: no ad, none on its way.
        auto slotLoadedNothing = [&] {
            // A missing slot counts as nothing loaded. Otherwise the slot may have no ad, no ad
            // being loaded and no request under way, since a late ad could sit in either of the
            // first two.
            auto slot = banner ? w.adapter->banner()->slot() : w.adapter->interstitial()->slot();
            return !slot || (!slot->ad() && !slot->loadingAd() && !slot->loadingRequest());
        };
        w.device.run([&] {
            requestID = w.adapter->requestID();
            if (banner)
                weakFormat = w.adapter->banner();
            else
                weakFormat = w.adapter->interstitial();
            // Cuts both ties: the adapter stops answering the controller, and the inner banner or
            // interstitial loses its delegate, so it can't report through the adapter any more.
            w.adapter->stopBeingDelegate();
            EXPECT_FALSE(w.adapter->shouldRespondToSDKCore());
            if (banner)
                EXPECT_EQ(w.adapter->banner()->delegate(), nullptr);
            else
                EXPECT_EQ(w.adapter->interstitial()->delegate(), nullptr);
            // Answers that still arrive are ignored.
            w.adapter->loadAdHeaders(GADBannerAd::initWithDictionary(Dictionary{{"ad_html", "late"}}), Dictionary{});
            // This and the next three calls repeat the other kinds of answer, each of which would
            // report a failure while a load is pending.
            w.adapter->loadAdHeaders(nullptr, std::nullopt);
            w.adapter->loadAdURLWithParameters({});
            w.adapter->invalidJavaScriptRequest();
            w.adapter->failedJavaScriptFile();
        });
        w.sim.runUntilIdle();
        w.device.run([&] { EXPECT_TRUE(slotLoadedNothing()); });
        EXPECT_EQ(w.pendingAtController(), 0u);
        // The connector lets its adapter go: nothing keeps it or its format
        // object, though the page never answered.
        w.device.run([&] { w.adapter = nullptr; });
        w.sim.runUntilIdle();
        EXPECT_TRUE(weakAdapter.expired());
        EXPECT_TRUE(weakFormat.expired());
        // The page answers late: nobody is waiting for it any more.
        w.inPage("ZIZE_gmsg('loadAd', {request_id: '" + requestID + "', fetched_ad: '" + fetchedAd("late") + "'});");
        w.sim.advance(5);
        EXPECT_EQ(w.reports(), Strings{});
    }
}

// Given up while its ask is on its way to the page (taken from the waiting
// list, not yet sent): the page is never asked for it, and nothing keeps it.
class HookedConnector : public EntryConnector {
public:
    // Lets a test step in at the moment the adapter's credentials are read, which is while its ask
    // is being put together.
    std::function<void()> onCredentials;
    Dictionary credentials() override {
        // The exchange empties the hook before it runs, so it fires once, even if credentials are
        // read again during or after it.
        if (auto hook = std::exchange(onCredentials, nullptr)) hook();
        return EntryConnector::credentials();
    }
};

TEST(AdURLAdapter, AnAdapterGivenUpWhileItsAskIsUnderWayIsNotSentNorKept) {
    AdURLWorld w;
    // The wildcard keeps the page silent for both adapters, so the one ask that is sent stays
    // pending to the end.
    w.answer(Kind::Silence, {}, "*");
    std::shared_ptr<HookedConnector> firstConnector;
    std::shared_ptr<GADMAdURLAdapter> first;
    std::weak_ptr<GADMAdURLAdapter> weakSecond = w.adapter;
    // Starts with a text no adapter gives, so the empty string expected below also proves that the
    // hook ran.
    std::string secondIDThen = "unset";
    w.device.run([&] {
        firstConnector = std::make_shared<HookedConnector>();
        firstConnector->config = w.connector->config;
        first = std::dynamic_pointer_cast<GADMAdURLAdapter>(w.device.classRegistry().makeWith(
            GADMAdURLAdapter::kClassName, kGADInitWithGADMAdNetworkConnector, {firstConnector}));
        // While the first ask is made, the main thread gives up the second,
        // whose ask comes next.
        firstConnector->onCredentials = [&] {
            // Taken before the second adapter is dropped. An empty ID here means the timing was
            // met: the adapter had asked for its load, but its own ask was not built yet.
            secondIDThen = w.adapter->requestID();
            w.adapter->stopBeingDelegate();
            w.adapter = nullptr;
            // From here on the world has neither adapter nor connector, so reports() and
            // untilAsked() must not be called any more.
            w.connector = nullptr;
        };
        // Both loads start in one run, this one first, so both adapters wait for the page together
        // and the second is still waiting its turn when the hook fires.
        first->getBannerWithSize(kGADAdSizeBanner);
        w.adapter->getBannerWithSize(kGADAdSizeBanner);
    });
    w.sim.runUntilIdle();
    w.sim.advance(5);
    EXPECT_EQ(secondIDThen, "");  // its ask was under way, not yet made
    EXPECT_EQ(w.asks(), 1);
    // The one left is the first adapter, whose ask the page never answers.
    EXPECT_EQ(w.pendingAtController(), 1u);
    EXPECT_TRUE(weakSecond.expired());
    // The world's destructor knows nothing of this adapter, so it is given up and released here,
    // on the device, before the world goes.
    w.device.run([&] {
        first->stopBeingDelegate();
        first = nullptr;
        firstConnector = nullptr;
    });
}

// The adapter as the waterfall uses it: the first entry's page answers with
// an ad URL (code 1, next entry), the second's with the ad the banner shows.
TEST(AdURLAdapter, FillsAMediatedBannerThroughTheWaterfall) {
    adstest::BannerHost host;
    host.run([&] { GADLinkAdsLibrary(host.device); });
    AdServer::PageAnswer urlAnswer;
    // Answers are set by entry ID, so two entries with the same adapter class can end differently.
    urlAnswer.kind = Kind::LoadAdURL;
    host.server.setPageAnswer("url-a", urlAnswer);
    AdServer::PageAnswer adAnswer;
    adAnswer.kind = Kind::LoadAd;
    adAnswer.fetchedAd = fetchedAd("mediated");
    host.server.setPageAnswer("url-b", adAnswer);
    host.serve(AdServer::mediationAd(
        R"({"ad_type":"banner","ad_networks":[)"
        R"({"id":"url-a","adapters":["GADMAdURLAdapter"],"data":{"k":"a"}},)"
        R"({"id":"url-b","adapters":["GADMAdURLAdapter"],"data":{"k":"b"}}]})"));
    ASSERT_TRUE(host.loadAndSettle());
    // A single entry: the publisher hears nothing of the failure of "url-a".
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    // Each ask becomes its name, slot name and network ID, joined by commas. The first is the
    // publisher's banner asking for "unit"; the next two are the adapters, which send a network ID
    // and no slot name, in the order of the waterfall.
    const std::string asks = evaluateInSDKCorePage(
        host.device, "ZIZE_asks.map(function (a) { return a.name + ' ' + a.params.slotname + ' ' + "
                     "a.params.network_id; }).join()");
    EXPECT_EQ(asks, "ZIZE_getAd unit undefined,ZIZE_getAdapterLessMediationAd undefined url-a,"
                    "ZIZE_getAdapterLessMediationAd undefined url-b");
    host.run([&] {
        EXPECT_EQ(host.banner->adNetworkClassName(), "GADMAdURLAdapter");
        // The mediated view is itself a GADBannerView, the adapter's inner one, and the delivered
        // ad sits in its slot.
        auto inner = std::dynamic_pointer_cast<GADBannerView>(host.banner->mediatedAdView());
        ASSERT_TRUE(inner);
        ASSERT_TRUE(inner->slot()->ad());
        EXPECT_EQ(inner->slot()->ad()->adHTML(), "<html><body>mediated</body></html>");
    });
}

}  // namespace
