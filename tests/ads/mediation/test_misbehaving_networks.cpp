#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/formats/GADMediatedNativeAdInterface.h"
#include "ads/formats/GADNativeAdImage.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/mediation/GADCustomEvent.h"
#include "ads/mediation/GADMAdNetworkConnector.h"
#include "ads/mediation/GADMediatedAd.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/uikit/UIImage.h"
#include "tests/ads/formats/InterstitialPoolHost.h"
#include "tests/support/BannerHost.h"
#include "tests/support/InterstitialHost.h"
#include "tests/support/NativeHost.h"
#include "tests/support/RecordingAdapter.h"

// Code the library does not own, misbehaving inside a waterfall: a host's
// custom event whose entry picks what it does, followed by an entry whose
// custom event delivers; and networks that never answer while the server
// asks for an endless wait.

namespace {

using Strings = std::vector<std::string>;

// A host's custom event serving banners and interstitials. Its entry's
// "parameter" says what it does when asked: "deliver", "throw", "no view"
// (a banner reported without one), "deliver twice", "deliver, then fail"
// (the second report one main-queue turn after the first), "fail, throw
// when cleared" (fails one main-queue turn after the ask; its setDelegate
// throws when the delegate is cleared), "throw when presented" (delivers,
// then throws when asked to present). It notes each present it is asked.
class WaywardCustomEvent : public NSObject, public GADCustomEventBanner, public GADCustomEventInterstitial {
public:
    explicit WaywardCustomEvent(std::shared_ptr<Strings> told) : told_(std::move(told)) {}
    std::string className() const override { return "WaywardEvent"; }

    static void registerIn(ClassRegistry& registry, const std::shared_ptr<Strings>& told,
                           const std::shared_ptr<UIView>& view) {
        ClassInfo info{"WaywardEvent", "NSObject", {}, {}};
        info.interfaces = {kGADCustomEventBanner, kGADCustomEventInterstitial};
        info.make = [told, view] {
            auto event = std::make_shared<WaywardCustomEvent>(told);
            event->view_ = view;
            return event;
        };
        registry.registerClass(std::move(info));
    }

    void requestBannerAd(GADAdSize, const std::optional<std::string>& parameter, const std::optional<std::string>&,
                         const std::shared_ptr<GADCustomEventRequest>&) override {
        const std::string how = parameter.value_or("");
        how_ = how;
        told_->push_back("banner " + how);
        std::weak_ptr<WaywardCustomEvent> weak = self<WaywardCustomEvent>();
        act(how, [weak, how] {
            auto e = weak.lock();
            if (auto d = e ? e->banner_.lock() : nullptr) d->customEventBannerDidReceiveAd(e, how == "no view" ? nullptr : e->view_);
        }, [weak] {
            auto e = weak.lock();
            if (auto d = e ? e->banner_.lock() : nullptr) d->customEventBannerDidFailAd(e, NSError::make("net", 3, "gone"));
        });
    }
    std::shared_ptr<GADCustomEventBannerDelegate> bannerDelegate() const override { return banner_.lock(); }
    void setDelegate(const std::shared_ptr<GADCustomEventBannerDelegate>& d) override {
        throwIfCleared(d == nullptr);
        banner_ = d;
    }

