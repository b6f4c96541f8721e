#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/BannerHost.h"

// Rich-media creatives that act on their own every millisecond, as hostile
// ones do, with a person touching the ad seldom or never.

namespace {

using adstest::BannerHost;

// A banner whose MRAID creative runs `step` every millisecond from its start;
// `n` counts the steps. The button only gives a person something to tap.
class LoopingBanner : public BannerHost {
public:
    explicit LoopingBanner(const std::string& step) {
        serve(trackedAd("<html><head><script src=\"mraid.js\"></script></head><body>\n"
                        "<button id=\"ad\">Ad</button>\n<script>\nvar n = 0;\n"
                        "setInterval(function () {\n" +
                        step + "\nn++;\n}, 1);\n</script></body></html>\n"));
    }
    std::size_t clickPings() {
        sim.runUntilIdle();
        return server.requestsTo("/click").size();
    }
    long clicks() {
        long count = 0;
        run([&] {
            auto ad = banner->slot()->ad();
            if (ad && ad->statistics()) count = static_cast<long>(ad->statistics()->objectForKeyedSubscript("pcc").integerValue());
        });
        return count;
    }
    std::size_t presentations() const {
        const auto& t = publisher->transcript;
        return static_cast<std::size_t>(std::count(t.begin(), t.end(), "will present"));
    }
    long steps() {
        std::string text;
        run([&] { text = banner->adView()->stringByEvaluatingJavaScriptFromString("String(n)"); });
        return std::stol(text);
    }
    // A person's tap on the ad, wherever the ad is shown: while a screen of
    // it comes up or goes, nothing of it takes a finger, so the person waits
    // for it to settle (the page goes on acting meanwhile).
    void tap() {
        bool landed = false;
        for (int look = 0; look < 40 && !landed; ++look) {
            if (look > 0) sim.advance(0.05);
            run([&] { landed = banner->adView()->webView()->tap("ad"); });
        }
        EXPECT_TRUE(landed) << "the ad never settled where a finger could reach it";
    }
};

const char* const kNaNResize =
    "mraid.setResizeProperties({width: NaN, height: NaN, offsetX: NaN, offsetY: NaN}); mraid.resize();";
const char* const kResizeExpandClose =
    "mraid.setResizeProperties({width: 320, height: 250, offsetX: 0, offsetY: -200});\n"
    "[function () { mraid.resize(); }, function () { mraid.expand(); }, function () { mraid.close(); }][n % 3]();";

TEST(MRAIDHostilePage, ALoopWithoutATouchClicksNothingAndOneTapMakesOneClick) {
    struct Case {
        const char* name;
        const char* step;
    };
    const std::vector<Case> cases{
        {"resize with NaN properties", kNaNResize},
        {"resize, expand and close", kResizeExpandClose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopingBanner host(c.step);
        ASSERT_TRUE(host.loadAndSettle());
        host.sim.advance(1);
        EXPECT_GT(host.steps(), 500) << "the page kept acting";
        EXPECT_EQ(host.clickPings(), 0u);
        EXPECT_EQ(host.clicks(), 0);
        EXPECT_EQ(host.presentations(), 0u);

        // The page goes on acting through the touch's grace and after it.
        host.tap();
        host.sim.advance(GADAdView::kRecentGestureSeconds + 0.5);
        EXPECT_EQ(host.clickPings(), 1u);
        EXPECT_EQ(host.clicks(), 1);
    }
}

// The hostile loops one after another in one process, each on its own
// phone, with a person tapping now and then so that their screens do come
// up: nothing of an ad may outlive its host (the sanitizer run also checks
// that no memory at all is left behind).
TEST(MRAIDHostilePage, LoopsRunInTurnLeaveNoAdBehind) {
    struct Case {
        const char* name;
        const char* step;
    };
    const std::vector<Case> cases{
        {"expand and close", "[function () { mraid.expand(); }, function () { mraid.close(); }][n % 2]();"},
        {"resize, expand and close", kResizeExpandClose},
        {"orientation properties of an expanded ad",
         "if (n % 50 == 0) mraid.expand();\n"
         "mraid.setOrientationProperties({allowOrientationChange: n % 2 == 0,"
         " forceOrientation: ['portrait', 'landscape', 'none'][n % 3]});"},
        {"custom close", "if (n % 50 == 0) mraid.expand(); mraid.useCustomClose(n % 2 == 0);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::weak_ptr<GADAdView> adView;
        std::weak_ptr<GADSlot> slot;
        std::weak_ptr<GADAdViewDelegateInterface> delegate;
        {
            LoopingBanner host(c.step);
            ASSERT_TRUE(host.loadAndSettle());
            host.run([&] {
                adView = host.banner->adView();
                slot = host.banner->slot();
                delegate = host.banner->adView()->delegate();
            });
            for (int touch = 0; touch < 3; ++touch) {
                host.tap();
                host.sim.advance(0.25);
            }
            EXPECT_GT(host.steps(), 500) << "the page kept acting";
        }
        EXPECT_TRUE(adView.expired()) << "the ad view";
        EXPECT_TRUE(slot.expired()) << "the slot";
        EXPECT_TRUE(delegate.expired()) << "the ad view's delegate, with its opener and handlers";
    }
}

}  // namespace
