#pragma once

#include <memory>
#include <optional>
#include <string>

#include <vector>

#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADAd;
class GADSlot;
class GADSession;
class GADScheduler;
class GADContentQueue;

// The library's application-wide state: the host's version, bundle
// identifier and store metadata; the application-wide statistics with the
// ads' statistics not yet sent; and content fingerprinting.
class GADApplication : public NSObject, public GADStatisticDictionaryDelegate {
public:
    GADApplication();
    ~GADApplication() override;
    std::string className() const override { return "GADApplication"; }
    // The one instance of the device's process.
    static std::shared_ptr<GADApplication> sharedInstance();

    // The host's "CFBundleVersion", "" when it has none.
    const std::string& version() const { return version_; }
    const std::string& mainBundleIdentifier() const { return mainBundleIdentifier_; }

    // The store metadata file beside the documents folder; nullopt without one.
    std::optional<std::string> iTunesMetadataPath() const;
    // That file's dictionary, read once per process; empty when it is missing,
    // unreadable or not a dictionary.
    Dictionary iTunesMetadata();

    // --- Statistics (ads/measurement/GADApplication+Statistics.cpp) ---
    const std::shared_ptr<GADStatisticDictionary>& statistics() const { return statistics_; }
    const std::shared_ptr<GADSession>& currentSession() const { return currentSession_; }
    const dispatch_queue_t& statisticsSerialQueue() const { return statisticsSerialQueue_; }
    const dispatch_queue_t& notificationSerialQueue() const { return notificationSerialQueue_; }
    // As every ad statistics' delegate: the notifying dictionary becomes pending.
    dispatch_queue_t notificationQueue() override { return notificationSerialQueue_; }
    void didUpdateStatisticDictionary(const std::shared_ptr<GADStatisticDictionary>& dictionary) override;
    // Takes the pending ad statistics (the set is emptied).
    std::vector<std::shared_ptr<GADStatisticDictionary>> pendingAdStatistics();
    void didNotSendAdStatistics(const std::vector<std::shared_ptr<GADStatisticDictionary>>& statistics);

    void incrementTotalAdRequestCount();
    void decrementTotalAdRequestCount();
    void incrementTotalAdClickCount();
    void incrementSequenceNumber();
    Dictionary nextRequestStatisticsDictionaryForSlot(const std::shared_ptr<GADSlot>& slot);
    std::string nextSequenceNumberAsString();
    std::uint64_t timeSinceFirstAdRequestInMilliseconds();
    void willLeaveApplicationDueToClickOnAd(std::shared_ptr<GADAd> ad);
    void didBecomeActive();

    // --- Content fingerprinting (ads/measurement/GADApplication+ContentHashing.cpp) ---
    void startContentHashing();
    void stopContentHashing();
    std::optional<std::string> fingerprintWithServedPenaltyDeduction();
    bool isContentHashing() const { return scheduler_ != nullptr; }
    const std::shared_ptr<GADContentQueue>& contentQueue() const { return contentQueue_; }

private:
    // What needs the made object: the did-become-active observation.
    void observeApplicationActivity();
    void runContentWalk(const std::shared_ptr<class GADViewHierarchyTraverser>& traverser,
                        const dispatch_queue_t& serialQueue, const std::weak_ptr<GADContentQueue>& contentQueue);

    std::shared_ptr<GADStatisticDictionary> statistics_;
    std::shared_ptr<GADSession> currentSession_;
    dispatch_queue_t notificationSerialQueue_;
    dispatch_queue_t statisticsSerialQueue_;
    std::vector<std::shared_ptr<GADStatisticDictionary>> adStatistics_;  // pending, in order of arrival
    std::shared_ptr<GADAd> backgroundingAd_;
    std::shared_ptr<NSObject> becomeActiveObserver_;

    dispatch_queue_t serialQueue_;
    // The queue that made the content queue's latest changes; a served
    // fingerprint is taken on it, so it never interleaves with them.
    dispatch_queue_t contentLockQueue_;
    std::shared_ptr<GADScheduler> scheduler_;
    std::shared_ptr<GADContentQueue> contentQueue_;

    std::string version_;
    std::string mainBundleIdentifier_;
    dispatch_once_t iTunesMetadataOnce_;
    Dictionary iTunesMetadata_;
};
