/*
 * Keeps the application-wide request statistics, the list of ad statistics waiting to be sent, and
 * the time an ad click kept the user away. The counters are changed on statisticsSerialQueue_
 * while a request is prepared, which returns a snapshot. The waiting list belongs to
 * notificationSerialQueue_: a sender takes it whole and hands back what it could not send. A click
 * stores its ad, and the next activation takes that ad out and records the pair of times on it.
 */
#include <algorithm>

#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADApplication.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIApplication.h"

void GADApplication::observeApplicationActivity() {
    // The notification centre holds the block, so a weak pointer keeps the registration from
    // extending the application's life.
    std::weak_ptr<GADApplication> weak = self<GADApplication>();
    becomeActiveObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
        UIApplicationDidBecomeActiveNotification, nullptr, NSOperationQueue::mainQueue(),
        [weak](const NSNotification&) {
            if (auto application = weak.lock()) application->didBecomeActive();
        });
}

void GADApplication::didUpdateStatisticDictionary(const std::shared_ptr<GADStatisticDictionary>& dictionary) {
    // Compares pointers, not contents, so a dictionary that changes many times waits in the list
    // once. It takes no queue itself and must run on notificationSerialQueue_, as it does from
    // didNotSendAdStatistics.
    if (std::find(adStatistics_.begin(), adStatistics_.end(), dictionary) == adStatistics_.end())
        adStatistics_.push_back(dictionary);
}

std::vector<std::shared_ptr<GADStatisticDictionary>> GADApplication::pendingAdStatistics() {
    std::vector<std::shared_ptr<GADStatisticDictionary>> taken;
    // Swapping with an empty vector reads and clears the list in one step, so no dictionary is
    // handed to two callers and none added meanwhile is lost. The caller now owns the batch and
    // returns it through didNotSendAdStatistics if sending fails.
    dispatch_sync(notificationSerialQueue_, [&] { taken.swap(adStatistics_); });
    return taken;
}

void GADApplication::didNotSendAdStatistics(const std::vector<std::shared_ptr<GADStatisticDictionary>>& statistics) {
    dispatch_sync(notificationSerialQueue_, [&] {
        for (const auto& d : statistics)
            if (d) didUpdateStatisticDictionary(d);
    });
}

// These four don't switch queues, so that the methods below can call them from inside a task on
// statisticsSerialQueue_. Each passes false, so the change is not announced to the delegate.
void GADApplication::incrementTotalAdRequestCount() { statistics_->incrementNumberForKeyShouldNotifyDelegate("preqs", false); }
void GADApplication::decrementTotalAdRequestCount() { statistics_->decrementNumberForKeyShouldNotifyDelegate("preqs", false); }
void GADApplication::incrementTotalAdClickCount() { statistics_->incrementNumberForKeyShouldNotifyDelegate("pclick", false); }
void GADApplication::incrementSequenceNumber() { statistics_->incrementNumberForKeyShouldNotifyDelegate("seq_num", false); }

Dictionary GADApplication::nextRequestStatisticsDictionaryForSlot(const std::shared_ptr<GADSlot>& slot) {
    Dictionary snapshot;
    dispatch_sync(statisticsSerialQueue_, [&] {
        Value now(GADMonotonicTimeInMilliseconds());
        statistics_->setObjectForKeyedSubscript(now, "currts");
        // Set by the first request and left alone afterwards, while currts moves with each one.
        // timeSinceFirstAdRequestInMilliseconds measures from it.
        if (statistics_->objectForKeyedSubscript("basets").isNull()) statistics_->setObjectForKeyedSubscript(now, "basets");
        incrementSequenceNumber();
        // A null slot counts as one that is not mediating.
        if (slot && slot->isMediating()) {
            decrementTotalAdRequestCount();
        } else {
            incrementTotalAdRequestCount();
        }
        // Taken inside the same task as the updates, so another request can't slip its sequence
        // number into this snapshot.
        snapshot = statistics_->dictionary();
    });
    return snapshot;
}

std::string GADApplication::nextSequenceNumberAsString() {
    std::string text;
    dispatch_sync(statisticsSerialQueue_, [&] {
        incrementSequenceNumber();
        text = statistics_->objectForKeyedSubscript("seq_num").stringValue();
    });
    return text;
}

std::uint64_t GADApplication::timeSinceFirstAdRequestInMilliseconds() {
    Value base = statistics_->objectForKeyedSubscript("basets");
    // Before the first request basets is null, which gives 0.
    if (base.type() != Value::Type::UInt) return 0;
    std::uint64_t now = GADMonotonicTimeInMilliseconds();
    // The values are unsigned, so a base later than now would wrap to a huge number without this
    // test. With base 5000 and now 5750 the result is 750.
    return now > base.unsignedIntegerValue() ? now - base.unsignedIntegerValue() : 0;
}

void GADApplication::willLeaveApplicationDueToClickOnAd(std::shared_ptr<GADAd> ad) {
    auto self = this->self<GADApplication>();
    // Only the latest click is kept; a second one before the return replaces the first.
    dispatch_async(statisticsSerialQueue_, [self, ad = std::move(ad)] { self->backgroundingAd_ = ad; });
}

void GADApplication::didBecomeActive() {
    std::shared_ptr<GADAd> ad;
    // Waits for a click still queued, and empties the member so that one click is matched with one
    // return. A later activation without a click finds null and stops.
    dispatch_sync(statisticsSerialQueue_, [&] { ad.swap(backgroundingAd_); });
    if (!ad) return;
    Value now(GADMonotonicTimeInMilliseconds());
    Value clicked = ad->statistics()->objectForKeyedSubscript("tclickcurr");
    if (clicked.isNull()) return;
    // Appends a pair such as [1000, 4200] for a click at 1000 and a return at 4200. Passing true
    // announces this change, unlike the counters above.
    ad->statistics()->addObjectToArrayWithKeyShouldNotifyDelegate(Value(Array{clicked, now}), "tclick", true);
}
