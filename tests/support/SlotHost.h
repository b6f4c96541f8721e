#pragma once

#include <memory>
#include <string>

#include "ads/display/GADAdView.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADExtras.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/AdServerHost.h"
#include "tests/support/RecordingSlotOwner.h"

// In a table of load cases, the code of a load that finishes with an ad
// rather than failing.
inline constexpr long kFinished = -1;

// The server's standard ad with further response headers.
inline LoopbackResponse adWith(HeaderList headers, std::string body = "<p>ad</p>") {
    LoopbackResponse r = AdServer::standardAd(std::move(body));
    for (auto& h : headers) r.headers.push_back(std::move(h));
    return r;
}

// One phone with the loopback ad server and a 320×50 banner slot in its key
// window, owned by a recording owner: what a host application with one
// banner placement looks like to the library.
class SlotHost : public AdServerHost {
public:
    explicit SlotHost(std::string adUnit = "unit") : AdServerHost(std::move(adUnit)) { setUpSlot(); }
    // The window, owner and slot in the device's current process (again after a relaunch).
    void setUpSlot() {
        run([&] {
            window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
            window->makeKeyAndVisible();
            owner = std::make_shared<RecordingSlotOwner>();
            slot = GADSlot::create(CGRectMake(0, 100, 320, 50));
            owner->own(slot);
            slot->setAdUnitID(AdServerHost::adUnit());
            slot->setAdType(GADAdType::initWithAdSize(kGADAdSizeBanner));
            slot->setReloadable(true);
            window->addSubview(slot->adView());
        });
    }
    ~SlotHost() override {
        run([&] {
            if (slot) slot->cancelPendingAndFutureActions();
            slot.reset();
            owner.reset();
            window.reset();
        });
        sim.runUntilIdle();
    }
    // A request whose extras carry the parameters (as a test or a mediation
    // adapter hands in a ready ad or an ad URL).
    static std::shared_ptr<GADRequest> requestWithExtras(Dictionary parameters) {
        auto request = GADRequest::request();
        auto extras = std::make_shared<GADExtras>();
        extras->setAdditionalParameters(std::move(parameters));
        request->registerAdNetworkExtras(extras);
        return request;
    }
    void load(const std::shared_ptr<GADRequest>& request = nullptr) {
        run([&] { slot->loadRequest(request); });
    }
    bool loadAndSettle(const std::shared_ptr<GADRequest>& request = nullptr, double bound = 90) {
        const std::size_t before = endings();
        load(request);
        return settleFrom(before, bound);
    }
    int state() {
        int s = 0;
        run([&] { s = slot->state(); });
        return s;
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<RecordingSlotOwner> owner;
    std::shared_ptr<GADSlot> slot;

private:
    std::size_t endings() const override { return static_cast<std::size_t>(owner->finished + owner->failed); }
};

// The address an ad network's script ad passes back to.
inline constexpr const char* kNetworkPassbackURL = "https://net.test/back";

// A request with a ready ad that runs an ad network's script: the page
// `html`, passing back to kNetworkPassbackURL.
inline std::shared_ptr<GADRequest> scriptAdRequest(const std::string& html) {
    return SlotHost::requestWithExtras({{"_ad", Value(Dictionary{{"ad_html", Value(html)},
                                                                {"ad_base_url", Value("https://net.test/")},
                                                                {"ad_is_javascript", Value(1)},
                                                                {"ad_passback_url", Value(kNetworkPassbackURL)}})}});
}
