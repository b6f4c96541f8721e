#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class Device;
class EKEventStore;

enum EKEntityType : unsigned long {
    EKEntityTypeEvent = 0,
    EKEntityTypeReminder = 1,
};

enum EKAuthorizationStatus : long {
    EKAuthorizationStatusNotDetermined = 0,
    EKAuthorizationStatusRestricted = 1,
    EKAuthorizationStatusDenied = 2,
    EKAuthorizationStatusAuthorized = 3,
};

enum EKSpan : long {
    EKSpanThisEvent = 0,
    EKSpanFutureEvents = 1,
};

inline constexpr const char* EKErrorDomain = "EKErrorDomain";
enum : long {
    EKErrorNoCalendar = 1,
    EKErrorNoStartDate = 2,
    EKErrorNoEndDate = 3,
    EKErrorDatesInverted = 4,
    EKErrorObjectNotFound = 5,
};

// One calendar event, new until a store saves it.
class EKEvent : public NSObject {
public:
    static std::shared_ptr<EKEvent> eventWithEventStore(const std::shared_ptr<EKEventStore>& store);
    std::string className() const override { return "EKEvent"; }

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const std::optional<std::string>& notes() const { return notes_; }
    void setNotes(std::optional<std::string> notes) { notes_ = std::move(notes); }
    const std::optional<std::string>& location() const { return location_; }
    void setLocation(std::optional<std::string> location) { location_ = std::move(location); }
    const std::optional<Date>& startDate() const { return startDate_; }
    void setStartDate(std::optional<Date> date) { startDate_ = date; }
    const std::optional<Date>& endDate() const { return endDate_; }
    void setEndDate(std::optional<Date> date) { endDate_ = date; }
    // Given by the store's first save; cleared when the event is removed.
    const std::optional<std::string>& eventIdentifier() const { return eventIdentifier_; }
    std::shared_ptr<EKEventStore> eventStore() const { return store_.lock(); }

private:
    friend class EKEventStore;
    std::weak_ptr<EKEventStore> store_;
    std::optional<std::string> title_;
    std::optional<std::string> notes_;
    std::optional<std::string> location_;
    std::optional<Date> startDate_;
    std::optional<Date> endDate_;
    std::optional<std::string> eventIdentifier_;
};

// The application's way into the device's calendar. The person decides, once
// per device, whether the application may use it: until then the status is
// not determined and the first request for access puts up a prompt, which
// the driver answers. A store sees the calendar only when access was granted
// at the time it was made or last reset, so a store made before the answer
// must be reset to save anything.
class EKEventStore : public NSObject {
public:
    EKEventStore();
    std::string className() const override { return "EKEventStore"; }

    static EKAuthorizationStatus authorizationStatusForEntityType(EKEntityType type);
    // The completion runs on a background queue: once the person answers the
    // prompt, or at once when the status is already decided (granted only
    // when authorized).
    using EKEventStoreRequestAccessCompletionHandler = std::function<void(bool granted, const NSError* error)>;
    void requestAccessToEntityTypeCompletion(EKEntityType type, EKEventStoreRequestAccessCompletionHandler completion);
    // Looks at the calendar afresh (access included).
    void reset();
    bool hasCalendarAccess() const { return calendarAccess_; }

    // Saving needs calendar access and both dates, the end not before the
    // start; a second save of the same event updates it.
    bool saveEventSpanError(const std::shared_ptr<EKEvent>& event, EKSpan span, NSError* error = nullptr);
    bool removeEventSpanError(const std::shared_ptr<EKEvent>& event, EKSpan span, NSError* error = nullptr);

    // --- Driver ---
    // What the person decided earlier (kept across relaunches).
    static void setAuthorizationStatus(Device& device, EKEntityType type, EKAuthorizationStatus status);
    // Whether the access prompt for the type is on screen.
    static bool isAccessPromptShown(Device& device, EKEntityType type = EKEntityTypeEvent);
    // The person answers the prompt: the status becomes authorized or denied
    // and every waiting request hears. False when no prompt is up.
    static bool simulateAccessAnswer(Device& device, bool granted, EKEntityType type = EKEntityTypeEvent);
    struct StoredEvent {
        std::string identifier;
        std::optional<std::string> title;
        std::optional<std::string> notes;
        std::optional<std::string> location;
        Date start;
        Date end;
    };
    // The device's calendar, in the order the events were first saved.
    static std::vector<StoredEvent> calendarEvents(Device& device);

private:
    bool calendarAccess_ = false;
};
