#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/foundation/NSLog.h"

#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "tools/adserver/AdServer.h"

// A phone beside the loopback ad server, with one ad unit whose page answers
// and ad responses the test sets: what the slot's and the banner's test hosts
// share. Each says how many loads its owner has heard end.
class AdServerHost {
public:
    explicit AdServerHost(std::string adUnit, DeviceFacts facts = {})
        : device(sim.addDevice(std::move(facts))), adUnit_(std::move(adUnit)) {
        // A host's main launches its application first: until then the
        // application is not active, and nothing of an ad counts as seen.
        run([] { UIApplicationMain(0, nullptr, std::nullopt, std::nullopt); });
    }
    virtual ~AdServerHost() = default;
    AdServerHost(const AdServerHost&) = delete;
    AdServerHost& operator=(const AdServerHost&) = delete;

    template <class F>
    void run(F&& f) {
        device.run(f);
    }
    const std::string& adUnit() const { return adUnit_; }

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
    // A creative with impression and click tracking on the server.
    LoopbackResponse trackedAd(const std::string& html) const {
        LoopbackResponse r = AdServer::standardAd(html);
        r.headers.push_back({"X-Zize-Tracking-Urls", server.impressionURL("1")});
        r.headers.push_back({"X-Zize-Click-Tracking-Urls", server.clickURL("1")});
        return r;
    }
    // The console's lines once everything due has run.
    std::vector<std::string> console() {
        sim.runUntilIdle();
        std::vector<std::string> lines;
        run([&] { lines = NSLogConsole::current()->lines(); });
        return lines;
    }

    // Until the owner hears how the next load ends (bounded in virtual
    // seconds), then every follow-up that is due.
    bool settle(double bound = 90) { return settleFrom(endings(), bound); }

    Simulator sim;
    Device& device;
    AdServer server{sim};

protected:
    virtual std::size_t endings() const = 0;
    bool settleFrom(std::size_t before, double bound) {
        const bool ended = sim.runUntil([&] { return endings() > before; }, bound);
        sim.runUntilIdle();
        return ended;
    }

private:
    std::string adUnit_;
};
