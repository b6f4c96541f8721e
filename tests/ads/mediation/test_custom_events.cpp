#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/formats/GADMediatedNativeAdInterface.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/loading/GADRequest.h"
#include "ads/mediation/GADCustomEvent.h"
#include "ads/mediation/GADCustomEventRequest.h"
#include "ads/mediation/GADMAdManager.h"
#include "ads/mediation/GADMAdNetworkConnectorNativeAd.h"
#include "ads/mediation/GADMAdapterCustomEvents.h"
#include "ads/mediation/GADMUtilities.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIRotationDriver.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/BannerHost.h"
#include "tests/support/InterstitialHost.h"
#include "tests/support/LettingGoHost.h"
#include "tests/support/RecordingConnector.h"

namespace {

using Strings = std::vector<std::string>;

// What the custom events of a test do when asked, and what they were told.
struct CustomEventScript {
    // Deliver: inside the request call; DeliverLater: one main-queue turn later.
    enum class Answer { Deliver, DeliverLater, Silence };
    Answer answer = Answer::Deliver;
    // An interstitial reports its screen coming up inside its present call.
    bool presentReportsWillPresent = false;
    // A banner or interstitial notes, as its request call returns, whether
    // it still reports to a delegate.
    bool notesDelegateAtReturn = false;
    // Classes whose banners fail inside their request call.
    std::set<std::string> failing;
    Strings told;
    std::vector<std::weak_ptr<NSObject>> made;
    std::shared_ptr<UIView> view = std::make_shared<UIView>(CGRectMake(0, 0, 320, 50));
};

class CustomEventNetworkNativeAd : public NSObject, public GADMediatedNativeAdInterface {
public:
    std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const override { return nullptr; }
    Dictionary extraAssets() const override { return {}; }
};

std::string textOrNone(const std::optional<std::string>& s) { return s.value_or("none"); }

// " request", with the publisher's extras it carries for the custom event.
std::string describeRequest(const std::shared_ptr<GADCustomEventRequest>& request) {
    if (!request) return "";
    std::string out = " request";
    if (auto extras = request->additionalParameters())
        for (const auto& [k, v] : *extras) out += " " + k + "=" + v.description();
    return out;
}

// A host's custom event class: able to serve every kind, while its registry
// entry says which interfaces it adopts. Holds its delegates weakly.
class ScriptedCustomEvent : public NSObject,
                            public GADCustomEventBanner,
                            public GADCustomEventInterstitial,
                            public GADCustomEventNativeAd {
public:
    ScriptedCustomEvent(std::string name, std::shared_ptr<CustomEventScript> script)
        : name_(std::move(name)), script_(std::move(script)) {
        script_->told.push_back(name_ + " made");
    }
    std::string className() const override { return name_; }

    // Registered under `name` adopting `interfaces`; a native event also
    // answers the native request.
    static void registerAs(ClassRegistry& registry, const std::string& name, std::vector<std::string> interfaces,
                           const std::shared_ptr<CustomEventScript>& script) {
        ClassInfo info{name, "NSObject", {}, {}};
        for (const auto& i : interfaces)
            if (i == kGADCustomEventNativeAd)
                info.instanceOperations.push_back(kGADRequestNativeAdWithParameterRequestAdTypesOptionsRootViewController);
        info.interfaces = std::move(interfaces);
        info.make = [name, script] {
            auto event = std::make_shared<ScriptedCustomEvent>(name, script);
            script->made.push_back(event);
            return event;
        };
        registry.registerClass(std::move(info));
    }

    void requestBannerAd(GADAdSize size, const std::optional<std::string>& parameter,
                         const std::optional<std::string>& label,
                         const std::shared_ptr<GADCustomEventRequest>& request) override {
        const CGSize s = GADAdSizeToCGSize(size);
        script_->told.push_back(name_ + " banner " + std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)) +
                                " " + textOrNone(parameter) + " " + textOrNone(label) + describeRequest(request));
        auto d = bannerDelegate();
        if (!d) return;
        if (script_->failing.count(name_))
            d->customEventBannerDidFailAd(me(), NSError::make("net", 3, "no fill"));
        else if (script_->answer == CustomEventScript::Answer::Deliver)
            d->customEventBannerDidReceiveAd(me(), script_->view);
        noteDelegateAtReturn(bannerDelegate() != nullptr);
    }
    std::shared_ptr<GADCustomEventBannerDelegate> bannerDelegate() const override { return banner_.lock(); }
    void setDelegate(const std::shared_ptr<GADCustomEventBannerDelegate>& d) override { banner_ = d; }

    void requestInterstitialAdWithParameter(const std::optional<std::string>& parameter,
                                            const std::optional<std::string>& label,
                                            const std::shared_ptr<GADCustomEventRequest>& request) override {
        script_->told.push_back(name_ + " interstitial " + textOrNone(parameter) + " " + textOrNone(label) +
                                describeRequest(request));
        std::weak_ptr<ScriptedCustomEvent> weak = me();
        auto deliver = [weak] {
            auto e = weak.lock();
            if (auto d = e ? e->interstitialDelegate() : nullptr) d->customEventInterstitialDidReceiveAd(e);
        };
        if (script_->answer == CustomEventScript::Answer::Deliver) deliver();
        if (script_->answer == CustomEventScript::Answer::DeliverLater) dispatch_async(dispatch_get_main_queue(), deliver);
        noteDelegateAtReturn(interstitialDelegate() != nullptr);
    }
    void presentFromRootViewController(const std::shared_ptr<UIViewController>& root) override {
        script_->told.push_back(name_ + " present" + (root ? " root" : ""));
        presentRoot_ = root;
        if (script_->presentReportsWillPresent)
            if (auto d = interstitialDelegate()) d->customEventInterstitialWillPresent(me());
    }
    std::shared_ptr<GADCustomEventInterstitialDelegate> interstitialDelegate() const override {
        return interstitial_.lock();
    }
    void setDelegate(const std::shared_ptr<GADCustomEventInterstitialDelegate>& d) override { interstitial_ = d; }

    void requestNativeAdWithParameter(const std::optional<std::string>& parameter,
                                      const std::shared_ptr<GADCustomEventRequest>& request, const Array& adTypes,
                                      const Array& options, const std::shared_ptr<UIViewController>& root) override {
        std::string types;
        for (const auto& t : adTypes) types += (types.empty() ? "" : ",") + t.stringValue();
        script_->told.push_back(name_ + " native " + textOrNone(parameter) + " " + types + " " +
                                std::to_string(options.size()) + describeRequest(request) + (root ? " root" : ""));
        if (script_->answer == CustomEventScript::Answer::Deliver)
            if (auto d = native_.lock())
                d->customEventNativeAdDidReceiveMediatedNativeAd(me(), std::make_shared<CustomEventNetworkNativeAd>());
    }
    void setDelegate(const std::shared_ptr<GADCustomEventNativeAdDelegate>& d) override { native_ = d; }
    std::shared_ptr<GADCustomEventNativeAdDelegate> nativeDelegate() const { return native_.lock(); }

    std::shared_ptr<ScriptedCustomEvent> me() { return self<ScriptedCustomEvent>(); }

    // The network's own screen, presented (without animation unless asked)
    // on the root it was given (the interstitial's present, else the banner
    // delegate's).
    void showScreen(UIModalPresentationStyle style = UIModalPresentationStyle::FullScreen, bool animated = false) {
        auto root = presentRoot_.lock();
        if (!root)
            if (auto d = bannerDelegate()) root = d->viewControllerForPresentingModalView();
        if (!root) return;
        screen_ = std::make_shared<UIViewController>();
        screen_->setModalPresentationStyle(style);
        root->presentViewController(screen_, animated);
    }
    void closeScreen() {
        if (auto screen = std::move(screen_)) screen->dismissViewControllerAnimated(false);
    }
    // A person's tap on the banner, as its network reports it: the click,
    // its modal's will-present, then its modal shown, animated.
    void openModal() {
        if (auto d = bannerDelegate()) d->customEventBannerWasClicked(me());
        if (auto d = bannerDelegate()) d->customEventBannerWillPresentModal(me());
        showScreen(UIModalPresentationStyle::FullScreen, true);
    }
    // The person closes that modal, if it came up: will-dismiss, the modal
    // dismissed, animated, and did-dismiss once it has gone.
    void closeModal() {
        auto screen = std::move(screen_);
        if (!screen) return;
        if (auto d = bannerDelegate()) d->customEventBannerWillDismissModal(me());
        std::weak_ptr<ScriptedCustomEvent> weak = me();
        screen->dismissViewControllerAnimated(true, [weak] {
            auto e = weak.lock();
            if (auto d = e ? e->bannerDelegate() : nullptr) d->customEventBannerDidDismissModal(e);
        });
    }
    // Its video makes way for its end card: the screen it shows changes, and
    // stays up.
    void swapScreen() {
        auto video = screen_;
        auto root = video ? video->presentingViewController() : nullptr;
        if (!root) return;
        video->dismissViewControllerAnimated(false);
        screen_ = std::make_shared<UIViewController>();
        root->presentViewController(screen_, false);
    }

