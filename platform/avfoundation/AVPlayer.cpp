/*
 * Simulates playback as arithmetic on a clock: an item's position is a stored number of seconds
 * plus the rate times the clock time since the player's anchor. Requests that start, stop or move
 * a current item go through AVPlayer::change(), which settles the position under the old state,
 * applies the change, tells the time observers and plans the next tick(). A tick fires periodic
 * observers or handles the end. The asset's header callback makes an item ready, and
 * AVPlayerDriver injects stalls and failures. Players and items must be owned by shared_ptr, since
 * they hand out weak references and announce changes through shared_from_this().
 */
#include "platform/avfoundation/AVPlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/avfoundation/AVAsset.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"

namespace {
// Item times are kept in seconds; the times handed out use this timescale.
constexpr CMTimeScale kPlayerTimescale = 1000000000;
// Below this, two positions are the same instant (float noise of the clock).
constexpr double kSameInstant = 1e-9;

CMTime playerTime(double seconds) { return CMTimeMakeWithSeconds(seconds, kPlayerTimescale); }
}  // namespace

// --- Audio mix ---

float AVAudioMixInputParameters::volumeAtTime(const CMTime& time) const {
    // The volume is a step function with no interpolation: with points (0 s, 1.0) and (5 s, 0.2),
    // 3 s gives 1.0 and 5 s gives 0.2. Stopping at the first later point relies on points_ being
    // sorted.
    float volume = 1.0f;
    for (const auto& [at, v] : points_) {
        if (CMTimeCompare(at, time) > 0) break;
        volume = v;
    }
    return volume;
}

std::shared_ptr<AVMutableAudioMixInputParameters> AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(
    const std::shared_ptr<AVAssetTrack>& track) {
    auto parameters = audioMixInputParameters();
    if (track) parameters->setTrackID(track->trackID());
    return parameters;
}

void AVMutableAudioMixInputParameters::setVolumeAtTime(float volume, const CMTime& time) {
    if (std::isnan(volume) || !CMTIME_IS_NUMERIC(time)) return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    // Finds the first point not before the time, which is both the slot that keeps points_ sorted
    // and the only place an equal time can be. Setting the same time twice therefore replaces the
    // volume instead of adding a second point.
    auto it = std::find_if(points_.begin(), points_.end(),
                           [&](const auto& p) { return CMTimeCompare(p.first, time) >= 0; });
    if (it != points_.end() && CMTimeCompare(it->first, time) == 0) {
        it->second = volume;
    } else {
        points_.insert(it, {time, volume});
    }
}

// --- Item ---

AVPlayerItem::AVPlayerItem(std::shared_ptr<AVURLAsset> asset) : asset_(std::move(asset)) {}

std::shared_ptr<AVPlayerItem> AVPlayerItem::playerItemWithURL(std::shared_ptr<NSURL> url) {
    if (!url) throw NSException("NSInvalidArgumentException", "AVPlayerItem: cannot initialize with a nil URL");
    return playerItemWithAsset(AVURLAsset::URLAssetWithURL(std::move(url)));
}

std::shared_ptr<AVPlayerItem> AVPlayerItem::playerItemWithAsset(std::shared_ptr<AVURLAsset> asset) {
    if (!asset) throw NSException("NSInvalidArgumentException", "AVPlayerItem: cannot initialize with a nil asset");
    return std::make_shared<AVPlayerItem>(std::move(asset));
}

// While the item is current its stored position may lag behind the clock, so the player, which
// adds the running time, is asked. Otherwise the stored position is exact.
CMTime AVPlayerItem::currentTime() const {
    if (auto player = owner(); player && player->item_.get() == this) return player->currentTime();
    return playerTime(position_);
}

CGSize AVPlayerItem::presentationSize() const {
    for (const auto& track : asset_->tracksWithMediaType(AVMediaTypeVideo)) {
        // One positive side is enough here, while AVPlayerLayer::videoRect() asks for both.
        if (track->naturalSize().width > 0 || track->naturalSize().height > 0) return track->naturalSize();
    }
    return CGSizeZero;
}

