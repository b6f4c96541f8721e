#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/formats/GADAdLoader.h"
#include "ads/formats/GADAdPreprocessor.h"
#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/formats/GADRewardBasedVideoAd.h"
#include "ads/loading/GADSDKCoreController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSObject.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/AdServerHost.h"
#include "tests/support/BannerHost.h"
#include "tests/support/InterstitialHost.h"
#include "tests/support/NativeHost.h"
#include "tests/support/RecordingPublisher.h"
#include "tests/support/RewardHost.h"
#include "tools/adserver/AdServer.h"

namespace loads_while_away {

using adstest::BannerHost;
using adstest::InterstitialHost;
using adstest::NativeHost;
using adstest::RecordingPublisher;
using adstest::RewardHost;
using Strings = std::vector<std::string>;
constexpr auto kLinked = AdServerHost::AdsLibrary::LinkedBeforeLaunch;

// One format's load on a host that links the library before launch, as a
// real application does.
class AwayLoad {
public:
    virtual ~AwayLoad() = default;
    virtual AdServerHost& host() = 0;
    virtual RecordingPublisher& publisher() = 0;
    virtual LoopbackResponse ad() = 0;
    virtual void load() = 0;
    // What the owner still holds for loads under way.
    virtual std::size_t inFlight() { return 0; }
    // The objects that work for the load under way.
    virtual std::vector<std::weak_ptr<NSObject>> workers() { return {}; }
    // A worker the owner keeps once the load has ended, as its ad.
    virtual bool keptAsTheAd(const std::shared_ptr<NSObject>&) { return false; }
    // The host lets go of its ad object: what of it is left to watch (none
    // for an ad object the library keeps for the process).
    virtual std::vector<std::weak_ptr<NSObject>> letGo() { return {}; }
};

// The ad object `ad` and its slot, as the host lets go of them.
template <class Ad>
std::vector<std::weak_ptr<NSObject>> letGoOf(AdServerHost& host, std::shared_ptr<Ad>& ad) {
    std::vector<std::weak_ptr<NSObject>> left;
    host.run([&] {
        left = {ad, ad->slot()};
        ad.reset();
    });
    return left;
}

class NativeLoad : public AwayLoad {
public:
    NativeLoad(std::vector<std::string> types, nlohmann::json (NativeHost::*make)() const)
        : h(std::move(types), {}, kLinked), make_(make) {}
    AdServerHost& host() override { return h; }
    RecordingPublisher& publisher() override { return *h.publisher; }
    LoopbackResponse ad() override { return AdServer::nativeAd((h.*make_)().dump()); }
    void load() override {
        h.run([&] { h.loader->loadRequest(nullptr); });
    }
    std::size_t inFlight() override {
        std::size_t n = 0;
        h.run([&] { n = h.loader->adPreprocessors().size() + h.loader->nativeAds().size(); });
        return n;
    }
    std::vector<std::weak_ptr<NSObject>> workers() override {
        std::vector<std::weak_ptr<NSObject>> w;
        h.run([&] {
            for (const auto& p : h.loader->adPreprocessors()) w.push_back(p);
        });
        return w;
    }
    std::vector<std::weak_ptr<NSObject>> letGo() override { return letGoOf(h, h.loader); }
    NativeHost h;

private:
    nlohmann::json (NativeHost::*make_)() const;
};

class BannerLoad : public AwayLoad {
public:
    AdServerHost& host() override { return h; }
    RecordingPublisher& publisher() override { return *h.publisher; }
    LoopbackResponse ad() override { return AdServer::standardAd("<p>banner</p>"); }
    void load() override {
        h.run([&] { h.banner->loadRequest(nullptr); });
    }
    std::vector<std::weak_ptr<NSObject>> letGo() override {
        h.run([&] { h.banner->removeFromSuperview(); });
        return letGoOf(h, h.banner);
    }
    BannerHost h{"unit", nullptr, true, {}, kLinked};
};

class InterstitialLoad : public AwayLoad {
public:
    AdServerHost& host() override { return h; }
    RecordingPublisher& publisher() override { return *h.publisher; }
    LoopbackResponse ad() override { return AdServer::standardAd("<p>interstitial</p>"); }
    void load() override {
        h.run([&] { h.interstitial->loadRequest(nullptr); });
    }
    std::vector<std::weak_ptr<NSObject>> letGo() override { return letGoOf(h, h.interstitial); }
    InterstitialHost h{"unit", nullptr, kLinked};
};

class RewardLoad : public AwayLoad {
public:
    AdServerHost& host() override { return h; }
    RecordingPublisher& publisher() override { return *h.publisher; }
    LoopbackResponse ad() override { return AdServer::standardAd(adstest::rewardCreative()); }
    void load() override {
        h.run([&] { h.reward->loadRequestWithAdUnitIDUserID(nullptr, h.adUnit(), std::string("user-7")); });
    }
    // The private interstitial made for the answer, waiting for the
    // application to come back.
    std::vector<std::weak_ptr<NSObject>> workers() override {
        std::vector<std::weak_ptr<NSObject>> w;
        if (auto interstitial = h.currentInterstitial()) w.push_back(interstitial);
        return w;
    }
    bool keptAsTheAd(const std::shared_ptr<NSObject>& worker) override {
        return worker && worker == h.currentInterstitial() && h.isReady();
    }
    RewardHost h{"unit", kLinked};
};

enum class Format { AppInstall, Content, CustomTemplate, AppInstallAndContent, Banner, Interstitial, Reward };

bool isNative(Format format) { return format <= Format::AppInstallAndContent; }

// A row of a table of formats.
struct Case {
    const char* name;
    Format format;
};

std::unique_ptr<AwayLoad> loadOf(Format format) {
    switch (format) {
        case Format::AppInstall: return std::make_unique<NativeLoad>(Strings{"2"}, &NativeHost::appInstallAd);
        case Format::Content: return std::make_unique<NativeLoad>(Strings{"1"}, &NativeHost::contentAd);
        case Format::CustomTemplate: return std::make_unique<NativeLoad>(Strings{"3"}, &NativeHost::customTemplateAd);
        case Format::AppInstallAndContent:
            return std::make_unique<NativeLoad>(Strings{"2", "1"}, &NativeHost::appInstallAd);
        case Format::Banner: return std::make_unique<BannerLoad>();
        case Format::Interstitial: return std::make_unique<InterstitialLoad>();
        case Format::Reward: return std::make_unique<RewardLoad>();
    }
    return nullptr;
}

// The person leaves while the answer is on its way (home, or another
// application that a click opened) and comes back: whether the answer came
// while the application was away or after it came back, the load ends once
// and leaves nothing behind.
TEST(LoadsWhileAway, ALoadAnsweredWhileTheAppIsAwayEndsOnceWhenItIsBack) {
    const std::vector<Case> cases{
        {"app-install ad", Format::AppInstall},   {"content ad", Format::Content},
        {"custom-template ad", Format::CustomTemplate}, {"banner", Format::Banner},
        {"interstitial", Format::Interstitial},   {"reward ad", Format::Reward},
    };
    for (const auto& c : cases) {
        for (const bool answeredWhileAway : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (answeredWhileAway ? ", answered while away" : ", answered once back"));
            auto s = loadOf(c.format);
            auto& host = s->host();
            LoopbackResponse held = s->ad();
            held.hold = true;
            host.serve(held);
            s->load();
            ASSERT_TRUE(host.sim.runUntil([&] { return host.server.loopback().heldCount() == 1; }, 10));
            host.run([] { UIApplication::sharedApplication()->simulateEnterBackground(); });
            if (answeredWhileAway) host.server.loopback().releaseHeld();
            host.sim.advance(20);
            // What waits for the application (with its observers, held weakly
            // by the notification centre) goes once the load has ended.
            const auto waiting = s->workers();
            if (answeredWhileAway && isNative(c.format)) {
                EXPECT_EQ(waiting.size(), 1u);
            }
            host.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); });
            if (!answeredWhileAway) host.server.loopback().releaseHeld();
            const bool ended = host.sim.runUntil([&] { return s->publisher().endings() > 0; }, 60);
            EXPECT_TRUE(ended) << "the load ends";
            if (!ended) continue;
            host.sim.advance(30);
            EXPECT_EQ(s->publisher().transcript, Strings{"received"});
            EXPECT_EQ(s->inFlight(), 0u);
            for (const auto& w : waiting) {
                auto worker = w.lock();
                EXPECT_TRUE(!worker || s->keptAsTheAd(worker)) << "nothing of the load is kept";
                host.run([&] {
                    EXPECT_EQ(NSNotificationCenter::defaultCenter().observationsBy(worker, UIApplicationDidBecomeActiveNotification), 0u)
                        << "nothing waits for the application";
                });
            }
        }
    }
}