    void requestInterstitialAdWithParameter(const std::optional<std::string>& parameter, const std::optional<std::string>&,
                                            const std::shared_ptr<GADCustomEventRequest>&) override {
        const std::string how = parameter.value_or("");
        how_ = how;
        told_->push_back("interstitial " + how);
        std::weak_ptr<WaywardCustomEvent> weak = self<WaywardCustomEvent>();
        act(how, [weak] {
            auto e = weak.lock();
            if (auto d = e ? e->interstitial_.lock() : nullptr) d->customEventInterstitialDidReceiveAd(e);
        }, [weak] {
            auto e = weak.lock();
            if (auto d = e ? e->interstitial_.lock() : nullptr)
                d->customEventInterstitialDidFailAd(e, NSError::make("net", 3, "gone"));
        });
    }
    void presentFromRootViewController(const std::shared_ptr<UIViewController>&) override {
        told_->push_back("interstitial present");
        if (how_ == "throw when presented") throw std::runtime_error("the custom event broke when presented");
    }
    std::shared_ptr<GADCustomEventInterstitialDelegate> interstitialDelegate() const override {
        return interstitial_.lock();
    }
    void setDelegate(const std::shared_ptr<GADCustomEventInterstitialDelegate>& d) override {
        throwIfCleared(d == nullptr);
        interstitial_ = d;
    }

private:
    static void act(const std::string& how, const std::function<void()>& succeed, const std::function<void()>& fail) {
        if (how == "throw") throw std::runtime_error("the custom event broke");
        if (how == "fail, throw when cleared") {
            dispatch_async(dispatch_get_main_queue(), fail);
            return;
        }
        succeed();
        if (how == "deliver twice") dispatch_async(dispatch_get_main_queue(), succeed);
        if (how == "deliver, then fail") dispatch_async(dispatch_get_main_queue(), fail);
    }

    void throwIfCleared(bool cleared) const {
        if (cleared && how_ == "fail, throw when cleared") throw std::runtime_error("the custom event broke when cleared");
    }

    std::shared_ptr<Strings> told_;
    std::string how_;
    std::shared_ptr<UIView> view_;
    std::weak_ptr<GADCustomEventBannerDelegate> banner_;
    std::weak_ptr<GADCustomEventInterstitialDelegate> interstitial_;
};

// A document of the type: the wayward entry, then one that delivers.
std::string waywardThenWorking(const std::string& adType, const std::string& how) {
    auto entry = [](const std::string& id, const std::string& parameter) {
        return R"({"id":")" + id + R"(","adapters":["GADMAdapterCustomEvents"],"data":{"class_name":"WaywardEvent","parameter":")" +
               parameter + R"("}})";
    };
    return R"({"ad_type":")" + adType + R"(","ad_networks":[)" + entry("1", how) + "," + entry("2", "deliver") + "]}";
}

// Loads once, then lets every late report and any second waterfall run out.
template <class Host>
void loadAndLetLateReportsArrive(Host& host) {
    ASSERT_TRUE(host.loadAndSettle());
    host.sim.advance(30);
}

TEST(MisbehavingNetworks, ABannerCustomEventThatThrowsOrGivesNoViewFailsOnToTheNextEntry) {
    for (const std::string how : {"throw", "no view"}) {
        SCOPED_TRACE(how);
        adstest::BannerHost host;
        GADLinkAdsLibrary(host.device);
        auto told = std::make_shared<Strings>();
        auto view = std::make_shared<UIView>(CGRectMake(0, 0, 320, 50));
        host.run([&] { WaywardCustomEvent::registerIn(host.device.classRegistry(), told, view); });
        host.serve(AdServer::mediationAd(waywardThenWorking("banner", how)));
        loadAndLetLateReportsArrive(host);
        EXPECT_EQ(host.publisher->transcript, Strings{"received"});
        EXPECT_EQ(*told, (Strings{"banner " + how, "banner deliver"}));
        host.run([&] { EXPECT_EQ(host.banner->mediatedAdView(), view); });
    }
}

