#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/foundation/GADRequestError.h"
#include "ads/formats/GADAdLoader.h"
#include "ads/formats/GADAdLoaderDelegate.h"
#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADBannerViewDelegate.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/formats/GADInterstitialDelegate.h"
#include "ads/formats/GADNativeAd.h"
#include "ads/formats/GADNativeAppInstallAd.h"
#include "ads/formats/GADNativeContentAd.h"
#include "ads/formats/GADNativeCustomTemplateAd.h"
#include "ads/formats/GADNativeExpressAdView.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/AdServerHost.h"
#include "tests/support/RecordingPublisher.h"

namespace adstest {

// When a host's controller lets go of its ad, as hosts commonly write it.
enum class LettingGo {
    Keeps,                  // (a) keeps it while the ad's screen is up
    InViewWillDisappear,    // (b) removes it and lets go in its own viewWillDisappear
    InViewDidDisappear,     // (c) the same in its own viewDidDisappear
    PopsItsController,      // (d) pops its controller and lets go, 1.5 s after the screen came up
    InWillPresent,          // (e) lets go inside will-present
};

inline const char* lettingGoName(LettingGo habit) {
    switch (habit) {
        case LettingGo::Keeps: return "(a) kept";
        case LettingGo::InViewWillDisappear: return "(b) let go in viewWillDisappear";
        case LettingGo::InViewDidDisappear: return "(c) let go in viewDidDisappear";
        case LettingGo::PopsItsController: return "(d) controller popped";
        case LettingGo::InWillPresent: return "(e) let go in will-present";
    }
    return "";
}

// A row of a table of habits: the habit, and whether the application keeps
// the controller it pushed (see LettingGoHost::forgetController).
struct LettingGoRow {
    LettingGo habit;
    bool appKeepsController = true;