private:
    void noteDelegateAtReturn(bool hasDelegate) {
        if (script_->notesDelegateAtReturn)
            script_->told.push_back(name_ + " returns " + (hasDelegate ? "with its delegate" : "cut off"));
    }

    std::string name_;
    std::shared_ptr<CustomEventScript> script_;
    std::weak_ptr<GADCustomEventBannerDelegate> banner_;
    std::weak_ptr<GADCustomEventInterstitialDelegate> interstitial_;
    std::weak_ptr<GADCustomEventNativeAdDelegate> native_;
    std::weak_ptr<UIViewController> presentRoot_;
    std::shared_ptr<UIViewController> screen_;
};

// The library's native connector, outside any waterfall: answers with the
// entry a test sets and writes the adapter's reports down.
class CustomEventNativeConnector : public GADMAdNetworkConnectorNativeAd {
public:
    CustomEventNativeConnector() : GADMAdNetworkConnectorNativeAd(nullptr, nullptr) {}
    Dictionary entry;
    std::shared_ptr<NSObject> extras;
    Strings transcript;
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();

    Dictionary credentials() override { return entry; }
    std::shared_ptr<NSObject> networkExtras() override { return extras; }
    std::shared_ptr<UIViewController> viewControllerForPresentingModalView() override { return root; }
    void adapterDidReceiveMediatedNativeAd(const GADMAdapterPtr& a,
                                           const std::shared_ptr<GADMediatedNativeAdInterface>&) override {
        transcript.push_back("didReceiveMediatedNativeAd " + name(a));
    }
    void adapterDidFailAd(const GADMAdapterPtr& a, const NSError& e) override {
        transcript.push_back("didFailAd " + name(a) + " " + RecordingConnector::describe(e));
    }

private:
    static std::string name(const GADMAdapterPtr& a) {
        auto o = std::dynamic_pointer_cast<NSObject>(a);
        return o ? o->className() : "none";
    }
};

// Where a custom event's report goes when it has no delegate: nowhere.
class CustomEventNobody : public GADCustomEventBannerDelegate, public GADCustomEventInterstitialDelegate {
public:
    void customEventBannerDidReceiveAd(const std::shared_ptr<GADCustomEventBanner>&, const std::shared_ptr<UIView>&) override {}
    void customEventBannerDidFailAd(const std::shared_ptr<GADCustomEventBanner>&, const NSError&) override {}
    void customEventBannerWasClicked(const std::shared_ptr<GADCustomEventBanner>&) override {}
    void customEventBannerWillPresentModal(const std::shared_ptr<GADCustomEventBanner>&) override {}
    void customEventBannerWillDismissModal(const std::shared_ptr<GADCustomEventBanner>&) override {}
    void customEventBannerDidDismissModal(const std::shared_ptr<GADCustomEventBanner>&) override {}
    void customEventBannerWillLeaveApplication(const std::shared_ptr<GADCustomEventBanner>&) override {}
    void customEventBannerClickDidOccurInAd(const std::shared_ptr<GADCustomEventBanner>&,
                                            const std::shared_ptr<UIView>&) override {}
    std::shared_ptr<UIViewController> viewControllerForPresentingModalView() override { return nullptr; }
    void customEventInterstitialDidReceiveAd(const std::shared_ptr<GADCustomEventInterstitial>&) override {}
    void customEventInterstitialDidFailAd(const std::shared_ptr<GADCustomEventInterstitial>&, const NSError&) override {}
    void customEventInterstitialWasClicked(const std::shared_ptr<GADCustomEventInterstitial>&) override {}
    void customEventInterstitialWillPresent(const std::shared_ptr<GADCustomEventInterstitial>&) override {}
    void customEventInterstitialWillDismiss(const std::shared_ptr<GADCustomEventInterstitial>&) override {}
    void customEventInterstitialDidDismiss(const std::shared_ptr<GADCustomEventInterstitial>&) override {}
    void customEventInterstitialWillLeaveApplication(const std::shared_ptr<GADCustomEventInterstitial>&) override {}
    void customEventInterstitialDidReceiveAdObject(const std::shared_ptr<GADCustomEventInterstitial>&,
                                                   const std::shared_ptr<NSObject>&) override {}
};

enum class CustomEventKind { Banner, Interstitial, Native };

class CustomEventAdapterTest : public ::testing::Test {
protected:
    CustomEventAdapterTest() : device(sim.addDevice()) {
        device.run([&] {
            ClassRegistry& registry = device.classRegistry();
            GADMAdapterCustomEvents::registerClass(registry);
            ScriptedCustomEvent::registerAs(registry, "BannerEvent", {kGADCustomEventBanner}, script);
            ScriptedCustomEvent::registerAs(registry, "InterstitialEvent", {kGADCustomEventInterstitial}, script);
            ScriptedCustomEvent::registerAs(registry, "NativeEvent", {kGADCustomEventNativeAd}, script);
            ScriptedCustomEvent::registerAs(registry, "PlainEvent", {}, script);
            connector = std::make_shared<RecordingConnector>();
            connector->rootViewController = std::make_shared<UIViewController>();
            nativeConnector = std::make_shared<CustomEventNativeConnector>();
            // The publisher's extras, for the entry labelled "l".
            auto extras = std::make_shared<GADCustomEventExtras>();
            extras->setExtrasForLabel(Dictionary{{"k", Value("v")}}, std::string("l"));
            nativeConnector->extras = extras;
        });
    }
    ~CustomEventAdapterTest() override {
        device.run([&] {
            adapter = nullptr;
            connector = nullptr;
            nativeConnector = nullptr;
        });
    }
    // A new adapter asks for one ad of the kind; through the native
    // connector when `native` (else the recording one).
    void load(CustomEventKind kind, const Dictionary& entry, bool native = false) {
        device.run([&] {
            connector->transcript.clear();
            nativeConnector->transcript.clear();
            script->told.clear();
            NSLogConsole::current()->clear();
            connector->entry = entry;
            nativeConnector->entry = entry;
            std::shared_ptr<NSObject> by = native ? std::shared_ptr<NSObject>(nativeConnector) : connector;
            adapter = std::dynamic_pointer_cast<GADMAdapterCustomEvents>(device.classRegistry().makeWith(
                GADMAdapterCustomEvents::kClassName, kGADInitWithGADMAdNetworkConnector, {by}));
            switch (kind) {
                case CustomEventKind::Banner: adapter->getBannerWithSize(kGADAdSizeBanner); break;
                case CustomEventKind::Interstitial: adapter->getInterstitial(); break;
                case CustomEventKind::Native:
                    adapter->getNativeAdWithAdTypesOptions(Array{"app_install", "content"},
                                                           Array{Value(std::make_shared<NSObject>())});
                    break;
            }
        });
    }
    // What the connector heard (either one).
    Strings reports() {
        Strings out;
        device.run([&] {
            out = connector->transcript;
            out.insert(out.end(), nativeConnector->transcript.begin(), nativeConnector->transcript.end());
        });
        return out;
    }
    Strings console() {
        sim.runUntilIdle();
        Strings lines;
        device.run([&] { lines = NSLogConsole::current()->lines(); });
        return lines;
    }
    std::shared_ptr<ScriptedCustomEvent> event() {
        std::shared_ptr<ScriptedCustomEvent> e;
        device.run([&] {
            if (auto b = adapter->customEventBanner()) e = std::dynamic_pointer_cast<ScriptedCustomEvent>(b);
            if (auto i = adapter->customEventInterstitial()) e = std::dynamic_pointer_cast<ScriptedCustomEvent>(i);
            if (auto n = adapter->customEventNativeAd()) e = std::dynamic_pointer_cast<ScriptedCustomEvent>(n);
        });
        return e;
    }

    Simulator sim;
    Device& device;
    std::shared_ptr<CustomEventScript> script = std::make_shared<CustomEventScript>();
    std::shared_ptr<RecordingConnector> connector;
    std::shared_ptr<CustomEventNativeConnector> nativeConnector;
    std::shared_ptr<GADMAdapterCustomEvents> adapter;
};