// One load, one outcome, whatever the interstitial's custom event reports.
TEST(MisbehavingNetworks, AnInterstitialCustomEventGivesItsLoadExactlyOneOutcome) {
    struct Case {
        std::string how;
        Strings told;
        bool ready;  // a failure after delivery ends the delivered ad
    };
    const std::vector<Case> cases = {
        {"throw", {"interstitial throw", "interstitial deliver"}, true},
        {"deliver twice", {"interstitial deliver twice"}, true},
        {"deliver, then fail", {"interstitial deliver, then fail"}, false},
    };
    const std::string notReady = "<Vozodo> Cannot present interstitial. It is not ready.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        adstest::InterstitialHost host;
        GADLinkAdsLibrary(host.device);
        auto told = std::make_shared<Strings>();
        host.run([&] { WaywardCustomEvent::registerIn(host.device.classRegistry(), told, nullptr); });
        host.serve(AdServer::mediationAd(waywardThenWorking("interstitial", c.how)));
        loadAndLetLateReportsArrive(host);
        EXPECT_EQ(host.publisher->transcript, Strings{"received"});
        EXPECT_EQ(*told, c.told);
        EXPECT_EQ(host.isReady(), c.ready);
        // A lost ad is not presented: the publisher is told it is not ready
        // and may load another interstitial.
        host.present();
        Strings presented = c.told;
        if (c.ready) presented.push_back("interstitial present");
        EXPECT_EQ(*told, presented);
        EXPECT_EQ(host.publisher->transcript, Strings{"received"});
        const auto console = host.console();
        EXPECT_EQ(std::count(console.begin(), console.end(), notReady), c.ready ? 0 : 1);
        host.run([&] { EXPECT_EQ(host.interstitial->hasBeenUsed(), c.ready); });
    }
}

// A preloaded interstitial whose network lost the ad it had delivered is
// taken by nobody: the interstitial that asks loads on its own instead, and
// hears how that load ends.
TEST(MisbehavingNetworks, APreloadedInterstitialWhoseAdWasLostIsNotHandedOut) {
    adstest::InterstitialPoolHost host;
    auto told = std::make_shared<Strings>();
    host.run([&] { WaywardCustomEvent::registerIn(host.device.classRegistry(), told, nullptr); });
    host.serve(AdServer::mediationAd(waywardThenWorking("interstitial", "deliver, then fail")));
    auto kind = host.kind("a");
    ASSERT_TRUE(host.settleLoad(host.load(kind)));
    ASSERT_TRUE(host.settleEntries({kind}));
    ASSERT_EQ(host.contents(kind), (Strings{"loaded", "loaded"}));

    host.serve(AdServer::mediationAd(waywardThenWorking("interstitial", "deliver")));
    const std::size_t fetches = host.adFetches();
    auto& taker = host.load(kind);
    ASSERT_TRUE(host.settleLoad(taker));
    EXPECT_EQ(taker.publisher->transcript, Strings{"received"});
    host.run([&] { EXPECT_TRUE(taker.interstitial->isReady()); });
    // Its own load, and both lost entries replaced.
    ASSERT_TRUE(host.settleEntries({kind}));
    EXPECT_EQ(host.adFetches(), fetches + 3);

    // The pool hands out sound entries as before.
    auto& next = host.load(kind);
    EXPECT_EQ(next.publisher->transcript, Strings{"received"});
    host.run([&] { EXPECT_TRUE(next.interstitial->isReady()); });
}

// A custom event cut off after its failure (told to stop, then released)
// may throw from setDelegate as well; the next entry still delivers.
TEST(MisbehavingNetworks, ACustomEventThatThrowsWhenItsDelegateIsClearedFailsOnToTheNextEntry) {
    auto run = [](auto& host, const std::string& adType, const std::shared_ptr<UIView>& view) {
        GADLinkAdsLibrary(host.device);
        auto told = std::make_shared<Strings>();
        host.run([&] { WaywardCustomEvent::registerIn(host.device.classRegistry(), told, view); });
        host.serve(AdServer::mediationAd(waywardThenWorking(adType, "fail, throw when cleared")));
        loadAndLetLateReportsArrive(host);
        EXPECT_EQ(host.publisher->transcript, Strings{"received"});
        EXPECT_EQ(*told, (Strings{adType + " fail, throw when cleared", adType + " deliver"}));
    };
    {
        SCOPED_TRACE("banner");
        adstest::BannerHost host;
        run(host, "banner", std::make_shared<UIView>(CGRectMake(0, 0, 320, 50)));
    }
    {
        SCOPED_TRACE("interstitial");
        adstest::InterstitialHost host;
        run(host, "interstitial", nullptr);
    }
}

