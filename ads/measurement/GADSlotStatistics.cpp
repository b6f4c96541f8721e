/*
 * Records how long adapter attempts took and how they ended, as lists of text that outlive the
 * process. A slot starts a named timing, and ending it appends the elapsed time and the exit code
 * to two arrays in the core, which are later joined into parameters. The core changes its arrays
 * on a lock queue and saves them after each append or removal, once an identifier has given it a
 * key. Reads wait on the same queue, so they see the changes queued before them.
 */
#include "ads/measurement/GADSlotStatistics.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"

namespace {

constexpr const char* kAdapterDuration = "adapter_duration";
constexpr const char* kAdapterExit = "adapter_exit";

// An empty array passes; one element that is not text rejects the whole array.
bool isTextArray(const Value& v) {
    const Array* array = v.array();
    if (!array) return false;
    for (const Value& e : *array)
        if (!e.isString()) return false;
    return true;
}

// What is stored under a key, with damaged entries (not arrays of text) left out.
Dictionary storedStatistics(const std::string& key) {
    Dictionary entries;
    Value stored = NSUserDefaults::standardUserDefaults()->dictionaryForKey(key);
    if (const Dictionary* d = stored.dictionary()) {
        for (const auto& [k, v] : *d)
            if (isTextArray(v)) entries[k] = v;
    }
    return entries;
}

}  // namespace

std::shared_ptr<GADStatisticsCore> GADStatisticsCore::create() {
    auto core = std::make_shared<GADStatisticsCore>();
    std::weak_ptr<GADStatisticsCore> weak = core;
    // The observer is added here rather than in the constructor because a weak pointer needs the
    // shared owner to exist first. Through it the block does not keep the core alive.
    NSNotificationCenter::defaultCenter().addObserver(
        core,
        [weak](const NSNotification&) {
            if (auto c = weak.lock()) c->applicationWillTerminate();
        },
        UIApplicationWillTerminateNotification);
    return core;
}

GADStatisticsCore::GADStatisticsCore() : lockQueue_(dispatch_queue_create("com.vozodo.rerid.statistics")) {}

void GADStatisticsCore::setIdentifier(const std::string& identifier) {
    std::optional<std::string> key;
    if (!identifier.empty()) key = "vozodo_stats_" + identifier;
    auto self = this->self<GADStatisticsCore>();
    dispatch_async(lockQueue_, [self, key] {
        // The key already in use is not loaded again, so what is held stays as it is.
        if (key == self->userDefaultsKey_) return;
        self->userDefaultsKey_ = key;
        // Losing the key leaves the arrays in memory and hadKey_ set, so the next identifier still
        // clears them before loading.
        if (!key) return;
        Dictionary stored = storedStatistics(*key);
        // Another ad unit's arrays must not be carried over and saved under
        // this one's key; only what was held before any key merges.
        if (self->hadKey_) self->statistics_.clear();
        self->hadKey_ = true;
        // A stored array replaces a held one of the same name; the two are not joined. The merged
        // state is saved only with the next change.
        for (auto& [k, v] : stored) self->statistics_[k] = v;
    });
}

Dictionary GADStatisticsCore::statistics() {
    Dictionary copy;
    dispatch_sync(lockQueue_, [&] { copy = statistics_; });
    return copy;
}

// An absent key gives no value, while a stored empty array gives an empty vector. Must not be
// called on the lock queue, which it waits for.
std::optional<std::vector<std::string>> GADStatisticsCore::arrayForKey(const std::string& key) {
    std::optional<std::vector<std::string>> result;
    dispatch_sync(lockQueue_, [&] {
        auto it = statistics_.find(key);
        if (it == statistics_.end() || !it->second.isArray()) return;
        result.emplace();
        for (const Value& e : *it->second.array()) result->push_back(e.stringValue());
    });
    return result;
}