    std::string name() const {
        return std::string(lettingGoName(habit)) +
               (appKeepsController ? "" : ", the application keeping no reference to the controller");
    }
};

// Every habit with the application keeping the controller it pushed, and
// the popping host's also with the application keeping none.
inline std::vector<LettingGoRow> everyLettingGoRow() {
    return {{LettingGo::Keeps},           {LettingGo::InViewWillDisappear},     {LettingGo::InViewDidDisappear},
            {LettingGo::PopsItsController}, {LettingGo::PopsItsController, false}, {LettingGo::InWillPresent}};
}

// The host's own controller: it makes its ad in its own viewWillAppear (the
// test's `makeAd`, the host's code), is the ad's root controller and its
// delegate (banner, native express view, interstitial, native ad and ad
// loader), writes
// down every callback, and lets its ad go as its habit says. Only the
// platform calls its appearance methods, and only the host's own code (its
// callbacks, its timer) lets go.
class LettingGoController : public UIViewController,
                            public GADBannerViewDelegate,
                            public GADNativeExpressAdViewDelegate,
                            public GADInterstitialDelegate,
                            public GADNativeAdDelegate,
                            public GADNativeAppInstallAdLoaderDelegate,
                            public GADNativeContentAdLoaderDelegate,
                            public GADNativeCustomTemplateAdLoaderDelegate,
                            public RecordingPublisher {
public:
    static constexpr double kPopDelaySeconds = 1.5;

    explicit LettingGoController(LettingGo habit) : habit_(habit) {}
    std::string className() const override { return "LettingGoController"; }
    LettingGo habit() const { return habit_; }

    // The host's code that makes the ad, run in the first viewWillAppear: it
    // keeps what it makes with keep() and puts its views in with place().
    std::function<void(LettingGoController&)> makeAd;
    // The host's code for a native ad its loader delivered (the ad's view
    // made and placed, the ad kept); the ad's delegate is already this
    // controller.
    std::function<void(LettingGoController&, const std::shared_ptr<GADNativeAd>&)> showNativeAd;
    Array templateIDs{"10104090"};

    // What the host keeps of its ad; all of it goes when it lets go.
    void keep(std::shared_ptr<NSObject> object) { kept_.push_back(std::move(object)); }
    // A view of the ad in this controller's view.
    void place(const std::shared_ptr<UIView>& adView) {
        view()->addSubview(adView);
        placed_.push_back(adView);
        keep(adView);
    }
    template <class T>
    std::shared_ptr<T> kept() const {
        for (const auto& object : kept_) {
            if (auto typed = std::dynamic_pointer_cast<T>(object)) return typed;
        }
        return nullptr;
    }
    bool stillKeeps() const { return !kept_.empty(); }
    bool letGoOnce() const { return letGo_; }

    // The host's letting go: its views out of its view, every reference dropped.
    void letGo() {
        letGo_ = true;
        for (const auto& v : placed_) v->removeFromSuperview();
        placed_.clear();
        kept_.clear();
    }

    // --- UIViewController ---
    void viewWillAppear(bool animated) override {
        UIViewController::viewWillAppear(animated);
        if (made_ || !makeAd) return;
        made_ = true;
        makeAd(*this);
    }
    void viewWillDisappear(bool animated) override {
        UIViewController::viewWillDisappear(animated);
        if (habit_ == LettingGo::InViewWillDisappear) letGo();
    }
    void viewDidDisappear(bool animated) override {
        UIViewController::viewDidDisappear(animated);
        if (habit_ == LettingGo::InViewDidDisappear) letGo();
        // The ad's screen is up over this controller now.
        if (habit_ == LettingGo::PopsItsController && !popScheduled_ && stillKeeps()) {
            popScheduled_ = true;
            std::weak_ptr<LettingGoController> weak = self<LettingGoController>();
            dispatch_after(kPopDelaySeconds, dispatch_get_main_queue(), [weak] {
                auto me = weak.lock();
                if (!me) return;
                if (auto navigation = me->navigationController()) navigation->popViewControllerAnimated(true);
                me->letGo();
            });
        }
    }

    // --- Banner and native express view ---
    bool adViewDidReceiveAd(const std::shared_ptr<GADBannerView>&) override { return note("received"); }
    bool adViewDidFailToReceiveAdWithError(const std::shared_ptr<GADBannerView>&, const GADRequestError& e) override {
        return noteFailure(e.code, e.localizedDescription());
    }
    bool adViewWillPresentScreen(const std::shared_ptr<GADBannerView>&) override { return willPresent(); }
    bool adViewWillDismissScreen(const std::shared_ptr<GADBannerView>&) override { return note("will dismiss"); }
    bool adViewDidDismissScreen(const std::shared_ptr<GADBannerView>&) override { return note("did dismiss"); }
    bool adViewWillLeaveApplication(const std::shared_ptr<GADBannerView>&) override { return note("will leave"); }
    bool nativeExpressAdViewDidReceiveAd(const std::shared_ptr<GADNativeExpressAdView>&) override {
        return note("received");
    }
    bool nativeExpressAdViewDidFailToReceiveAdWithError(const std::shared_ptr<GADNativeExpressAdView>&,
                                                        const GADRequestError& e) override {
        return noteFailure(e.code, e.localizedDescription());
    }
    bool nativeExpressAdViewWillPresentScreen(const std::shared_ptr<GADNativeExpressAdView>&) override {
        return willPresent();
    }
    bool nativeExpressAdViewWillDismissScreen(const std::shared_ptr<GADNativeExpressAdView>&) override {
        return note("will dismiss");
    }
    bool nativeExpressAdViewDidDismissScreen(const std::shared_ptr<GADNativeExpressAdView>&) override {
        return note("did dismiss");
    }
    bool nativeExpressAdViewWillLeaveApplication(const std::shared_ptr<GADNativeExpressAdView>&) override {
        return note("will leave");
    }

    // --- Interstitial ---
    bool interstitialDidReceiveAd(const std::shared_ptr<GADInterstitial>&) override { return note("received"); }
    bool interstitialDidFailToReceiveAdWithError(const std::shared_ptr<GADInterstitial>&,
                                                 const GADRequestError& e) override {
        return noteFailure(e.code, e.localizedDescription());
    }
    bool interstitialWillPresentScreen(const std::shared_ptr<GADInterstitial>&) override { return willPresent(); }
    bool interstitialWillDismissScreen(const std::shared_ptr<GADInterstitial>&) override {
        return note("will dismiss");
    }
    bool interstitialDidDismissScreen(const std::shared_ptr<GADInterstitial>&) override { return note("did dismiss"); }
    bool interstitialWillLeaveApplication(const std::shared_ptr<GADInterstitial>&) override {
        return note("will leave");
    }

    // --- Native ad and its loader ---
    bool nativeAdWillPresentScreen(const std::shared_ptr<GADNativeAd>&) override { return willPresent(); }
    bool nativeAdWillDismissScreen(const std::shared_ptr<GADNativeAd>&) override { return note("will dismiss"); }
    bool nativeAdDidDismissScreen(const std::shared_ptr<GADNativeAd>&) override { return note("did dismiss"); }
    bool nativeAdWillLeaveApplication(const std::shared_ptr<GADNativeAd>&) override { return note("will leave"); }
    bool adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<GADAdLoader>&, const GADRequestError& e) override {
        return noteFailure(e.code, e.localizedDescription());
    }
    void adLoaderDidReceiveNativeAppInstallAd(const std::shared_ptr<GADAdLoader>&,
                                              const std::shared_ptr<GADNativeAppInstallAd>& ad) override {
        receivedNativeAd(ad);
    }
    void adLoaderDidReceiveNativeContentAd(const std::shared_ptr<GADAdLoader>&,
                                           const std::shared_ptr<GADNativeContentAd>& ad) override {
        receivedNativeAd(ad);
    }
    Array nativeCustomTemplateIDsForAdLoader(const std::shared_ptr<GADAdLoader>&) override { return templateIDs; }
    void adLoaderDidReceiveNativeCustomTemplateAd(const std::shared_ptr<GADAdLoader>&,
                                                  const std::shared_ptr<GADNativeCustomTemplateAd>& ad) override {
        receivedNativeAd(ad);
    }

private:
    bool willPresent() {
        note("will present");
        if (habit_ == LettingGo::InWillPresent) letGo();
        return true;
    }
    void receivedNativeAd(const std::shared_ptr<GADNativeAd>& ad) {
        ad->setDelegate(std::dynamic_pointer_cast<GADNativeAdDelegate>(self<LettingGoController>()));
        keep(ad);
        if (showNativeAd) showNativeAd(*this, ad);
        note("received");
    }