// A network that throws instead of showing its interstitial shows nothing:
// the publisher hears no screen, and the interstitial it lets go is gone,
// its network cut off with it.
TEST(MisbehavingNetworks, AnInterstitialWhoseNetworkThrowsWhenPresentedIsNotKeptForAShowing) {
    adstest::InterstitialHost host;
    GADLinkAdsLibrary(host.device);
    auto told = std::make_shared<Strings>();
    host.run([&] { WaywardCustomEvent::registerIn(host.device.classRegistry(), told, nullptr); });
    host.serve(AdServer::mediationAd(waywardThenWorking("interstitial", "throw when presented")));
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_NO_THROW(host.present());
    std::weak_ptr<GADInterstitial> released = host.interstitial;
    host.run([&] { host.interstitial.reset(); });
    host.sim.runUntilIdle();
    host.run([&] { EXPECT_TRUE(released.expired()); });
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    EXPECT_EQ(*told, (Strings{"interstitial throw when presented", "interstitial present"}));
}

// One showing of a mediated interstitial gives the publisher one
// will-present with one impression ping and one will-dismiss / did-dismiss
// pair, however often its network reports its screen, and one will-leave
// per departure: reports, clicks and departures count only between the
// publisher's present and the end of that showing. Each step runs on a
// main-queue turn of its own.
TEST(MisbehavingNetworks, AMediatedInterstitialPassesOnEachScreenReportOncePerShowing) {
    enum Step { Present, WillPresent, WillDismiss, DidDismiss, WillLeave, Click };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        Strings heard;  // after "received"
        std::size_t impressions, clicks;
    };
    const Strings showing = {"will present", "will dismiss", "did dismiss"};
    const std::vector<Row> rows = {
        {"a well-behaved network", {Present, WillPresent, Click, WillLeave, WillDismiss, DidDismiss},
         {"will present", "will leave", "will dismiss", "did dismiss"}, 1, 1},
        {"will-present twice", {Present, WillPresent, WillPresent, WillDismiss, DidDismiss}, showing, 1, 0},
        {"will-dismiss twice", {Present, WillPresent, WillDismiss, WillDismiss, DidDismiss}, showing, 1, 0},
        {"did-dismiss twice", {Present, WillPresent, WillDismiss, DidDismiss, DidDismiss}, showing, 1, 0},
        {"dismissed, then will-present and did-dismiss again",
         {Present, WillPresent, WillDismiss, DidDismiss, WillPresent, DidDismiss}, showing, 1, 0},
        // The will-dismiss still comes first.
        {"did-dismiss without will-dismiss", {Present, WillPresent, DidDismiss}, showing, 1, 0},
        {"a screen before the publisher presented", {WillPresent, WillDismiss, DidDismiss}, {}, 0, 0},
        // A click or departure outside the showing is for an ad nobody saw:
        // the showing's own click still pings.
        {"a click and will-leave before the present and after the dismissal",
         {Click, WillLeave, Present, WillPresent, Click, WillDismiss, DidDismiss, Click, WillLeave}, showing, 1, 1},
        // Nor does an early click spend the ad's click ping: the row above
        // counts one either way.
        {"a click before the present, none in the showing", {Click, Present, WillPresent, WillDismiss, DidDismiss},
         showing, 1, 0},
        {"will-leave twice for one departure", {Present, WillPresent, WillLeave, WillLeave, WillDismiss, DidDismiss},
         {"will present", "will leave", "will dismiss", "did dismiss"}, 1, 1},
        {"a screen before the publisher presented, then a showing",
         {WillPresent, WillDismiss, DidDismiss, Present, WillPresent, WillDismiss, DidDismiss}, showing, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        adstest::InterstitialHost host;
        auto script = std::make_shared<RecordingAdapterScript>();
        script->answer = RecordingAdapterScript::Answer::Interstitial;
        host.run([&] { RecordingAdapter::registerAs(host.device.classRegistry(), "Net", RecordingAdapter::Kind::Current, script); });
        host.serve(AdServer::mediationAd(R"({"ad_type":"interstitial","ad_networks":[{"id":"1","adapters":["Net"]}]})"));
        ASSERT_TRUE(host.loadAndSettle());
        ASSERT_EQ(host.publisher->transcript, Strings{"received"});
        for (const Step step : row.steps) {
            if (step == Present) {
                host.present();
                continue;
            }
            host.run([&] {
                auto adapter = script->made.at(0).lock();
                auto connector = adapter->connector();
                switch (step) {
                case WillPresent: connector->adapterWillPresentInterstitial(adapter); break;
                case WillDismiss: connector->adapterWillDismissInterstitial(adapter); break;
                case DidDismiss: connector->adapterDidDismissInterstitial(adapter); break;
                case WillLeave: connector->adapterWillLeaveApplication(adapter); break;
                case Click: connector->adapterDidGetAdClick(adapter); break;
                case Present: break;
                }
            });
            host.sim.runUntilIdle();
        }
        Strings heard = {"received"};
        heard.insert(heard.end(), row.heard.begin(), row.heard.end());
        EXPECT_EQ(host.publisher->transcript, heard);
        EXPECT_EQ(host.server.requestsTo("/imp").size(), row.impressions);
        EXPECT_EQ(host.server.requestsTo("/clk").size(), row.clicks);
        EXPECT_EQ(std::count(script->transcript->begin(), script->transcript->end(), "Net present"),
                  std::count(row.steps.begin(), row.steps.end(), Present));
    }
}