TEST_F(CustomEventAdapterTest, EachLoadMakesTheNamedClassOrFailsWithItsMessage) {
    const std::string fail = "didFailAd GADMAdapterCustomEvents ad_mediation 1 ";
    const std::string nativeOperation = "requestNativeAdWithParameter:request:adTypes:options:rootViewController:";
    using K = CustomEventKind;
    struct Case {
        const char* what;
        K kind;
        Dictionary entry;
        bool nativeConnector;
        Strings reports;
        Strings told;  // what the custom event was made and told
        bool onConsole;  // the failure's text also goes to the console
    } cases[] = {
        {"no class name", K::Banner, {{"parameter", Value("p")}}, false,
         {fail + "No class name for the Custom Event."}, {}, false},
        {"a class name that is not text", K::Interstitial, {{"class_name", Value(7)}}, false,
         {fail + "No class name for the Custom Event."}, {}, false},
        {"a class name of no class", K::Banner, {{"class_name", Value("Nope")}}, false,
         {fail + "Cannot find Custom Event class named Nope."}, {}, true},
        {"a class of no interface", K::Banner, {{"class_name", Value("PlainEvent")}}, false,
         {fail + "Custom Event class PlainEvent does not conform to the GADCustomEventBanner protocol."},
         {"PlainEvent made"}, true},
        {"a banner class asked for an interstitial", K::Interstitial, {{"class_name", Value("BannerEvent")}}, false,
         {fail + "Custom Event class BannerEvent does not conform to the GADCustomEventInterstitial protocol."},
         {"BannerEvent made"}, true},
        {"a system class, made by no plain init", K::Banner, {{"class_name", Value("UIView")}}, false,
         {fail + "Custom Event class UIView does not conform to the GADCustomEventBanner protocol."}, {}, true},
        // Delivered inside the request call: the adapter is already its delegate.
        {"a banner", K::Banner,
         {{"class_name", Value("BannerEvent")}, {"parameter", Value("p")}, {"label", Value("l")}}, false,
         {"didReceiveAdView GADMAdapterCustomEvents UIView"}, {"BannerEvent made", "BannerEvent banner 320x50 p l request"},
         false},
        {"an interstitial", K::Interstitial,
         {{"class_name", Value("InterstitialEvent")}, {"parameter", Value("p")}, {"label", Value("l")}}, false,
         {"didReceiveInterstitial GADMAdapterCustomEvents"},
         {"InterstitialEvent made", "InterstitialEvent interstitial p l request"}, false},
        {"no parameter or label", K::Banner, {{"class_name", Value("BannerEvent")}}, false,
         {"didReceiveAdView GADMAdapterCustomEvents UIView"},
         {"BannerEvent made", "BannerEvent banner 320x50 none none request"}, false},
        {"a parameter and label that are not text", K::Interstitial,
         {{"class_name", Value("InterstitialEvent")}, {"parameter", Value(1)}, {"label", Value(Array{"l"})}}, false,
         {"didReceiveInterstitial GADMAdapterCustomEvents"},
         {"InterstitialEvent made", "InterstitialEvent interstitial none none request"}, false},
        {"a native ad", K::Native,
         {{"class_name", Value("NativeEvent")}, {"parameter", Value("p")}, {"label", Value("l")}}, true,
         {"didReceiveMediatedNativeAd GADMAdapterCustomEvents"},
         {"NativeEvent made", "NativeEvent native p app_install,content 1 request k=v root"}, false},
        {"a native class without the request", K::Native, {{"class_name", Value("BannerEvent")}}, true,
         {fail + "Custom event class BannerEvent doesn't implement method " + nativeOperation + "."},
         {"BannerEvent made"}, true},
        {"a native ad through a banner connector", K::Native, {{"class_name", Value("NativeEvent")}}, false,
         {fail + "Connector used RecordingConnector isn't a valid connector for requesting native ad"}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.kind, c.entry, c.nativeConnector);
        EXPECT_EQ(reports(), c.reports);
        device.run([&] { EXPECT_EQ(script->told, c.told); });
        EXPECT_EQ(console(), c.onConsole ? Strings{"<Vozodo> " + c.reports.front().substr(fail.size())} : Strings{});
    }
}

// Each report of a custom event, what the connector hears of it, and whether
// it still gets there once the adapter has stopped being its delegate.
TEST_F(CustomEventAdapterTest, ReportsReachTheConnectorAndOnlyNativeOnesOutliveStopBeingDelegate) {
    using E = std::shared_ptr<ScriptedCustomEvent>;
    const NSError error = NSError::make("net", 3, "gone");
    const std::string a = " GADMAdapterCustomEvents";
    struct Case {
        CustomEventKind kind;
        std::function<void(const E&)> report;
        std::string heard;
    };
    // A custom event reports only to the delegate it still has.
    auto banner = [](const E& e) -> std::shared_ptr<GADCustomEventBannerDelegate> {
        return e->bannerDelegate() ? e->bannerDelegate() : std::make_shared<CustomEventNobody>();
    };
    auto interstitial = [](const E& e) -> std::shared_ptr<GADCustomEventInterstitialDelegate> {
        return e->interstitialDelegate() ? e->interstitialDelegate() : std::make_shared<CustomEventNobody>();
    };
    const std::vector<Case> cases = {
        {CustomEventKind::Banner, [&](const E& e) { banner(e)->customEventBannerDidReceiveAd(e, script->view); },
         "didReceiveAdView" + a + " UIView"},
        {CustomEventKind::Banner, [&](const E& e) { banner(e)->customEventBannerDidFailAd(e, error); },
         "didFailAd" + a + " net 3 gone"},
        {CustomEventKind::Banner, [&](const E& e) { banner(e)->customEventBannerWasClicked(e); }, "didGetAdClick" + a},
        {CustomEventKind::Banner, [&](const E& e) { banner(e)->customEventBannerClickDidOccurInAd(e, script->view); },
         "didGetAdClick" + a},
        {CustomEventKind::Banner, [&](const E& e) { banner(e)->customEventBannerWillPresentModal(e); },
         "willPresentFullScreenModal" + a},
        {CustomEventKind::Banner, [&](const E& e) { banner(e)->customEventBannerWillDismissModal(e); },
         "willDismissFullScreenModal" + a},
        {CustomEventKind::Banner, [&](const E& e) { banner(e)->customEventBannerDidDismissModal(e); },
         "didDismissFullScreenModal" + a},
        {CustomEventKind::Banner, [&](const E& e) { banner(e)->customEventBannerWillLeaveApplication(e); },
         "willLeaveApplication" + a},
        {CustomEventKind::Interstitial, [&](const E& e) { interstitial(e)->customEventInterstitialDidReceiveAd(e); },
         "didReceiveInterstitial" + a},
        {CustomEventKind::Interstitial,
         [&](const E& e) { interstitial(e)->customEventInterstitialDidReceiveAdObject(e, std::make_shared<NSObject>()); },
         "didReceiveInterstitial" + a},
        {CustomEventKind::Interstitial, [&](const E& e) { interstitial(e)->customEventInterstitialDidFailAd(e, error); },
         "didFailAd" + a + " net 3 gone"},
        {CustomEventKind::Interstitial, [&](const E& e) { interstitial(e)->customEventInterstitialWasClicked(e); },
         "didGetAdClick" + a},
        {CustomEventKind::Interstitial, [&](const E& e) { interstitial(e)->customEventInterstitialWillPresent(e); },
         "willPresentInterstitial" + a},
        {CustomEventKind::Interstitial, [&](const E& e) { interstitial(e)->customEventInterstitialWillDismiss(e); },
         "willDismissInterstitial" + a},
        {CustomEventKind::Interstitial, [&](const E& e) { interstitial(e)->customEventInterstitialDidDismiss(e); },
         "didDismissInterstitial" + a},
        {CustomEventKind::Interstitial,
         [&](const E& e) { interstitial(e)->customEventInterstitialWillLeaveApplication(e); },
         "willLeaveApplication" + a},
        {CustomEventKind::Native,
         [&](const E& e) {
             if (auto d = e->nativeDelegate())
                 d->customEventNativeAdDidReceiveMediatedNativeAd(e, std::make_shared<CustomEventNetworkNativeAd>());
         },
         "didReceiveMediatedNativeAd" + a},
        {CustomEventKind::Native, [&](const E& e) {
             if (auto d = e->nativeDelegate()) d->customEventNativeAdDidFailToLoadWithError(e, error);
         },
         "didFailAd" + a + " net 3 gone"},
    };
    script->answer = CustomEventScript::Answer::Silence;
    const char* names[] = {"BannerEvent", "InterstitialEvent", "NativeEvent"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heard);
        const bool native = c.kind == CustomEventKind::Native;
        load(c.kind, {{"class_name", Value(names[int(c.kind)])}}, native);
        auto e = event();
        ASSERT_NE(e, nullptr);
        device.run([&] { c.report(e); });
        EXPECT_EQ(reports(), Strings{c.heard});
        device.run([&] {
            adapter->stopBeingDelegate();
            connector->transcript.clear();
            nativeConnector->transcript.clear();
            c.report(e);
            if (!native) {
                EXPECT_EQ(e->bannerDelegate(), nullptr);
                EXPECT_EQ(e->interstitialDelegate(), nullptr);
            }
        });
        EXPECT_EQ(reports(), native ? Strings{c.heard} : Strings{});
    }
}

