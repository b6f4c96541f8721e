/*
 * Drives the publisher flavour of the interstitial on a simulated host, through its correlator and
 * slot, the creative's app events, custom rendering, and the takeover of a slot that another owner
 * began to load. SDK objects are made and called inside the host's run, and simulated time is
 * moved forward before asynchronous results are checked. Results are read from the host
 * publisher's transcript, from what the extra delegates wrote down, and from the requests the
 * loopback server counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/formats/ZUDInterstitial.h"
#include "ads/loading/GADCorrelator.h"
#include "ads/loading/GADSlot.h"
#include "platform/uikit/UIView.h"
#include "tests/support/InterstitialHost.h"
#include "tests/support/RecordingSlotOwner.h"

namespace {

using adstest::InterstitialHost;
using Strings = std::vector<std::string>;

// The publisher's other delegates, writing down what they hear.
struct InterstitialPublisherDelegates : GADAppEventDelegate, ZUDCustomRenderedInterstitialDelegate {
    // One line per callback in order of arrival, so a single comparison checks content, order and
    // number.
    Strings heard;
    // Shared ownership keeps the ad usable after the callback returns; the test later finishes its
    // rendering and records a click and an impression on it.
    std::shared_ptr<ZUDCustomRenderedAd> customAd;
    bool interstitialDidReceiveAppEventWithInfo(const std::shared_ptr<GADInterstitial>&, const std::string& name,
                                                const std::optional<std::string>& info) override {
        // A missing info is written as "nil", so an event "done" without info becomes "event done
        // nil".
        heard.push_back("event " + name + " " + info.value_or("nil"));
        return true;
    }
    void interstitialDidReceiveCustomRenderedAd(const std::shared_ptr<GADInterstitial>&,
                                                const std::shared_ptr<ZUDCustomRenderedAd>& ad) override {
        heard.push_back("custom ad");
        customAd = ad;
    }
};

std::unique_ptr<InterstitialHost> publisherInterstitialHost() {
    return std::make_unique<InterstitialHost>("unit", [](const std::string& unit) {
        return GADInterstitial::initWithAdUnitID<ZUDInterstitial>(unit);
    });
}

// The cast is unchecked, so call this only on a host from publisherInterstitialHost; a default
// host may hold a plain interstitial.
ZUDInterstitial& zudOf(InterstitialHost& host) { return static_cast<ZUDInterstitial&>(*host.interstitial); }

// Compared with whole console entries by std::count, so a change to a single character of the
// message makes the count 0.
const std::string kCustomRenderingMessage =
    "<Vozodo> Error: Custom ad rendering is enabled. Please present interstitial view from rootViewController "
    "manually.";

TEST(PublisherInterstitial, ACorrelatorMakesTheSlotAtOnceAndDecidesPreemption) {
    auto host = publisherInterstitialHost();
    std::shared_ptr<GADCorrelator> correlator;
    std::shared_ptr<GADSlot> slot;
    host->run([&] {
        correlator = std::make_shared<GADCorrelator>();
        zudOf(*host).setCorrelator(nullptr);
        EXPECT_EQ(host->interstitial->slot(), nullptr) << "none is ignored";
        EXPECT_EQ(zudOf(*host).correlator(), nullptr);
        zudOf(*host).setCorrelator(correlator);
        slot = host->interstitial->slot();
        ASSERT_NE(slot, nullptr) << "a slot of its own, before any load";
        EXPECT_EQ(zudOf(*host).correlator(), correlator);
    });
    // A page that never answers keeps the load under way.
    host->answer(AdServer::PageAnswer::Kind::Silence);
    // The load is only begun, not awaited: with a silent page it has no outcome to wait for in the
    // second that follows.
    host->run([&] { host->interstitial->loadRequest(nullptr); });
    host->sim.advance(1);
    host->run([&] {
        EXPECT_EQ(host->interstitial->slot(), slot) << "the load used that slot";
        // The load has remembered the correlator's ID. While the two agree the slot does not
        // preempt; resetting the correlator is the only change made before the answer turns to
        // true.
        EXPECT_EQ(zudOf(*host).previousCorrelationID(), correlator->correlationID());
        EXPECT_EQ(zudOf(*host).slotShouldPreemptInProgressRequest(slot), false);
        correlator->reset();
        EXPECT_EQ(zudOf(*host).slotShouldPreemptInProgressRequest(slot), true);
        // Dot, not arrow: this drops the test's own reference, while the arrow call above resets
        // the correlator object itself.
        correlator.reset();
    });
}

TEST(PublisherInterstitial, TheCreativesAppEventsReachTheAppEventDelegate) {
    auto host = publisherInterstitialHost();
    auto delegates = std::make_shared<InterstitialPublisherDelegates>();
    host->run([&] { zudOf(*host).setAppEventDelegate(delegates); });
    // The page adds one iframe per event and the gmsg query carries the fields:
    // "name=level&info=2" arrives as "event level 2", and "name=done" has no info and arrives as
    // "event done nil".
    host->serve(host->trackedAd(
        "<html><body><script>['appEvent?name=level&info=2', 'appEvent?name=done'].forEach(function(q){"
        "var f = document.createElement('iframe'); f.src = 'gmsg://x/' + q; document.body.appendChild(f); });"
        "</script></body></html>"));
    ASSERT_TRUE(host->loadAndSettle());
    host->sim.advance(1);
    EXPECT_EQ(delegates->heard, (Strings{"event level 2", "event done nil"}));
}

TEST(PublisherInterstitial, ACustomRenderedAdIsThePublishersToShowWithOrWithoutItsDelegate) {
    struct Case {
        const char* name;
        bool publisherInterstitial;
        bool delegate;
    };
    // A plain interstitial is not paired with a delegate here, because the delegate is set through
    // zudOf, which needs the publisher type.
    const std::vector<Case> cases{
        {"with the rendering delegate", true, true},
        {"without the rendering delegate", true, false},
        {"a plain interstitial", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = c.publisherInterstitial ? publisherInterstitialHost() : std::make_unique<InterstitialHost>();
        auto delegates = std::make_shared<InterstitialPublisherDelegates>();
        if (c.delegate) {
            host->run([&] { zudOf(*host).setCustomRenderedInterstitialDelegate(delegates); });
        }
        LoopbackResponse custom = host->trackedAd("<p>mine</p>");
        // The first header makes this a custom rendering ad. The second adds an impression URL
        // beside the tracked ad's own, so one recorded impression must end in two requests.
        custom.headers.push_back({"X-Zize-Custom-Rendering-Allowed", "1"});
        custom.headers.push_back({"X-Zize-Manual-Tracking-Urls", host->server.impressionURL("manual")});
        host->serve(custom);
        // Begun and given ten seconds rather than awaited, because with the delegate set the
        // publisher hears no load outcome at all.
        host->run([&] { host->interstitial->loadRequest(nullptr); });
        host->sim.advance(10);

        if (!c.delegate) {
            std::string interstitial;
            host->run([&] { interstitial = host->interstitial->description(); });
            EXPECT_EQ(host->publisher->transcript, Strings{"failed 12"});
            EXPECT_EQ(host->publisher->errorMessages,
                      Strings{c.publisherInterstitial ? "Ignoring delegate callback. Delegate does not conform to "
                                                        "ZUDCustomRenderedInterstitialDelegate.\nInterstitial: " +
                                                            interstitial + "\nDelegate: (null)"
                                                      : "Custom rendered ad could not be rendered by delegate."});
            // Only the publisher's interstitial knows the ad was for custom
            // rendering; it refuses to present even so.
            host->present();
            const auto console = host->console();
            EXPECT_EQ(std::count(console.begin(), console.end(), kCustomRenderingMessage),
                      c.publisherInterstitial ? 1 : 0);
            host->run([&] { EXPECT_FALSE(host->interstitial->hasBeenUsed()); });
            continue;
        }

        // Asserted, because customAd stays null unless the callback came and the next lines
        // dereference it.
        ASSERT_EQ(delegates->heard, Strings{"custom ad"});
        EXPECT_EQ(delegates->customAd->adHTML(), "<p>mine</p>");
        EXPECT_EQ(delegates->customAd->adBaseURL()->absoluteString(), host->server.url("/"));
        EXPECT_EQ(host->state(), 5);
        host->run([&] { EXPECT_TRUE(zudOf(*host).isCustomAdRenderingEnabled()); });

        // The ad becomes ready once the publisher hands in its finished view. Presenting it still
        // shows nothing and only writes the console message, once for the one call.
        host->run([&] { delegates->customAd->finishedRenderingAdView(std::make_shared<UIView>()); });
        EXPECT_TRUE(host->isReady());
        host->present();
        EXPECT_EQ(host->shown(), nullptr);
        const auto console = host->console();
        EXPECT_EQ(std::count(console.begin(), console.end(), kCustomRenderingMessage), 1);
        host->run([&] {
            EXPECT_FALSE(host->interstitial->hasBeenUsed());
            // The publisher reports both by hand. The click gives one request and one transcript
            // line; the impression gives two requests and no line.
            delegates->customAd->recordClick();
            delegates->customAd->recordImpression();
        });
        host->sim.runUntilIdle();
        EXPECT_EQ(host->publisher->transcript, (Strings{"click"})) << "a custom ad reports no load of its own";
        EXPECT_EQ(host->server.requestsTo("/click").size(), 1u);
        // The impression URLs and the manual ones.
        EXPECT_EQ(host->server.requestsTo("/imp").size(), 2u);
    }
}

// A slot loaded by someone else (as the preload cache does), handed to an
// interstitial at its first load.
TEST(PublisherInterstitial, ATakenOverSlotReportsWhatItAlreadyKnows) {
    // Loaded and Failed hand over a slot whose load has ended, while StillLoading hands it over
    // halfway, so the interstitial must hear the outcome afterwards.
    enum class Then { Loaded, Failed, StillLoading };
    for (Then then : {Then::Loaded, Then::Failed, Then::StillLoading}) {
        SCOPED_TRACE(static_cast<int>(then));
        InterstitialHost host;
        host.serve(host.trackedAd("<p>preloaded</p>"));
        std::shared_ptr<RecordingSlotOwner> preloader;
        std::shared_ptr<GADSlot> slot;
        host.run([&] {
            preloader = std::make_shared<RecordingSlotOwner>();
            preloader->ownerAdType = 0;
            slot = GADSlot::create();
            // The preloader takes the slot before the load starts, so that it can note the end of
            // the load, which the wait below polls.
            preloader->own(slot);
            slot->setAdUnitID(host.adUnit());
            slot->loadRequest(nullptr);
        });
        if (then != Then::StillLoading) {
            ASSERT_TRUE(host.sim.runUntil([&] { return preloader->ended(); }, 90));
        }
        host.run([&] {
            std::optional<NSError> error;
            // The server gives a normal ad in this case too; the failure exists only in the error
            // passed along. The publisher must hear "failed 1", so the error wins over what the
            // slot holds.
            if (then == Then::Failed) error = GADRequestError::errorWithCode(GADRequestErrorCodeNoFill).error();
            host.interstitial->loadSlotFromPreloadedSlot(slot, error);
            EXPECT_EQ(host.interstitial->slot(), slot);
            EXPECT_EQ(slot->placement(), host.interstitial);
            EXPECT_NE(host.interstitial->viewController(), nullptr);
        });
        // The result is not checked here: if nothing arrives in time, the transcript is still
        // empty and the comparison below fails.
        host.sim.runUntil([&] { return !host.publisher->transcript.empty(); }, 90);
        host.sim.runUntilIdle();
        EXPECT_EQ(host.publisher->transcript, Strings{then == Then::Failed ? "failed 1" : "received"});
        if (then == Then::Failed) continue;
        host.present();
        EXPECT_NE(host.shown(), nullptr);
        host.close();
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
        host.run([&] {
            slot.reset();
            preloader.reset();
        });
    }
}

}  // namespace