// "ad_network_timeout_millis": 1e12 with a network that never answers: the
// interstitial and the native load still end, with no fill, within the
// bound of a network's wait.
TEST(MisbehavingNetworks, ANetworkThatNeverAnswersIsGivenUpWithinTheBoundWhateverTheServerSays) {
    const std::string document =
        R"({"ad_type":"%s","settings":{"ad_network_timeout_millis":1e12},"ad_networks":[{"id":"1","adapters":["Silent"]}]})";
    auto silent = [&document](auto& host, const char* adType) {
        auto script = std::make_shared<RecordingAdapterScript>();
        script->answer = RecordingAdapterScript::Answer::Silence;
        host.run([&] { RecordingAdapter::registerAs(host.device.classRegistry(), "Silent", RecordingAdapter::Kind::Current, script); });
        std::string d = document;
        host.serve(AdServer::mediationAd(d.replace(d.find("%s"), 2, adType)));
        // No fill: the network's own time-out ended the load, within the bound.
        EXPECT_TRUE(host.loadAndSettle(nullptr, 61));
        EXPECT_EQ(host.publisher->transcript, Strings{"failed 9"});
    };
    {
        SCOPED_TRACE("interstitial");
        adstest::InterstitialHost host;
        silent(host, "interstitial");
    }
    {
        SCOPED_TRACE("native");
        adstest::NativeHost host;
        silent(host, "native");
    }
}