TEST_F(CustomEventAdapterTest, QuestionsPresentationAndANativeAdForAConnectorOfAnotherFormat) {
    script->answer = CustomEventScript::Answer::Silence;
    load(CustomEventKind::Banner, {{"class_name", Value("BannerEvent")}});
    device.run([&] {
        EXPECT_EQ(event()->bannerDelegate()->viewControllerForPresentingModalView(), connector->rootViewController);
        EXPECT_TRUE(adapter->isBannerAnimationOK(3));
    });
    load(CustomEventKind::Interstitial, {{"class_name", Value("InterstitialEvent")}});
    device.run([&] {
        script->told.clear();
        adapter->presentInterstitialFromRootViewController(connector->rootViewController);
        EXPECT_EQ(script->told, Strings{"InterstitialEvent present root"});
        // A native ad reported to an adapter whose connector takes none.
        adapter->customEventNativeAdDidReceiveMediatedNativeAd(event(), std::make_shared<CustomEventNetworkNativeAd>());
    });
    EXPECT_EQ(reports(), Strings{"didFailAd GADMAdapterCustomEvents com.vozodo.ads 11 Native ad response received for "
                                 "connector which can't processed native ad."});
}

TEST(CustomEventAdapterClass, AnswersEveryKindButResizingWithTheLibrarysVersionAndExtrasClass) {
    Simulator sim;
    Device& device = sim.addDevice();
    device.run([&] {
        ClassRegistry registry;
        GADMAdapterCustomEvents::registerClass(registry);
        const std::string name = GADMAdapterCustomEvents::kClassName;
        EXPECT_TRUE(registry.conformsTo(name, kGADMAdNetworkAdapter));
        EXPECT_TRUE(registry.instancesRespondTo(name, kGADGetBannerWithSize));
        EXPECT_TRUE(registry.instancesRespondTo(name, kGADGetInterstitial));
        EXPECT_TRUE(registry.instancesRespondTo(name, kGADGetNativeAdWithAdTypesOptions));
        EXPECT_FALSE(registry.instancesRespondTo(name, kGADChangeAdSizeTo));
        EXPECT_EQ(registry.callClassOperation(name, kGADAdapterVersion), GADRequest::sdkVersion());
        EXPECT_EQ(registry.callClassOperation(name, kGADNetworkExtrasClass), "GADCustomEventExtras");
    });
}

// Through the library's waterfall: the first entry names no class, the
// second's custom event fails inside its request call; each fails on to the
// next, and the failed custom event is let go with its adapter. The third's
// fills the banner. Each custom event is told its entry's parameter and label
// and given the publisher's extras for that label.
TEST(CustomEventWaterfall, EntriesFailOnUntilACustomEventFillsTheBannerWithTheExtrasForItsLabel) {
    adstest::BannerHost host;
    GADLinkAdsLibrary(host.device);
    auto script = std::make_shared<CustomEventScript>();
    script->failing = {"FailingEvent"};
    std::shared_ptr<GADRequest> request;
    host.run([&] {
        ClassRegistry& registry = host.device.classRegistry();
        ScriptedCustomEvent::registerAs(registry, "FailingEvent", {kGADCustomEventBanner}, script);
        ScriptedCustomEvent::registerAs(registry, "HostBannerEvent", {kGADCustomEventBanner}, script);
        auto extras = std::make_shared<GADCustomEventExtras>();
        extras->setExtrasForLabel(Dictionary{{"k", Value("v")}}, std::string("house"));
        extras->setExtrasForLabel(Dictionary{{"x", Value("y")}}, std::string("elsewhere"));
        request = GADRequest::request();
        request->registerAdNetworkExtras(extras);
    });
    host.serve(AdServer::mediationAd(
        R"({"ad_type":"banner","ad_networks":[)"
        R"({"id":"1","adapters":["GADMAdapterCustomEvents"],"data":{"class_name":"Gone"}},)"
        R"({"id":"2","adapters":["GADMAdapterCustomEvents"],"data":{"class_name":"FailingEvent","label":"elsewhere"}},)"
        R"({"id":"3","adapters":["GADMAdapterCustomEvents"],"data":{"class_name":"HostBannerEvent","parameter":"{\"k\":1}","label":"house"}}]})"));
    ASSERT_TRUE(host.loadAndSettle(request));
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    EXPECT_EQ(script->told, (Strings{"FailingEvent made", "FailingEvent banner 320x50 none elsewhere request x=y",
                                     "HostBannerEvent made",
                                     "HostBannerEvent banner 320x50 {\"k\":1} house request k=v"}));
    host.run([&] {
        ASSERT_EQ(script->made.size(), 2u);
        EXPECT_TRUE(script->made[0].expired());
        EXPECT_FALSE(script->made[1].expired());
        EXPECT_EQ(host.banner->mediatedAdView(), script->view);
        EXPECT_EQ(host.banner->adNetworkClassName(), "GADMAdapterCustomEvents");
    });
    const auto lines = host.console();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "<Vozodo> Cannot find Custom Event class named Gone."), lines.end());
}

// A host's custom event class serving the one entry of a mediation response
// of the type.
// `settings` is the response's settings object, if any.
template <class Host>
void serveOneCustomEvent(Host& host, const std::string& adType, const std::string& name,
                         const std::vector<std::string>& interfaces, const std::shared_ptr<CustomEventScript>& script,
                         const std::string& settings = "") {
    GADLinkAdsLibrary(host.device);
    host.run([&] { ScriptedCustomEvent::registerAs(host.device.classRegistry(), name, interfaces, script); });
    host.serve(AdServer::mediationAd(R"({"ad_type":")" + adType + "\"," +
                                     (settings.empty() ? "" : R"("settings":)" + settings + ",") +
                                     R"("ad_networks":[{"id":"1","adapters":["GADMAdapterCustomEvents"],)"
                                     R"("data":{"class_name":")" + name + R"("}}]})"));
}

// A host whose ad unit is served by one custom event of the kind ("banner"
// or "interstitial"), loaded: the custom event made for that load.
template <class Host>
std::shared_ptr<ScriptedCustomEvent> loadOneCustomEvent(Host& host, const std::shared_ptr<CustomEventScript>& script,
                                                        const std::string& adType, const std::string& settings = "") {
    const bool banner = adType == "banner";
    serveOneCustomEvent(host, adType, banner ? "BannerEvent" : "InterstitialEvent",
                        {banner ? kGADCustomEventBanner : kGADCustomEventInterstitial}, script, settings);
    if (!host.loadAndSettle() || script->made.empty()) return nullptr;
    std::shared_ptr<ScriptedCustomEvent> event;
    host.run([&] { event = std::dynamic_pointer_cast<ScriptedCustomEvent>(script->made.back().lock()); });
    return event;
}

// The custom event reports on a main-queue turn of its own, to the delegate
// it still has (none once the library let it go).
void reportInterstitial(adstest::InterstitialHost& host, const std::shared_ptr<ScriptedCustomEvent>& event,
                        void (GADCustomEventInterstitialDelegate::*report)(const std::shared_ptr<GADCustomEventInterstitial>&)) {
    host.run([&] {
        if (auto d = event->interstitialDelegate()) ((*d).*report)(event);
    });
    host.sim.runUntilIdle();
}

using InterstitialEventDelegate = GADCustomEventInterstitialDelegate;

// While a custom event's interstitial is on screen the host presents or
// loads again, inside will-present or later: it is refused as any used
// interstitial is (code 6, and code 0 for a load), and the showing still
// ends with the network's leave and dismissal. The network is let go once
// its screen has gone.
TEST(CustomEventShowing, ASecondCallWhileTheInterstitialIsUpKeepsTheShowingsLeaveAndDismissal) {
    enum class Act { Present, Load };
    struct Row {
        const char* name;
        Act act;
        bool insideWillPresent;
        Strings refused;
    };
    const Row rows[] = {
        {"present inside will-present", Act::Present, true, {"failed 6"}},
        {"load inside will-present", Act::Load, true, {"failed 6", "failed 0"}},
        {"present while up", Act::Present, false, {"failed 6"}},
        {"load while up", Act::Load, false, {"failed 6", "failed 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        adstest::InterstitialHost host;
        auto script = std::make_shared<CustomEventScript>();
        auto event = loadOneCustomEvent(host, script, "interstitial");
        ASSERT_TRUE(event);
        auto act = [&] {
            if (row.act == Act::Present) host.interstitial->presentFromRootViewController(host.root);
            else host.interstitial->loadRequest(nullptr);
        };
        if (row.insideWillPresent)
            host.publisher->during = [&] {
                if (host.publisher->transcript.back() == "will present") act();
            };
        host.present();
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialWillPresent);
        if (!row.insideWillPresent) {
            host.run(act);
            host.sim.runUntilIdle();
        }
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialWillLeaveApplication);
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialWillDismiss);
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialDidDismiss);
        Strings heard = {"received", "will present"};
        heard.insert(heard.end(), row.refused.begin(), row.refused.end());
        heard.insert(heard.end(), {"will leave", "will dismiss", "did dismiss"});
        EXPECT_EQ(host.publisher->transcript, heard);
        EXPECT_EQ(script->told, (Strings{"InterstitialEvent made", "InterstitialEvent interstitial none none request",
                                         "InterstitialEvent present root"}));
        host.run([&] { EXPECT_EQ(event->interstitialDelegate(), nullptr); });
    }
}

