/*
 * Exercises calendar permission, event saving and the event edit sheet on a simulated device. App
 * code inside run() asks for access, fills events and presents the sheet, while the test plays the
 * person through the simulate calls and reads the device's calendar through the static
 * EKEventStore functions. Completions and animations need simulated time, so results are checked
 * after runUntilIdle() or advance(). A store's view of the permission depends on when it was made,
 * which is why the order of granting, creating and resetting matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSException.h"
#include "platform/eventkit/EKEventEditViewController.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Records the outcome of one access request. The handler captures this, so the object must stay in
// place until the simulator has delivered the answer. onMain starts as true so that a false
// afterwards proves the handler ran and ran off the main thread; granted starts as false, so a
// refusal has to be read together with calls.
struct CalendarAnswer {
    int calls = 0;
    bool granted = false;
    bool onMain = true;
    EKEventStore::EKEventStoreRequestAccessCompletionHandler handler() {
        return [this](bool g, const NSError*) {
            ++calls;
            granted = g;
            onMain = isMainThread();
        };
    }
};

TEST(EKEventStoreTest, ThePromptIsAnsweredOffTheMainQueueAndTheDecisionStays) {
    Simulator sim;
    Device& phone = sim.addDevice();
    CalendarAnswer first, second, later;
    phone.run([&] {
        EXPECT_EQ(EKEventStore::authorizationStatusForEntityType(EKEntityTypeEvent), EKAuthorizationStatusNotDetermined);
        auto store = std::make_shared<EKEventStore>();
        store->requestAccessToEntityTypeCompletion(EKEntityTypeEvent, first.handler());
        // A second request made while the first is unanswered shares its prompt: the single answer
        // below completes both handlers, once for each.
        store->requestAccessToEntityTypeCompletion(EKEntityTypeEvent, second.handler());
    });
    sim.runUntilIdle();
    EXPECT_TRUE(EKEventStore::isAccessPromptShown(phone));
    EXPECT_EQ(first.calls + second.calls, 0) << "the person has not answered";
    // Prompts are tracked by entity type, so a pending event request does not show as one for
    // reminders.
    EXPECT_FALSE(EKEventStore::isAccessPromptShown(phone, EKEntityTypeReminder));
    EXPECT_TRUE(EKEventStore::simulateAccessAnswer(phone, false));
    EXPECT_FALSE(EKEventStore::simulateAccessAnswer(phone, true)) << "the prompt is gone";
    sim.runUntilIdle();
    for (const CalendarAnswer* a : {&first, &second}) {
        EXPECT_EQ(a->calls, 1);
        EXPECT_FALSE(a->granted);
        EXPECT_FALSE(a->onMain);
    }
    // The decision outlives the process; asking again answers without a prompt.
    phone.relaunch();
    phone.run([&] {
        EXPECT_EQ(EKEventStore::authorizationStatusForEntityType(EKEntityTypeEvent), EKAuthorizationStatusDenied);
        // The test keeps no reference to this store, yet still expects the answer once the
        // simulator runs.
        std::make_shared<EKEventStore>()->requestAccessToEntityTypeCompletion(EKEntityTypeEvent, later.handler());
    });
    EXPECT_FALSE(EKEventStore::isAccessPromptShown(phone));
    sim.runUntilIdle();
    EXPECT_EQ(later.calls, 1);
    EXPECT_FALSE(later.granted);
    EXPECT_FALSE(later.onMain);
}

TEST(EKEventStoreTest, AStoreMadeBeforeAccessWasGrantedSavesOnlyAfterAReset) {
    Simulator sim;
    Device& phone = sim.addDevice();
    std::shared_ptr<EKEventStore> store;
    std::shared_ptr<EKEvent> event;
    phone.run([&] {
        store = std::make_shared<EKEventStore>();
        // A null completion is accepted; the request still raises the prompt that is answered
        // below.
        store->requestAccessToEntityTypeCompletion(EKEntityTypeEvent, nullptr);
        event = EKEvent::eventWithEventStore(store);
        event->setTitle("Launch");
        event->setStartDate(Date{100});
        event->setEndDate(Date{200});
    });
    EXPECT_TRUE(EKEventStore::simulateAccessAnswer(phone, true));
    sim.runUntilIdle();
    phone.run([&] {
        EXPECT_EQ(EKEventStore::authorizationStatusForEntityType(EKEntityTypeEvent), EKAuthorizationStatusAuthorized);
        NSError error;
        // The status already reads authorized, but this store was made before the grant and still
        // has no calendar to save into. reset() lets the same store see the grant, and the event
        // created earlier can then be saved without being rebuilt.
        EXPECT_FALSE(store->saveEventSpanError(event, EKSpanThisEvent, &error));
        EXPECT_EQ(error.code, EKErrorNoCalendar);
        store->reset();
        EXPECT_TRUE(store->saveEventSpanError(event, EKSpanThisEvent));
        ASSERT_TRUE(event->eventIdentifier());
        event->setTitle("Launch party");
        EXPECT_TRUE(store->saveEventSpanError(event, EKSpanThisEvent)) << "a second save updates";
    });
    // Two successful saves of the same event object leave one entry carrying the later title, so
    // the second save replaced the first and did not add to it.
    auto events = EKEventStore::calendarEvents(phone);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Launch party");
    EXPECT_EQ(events[0].start, Date{100});
}

TEST(EKEventStoreTest, SavingNeedsBothDatesInOrder) {
    struct Case {
        std::optional<Date> start, end;
        std::optional<long> error;
    };
    // Equal dates are valid, since the first case starts and ends at 1 and saves. An end before
    // the start, as in 2 to 1, is inverted.
    const std::vector<Case> cases = {
        {Date{1}, Date{1}, std::nullopt},
        {std::nullopt, Date{1}, EKErrorNoStartDate},
        {Date{1}, std::nullopt, EKErrorNoEndDate},
        {Date{2}, Date{1}, EKErrorDatesInverted},
    };
    Simulator sim;
    Device& phone = sim.addDevice();
    // Access is granted before the store is made, so neither a prompt nor a reset() is needed.
    EKEventStore::setAuthorizationStatus(phone, EKEntityTypeEvent, EKAuthorizationStatusAuthorized);
    phone.run([&] {
        auto store = std::make_shared<EKEventStore>();
        for (const Case& c : cases) {
            auto event = EKEvent::eventWithEventStore(store);
            event->setStartDate(c.start);
            event->setEndDate(c.end);
            NSError error;
            // !c.error is true when the case expects no error, so it doubles as the expected
            // return value.
            EXPECT_EQ(store->saveEventSpanError(event, EKSpanThisEvent, &error), !c.error);
            if (c.error) {
                EXPECT_EQ(error.code, *c.error);
            }
        }
    });
    // Of the four cases one is valid, so the refused saves must have left nothing behind.
    EXPECT_EQ(EKEventStore::calendarEvents(phone).size(), 1u);
}

// Acts as both presenter and delegate. It notes the action and then dismisses the sheet, so a
// recorded action and an empty presentedViewController() go together in the checks below.
class EventEditHost : public UIViewController, public EKEventEditViewDelegate {
public:
    void eventEditViewControllerDidCompleteWithAction(const std::shared_ptr<EKEventEditViewController>& sheet,
                                                      EKEventEditViewAction action) override {
        heard.push_back(action);
        sheet->dismissViewControllerAnimated(true);
    }
    std::vector<long> heard;
};

TEST(EKEventEditViewControllerTest, ThePersonSavesCancelsOrDeletesAndTheDelegateHears) {
    struct Case {
        EKEventEditViewAction action;
        bool savedBefore;
        bool accepted;
        std::size_t eventsAfter;
    };
    // The columns are the person's action, whether the event is saved beforehand, whether the
    // sheet accepts the action, and how many events remain. Deleting a saved event goes from one
    // to zero; saving a new one goes from zero to one.
    const std::vector<Case> cases = {
        {EKEventEditViewActionSaved, false, true, 1},
        {EKEventEditViewActionCanceled, false, true, 0},
        {EKEventEditViewActionDeleted, true, true, 0},
        {EKEventEditViewActionDeleted, false, false, 0},  // nothing to delete: the sheet stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + (c.savedBefore ? " saved before" : ""));
        // A new simulator for each case keeps events and granted access from leaking into the next
        // count.
        Simulator sim;
        Device& phone = sim.addDevice();
        EKEventStore::setAuthorizationStatus(phone, EKEntityTypeEvent, EKAuthorizationStatusAuthorized);
        std::shared_ptr<UIWindow> window;
        std::shared_ptr<EventEditHost> host;
        std::shared_ptr<EKEventEditViewController> sheet;
        phone.run([&] {
            window = std::make_shared<UIWindow>();
            host = std::make_shared<EventEditHost>();
            window->setRootViewController(host);
            window->makeKeyAndVisible();
            auto store = std::make_shared<EKEventStore>();
            auto event = EKEvent::eventWithEventStore(store);
            event->setStartDate(Date{1});
            event->setEndDate(Date{2});
            if (c.savedBefore) store->saveEventSpanError(event, EKSpanThisEvent);
            sheet = std::make_shared<EKEventEditViewController>();
            // Presenting without an event store throws, and the failed attempt must leave both
            // controllers usable, because the same pair is presented again a few lines down.
            EXPECT_THROW(host->presentViewController(sheet, true), NSException) << "no store";
            sheet->setEventStore(store);
            sheet->setEvent(event);
            sheet->setEditViewDelegate(host);
            host->presentViewController(sheet, true);
            EXPECT_FALSE(sheet->simulateComplete(c.action)) << "still coming up";
        });
        // Lets the presentation finish; until then the sheet refuses the action. The second
        // advance does the same for the dismissal, after which the host no longer reports a
        // presented controller.
        sim.advance(0.5);
        phone.run([&] { EXPECT_EQ(sheet->simulateComplete(c.action), c.accepted); });
        sim.advance(0.5);
        EXPECT_EQ(host->heard, c.accepted ? std::vector<long>{c.action} : std::vector<long>{});
        EXPECT_EQ(host->presentedViewController() == nullptr, c.accepted);
        EXPECT_EQ(EKEventStore::calendarEvents(phone).size(), c.eventsAfter);
    }
}

}  // namespace
