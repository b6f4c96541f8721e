#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/coremedia/CMTime.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/foundation/NSObject.h"

class NSURL;
class AVURLAsset;
class AVAssetTrack;
class AVPlayer;
class Device;

inline const std::string AVPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";

enum AVPlayerStatus : long { AVPlayerStatusUnknown = 0, AVPlayerStatusReadyToPlay = 1, AVPlayerStatusFailed = 2 };
enum AVPlayerItemStatus : long {
    AVPlayerItemStatusUnknown = 0,
    AVPlayerItemStatusReadyToPlay = 1,
    AVPlayerItemStatusFailed = 2,
};

// The volume of each audio track of an item, from a time on.
class AVAudioMixInputParameters : public NSObject {
public:
    std::string className() const override { return "AVAudioMixInputParameters"; }
    int trackID() const { return trackID_; }
    // The volume from the latest ramp point at or before `time` (1 before any).
    float volumeAtTime(const CMTime& time) const;

protected:
    int trackID_ = 0;
    std::vector<std::pair<CMTime, float>> points_;  // sorted by time
};

class AVMutableAudioMixInputParameters : public AVAudioMixInputParameters {
public:
    std::string className() const override { return "AVMutableAudioMixInputParameters"; }
    static std::shared_ptr<AVMutableAudioMixInputParameters> audioMixInputParameters() {
        return std::make_shared<AVMutableAudioMixInputParameters>();
    }
    // For the track's ID (0 without a track).
    static std::shared_ptr<AVMutableAudioMixInputParameters> audioMixInputParametersWithTrack(
        const std::shared_ptr<AVAssetTrack>& track);
    void setTrackID(int trackID) { trackID_ = trackID; }
    // Clamped to 0...1; NaN or an invalid time sets nothing.
    void setVolumeAtTime(float volume, const CMTime& time);
};

class AVAudioMix : public NSObject {
public:
    std::string className() const override { return "AVAudioMix"; }
    const std::vector<std::shared_ptr<AVAudioMixInputParameters>>& inputParameters() const { return inputParameters_; }

protected:
    std::vector<std::shared_ptr<AVAudioMixInputParameters>> inputParameters_;
};

class AVMutableAudioMix : public AVAudioMix {
public:
    std::string className() const override { return "AVMutableAudioMix"; }
    static std::shared_ptr<AVMutableAudioMix> audioMix() { return std::make_shared<AVMutableAudioMix>(); }
    void setInputParameters(std::vector<std::shared_ptr<AVAudioMixInputParameters>> parameters) {
        inputParameters_ = std::move(parameters);
    }
};

// One presentation of an asset. Its header is read once the item becomes a
// player's current item; then, in this order, "duration" changes (from
// indefinite), "status" becomes ready, and "playbackLikelyToKeepUp" becomes
// true. A failed read makes "status" failed with the asset's error; the
// duration stays indefinite. The buffer is never full until the driver
// fills it. Key-value changes ("status", "duration", "playbackLikelyToKeepUp",
// "playbackBufferFull") are announced on the main queue.
class AVPlayerItem : public NSObject, public NSKeyValueCoding {
public:
    explicit AVPlayerItem(std::shared_ptr<AVURLAsset> asset);
    std::string className() const override { return "AVPlayerItem"; }
    // Raises NSInvalidArgumentException without a URL, as the platform does.
    static std::shared_ptr<AVPlayerItem> playerItemWithURL(std::shared_ptr<NSURL> url);
    static std::shared_ptr<AVPlayerItem> playerItemWithAsset(std::shared_ptr<AVURLAsset> asset);

    const std::shared_ptr<AVURLAsset>& asset() const { return asset_; }
    AVPlayerItemStatus status() const { return status_; }
    const std::optional<NSError>& error() const { return error_; }
    CMTime duration() const { return duration_; }
    CMTime currentTime() const;
    // The natural size of the first video track with one; zero before.
    CGSize presentationSize() const;
    bool isPlaybackLikelyToKeepUp() const { return likelyToKeepUp_; }
    bool isPlaybackBufferFull() const { return bufferFull_; }
    const std::shared_ptr<AVAudioMix>& audioMix() const { return audioMix_; }
    void setAudioMix(std::shared_ptr<AVAudioMix> mix) { audioMix_ = std::move(mix); }
    // As the player's seekToTime: (the same clamping).
    void seekToTime(const CMTime& time);

    Value valueForKey(const std::string& key) const override;

private:
    friend class AVPlayer;
    friend class AVPlayerDriver;
    void startLoading();
    void headerRead();
    void setFlag(bool AVPlayerItem::*flag, bool value, const char* key);
    void fail(NSError error);
    std::shared_ptr<AVPlayer> owner() const { return player_.lock(); }
    // Runs a change of the item through its player's change() while it is
    // the player's current item (so time and observers follow), else plainly.
    template <class Change>
    void changing(Change&& change);

    std::shared_ptr<AVURLAsset> asset_;
    std::weak_ptr<AVPlayer> player_;
    AVPlayerItemStatus status_ = AVPlayerItemStatusUnknown;
    std::optional<NSError> error_;
    CMTime duration_ = kCMTimeIndefinite;
    bool likelyToKeepUp_ = false;
    bool bufferFull_ = false;
    bool stalled_ = false;
    bool loadingStarted_ = false;
    bool ended_ = false;      // the end notification went out at the current position
    double position_ = 0;     // seconds, as of the owning player's anchor
    std::shared_ptr<AVAudioMix> audioMix_;
};