void AVPlayerItem::seekToTime(const CMTime& time) {
    if (auto player = owner(); player && player->item_.get() == this) {
        player->seekToTime(time);
        return;
    }
    // A current item has already been handed to its player, so this part serves an item that is
    // detached. With the duration still unknown there is no upper limit yet: a seek to 100 s is
    // stored as it is, and headerRead() cuts it to 30 if the asset turns out to last 30 s.
    if (!CMTIME_IS_VALID(time) || CMTIME_IS_INDEFINITE(time)) return;
    double seconds = std::max(0.0, CMTimeGetSeconds(time));
    if (CMTIME_IS_NUMERIC(duration_)) seconds = std::min(seconds, CMTimeGetSeconds(duration_));
    if (std::isinf(seconds)) return;  // past an unknown end: nowhere to go
    position_ = seconds;
    // Clearing this lets time advance again after the end was reached.
    ended_ = false;
}

Value AVPlayerItem::valueForKey(const std::string& key) const {
    if (key == "status") return Value(static_cast<long>(status_));
    if (key == "duration") return Value(CMTimeGetSeconds(duration_));
    if (key == "playbackLikelyToKeepUp") return Value(likelyToKeepUp_);
    if (key == "playbackBufferFull") return Value(bufferFull_);
    return Value();
}

void AVPlayerItem::startLoading() {
    // The flag is never cleared, so an item moved from player to player asks for its header once.
    // The callback holds the item weakly and does nothing if it has gone by then.
    if (loadingStarted_) return;
    loadingStarted_ = true;
    std::weak_ptr<AVPlayerItem> weak = weakSelf<AVPlayerItem>();
    asset_->loadHeader([weak] {
        if (auto self = weak.lock()) self->headerRead();
    });
}

void AVPlayerItem::headerRead() {
    // An item that the driver failed while its header was loading stays failed when the load
    // completes.
    if (status_ != AVPlayerItemStatusUnknown) return;
    if (asset_->loadState() != AVURLAsset::LoadState::Loaded) {
        fail(asset_->loadError().value_or(NSError::make(AVFoundationErrorDomain, AVErrorUnknown)));
        return;
    }
    changing([this] {
        // The duration is set before the status, so whoever hears "status" become ready can
        // already read it.
        duration_ = asset_->duration();
        position_ = std::min(position_, CMTimeGetSeconds(duration_));
        NSDidChangeValueForKey(shared_from_this(), "duration");
        status_ = AVPlayerItemStatusReadyToPlay;
        NSDidChangeValueForKey(shared_from_this(), "status");
        // An item stalled before its header arrived stays unlikely to keep up;
        // AVPlayerDriver::resume() raises the flag later.
        if (!stalled_) setFlag(&AVPlayerItem::likelyToKeepUp_, true, "playbackLikelyToKeepUp");
    });
}

void AVPlayerItem::setFlag(bool AVPlayerItem::*flag, bool value, const char* key) {
    if (this->*flag == value) return;
    this->*flag = value;
    NSDidChangeValueForKey(shared_from_this(), key);
}

void AVPlayerItem::fail(NSError error) {
    // The first error is kept, and a second failure announces nothing.
    if (status_ == AVPlayerItemStatusFailed) return;
    changing([this, &error] {
        // Stored before the status is announced, so that an observer of "status" finds the error
        // in place.
        error_ = std::move(error);
        status_ = AVPlayerItemStatusFailed;
        NSDidChangeValueForKey(shared_from_this(), "status");
    });
}

// --- Player ---

struct AVPlayer::TimeObserver : NSObject {
    std::string className() const override { return "AVPeriodicTimebaseObserver"; }
    double interval = 0;  // seconds
    dispatch_queue_t queue;
    std::function<void(CMTime)> block;
};

AVPlayer::AVPlayer() : device_(&Device::require("AVPlayer")) { anchor_ = device_->simulator().now(); }

AVPlayer::~AVPlayer() = default;

std::shared_ptr<AVPlayer> AVPlayer::playerWithURL(std::shared_ptr<NSURL> url) {
    return playerWithPlayerItem(AVPlayerItem::playerItemWithURL(std::move(url)));
}

std::shared_ptr<AVPlayer> AVPlayer::playerWithPlayerItem(std::shared_ptr<AVPlayerItem> item) {
    auto player = std::make_shared<AVPlayer>();
    player->replaceCurrentItemWithPlayerItem(std::move(item));
    std::weak_ptr<AVPlayer> weak = player;
    // Readiness is queued, so the caller gets a player whose status is still unknown and can start
    // observing before it changes. A player that failed in the meantime is left alone. Time does
    // not wait for this: advancing() only rules out the failed status.
    dispatch_async(player->device_->mainQueue(), [weak] {
        auto self = weak.lock();
        if (!self || self->status_ != AVPlayerStatusUnknown) return;
        self->change(false, [&] {
            self->status_ = AVPlayerStatusReadyToPlay;
            self->announce("status");
        });
    });
    return player;
}

