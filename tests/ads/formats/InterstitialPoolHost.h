#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdAppViewController.h"
#include "ads/formats/GADInterstitial.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/ads/formats/InterstitialCacheHost.h"
#include "tests/support/Finger.h"
#include "tests/support/InterstitialHost.h"

namespace adstest {

// A host whose interstitials load with pooling on: each is made for the
// host's ad unit with a recording publisher, and shown from the root view
// controller of the key window.
class InterstitialPoolHost : public InterstitialCacheHost {
public:
    struct Shown {
        std::shared_ptr<GADInterstitial> interstitial;
        std::shared_ptr<RecordingInterstitialDelegate> publisher;
    };
    InterstitialPoolHost() {
        run([&] {
            window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
            root = std::make_shared<UIViewController>();
            window->setRootViewController(root);
            window->makeKeyAndVisible();
        });
    }
    ~InterstitialPoolHost() override {
        run([&] {
            shown.clear();
            root.reset();
            window.reset();
        });
        sim.runUntilIdle();
    }
    // A new interstitial loads a request of the kind; what its publisher
    // heard at once (a taken entry reports before anything else runs).
    Shown& load(const std::shared_ptr<GADRequest>& request) {
        run([&] {
            Shown s{GADInterstitial::initWithAdUnitID(adUnit()), std::make_shared<RecordingInterstitialDelegate>()};
            s.interstitial->setDelegate(s.publisher);
            s.interstitial->loadRequest(request);
            shown.push_back(std::move(s));
        });
        return shown.back();
    }
    bool settleLoad(const Shown& s, double bound = 90) {
        const bool ended = sim.runUntil([&] { return s.publisher->endings() > 0; }, bound);
        sim.runUntilIdle();
        return ended;
    }
    // Presents the interstitial from the root and taps its close button;
    // false when no screen came up.
    bool presentAndClose(const Shown& s) {
        run([&] { s.interstitial->presentFromRootViewController(root); });
        sim.advance(1);
        std::shared_ptr<GADAdAppViewController> screen;
        run([&] { screen = std::dynamic_pointer_cast<GADAdAppViewController>(root->presentedViewController()); });
        if (!screen) return false;
        run([&] { tapWhereSeen(screen->closeButton()); });
        sim.advance(1);
        return true;
    }
    std::size_t impressions() const { return server.requestsTo("/imp").size(); }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;
    // Every interstitial loaded so far, in order (references stay valid).
    std::deque<Shown> shown;
};

}  // namespace adstest
