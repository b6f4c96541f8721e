#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADStatisticDictionary;

// Told, on its own queue, that notifying changes were made; one call covers
// every such change queued before the call's closure began.
class GADStatisticDictionaryDelegate {
public:
    virtual ~GADStatisticDictionaryDelegate() = default;
    // Notifications are dropped while this is null.
    virtual dispatch_queue_t notificationQueue() = 0;
    virtual void didUpdateStatisticDictionary(const std::shared_ptr<GADStatisticDictionary>& dictionary) = 0;
};

// Statistic values that any thread may change. Every change is queued on the
// dictionary's serial queue and returns at once; reads wait on that queue,
// so a thread reads what it wrote. Counters are whole integer numbers,
// timestamps unsigned integers. Snapshots are copies. Once frozen, changes
// are dropped and the delegate is gone. No operation may be called from the
// dictionary's own queue.
class GADStatisticDictionary : public NSObject {
public:
    static constexpr const char* kDefaultQueueLabel = "com.vozodo.rerid.statistics";

    // initWithQueueLabel:delegate: / initWithDelegate: / init
    static std::shared_ptr<GADStatisticDictionary> create(
        const std::string& queueLabel = kDefaultQueueLabel,
        std::weak_ptr<GADStatisticDictionaryDelegate> delegate = {});
    GADStatisticDictionary(const std::string& queueLabel, std::weak_ptr<GADStatisticDictionaryDelegate> delegate);
    std::string className() const override { return "GADStatisticDictionary"; }
    std::string description() const override;

    std::shared_ptr<GADStatisticDictionaryDelegate> delegate() const;
    void setDelegate(std::weak_ptr<GADStatisticDictionaryDelegate> delegate);

    // A null value removes the key.
    void setObjectForKeyShouldNotifyDelegate(const Value& object, const std::string& key, bool notify);
    void setObjectForKeyedSubscript(const Value& object, const std::string& key) {
        setObjectForKeyShouldNotifyDelegate(object, key, false);
    }
    Value objectForKeyedSubscript(const std::string& key);
    // Counters: an absent key counts as 0; a value that is not a counter
    // stays as it is.
    void addDecimalNumberToNumberForKeyShouldNotifyDelegate(std::int64_t number, const std::string& key, bool notify);
    void incrementNumberForKeyShouldNotifyDelegate(const std::string& key, bool notify) {
        addDecimalNumberToNumberForKeyShouldNotifyDelegate(1, key, notify);
    }
    void decrementNumberForKeyShouldNotifyDelegate(const std::string& key, bool notify) {
        addDecimalNumberToNumberForKeyShouldNotifyDelegate(-1, key, notify);
    }
    // Appends to an array this dictionary made by appending (an absent key
    // starts one); an array stored with a set, or any other value, stays.
    void addObjectToArrayWithKeyShouldNotifyDelegate(const Value& object, const std::string& key, bool notify);
    Dictionary dictionary();
    void didFinishModifying();

    bool allowDictionaryModification();
    const dispatch_queue_t& serialQueue() const { return serialQueue_; }

private:
    void dispatchAsyncShouldNotifyDelegate(bool notify, std::function<void()> change);
    void enqueueNotificationBlock();

    Dictionary statistics_;
    // Keys whose array was made here by appending: the only arrays that
    // appends may grow.
    std::set<std::string, std::less<>> growableArrays_;
    bool allowDictionaryModification_ = true;
    bool hasEnqueuedNotificationBlock_ = false;
    mutable std::mutex delegateLock_;
    std::weak_ptr<GADStatisticDictionaryDelegate> delegate_;
    dispatch_queue_t serialQueue_;
};
