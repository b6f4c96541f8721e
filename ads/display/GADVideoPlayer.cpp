/*
 * Plays a video for an ad's page and reports what happens as "onVideoEvent" messages to the ad
 * view. The first source creates the media player, and later sources only replace its current
 * item. Key-value observation of the player, a periodic time observer and the item's end
 * notification all lead to postEvent, which names the event. Player observation lasts as long as
 * this object, while the end notification belongs to one item and is renewed with each source.
 */
#include "ads/display/GADVideoPlayer.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "ads/display/GADAdView.h"
#include "platform/avfoundation/AVAsset.h"
#include "platform/avfoundation/AVPlayer.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Device.h"

namespace {

// Key-value observation on the media player: the player's own keys, and the
// current item's that decide when it can play through.
const char* const kVideoRateKeyPath = "rate";
const char* const kVideoStatusKeyPath = "status";
const char* const kVideoItemKeyPaths[] = {"currentItem.playbackLikelyToKeepUp", "currentItem.playbackBufferFull",
                                          "currentItem.duration"};
// Tells this player's registrations apart from any other on the same object.
char kVideoPlayerObservationContext;

// Seconds as text with six decimals: 12.5 becomes "12.500000".
std::string videoSecondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", seconds);
    return text;
}

}  // namespace

std::shared_ptr<GADVideoPlayer> GADVideoPlayer::initWithAdView(const std::shared_ptr<GADAdView>& adView) {
    return std::make_shared<GADVideoPlayer>(adView);
}

GADVideoPlayer::~GADVideoPlayer() {
    // The end notification needs no removal: the centre holds its observer
    // weakly and drops it once it is gone.
    if (Device::current()) stopObservingPlayer();
}

// A null URL empties an existing player but never creates one. The end registration is taken off
// before the item changes and made again for the new item, while the player's own observers stay,
// as their key paths go through currentItem.
void GADVideoPlayer::setSourceURL(const std::shared_ptr<NSURL>& url) {
    // Keeps this object alive through the delegate call below, whatever the delegate releases.
    auto keep = self<GADVideoPlayer>();
    sourceURL_ = url;
    if (player_) {
        stopObservingEndOfCurrentItem();
        player_->replaceCurrentItemWithPlayerItem(url ? AVPlayerItem::playerItemWithURL(url) : nullptr);
    } else if (url) {
        player_ = AVPlayer::playerWithURL(url);
        observePlayer();
        if (auto d = delegate()) d->playerDidCreateAVPlayer(keep, player_);
    }
    observeEndOfCurrentItem();
}

void GADVideoPlayer::observeEndOfCurrentItem() {
    auto item = player_ ? player_->currentItem() : nullptr;
    if (!item) return;
    std::weak_ptr<GADVideoPlayer> weak = weakSelf<GADVideoPlayer>();
    NSNotificationCenter::defaultCenter().addObserver(
        shared_from_this(),
        [weak](const NSNotification&) {
            if (auto p = weak.lock()) p->itemDidPlayToEnd();
        },
        AVPlayerItemDidPlayToEndTimeNotification, item);
}

void GADVideoPlayer::stopObservingEndOfCurrentItem() {
    NSNotificationCenter::defaultCenter().removeObserver(shared_from_this(), AVPlayerItemDidPlayToEndTimeNotification);
}

void GADVideoPlayer::observePlayer() {
    // Registering twice would deliver each change twice and leave one set behind on removal, so
    // the flag allows one set at a time.
    if (isObserving_ || !player_) return;
    auto observer = std::static_pointer_cast<NSKeyValueObserver>(self<GADVideoPlayer>());
    for (const char* path : kVideoItemKeyPaths) {
        NSAddObserverForKeyPath(player_, observer, path, 0, &kVideoPlayerObservationContext);
    }
    NSAddObserverForKeyPath(player_, observer, kVideoRateKeyPath, 0, &kVideoPlayerObservationContext);
    NSAddObserverForKeyPath(player_, observer, kVideoStatusKeyPath, 0, &kVideoPlayerObservationContext);
    // The player is owned by this object and holds the closure, so a strong capture would tie the
    // two in a cycle.
    std::weak_ptr<GADVideoPlayer> weak = weakSelf<GADVideoPlayer>();
    timeObserver_ = player_->addPeriodicTimeObserverForInterval(kTimeUpdateInterval, nullptr, [weak](CMTime time) {
        if (auto p = weak.lock()) p->notifyVideoPlayerWithTime(time);
    });
    isObserving_ = true;
}

