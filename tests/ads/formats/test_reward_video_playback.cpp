#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADVideoPlayer.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/loading/GADSlot.h"
#include "platform/avfoundation/AVPlayer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/DataText.h"
#include "tests/support/RewardHost.h"

namespace {

using adstest::RewardHost;
using Strings = std::vector<std::string>;

// The video creative with a clip of the given length loaded, its page's
// player prepared; the ad's view (nullptr when the load failed).
std::shared_ptr<GADAdView> loadClipAd(RewardHost& host, double clipSeconds) {
    host.server.loopback().route("/video/clip.mp4", AdServer::videoClip(clipSeconds));
    host.serve(host.trackedAd(AdServer::videoRewardCreative(host.server.url("/video/clip.mp4"))));
    if (!host.loadAndSettle()) return nullptr;
    auto interstitial = host.currentInterstitial();
    std::shared_ptr<GADAdView> view;
    host.run([&] { view = interstitial->slot()->adView(); });
    host.sim.advance(1);
    return view;
}

// The player's events as the page heard them.
Strings videoEvents(RewardHost& host, const std::shared_ptr<GADAdView>& view) {
    std::string heard;
    host.run([&] { heard = view->stringByEvaluatingJavaScriptFromString("ZIZE_videoEvents.join('|')"); });
    return testsupport::splitJoined(heard, '|');
}

// The whole road with a creative that plays a clip from the ad server: the
// page prepares the player while the ad loads, the person taps play on the
// shown ad, and at the clip's end the page grants and closes.
TEST(RewardVideoPlayback, TheCreativesClipPlaysThenRewardsAndCloses) {
    RewardHost host;
    auto view = loadClipAd(host, 2.0);
    ASSERT_NE(view, nullptr);
    host.run([&] {
        ASSERT_NE(view->videoPlayer(), nullptr) << "made as the page loaded";
        EXPECT_EQ(view->videoPlayer()->player()->rate(), 0);
    });

    host.present();
    host.run([&] { view->webView()->tap("play"); });
    host.sim.runUntil([&] { return host.shown() == nullptr; }, 10);
    host.sim.runUntilIdle();
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open", "start", "reward coins 5", "close"}));
    const Strings events = videoEvents(host, view);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "canplaythrough 2.000000 640x360");
    EXPECT_EQ(events[1], "play");
    EXPECT_NE(std::find(events.begin(), events.end(), "timeupdate 1.750000"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "ended"), events.end());
}

// The person leaves the application halfway through the clip. The clip
// pauses there, so nothing is granted or closed while the application is
// away; on the return the ad's screen is given back, as every ad screen is
// that the person did not leave through a click, and the clip never ended:
// the ad closes without a reward.
TEST(RewardVideoPlayback, LeavingHalfwayPausesTheClipAndTheReturnClosesWithoutAReward) {
    RewardHost host;
    auto view = loadClipAd(host, 4.0);
    ASSERT_NE(view, nullptr);
    host.present();
    host.run([&] { view->webView()->tap("play"); });
    host.sim.advance(2);
    host.run([] { UIApplication::sharedApplication()->simulateEnterBackground(); });
    host.sim.advance(10);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open", "start"}));
    EXPECT_NE(host.shown(), nullptr);
    host.run([&] {
        auto player = view->videoPlayer()->player();
        EXPECT_EQ(player->rate(), 0);
        EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 2.0, 1e-6);
    });
    const Strings events = videoEvents(host, view);
    EXPECT_EQ(std::count(events.begin(), events.end(), "pause"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "ended"), 0);

    host.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); });
    host.sim.runUntil([&] { return host.shown() == nullptr; }, 10);
    host.sim.runUntilIdle();
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open", "start", "close"}));
}

// Leaving through the ad's own click is the one way out after which the
// screen stays for the return: the clip waits, paused, until the page plays
// it on, and its end still rewards and closes.
TEST(RewardVideoPlayback, AClickThroughPausesTheClipAndThePagePlaysItOnAfterTheReturn) {
    RewardHost host;
    auto view = loadClipAd(host, 4.0);
    ASSERT_NE(view, nullptr);
    host.present();
    host.run([&] {
        view->webView()->tap("play");
        view->stringByEvaluatingJavaScriptFromString("ZIZE_gmsg('open', {a: 'app', u: 'https://shop.test/'});");
    });
    host.sim.advance(10);
    host.run([&] {
        EXPECT_EQ(UIApplication::sharedApplication()->applicationState(), UIApplicationState::Background);
        EXPECT_EQ(view->videoPlayer()->player()->rate(), 0);
    });
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open", "start", "click", "leave"}));

    host.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); });
    host.sim.advance(10);
    EXPECT_NE(host.shown(), nullptr);
    EXPECT_EQ(host.publisher->transcript.size(), 5u) << "nothing more until the page plays on";
    host.pageSends("video", "{action: 'play'}");
    host.sim.runUntil([&] { return host.shown() == nullptr; }, 10);
    host.sim.runUntilIdle();
    EXPECT_EQ(host.publisher->transcript,
              (Strings{"received", "open", "start", "click", "leave", "reward coins 5", "close"}));
}

}  // namespace
