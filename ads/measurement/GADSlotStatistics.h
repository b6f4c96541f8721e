#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/measurement/GADTiming.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// Text arrays by key, kept in the user defaults under
// "vozodo_stats_<identifier>" and written after every change. Reads wait on
// the lock queue; changes are queued on it.
class GADStatisticsCore : public NSObject {
public:
    static std::shared_ptr<GADStatisticsCore> create();
    GADStatisticsCore();
    std::string className() const override { return "GADStatisticsCore"; }

    // The first identifier merges what is stored under it into what is held;
    // a change to another identifier replaces what is held by its stored
    // state. An empty identifier keeps the statistics in memory only.
    void setIdentifier(const std::string& identifier);
    Dictionary statistics();
    std::optional<std::vector<std::string>> arrayForKey(const std::string& key);
    void appendStringToArrayForKey(const std::string& string, const std::string& key);
    void removeObjectForKey(const std::string& key);
    void applicationWillTerminate();

private:
    void savePersistentStatistics();

    Dictionary statistics_;
    std::optional<std::string> userDefaultsKey_;
    bool hadKey_ = false;
    dispatch_queue_t lockQueue_;
};

// The statistics of one slot: adapter attempt durations and exit codes of its
// ad unit, and the timing that measures each attempt.
class GADStatistics : public NSObject {
public:
    std::string className() const override { return "GADStatistics"; }
    const std::shared_ptr<GADStatisticsCore>& statisticsCore() const { return statisticsCore_; }
    const std::shared_ptr<GADTimingManager>& timingManager() const { return timingManager_; }

    std::shared_ptr<GADTiming> timingNamed(const std::string& name) const;
    void startTimingNamedWithExplicitEnd(const std::string& name, bool explicitEnd);
    void endTimingNamed(const std::string& name);

protected:
    GADStatistics();
    std::shared_ptr<GADStatisticsCore> statisticsCore_;
    std::shared_ptr<GADTimingManager> timingManager_;
};

class GADSlotStatistics : public GADStatistics {
public:
    static std::shared_ptr<GADSlotStatistics> create();
    std::string className() const override { return "GADSlotStatistics"; }

    const std::shared_ptr<const std::string>& identifier() const { return identifier_; }
    // The very object already held changes nothing; any other (an equal text
    // included) is passed on and loads again.
    void setIdentifier(const std::shared_ptr<const std::string>& identifier);
    void setIdentifier(const std::string& identifier) { setIdentifier(std::make_shared<const std::string>(identifier)); }
    Dictionary statistics() { return statisticsCore_->statistics(); }

    void startTimingAdapter();
    void endTimingAdapterWithExitCode(std::int32_t exitCode);
    void resetTimingAdapters();
    std::optional<std::string> adapterExitCodesParameter();
    std::optional<std::string> adapterDurationsParameter();

private:
    std::optional<std::string> joinedArray(const std::string& key);
    std::shared_ptr<const std::string> identifier_;
};