    LettingGo habit_;
    bool made_ = false;
    bool letGo_ = false;
    bool popScheduled_ = false;
    std::vector<std::shared_ptr<NSObject>> kept_;
    std::vector<std::shared_ptr<UIView>> placed_;
};

// A phone whose key window shows a navigation controller; the host's
// controller is pushed on it and makes its ad as it appears. The library is
// linked before launch, as a real application carries it. The application
// keeps its controller (as a coordinator would), so the delegate outlives a
// pop; what the host lets go is its ad.
class LettingGoHost : public AdServerHost {
public:
    explicit LettingGoHost(LettingGo habit, std::function<void(LettingGoController&)> makeAd,
                           std::string adUnit = "unit")
        : AdServerHost(std::move(adUnit)) {
        run([&] {
            window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
            home = std::make_shared<UIViewController>();
            navigation = UINavigationController::createWithRootViewController(home);
            window->setRootViewController(navigation);
            window->makeKeyAndVisible();
            controller = std::make_shared<LettingGoController>(habit);
            controller->makeAd = std::move(makeAd);
        });
        sim.runUntilIdle();
    }
    ~LettingGoHost() override {
        run([&] {
            if (controller) controller->letGo();
            controller.reset();
            navigation.reset();
            home.reset();
            window.reset();
        });
        sim.runUntilIdle();
    }