double AVPlayer::durationSeconds() const {
    // Infinity stands for an unknown duration, which turns each std::min against it into no limit
    // at all.
    if (!item_ || !CMTIME_IS_NUMERIC(item_->duration_)) return std::numeric_limits<double>::infinity();
    return CMTimeGetSeconds(item_->duration_);
}

bool AVPlayer::advancing() const {
    return rate_ > 0 && status_ != AVPlayerStatusFailed && item_ && item_->status_ == AVPlayerItemStatusReadyToPlay &&
           !item_->stalled_ && !item_->ended_;
}

// With position 10, rate 2 and an anchor of 100, a clock reading of 103 gives position 16. The
// anchor moves even when time stands still; otherwise a pause would be added to the position once
// playback went on.
void AVPlayer::settle() {
    const double now = device_->simulator().now();
    if (advancing()) item_->position_ = std::min(durationSeconds(), item_->position_ + rate_ * (now - anchor_));
    anchor_ = now;
}

template <class Change>
void AVPlayer::change(bool jumped, Change&& change) {
    // Keeps the player alive until the end, even if something called during the change drops the
    // last outside reference.
    auto keep = self<AVPlayer>();
    // Must run before the change, since the time gone by belongs to the old rate, item and stall
    // state. Going from rate 1 to 2 after 4 s has to count those 4 s at rate 1.
    settle();
    const bool before = advancing();
    change();
    settle();
    if (jumped || before != advancing()) notifyObservers();
    reschedule();
}

template <class Change>
void AVPlayerItem::changing(Change&& change) {
    if (auto player = owner(); player && player->item_.get() == this) {
        player->change(false, std::forward<Change>(change));
    } else {
        change();
    }
}

void AVPlayer::reschedule() {
    // Each plan outdates the earlier ones: delayed blocks are not cancelled, but tick() ignores a
    // block whose generation is no longer current.
    const std::uint64_t generation = ++generation_;
    if (!advancing()) return;
    const double position = item_->position_;
    double target = durationSeconds();
    for (const auto& o : timeObservers_) {
        // Next multiple strictly after the position: with interval 0.5, position 1.2 gives
        // floor(2.4) + 1 = 3, so 1.5. The small addition makes a position a hair below 1.5 count
        // as 1.5 and yield 2.0, not the same boundary again.
        const double next = (std::floor(position / o->interval + kSameInstant) + 1) * o->interval;
        target = std::min(target, next);
    }
    if (std::isinf(target)) return;
    std::weak_ptr<AVPlayer> weak = weakSelf<AVPlayer>();
    // Item seconds become clock seconds by dividing by the rate: from 1.2 to 1.5 at rate 2 takes
    // 0.15 s. The rate is above 0 here because advancing() held.
    dispatch_after(std::max(0.0, (target - position) / rate_), device_->mainQueue(), [weak, generation, target] {
        if (auto self = weak.lock()) self->tick(generation, target);
    });
}

void AVPlayer::tick(std::uint64_t generation, double target) {
    if (generation != generation_ || !advancing()) return;
    auto keep = self<AVPlayer>();
    anchor_ = device_->simulator().now();
    item_->position_ = target;  // exactly the boundary, free of the clock's rounding
    if (target >= durationSeconds()) {
        // A copy, so the notification still has its item if a listener replaces the current one.
        auto item = item_;
        // Set first, so advancing() is already false and currentTime() reports exactly the
        // duration to the observers.
        item->ended_ = true;
        notifyObservers();
        NSNotificationCenter::defaultCenter().postNotificationName(AVPlayerItemDidPlayToEndTimeNotification, item);
        if (rate_ != 0) {
            rate_ = 0;
            announce("rate");
        }
        // Drops any tick planned while the end was being announced.
        ++generation_;
        return;
    }
    for (const auto& o : timeObservers_) {
        const double ratio = target / o->interval;
        // Only observers whose interval divides the target are due: at 1.5 an interval of 0.5
        // gives ratio 3 and fires, an interval of 1 gives 1.5 and does not. The tolerance grows
        // with the ratio, as rounding errors do.
        if (std::abs(ratio - std::nearbyint(ratio)) < kSameInstant * std::max(1.0, ratio)) {
            dispatch_async(o->queue, [block = o->block, time = playerTime(target)] { block(time); });
        }
    }
    reschedule();
}

