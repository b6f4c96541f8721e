/*
 * Checks how a banner's size, frame and slot move together when the host sets a size, a frame or
 * bounds, and when a creative reports its own size. The main test is a table in which each row
 * starts from a banner already showing an ad, makes one change and compares the resulting size,
 * frame, fetches and console line. That earlier ad matters, because a banner that has never been
 * asked to load does not load on a size change. The remaining tests cover the initialisers, the
 * alpha rule and fluid banners.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ads/formats/GADBannerView.h"
#include "ads/loading/GADAdType.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/BannerHost.h"

namespace {

using adstest::BannerHost;
using Strings = std::vector<std::string>;

// The flags are part of the text, so two sizes with equal dimensions but different flags do not
// compare as equal. As text, a failed comparison also prints readable values.
std::string text(GADAdSize s) {
    return std::to_string(s.size.width) + "x" + std::to_string(s.size.height) + "/" + std::to_string(s.flags);
}
std::string text(CGSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }
// The size is passed as the log prints it, such as "{nan, 50}".
std::string unusable(const std::string& size) {
    return "<Vozodo> Unable to set adSize property. Invalid ad size " + size +
           ": width and height must be numbers no less than 0.";
}

// A banner that showed an ad (so a changed size may ask for a new one),
// from a response without a refresh rate (so nothing else loads).
std::unique_ptr<BannerHost> bannerOfSize(GADAdSize size) {
    auto host = std::make_unique<BannerHost>(
        "unit", [size] { return GADBannerView::initWithAdSizeOrigin(size, CGPointMake(0, 400)); });
    host->serve(host->trackedAd("<p>ad</p>"));
    // An EXPECT, because the ASSERT macros can be used only in functions that return void.
    EXPECT_TRUE(host->loadAndSettle());
    return host;
}

TEST(BannerSizes, SizeChangesKeepFrameAndSlotInStepAndReloadOnlyWhenTheAdMustChange) {
    struct Case {
        const char* name;
        GADAdSize start;
        // The one change under test. It goes through setAdSize, setFrame or setBounds, which are
        // expected to lead to the same kind of result.
        std::function<void(GADBannerView&)> act;
        GADAdSize size;     // afterwards, as the slot holds it
        // Kept apart from the size because the two can differ: the full-width portrait size has no
        // width of its own, yet gives a 320 x 50 frame on this screen.
        CGSize frame;       // afterwards
        bool reloads;
        std::string console;
    };
    // Refused changes leave size, frame and ad alone and log one line. Accepted ones need not
    // reload: going from 320 x 50 to 320.5 x 50.5 is stored and resizes the frame, but keeps the
    // ad. The screen limit is expected for custom sizes such as 1000 x 1000, while the standard
    // 468 x 60 is accepted on a screen 320 wide. The width 1e30 is finite and so reaches the fit
    // check; it is printed as the nearest 32-bit float.
    const std::vector<Case> cases{
        {"the same size", kGADAdSizeBanner, [](GADBannerView& b) { b.setAdSize(kGADAdSizeBanner); },
         kGADAdSizeBanner, {320, 50}, false, ""},
        {"another standard size", kGADAdSizeBanner, [](GADBannerView& b) { b.setAdSize(kGADAdSizeMediumRectangle); },
         kGADAdSizeMediumRectangle, {300, 250}, true, ""},
        {"a fraction of a point more", kGADAdSizeBanner,
         [](GADBannerView& b) { b.setAdSize(GADAdSizeForCGSize(CGSizeMake(320.5, 50.5))); },
         GADAdSizeForCGSize(CGSizeMake(320.5, 50.5)), {320.5, 50.5}, false, ""},
        {"full width: no dimension, other flags", kGADAdSizeBanner,
         [](GADBannerView& b) { b.setAdSize(kGADAdSizeSmartBannerPortrait); }, kGADAdSizeSmartBannerPortrait,
         {320, 50}, true, ""},
        {"the invalid size", kGADAdSizeBanner, [](GADBannerView& b) { b.setAdSize(kGADAdSizeInvalid); },
         kGADAdSizeBanner, {320, 50}, false, "<Vozodo> Unable to set adSize property. Invalid ad size."},
        {"larger than the screen", kGADAdSizeBanner,
         [](GADBannerView& b) { b.setAdSize(GADAdSizeForCGSize(CGSizeMake(1000, 1000))); }, kGADAdSizeBanner,
         {320, 50}, false,
         "<Vozodo> Unable to set adSize property. Not enough space to show ad with custom size, {1000, 1000}. "
         "Please use a size that fits the current screen bounds of {320, 568}."},
        {"a standard frame", kGADAdSizeBanner,
         [](GADBannerView& b) { b.setFrame(CGRectMake(0, 0, 300, 250)); }, kGADAdSizeMediumRectangle, {300, 250},
         true, ""},
        {"a custom frame", kGADAdSizeBanner, [](GADBannerView& b) { b.setFrame(CGRectMake(0, 0, 300, 60)); },
         GADAdSizeForCGSize(CGSizeMake(300, 60)), {300, 60}, true, ""},
        {"a frame moved only", kGADAdSizeBanner, [](GADBannerView& b) { b.setFrame(CGRectMake(10, 20, 320, 50)); },
         kGADAdSizeBanner, {320, 50}, false, ""},
        {"bounds of another size", kGADAdSizeBanner,
         [](GADBannerView& b) { b.setBounds(CGRectMake(0, 0, 468, 60)); }, kGADAdSizeFullBanner, {468, 60}, true,
         ""},
        // Sides that are no size at all are refused before anything is
        // worked out from them; one wider than any screen fails the fit.
        {"a frame no number wide", kGADAdSizeBanner, [](GADBannerView& b) { b.setFrame(CGRectMake(0, 0, NAN, 50)); },
         kGADAdSizeBanner, {320, 50}, false, unusable("{nan, 50}")},
        {"a frame infinitely wide", kGADAdSizeBanner,
         [](GADBannerView& b) { b.setFrame(CGRectMake(0, 0, INFINITY, 50)); }, kGADAdSizeBanner, {320, 50}, false,
         unusable("{inf, 50}")},
        {"a frame below nothing wide", kGADAdSizeBanner,
         [](GADBannerView& b) { b.setFrame(CGRectMake(0, 0, -10, 50)); }, kGADAdSizeBanner, {320, 50}, false,
         unusable("{-10, 50}")},
        {"bounds no number high", kGADAdSizeBanner, [](GADBannerView& b) { b.setBounds(CGRectMake(0, 0, 320, NAN)); },
         kGADAdSizeBanner, {320, 50}, false, unusable("{320, nan}")},
        {"a size no number wide", kGADAdSizeBanner,
         [](GADBannerView& b) { b.setAdSize(GADAdSizeForCGSize(CGSizeMake(NAN, 50))); }, kGADAdSizeBanner, {320, 50},
         false, unusable("{nan, 50}")},
        {"a size wider than any screen", kGADAdSizeBanner,
         [](GADBannerView& b) { b.setAdSize(GADAdSizeForCGSize(CGSizeMake(1e30, 50))); }, kGADAdSizeBanner,
         {320, 50}, false,
         "<Vozodo> Unable to set adSize property. Not enough space to show ad with custom size, "
         "{1.0000000150474662e+30, 50}. Please use a size that fits the current screen bounds of {320, 568}."},
        {"a size wider than a float holds: infinitely wide", kGADAdSizeBanner,
         [](GADBannerView& b) { b.setAdSize(GADAdSizeForCGSize(CGSizeMake(1e300, 50))); }, kGADAdSizeBanner,
         {320, 50}, false, unusable("{inf, 50}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = bannerOfSize(c.start);
        // Drops whatever the first load logged, so the comparison at the end sees only lines
        // caused by the change.
        host->run([&] { NSLogConsole::current()->clear(); });
        host->run([&] { c.act(*host->banner); });
        host->run([&] {
            EXPECT_EQ(text(host->banner->adSize()), text(c.size));
            EXPECT_EQ(text(host->banner->frame().size), text(c.frame));
            // A fluid size gives no intrinsic width, only a height, so layout is free to choose
            // the width; for other sizes the intrinsic size is the frame's.
            EXPECT_EQ(text(host->banner->intrinsicContentSize()),
                      text(GADAdSizeIsFluid(c.size) ? CGSizeMake(UIViewNoIntrinsicMetric, c.frame.height) : c.frame));
        });
        const std::size_t before = host->adFetches();
        // Stops at the first new fetch or after 5 s. The served ad has no refresh rate, so a fetch
        // in that time can come only from the size change, and for rows that must not reload the
        // whole 5 s pass without one.
        host->sim.runUntil([&] { return host->adFetches() > before; }, 5);
        EXPECT_EQ(host->adFetches(), before + (c.reloads ? 1 : 0));
        EXPECT_EQ(host->console(), c.console.empty() ? Strings{} : Strings{c.console});
    }
}

TEST(BannerSizes, BeforeAnyRequestAChangedSizeLoadsNothing) {
    BannerHost host;
    // The size changes to another standard one, which would reload a banner that has shown an ad;
    // here not even the page may be loaded.
    host.run([&] { host.banner->setAdSize(kGADAdSizeMediumRectangle); });
    host.sim.advance(5);
    EXPECT_EQ(host.server.pageLoads(), 0u);
    EXPECT_TRUE(host.publisher->transcript.empty());
}

TEST(BannerSizes, InitialisersMakeTheSizeFromWhatTheyAreGiven) {
    // Supplies the simulated device and the console. The banners under test are made separately
    // inside run(), and the host's own banner is not used.
    BannerHost host;
    host.run([&] {
        struct Case {
            const char* name;
            std::shared_ptr<GADBannerView> banner;
            GADAdSize size;
            CGRect frame;
        };
        // A frame is matched to a standard size by its dimensions: 468 x 60 must give the full
        // banner, flags included, whatever the origin. A size given without an origin puts the
        // frame at 0, 0.
        const std::vector<Case> cases{
            {"plain", GADBannerView::init(), GADAdSizeForCGSize(CGSizeZero), CGRectZero},
            {"frame of a standard size", GADBannerView::initWithFrame(CGRectMake(5, 6, 468, 60)), kGADAdSizeFullBanner,
             CGRectMake(5, 6, 468, 60)},
            {"decoded frame", GADBannerView::initWithCoder(CGRectMake(0, 518, 320, 50)), kGADAdSizeBanner,
             CGRectMake(0, 518, 320, 50)},
            {"size", GADBannerView::initWithAdSize(kGADAdSizeLargeBanner), kGADAdSizeLargeBanner,
             CGRectMake(0, 0, 320, 100)},
            {"size and origin", GADBannerView::initWithAdSizeOrigin(kGADAdSizeBanner, CGPointMake(0, 70)),
             kGADAdSizeBanner, CGRectMake(0, 70, 320, 50)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(text(c.banner->adSize()), text(c.size));
            EXPECT_TRUE(CGRectEqualToRect(c.banner->frame(), c.frame));
            // The custom 0 x 0 size is valid: only the root view controller is missing.
            NSError error;
            EXPECT_TRUE(GADAdSizeIsValid(c.banner->adSize(), &error));
            // The ad view is in the banner from the moment it is made, before any load.
            EXPECT_EQ(c.banner->adView()->superview(), c.banner);
            EXPECT_TRUE(c.banner->clipsToBounds());
        }
    });
    // Making a banner logs nothing, not even with the 0 x 0 size of a plain init.
    EXPECT_TRUE(host.console().empty());
}

TEST(BannerSizes, AnyAlphaButZeroShowsTheBannerFullyOpaque) {
    BannerHost host;
    host.run([&] {
        // The values go to one banner in turn, so 0.01 follows 0 and also shows that a hidden
        // banner comes back fully opaque, not faintly.
        for (const auto& [given, shown] : std::vector<std::pair<CGFloat, CGFloat>>{{0.5, 1}, {0, 0}, {0.01, 1}, {1, 1}}) {
            host.banner->setAlpha(given);
            EXPECT_EQ(host.banner->alpha(), shown) << given;
        }
    });
}

TEST(BannerSizes, AFluidBannerFollowsItsCreativeAndKeepsItsHeightAgainstFrames) {
    for (const bool fluid : {true, false}) {
        SCOPED_TRACE(fluid ? "fluid" : "standard");
        auto host = bannerOfSize(fluid ? GADAdSizeMakeFluid(320, 50) : kGADAdSizeBanner);
        host->run([&] {
            // Called directly in place of a creative that reports 300 x 120. The fluid banner
            // takes the size over, and the standard one must ignore it and stay at its own.
            host->banner->slotContentSizeDidChange(host->banner->slot(), CGSizeMake(300, 120));
            EXPECT_EQ(text(host->banner->adSize()), text(fluid ? GADAdSizeMakeFluid(300, 120) : kGADAdSizeBanner));
            // Leaves the lambda only; the standard banner still goes through the fetch check at
            // the end.
            if (!fluid) return;
            // A new width from outside keeps the fluid flag and the creative's height.
            host->banner->setAdSize(GADAdSizeMakeFluid(300, 120));
            // The frame asks for 200 x 90, but just the width is taken: the banner becomes 200 x
            // 120, as the height belongs to the creative.
            host->banner->setFrame(CGRectMake(0, 0, 200, 90));
            EXPECT_EQ(text(host->banner->adSize()), text(GADAdSizeMakeFluid(200, 120)));
            EXPECT_EQ(text(host->banner->frame().size), text(CGSizeMake(200, 120)));
            EXPECT_EQ(text(host->banner->intrinsicContentSize()), text(CGSizeMake(UIViewNoIntrinsicMetric, 120)));
        });
        // Neither asks for a new ad.
        host->sim.advance(5);
        // The one fetch is the load made by bannerOfSize, so neither the creative's size nor the
        // new frame has asked for another ad.
        EXPECT_EQ(host->adFetches(), 1u);
    }
}

}  // namespace
