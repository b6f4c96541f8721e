/*
 * Drives an ad view's video player with the "video" messages a page would send, and checks what
 * results: the page's event log, the layer's frame and turn, the audible volume, the play position
 * and the observers left behind. VideoWorld sets up the simulated phone, page and clips. A test
 * usually sends a "src" action, calls settle() so the item's status is known, sends further
 * actions, and moves playback on by advancing the simulated clock. Work on the view goes through
 * run(), and video() drains the queued work before it returns, so the next line can check the
 * outcome.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADGMSGHandlers.h"
#include "ads/display/GADVideoPlayer.h"
#include "ads/foundation/GADDevice.h"
#include "platform/avfoundation/AVAsset.h"
#include "platform/avfoundation/AVPlayerLayer.h"
#include "platform/foundation/NSURL.h"
#include "platform/quartzcore/CATransaction.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/uikit/UIWindow.h"
#include "tests/ads/foundation/GADDeviceFixture.h"
#include "tests/support/DataText.h"
#include "tests/support/MediaHeaders.h"

namespace {

namespace media = testsupport::media;
using Strings = std::vector<std::string>;

// A page that writes down the player's events: the event, then its time, or
// its duration and picture size.
const char* const kVideoPage =
    "<html><body><script>var got = [];"
    "function ZIZE_ReceiveMessage(n, p){ if (n != 'onVideoEvent') return; var s = p.event;"
    " if (p.time !== undefined) s += ' ' + p.time;"
    " if (p.duration !== undefined) s += ' ' + p.duration + ' ' + p.videoWidth + 'x' + p.videoHeight;"
    " got.push(s); }"
    "</script></body></html>";

// One phone (of the given system) with a 320x50 ad view in its key window
// showing the video page, the video handler every ad view has, and a
// loopback server with a one-second clip and a half-second one.
class VideoWorld {
public:
    // The clips are routed before any test can ask for them, and the closing runUntilIdle() lets
    // the page load, so its script is there to log the first event.
    explicit VideoWorld(const std::string& systemVersion = "6.1")
        : host(facts(systemVersion)), server(host.sim, "media.test") {
        LoopbackResponse clip;
        clip.body = media::movie(1.0);
        server.route("/clip.mp4", clip);
        LoopbackResponse shortClip;
        shortClip.body = media::movie(0.5);
        server.route("/short.mp4", shortClip);
        run([&] {
            window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
            window->makeKeyAndVisible();
            adView = GADAdView::create(CGRectMake(0, 100, 320, 50));
            window->addSubview(adView);
            handler = std::make_shared<GADVideoPlayerGMSGHandler>();
            adView->loadHTMLStringBaseURL(kVideoPage, NSURL::URLWithString("https://ad.test/page.html"));
        });
        host.sim.runUntilIdle();
    }
    // The view, window and handler are let go inside run(), as they were made. The idle run then
    // finishes whatever their going has queued, while the server and the host still exist.
    ~VideoWorld() {
        run([&] {
            adView.reset();
            window.reset();
            handler.reset();
        });
        host.sim.runUntilIdle();
    }
    // Static because the constructor calls it in its initializer list, before any member is built.
    static DeviceFacts facts(const std::string& version) {
        DeviceFacts f;
        f.systemVersion = version;
        return f;
    }
    template <class F>
    void run(F&& f) {
        // Callers capture locals by reference and read them straight after, so this relies on the
        // device finishing f before it returns.
        host.device.run(f);
    }
    // The page sends "video" with these parameters.
    void video(Dictionary params) {
        run([&] {
            handler->handleNotification(GADNotification::initWithNameParameters("video", std::move(params)), adView);
        });
        host.sim.runUntilIdle();
    }
    std::string clipURL(const std::string& path = "/clip.mp4") { return server.url(path); }
    // Null in two cases: the ad view has no video player yet, or it has one that was made by "new"
    // and never got a source.
    std::shared_ptr<AVPlayer> mediaPlayer() {
        std::shared_ptr<AVPlayer> p;
        run([&] { p = adView->videoPlayer() ? adView->videoPlayer()->player() : nullptr; });
        return p;
    }
    // Until the current item's header is read (or failed), then idle.
    void settle() {
        // Fetched once and used without a null check, so a source must have been accepted before
        // settle() is called. A second source keeps the same media player, so this works again
        // after it.
        auto p = mediaPlayer();
        host.sim.runUntil([&] { return p->currentItem() && p->currentItem()->status() != AVPlayerItemStatusUnknown; }, 30);
        host.sim.runUntilIdle();
    }
    // Evaluating script gives back one string, so the page joins its log with '|' and it is split
    // here; no event text contains that character. The log is never cleared: each call returns
    // everything since the page loaded.
    Strings events() {
        std::string joined;
        run([&] { joined = adView->stringByEvaluatingJavaScriptFromString("got.join('|')"); });
        return testsupport::splitJoined(joined, '|');
    }

    // Must stay declared before server, which is constructed from host.sim. Members are destroyed
    // in reverse order, so the server also goes before the simulator it was given.
    adstest::HostDevice host;
    LoopbackServer server;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<GADAdView> adView;
    std::shared_ptr<GADVideoPlayerGMSGHandler> handler;
};

// Each case scripts one playback and compares the whole log, so an extra, missing or misplaced
// event fails it. Each gets a fresh VideoWorld and therefore an empty log.
TEST(VideoPlayer, ThePageHearsThePlayersEventsInOrder) {
    struct Case {
        const char* name;
        std::function<void(VideoWorld&)> script;
        Strings expected;
    };
    // Settling between "src" and "play" fixes the start of the log: "canplaythrough" is written
    // before "play".
    auto start = [](VideoWorld& w, const std::string& path = "/clip.mp4") {
        w.video({{"action", "new"}, {"x", "0"}, {"y", "0"}, {"w", "320"}, {"h", "50"}});
        w.video({{"action", "src"}, {"src", w.clipURL(path)}});
        w.settle();
        w.video({{"action", "play"}});
    };
    // The end is posted before the rate drops, and the time observation (on
    // the main queue) tells the stopping time after both.
    const std::vector<Case> cases{
        {"played through",
         [&](VideoWorld& w) {
             // Two seconds for a one-second clip leaves time after the end, so anything reported
             // late would show up in the log.
             start(w);
             w.host.sim.advance(2);
         },
         {"canplaythrough 1.000000 640x360", "play", "timeupdate 0.000000", "timeupdate 0.250000",
          "timeupdate 0.500000", "timeupdate 0.750000", "ended", "pause", "timeupdate 1.000000"}},
        {"seek, then pause",
         [&](VideoWorld& w) {
             // Ticks come at 0 and 0.25 before the seek at 0.3. The jump reports 0.8 at once, and
             // 0.1 s of play later the pause reports 0.9. The last second shows that a paused
             // player stays quiet.
             start(w);
             w.host.sim.advance(0.3);
             w.video({{"action", "currentTime"}, {"time", "0.8"}});
             w.host.sim.advance(0.1);
             w.video({{"action", "pause"}});
             w.host.sim.advance(1);
         },
         {"canplaythrough 1.000000 640x360", "play", "timeupdate 0.000000", "timeupdate 0.250000",
          "timeupdate 0.800000", "pause", "timeupdate 0.900000"}},
        {"stall and resume",
         [&](VideoWorld& w) {
             // The position holds at 0.3 through the five stalled seconds, which is why 0.300000
             // appears twice. The remaining 0.7 s fits in the last advance, with ticks at 0.5 and
             // 0.75 before the end. No "pause" is logged for the stall.
             start(w);
             w.host.sim.advance(0.3);
             w.run([&] { AVPlayerDriver::stall(w.mediaPlayer()->currentItem()); });
             w.host.sim.advance(5);
             w.run([&] { AVPlayerDriver::resume(w.mediaPlayer()->currentItem()); });
             w.host.sim.advance(1);
         },
         {"canplaythrough 1.000000 640x360", "play", "timeupdate 0.000000", "timeupdate 0.250000",
          "timeupdate 0.300000", "timeupdate 0.300000", "timeupdate 0.500000", "timeupdate 0.750000", "ended",
          "pause", "timeupdate 1.000000"}},
        // The item cannot be read: it never plays through, and only the
        // player's own failure is an error.
        {"item failure, then player failure",
         [&](VideoWorld& w) {
             // The server has no route for this path. "play" is still logged because the page
             // asked for it, but no time is reported.
             start(w, "/missing.mp4");
             w.host.sim.advance(1);
             w.run([&] {
                 AVPlayerDriver::failPlayer(w.mediaPlayer(), NSError{AVFoundationErrorDomain, AVErrorUnknown, {}});
             });
             w.host.sim.runUntilIdle();
         },
         {"play", "error"}},
        // The media player stays; "canplaythrough" is not said again.
        {"second source",
         [&](VideoWorld& w) {
             // The first clip is finished before the source changes, so the new item brings the
             // position from 1.0 back to 0, logged as a "timeupdate 0.000000" ahead of the second
             // "play". The short clip then ticks at 0 and 0.25 and ends at 0.5.
             start(w);
             w.host.sim.advance(2);
             auto first = w.mediaPlayer();
             w.video({{"action", "src"}, {"src", w.clipURL("/short.mp4")}});
             w.settle();
             EXPECT_EQ(w.mediaPlayer(), first);
             w.video({{"action", "play"}});
             w.host.sim.advance(1);
         },
         {"canplaythrough 1.000000 640x360", "play", "timeupdate 0.000000", "timeupdate 0.250000",
          "timeupdate 0.500000", "timeupdate 0.750000", "ended", "pause", "timeupdate 1.000000",
          "timeupdate 0.000000", "play", "timeupdate 0.000000", "timeupdate 0.250000", "ended", "pause",
          "timeupdate 0.500000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoWorld w;
        c.script(w);
        EXPECT_EQ(w.events(), c.expected);
    }
}

// One world is carried through the whole test, so the order matters: the refusals have to come
// before "new", which makes a player that stays.
TEST(VideoPlayer, NoPlayerBeforeAUsableSourceAndNoneFromPlayOrANewWithoutOne) {
    VideoWorld w;
    w.video({{"action", "play"}});
    w.video({{"action", "volume"}, {"volume", "0.5"}});
    w.run([&] { EXPECT_EQ(w.adView->videoPlayer(), nullptr) << "only new and src make the player"; });
    // Hostile or foreign sources make nothing: only http(s), and files in the
    // library's temporary folder.
    std::string tmp;
    w.run([&] { tmp = GADDevice::sharedInstance()->temporaryPathWithCreation(false); });
    // Each source fails for a different reason. Two start with the temporary folder's path but
    // climb out of it, one with plain dots and one with percent-encoded dots; another names the
    // folder itself, and the last has an allowed scheme but no host.
    for (const std::string& src : {std::string(""), std::string("not a url"), std::string("ftp://media.test/a.mp4"),
                                   std::string("javascript:alert(1)"), std::string("file:///etc/passwd"),
                                   "file://" + tmp + "/../../Documents/a.mp4", "file://" + tmp + "/%2E%2E/x.mp4",
                                   "file://" + tmp, std::string("http:///nohost.mp4")}) {
        SCOPED_TRACE(src);
        w.video({{"action", "src"}, {"src", src}});
        w.run([&] { EXPECT_EQ(w.adView->videoPlayer(), nullptr); });
    }
    // A missing source and one that is not a string. They have no check of their own, but a media
    // player made by either would survive "new" and fail the null check on player() below.
    w.video({{"action", "src"}});
    w.video({{"action", "src"}, {"src", Value(5)}});
    // "new" makes the player without a media player (an item from no URL
    // would raise); nothing addressed to it fails.
    w.video({{"action", "new"}});
    w.run([&] {
        // A fatal failure leaves this lambda, which keeps the next two lines from using a null
        // player.
        ASSERT_NE(w.adView->videoPlayer(), nullptr);
        EXPECT_EQ(w.adView->videoPlayer()->player(), nullptr);
        EXPECT_EQ(w.adView->videoPlayerLayer(), nullptr);
    });
    // Sent without parameters, and with one unknown action, while there is no media player.
    // Getting through the loop is the check.
    for (const char* action : {"play", "pause", "load", "currentTime", "hide", "show", "rotation", "bogus"}) {
        w.video({{"action", action}});
    }
    // Volume and muting are kept by the video player itself, so they can be set before there is
    // anything to play. 0.25 is exact in a float, so plain equality works.
    w.video({{"action", "volume"}, {"volume", "0.25"}});
    w.video({{"action", "muted"}, {"muted", "yes"}});
    w.run([&] {
        EXPECT_EQ(w.adView->videoPlayer()->volume(), 0.25f);
        EXPECT_TRUE(w.adView->videoPlayer()->muted());
    });
    // A file the library copied plays; "new" on it empties its item.
    w.video({{"action", "src"}, {"src", "file://" + tmp + "/precache-1/clip.mp4"}});
    // Held so that the second "new" can be shown to keep this very media player and drop only its
    // item.
    auto player = w.mediaPlayer();
    ASSERT_NE(player, nullptr);
    w.run([&] {
        EXPECT_NE(player->currentItem(), nullptr);
        EXPECT_EQ(w.adView->layer()->sublayers().front(), w.adView->videoPlayerLayer()) << "beneath the page";
        EXPECT_EQ(w.adView->videoPlayerLayer()->videoGravity(), AVLayerVideoGravityResizeAspect);
    });
    w.video({{"action", "new"}});
    w.run([&] {
        EXPECT_EQ(w.mediaPlayer(), player);
        EXPECT_EQ(player->currentItem(), nullptr);
    });
    // Played and adjusted with the item gone; the extra second gives anything still pending a
    // chance to run against the empty player.
    w.video({{"action", "play"}});
    w.video({{"action", "volume"}, {"volume", "0.5"}});
    w.host.sim.advance(1);
}

// What one sub-action leaves: the layer's frame (after layout) and transform,
// and what the audio track is heard at.
struct VideoState {
    CGRect frame;
    // Read back with atan2, so it lies between -180 and 180: a turn of 270 would read as -90.
    double degrees;
    float audible;
    bool mix;
};

// Needs an accepted source, since the layer, the media player and its current item are all used
// unchecked. Everything is read within one run(), so the values belong to the same moment.
VideoState videoStateOf(VideoWorld& w) {
    VideoState s{};
    w.run([&] {
        w.adView->layoutIfNeeded();
        auto layer = w.adView->videoPlayerLayer();
        s.frame = layer->frame();
        // For a quarter turn m11 is about 0 and m12 is 1, so atan2 gives pi/2 and this 90.
        // Rounding is why the caller compares with a tolerance.
        s.degrees = std::atan2(layer->transform().m12, layer->transform().m11) * 180 / std::numbers::pi;
        s.audible = AVPlayerDriver::audibleVolume(w.mediaPlayer(), 2);
        s.mix = w.mediaPlayer()->currentItem()->audioMix() != nullptr;
        EXPECT_EQ(layer->lastChangeAnimationDuration(), 0) << "placing and turning the video never animates";
    });
    return s;
}

TEST(VideoPlayer, SubActionsOnTheLayerAndTheVolumeTakeOnlyUsableNumbers) {
    // In the ad view's own coordinates, so the origin is 0,0 although the view sits at y 100 in
    // the window. This is also the frame an ignored "position" leaves.
    const CGRect bounds = CGRectMake(0, 0, 320, 50);
    const CGRect placed = CGRectMake(10, 5, 100, 40);
    struct Case {
        const char* name;
        Dictionary params;
        CGRect frame;
        double degrees;
        float audible;  // on both systems
        bool mixOn61;   // an audio mix carries it on 6.1; 7.0 has the player's volume
    };
    // Text that is no number reads as 0 and is used. A missing number, or one too big for a float
    // or double, drops the whole action, so one bad coordinate leaves the full frame. A volume
    // that fits a float is clamped: 1e30 becomes 1 and -3 becomes 0, while 1e39 is ignored and
    // stays at 1. For rotation, reading as 0 and being ignored look the same.
    const std::vector<Case> cases{
        {"position", {{"action", "position"}, {"x", "10"}, {"y", "5"}, {"w", "100"}, {"h", "40"}}, placed, 0, 1, false},
        {"position, one missing", {{"action", "position"}, {"x", "10"}, {"y", "5"}, {"w", "100"}}, bounds, 0, 1, false},
        {"position, garbage reads as 0", {{"action", "position"}, {"x", "abc"}, {"y", "5"}, {"w", "100"}, {"h", "40"}},
         CGRectMake(0, 5, 100, 40), 0, 1, false},
        {"position, below a double", {{"action", "position"}, {"x", "0"}, {"y", "5"}, {"w", "100"}, {"h", "-1e999"}},
         bounds, 0, 1, false},
        {"position, past a float", {{"action", "position"}, {"x", "1e39"}, {"y", "5"}, {"w", "100"}, {"h", "40"}},
         bounds, 0, 1, false},
        {"position, past a double", {{"action", "position"}, {"x", "1e999"}, {"y", "5"}, {"w", "100"}, {"h", "40"}},
         bounds, 0, 1, false},
        {"rotation", {{"action", "rotation"}, {"degrees", "90"}}, bounds, 90, 1, false},
        {"rotation, missing", {{"action", "rotation"}}, bounds, 0, 1, false},
        {"rotation, garbage", {{"action", "rotation"}, {"degrees", "x"}}, bounds, 0, 1, false},
        {"rotation, past a double", {{"action", "rotation"}, {"degrees", "1e999"}}, bounds, 0, 1, false},
        {"rotation, past a float", {{"action", "rotation"}, {"degrees", "1e39"}}, bounds, 0, 1, false},
        {"volume", {{"action", "volume"}, {"volume", "0.5"}}, bounds, 0, 0.5f, true},
        {"volume 1 takes the mix off", {{"action", "volume"}, {"volume", "1"}}, bounds, 0, 1, false},
        {"volume, missing", {{"action", "volume"}}, bounds, 0, 1, false},
        {"volume, garbage reads as 0", {{"action", "volume"}, {"volume", "loud"}}, bounds, 0, 0, true},
        {"volume, past a double", {{"action", "volume"}, {"volume", "-1e999"}}, bounds, 0, 1, false},
        {"volume, huge clamps", {{"action", "volume"}, {"volume", "1e30"}}, bounds, 0, 1, false},
        {"volume, past a float", {{"action", "volume"}, {"volume", "1e39"}}, bounds, 0, 1, false},
        {"volume, negative clamps", {{"action", "volume"}, {"volume", "-3"}}, bounds, 0, 0, true},
        {"muted", {{"action", "muted"}, {"muted", " +0true"}}, bounds, 0, 0, true},
        {"muted, false", {{"action", "muted"}, {"muted", "false"}}, bounds, 0, 1, false},
    };
    for (const char* version : {"6.1", "7.0"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(version) + " " + c.name);
            VideoWorld w(version);
            // A fresh world with a settled source gives each case the same start: full frame, no
            // turn, volume 1 and no mix. A dropped action must leave exactly that.
            w.video({{"action", "src"}, {"src", w.clipURL()}});
            w.settle();
            w.video(c.params);
            VideoState s = videoStateOf(w);
            EXPECT_EQ(s.frame, c.frame);
            EXPECT_NEAR(s.degrees, c.degrees, 1e-9);
            EXPECT_FLOAT_EQ(s.audible, c.audible);
            // On 7.0 the mix has to be absent in every case, even where the volume is 0 or 0.5.
            EXPECT_EQ(s.mix, c.mixOn61 && std::string(version) == "6.1");
        }
    }
}

TEST(VideoPlayer, MutingOnAnOldSystemRestoresTheVolumeSetAndHidingHidesTheLayer) {
    VideoWorld w;
    w.video({{"action", "src"}, {"src", w.clipURL()}});
    w.settle();
    w.video({{"action", "volume"}, {"volume", "0.5"}});
    // Muting must not overwrite the volume: 0.5 is heard as 0 while muted and as 0.5 again
    // afterwards, without the page sending it a second time.
    w.video({{"action", "muted"}, {"muted", "1"}});
    EXPECT_FLOAT_EQ(videoStateOf(w).audible, 0);
    w.video({{"action", "muted"}, {"muted", "0"}});
    EXPECT_FLOAT_EQ(videoStateOf(w).audible, 0.5f);
    w.video({{"action", "hide"}});
    w.run([&] { EXPECT_TRUE(w.adView->videoPlayerLayer()->isHidden()); });
    w.video({{"action", "show"}});
    w.run([&] { EXPECT_FALSE(w.adView->videoPlayerLayer()->isHidden()); });
}

TEST(VideoPlayer, SeeksStayInsideTheClipWhateverTheNumber) {
    struct Case {
        const char* time;  // nullptr: no "time"
        double expected;
    };
    for (const Case& c : {Case{"0.5", 0.5}, Case{nullptr, 0}, Case{"-2", 0}, Case{"-1e300", 0}, Case{"1e300", 1},
                          Case{"9.3e9", 1}, Case{"1e999", 0}, Case{"-1e999", 0}, Case{"junk", 0}}) {
        SCOPED_TRACE(c.time ? c.time : "absent");
        VideoWorld w;
        w.video({{"action", "src"}, {"src", w.clipURL()}});
        w.settle();
        // Moves to 0.3 s first, a position no case expects. A result of 0 then proves that a seek
        // to the start took place, not that the action was ignored.
        w.run([&] { w.mediaPlayer()->seekToTime(CMTimeMake(3, 10)); });
        Dictionary params{{"action", "currentTime"}};
        // For the null case the key is left out altogether, which differs from sending an empty
        // string.
        if (c.time) params["time"] = c.time;
        w.video(params);
        double now = 0;
        // Nothing has been played, so the position is still where the seek put it.
        w.run([&] { now = CMTimeGetSeconds(w.mediaPlayer()->currentTime()); });
        // Past a double counts as absent: the start.
        EXPECT_NEAR(now, c.expected, 1e-9);
    }
}

TEST(VideoPlayer, ObservationsEndWithThePlayer) {
    VideoWorld w;
    w.video({{"action", "src"}, {"src", w.clipURL()}});
    w.settle();
    // This reference keeps the media player alive after the ad view is gone, so its observers can
    // still be counted.
    auto player = w.mediaPlayer();
    w.run([&] {
        EXPECT_EQ(AVPlayerDriver::timeObserverCount(player), 1u);
        EXPECT_EQ(NSObservationCount(player.get()), 5u);
        // The view has to leave the window as well as lose the world's own pointer, or the window
        // would keep it and its player alive.
        w.adView->removeFromSuperview();
        w.adView.reset();
        EXPECT_EQ(AVPlayerDriver::timeObserverCount(player), 0u);
        EXPECT_EQ(NSObservationCount(player.get()), 0u);
        // Playing the clip past its end would call any observer still attached, now that the view
        // it reported to is gone.
        player->play();
    });
    w.host.sim.advance(2);
}

}  // namespace
