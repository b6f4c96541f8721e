/*
 * Sends HTTP pings and keeps the ones that must get through in the user defaults until an answer
 * confirms them. A ping with a retry group is stored first, then sent, and its entry goes away
 * only on success, so a failure leaves it for the retry pass. That pass walks the stored groups,
 * spends one attempt per entry and sends again through the same ping method. The set of URLs in
 * flight, the scheduler and the stored groups are all handled on one lock queue, and their order
 * relies on that queue.
 */
#include "ads/measurement/GADPinger.h"

#include <cmath>

#include "ads/foundation/GADScheduler.h"
#include "ads/measurement/GADPingConnection.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Device.h"

namespace {

std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }

// Only an absent value falls back: a stored 0 is used as 0, which as the maximum means that no
// entry is ever stored.
long integerSetting(const char* key, long fallback) {
    Value v = defaults()->objectForKey(key);
    return v.isNull() ? fallback : static_cast<long>(v.integerValue());
}

// Stored as text (a number's text counts too); a value that is not a
// positive number of seconds would make the timer spin, so it counts as absent.
double intervalSetting(const char* key, double fallback, bool mustBePositive) {
    Value v = defaults()->objectForKey(key);
    if (v.isNull()) return fallback;
    double seconds = valueconv::stringDoubleValue(v.stringValue());
    if (mustBePositive && (!std::isfinite(seconds) || seconds <= 0)) return fallback;
    return seconds;
}

// The group's stored dictionary; an entry of another kind reads as none.
Dictionary storedGroup(const std::string& groupKey) {
    Value v = defaults()->objectForKey(groupKey);
    // The pointer leads into the local value, so the group is returned as a copy that the caller
    // may change freely; nothing is saved until it is set again.
    const Dictionary* group = v.dictionary();
    return group ? *group : Dictionary{};
}

}  // namespace

// Both limits are read once here, so later changes to these defaults do not reach an existing
// pinger. Without settings a group holds up to 10 entries and each entry starts with 3 attempts.
GADPinger::GADPinger()
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.pinger")),
      maximumRetryURLCount_(integerSetting(kGADPingerMaximumRetryURLCountKey, 10)),
      URLRetryCount_(integerSetting(kGADPingerURLTimeToLiveKey, 3)) {}

std::shared_ptr<GADPinger> GADPinger::sharedInstance() {
    return Device::require("GADPinger").shared<GADPinger>();
}

void GADPinger::pingURLString(const std::string& urlString, const dispatch_queue_t& queue,
                              std::function<void(bool)> completionBlock) {
    // The result is always queued, never called inline, so a caller finishes its own work on the
    // queue before its block runs, even for a URL refused at once.
    auto report = [queue, completionBlock](bool success) {
        if (!queue || !completionBlock) return;
        dispatch_async(queue, [completionBlock, success] { completionBlock(success); });
    };
    auto url = urlString.empty() ? nullptr : NSURL::URLWithString(urlString);
    if (!url) {
        report(false);
        return;
    }
    auto self = this->self<GADPinger>();
    dispatch_async(lockQueue_, [self, urlString, url, report] {
        // Marked before the send, so a retry pass that runs on this queue meanwhile leaves the URL
        // alone.
        self->pingedURLs_.insert(urlString);
        GADSendPing(
            NSURLRequest::requestWithURL(url), NSOperationQueue::mainQueue(),
            [self, urlString, report](std::shared_ptr<NSURLResponse> response, std::optional<NSError> error) {
                auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
                // A load without an HTTP response fails too. 204 is a success, while 304 is not.
                bool success = !error && http && http->statusCode() >= 200 && http->statusCode() <= 299;
                // The answer arrives on the main queue, but the set belongs to the lock queue. The
                // mark is erased before the report is queued, so the block runs after that.
                dispatch_async(self->lockQueue_, [self, urlString, report, success] {
                    self->pingedURLs_.erase(urlString);
                    report(success);
                });
            });
    });
}

void GADPinger::pingWithRetryGroupKey(const std::optional<std::string>& groupKey, const std::shared_ptr<NSURL>& url,
                                      const std::optional<std::string>& retryURLString) {
    if (!groupKey || !url || !retryURLString) return;
    auto self = this->self<GADPinger>();
    std::string group = *groupKey, retry = *retryURLString;
    dispatch_async(lockQueue_, [self, group, url, retry] {
        // Stored before the ping goes out, so the entry is already there if the process ends
        // during the request. The result is asked for on the lock queue because the removal needs
        // it.
        self->store(retry, group);
        self->pingURLString(url->absoluteString(), self->lockQueue_, [self, group, retry](bool success) {
            if (success) self->remove(retry, group);
        });
    });
}

void GADPinger::onLockQueue(const std::function<void()>& work) {
    // Store and remove read, change and write the whole group: they must not
    // interleave with a retry pass, or an entry stored meanwhile is lost.
    if (DispatchQueue::current() == lockQueue_.get()) {
        // Waiting on the queue that is already running this code would deadlock.
        work();
    } else {
        dispatch_sync(lockQueue_, work);
    }
}