// A reward load whose answer came while the person is away, who stays away
// past the load's time-out: the load fails once, at its time-out, and the
// ad that waited for the application is not loaded when it comes back.
TEST(LoadsWhileAway, ARewardLoadThatTimedOutWhileAwayLoadsNothingOnReturn) {
    RewardLoad s;
    auto& host = s.h;
    LoopbackResponse held = s.ad();
    held.hold = true;
    host.serve(held);
    s.load();
    ASSERT_TRUE(host.sim.runUntil([&] { return host.server.loopback().heldCount() == 1; }, 10));
    host.run([] { UIApplication::sharedApplication()->simulateEnterBackground(); });
    host.server.loopback().releaseHeld();
    host.sim.advance(5);
    const auto waiting = s.workers();
    ASSERT_EQ(waiting.size(), 1u);
    host.sim.advance(GADSDKCoreController::kAnswerTimeoutSeconds + 10);
    ASSERT_EQ(host.publisher->transcript, Strings{"failed 5"});
    // What waits for the application holds the ad it would load weakly: the
    // ended load dropped it, so nothing of it is left while the person is
    // still away.
    EXPECT_TRUE(waiting[0].expired()) << "the private interstitial of the ended load is kept while away";
    std::weak_ptr<GADInterstitial> loaded;
    host.run([&] {
        // Whatever still waits for the application says, when it comes back,
        // whether it loaded.
        if (auto interstitial = std::dynamic_pointer_cast<GADInterstitial>(waiting[0].lock())) loaded = interstitial;
        UIApplication::sharedApplication()->simulateEnterForeground();
    });
    host.sim.advance(30);
    EXPECT_EQ(host.publisher->transcript, Strings{"failed 5"});
    EXPECT_FALSE(host.isReady());
    host.run([&] {
        auto interstitial = loaded.lock();
        EXPECT_FALSE(interstitial && interstitial->isReady()) << "the ad of the ended load was loaded";
        EXPECT_EQ(NSNotificationCenter::defaultCenter().observationsBy(interstitial, UIApplicationDidBecomeActiveNotification), 0u);
    });
    EXPECT_TRUE(waiting[0].expired()) << "nothing of the load is kept";
}

