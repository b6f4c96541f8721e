/*
 * Holds statistic values that threads change through closures on one serial queue, and tells a
 * delegate about changes that ask for it. Each setter wraps its work and passes it to a common
 * dispatcher, which drops it once the dictionary is frozen and otherwise runs it and may queue a
 * notification. Many changes can share one notification, which is handed to the delegate's own
 * queue. Finishing freezes the values, waits for the notifications under way and then releases the
 * delegate.
 */
#include "ads/measurement/GADStatisticDictionary.h"

#include <cstdio>

#include "platform/foundation/NSJSONSerialization.h"

std::shared_ptr<GADStatisticDictionary> GADStatisticDictionary::create(
    const std::string& queueLabel, std::weak_ptr<GADStatisticDictionaryDelegate> delegate) {
    return std::make_shared<GADStatisticDictionary>(queueLabel, std::move(delegate));
}

GADStatisticDictionary::GADStatisticDictionary(const std::string& queueLabel,
                                               std::weak_ptr<GADStatisticDictionaryDelegate> delegate)
    : delegate_(std::move(delegate)), serialQueue_(dispatch_queue_create(queueLabel)) {}

std::shared_ptr<GADStatisticDictionaryDelegate> GADStatisticDictionary::delegate() const {
    // The delegate has its own mutex rather than the serial queue, because it is also read from
    // closures running on that queue, where waiting for it would deadlock.
    std::lock_guard<std::mutex> lock(delegateLock_);
    return delegate_.lock();
}

void GADStatisticDictionary::setDelegate(std::weak_ptr<GADStatisticDictionaryDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateLock_);
    delegate_ = std::move(delegate);
}

void GADStatisticDictionary::dispatchAsyncShouldNotifyDelegate(bool notify, std::function<void()> change) {
    // The queued change holds the dictionary, as a queued block would.
    auto self = this->self<GADStatisticDictionary>();
    dispatch_async(serialQueue_, [self, notify, change = std::move(change)] {
        // Checked when the change runs, not when it is queued: changes queued ahead of the freeze
        // still apply.
        if (!self->allowDictionaryModification_) return;
        change();
        // The request counts even if the change left the values as they were, as an overflowing
        // addition does.
        if (notify && !self->hasEnqueuedNotificationBlock_) self->enqueueNotificationBlock();
    });
}

void GADStatisticDictionary::enqueueNotificationBlock() {
    hasEnqueuedNotificationBlock_ = true;
    auto self = this->self<GADStatisticDictionary>();
    // Queued behind the changes already waiting. If three notifying changes wait, the first queues
    // this closure, the other two find the flag set, and the delegate is called once.
    dispatch_async(serialQueue_, [self] {
        // Cleared before the hand-over, so a change that runs after this closure queues a
        // notification of its own.
        self->hasEnqueuedNotificationBlock_ = false;
        auto delegate = self->delegate();
        dispatch_queue_t queue = delegate ? delegate->notificationQueue() : nullptr;
        if (!queue) return;
        dispatch_async(queue, [self] {
            // Looked up again, since the delegate may have been replaced or destroyed while the
            // call waited on its queue.
            if (auto d = self->delegate()) d->didUpdateStatisticDictionary(self);
        });
    });
}

void GADStatisticDictionary::setObjectForKeyShouldNotifyDelegate(const Value& object, const std::string& key,
                                                                 bool notify) {
    dispatchAsyncShouldNotifyDelegate(notify, [this, object, key] {
        // Any set, even of null, ends the key's growable state. An array stored this way is left
        // alone by later appends, while a removed key can start a new one.
        growableArrays_.erase(key);
        if (object.isNull()) {
            statistics_.erase(key);
        } else {
            statistics_[key] = object;
        }
    });
}

Value GADStatisticDictionary::objectForKeyedSubscript(const std::string& key) {
    Value result;
    dispatch_sync(serialQueue_, [&] {
        auto it = statistics_.find(key);
        if (it != statistics_.end()) result = it->second;
    });
    return result;
}

void GADStatisticDictionary::addDecimalNumberToNumberForKeyShouldNotifyDelegate(std::int64_t number,
                                                                               const std::string& key, bool notify) {
    dispatchAsyncShouldNotifyDelegate(notify, [this, number, key] {
        auto it = statistics_.find(key);
        std::int64_t current = 0;
        if (it != statistics_.end()) {
            const Value& v = it->second;
            if (v.type() == Value::Type::Int) {
                current = v.integerValue();
            } else if (v.type() == Value::Type::UInt && v.unsignedIntegerValue() <= INT64_MAX) {
                // An unsigned value that fits is counted on as a signed one: unsigned 5 plus -1 is
                // stored as signed 4. Larger ones are left as they are.
                current = static_cast<std::int64_t>(v.unsignedIntegerValue());
            } else {
                return;
            }
        }
        // The whole addition is dropped, not cut to the limit: a counter 2 below the maximum stays
        // there when 5 is added.
        std::int64_t sum;
        // A counter at the end of its range stays there rather than wrapping.
        if (__builtin_add_overflow(current, number, &sum)) return;
        statistics_[key] = Value(sum);
    });
}

void GADStatisticDictionary::addObjectToArrayWithKeyShouldNotifyDelegate(const Value& object, const std::string& key,
                                                                        bool notify) {
    dispatchAsyncShouldNotifyDelegate(notify, [this, object, key] {
        auto it = statistics_.find(key);
        if (it == statistics_.end()) {
            statistics_[key] = Value(Array{object});
            growableArrays_.insert(key);
            return;
        }
        if (!growableArrays_.count(key)) return;
        if (Array* array = it->second.mutableArray()) array->push_back(object);
    });
}

Dictionary GADStatisticDictionary::dictionary() {
    Dictionary snapshot;
    dispatch_sync(serialQueue_, [&] { snapshot = statistics_; });
    return snapshot;
}

bool GADStatisticDictionary::allowDictionaryModification() {
    bool allowed = false;
    dispatch_sync(serialQueue_, [&] { allowed = allowDictionaryModification_; });
    return allowed;
}

void GADStatisticDictionary::didFinishModifying() {
    // The freeze waits for the changes queued before it. The last of them may have queued a
    // notification closure behind the freeze, so the second wait is a separate block that runs
    // after it. The caller must not be on the delegate's queue, as this waits for that one too.
    dispatch_sync(serialQueue_, [&] { allowDictionaryModification_ = false; });
    dispatch_sync(serialQueue_, [&] {
        auto d = delegate();
        dispatch_queue_t queue = d ? d->notificationQueue() : nullptr;
        // Every notification already handed to the delegate's queue is
        // delivered before the delegate is let go.
        if (queue) dispatch_sync(queue, [] {});
    });
    setDelegate({});
}

std::string GADStatisticDictionary::description() const {
    // The cast is needed because taking a snapshot waits on the serial queue and is not a const
    // method.
    Dictionary snapshot = const_cast<GADStatisticDictionary*>(this)->dictionary();
    char head[64];
    std::snprintf(head, sizeof head, ": %p>\nqueue: ", static_cast<const void*>(this));
    std::string text = "<" + className() + head + serialQueue_->label() + "\nstatistics: ";
    if (auto json = NSJSONSerialization::dataWithJSONObject(Value(snapshot), NSJSONWritingPrettyPrinted)) {
        return text + std::string(json->begin(), json->end());
    }
    // Values that cannot be written as JSON are shown in their own description instead.
    return text + Value(snapshot).description();
}