// Mirrors observePlayer, with the same paths and context. It works on raw pointers because the
// destructor calls it too, when a shared pointer to this object can no longer be made.
void GADVideoPlayer::stopObservingPlayer() {
    if (!isObserving_) return;
    NSRemoveObserverForKeyPath(player_.get(), this, kVideoRateKeyPath, &kVideoPlayerObservationContext);
    NSRemoveObserverForKeyPath(player_.get(), this, kVideoStatusKeyPath, &kVideoPlayerObservationContext);
    for (const char* path : kVideoItemKeyPaths) {
        NSRemoveObserverForKeyPath(player_.get(), this, path, &kVideoPlayerObservationContext);
    }
    if (timeObserver_) player_->removeTimeObserver(timeObserver_);
    timeObserver_ = nullptr;
    isObserving_ = false;
}

void GADVideoPlayer::observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<NSObject>& object,
                                            const Dictionary&, void* context) {
    // Changes registered under another context, or sent by an object other than the current
    // player, are ignored.
    if (context != &kVideoPlayerObservationContext || !player_ || object != player_) return;
    auto keep = self<GADVideoPlayer>();
    if (keyPath == kVideoStatusKeyPath) {
        notifyVideoPlayerWithNewStatus(player_->status());
        return;
    }
    if (keyPath == kVideoRateKeyPath) {
        notifyVideoRateChanged();
        return;
    }
    // Only the item's key paths get this far. Whichever of them changes, all conditions are read
    // afresh, so the order in which duration and buffering arrive doesn't matter.
    if (hasPostedCanPlayThrough_) return;
    auto item = player_->currentItem();
    if (!item) return;
    const CMTime duration = item->duration();
    // A duration not read yet (indefinite, timescale 0) is no duration.
    const bool durationKnown = CMTIME_IS_VALID(duration) && duration.timescale >= 1;
    // A full buffer counts as well, since no more can be loaded ahead even if the player doesn't
    // expect to keep up. A duration of 1800 at timescale 600 is known (3 seconds); one at
    // timescale 0 has to wait.
    if (durationKnown && (item->isPlaybackLikelyToKeepUp() || item->isPlaybackBufferFull())) {
        // Set before posting, so a change that arrives during the post can't announce it a second
        // time.
        hasPostedCanPlayThrough_ = true;
        notifyVideoReadyToPlay();
    }
}

void GADVideoPlayer::notifyVideoReadyToPlay() {
    auto item = player_ ? player_->currentItem() : nullptr;
    if (!item) return;
    // Both stay at -1 when no video track has a size, which tells the page that the size is
    // unknown.
    float width = -1.0f;
    float height = -1.0f;
    if (auto asset = item->asset()) {
        for (const auto& track : asset->tracksWithMediaType(AVMediaTypeVideo)) {
            const CGSize size = track->naturalSize();
            // Tracks of size 0 by 0 are passed over; if several have a size, the last one is
            // reported.
            if (size.width == 0 && size.height == 0) continue;
            width = static_cast<float>(size.width);
            height = static_cast<float>(size.height);
        }
    }
    postEvent("canplaythrough", Dictionary{{"duration", Value(videoSecondsText(CMTimeGetSeconds(item->duration())))},
                                           {"videoWidth", Value(static_cast<double>(width))},
                                           {"videoHeight", Value(static_cast<double>(height))}});
}

void GADVideoPlayer::notifyVideoPlayerWithNewStatus(long status) {
    if (status == AVPlayerStatusUnknown || status == AVPlayerStatusFailed) postEvent("error");
}

