/*
 * Checks what a publisher's banner does beyond a plain one: correlators, server-chosen sizes, app
 * events, custom rendering and manual impressions. Each test sets up the banner inside host->run,
 * serves a response whose headers ask for the feature, starts a load and lets the simulation run.
 * It then looks at what the delegates heard, the banner's state and the requests the server
 * counted. Several tests run the plain banner through the same steps to show where the two differ.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/formats/ZUDBannerView.h"
#include "ads/loading/GADCorrelator.h"
#include "ads/loading/GADSlot.h"
#include "tests/support/BannerHost.h"

namespace {

using adstest::BannerHost;
using Strings = std::vector<std::string>;

// The factory makes the host hold a ZUDBannerView in place of its default banner. Both kinds of
// host are returned as the same pointer type, which lets the tests choose between them in one
// expression.
std::unique_ptr<BannerHost> publisherHost() {
    return std::make_unique<BannerHost>("unit", [] {
        return GADBannerView::initWithAdSizeOrigin<ZUDBannerView>(kGADAdSizeBanner, CGPointMake(0, 518));
    });
}
// The cast is not checked at run time, so it may be used only on a host from publisherHost.
std::shared_ptr<ZUDBannerView> zud(BannerHost& host) { return std::static_pointer_cast<ZUDBannerView>(host.banner); }

// What the publisher's other delegates hear.
struct PublisherDelegates : GADAppEventDelegate, GADAdSizeDelegate, ZUDCustomRenderedBannerViewDelegate {
    // The three delegate roles write into one list, so a test can also see that nothing else was
    // reported.
    Strings heard;
    // Kept after the callback returns, because the test reports clicks and impressions through
    // this object later.
    std::shared_ptr<ZUDCustomRenderedAd> customAd;
    bool adViewDidReceiveAppEventWithInfo(const std::shared_ptr<GADBannerView>&, const std::string& name,
                                          const std::optional<std::string>& info) override {
        // A missing info is written as "nil", which tells it apart from an empty text.
        heard.push_back("event " + name + " " + info.value_or("nil"));
        return true;
    }
    void adViewWillChangeAdSizeTo(const std::shared_ptr<GADBannerView>&, GADAdSize size) override {
        heard.push_back("size " + std::to_string(static_cast<int>(size.size.width)) + "x" +
                        std::to_string(static_cast<int>(size.size.height)));
    }
    void bannerViewDidReceiveCustomRenderedAd(const std::shared_ptr<GADBannerView>&,
                                              const std::shared_ptr<ZUDCustomRenderedAd>& ad) override {
        heard.push_back("custom ad");
        customAd = ad;
    }
};

// Calls loadRequest twice while the first answer is held back. The second call is ignored, leaving
// one fetch, unless a publisher banner's correlator was reset or replaced in between, which makes
// two.
TEST(PublisherBanner, ALoadUnderWayGivesWayOnlyToAChangedCorrelator) {
    struct Case {
        const char* name;
        bool publisher;
        bool withCorrelator;
        // Runs after the first fetch has reached the server and just before the second
        // loadRequest.
        std::function<void(GADBannerView&)> between;
        std::size_t fetches;
    };
    const std::vector<Case> cases{
        {"plain banner", false, true, [](GADBannerView&) {}, 1},
        {"same correlator", true, true, [](GADBannerView&) {}, 1},
        {"correlator reset", true, true, [](GADBannerView& b) { static_cast<ZUDBannerView&>(b).correlator()->reset(); }, 2},
        {"another correlator", true, true,
         [](GADBannerView& b) { static_cast<ZUDBannerView&>(b).setCorrelator(std::make_shared<GADCorrelator>()); }, 2},
        {"no correlator", true, false, [](GADBannerView&) {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = c.publisher ? publisherHost() : std::make_unique<BannerHost>();
        LoopbackResponse held = host->trackedAd("<p>ad</p>");
        // Holding the answer keeps the first load under way for the whole case.
        held.hold = true;
        host->serve(held);
        std::shared_ptr<GADCorrelator> correlator;
        host->run([&] {
            correlator = std::make_shared<GADCorrelator>();
            if (c.withCorrelator) host->banner->slot()->setCorrelator(correlator);
            host->banner->loadRequest(nullptr);
        });
        ASSERT_TRUE(host->sim.runUntil([&] { return host->adFetches() == 1; }, 5));
        if (c.withCorrelator) {
            // Read before the correlator is touched, so it is still the ID that the first request
            // was made with. The query carries it as decimal text.
            std::uint32_t id = 0;
            host->run([&] { id = correlator->correlationID(); });
            EXPECT_EQ(host->adQuery()["correlation_id"], Value(std::to_string(id)));
        }
        host->run([&] {
            c.between(*host->banner);
            host->banner->loadRequest(nullptr);
        });
        // The result is ignored on purpose: where one fetch is expected, this wait has to run out.
        // Using up the whole time gives an unwanted second fetch the chance to show itself.
        host->sim.runUntil([&] { return host->adFetches() == 2; }, 5);
        EXPECT_EQ(host->adFetches(), c.fetches);
        // Lets the held answers go before the host is destroyed at the end of the case.
        host->server.loopback().releaseHeld();
    }
}

// The size named by the server is adopted only if the banner is a publisher's and the size is in
// its list. In the other cases the load still succeeds and the banner stays as it was.
TEST(PublisherBanner, AResponseSizeIsTakenOnlyFromTheValidSizes) {
    struct Case {
        const char* name;
        bool publisher;
        std::vector<const GADAdSize*> valid;  // ends with a null pointer; empty: none set
        std::string asked;
        GADAdSize size;
        Strings heard;
    };
    // In "not among them" the list is 320x50, null, 300x250. Reading stops at the null, so the
    // medium rectangle behind it does not count and the banner keeps its size.
    const std::vector<Case> cases{
        {"a valid size", true, {&kGADAdSizeBanner, &kGADAdSizeMediumRectangle, nullptr}, "300x250",
         kGADAdSizeMediumRectangle, {"size 300x250"}},
        {"the current size", true, {&kGADAdSizeBanner, nullptr}, "320x50", kGADAdSizeBanner, {}},
        {"not among them", true, {&kGADAdSizeBanner, nullptr, &kGADAdSizeMediumRectangle}, "300x250",
         kGADAdSizeBanner, {}},
        {"no list", true, {}, "300x250", kGADAdSizeBanner, {}},
        {"plain banner", false, {}, "300x250", kGADAdSizeBanner, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = c.publisher ? publisherHost() : std::make_unique<BannerHost>();
        auto delegates = std::make_shared<PublisherDelegates>();
        host->run([&] {
            // The plain banner has neither of these setters and must not go through zud. Its
            // delegates object stays unattached, which fits the empty list it is compared with.
            if (!c.publisher) return;
            zud(*host)->setAdSizeDelegate(delegates);
            // The list has to end with a null pointer, and an empty vector has none, so the call
            // is skipped and no sizes are set.
            if (!c.valid.empty()) zud(*host)->setValidAdSizesWithSizes(c.valid);
        });
        LoopbackResponse sized = host->trackedAd("<p>ad</p>");
        sized.headers.push_back({"X-Zize-Ad-Size", c.asked});
        host->serve(sized);
        ASSERT_TRUE(host->loadAndSettle());
        host->run([&] {
            EXPECT_TRUE(GADAdSizeIsEqual(host->banner->adSize(), c.size));
            EXPECT_EQ(host->banner->frame().size.width, c.size.size.width);
        });
        // In "the current size" the list is valid but the banner already has that size, so no
        // change is announced.
        EXPECT_EQ(delegates->heard, c.heard);
        // Taking the server's size asks for no other ad.
        host->sim.advance(5);
        EXPECT_EQ(host->adFetches(), 1u);
    }
}

TEST(PublisherBanner, TheCreativesAppEventsReachTheAppEventDelegate) {
    auto host = publisherHost();
    auto delegates = std::make_shared<PublisherDelegates>();
    host->run([&] { zud(*host)->setAppEventDelegate(delegates); });
    // The creative signals the app by adding iframes with gmsg addresses, one for each event. The
    // name and the info come from the query: info=2 arrives as the text "2", and the second event
    // has no info at all.
    host->serve(host->trackedAd(
        "<html><body><script>['appEvent?name=level&info=2', 'appEvent?name=done'].forEach(function(q){"
        "var f = document.createElement('iframe'); f.src = 'gmsg://x/' + q; document.body.appendChild(f); });"
        "</script></body></html>"));
    ASSERT_TRUE(host->loadAndSettle());
    EXPECT_EQ(delegates->heard, (Strings{"event level 2", "event done nil"}));
}

// Follows a custom ad from its delivery to the delegate, through the publisher's word that it is
// rendered, to the pings that this makes possible.
TEST(PublisherBanner, APublisherRendersACustomAdAndReportsBackThroughIt) {
    auto host = publisherHost();
    auto delegates = std::make_shared<PublisherDelegates>();
    host->run([&] {
        zud(*host)->setCustomRenderedBannerViewDelegate(delegates);
        zud(*host)->setEnableManualImpressions(true);
    });
    LoopbackResponse custom = host->trackedAd("<p>mine</p>", "30");
    custom.headers.push_back({"X-Zize-Custom-Rendering-Allowed", "1"});
    custom.headers.push_back({"X-Zize-Manual-Tracking-Urls", host->server.impressionURL("manual")});
    host->serve(custom);
    host->run([&] { host->banner->loadRequest(nullptr); });
    // Waits on the custom ad's delegate because the banner's ordinary one is told nothing, as the
    // empty transcript below confirms.
    ASSERT_TRUE(host->sim.runUntil([&] { return !delegates->heard.empty(); }, 10));
    host->sim.runUntilIdle();
    EXPECT_EQ(host->adQuery()["d_imp_hdr"], Value("1"));
    ASSERT_TRUE(delegates->customAd);
    EXPECT_EQ(delegates->customAd->adHTML(), "<p>mine</p>");
    EXPECT_EQ(delegates->customAd->adBaseURL()->absoluteString(), host->server.url("/"));
    // The state is 5 while the publisher holds the ad and has not reported it rendered;
    // finishedRenderingAdView moves it to 6.
    EXPECT_EQ(host->state(), 5);
    EXPECT_TRUE(host->publisher->transcript.empty());

    // Clicks count only once the publisher said it rendered the ad.
    auto pings = [&](const std::string& path) {
        // Lets outstanding requests finish before counting. The count is the total since the host
        // was made, not the increase since the last call.
        host->sim.runUntilIdle();
        return host->server.requestsTo(path).size();
    };
    host->run([&] { delegates->customAd->recordClick(); });
    EXPECT_EQ(pings("/click"), 0u);
    host->run([&] { delegates->customAd->finishedRenderingAdView(std::make_shared<UIView>()); });
    EXPECT_EQ(host->state(), 6);
    host->run([&] {
        delegates->customAd->recordClick();
        delegates->customAd->recordImpression();
        delegates->customAd->recordImpression();
    });
    // The total is 1, so the click made before rendering was dropped and not saved up for later.
    EXPECT_EQ(pings("/click"), 1u);
    // The impression URLs and the manual ones, each once.
    EXPECT_EQ(pings("/imp"), 2u);
    // The publisher renders at its own pace: nothing refreshes.
    host->sim.advance(120);
    EXPECT_EQ(host->adFetches(), 1u);
    EXPECT_TRUE(host->publisher->transcript.empty());
}

// Both banners end with the same error code and state, for different reasons: the publisher's
// banner has no delegate to hand the ad to, and the plain banner cannot offer custom rendering.
TEST(PublisherBanner, ACustomAdWithoutItsDelegateFailsTheLoad) {
    for (const bool publisher : {true, false}) {
        SCOPED_TRACE(publisher ? "publisher banner without the delegate" : "plain banner");
        auto host = publisher ? publisherHost() : std::make_unique<BannerHost>();
        LoopbackResponse custom = host->trackedAd("<p>mine</p>");
        custom.headers.push_back({"X-Zize-Custom-Rendering-Allowed", "1"});
        host->serve(custom);
        ASSERT_TRUE(host->loadAndSettle());
        EXPECT_EQ(host->publisher->transcript, Strings{"failed 12"});
        std::string banner;
        // The expected message contains the banner's own description, so it is read from this
        // banner and not written out.
        host->run([&] { banner = host->banner->description(); });
        EXPECT_EQ(host->publisher->errorMessages,
                  Strings{publisher ? "Ignoring delegate callback. Delegate does not conform to "
                                      "ZUDCustomRenderedBannerViewDelegate.\nBanner view: " +
                                          banner + "\nDelegate: (null)"
                                    : "Custom rendered ad could not be rendered by delegate."});
        EXPECT_EQ(host->state(), 7);
    }
}

TEST(PublisherBanner, RecordImpressionPingsTheManualURLsOnce) {
    auto host = publisherHost();
    host->run([&] { zud(*host)->setEnableManualImpressions(true); });
    LoopbackResponse ad = host->trackedAd("<p>ad</p>");
    ad.headers.push_back({"X-Zize-Manual-Tracking-Urls", host->server.impressionURL("manual")});
    host->serve(ad);
    ASSERT_TRUE(host->loadAndSettle());
    // Counts only impression requests whose target contains n=manual, because the ad's ordinary
    // impression goes to the same path. Each comparison adds 1 or 0.
    auto manual = [&] {
        host->sim.runUntilIdle();
        std::size_t n = 0;
        for (const auto& r : host->server.requestsTo("/imp")) n += r.target.find("n=manual") != std::string::npos;
        return n;
    };
    // Loading and showing the ad alone must not ping the manual address; that is left to
    // recordImpression.
    EXPECT_EQ(manual(), 0u);
    host->run([&] {
        // The second call follows at once, before the first ping has gone through, and must still
        // add nothing.
        zud(*host)->recordImpression();
        zud(*host)->recordImpression();
    });
    EXPECT_EQ(manual(), 1u);
}

}  // namespace