// A network that reports a failure while its own screen is up: the showing
// is not a load, so the report changes nothing and the dismissal that ends
// the showing is still heard.
TEST(CustomEventShowing, AFailureReportedWhileTheScreenIsUpKeepsTheDismissal) {
    adstest::InterstitialHost host;
    auto script = std::make_shared<CustomEventScript>();
    auto event = loadOneCustomEvent(host, script, "interstitial");
    ASSERT_TRUE(event);
    host.present();
    reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialWillPresent);
    host.run([&] {
        if (auto d = event->interstitialDelegate())
            d->customEventInterstitialDidFailAd(event, NSError::make("com.host.network", 3));
    });
    host.sim.runUntilIdle();
    reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialDidDismiss);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
}

// The host drops its last reference to a custom event's interstitial while
// the network's screen is up (inside will-present, or later): the showing
// keeps the interstitial until its dismissal, which the host hears; then it
// goes.
TEST(CustomEventShowing, AnInterstitialReleasedWhileItsNetworksScreenIsUpHearsTheDismissal) {
    for (const bool insideWillPresent : {true, false}) {
        SCOPED_TRACE(insideWillPresent ? "inside will-present" : "while up");
        adstest::InterstitialHost host;
        auto script = std::make_shared<CustomEventScript>();
        auto event = loadOneCustomEvent(host, script, "interstitial");
        ASSERT_TRUE(event);
        std::weak_ptr<GADInterstitial> released = host.interstitial;
        auto release = [&] { host.interstitial.reset(); };
        if (insideWillPresent)
            host.publisher->during = [&] {
                if (host.publisher->transcript.back() == "will present") release();
            };
        host.present();
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialWillPresent);
        if (!insideWillPresent) host.run(release);
        host.sim.advance(30);
        host.run([&] { EXPECT_FALSE(released.expired()); });
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialWillDismiss);
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialDidDismiss);
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
        host.run([&] {
            EXPECT_TRUE(released.expired());
            EXPECT_EQ(event->interstitialDelegate(), nullptr);
        });
    }
}

// A host loads its custom-event banner again while the network's modal
// screen is up, inside will-present (the new ad arrives before the screen
// goes) or inside will-dismiss: the screen's dismissal is still heard, and
// the network is let go once its screen has gone.
TEST(CustomEventShowing, ABannerLoadedAgainWhileItsNetworksModalScreenIsUpKeepsTheScreensDismissal) {
    using Report = void (GADCustomEventBannerDelegate::*)(const std::shared_ptr<GADCustomEventBanner>&);
    for (const std::string when : {"will present", "will dismiss"}) {
        SCOPED_TRACE(when);
        adstest::BannerHost host;
        auto script = std::make_shared<CustomEventScript>();
        auto first = loadOneCustomEvent(host, script, "banner");
        ASSERT_TRUE(first);
        bool loaded = false;
        host.publisher->during = [&] {
            if (loaded || host.publisher->transcript.back() != when) return;
            loaded = true;
            host.banner->loadRequest(nullptr);
        };
        auto report = [&](Report r) {
            host.run([&] {
                if (auto d = first->bannerDelegate()) ((*d).*r)(first);
            });
            host.sim.runUntilIdle();
        };
        report(&GADCustomEventBannerDelegate::customEventBannerWillPresentModal);
        if (when == "will present") {
            ASSERT_TRUE(host.sim.runUntil([&] { return host.publisher->count("received") == 2; }, 90));
        }
        report(&GADCustomEventBannerDelegate::customEventBannerWillDismissModal);
        report(&GADCustomEventBannerDelegate::customEventBannerDidDismissModal);
        host.sim.advance(30);
        Strings screens;
        for (const auto& entry : host.publisher->transcript)
            if (entry != "received") screens.push_back(entry);
        EXPECT_EQ(screens, (Strings{"will present", "will dismiss", "did dismiss"}));
        EXPECT_EQ(host.publisher->count("received"), 2);
        host.run([&] { EXPECT_EQ(first->bannerDelegate(), nullptr); });
    }
}

// A host presents its custom-event interstitial from inside its callbacks,
// each callback acting once. Whenever the custom event reported its ad, the
// custom event is told to present exactly once (it reports its screen
// inside that call); a present inside will-present is refused as any
// second present is, and the ad is used up.
TEST(CustomEventInterstitial, APresentInsideReceivedOrWillPresentReachesTheCustomEventOnce) {
    using A = CustomEventScript::Answer;
    struct Case {
        const char* what;
        A answer;
        std::set<std::string> presentInside;
        Strings heard;
    };
    const Strings shown{"received", "will present"};
    const Strings refusedInside{"received", "will present", "failed 6"};
    const std::vector<Case> cases = {
        {"reported inside its request, presented inside received", A::Deliver, {"received"}, shown},
        {"reported a turn later, presented inside received", A::DeliverLater, {"received"}, shown},
        {"reported inside its request, presented again inside will present", A::Deliver, {"received", "will present"},
         refusedInside},
        {"reported a turn later, presented again inside will present", A::DeliverLater, {"received", "will present"},
         refusedInside},
    };
    const std::string present = "HostInterstitialEvent present root";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        adstest::InterstitialHost host;
        auto script = std::make_shared<CustomEventScript>();
        script->answer = c.answer;
        script->presentReportsWillPresent = true;
        serveOneCustomEvent(host, "interstitial", "HostInterstitialEvent", {kGADCustomEventInterstitial}, script);
        std::set<std::string> acted;
        host.publisher->during = [&] {
            const std::string at = host.publisher->transcript.back();
            if (c.presentInside.count(at) && acted.insert(at).second)
                host.interstitial->presentFromRootViewController(host.root);
        };
        ASSERT_TRUE(host.loadAndSettle());
        host.sim.runUntilIdle();
        EXPECT_EQ(host.publisher->transcript, c.heard);
        EXPECT_EQ(std::count(script->told.begin(), script->told.end(), present), 1);
        host.run([&] { EXPECT_TRUE(host.interstitial->hasBeenUsed()); });

        host.publisher->during = nullptr;
        host.present();
        EXPECT_EQ(host.publisher->transcript.back(), "failed 6");
        EXPECT_EQ(std::count(script->told.begin(), script->told.end(), present), 1);

        // The refusals took nothing from the showing: its dismissal is heard.
        ASSERT_FALSE(script->made.empty());
        auto event = std::dynamic_pointer_cast<ScriptedCustomEvent>(script->made.back().lock());
        ASSERT_TRUE(event);
        host.publisher->transcript.clear();
        reportInterstitial(host, event, &GADCustomEventInterstitialDelegate::customEventInterstitialDidDismiss);
        EXPECT_EQ(host.publisher->transcript, (Strings{"will dismiss", "did dismiss"}));
    }
}

// A mediated interstitial whose waterfall has let its networks go while the
// slot still holds the ad: a present reaches no network, so it neither shows
// nor uses the interstitial up.
TEST(CustomEventInterstitial, APresentThatReachesNoNetworkLeavesTheInterstitialUnused) {
    adstest::InterstitialHost host;
    auto script = std::make_shared<CustomEventScript>();
    serveOneCustomEvent(host, "interstitial", "HostInterstitialEvent", {kGADCustomEventInterstitial}, script);
    ASSERT_TRUE(host.loadAndSettle());
    host.run([&] { host.interstitial->slot()->mediationManager()->cancel(); });
    host.sim.runUntilIdle();
    ASSERT_TRUE(host.isReady());
    script->told.clear();
    host.present();
    EXPECT_TRUE(script->told.empty());
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    host.run([&] {
        EXPECT_FALSE(host.interstitial->hasBeenUsed());
        EXPECT_FALSE(host.interstitial->alreadyUsedError().has_value());
    });
}

