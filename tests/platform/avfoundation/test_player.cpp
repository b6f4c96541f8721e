/*
 * Checks the player by writing down what an observer hears, stamped with the simulated time, and
 * comparing the lines with an expected list. A test loads a clip, waits until the item is ready,
 * empties the transcript and takes the current time as its zero; then it acts, advances the clock
 * and takes the new lines. The lists fix both the moment and the order of events, so a change in
 * the order of notifications fails as surely as a missing one. The last two tests need no
 * transcript and check volume and picture placement directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/avfoundation/AVAsset.h"
#include "platform/avfoundation/AVPlayerLayer.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/MediaHeaders.h"

namespace {

namespace media = testsupport::media;

// Writes down, with the clock, every change a video page's player would
// hear: the key paths it observes, a quarter-second time observer and the
// end notification.
class PlayerTranscript : public NSKeyValueObserver {
public:
    std::vector<std::string> lines;
    // Borrowed from the fixture and needed before the first line is added, because every line
    // starts with its clock.
    Simulator* sim = nullptr;
    // Has to be set before observing starts: the callback reads the new values from here and not
    // from the change dictionary.
    std::shared_ptr<AVPlayer> player;

    void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<NSObject>&, const Dictionary&,
                                void*) override {
        // The currentItem paths go through this pointer, so the player needs an item whenever one
        // of them is reported. A path without a branch below would be written with an empty value.
        const auto& item = player->currentItem();
        std::string value;
        if (keyPath == "rate") value = fmt(player->rate());
        if (keyPath == "status") value = std::to_string(player->status());
        if (keyPath == "currentItem.status") value = std::to_string(item->status());
        if (keyPath == "currentItem.duration") value = fmt(CMTimeGetSeconds(item->duration()));
        if (keyPath == "currentItem.playbackLikelyToKeepUp") value = item->isPlaybackLikelyToKeepUp() ? "1" : "0";
        if (keyPath == "currentItem.playbackBufferFull") value = item->isPlaybackBufferFull() ? "1" : "0";
        add(keyPath + "=" + value);
    }
    // The first space ends the time stamp; tests that ignore the time cut the line there.
    void add(const std::string& what) { lines.push_back(fmt(sim->now()) + " " + what); }
    static std::string fmt(double v) {
        char buf[32];
        // %g keeps six significant digits, so a clock of 5.300000000001 prints as 5.3. That is why
        // times reached through sums of fractions can be compared as text.
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }
};

// Shared by registering and removing, so the two stay in step. A path added here also needs its
// branch in observeValueForKeyPath.
constexpr const char* kObservedPaths[] = {"rate", "status", "currentItem.status", "currentItem.duration",
                                          "currentItem.playbackLikelyToKeepUp", "currentItem.playbackBufferFull"};

// Serves a clip of 1 second and one of 0.5, and offers the steps the tests are built from: watch
// starts observing, settle waits for loading, take collects lines and onMain acts on the player.
class PlayerTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& device = sim.addDevice();
    LoopbackServer server{sim, "media.test"};
    std::shared_ptr<PlayerTranscript> transcript = std::make_shared<PlayerTranscript>();
    std::shared_ptr<NSObject> timeToken;
    std::shared_ptr<NSObject> endToken;

    PlayerTest() {
        transcript->sim = &sim;
        LoopbackResponse clip;
        clip.body = media::movie(1.0);
        server.route("/clip.mp4", clip);
        LoopbackResponse other;
        other.body = media::movie(0.5);
        server.route("/other.mp4", other);
    }

    void watch(const std::string& path) {
        device.run([&] {
            // Loading begins only as the simulator runs on, so observers added within this same
            // block also catch the first changes.
            auto player = AVPlayer::playerWithURL(NSURL::URLWithString(server.url(path)));
            transcript->player = player;
            for (const char* keyPath : kObservedPaths) NSAddObserverForKeyPath(player, transcript, keyPath, 1, nullptr);
            // The transcript owns the player, and the player keeps the block. A shared pointer in
            // the block would close a circle and keep both alive, hence the weak one.
            std::weak_ptr<PlayerTranscript> weak = transcript;
            timeToken = player->addPeriodicTimeObserverForInterval(CMTimeMake(1, 4), nullptr, [weak](CMTime t) {
                if (auto tr = weak.lock()) tr->add("time " + PlayerTranscript::fmt(CMTimeGetSeconds(t)));
            });
            // With no sender given, the block hears the end of whichever item plays, a replacement
            // included.
            endToken = NSNotificationCenter::defaultCenter().addObserverForName(
                AVPlayerItemDidPlayToEndTimeNotification, nullptr, nullptr,
                [weak](const NSNotification&) {
                    if (auto tr = weak.lock()) tr->add("ended");
                });
        });
    }
    // Waits until the current item is ready or has failed, then lets pending work finish, so the
    // lines of loading are complete before a test takes or drops them. It looks up the item anew
    // each time and so works after a replacement too.
    void settle() {
        sim.runUntil([&] { return transcript->player->currentItem()->status() != AVPlayerItemStatusUnknown; }, 60);
        sim.runUntilIdle();
    }
    std::vector<std::string> take() {
        auto lines = std::move(transcript->lines);
        // A moved-from vector is valid but its content is unspecified; clearing it makes the next
        // round start empty for certain.
        transcript->lines.clear();
        return lines;
    }
    void onMain(const std::function<void(AVPlayer&)>& work) {
        device.run([&] { work(*transcript->player); });
    }
};

TEST_F(PlayerTest, PlaysThroughOnTheClockInTheDocumentedOrder) {
    watch("/clip.mp4");
    settle();
    // Zero point for the times expected below. It must be read after settle, as the load itself
    // takes up an amount of time the test does not fix.
    const double loaded = sim.now();
    auto lines = take();
    const std::vector<std::string> expectedLoad = {
        "status=1",  // the player's own status comes first
        "currentItem.duration=1",
        "currentItem.status=1",
        "currentItem.playbackLikelyToKeepUp=1",
    };
    ASSERT_EQ(lines.size(), expectedLoad.size());
    // Compares from the first space on, leaving out the time stamp: only the order of the loading
    // events is fixed here.
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(lines[i].find(' ') + 1), expectedLoad[i]);

    onMain([](AVPlayer& p) { p.play(); });
    // Twice the length of the clip, so the end is passed and any event after it would show up in
    // the list.
    sim.advance(2);
    // Builds an expected line with the transcript's own formatting, so both sides round alike.
    auto at = [&](double dt, const std::string& what) { return PlayerTranscript::fmt(loaded + dt) + " " + what; };
    EXPECT_EQ(take(), (std::vector<std::string>{
                          at(0, "rate=1"),
                          at(0, "time 0"),  // playback started
                          at(0.25, "time 0.25"),
                          at(0.5, "time 0.5"),
                          at(0.75, "time 0.75"),
                          at(1, "ended"),  // the end: notification, then the rate
                          at(1, "rate=0"),
                          at(1, "time 1"),  // playback stopped
                      }));
    onMain([](AVPlayer& p) {
        EXPECT_DOUBLE_EQ(CMTimeGetSeconds(p.currentTime()), 1.0);
        p.play();  // at the end: stays there
    });
    sim.runUntilIdle();
    // Playing at the end changes the rate and nothing else: neither a time line nor a second end
    // appears. The stamp is 2 because the clock had moved on by that much.
    EXPECT_EQ(take(), (std::vector<std::string>{at(2, "rate=1")}));
}

TEST_F(PlayerTest, StallsSeeksAndFailures) {
    watch("/clip.mp4");
    settle();
    const double t0 = sim.now();
    // Drops the lines of loading, which are checked in the test before.
    take();
    auto at = [&](double dt, const std::string& what) { return PlayerTranscript::fmt(t0 + dt) + " " + what; };
    std::shared_ptr<AVPlayerItem> item;
    onMain([&](AVPlayer& p) {
        // Kept because the driver calls below act on the item itself.
        item = p.currentItem();
        p.play();
    });
    // Passes the tick at 0.25 and stops short of the one at 0.5.
    sim.advance(0.3);
    onMain([&](AVPlayer&) { AVPlayerDriver::stall(item); });
    sim.advance(5);  // no time passes for the item while stalled
    onMain([&](AVPlayer& p) {
        EXPECT_NEAR(CMTimeGetSeconds(p.currentTime()), 0.3, 1e-9);
        AVPlayerDriver::fillBuffer(item);
    });
    sim.advance(0.2);  // crosses 0.5
    onMain([&](AVPlayer& p) { p.seekToTime(CMTimeMakeWithSeconds(-3, 600)); });  // before the start: 0
    sim.advance(0.1);
    onMain([&](AVPlayer&) { AVPlayerDriver::failItem(item, NSError::make("test", 1)); });
    sim.runUntilIdle();
    // Clock and item time part at the stall: the item waits at 0.3 while the clock goes from 0.3
    // to 5.3. After 0.2 more the item is at 0.5 with the clock at 5.5, the seek takes it to 0, and
    // 0.1 later it fails at 0.1. No rate line appears at the stall or the failure, since the rate
    // only says what was asked for.
    EXPECT_EQ(take(), (std::vector<std::string>{
                          at(0, "rate=1"),
                          at(0, "time 0"),
                          at(0.25, "time 0.25"),
                          at(0.3, "currentItem.playbackLikelyToKeepUp=0"),
                          at(0.3, "time 0.3"),  // stopped
                          at(5.3, "currentItem.playbackLikelyToKeepUp=1"),
                          at(5.3, "currentItem.playbackBufferFull=1"),
                          at(5.3, "time 0.3"),  // started again
                          at(5.5, "time 0.5"),
                          at(5.5, "time 0"),  // jumped
                          at(5.6, "currentItem.status=2"),
                          at(5.6, "time 0.1"),  // stopped for good
                      }));
    onMain([&](AVPlayer& p) {
        EXPECT_EQ(item->error()->domain, "test");
        EXPECT_EQ(p.rate(), 1) << "the rate stays as set";
        AVPlayerDriver::failPlayer(transcript->player, NSError::make("test", 2));
        EXPECT_EQ(p.status(), AVPlayerStatusFailed);
    });
    // Player and item have separate states: failing the player reports its own status and no
    // further item line.
    EXPECT_EQ(take(), (std::vector<std::string>{at(5.6, "status=2")}));
}

TEST_F(PlayerTest, LeavingForTheBackgroundPausesPlaybackAndComingBackDoesNotResumeIt) {
    watch("/clip.mp4");
    settle();
    const double t0 = sim.now();
    take();
    auto at = [&](double dt, const std::string& what) { return PlayerTranscript::fmt(t0 + dt) + " " + what; };
    // Takes the transition as a member function pointer and calls it inside the device's run, so
    // that sharedApplication finds this device's application. The parentheses are needed because a
    // call binds tighter than the ->* operator.
    auto application = [&](void (UIApplication::*move)()) {
        device.run([&] { (UIApplication::sharedApplication().get()->*move)(); });
    };
    onMain([](AVPlayer& p) { p.play(); });
    sim.advance(0.3);
    application(&UIApplication::simulateEnterBackground);
    sim.advance(5);  // longer than the clip: it must not end while the application is away
    application(&UIApplication::simulateEnterForeground);
    sim.advance(1);
    onMain([](AVPlayer& p) {
        EXPECT_EQ(p.rate(), 0);
        // Neither the 5 seconds away nor the second after the return moved the item, since the
        // rate stayed 0 throughout.
        EXPECT_NEAR(CMTimeGetSeconds(p.currentTime()), 0.3, 1e-9);
        p.play();
    });
    sim.advance(1);
    // Playback restarts at 0.3 + 5 + 1 = 6.3. The item then has 0.7 left, so its ticks at 0.5 and
    // 0.75 fall on 6.5 and 6.75 and the end on 7. Ticks follow the item's time and not the moment
    // of restarting.
    EXPECT_EQ(take(), (std::vector<std::string>{
                          at(0, "rate=1"),
                          at(0, "time 0"),
                          at(0.25, "time 0.25"),
                          at(0.3, "rate=0"),
                          at(0.3, "time 0.3"),  // paused as the application left
                          at(6.3, "rate=1"),    // played again by its owner, not by the return
                          at(6.3, "time 0.3"),
                          at(6.5, "time 0.5"),
                          at(6.75, "time 0.75"),
                          at(7, "ended"),
                          at(7, "rate=0"),
                          at(7, "time 1"),
                      }));
    // Leaving while paused changes nothing.
    application(&UIApplication::simulateEnterBackground);
    sim.runUntilIdle();
    EXPECT_TRUE(take().empty());
}

TEST_F(PlayerTest, ASecondItemStartsAtItsOwnTimeAndTheOldOneIsLeft) {
    watch("/clip.mp4");
    settle();
    std::shared_ptr<AVPlayerItem> first;
    onMain([&](AVPlayer& p) {
        first = p.currentItem();
        // 1e12 × 1e9 does not fit 64 bits, so the time becomes positive infinity and the seek has
        // to limit it to the clip's second.
        p.seekToTime(CMTimeMakeWithSeconds(1e12, 1000000000));  // past the end: the end
        EXPECT_DOUBLE_EQ(CMTimeGetSeconds(p.currentTime()), 1.0);
        // A position unlike both the start and the end, so the last check on this item can tell
        // whether the replacement touched it.
        p.seekToTime(CMTimeMakeWithSeconds(0.75, 600));
        p.replaceCurrentItemWithPlayerItem(AVPlayerItem::playerItemWithURL(NSURL::URLWithString(server.url("/other.mp4"))));
        EXPECT_DOUBLE_EQ(CMTimeGetSeconds(p.currentTime()), 0.0);
        // The new item has not loaded, so its duration is still unknown although the old one's was
        // known.
        EXPECT_TRUE(CMTIME_IS_INDEFINITE(p.currentItem()->duration()));
        // Asked for before the new item is ready; playback begins by itself once it has loaded.
        p.play();
    });
    take();
    settle();
    sim.advance(1);
    auto lines = take();
    ASSERT_FALSE(lines.empty());
    // Only searched for, since the other lines of loading and their times are not the subject
    // here.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("currentItem.duration=0.5") != std::string::npos; }),
              lines.end());
    // The clip ends at 0.5, and as in the first test the time of stopping comes after the end and
    // the rate.
    EXPECT_EQ(lines.back().substr(lines.back().find(' ') + 1), "time 0.5");
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(first->currentTime()), 0.75) << "the old item kept its time";

    device.run([&] {
        EXPECT_THROW(AVPlayer::playerWithURL(nullptr), NSException);
        EXPECT_THROW(AVPlayerItem::playerItemWithURL(nullptr), NSException);
        // An interval of zero would never let time pass between two calls. The refused observer
        // must leave nothing behind: removing the one from watch brings the count to 0.
        EXPECT_THROW(transcript->player->addPeriodicTimeObserverForInterval(kCMTimeZero, nullptr, [](CMTime) {}),
                     NSException);
        transcript->player->removeTimeObserver(timeToken);
        EXPECT_EQ(AVPlayerDriver::timeObserverCount(transcript->player), 0u);
        // Removes exactly the paths that watch added, so a count of zero below shows that no
        // observation is left on the player.
        for (const char* keyPath : kObservedPaths) {
            NSRemoveObserverForKeyPath(transcript->player.get(), transcript.get(), keyPath, nullptr);
        }
        EXPECT_EQ(NSObservationCount(transcript->player.get()), 0u);
    });
}

TEST(AVPlayerVolume, OwnVolumeFromSystem7AndTheAudioMixOnEvery) {
    Simulator sim;
    Device& old = sim.addDevice();
    Device& recent = sim.addDevice(DeviceFacts{.systemVersion = "7.0"});
    // Runs the same steps on both systems; only the expectations differ. The default device stands
    // for a system before 7, where the player has no volume of its own.
    for (Device* d : {&old, &recent}) {
        const bool own = d == &recent;
        d->run([&, own] {
            auto player = AVPlayer::playerWithURL(NSURL::URLWithString("http://nowhere.test/v.mp4"));
            EXPECT_EQ(AVPlayer::respondsToVolume(), own);
            if (!own) {
                EXPECT_THROW(player->setVolume(0.5f), NSException);
                EXPECT_THROW(player->setMuted(true), NSException);
            } else {
                player->setVolume(0.5f);
                // NaN is ignored and the volume stays 0.5, while the 7 below is limited to 1.
                player->setVolume(std::nanf(""));
                EXPECT_EQ(player->volume(), 0.5f);
                player->setVolume(7);
                EXPECT_EQ(player->volume(), 1.0f);
                // Sets the value that base relies on further down; the limit test had left 1.0.
                player->setVolume(0.5f);
                EXPECT_EQ(AVPlayerDriver::audibleVolume(player, 2), 0.5f);
                player->setMuted(true);
                EXPECT_EQ(AVPlayerDriver::audibleVolume(player, 2), 0.0f);
                player->setMuted(false);
            }
            auto params = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(
                std::make_shared<AVAssetTrack>(2, AVMediaTypeAudio, CGSizeZero));
            params->setVolumeAtTime(0.25f, kCMTimeZero);
            // Ignored as well: the 0.25 set for the same time has to survive.
            params->setVolumeAtTime(std::nanf(""), kCMTimeZero);
            auto mix = AVMutableAudioMix::audioMix();
            mix->setInputParameters({params});
            player->currentItem()->setAudioMix(mix);
            const float base = own ? 0.5f : 1.0f;
            // The two volumes multiply: 0.5 × 0.25 = 0.125 on system 7 and 1 × 0.25 on the older
            // one. These fractions are exact in binary, so comparing for equality works.
            EXPECT_EQ(AVPlayerDriver::audibleVolume(player, 2), base * 0.25f);
            EXPECT_EQ(AVPlayerDriver::audibleVolume(player, 1), base) << "a track the mix leaves alone";
            player->currentItem()->setAudioMix(nullptr);
            EXPECT_EQ(AVPlayerDriver::audibleVolume(player, 2), base);
        });
    }
}

TEST(AVPlayerLayer, PlacesThePictureByItsGravity) {
    Simulator sim;
    LoopbackServer server{sim, "media.test"};
    LoopbackResponse clip;
    clip.body = testsupport::media::movie(1.0);  // 640x360
    server.route("/clip.mp4", clip);
    Device& device = sim.addDevice();
    std::shared_ptr<AVPlayerLayer> layer;
    device.run([&] {
        layer = AVPlayerLayer::playerLayerWithPlayer(AVPlayer::playerWithURL(NSURL::URLWithString(server.url("/clip.mp4"))));
        layer->setFrame(CGRectMake(10, 10, 320, 320));
        EXPECT_EQ(layer->videoRect(), CGRectZero) << "no picture size yet";
    });
    // The picture's size comes with the header, so the placement can only be checked once the item
    // is ready.
    sim.runUntil([&] { return layer->player()->currentItem()->status() == AVPlayerItemStatusReadyToPlay; }, 60);
    device.run([&] {
        EXPECT_EQ(layer->videoGravity(), AVLayerVideoGravityResizeAspect);
        // The scales are 320 / 640 = 0.5 and 320 / 360, about 0.889. Fitting takes the smaller:
        // 320 × 180 with (320 - 180) / 2 = 70 above. The origin is relative to the layer, so the
        // frame's offset of 10 does not appear.
        EXPECT_EQ(layer->videoRect(), CGRectMake(0, 70, 320, 180));
        layer->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
        // Filling takes the larger scale: 640 × 320 / 360 is about 568.889, wider than the layer,
        // while the height matches exactly.
        EXPECT_NEAR(layer->videoRect().size.width, 568.888, 1e-3);
        EXPECT_EQ(layer->videoRect().size.height, 320);
        layer->setVideoGravity(AVLayerVideoGravityResize);
        // Plain resizing ignores the proportions and covers the layer exactly.
        EXPECT_EQ(layer->videoRect(), CGRectMake(0, 0, 320, 320));
    });
}

}  // namespace