// Plays one item at a time on the simulator's clock; nothing is decoded.
//
// The current item's time advances at `rate` (negative rates count as 0)
// while the rate is above 0, the player has not failed, the item is ready and
// the driver has not stalled it. When it reaches the duration, the item's
// AVPlayerItemDidPlayToEndTimeNotification is posted on the main queue, then
// "rate" drops to 0. Periodic time observers hear the time on their queue at
// each multiple of their interval while time advances, and whenever
// advancing starts or stops and after a seek. The player's own "status"
// becomes ready on the main queue soon after it is made.
//
// There is no background audio here: a player that was ever told to play
// pauses (rate 0, announced) when the application enters the background, and
// stays paused on its return until it is told to play again.
//
// Key-value keys: "rate", "status", "currentItem" (which carries dotted
// paths on to the item's keys), each announced when the value changes, on
// the main thread. volume and muted exist from system 7.0: earlier they
// raise NSInvalidArgumentException (an unrecognised selector), so callers
// check respondsToVolume() first.
class AVPlayer : public NSObject, public NSKeyValueCoding {
public:
    AVPlayer();
    ~AVPlayer() override;
    std::string className() const override { return "AVPlayer"; }
    // Raises NSInvalidArgumentException without a URL (an item from none).
    static std::shared_ptr<AVPlayer> playerWithURL(std::shared_ptr<NSURL> url);
    static std::shared_ptr<AVPlayer> playerWithPlayerItem(std::shared_ptr<AVPlayerItem> item);

    AVPlayerStatus status() const { return status_; }
    const std::optional<NSError>& error() const { return error_; }
    float rate() const { return rate_; }
    void setRate(float rate);
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }

    const std::shared_ptr<AVPlayerItem>& currentItem() const { return item_; }
    // The new item starts at its own time; an item of another player is
    // taken from it.
    void replaceCurrentItemWithPlayerItem(std::shared_ptr<AVPlayerItem> item);
    CMTime currentTime() const;
    // Invalid or indefinite times are ignored; times before 0 go to 0, times
    // past a known duration to the duration.
    void seekToTime(const CMTime& time);

    // Whether this system's player has volume and muted (system 7.0 on).
    static bool respondsToVolume();
    float volume() const;
    void setVolume(float volume);  // clamped to 0...1; NaN ignored
    bool isMuted() const;
    void setMuted(bool muted);

    // The interval must be numeric and above 0 (else NSInvalidArgumentException);
    // a null queue means the main queue. The token removes it.
    std::shared_ptr<NSObject> addPeriodicTimeObserverForInterval(const CMTime& interval, dispatch_queue_t queue,
                                                                 std::function<void(CMTime)> block);
    void removeTimeObserver(const std::shared_ptr<NSObject>& observer);

    Value valueForKey(const std::string& key) const override;

private:
    friend class AVPlayerItem;
    friend class AVPlayerDriver;
    struct TimeObserver;

    bool advancing() const;
    // Moves the current item's position up to now.
    void settle();
    // Runs a change, then tells the time observers if advancing started or
    // stopped (or `jumped`) and plans the next tick.
    template <class Change>
    void change(bool jumped, Change&& change);
    void reschedule();
    void tick(std::uint64_t generation, double target);
    void pauseWhenTheApplicationLeaves();
    void notifyObservers();
    void announce(const char* key);
    double durationSeconds() const;

    Device* device_ = nullptr;
    AVPlayerStatus status_ = AVPlayerStatusUnknown;
    std::optional<NSError> error_;
    float rate_ = 0;
    float volume_ = 1;
    bool muted_ = false;
    std::shared_ptr<AVPlayerItem> item_;
    double anchor_ = 0;  // clock reading the item's position was last settled at
    std::uint64_t generation_ = 0;
    std::vector<std::shared_ptr<TimeObserver>> timeObservers_;
    bool watchingTheApplication_ = false;
};

// --- Driver ---
// What the network and the media stack would do to playback.
class AVPlayerDriver {
public:
    // Playback of the item stops for want of data: it is no longer likely to
    // keep up (nor full); resume undoes that.
    static void stall(const std::shared_ptr<AVPlayerItem>& item);
    static void resume(const std::shared_ptr<AVPlayerItem>& item);
    // The item's buffer is full (and so likely to keep up).
    static void fillBuffer(const std::shared_ptr<AVPlayerItem>& item);
    // Status failed (2) with the error, announced at once.
    static void failItem(const std::shared_ptr<AVPlayerItem>& item, NSError error);
    static void failPlayer(const std::shared_ptr<AVPlayer>& player, NSError error);
    // What a track of the current item is heard at now: the player's volume
    // (0 when muted; system 7.0 on) times the item's audio mix for the track.
    static float audibleVolume(const std::shared_ptr<AVPlayer>& player, int trackID);
    // Registered periodic time observers.
    static std::size_t timeObserverCount(const std::shared_ptr<AVPlayer>& player);
};
