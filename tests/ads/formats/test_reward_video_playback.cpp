#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADVideoPlayer.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/loading/GADSlot.h"
#include "platform/avfoundation/AVPlayer.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/DataText.h"
#include "tests/support/RewardHost.h"

namespace {

using adstest::RewardHost;
using Strings = std::vector<std::string>;

// The whole road with a creative that plays a clip from the ad server: the
// page prepares the player while the ad loads, the person taps play on the
// shown ad, and at the clip's end the page grants and closes.
TEST(RewardVideoPlayback, TheCreativesClipPlaysThenRewardsAndCloses) {
    RewardHost host;
    host.server.loopback().route("/video/clip.mp4", AdServer::videoClip(2.0));
    host.serve(host.trackedAd(AdServer::videoRewardCreative(host.server.url("/video/clip.mp4"))));
    ASSERT_TRUE(host.loadAndSettle());
    auto interstitial = host.currentInterstitial();
    std::shared_ptr<GADAdView> view;
    host.run([&] { view = interstitial->slot()->adView(); });
    host.sim.advance(1);
    host.run([&] {
        ASSERT_NE(view->videoPlayer(), nullptr) << "made as the page loaded";
        EXPECT_EQ(view->videoPlayer()->player()->rate(), 0);
    });

    host.present();
    host.run([&] { view->webView()->tap("play"); });
    host.sim.runUntil([&] { return host.shown() == nullptr; }, 10);
    host.sim.runUntilIdle();
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open", "start", "reward coins 5", "close"}));
    std::string heard;
    host.run([&] { heard = view->stringByEvaluatingJavaScriptFromString("ZIZE_videoEvents.join('|')"); });
    const Strings events = testsupport::splitJoined(heard, '|');
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "canplaythrough 2.000000 640x360");
    EXPECT_EQ(events[1], "play");
    EXPECT_NE(std::find(events.begin(), events.end(), "timeupdate 1.750000"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "ended"), events.end());
}

}  // namespace