void GADVideoPlayer::notifyVideoRateChanged() {
    if (!player_) return;
    // Any rate other than 0 counts as playing, so a change from 1 to 0.5 posts "play" again.
    postEvent(player_->rate() != 0 ? "play" : "pause");
}

void GADVideoPlayer::notifyVideoPlayerWithTime(const CMTime& time) {
    postEvent("timeupdate", Dictionary{{"time", Value(videoSecondsText(CMTimeGetSeconds(time)))}});
}

void GADVideoPlayer::itemDidPlayToEnd() { postEvent("ended"); }

// Without an ad view the event is dropped. The name is written last and replaces any "event" entry
// already in `info`.
void GADVideoPlayer::postEvent(const std::string& event, Dictionary info) {
    auto view = adView();
    if (!view) return;
    info["event"] = Value(event);
    view->postJSNotificationUserInfo("onVideoEvent", info);
}

// --- Playback ---

void GADVideoPlayer::play() {
    if (player_) player_->play();
}

void GADVideoPlayer::pause() {
    if (player_) player_->pause();
}

void GADVideoPlayer::seekToTime(double seconds) {
    // NaN has no place on the timeline and would slip past the upper limit below, so it is turned
    // away first.
    if (!player_ || std::isnan(seconds)) return;
    // A page's number: kept where a nanosecond count can hold it, so the
    // time made from it is always a plain one.
    constexpr double kMaxSeekSeconds =
        static_cast<double>(std::numeric_limits<CMTimeValue>::max() / kSeekTimescale);
    // Negative times become 0 and infinity becomes the maximum. At 1,000,000,000 units a second
    // the integer division gives 9223372036 seconds, which still fits a 64-bit count once
    // multiplied back.
    if (!(seconds > 0)) seconds = 0;
    if (seconds > kMaxSeekSeconds) seconds = kMaxSeekSeconds;
    player_->seekToTime(CMTimeMakeWithSeconds(seconds, kSeekTimescale));
}

// Where the player has no volume of its own, the item's audio mix does the work. The value is
// remembered in either case, as setMuted(false) needs it to restore the mix.
void GADVideoPlayer::setVolume(float volume) {
    if (player_) {
        if (AVPlayer::respondsToVolume()) {
            player_->setVolume(volume);
        } else {
            setAudioMixVolume(volume);
        }
    }
    volume_ = volume;
}

void GADVideoPlayer::setMuted(bool muted) {
    if (player_) {
        if (AVPlayer::respondsToVolume()) {
            player_->setMuted(muted);
        } else {
            setAudioMixVolume(muted ? 0.0f : volume_);
        }
    }
    muted_ = muted;
}

// Sets the volume on the current item, not on the player, so an item that replaces it doesn't
// carry the setting.
void GADVideoPlayer::setAudioMixVolume(float volume) {
    auto item = player_ ? player_->currentItem() : nullptr;
    // NaN must be caught before the clamp: fmax would return 0 for it and silence the item.
    if (!item || std::isnan(volume)) return;
    volume = std::fmin(1.0f, std::fmax(0.0f, volume));
    // Full volume needs no mix, so an existing one is removed. An input of 1.7 is clamped to 1 and
    // ends here, while -0.2 becomes 0 and goes on to build a silent mix.
    if (volume == 1.0f) {
        item->setAudioMix(nullptr);
        return;
    }
    std::vector<std::shared_ptr<AVAudioMixInputParameters>> parameters;
    if (auto asset = item->asset()) {
        for (const auto& track : asset->tracksWithMediaType(AVMediaTypeAudio)) {
            auto input = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track);
            // Set at time zero, so the volume holds from the start of the track.
            input->setVolumeAtTime(volume, kCMTimeZero);
            parameters.push_back(input);
        }
    }
    auto mix = AVMutableAudioMix::audioMix();
    mix->setInputParameters(std::move(parameters));
    item->setAudioMix(mix);
}
