#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
// ads' statistics not yet sent; content fingerprinting; the active-view and
// adapter lists; and the library's start-up, run once per process.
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

    // Registers the launch observer: the library's load entry calls it once
    // per process, before the host's main runs.
    static void load();
    // The start-up, on the main thread. It marks itself done before its first
    // step, so a step that starts it again (by making a request) returns at once.
    void runEarlyActivities();
    bool hasRunEarlyActivities() const { return earlyActivitiesDone_; }
    bool appFinishedLaunching() const;
    void setAppFinishedLaunching(bool finished);
    // NO only in the background after the launch notification.
    bool isAppActive() const;
    // Runs `work` once the application is active: at once when it is, else
    // when it next becomes active (the owner's observers of that notification
    // are replaced). A slot asks for nothing while the application is away:
    // its owner's load waits here for the application (the slot owns that
    // wait), its refresh waits for the timer the return arms, and a load the
    // library starts on its own while the application is away waits here
    // too. `owner` is held weakly: once it has gone nothing runs and no
    // observer stays; `work` must not hold it.
    static void runWhenAppIsActive(const std::shared_ptr<NSObject>& owner, std::function<void()> work);

    // The steps the start-up took, in order.
    const std::vector<std::string>& startupLog() const { return startupLog_; }

    // The host's mediation adapters; on the ivar-lock queue.
    std::optional<Array> availableAdapterNames() const;
    void setAvailableAdapterNames(std::optional<Array> names);
    // The built-in adapters and the given class names whose classes adopt the
    // adapter interface (ads/mediation/GADApplication+Adapters.cpp).
    void updateAvailableAdapterNamesWithPotentialAdapterNames(const std::optional<Array>& names);
    // 1, 2, ...
    std::uint32_t nextActiveViewID();
    // The six values of the purchase reports.
    Dictionary parameters() const;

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
    dispatch_queue_t lockQueue_;
    std::optional<Array> availableAdapterNames_;
    std::uint32_t activeViewID_ = 0;
    // The object's own lock: only isAppActive and the launch flag take it.
    mutable std::mutex appStateLock_;
    bool appFinishedLaunching_ = false;
    // Read and set on the main thread only.
    bool earlyActivitiesDone_ = false;
    std::vector<std::string> startupLog_;
    dispatch_once_t iTunesMetadataOnce_;
    Dictionary iTunesMetadata_;
};