// A reward load made while the person is away, who stays away past its
// time-out: it fails once, at its time-out, and asks for nothing, then or on
// the return.
TEST(LoadsWhileAway, ARewardLoadMadeWhileAwayThatTimesOutAsksForNothing) {
    RewardLoad s;
    auto& host = s.h;
    host.serve(s.ad());
    host.run([] { UIApplication::sharedApplication()->simulateEnterBackground(); });
    host.sim.advance(1);
    s.load();
    host.sim.advance(GADSDKCoreController::kAnswerTimeoutSeconds + 10);
    EXPECT_EQ(host.publisher->transcript, Strings{"failed 5"});
    host.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); });
    host.sim.advance(60);
    EXPECT_EQ(host.publisher->transcript, Strings{"failed 5"}) << "the load ends once";
    EXPECT_EQ(host.adFetches(), 0u) << "the ended load asked for its ad on the return";
    EXPECT_FALSE(host.isReady());
}

// The host loads while the person is away (a click-through opened another
// application, the home button, a timer that fires as the application
// goes): the load is made once the application is back and ends once, as a
// load made then does; nothing is fetched for it while the application is
// away. A load made before the person leaves and one made after the return
// are the controls.
TEST(LoadsWhileAway, AHostsLoadMadeWhileTheAppIsAwayEndsOnceWhenItIsBack) {
    enum class When { WhileActive, WhileAway, AfterTheReturn };
    const std::vector<Case> cases{
        {"native loader asking for app-install and content ads", Format::AppInstallAndContent},
        {"banner, first load", Format::Banner},
        {"interstitial", Format::Interstitial},
        {"reward ad", Format::Reward},
    };
    constexpr double kAway = 30;
    for (const auto& c : cases) {
        for (const When when : {When::WhileActive, When::WhileAway, When::AfterTheReturn}) {
            SCOPED_TRACE(std::string(c.name) + (when == When::WhileActive ? ", loaded while active"
                                                : when == When::WhileAway ? ", loaded while away"
                                                                           : ", loaded after the return"));
            auto s = loadOf(c.format);
            auto& host = s->host();
            host.serve(s->ad());
            if (when != When::WhileActive) {
                host.run([] { UIApplication::sharedApplication()->simulateEnterBackground(); });
                host.sim.advance(1);
                if (when == When::WhileAway) s->load();
                host.sim.advance(kAway - 1);
                EXPECT_EQ(s->publisher().endings(), 0u) << "nothing is heard while the application is away";
                EXPECT_EQ(host.adFetches(), 0u) << "nothing is fetched while away";
                host.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); });
            }
            if (when != When::WhileAway) s->load();
            EXPECT_TRUE(host.sim.runUntil([&] { return s->publisher().endings() > 0; }, 5))
                << "the load ends within a few seconds of its making or the return";
            host.sim.advance(190);
            EXPECT_EQ(s->publisher().transcript, Strings{"received"}) << "the load ends once";
            EXPECT_EQ(host.adFetches(), 1u);
            EXPECT_EQ(s->inFlight(), 0u);
        }
    }
}