void GADPinger::storeRetryURLString(const std::optional<std::string>& retryURLString,
                                    const std::optional<std::string>& groupKey) {
    if (!retryURLString || !groupKey) return;
    // Capturing by reference holds because the call returns only after the work has run.
    onLockQueue([&] { store(*retryURLString, *groupKey); });
}

void GADPinger::removeRetryURLString(const std::optional<std::string>& retryURLString,
                                     const std::optional<std::string>& groupKey) {
    if (!retryURLString || !groupKey) return;
    onLockQueue([&] { remove(*retryURLString, *groupKey); });
}

void GADPinger::store(const std::string& retryURLString, const std::string& groupKey) {
    auto d = defaults();
    Value storedKeys = d->objectForKey(kGADPingerRetryGroupKeysKey);
    Array keys = storedKeys.array() ? *storedKeys.array() : Array{};
    bool known = false;
    for (const auto& k : keys) known |= k.isString() && *k.string() == groupKey;
    // The list of group keys is how the retry pass finds the groups. A key is listed once, even
    // when its group turns out to be full.
    if (!known) keys.push_back(Value(groupKey));
    d->setObject(Value(keys), kGADPingerRetryGroupKeysKey);

    Dictionary group = storedGroup(groupKey);
    // Unsigned on purpose: a negative maximum sets no limit.
    if (group.size() < static_cast<unsigned long>(maximumRetryURLCount_) && !group.count(retryURLString)) {
        // A URL already in the group keeps its remaining count; storing it again does not refill
        // it.
        group[retryURLString] = Value(Dictionary{{kGADPingerRetryCountKey, Value(URLRetryCount_)}});
        d->setObject(Value(group), groupKey);
    }
}

void GADPinger::remove(const std::string& retryURLString, const std::string& groupKey) {
    Value stored = defaults()->objectForKey(groupKey);
    if (!stored.dictionary()) return;
    Dictionary group = *stored.dictionary();
    // An emptied group stays stored as an empty dictionary, with its key still listed.
    group.erase(retryURLString);
    defaults()->setObject(Value(group), groupKey);
}

void GADPinger::pingRetryURLs() {
    auto d = defaults();
    Value storedKeys = d->objectForKey(kGADPingerRetryGroupKeysKey);
    if (!storedKeys.array()) return;
    auto self = this->self<GADPinger>();
    for (const auto& key : *storedKeys.array()) {
        if (!key.isString()) continue;
        const std::string groupKey = *key.string();
        Value stored = d->objectForKey(groupKey);
        if (!stored.dictionary()) continue;
        // Built afresh: an entry that is not copied here is gone once the group is saved below.
        Dictionary next;
        for (const auto& [retryURL, entry] : *stored.dictionary()) {
            if (pingedURLs_.count(retryURL)) {
                // Still in flight, so it is kept without spending an attempt.
                next[retryURL] = entry;
                continue;
            }
            if (!entry.dictionary()) continue;  // not an entry: dropped
            std::int64_t count = entry[kGADPingerRetryCountKey].integerValue();
            if (count <= 0) continue;
            // The attempt is spent before its result is known. A count of 3 is saved as 2, 1 and 0
            // over three passes, each with a ping; the fourth pass reads 0 and drops the entry.
            next[retryURL] = Value(Dictionary{{kGADPingerRetryCountKey, Value(count - 1)}});
            std::string retry = retryURL;
            pingURLString(retry, lockQueue_, [self, retry, groupKey](bool success) {
                if (success) self->remove(retry, groupKey);
            });
        }
        // The pings above are only queued behind this pass, so their removals work on the group
        // saved here and are not overwritten by it.
        d->setObject(Value(next), groupKey);
    }
}

void GADPinger::start() {
    double interval = intervalSetting(kGADPingerPingIntervalKey, 60.0, true);
    double first = intervalSetting(kGADPingerFirstPingIntervalKey, 3.0, false);
    std::weak_ptr<GADPinger> weak = weakSelf<GADPinger>();
    auto lockQueue = lockQueue_;
    // The closures hold the pinger weakly, so waiting timers do not keep it alive. The scheduler
    // is made once and keeps the interval of the first start.
    dispatch_async(lockQueue_, [weak, interval, first, lockQueue] {
        auto self = weak.lock();
        if (!self) return;
        bool created = false;
        if (!self->scheduler_) {
            self->scheduler_ = GADScheduler::create(interval);
            created = true;
        }
        auto scheduler = self->scheduler_;
        dispatch_async(dispatch_get_main_queue(), [weak, scheduler, created, lockQueue] {
            // The pass is registered only with a new scheduler; a second start would otherwise run
            // it twice per tick.
            if (created) {
                scheduler->taskIDScheduledOnQueueBlock(lockQueue, [weak] {
                    if (auto pinger = weak.lock()) pinger->pingRetryURLs();
                });
            }
            scheduler->start();
        });
        // With the defaults, 3 < 60, a pass runs after 3 seconds instead of waiting for the first
        // tick. A first interval of 60 or more adds no early pass.
        if (first < interval) {
            dispatch_after(first, lockQueue, [weak] {
                if (auto pinger = weak.lock()) pinger->pingRetryURLs();
            });
        }
    });
}
