#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/foundation/GADLibraryLoad.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSObject.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "tools/adserver/AdServer.h"

// The host's own application delegate: each of its methods runs what the
// test put in its place, on the platform's own call of that method.
class HostAppDelegate : public NSObject, public UIApplicationDelegate {
public:
    static constexpr const char* kClassName = "HostAppDelegate";
    std::string className() const override { return kClassName; }

    std::function<void()> willEnterForeground;
    std::function<void()> didBecomeActive;

    bool applicationWillEnterForeground(const std::shared_ptr<UIApplication>&) override {
        return run(willEnterForeground);
    }
    bool applicationDidBecomeActive(const std::shared_ptr<UIApplication>&) override { return run(didBecomeActive); }

private:
    static bool run(const std::function<void()>& f) {
        if (!f) return false;
        f();
        return true;
    }
};

// A phone beside the loopback ad server, with one ad unit whose page answers
// and ad responses the test sets: what the slot's and the banner's test hosts
// share. Each says how many loads its owner has heard end.
class AdServerHost {
public:
    // Whether the program carries the ads library from its start, as a real
    // application that uses it does: its load entry then sees the launch, so
    // the library knows when the application is away. A host that plays the
    // start-up itself links it where it chooses.
    enum class AdsLibrary { LinkedBeforeLaunch, LinkedByTheTest };

    explicit AdServerHost(std::string adUnit, DeviceFacts facts = {},
                          AdsLibrary library = AdsLibrary::LinkedBeforeLaunch)
        : device(sim.addDevice(std::move(facts))), adUnit_(std::move(adUnit)) {
        if (library == AdsLibrary::LinkedBeforeLaunch) GADLinkAdsLibrary(device);
        // A host's main launches its application first: until then the
        // application is not active, and nothing of an ad counts as seen.
        run([&] {
            ClassInfo info;
            info.name = HostAppDelegate::kClassName;
            info.superclass = "NSObject";
            info.make = [] { return std::make_shared<HostAppDelegate>(); };
            device.classRegistry().registerClass(std::move(info));
            UIApplicationMain(0, nullptr, std::nullopt, std::string(HostAppDelegate::kClassName));
            appDelegate = std::dynamic_pointer_cast<HostAppDelegate>(UIApplication::sharedApplication()->delegate());
        });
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
    // The application keeps its delegate for the process's life.
    std::shared_ptr<HostAppDelegate> appDelegate;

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
