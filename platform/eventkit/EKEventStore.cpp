/*
 * Keeps one calendar and one set of access decisions per device, and gates saves and removals by a
 * flag that each store caches. An access request is answered from the recorded status or, while
 * that is undecided, waits until simulateAccessAnswer records a decision and answers the whole
 * batch. Completions are queued on a global queue, not called in place. Store calls work on the
 * device found by Device::require, while the driver calls are handed theirs.
 */
#include "platform/eventkit/EKEventStore.h"

#include <algorithm>
#include <map>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/sim/DeviceState.h"

namespace {

// What outlives the application: the person's decisions and the calendar.
struct Calendar {
    std::map<EKEntityType, EKAuthorizationStatus> status;
    std::vector<EKEventStore::StoredEvent> events;
    std::uint64_t nextIdentifier = 1;
};

// Access requests waiting for the person, per type; they go with the process.
struct AccessPrompts {
    std::map<EKEntityType, std::vector<EKEventStore::EKEventStoreRequestAccessCompletionHandler>> waiting;
};

Calendar& calendar(Device& device) { return deviceState<Calendar>(device); }

// Looks up with find, so that asking about a type does not add an entry for it; no entry means not
// determined.
EKAuthorizationStatus statusOn(Device& device, EKEntityType type) {
    auto& status = calendar(device).status;
    auto it = status.find(type);
    return it == status.end() ? EKAuthorizationStatusNotDetermined : it->second;
}

// The global queue is taken from the current device, so the caller must have the right one in
// scope. A refusal also passes a null error; only `granted` tells the two apart.
void answerOffTheMainQueue(EKEventStore::EKEventStoreRequestAccessCompletionHandler completion, bool granted) {
    if (!completion) return;
    dispatch_async(dispatch_get_global_queue(0), [completion, granted] { completion(granted, nullptr); });
}

bool failWithCode(NSError* error, long code, const std::string& description) {
    if (error) *error = NSError::make(EKErrorDomain, code, description);
    return false;
}

}  // namespace

std::shared_ptr<EKEvent> EKEvent::eventWithEventStore(const std::shared_ptr<EKEventStore>& store) {
    auto event = std::make_shared<EKEvent>();
    event->store_ = store;
    return event;
}

EKEventStore::EKEventStore() { reset(); }

EKAuthorizationStatus EKEventStore::authorizationStatusForEntityType(EKEntityType type) {
    return statusOn(Device::require("EKEventStore"), type);
}

void EKEventStore::requestAccessToEntityTypeCompletion(EKEntityType type,
                                                       EKEventStoreRequestAccessCompletionHandler completion) {
    Device& device = Device::require("EKEventStore");
    const EKAuthorizationStatus status = statusOn(device, type);
    if (status != EKAuthorizationStatusNotDetermined) {
        answerOffTheMainQueue(std::move(completion), status == EKAuthorizationStatusAuthorized);
        return;
    }
    // Requests for one type share a list, so a single answer serves them all. An empty completion
    // is listed too and still counts as a prompt; it is dropped when answered.
    device.shared<AccessPrompts>()->waiting[type].push_back(std::move(completion));
}

void EKEventStore::reset() {
    calendarAccess_ = authorizationStatusForEntityType(EKEntityTypeEvent) == EKAuthorizationStatusAuthorized;
}

bool EKEventStore::saveEventSpanError(const std::shared_ptr<EKEvent>& event, EKSpan, NSError* error) {
    if (!event) return failWithCode(error, EKErrorObjectNotFound, "No event to save.");
    // This tests the cached flag, not the recorded status: a change of status in either direction
    // reaches an existing store only through reset().
    if (!calendarAccess_) return failWithCode(error, EKErrorNoCalendar, "No calendar has been set.");
    if (!event->startDate_) return failWithCode(error, EKErrorNoStartDate, "No start date has been set.");
    if (!event->endDate_) return failWithCode(error, EKErrorNoEndDate, "No end date has been set.");
    // Equal dates pass; only an end earlier than the start is refused.
    if (*event->endDate_ < *event->startDate_) {
        return failWithCode(error, EKErrorDatesInverted, "The start date must be before the end date.");
    }
    Calendar& c = calendar(Device::require("EKEventStore"));
    StoredEvent stored{"", event->title_, event->notes_, event->location_, *event->startDate_, *event->endDate_};
    // An event without an identifier matches nothing and is appended: the first gets "event-1",
    // the next "event-2". The counter never goes back, so a removed event's number is not reused.
    // A match keeps its identifier and its place in the list.
    auto same = [&](const StoredEvent& e) { return event->eventIdentifier_ && e.identifier == *event->eventIdentifier_; };
    if (auto it = std::find_if(c.events.begin(), c.events.end(), same); it != c.events.end()) {
        stored.identifier = it->identifier;
        *it = stored;
    } else {
        stored.identifier = "event-" + std::to_string(c.nextIdentifier++);
        c.events.push_back(stored);
    }
    event->eventIdentifier_ = stored.identifier;
    event->store_ = self<EKEventStore>();
    return true;
}

bool EKEventStore::removeEventSpanError(const std::shared_ptr<EKEvent>& event, EKSpan, NSError* error) {
    if (!calendarAccess_) return failWithCode(error, EKErrorNoCalendar, "No calendar has been set.");
    Calendar& c = calendar(Device::require("EKEventStore"));
    // A null or never saved event matches nothing and leaves through the not-found error, so
    // `event` is non-null below.
    auto same = [&](const StoredEvent& e) { return event && event->eventIdentifier_ && e.identifier == *event->eventIdentifier_; };
    auto it = std::find_if(c.events.begin(), c.events.end(), same);
    if (it == c.events.end()) return failWithCode(error, EKErrorObjectNotFound, "The event is not in the calendar.");
    c.events.erase(it);
    // With the identifier gone, saving the same object again adds a new entry under a new number.
    event->eventIdentifier_.reset();
    return true;
}

void EKEventStore::setAuthorizationStatus(Device& device, EKEntityType type, EKAuthorizationStatus status) {
    calendar(device).status[type] = status;
}

bool EKEventStore::isAccessPromptShown(Device& device, EKEntityType type) {
    auto& waiting = device.shared<AccessPrompts>()->waiting;
    auto it = waiting.find(type);
    return it != waiting.end() && !it->second.empty();
}

bool EKEventStore::simulateAccessAnswer(Device& device, bool granted, EKEntityType type) {
    if (!isAccessPromptShown(device, type)) return false;
    auto waiting = std::move(device.shared<AccessPrompts>()->waiting[type]);
    device.shared<AccessPrompts>()->waiting.erase(type);
    calendar(device).status[type] = granted ? EKAuthorizationStatusAuthorized : EKAuthorizationStatusDenied;
    // Makes this device current, since the answers go to the current device's global queue.
    Device::Scope scope(&device);
    for (auto& completion : waiting) answerOffTheMainQueue(std::move(completion), granted);
    return true;
}

std::vector<EKEventStore::StoredEvent> EKEventStore::calendarEvents(Device& device) { return calendar(device).events; }