// A banner with a 30 s refresh, loaded again by its host while the person is
// away: the load is made on the return, and the banner goes on refreshing
// after that return and after the next one.
TEST(LoadsWhileAway, ABannerLoadedAgainWhileAwayGoesOnRefreshingAfterEachReturn) {
    BannerHost host{"unit", nullptr, true, {}, kLinked};
    host.serve(host.trackedAd("<p>banner</p>", "30"));
    ASSERT_TRUE(host.loadAndSettle());
    auto leave = [&] {
        host.run([] { UIApplication::sharedApplication()->simulateEnterBackground(); });
        host.sim.advance(5);
    };
    auto comeBack = [&] { host.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); }); };
    auto fetchedWithin = [&](std::size_t fetches, double seconds) {
        return host.sim.runUntil([&] { return host.adFetches() == fetches; }, seconds);
    };
    leave();
    host.run([&] { host.banner->loadRequest(nullptr); });
    host.sim.advance(5);
    EXPECT_EQ(host.adFetches(), 1u) << "fetched while away";
    comeBack();
    EXPECT_TRUE(fetchedWithin(2, 5)) << "the load made while away never came";
    EXPECT_TRUE(fetchedWithin(3, 31)) << "no refresh after the first return";
    leave();
    comeBack();
    EXPECT_TRUE(fetchedWithin(4, 31)) << "no refresh after the second return";
    host.sim.runUntilIdle();
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "received", "received", "received"}));
}

// A host that lets go of its ad object after loading it while the person is
// away keeps nothing of it: the ad and its slot go at once, while the
// application is still away, and nothing is fetched or heard once it is back.
TEST(LoadsWhileAway, AnAdLetGoWhileTheAppIsAwayKeepsNothing) {
    const std::vector<Case> cases{
        {"native loader", Format::AppInstallAndContent},
        {"banner", Format::Banner},
        {"interstitial", Format::Interstitial},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = loadOf(c.format);
        auto& host = s->host();
        host.serve(s->ad());
        host.run([] { UIApplication::sharedApplication()->simulateEnterBackground(); });
        host.sim.advance(1);
        s->load();
        host.sim.advance(1);
        const auto left = s->letGo();
        ASSERT_EQ(left.size(), 2u);
        for (const auto& w : left) EXPECT_TRUE(w.expired()) << "kept while the application is away";
        host.sim.advance(28);
        host.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); });
        host.sim.advance(60);
        EXPECT_TRUE(s->publisher().transcript.empty());
        EXPECT_EQ(host.adFetches(), 0u);
    }
}

}  // namespace loads_while_away
