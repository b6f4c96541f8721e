#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/coremedia/CMTime.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/foundation/NSObject.h"

class AVPlayer;
class GADAdView;
class GADVideoPlayer;
class NSURL;

// Hears what the player makes: the ad view, which shows the media player in
// a layer of its own.
class GADVideoPlayerDelegate {
public:
    virtual ~GADVideoPlayerDelegate() = default;
    // Never sent by this player; part of the interface for file caching.
    virtual void playerDidCacheFileAtURL(const std::shared_ptr<GADVideoPlayer>&, const std::shared_ptr<NSURL>&) = 0;
    virtual void playerDidCreateAVPlayer(const std::shared_ptr<GADVideoPlayer>&, const std::shared_ptr<AVPlayer>&) = 0;
};

// The in-ad video player: one per ad view, driven by its page's "video"
// messages. It plays through one media player, made at the first source and
// reused for later ones (only the item changes), and reports the player's
// events back to the page as "onVideoEvent" notifications ("timeupdate"
// every quarter second of media time, "canplaythrough" once in the player's
// life, "play", "pause", "ended", "error"). Holds its ad view and delegate
// weakly; its observations end with it. Main thread.
class GADVideoPlayer : public NSObject, public NSKeyValueObserver {
public:
    // initWithAdView:
    static std::shared_ptr<GADVideoPlayer> initWithAdView(const std::shared_ptr<GADAdView>& adView);
    explicit GADVideoPlayer(const std::shared_ptr<GADAdView>& adView) : adView_(adView) {}
    ~GADVideoPlayer() override;
    std::string className() const override { return "GADVideoPlayer"; }

    // The media player is made for the first URL; a later one replaces its
    // item. None makes no media player, and empties the item of one that
    // exists (an item made from no URL would raise).
    void setSourceURL(const std::shared_ptr<NSURL>& url);
    const std::shared_ptr<NSURL>& sourceURL() const { return sourceURL_; }
    void load() {}
    void play();
    void pause();
    // Seconds; before 0 counts as 0, and counts past what a time holds at the
    // nanosecond scale as the furthest one it holds.
    void seekToTime(double seconds);
    // Through the media player on systems whose player has a volume, else
    // through the item's audio mix. Muting is not consulted.
    void setVolume(float volume);
    float volume() const { return volume_; }
    void setMuted(bool muted);
    bool muted() const { return muted_; }
    std::shared_ptr<GADVideoPlayerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADVideoPlayerDelegate>& delegate) { delegate_ = delegate; }

    // The media player; none before the first source.
    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    std::shared_ptr<GADAdView> adView() const { return adView_.lock(); }
    bool hasPostedCanPlayThrough() const { return hasPostedCanPlayThrough_; }
    bool isObserving() const { return isObserving_; }

    // Internal.
    void observePlayer();
    void stopObservingPlayer();
    void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<NSObject>& object,
                                const Dictionary& change, void* context) override;
    void itemDidPlayToEnd();
    void notifyVideoPlayerWithTime(const CMTime& time);
    void notifyVideoReadyToPlay();
    void notifyVideoPlayerWithNewStatus(long status);
    void notifyVideoRateChanged();
    void setAudioMixVolume(float volume);

    // The period of "timeupdate", in media time.
    static constexpr CMTime kTimeUpdateInterval{1, 4, kCMTimeFlags_Valid, 0};
    // The timescale seeks are made at (nanoseconds).
    static constexpr std::int32_t kSeekTimescale = 1'000'000'000;

private:
    void postEvent(const std::string& event, Dictionary info = {});
    void observeEndOfCurrentItem();
    void stopObservingEndOfCurrentItem();

    bool hasPostedCanPlayThrough_ = false;
    bool isObserving_ = false;
    std::shared_ptr<NSObject> timeObserver_;
    std::shared_ptr<AVPlayer> player_;
    std::weak_ptr<GADAdView> adView_;
    bool muted_ = false;
    std::weak_ptr<GADVideoPlayerDelegate> delegate_;
    std::shared_ptr<NSURL> sourceURL_;
    float volume_ = 1.0f;
};
