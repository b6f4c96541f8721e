/*
 * Measures named intervals and keeps them across launches. A timing guards its timestamps with a
 * queue of its own: writers take the clock at the call and queue the change, while readers block
 * on the same queue and so see each change queued before them. The manager maps categories to
 * timings, loads them when it is given an identifier, and writes the whole map to the user
 * defaults from its saving queue. That saving block reads every timing through the timing's own
 * queue, so work queued on a timing must not wait for the saving queue.
 */
#include "ads/measurement/GADTiming.h"

#include <cstdio>

#include "ads/foundation/GADAbsoluteTime.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"

namespace {

// The buffer fits a 64-bit address: " (0x", 16 digits, ")" and the terminator take 22 of the 32
// bytes.
std::string objectName(const NSObject& object) {
    char address[32];
    std::snprintf(address, sizeof address, " (%p)", static_cast<const void*>(&object));
    return object.className() + address;
}

// A stored timestamp: an unsigned number; anything else reads as not taken.
std::uint64_t storedTimestamp(const Value& v) {
    // Signed numbers count only when positive: 1500 is kept, while 0 and -5 both read as 0.
    if (v.type() == Value::Type::UInt) return v.unsignedIntegerValue();
    if (v.type() == Value::Type::Int && v.integerValue() > 0) return static_cast<std::uint64_t>(v.integerValue());
    return 0;
}

}  // namespace

// The fallback name holds the object's address, so the category can be filled in only after the
// object exists.
std::shared_ptr<GADTiming> GADTiming::create(const std::string& category) {
    auto timing = std::make_shared<GADTiming>(category);
    if (category.empty()) timing->category_ = objectName(*timing);
    return timing;
}

// Missing or damaged fields do not fail the restore: a category that is not text gives the new
// object's address name, and a bad timestamp gives 0. The explicit-end flag is not part of the
// dictionary, so it comes back false.
std::shared_ptr<GADTiming> GADTiming::createWithDictionaryRepresentation(const Value& dictionary) {
    const Value& category = dictionary["category"];
    auto timing = create(category.isString() ? *category.string() : std::string());
    timing->startTimestamp_ = storedTimestamp(dictionary["start"]);
    timing->endTimestamp_ = storedTimestamp(dictionary["end"]);
    return timing;
}

GADTiming::GADTiming(const std::string& category)
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.timing")), category_(category) {}

// The cast is needed because dictionaryRepresentation is not const; it only reads the fields.
std::string GADTiming::description() const {
    Dictionary d = const_cast<GADTiming*>(this)->dictionaryRepresentation();
    return objectName(*this) + ": " + Value(d).description();
}

Dictionary GADTiming::dictionaryRepresentation() {
    Dictionary d;
    // All three fields are read in one block, so a queued start or end cannot fall between them
    // and give a mixed pair.
    dispatch_sync(lockQueue_, [&] {
        d = {{"category", Value(category_)}, {"start", Value(startTimestamp_)}, {"end", Value(endTimestamp_)}};
    });
    return d;
}

// The copy goes through the dictionary, so it keeps the category text, even an address name taken
// from the original, but not the explicit-end flag.
std::shared_ptr<GADTiming> GADTiming::copy() { return createWithDictionaryRepresentation(Value(dictionaryRepresentation())); }

// The clock is read before queuing, so a busy queue does not shift the start. The block holds a
// strong reference, which keeps the timing alive until the change is made. Clearing the end makes
// a restarted timing active again.
void GADTiming::start() {
    std::uint64_t now = GADMonotonicTimeInMilliseconds();
    auto self = this->self<GADTiming>();
    dispatch_async(lockQueue_, [self, now] {
        self->startTimestamp_ = now;
        self->endTimestamp_ = 0;
    });
}

void GADTiming::end() {
    std::uint64_t now = GADMonotonicTimeInMilliseconds();
    auto self = this->self<GADTiming>();
    dispatch_async(lockQueue_, [self, now] {
        // An end without a start is dropped. The test runs on the queue, so it sees a start()
        // queued just before.
        if (self->startTimestamp_ != 0) self->endTimestamp_ = now;
    });
}

void GADTiming::reset() {
    auto self = this->self<GADTiming>();
    dispatch_async(lockQueue_, [self] { self->startTimestamp_ = self->endTimestamp_ = 0; });
}

std::uint64_t GADTiming::startTimestamp() {
    std::uint64_t t = 0;
    dispatch_sync(lockQueue_, [&] { t = startTimestamp_; });
    return t;
}

std::uint64_t GADTiming::endTimestamp() {
    std::uint64_t t = 0;
    dispatch_sync(lockQueue_, [&] { t = endTimestamp_; });
    return t;
}