// A custom event that answers inside its request call, and a host that
// loads again inside its "received": the load's cancel tells the adapter to
// stop, and the custom event no longer reports to it by the time its
// request call returns.
TEST(CustomEventWaterfall, ACustomEventAnsweringInsideItsRequestIsCutOffWhenTheHostLoadsAgainInsideReceived) {
    auto check = [](auto& host, auto& ad, const std::string& adType, const std::string& name, const char* interface,
                    const std::string& ask) {
        auto script = std::make_shared<CustomEventScript>();
        script->notesDelegateAtReturn = true;
        serveOneCustomEvent(host, adType, name, {interface}, script);
        bool acted = false;
        host.publisher->during = [&] {
            if (host.publisher->transcript.back() == "received" && !acted) {
                acted = true;
                ad->loadRequest(nullptr);
            }
        };
        ASSERT_TRUE(host.loadAndSettle());
        host.sim.advance(5);
        ASSERT_TRUE(acted);
        ASSERT_GE(script->told.size(), 3u);
        EXPECT_EQ(Strings(script->told.begin(), script->told.begin() + 3),
                  (Strings{name + " made", name + " " + ask + " none none request", name + " returns cut off"}));
    };
    {
        SCOPED_TRACE("banner");
        adstest::BannerHost host;
        check(host, host.banner, "banner", "HostBannerEvent", kGADCustomEventBanner, "banner 320x50");
    }
    {
        SCOPED_TRACE("interstitial");
        adstest::InterstitialHost host;
        check(host, host.interstitial, "interstitial", "HostInterstitialEvent", kGADCustomEventInterstitial,
              "interstitial");
    }
}

}  // namespace

namespace {

// The host presents its custom-event interstitial and, a minute later, lets
// it go. A network that never shows its screen (its ad could not be shown)
// keeps nothing: the interstitial goes. A network whose screen came up late
// has its showing kept until the dismissal, which the host hears.
TEST(CustomEventShowing, AnInterstitialIsKeptForItsNetworksScreenOnlyOnceTheScreenIsUp) {
    for (const bool screenComesUp : {false, true}) {
        SCOPED_TRACE(screenComesUp ? "the screen comes up after a minute" : "the screen never comes up");
        adstest::InterstitialHost host;
        auto script = std::make_shared<CustomEventScript>();
        auto event = loadOneCustomEvent(host, script, "interstitial");
        ASSERT_TRUE(event);
        std::weak_ptr<GADInterstitial> released = host.interstitial;
        host.present();
        host.sim.advance(60);
        if (screenComesUp) {
            host.run([&] { event->showScreen(); });
            reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialWillPresent);
        }
        host.run([&] { host.interstitial.reset(); });
        host.sim.advance(3600);
        host.sim.runUntilIdle();
        if (!screenComesUp) {
            host.run([&] { EXPECT_TRUE(released.expired()) << "still held an hour after its release"; });
            continue;
        }
        host.run([&] { EXPECT_FALSE(released.expired()) << "let go while its screen is up"; });
        host.run([&] { event->closeScreen(); });
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialDidDismiss);
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
        host.run([&] { EXPECT_TRUE(released.expired()); });
    }
}

// Another banner of the app, in a window of its own above the root's (so
// that a screen over the root leaves it in sight), on the ad unit "unit2"
// whose ads ask a 30 s refresh.
struct OtherBanner {
    std::shared_ptr<adstest::RecordingBannerDelegate> delegate = std::make_shared<adstest::RecordingBannerDelegate>();
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<GADBannerView> banner;

    std::size_t received() const { return delegate->count("received"); }
    // Taken away on the device, as the app's own views go.
    template <class Host>
    void takeAway(Host& host) {
        host.run([&] {
            banner.reset();
            window.reset();
        });
    }
};
// Loads `other` until its first ad is received.
template <class Host>
void loadRefreshingBanner(Host& host, const std::shared_ptr<UIViewController>& root, OtherBanner& other) {
    LoopbackResponse refreshing = AdServer::standardAd();
    refreshing.headers.push_back({"X-Zize-Refresh-Rate", "30"});
    host.server.setAdResponse("unit2", refreshing);
    host.run([&] {
        other.window = std::make_shared<UIWindow>(CGRectMake(0, 20, 320, 50));
        other.window->setHidden(false);
        other.banner = GADBannerView::initWithAdSizeOrigin(kGADAdSizeBanner, CGPointMake(0, 0));
        other.window->addSubview(other.banner);
        other.banner->setDelegate(other.delegate);
        other.banner->setAdUnitID("unit2");
        other.banner->setRootViewController(root);
        other.banner->loadRequest(nullptr);
    });
    EXPECT_TRUE(host.sim.runUntil([&] { return other.received() == 1; }, 30));
}

// The host's custom-event ad of the kind loaded, with another banner of the
// app (`other`) refreshing beside it: the custom event.
template <class Host>
std::shared_ptr<ScriptedCustomEvent> loadBesideARefreshingBanner(Host& host, const std::string& adType,
                                                                 const std::shared_ptr<UIViewController>& root,
                                                                 OtherBanner& other, const std::string& settings = "") {
    auto event = loadOneCustomEvent(host, std::make_shared<CustomEventScript>(), adType, settings);
    loadRefreshingBanner(host, root, other);
    return other.received() == 1 ? event : nullptr;
}

// How often the ad server was asked for an ad of the unit.
template <class Host>
std::size_t adFetches(const Host& host, const std::string& unit) {
    return host.server.requestsTo(host.server.adPath(unit)).size();
}

// The person taps the network's ad and leaves the app, then comes back.
template <class Host>
void leaveAndComeBack(Host& host) {
    host.run([&] { UIApplication::sharedApplication()->simulateEnterBackground(); });
    host.sim.advance(5);
    host.run([&] { UIApplication::sharedApplication()->simulateEnterForeground(); });
}

// What the publisher heard of screens and departures, its loads left out.
Strings screenReports(const adstest::RecordingPublisher& publisher) {
    Strings out;
    for (const auto& entry : publisher.transcript)
        if (entry != "received") out.push_back(entry);
    return out;
}

// A custom-event banner's network shows its modal screen on the banner's
// root and the host lets that banner go. Another banner of the app fetches
// nothing while that screen stays up, the app leaving and coming back
// included, and refreshes again within one interval once the network
// closes it, which the host still hears; the banner and its network are let
// go then.
TEST(CustomEventShowing, ABannerReleasedUnderItsNetworksModalLeavesOtherBannersRefreshing) {
    adstest::BannerHost host;
    OtherBanner other;
    auto first = loadBesideARefreshingBanner(host, "banner", host.controller, other);
    ASSERT_TRUE(first);
    host.run([&] {
        first->showScreen();
        if (auto d = first->bannerDelegate()) d->customEventBannerWillPresentModal(first);
    });
    host.sim.runUntilIdle();
    std::weak_ptr<GADBannerView> released = host.banner;
    host.run([&] {
        host.banner->removeFromSuperview();
        host.banner.reset();
    });
    host.sim.runUntilIdle();
    leaveAndComeBack(host);
    host.sim.advance(100);
    EXPECT_EQ(other.received(), 1) << "refreshed under the network's screen";
    host.run([&] {
        first->closeScreen();
        if (auto d = first->bannerDelegate()) {
            d->customEventBannerWillDismissModal(first);
            d->customEventBannerDidDismissModal(first);
        }
    });
    EXPECT_TRUE(host.sim.runUntil([&] { return other.received() == 2; }, 31));
    EXPECT_EQ(screenReports(*host.publisher), (Strings{"will present", "will dismiss", "did dismiss"}));
    host.run([&] {
        EXPECT_FALSE(other.banner->slot()->isFullScreenPresented());
        EXPECT_EQ(first->bannerDelegate(), nullptr);
        EXPECT_TRUE(released.expired());
    });
    other.takeAway(host);
}

