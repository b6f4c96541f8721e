#pragma once

#include <memory>
#include <string>

#include "ads/display/GADAdView.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADExtras.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/RecordingSlotOwner.h"
#include "tools/adserver/AdServer.h"

// One phone with the loopback ad server and a 320×50 banner slot in its key
// window, owned by a recording owner: what a host application with one
// banner placement looks like to the library.
class SlotHost {
public:
    explicit SlotHost(std::string adUnit = "unit") : adUnit_(std::move(adUnit)) {
        run([&] {
            window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
            window->makeKeyAndVisible();
            owner = std::make_shared<RecordingSlotOwner>();
            slot = GADSlot::create(CGRectMake(0, 100, 320, 50));
            owner->own(slot);
            slot->setAdUnitID(adUnit_);
            slot->setAdType(GADAdType::initWithAdSize(kGADAdSizeBanner));
            slot->setReloadable(true);
            window->addSubview(slot->adView());
        });
    }
    ~SlotHost() {
        run([&] {
            if (slot) slot->cancelPendingAndFutureActions();
            slot.reset();
            owner.reset();
            window.reset();
        });
        sim.runUntilIdle();
    }
    SlotHost(const SlotHost&) = delete;
    SlotHost& operator=(const SlotHost&) = delete;

    template <class F>
    void run(F&& f) {
        device.run(f);
    }
    const std::string& adUnit() const { return adUnit_; }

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
    // Until the owner hears how the next load ends (bounded in virtual
    // seconds), then every follow-up that is due.
    bool settle(double bound = 90) { return settleFrom(endings(), bound); }
    bool loadAndSettle(const std::shared_ptr<GADRequest>& request = nullptr, double bound = 90) {
        int before = endings();
        load(request);
        return settleFrom(before, bound);
    }
    int state() {
        int s = 0;
        run([&] { s = slot->state(); });
        return s;
    }
    // The page's answer for this host's ad unit.
    void answer(AdServer::PageAnswer::Kind kind, std::string fetchedAd = {}, std::string fetchURL = {}) {
        AdServer::PageAnswer a;
        a.kind = kind;
        a.fetchedAd = std::move(fetchedAd);
        a.fetchURL = std::move(fetchURL);
        server.setPageAnswer(adUnit_, a);
    }
    void serve(LoopbackResponse response) { server.setAdResponse(adUnit_, std::move(response)); }
    std::size_t adFetches() const { return server.requestsTo(server.adPath(adUnit_)).size(); }

    Simulator sim;
    Device& device = sim.addDevice();
    AdServer server{sim};
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<RecordingSlotOwner> owner;
    std::shared_ptr<GADSlot> slot;

private:
    int endings() const { return owner->finished + owner->failed; }
    bool settleFrom(int before, double bound) {
        bool ended = sim.runUntil([&] { return endings() > before; }, bound);
        sim.runUntilIdle();
        return ended;
    }

    std::string adUnit_;
};