    // The host pushes its controller, which makes its ad; true once the ad's
    // load ended (bounded in virtual seconds).
    bool pushAndSettle(double bound = 90) {
        const std::size_t before = endings();
        run([&] { navigation->pushViewController(controller, true); });
        return settleFrom(before, bound);
    }
    const RecordingPublisher& heard() const { return *controller; }
    // What the host heard of the ad's screen, in order (loads left out).
    std::vector<std::string> screenEvents() const {
        std::vector<std::string> events;
        for (const auto& t : controller ? controller->transcript : *forgottenTranscript_) {
            if (t != "received" && t.rfind("failed", 0) != 0) events.push_back(t);
        }
        return events;
    }

    // The application keeps no reference to the controller it pushed, as
    // one that pushes and forgets: only the navigation stack, and whatever
    // the ad's showing holds, keep it from here on. What it heard, and hears
    // from now on, stays readable here once it has gone.
    void forgetController() {
        run([&] {
            auto heard = std::make_shared<std::vector<std::string>>(controller->transcript);
            std::weak_ptr<LettingGoController> weak = controller;
            controller->during = [heard, weak, also = controller->during] {
                if (auto c = weak.lock()) heard->push_back(c->transcript.back());
                if (also) also();
            };
            forgottenTranscript_ = heard;
            controller.reset();
        });
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> home;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<LettingGoController> controller;

private:
    std::size_t endings() const override { return controller ? controller->endings() : 0; }

    // What a forgotten controller heard (see forgetController).
    std::shared_ptr<std::vector<std::string>> forgottenTranscript_;
};

// The host's code for a banner: a standard banner along the bottom of its view,
// this controller its root and delegate, loading at once.
inline std::function<void(LettingGoController&)> makesBanner(std::string adUnit = "unit") {
    return [adUnit](LettingGoController& c) {
        const CGFloat bottom = CGRectGetMaxY(c.view()->bounds());
        auto banner = GADBannerView::initWithAdSizeOrigin(kGADAdSizeBanner, CGPointMake(0, bottom - 50));
        auto self = c.self<LettingGoController>();
        banner->setDelegate(self);
        banner->setAdUnitID(adUnit);
        banner->setRootViewController(self);
        c.place(banner);
        banner->loadRequest(nullptr);
    };
}

// The host's code for a native express view in the middle of its view.
inline std::function<void(LettingGoController&)> makesNativeExpressView(std::string adUnit = "unit") {
    return [adUnit](LettingGoController& c) {
        auto express = GADNativeExpressAdView::initWithAdSizeOrigin(kGADAdSizeMediumRectangle, CGPointMake(10, 200));
        auto self = c.self<LettingGoController>();
        express->setDelegate(self);
        express->setAdUnitID(adUnit);
        express->setRootViewController(self);
        c.place(express);
        express->loadRequest(nullptr);
    };
}

// The host's code for an interstitial: loaded at once, this controller its
// delegate; the host presents it from this controller when it chooses.
inline std::function<void(LettingGoController&)> makesInterstitial(std::string adUnit = "unit") {
    return [adUnit](LettingGoController& c) {
        auto interstitial = GADInterstitial::initWithAdUnitID(adUnit);
        interstitial->setDelegate(c.self<LettingGoController>());
        c.keep(interstitial);
        interstitial->loadRequest(nullptr);
    };
}

// The host's code for native ads: a loader of the given kinds with this
// controller its root and delegate; `showNativeAd` puts the ad in a view.
inline std::function<void(LettingGoController&)> makesAdLoader(std::vector<std::string> adTypes,
                                                               std::string adUnit = "unit") {
    return [adTypes, adUnit](LettingGoController& c) {
        auto self = c.self<LettingGoController>();
        auto loader = GADAdLoader::initWithAdUnitIDRootViewControllerAdTypesOptions(adUnit, self, adTypes, {});
        loader->setDelegate(std::dynamic_pointer_cast<GADAdLoaderDelegate>(self));
        c.keep(loader);
        loader->loadRequest(nullptr);
    };
}

}  // namespace adstest