// A custom-event interstitial whose network reports will-present and then
// nothing, let go by its host 1 s later; the app leaves and comes back,
// which ends nothing. The screen's hold ends once it is seen gone: a screen
// the network showed on the root and took away without a word, or one never
// seen there (nothing shown, or shown on a root the host has since
// replaced) after a minute. Another banner of the app, with a 30 s refresh,
// then refreshes again within one interval, and the interstitial goes with
// its network let go. A network that reports its dismissal is the control.
TEST(CustomEventShowing, AScreenNeverReportedGoneHoldsNothingOnceItIsSeenGone) {
    enum class Way { Unseen, UnseenAfterANewRoot, SeenGone, Dismissed };
    struct Row {
        const char* name;
        Way way;
        double refreshWithin;  // virtual seconds from the end's cause
    };
    const Row rows[] = {
        {"never seen", Way::Unseen, 61},
        {"never seen, new root", Way::UnseenAfterANewRoot, 61},
        {"seen, then gone without a word", Way::SeenGone, 36},
        {"dismissed", Way::Dismissed, 31},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        adstest::InterstitialHost host;
        OtherBanner other;
        auto event = loadBesideARefreshingBanner(host, "interstitial", host.root, other);
        ASSERT_TRUE(event);
        std::weak_ptr<GADInterstitial> released = host.interstitial;
        host.present();
        if (row.way == Way::SeenGone || row.way == Way::Dismissed) host.run([&] { event->showScreen(); });
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialWillPresent);
        if (row.way == Way::UnseenAfterANewRoot) {
            host.run([&] {
                auto next = std::make_shared<UIViewController>();
                host.window->setRootViewController(next);
                other.banner->setRootViewController(next);
            });
        }
        host.sim.advance(1);
        host.run([&] { host.interstitial.reset(); });
        leaveAndComeBack(host);
        host.sim.advance(24);
        EXPECT_EQ(adFetches(host, "unit2"), 1u) << "refreshed under the network's screen";
        host.run([&] { EXPECT_FALSE(released.expired()) << "let go while its screen is up"; });
        if (row.way == Way::SeenGone || row.way == Way::Dismissed) host.run([&] { event->closeScreen(); });
        if (row.way == Way::Dismissed)
            reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialDidDismiss);
        EXPECT_TRUE(host.sim.runUntil([&] { return other.received() == 2; }, row.refreshWithin))
            << ::testing::PrintToString(other.delegate->transcript);
        host.run([&] {
            EXPECT_TRUE(released.expired()) << "still held after its screen went";
            EXPECT_FALSE(event->interstitialDelegate()) << "its network still reports to the library";
        });
        // Each later report reaches nobody.
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialDidDismiss);
        const Strings heard = row.way == Way::Dismissed
                                  ? Strings{"received", "will present", "will dismiss", "did dismiss"}
                                  : Strings{"received", "will present"};
        EXPECT_EQ(host.publisher->transcript, heard);
        other.takeAway(host);
    }
}

// The host presents a custom-event interstitial whose network shows its
// screen on the root; the person taps the network's ad, leaves the app and
// comes back, with the network's screen still up (or stays in the app, the
// control). The host lets its
// interstitial go after will-present, or inside will-dismiss, or keeps it;
// the network reports its end, or takes its screen away without a word and
// reports the dismissal only later, or swaps its video for an end card while
// it is up. The host hears the dismissal pair whenever the network reports
// it; another banner of the app fetches nothing while the screen is up and
// again within one interval of its end.
TEST(CustomEventShowing, AnInterstitialsNetworkScreenOutlastsAClickThroughAndBack) {
    enum class Host { LetGoAfterWillPresent, LetGoInsideWillDismiss, Keeps };
    struct Row {
        const char* name;
        Host host;
        bool clicksThrough;  // the person taps through, leaves the app and comes back
        bool reportsItsEnd;
        bool swaps = false;  // the network's screen changes while it is up
    };
    const Row rows[] = {
        {"let go after will-present", Host::LetGoAfterWillPresent, true, true},
        {"let go inside will-dismiss", Host::LetGoInsideWillDismiss, true, true},
        {"kept", Host::Keeps, true, true},
        {"let go after will-present, no departure", Host::LetGoAfterWillPresent, false, true},
        {"let go inside will-dismiss, no departure", Host::LetGoInsideWillDismiss, false, true},
        {"kept, no departure", Host::Keeps, false, true},
        {"kept, the screen goes without a word and is reported later", Host::Keeps, true, false},
        {"let go after will-present, the network swaps its screen", Host::LetGoAfterWillPresent, false, true, true},
        {"let go after will-present, the network swaps its screen after a click-through",
         Host::LetGoAfterWillPresent, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        adstest::InterstitialHost host;
        OtherBanner other;
        auto event = loadBesideARefreshingBanner(host, "interstitial", host.root, other);
        ASSERT_TRUE(event);
        std::weak_ptr<GADInterstitial> released = host.interstitial;
        if (row.host == Host::LetGoInsideWillDismiss)
            host.publisher->during = [&] {
                if (host.publisher->transcript.back() == "will dismiss") host.interstitial.reset();
            };
        host.present();
        host.run([&] { event->showScreen(); });
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialWillPresent);
        if (row.host == Host::LetGoAfterWillPresent) host.run([&] { host.interstitial.reset(); });
        if (row.clicksThrough) {
            reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialWillLeaveApplication);
            leaveAndComeBack(host);
        }
        if (row.swaps) {
            host.sim.advance(10);
            host.run([&] { event->swapScreen(); });
        }
        host.sim.advance(100);
        EXPECT_EQ(adFetches(host, "unit2"), 1u) << "refreshed under the network's screen";
        host.run([&] { EXPECT_FALSE(released.expired()) << "let go while its screen is up"; });

        host.run([&] { event->closeScreen(); });
        if (!row.reportsItsEnd) {
            EXPECT_TRUE(host.sim.runUntil([&] { return other.received() == 2; }, 36));
            host.sim.advance(600);
        }
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialWillDismiss);
        reportInterstitial(host, event, &InterstitialEventDelegate::customEventInterstitialDidDismiss);
        if (row.reportsItsEnd) {
            EXPECT_TRUE(host.sim.runUntil([&] { return other.received() == 2; }, 31));
        }
        EXPECT_EQ(host.publisher->transcript,
                  row.clicksThrough
                      ? (Strings{"received", "will present", "will leave", "will dismiss", "did dismiss"})
                      : (Strings{"received", "will present", "will dismiss", "did dismiss"}));
        if (row.host != Host::Keeps) host.run([&] { EXPECT_TRUE(released.expired()); });
        other.takeAway(host);
    }
}

