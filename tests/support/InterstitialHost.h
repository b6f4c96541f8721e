#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdAppViewController.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/loading/GADSlot.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/AdServerHost.h"
#include "tests/support/Finger.h"
#include "tests/support/HostScreen.h"
#include "tests/support/RecordingPublisher.h"

namespace adstest {

// The publisher's interstitial delegate, which also hears clicks: writes down
// every callback, in order, and may act inside one.
class RecordingInterstitialDelegate : public GADInterstitialDelegate,
                                      public GADInterstitialAdClickDelegate,
                                      public RecordingPublisher {
public:
    bool interstitialDidReceiveAd(const std::shared_ptr<GADInterstitial>&) override { return note("received"); }
    bool interstitialDidFailToReceiveAdWithError(const std::shared_ptr<GADInterstitial>&,
                                                 const GADRequestError& e) override {
        return noteFailure(e.code, e.localizedDescription());
    }
    bool interstitialWillPresentScreen(const std::shared_ptr<GADInterstitial>&) override { return note("will present"); }
    bool interstitialWillDismissScreen(const std::shared_ptr<GADInterstitial>&) override { return note("will dismiss"); }
    bool interstitialDidDismissScreen(const std::shared_ptr<GADInterstitial>&) override { return note("did dismiss"); }
    bool interstitialWillLeaveApplication(const std::shared_ptr<GADInterstitial>&) override {
        return note("will leave");
    }
    bool interstitialDidReceiveAdClick(const std::shared_ptr<GADInterstitial>&) override { return note("click"); }
};

// A host application with one interstitial: a phone whose key window shows a
// root view controller, the interstitial of the host's ad unit with the
// publisher's recording delegate, and the loopback ad server.
class InterstitialHost : public AdServerHost {
public:
    // `make` builds the interstitial for the ad unit (a GADInterstitial
    // unless given).
    explicit InterstitialHost(std::string adUnit = "unit",
                              std::function<std::shared_ptr<GADInterstitial>(const std::string&)> make = nullptr,
                              AdsLibrary library = AdsLibrary::LinkedBeforeLaunch)
        : AdServerHost(std::move(adUnit), {}, library) {
        run([&] {
            HostScreen screen;
            screen.setUp();
            window = screen.window;
            root = screen.root;
            interstitial = make ? make(AdServerHost::adUnit()) : GADInterstitial::initWithAdUnitID(AdServerHost::adUnit());
            publisher = std::make_shared<RecordingInterstitialDelegate>();
            interstitial->setDelegate(publisher);
        });
        sim.runUntilIdle();
    }
    ~InterstitialHost() override {
        // A screen still up holds itself (and the interstitial) until it is
        // given back.
        run([&] { HostScreen{window, root}.giveBackPresented(); });
        sim.advance(1);
        run([&] {
            interstitial.reset();
            root.reset();
            window.reset();
        });
        sim.runUntilIdle();
    }
    // The interstitial loads; true once the publisher heard how it ended
    // (bounded in virtual seconds), after every follow-up that was due.
    bool loadAndSettle(const std::shared_ptr<GADRequest>& request = nullptr, double bound = 90) {
        const std::size_t before = endings();
        run([&] { interstitial->loadRequest(request); });
        return settleFrom(before, bound);
    }
    // Presents from the host's root (or `from`, which may be none) and lets
    // the presentation finish.
    void present() { presentFrom(root); }
    void presentFrom(const std::shared_ptr<UIViewController>& from) {
        run([&] { interstitial->presentFromRootViewController(from); });
        sim.advance(1);
    }
    // The interstitial's screen, while it is up.
    std::shared_ptr<GADAdAppViewController> shown() {
        std::shared_ptr<GADAdAppViewController> screen;
        run([&] { screen = std::dynamic_pointer_cast<GADAdAppViewController>(root->presentedViewController()); });
        return screen;
    }
    // A person's finger on the screen's close button, where it is seen.
    void close() {
        auto screen = shown();
        if (!screen) return;
        run([&] { tapWhereSeen(screen->closeButton()); });
        sim.advance(1);
    }
    int state() {
        int s = -1;
        run([&] { s = interstitial->slot() ? interstitial->slot()->state() : -1; });
        return s;
    }
    bool isReady() {
        bool ready = false;
        run([&] { ready = interstitial->isReady(); });
        return ready;
    }
    std::size_t impressions() const { return server.requestsTo("/imp").size(); }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<GADInterstitial> interstitial;
    std::shared_ptr<RecordingInterstitialDelegate> publisher;

private:
    std::size_t endings() const override { return publisher->endings(); }
};

}  // namespace adstest