// A network's app-install ad whose delegate notes each report the library
// makes to it, then throws; its delegate getter and its headline may throw
// as well.
class ThrowingNetworkAd : public NSObject,
                          public GADMediatedNativeAppInstallAd,
                          public GADMediatedNativeAdDelegate {
public:
    ThrowingNetworkAd(std::shared_ptr<Strings> told, std::shared_ptr<GADNativeAdImage> icon)
        : told_(std::move(told)), icon_(std::move(icon)) {}
    bool delegateGetterThrows = false;
    bool headlineThrows = false;

    std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const override {
        if (delegateGetterThrows) throw std::runtime_error("network delegate");
        return std::dynamic_pointer_cast<ThrowingNetworkAd>(std::const_pointer_cast<NSObject>(shared_from_this()));
    }
    Dictionary extraAssets() const override { return {}; }
    std::optional<std::string> headline() const override {
        if (headlineThrows) throw std::runtime_error("network headline");
        return "Network app";
    }
    std::vector<std::shared_ptr<GADNativeAdImage>> images() const override { return {icon_}; }
    std::optional<std::string> body() const override { return "From the network"; }
    std::shared_ptr<GADNativeAdImage> icon() const override { return icon_; }
    std::optional<std::string> callToAction() const override { return "Get"; }
    std::shared_ptr<NSDecimalNumber> starRating() const override { return nullptr; }
    std::optional<std::string> store() const override { return std::nullopt; }
    std::optional<std::string> price() const override { return std::nullopt; }

    bool mediatedNativeAdDidRecordImpression(const std::shared_ptr<GADMediatedNativeAdInterface>&) override {
        return noteAndThrow("network impression");
    }
    bool mediatedNativeAdDidRecordClickOnAssetWithNameViewViewController(const std::shared_ptr<GADMediatedNativeAdInterface>&,
                                                                         const std::string& assetName,
                                                                         const std::shared_ptr<UIView>&,
                                                                         const std::shared_ptr<UIViewController>&) override {
        return noteAndThrow("network click " + assetName);
    }
    bool mediatedNativeAdDidRenderInView(const std::shared_ptr<GADMediatedNativeAdInterface>&,
                                         const std::shared_ptr<UIView>&) override {
        return noteAndThrow("network render");
    }

private:
    bool noteAndThrow(const std::string& what) {
        told_->push_back(what);
        throw std::runtime_error(what);
    }
    std::shared_ptr<Strings> told_;
    std::shared_ptr<GADNativeAdImage> icon_;
};