// A custom-event banner, whose ads ask a 30 s refresh as well, has its
// network show its modal screen on the banner's root; the person taps
// through, leaves the app and comes back (or stays in the app, the control).
// Neither that banner nor another banner of the app fetches anything while
// the screen is up; the other refreshes again within one interval of its
// end: the network's report, or its screen taken away without a word (whose
// dismissal, reported later, the host still hears).
TEST(CustomEventShowing, ABannersNetworkScreenHoldsTheAppsRefreshesUntilItEnds) {
    using Report = void (GADCustomEventBannerDelegate::*)(const std::shared_ptr<GADCustomEventBanner>&);
    struct Row {
        const char* name;
        bool clicksThrough;
        bool reportsItsEnd;
    };
    const Row rows[] = {
        {"click-through, reported", true, true},
        {"click-through, gone without a word, reported later", true, false},
        {"no departure, reported", false, true},
        {"no departure, gone without a word, reported later", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        adstest::BannerHost host;
        OtherBanner other;
        auto first = loadBesideARefreshingBanner(host, "banner", host.controller, other, R"({"refresh":30})");
        ASSERT_TRUE(first);
            auto report = [&](Report r) {
            host.run([&] {
                if (auto d = first->bannerDelegate()) ((*d).*r)(first);
            });
            host.sim.runUntilIdle();
        };
        host.run([&] { first->showScreen(); });
        report(&GADCustomEventBannerDelegate::customEventBannerWillPresentModal);
        Strings heard{"will present"};
        if (row.clicksThrough) {
            report(&GADCustomEventBannerDelegate::customEventBannerWillLeaveApplication);
            leaveAndComeBack(host);
            heard.push_back("will leave");
        }
        host.sim.advance(100);
        EXPECT_EQ(adFetches(host, "unit2"), 1u) << "the other banner refreshed under the network's screen";
        EXPECT_EQ(host.adFetches(), 1u) << "the network's own banner reloaded under its screen";

        host.run([&] { first->closeScreen(); });
        if (row.reportsItsEnd) {
            report(&GADCustomEventBannerDelegate::customEventBannerWillDismissModal);
            report(&GADCustomEventBannerDelegate::customEventBannerDidDismissModal);
        }
        EXPECT_TRUE(
            host.sim.runUntil([&] { return other.received() == 2; }, row.reportsItsEnd ? 31 : 36));
        if (!row.reportsItsEnd) {
            EXPECT_EQ(screenReports(*host.publisher), heard);
            report(&GADCustomEventBannerDelegate::customEventBannerWillDismissModal);
            report(&GADCustomEventBannerDelegate::customEventBannerDidDismissModal);
        }
        heard.insert(heard.end(), {"will dismiss", "did dismiss"});
        EXPECT_EQ(screenReports(*host.publisher), heard);
        other.takeAway(host);
    }
}

// A custom-event banner (which cannot resize) whose network shows its page
// after a tap; while the page is up the banner's size changes (the host's
// new size or frame, or on a tablet a full-width banner turned under the
// network's form sheet). At the network's close the host hears the
// dismissal pair, and only then does the one load the change owes start. No
// change is the control.
TEST(CustomEventShowing, ABannerResizedUnderItsNetworksScreenHearsTheDismissalBeforeItsReload) {
    struct Row {
        const char* name;
        bool tablet;
        GADAdSize start;
        std::function<void(adstest::BannerHost&)> change;
    };
    const std::vector<Row> rows{
        {"a new size", false, kGADAdSizeBanner, [](adstest::BannerHost& h) { h.banner->setAdSize(kGADAdSizeLargeBanner); }},
        {"a new frame", false, kGADAdSizeBanner,
         [](adstest::BannerHost& h) { h.banner->setFrame(CGRectMake(0, 518, 300, 50)); }},
        {"a full-width banner turned under a form sheet", true, kGADAdSizeSmartBannerPortrait,
         [](adstest::BannerHost& h) {
             ASSERT_TRUE(UIRotationDriver::rotate(h.device, UIInterfaceOrientation::LandscapeLeft));
             h.banner->setAdSize(kGADAdSizeSmartBannerLandscape);
         }},
        {"no change", false, kGADAdSizeBanner, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeviceFacts facts;
        if (row.tablet) {
            facts.systemVersion = "8.0";
            facts.idiom = UIUserInterfaceIdiom::Pad;
            facts.screenWidth = 768;
            facts.screenHeight = 1024;
        }
        const GADAdSize start = row.start;
        adstest::BannerHost host(
            "unit", [start] { return GADBannerView::initWithAdSizeOrigin(start, CGPointMake(0, 518)); }, true, facts);
        auto script = std::make_shared<CustomEventScript>();
        auto event = loadOneCustomEvent(host, script, "banner");
        ASSERT_TRUE(event);
        host.run([&] {
            event->showScreen(row.tablet ? UIModalPresentationStyle::FormSheet : UIModalPresentationStyle::FullScreen);
            if (auto d = event->bannerDelegate()) d->customEventBannerWillPresentModal(event);
        });
        host.sim.runUntilIdle();
        bool loadingAtDidDismiss = false;
        host.publisher->during = [&] {
            if (host.publisher->transcript.back() == "did dismiss")
                loadingAtDidDismiss = host.banner->slot()->isMakingRequest();
        };
        if (row.change) {
            host.run([&] { row.change(host); });
            host.sim.advance(5);
        }
        host.run([&] {
            event->closeScreen();
            if (auto d = event->bannerDelegate()) {
                d->customEventBannerWillDismissModal(event);
                d->customEventBannerDidDismissModal(event);
            }
        });
        if (row.change) {
            EXPECT_TRUE(host.sim.runUntil([&] { return host.publisher->count("received") == 2; }, 10));
        }
        host.sim.runUntilIdle();
        Strings heard{"received", "will present", "will dismiss", "did dismiss"};
        if (row.change) heard.push_back("received");
        EXPECT_EQ(host.publisher->transcript, heard);
        EXPECT_FALSE(loadingAtDidDismiss) << "the load started before the host heard the dismissal";
    }
}

// A custom-event banner with no refresh is given a new size while its
// network's page is up; the network never reports the page's end, which
// comes on evidence: the page taken away without a word, or never seen on
// the root. The one load the size owes runs then; the network's dismissal,
// reported later, still reaches the host and loads nothing more.
TEST(CustomEventShowing, ABannerResizedUnderASilentNetworksScreenReloadsOnceTheScreensHoldEnds) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "seen, then gone without a word" : "never seen on the root");
        adstest::BannerHost host;
        auto event = loadOneCustomEvent(host, std::make_shared<CustomEventScript>(), "banner");
        ASSERT_TRUE(event);
        auto report = [&](void (GADCustomEventBannerDelegate::*r)(const std::shared_ptr<GADCustomEventBanner>&)) {
            host.run([&] {
                if (auto d = event->bannerDelegate()) ((*d).*r)(event);
            });
            host.sim.runUntilIdle();
        };
        if (shown) host.run([&] { event->showScreen(); });
        report(&GADCustomEventBannerDelegate::customEventBannerWillPresentModal);
        host.run([&] { host.banner->setAdSize(kGADAdSizeLargeBanner); });
        host.sim.advance(10);
        EXPECT_EQ(host.adFetches(), 1u) << "reloaded under the network's screen";
        if (shown) host.run([&] { event->closeScreen(); });
        EXPECT_TRUE(host.sim.runUntil([&] { return host.adFetches() == 2; }, 70)) << "the owed load never came";
        host.sim.runUntilIdle();
        report(&GADCustomEventBannerDelegate::customEventBannerWillDismissModal);
        report(&GADCustomEventBannerDelegate::customEventBannerDidDismissModal);
        host.sim.advance(600);
        EXPECT_EQ(host.adFetches(), 2u);
        EXPECT_EQ(host.publisher->transcript,
                  (Strings{"received", "will present", "received", "will dismiss", "did dismiss"}));
    }
}

// The host's controller, pushed on a navigation controller, makes its
// custom-event banner as it appears and lets it go as its habit says; an
// application may also keep no reference to the controller it pushed. The
// person taps the banner: its network reports the click and will-present,
// then asks for the controller to present from and shows its modal there,
// animated (the platform tells the host's controller its view disappears).
// Later the person closes the modal, or the network takes it down itself
// and reports nothing. Whatever the host did meanwhile the network presents
// from the banner's root and its modal comes up, the host hears
// will-present, will-dismiss and did-dismiss once each and in order (only
// will-present from the silent network), the entry's click and impression
// pings go once each, and once the host has let its banner go, and gone
// back from a controller the application did not keep, nothing of the
// showing is left: the banner, its network, and that controller.
TEST(CustomEventShowing, ABannersNetworkModalComesUpAndEndsWhateverTheHostDoesWithItsBanner) {
    using adstest::LettingGo;
    struct Row : adstest::LettingGoRow {
        bool networkReportsItsEnd = true;
    };
    std::vector<Row> rows;
    for (const auto& habit : adstest::everyLettingGoRow()) rows.push_back({habit});
    rows.push_back({{LettingGo::InViewWillDisappear, false}, false});
    rows.push_back({{LettingGo::InWillPresent, false}, false});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name() + (row.networkReportsItsEnd ? "" : ", the network taking its modal down without a word"));
        adstest::LettingGoHost host(row.habit, adstest::makesBanner());
        auto script = std::make_shared<CustomEventScript>();
        serveOneCustomEvent(host, "banner", "BannerEvent", {kGADCustomEventBanner}, script);
        std::weak_ptr<adstest::LettingGoController> controller = host.controller;
        ASSERT_TRUE(host.pushAndSettle());
        host.sim.advance(1);
        std::weak_ptr<GADBannerView> banner;
        std::weak_ptr<NSObject> network;
        host.run([&] {
            banner = host.controller->kept<GADBannerView>();
            ASSERT_EQ(script->made.size(), 1u);
            network = script->made.back();
        });
        if (!row.appKeepsController) host.forgetController();
        auto event = [&] { return std::dynamic_pointer_cast<ScriptedCustomEvent>(network.lock()); };
        ASSERT_TRUE(event());

        host.run([&] { event()->openModal(); });
        // Past the animations and the popping host's 1.5 s.
        host.sim.advance(5);
        host.run([&] {
            EXPECT_TRUE(host.navigation->presentedViewController()) << "the network's modal never came up";
            auto c = controller.lock();
            ASSERT_TRUE(c) << "the banner's root went while its network's modal was up";
            EXPECT_EQ(c->stillKeeps(), row.habit == LettingGo::Keeps);
            auto d = event()->bannerDelegate();
            ASSERT_TRUE(d);
            EXPECT_TRUE(d->viewControllerForPresentingModalView() == c)
                << "the network's presenting controller is not the root its banner was given";
        });

        if (row.networkReportsItsEnd) {
            host.run([&] { event()->closeModal(); });
        } else {
            // Past the library's next look at the screen.
            host.run([&] { event()->closeScreen(); });
            host.sim.advance(kGADMScreenCheckSeconds);
        }
        host.sim.advance(5);
        EXPECT_TRUE(host.sim.runUntil([&] { return host.server.requestsTo("/clk").size() >= 1; }, 5));
        host.sim.runUntilIdle();
        EXPECT_EQ(host.screenEvents(), row.networkReportsItsEnd ? (Strings{"will present", "will dismiss", "did dismiss"})
                                                               : (Strings{"will present"}));
        EXPECT_EQ(host.server.requestsTo("/clk").size(), 1u) << "the network's click";
        EXPECT_EQ(host.server.requestsTo("/imp").size(), 1u);

        host.run([&] {
            if (auto c = controller.lock()) {
                c->letGo();
                if (!row.appKeepsController && host.navigation->topViewController() == c)
                    host.navigation->popViewControllerAnimated(true);
            }
        });
        host.sim.advance(1);
        host.sim.runUntilIdle();
        host.run([&] {
            EXPECT_TRUE(banner.expired()) << "the banner outlived its showing";
            EXPECT_TRUE(network.expired()) << "the network outlived its showing";
            EXPECT_EQ(host.navigation->presentedViewController(), nullptr);
            if (!row.appKeepsController) {
                EXPECT_TRUE(controller.expired()) << "the root outlived the showing";
            }
        });
    }
}

}  // namespace
