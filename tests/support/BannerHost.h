#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/formats/GADBannerView.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/AdServerHost.h"
#include "tests/support/RecordingPublisher.h"

namespace adstest {

// The publisher's delegate: writes down every callback, in order, and may act
// inside one.
class RecordingBannerDelegate : public GADBannerViewDelegate, public RecordingPublisher {
public:
    std::optional<bool> audioAnswer;

    bool adViewDidReceiveAd(const std::shared_ptr<GADBannerView>&) override { return note("received"); }
    bool adViewDidFailToReceiveAdWithError(const std::shared_ptr<GADBannerView>&, const GADRequestError& e) override {
        return noteFailure(e.code, e.localizedDescription());
    }
    bool adViewWillPresentScreen(const std::shared_ptr<GADBannerView>&) override { return note("will present"); }
    bool adViewWillDismissScreen(const std::shared_ptr<GADBannerView>&) override { return note("will dismiss"); }
    bool adViewDidDismissScreen(const std::shared_ptr<GADBannerView>&) override { return note("did dismiss"); }
    bool adViewWillLeaveApplication(const std::shared_ptr<GADBannerView>&) override { return note("will leave"); }
    std::optional<bool> adShouldChangeAudioSessionToCategory(const std::shared_ptr<NSObject>&,
                                                             const std::string& category) override {
        if (audioAnswer) note("audio " + category);
        return audioAnswer;
    }
};

// A host application with one banner: a phone whose key window, as large as
// its screen, shows a view controller, a 320×50 banner at the bottom of the
// controller's view, the publisher's recording delegate, and the loopback ad
// server.
class BannerHost : public AdServerHost {
public:
    // `make` builds the banner (a GADBannerView of the standard size unless
    // given); `place` false leaves it out of the controller's view; `facts`
    // make the phone.
    explicit BannerHost(std::string adUnit = "unit", std::function<std::shared_ptr<GADBannerView>()> make = nullptr,
                        bool place = true, DeviceFacts facts = {}, AdsLibrary library = AdsLibrary::LinkedBeforeLaunch)
        : AdServerHost(std::move(adUnit), std::move(facts), library) {
        run([&] {
            window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
            controller = std::make_shared<UIViewController>();
            window->setRootViewController(controller);
            window->makeKeyAndVisible();
            banner = make ? make() : GADBannerView::initWithAdSizeOrigin(kGADAdSizeBanner, CGPointMake(0, 518));
            if (place) controller->view()->addSubview(banner);
            publisher = std::make_shared<RecordingBannerDelegate>();
            banner->setDelegate(publisher);
            banner->setAdUnitID(AdServerHost::adUnit());
            banner->setRootViewController(controller);
        });
        sim.runUntilIdle();
    }
    ~BannerHost() override {
        run([&] {
            banner.reset();
            controller.reset();
            window.reset();
        });
        sim.runUntilIdle();
    }
    // The banner loads; true once the publisher heard how it ended (bounded
    // in virtual seconds), after every follow-up that was due.
    bool loadAndSettle(const std::shared_ptr<GADRequest>& request = nullptr, double bound = 90) {
        const std::size_t before = endings();
        run([&] { banner->loadRequest(request); });
        return settleFrom(before, bound);
    }
    int state() {
        int s = 0;
        run([&] { s = banner->slot()->state(); });
        return s;
    }
    // The query of the n-th ad fetch: the request's parameters as the page passed them on.
    Dictionary adQuery(std::size_t n = 0) const {
        auto fetches = server.requestsTo(server.adPath(adUnit()));
        if (fetches.size() <= n) return {};
        auto url = NSURL::URLWithString(server.url(fetches[n].target));
        return url ? gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, false) : Dictionary{};
    }
    // A creative with impression and click tracking on the server, and the
    // refresh rate when given.
    LoopbackResponse trackedAd(const std::string& html, const std::string& refreshRate = {}) const {
        LoopbackResponse r = AdServerHost::trackedAd(html);
        if (!refreshRate.empty()) r.headers.push_back({"X-Zize-Refresh-Rate", refreshRate});
        return r;
    }
    // The virtual time at which the banner's refresh is due; 0 when none is armed.
    double refreshDue() {
        double due = 0;
        run([&] {
            if (const auto& timer = banner->slot()->reloadTimer())
                due = timer->fireDate().unixTime() - sim.scheduler().wallClock() + sim.now();
        });
        return due;
    }
    // Runs to just past the refresh with `next` held at the server: the
    // banner's next fetch is out and unanswered until releaseHeld().
    bool holdTheNextFetch(LoopbackResponse next) {
        const double due = refreshDue();
        if (due <= 0) return false;
        next.hold = true;
        serve(next);
        sim.advance(due + 0.1 - sim.now());
        return server.loopback().heldCount() == 1;
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> controller;
    std::shared_ptr<GADBannerView> banner;
    std::shared_ptr<RecordingBannerDelegate> publisher;

private:
    std::size_t endings() const override { return publisher->endings(); }
};

}  // namespace adstest
