#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/formats/GADInterstitialCache.h"
#include "ads/formats/GADInterstitialCacheEntry.h"
#include "ads/formats/GADInterstitialCacheKey.h"
#include "ads/formats/GADInterstitialCacheSettings.h"
#include "ads/formats/GADInterstitialPool.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/AdServerHost.h"

namespace adstest {

// A phone with pooling switched on beside the loopback ad server: the
// interstitial preload cache as the interstitials of a host use it. Pool
// contents read as one word per entry, oldest first: "loading", "loaded" or
// "failed <code>".
class InterstitialCacheHost : public AdServerHost {
public:
    // Pooling is switched on before the library's start-up, which this host
    // plays itself.
    explicit InterstitialCacheHost(std::string adUnit = "unit")
        : AdServerHost(std::move(adUnit), {}, AdsLibrary::LinkedByTheTest) {
        GADLinkAdsLibrary(device);
        serve(AdServer::standardAd("<p>interstitial</p>"));
        run([] {
            NSUserDefaults::standardUserDefaults()->setObject(Value("true"),
                                                              GADInterstitialCacheSettings::kEnabledKey);
        });
        launch();
    }
    // The platform's end of the launch: the library starts (and with pooling
    // on makes the cache, which restores the stored kinds).
    void launch() {
        run([] {
            NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidFinishLaunchingNotification,
                                                                       UIApplication::sharedApplication());
        });
        sim.runUntilIdle();
    }
    // The next process of the application.
    void relaunch() {
        sim.runUntilIdle();
        device.relaunch();
        launch();
    }
    ~InterstitialCacheHost() override {
        // The process goes, with its cache and every slot the pools made.
        device.relaunch();
        sim.runUntilIdle();
    }

    void set(const char* key, const Value& value) {
        run([&] { NSUserDefaults::standardUserDefaults()->setObject(value, key); });
    }
    std::shared_ptr<GADInterstitialCache> cache() {
        std::shared_ptr<GADInterstitialCache> c;
        run([&] { c = GADInterstitialCache::sharedInstance(); });
        return c;
    }
    // A request of its own kind: custom targeting {"kind": name}.
    std::shared_ptr<GADRequest> kind(const std::string& name) {
        std::shared_ptr<GADRequest> request;
        run([&] {
            request = GADRequest::request();
            request->setCustomTargeting(Dictionary{{"kind", Value(name)}});
        });
        return request;
    }
    Value key(const std::shared_ptr<GADRequest>& request) {
        Value k;
        run([&] { k = GADInterstitialCacheKey(request, adUnit()).value_or(Value()); });
        return k;
    }
    // What an interstitial does when it loads with pooling on.
    std::shared_ptr<GADInterstitialCacheEntry> take(const std::shared_ptr<GADRequest>& request) {
        std::shared_ptr<GADInterstitialCacheEntry> entry;
        run([&] { entry = GADInterstitialCache::sharedInstance()->cacheEntryForRequestAdUnitID(request, adUnit()); });
        return entry;
    }
    std::shared_ptr<GADInterstitialPool> pool(const std::shared_ptr<GADRequest>& request) {
        return cache()->poolForKey(key(request));
    }
    std::vector<std::shared_ptr<GADInterstitialCacheEntry>> entries(const std::shared_ptr<GADRequest>& request) {
        std::vector<std::shared_ptr<GADInterstitialCacheEntry>> e;
        if (auto p = pool(request)) run([&] { e = p->entries(); });
        return e;
    }
    static std::string describe(const GADInterstitialCacheEntry& entry) {
        if (entry.error()) return "failed " + std::to_string(entry.error()->code);
        return entry.loaded() ? "loaded" : "loading";
    }
    std::vector<std::string> contents(const std::shared_ptr<GADRequest>& request) {
        std::vector<std::string> words;
        for (const auto& e : entries(request)) words.push_back(describe(*e));
        return words;
    }
    // Every kind's pool holds `depth` entries, none of them still loading
    // (bounded in virtual seconds); then every follow-up that is due.
    bool settleEntries(const std::vector<std::shared_ptr<GADRequest>>& kinds, std::size_t depth = 2,
                       double bound = 90) {
        const bool settled = sim.runUntil(
            [&] {
                for (const auto& k : kinds) {
                    auto words = contents(k);
                    if (words.size() != depth) return false;
                    for (const auto& w : words)
                        if (w == "loading") return false;
                }
                return true;
            },
            bound);
        sim.runUntilIdle();
        return settled;
    }
    int slotState(const std::shared_ptr<GADSlot>& slot) {
        int s = -1;
        run([&] { s = slot->state(); });
        return s;
    }

private:
    std::size_t endings() const override { return 0; }
};

}  // namespace adstest