void GADStatisticsCore::appendStringToArrayForKey(const std::string& string, const std::string& key) {
    if (key.empty()) return;
    auto self = this->self<GADStatisticsCore>();
    dispatch_async(lockQueue_, [self, string, key] {
        // An absent key gets a null slot here, which the branch below turns into an array of one
        // element. A held value that is not an array is replaced the same way.
        Value& slot = self->statistics_[key];
        if (Array* array = slot.mutableArray()) {
            array->push_back(Value(string));
        } else {
            slot = Value(Array{Value(string)});
        }
        self->savePersistentStatistics();
    });
}

void GADStatisticsCore::removeObjectForKey(const std::string& key) {
    auto self = this->self<GADStatisticsCore>();
    dispatch_async(lockQueue_, [self, key] {
        self->statistics_.erase(key);
        self->savePersistentStatistics();
    });
}

void GADStatisticsCore::savePersistentStatistics() {
    // Without a key the change stays in memory. Runs on the lock queue, from the queued changes.
    if (!userDefaultsKey_) return;
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value(statistics_), *userDefaultsKey_);
    defaults->synchronize();
}

// The empty block waits for the changes queued before it. Each of them saves itself, so nothing
// more has to be written.
void GADStatisticsCore::applicationWillTerminate() { dispatch_sync(lockQueue_, [] {}); }

GADStatistics::GADStatistics() : statisticsCore_(GADStatisticsCore::create()), timingManager_(GADTimingManager::create()) {}

std::shared_ptr<GADTiming> GADStatistics::timingNamed(const std::string& name) const {
    return timingManager_->timingForCategory(name);
}

void GADStatistics::startTimingNamedWithExplicitEnd(const std::string& name, bool explicitEnd) {
    // The old timing is removed first, so each start measures with a fresh one under the same
    // name.
    timingManager_->removeTimingForCategory(name);
    auto timing = timingManager_->addTimingWithCategory(name);
    timing->setExplicitEnd(explicitEnd);
    timing->start();
}

void GADStatistics::endTimingNamed(const std::string& name) {
    if (auto timing = timingNamed(name)) timing->end();
}

std::shared_ptr<GADSlotStatistics> GADSlotStatistics::create() {
    return std::make_shared<GADSlotStatistics>();
}

void GADSlotStatistics::setIdentifier(const std::shared_ptr<const std::string>& identifier) {
    // Compares pointers, not texts, so two null identifiers count as the same.
    if (identifier == identifier_) return;
    identifier_ = identifier;
    std::string text = identifier ? *identifier : std::string();
    statisticsCore_->setIdentifier(text);
    timingManager_->setIdentifier(text);
}

void GADSlotStatistics::startTimingAdapter() { startTimingNamedWithExplicitEnd("adapter", true); }

void GADSlotStatistics::endTimingAdapterWithExitCode(std::int32_t exitCode) {
    endTimingNamed("adapter");
    // Read after the end above, so the elapsed time covers the whole attempt. Without a timing
    // only the exit code is added, and the arrays may differ in length.
    if (auto timing = timingNamed("adapter"))
        statisticsCore_->appendStringToArrayForKey(timing->elapsedMillisecondsString(), kAdapterDuration);
    statisticsCore_->appendStringToArrayForKey(std::to_string(exitCode), kAdapterExit);
}

void GADSlotStatistics::resetTimingAdapters() {
    statisticsCore_->removeObjectForKey(kAdapterExit);
    statisticsCore_->removeObjectForKey(kAdapterDuration);
}

std::optional<std::string> GADSlotStatistics::joinedArray(const std::string& key) {
    auto array = statisticsCore_->arrayForKey(key);
    if (!array) return std::nullopt;
    std::string joined;
    // Codes "3" and "0" give "3,0". An empty array gives an empty text, unlike an absent one,
    // which gives no value.
    for (std::size_t i = 0; i < array->size(); ++i) joined += (i ? "," : "") + (*array)[i];
    return joined;
}

std::optional<std::string> GADSlotStatistics::adapterExitCodesParameter() { return joinedArray(kAdapterExit); }
std::optional<std::string> GADSlotStatistics::adapterDurationsParameter() { return joinedArray(kAdapterDuration); }
