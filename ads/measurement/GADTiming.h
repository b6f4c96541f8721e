#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// One interval, named by its category, on the library's monotonic
// millisecond clock (0 means "not taken"). start, end and reset are queued
// on the timing's own queue; reads wait for it. Timestamps are taken by the
// caller when it calls, so a timing measures from call to call.
class GADTiming : public NSObject {
public:
    // initWithCategory: ("" gives "GADTiming (0x...)").
    static std::shared_ptr<GADTiming> create(const std::string& category = {});
    // initWithDictionaryRepresentation:
    static std::shared_ptr<GADTiming> createWithDictionaryRepresentation(const Value& dictionary);
    explicit GADTiming(const std::string& category);
    std::string className() const override { return "GADTiming"; }
    std::string description() const override;

    Dictionary dictionaryRepresentation();
    std::shared_ptr<GADTiming> copy();

    void start();
    void end();
    void reset();
    std::uint64_t startTimestamp();
    std::uint64_t endTimestamp();
    void setStartTimestamp(std::uint64_t t) { startTimestamp_ = t; }
    void setEndTimestamp(std::uint64_t t) { endTimestamp_ = t; }
    // Cut to 32 bits, as the stored statistics carry it.
    std::uint32_t elapsedMilliseconds();
    std::string elapsedMillisecondsString();
    bool isActive();

    const std::string& category() const { return category_; }
    void setCategory(std::string category) { category_ = std::move(category); }
    bool explicitEnd() const { return explicitEnd_; }
    void setExplicitEnd(bool explicitEnd) { explicitEnd_ = explicitEnd; }

private:
    dispatch_queue_t lockQueue_;
    bool explicitEnd_ = false;
    std::string category_;
    std::uint64_t startTimestamp_ = 0;
    std::uint64_t endTimestamp_ = 0;
};

// The timings of one identifier (a slot's ad unit) by category, kept in the
// user defaults under "vozodo_timing_<identifier>" so that they outlive the
// process. Used from one thread at a time; saves run on their own queue.
class GADTimingManager : public NSObject {
public:
    static std::shared_ptr<GADTimingManager> create();
    GADTimingManager();
    ~GADTimingManager() override;
    std::string className() const override { return "GADTimingManager"; }

    const std::string& identifier() const { return identifier_; }
    void setIdentifier(const std::string& identifier);
    const std::string& userDefaultsKey() const { return userDefaultsKey_; }

    void loadPersistentTimings();
    void savePersistentTimings();
    void addTiming(const std::shared_ptr<GADTiming>& timing);
    std::shared_ptr<GADTiming> addTimingWithCategory(const std::string& category);
    std::shared_ptr<GADTiming> timingForCategory(const std::string& category) const;
    void removeTiming(const std::shared_ptr<GADTiming>& timing);
    void removeTimingForCategory(const std::string& category);
    void removeTimingsForCategories(const std::vector<std::string>& categories);
    void removeAllTimings();
    std::vector<std::shared_ptr<GADTiming>> timings() const;
    std::vector<std::string> categories() const;

    void applicationWillTerminate();

private:
    std::string identifier_;
    std::string userDefaultsKey_;
    std::map<std::string, std::shared_ptr<GADTiming>> timings_;
    dispatch_queue_t savingQueue_;
};