void AVPlayer::notifyObservers() {
    const CMTime now = currentTime();
    for (const auto& o : timeObservers_) {
        // The block is copied into the queue, so a call already queued still runs after its
        // observer is removed.
        dispatch_async(o->queue, [block = o->block, now] { block(now); });
    }
}

void AVPlayer::announce(const char* key) { NSDidChangeValueForKey(shared_from_this(), key); }

void AVPlayer::setRate(float rate) {
    if (std::isnan(rate)) return;
    rate = std::max(0.0f, rate);
    // Calling play() while already at rate 1 announces nothing and plans nothing.
    if (rate == rate_) return;
    if (rate > 0) pauseWhenTheApplicationLeaves();
    change(false, [&] {
        // After the end, playing again stays there until a seek.
        rate_ = rate;
        announce("rate");
    });
}

void AVPlayer::pauseWhenTheApplicationLeaves() {
    if (watchingTheApplication_) return;
    watchingTheApplication_ = true;
    // The centre holds the player weakly, so a player that is let go takes
    // its entry with it.
    std::weak_ptr<AVPlayer> weak = weakSelf<AVPlayer>();
    device_->notificationCenter().addObserver(
        shared_from_this(),
        [weak](const NSNotification&) {
            if (auto self = weak.lock()) self->pause();
        },
        UIApplicationDidEnterBackgroundNotification);
}

void AVPlayer::replaceCurrentItemWithPlayerItem(std::shared_ptr<AVPlayerItem> item) {
    if (item == item_) return;
    if (item) {
        // Taking the item from its other player settles its position there first, so an item that
        // had played 3 s goes on from 3 s here.
        if (auto other = item->owner(); other && other.get() != this) other->replaceCurrentItemWithPlayerItem(nullptr);
    }
    // Counts as a jump, so observers hear the new item's time even when paused. The old item is
    // settled before its link to the player is cut.
    change(true, [&] {
        if (item_) item_->player_.reset();
        item_ = std::move(item);
        if (item_) item_->player_ = weakSelf<AVPlayer>();
        announce("currentItem");
    });
    // Comes after the link is made, so that headerRead() finds the player and its change can start
    // time advancing.
    if (item_) item_->startLoading();
}

CMTime AVPlayer::currentTime() const {
    if (!item_) return kCMTimeZero;
    double position = item_->position_;
    if (advancing()) position = std::min(durationSeconds(), position + rate_ * (device_->simulator().now() - anchor_));
    return playerTime(position);
}

void AVPlayer::seekToTime(const CMTime& time) {
    if (!item_ || !CMTIME_IS_VALID(time) || CMTIME_IS_INDEFINITE(time)) return;
    change(true, [&] {
        double seconds = std::max(0.0, CMTimeGetSeconds(time));
        seconds = std::min(seconds, durationSeconds());
        // An infinite time goes to the end when the duration is known; without one the position
        // stays, though observers are still told.
        if (std::isinf(seconds)) return;
        item_->position_ = seconds;
        item_->ended_ = false;
    });
}

bool AVPlayer::respondsToVolume() { return Device::require("AVPlayer").facts().systemVersionAtLeast(7); }

namespace {
[[noreturn]] void unrecognised(const char* selector) {
    throw NSException("NSInvalidArgumentException",
                      std::string("-[AVPlayer ") + selector + "]: unrecognized selector sent to instance");
}
}  // namespace

float AVPlayer::volume() const {
    if (!respondsToVolume()) unrecognised("volume");
    return volume_;
}

void AVPlayer::setVolume(float volume) {
    if (!respondsToVolume()) unrecognised("setVolume:");
    if (!std::isnan(volume)) volume_ = std::clamp(volume, 0.0f, 1.0f);
}

bool AVPlayer::isMuted() const {
    if (!respondsToVolume()) unrecognised("isMuted");
    return muted_;
}

void AVPlayer::setMuted(bool muted) {
    if (!respondsToVolume()) unrecognised("setMuted:");
    muted_ = muted;
}