// Start 1000 and end 1400 give 400. With no end yet, the end of 0 is below the start, so the
// running time is given: 250 when the clock reads 1250, or 0 if the end must be explicit. A timing
// never started compares 0 with 0 and gives 0.
std::uint32_t GADTiming::elapsedMilliseconds() {
    std::uint64_t elapsed = 0;
    dispatch_sync(lockQueue_, [&] {
        if (endTimestamp_ >= startTimestamp_) {
            elapsed = endTimestamp_ - startTimestamp_;
        } else if (!explicitEnd_) {
            std::uint64_t now = GADMonotonicTimeInMilliseconds();
            // A timing restored from an earlier process may lie ahead of
            // this process's clock.
            elapsed = now > startTimestamp_ ? now - startTimestamp_ : 0;
        }
    });
    return static_cast<std::uint32_t>(elapsed);
}

std::string GADTiming::elapsedMillisecondsString() { return std::to_string(elapsedMilliseconds()); }

bool GADTiming::isActive() {
    bool active = false;
    dispatch_sync(lockQueue_, [&] { active = startTimestamp_ != 0 && endTimestamp_ == 0; });
    return active;
}

std::shared_ptr<GADTimingManager> GADTimingManager::create() {
    auto manager = std::make_shared<GADTimingManager>();
    std::weak_ptr<GADTimingManager> weak = manager;
    // The block holds the manager weakly, so the registration itself does not keep it alive.
    NSNotificationCenter::defaultCenter().addObserver(
        manager,
        [weak](const NSNotification&) {
            if (auto m = weak.lock()) m->applicationWillTerminate();
        },
        UIApplicationWillTerminateNotification);
    return manager;
}

GADTimingManager::GADTimingManager() : savingQueue_(dispatch_queue_create("com.vozodo.rerid.timing")) {}

// An empty synchronous block returns only after the saves queued earlier have run. Saving blocks
// capture the map and the key but not the manager, so they never run this destructor on the queue
// it waits for.
GADTimingManager::~GADTimingManager() { dispatch_sync(savingQueue_, [] {}); }

void GADTimingManager::setIdentifier(const std::string& identifier) {
    identifier_ = identifier;
    userDefaultsKey_ = "vozodo_timing_" + identifier;
    loadPersistentTimings();
}

// Stored entries replace timings of the same category, and other timings already held stay. The
// key of the entry decides the place in the map, not the category inside it.
void GADTimingManager::loadPersistentTimings() {
    if (userDefaultsKey_.empty()) return;
    Value stored = NSUserDefaults::standardUserDefaults()->dictionaryForKey(userDefaultsKey_);
    const Dictionary* entries = stored.dictionary();
    if (!entries) return;
    for (const auto& [category, value] : *entries) {
        // A damaged entry is skipped; the rest still load.
        if (!value.isDictionary()) continue;
        timings_[category] = GADTiming::createWithDictionaryRepresentation(value);
    }
}

void GADTimingManager::savePersistentTimings() {
    if (userDefaultsKey_.empty()) return;
    // The map is copied here, so later additions and removals do not touch this save. The timings
    // themselves are shared, so their timestamps are those found when the block runs.
    auto timings = timings_;
    std::string key = userDefaultsKey_;
    dispatch_async(savingQueue_, [timings, key] {
        Dictionary stored;
        for (const auto& [category, timing] : timings) stored[category] = Value(timing->dictionaryRepresentation());
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setObject(Value(stored), key);
        defaults->synchronize();
    });
}

// Null adds nothing but still saves. A timing with a category already present replaces the older
// one.
void GADTimingManager::addTiming(const std::shared_ptr<GADTiming>& timing) {
    if (timing) timings_[timing->category()] = timing;
    savePersistentTimings();
}

std::shared_ptr<GADTiming> GADTimingManager::addTimingWithCategory(const std::string& category) {
    auto timing = GADTiming::create(category);
    addTiming(timing);
    return timing;
}

std::shared_ptr<GADTiming> GADTimingManager::timingForCategory(const std::string& category) const {
    auto it = timings_.find(category);
    return it == timings_.end() ? nullptr : it->second;
}

void GADTimingManager::removeTiming(const std::shared_ptr<GADTiming>& timing) {
    if (timing) removeTimingForCategory(timing->category());
}

// Only the map changes here. The stored entry goes with the next save, which rewrites the whole
// dictionary.
void GADTimingManager::removeTimingForCategory(const std::string& category) { timings_.erase(category); }

void GADTimingManager::removeTimingsForCategories(const std::vector<std::string>& categories) {
    for (const auto& c : categories) removeTimingForCategory(c);
}

void GADTimingManager::removeAllTimings() { timings_.clear(); }

// The map is sorted by category, so this list and categories() match index by index as long as the
// map is unchanged.
std::vector<std::shared_ptr<GADTiming>> GADTimingManager::timings() const {
    std::vector<std::shared_ptr<GADTiming>> all;
    for (const auto& [category, timing] : timings_) all.push_back(timing);
    return all;
}

std::vector<std::string> GADTimingManager::categories() const {
    std::vector<std::string> all;
    for (const auto& [category, timing] : timings_) all.push_back(category);
    return all;
}

// Blocks until queued saves are done, as the process may end right after the notification. It
// queues no new save.
void GADTimingManager::applicationWillTerminate() { dispatch_sync(savingQueue_, [] {}); }