// Each report runs on a main-queue turn of its own, as a tap or a screen
// update would start it: what the network throws must end there, the report
// simply not heard by that network, and the library's own handlers and the
// ad go on.
TEST(MisbehavingNetworks, ANetworkWhoseNativeAdReportsOrClassAnswersThrowIsSimplyNotHeard) {
    adstest::NativeHost host({"1", "2"});
    auto told = std::make_shared<Strings>();
    auto script = std::make_shared<RecordingAdapterScript>();
    script->answer = RecordingAdapterScript::Answer::NativeAd;
    std::shared_ptr<ThrowingNetworkAd> networkAd;
    host.run([&] {
        RecordingAdapter::registerAs(host.device.classRegistry(), "Thrower", RecordingAdapter::Kind::Current, script);
        const std::string png = AdServer::drawPNG(2, 2, 0, 1, 0);
        networkAd = std::make_shared<ThrowingNetworkAd>(
            told, GADNativeAdImage::initWithImage(UIImage::imageWithDataScale(Data(png.begin(), png.end()), 1)));
        script->nativeAd = networkAd;
    });
    host.serve(AdServer::mediationAd(R"({"ad_type":"native","ad_networks":[{"id":"1","adapters":["Thrower"]}]})"));
    ASSERT_TRUE(host.loadAndSettle());
    ASSERT_EQ(host.publisher->transcript, Strings{"received"});
    auto ad = host.publisher->last<GADNativeAppInstallAd>();
    ASSERT_TRUE(ad && ad->mediatedNativeAd());
    std::shared_ptr<GADMAdNetworkConnector> connector;
    host.run([&] {
        ad->mediatedNativeAd()->addImpressionHandler([told] { told->push_back("library impression"); });
        ad->mediatedNativeAd()->addClickHandler([told] { told->push_back("library click"); });
        auto adapter = script->made.empty() ? nullptr : script->made.front().lock();
        if (adapter) connector = std::dynamic_pointer_cast<GADMAdNetworkConnector>(adapter->connector());
    });
    ASSERT_TRUE(connector);
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 300, 250));
    auto askVersion = [&] { told->push_back(connector->adapterVersion()); };

    struct Row {
        const char* name;
        std::function<void()> act;
        Strings told;
    };
    const std::vector<Row> rows = {
        {"seen", [&] { ad->recordImpression(); }, {"library impression", "network impression"}},
        {"clicked", [&] { ad->performClickOnViewAssetNameEnvironment(view, "headline", {}); },
         {"library click", "network click headline"}},
        {"shown in a view", [&] { ad->nativeAdViewPolicyDidStartedTrackingView(nullptr, view); }, {"network render"}},
        {"seen, by a network whose delegate getter throws",
         [&] {
             networkAd->delegateGetterThrows = true;
             // The ad counted its impression when seen above; what it
             // reported then goes through its wrapper, asked here again.
             ad->mediatedNativeAd()->reportImpression();
             ad->performClickOnViewAssetNameEnvironment(view, "headline", {});
             ad->nativeAdViewPolicyDidStartedTrackingView(nullptr, view);
         },
         {"library impression", "library click"}},
        // A class answer that throws is no answer; for the version the
        // instance is asked next, and with none there either it is unknown.
        {"asked for its extras, the class throws",
         [&] {
             script->classOperationsThrow = true;
             told->push_back(connector->networkExtras() ? "extras" : "no extras");
         },
         {"no extras"}},
        {"asked its version, the class throws",
         [&] {
             script->classOperationsThrow = true;
             script->instanceVersion = "2.0";
             askVersion();
         },
         {"adapter: Thrower, version: 2.0"}},
        {"asked its version, the class has none and the instance throws",
         [&] {
             script->classOperationsThrow = false;
             script->version = std::nullopt;
             script->instanceVersionThrows = true;
             askVersion();
         },
         {"adapter: Thrower, version: unknown"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        told->clear();
        host.run([&] { dispatch_async(dispatch_get_main_queue(), row.act); });
        EXPECT_NO_THROW(host.sim.runUntilIdle());
        EXPECT_EQ(*told, row.told);
    }
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
}

// Reading a network's native ad runs its code too: an ad whose assets throw
// is that network's failure, and the next entry serves.
TEST(MisbehavingNetworks, ANativeAdWhoseAssetsThrowFailsOnToTheNextEntry) {
    adstest::NativeHost host({"1", "2"});
    auto told = std::make_shared<Strings>();
    host.run([&] {
        const std::string png = AdServer::drawPNG(2, 2, 0, 1, 0);
        auto icon = GADNativeAdImage::initWithImage(UIImage::imageWithDataScale(Data(png.begin(), png.end()), 1));
        for (const bool throws : {true, false}) {
            auto script = std::make_shared<RecordingAdapterScript>();
            script->answer = RecordingAdapterScript::Answer::NativeAd;
            script->transcript = told;
            auto networkAd = std::make_shared<ThrowingNetworkAd>(told, icon);
            networkAd->headlineThrows = throws;
            script->nativeAd = networkAd;
            RecordingAdapter::registerAs(host.device.classRegistry(), throws ? "Thrower" : "Sound",
                                         RecordingAdapter::Kind::Current, script);
        }
    });
    host.serve(AdServer::mediationAd(
        R"({"ad_type":"native","ad_networks":[{"id":"1","adapters":["Thrower"]},{"id":"2","adapters":["Sound"]}]})"));
    bool settled = false;
    EXPECT_NO_THROW(settled = host.loadAndSettle());
    ASSERT_TRUE(settled);
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    Strings asked;
    std::copy_if(told->begin(), told->end(), std::back_inserter(asked),
                 [](const std::string& line) { return line.find(" native ") != std::string::npos; });
    EXPECT_EQ(asked, (Strings{"Thrower native 2", "Sound native 2"}));
    // The network whose ad could not be read is let go once, before the next is asked.
    const auto at = [&](const std::string& line) { return std::find(told->begin(), told->end(), line) - told->begin(); };
    EXPECT_EQ(std::count(told->begin(), told->end(), "Thrower stopBeingDelegate"), 1);
    EXPECT_LT(at("Thrower stopBeingDelegate"), at("Sound native 2"));
    auto ad = host.publisher->last<GADNativeAppInstallAd>();
    ASSERT_TRUE(ad);
    host.run([&] { EXPECT_EQ(ad->adNetworkClassName(), "Sound"); });
}

}  // namespace