std::shared_ptr<NSObject> AVPlayer::addPeriodicTimeObserverForInterval(const CMTime& interval, dispatch_queue_t queue,
                                                                       std::function<void(CMTime)> block) {
    const double seconds = CMTimeGetSeconds(interval);
    // Written as a negated comparison so that NaN is refused too.
    if (!CMTIME_IS_NUMERIC(interval) || !(seconds > 0) || !block) {
        throw NSException("NSInvalidArgumentException",
                          "-[AVPlayer addPeriodicTimeObserverForInterval:queue:usingBlock:] invalid interval");
    }
    auto observer = std::make_shared<TimeObserver>();
    observer->interval = seconds;
    observer->queue = queue ? std::move(queue) : device_->mainQueue();
    observer->block = std::move(block);
    // Registering does not call the block by itself; it replans the tick, which may now come
    // sooner for the new interval.
    change(false, [&] { timeObservers_.push_back(observer); });
    return observer;
}

void AVPlayer::removeTimeObserver(const std::shared_ptr<NSObject>& observer) {
    // A null or unknown token removes nothing.
    change(false, [&] {
        timeObservers_.erase(std::remove_if(timeObservers_.begin(), timeObservers_.end(),
                                            [&](const auto& o) { return o == observer; }),
                             timeObservers_.end());
    });
}

Value AVPlayer::valueForKey(const std::string& key) const {
    if (key == "rate") return Value(static_cast<double>(rate_));
    if (key == "status") return Value(static_cast<long>(status_));
    if (key == "currentItem") return item_ ? Value(item_) : Value();
    return Value();
}

// --- Driver ---

void AVPlayerDriver::stall(const std::shared_ptr<AVPlayerItem>& item) {
    if (!item) return;
    item->changing([&] {
        // Stops advancing(), so the position freezes here. A stall at 4 s that lasts 10 s resumes
        // from 4 s.
        item->stalled_ = true;
        item->setFlag(&AVPlayerItem::bufferFull_, false, "playbackBufferFull");
        item->setFlag(&AVPlayerItem::likelyToKeepUp_, false, "playbackLikelyToKeepUp");
    });
}

void AVPlayerDriver::resume(const std::shared_ptr<AVPlayerItem>& item) {
    if (!item) return;
    item->changing([&] {
        item->stalled_ = false;
        // An item whose header has not been read must not be called likely to keep up yet;
        // headerRead() does that once it is ready.
        if (item->status_ == AVPlayerItemStatusReadyToPlay) {
            item->setFlag(&AVPlayerItem::likelyToKeepUp_, true, "playbackLikelyToKeepUp");
        }
    });
}

void AVPlayerDriver::fillBuffer(const std::shared_ptr<AVPlayerItem>& item) {
    if (!item) return;
    resume(item);
    item->setFlag(&AVPlayerItem::bufferFull_, true, "playbackBufferFull");
}

void AVPlayerDriver::failItem(const std::shared_ptr<AVPlayerItem>& item, NSError error) {
    if (item) item->fail(std::move(error));
}

void AVPlayerDriver::failPlayer(const std::shared_ptr<AVPlayer>& player, NSError error) {
    if (!player || player->status_ == AVPlayerStatusFailed) return;
    player->change(false, [&] {
        player->error_ = std::move(error);
        // Ends advancing() without touching the rate, which keeps its last value.
        player->status_ = AVPlayerStatusFailed;
        player->announce("status");
    });
}

float AVPlayerDriver::audibleVolume(const std::shared_ptr<AVPlayer>& player, int trackID) {
    if (!player) return 0;
    // Reads the fields directly, because volume() and isMuted() raise before system 7.0.
    float volume = player->muted_ ? 0.0f : player->volume_;
    const auto& item = player->item_;
    if (item && item->audioMix_) {
        for (const auto& p : item->audioMix_->inputParameters()) {
            // The first entry for the track decides and later ones are ignored: player volume 0.5
            // with a mix volume of 0.4 gives 0.2.
            if (p && p->trackID() == trackID) {
                volume *= p->volumeAtTime(player->currentTime());
                break;
            }
        }
    }
    return volume;
}

std::size_t AVPlayerDriver::timeObserverCount(const std::shared_ptr<AVPlayer>& player) {
    return player ? player->timeObservers_.size() : 0;
}
