/*
 * Drives the people picker through its simulate calls and checks which delegate callbacks follow,
 * whether a person's card appears and whether the picker stays on screen. The device's system
 * version selects the behaviour: on 6.1 the delegate is asked whether to continue and takes the
 * picker down itself, while on 8.0 a handled selection or a cancel also closes it.
 * PeoplePickerTest presents the picker from an Owner, which logs the callbacks in order. Because
 * transitions are animated, a test advances the simulator before it looks at the screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/addressbook/ABPeoplePickerNavigationController.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

namespace {

using Log = std::vector<std::string>;

// The screen that opens the picker. It answers as configured and, when
// told to, dismisses the picker itself as an owner does on a phone.
class Owner : public UIViewController, public ABPeoplePickerNavigationControllerDelegate {
public:
    bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
        const std::shared_ptr<ABPeoplePickerNavigationController>& picker, const ABRecordRef& person) override {
        note("shouldContinue", picker, person);
        // Dismisses from inside the callback, so the picker receives the returned decision when
        // its dismissal has already been requested.
        if (dismissOnChoice) dismissModalViewControllerAnimated(true);
        return continueAfterPerson;
    }
    bool peoplePickerNavigationControllerShouldContinueAfterSelectingPersonPropertyIdentifier(
        const std::shared_ptr<ABPeoplePickerNavigationController>& picker, const ABRecordRef& person,
        ABPropertyID property, ABMultiValueIdentifier identifier) override {
        // Both numbers go into the entry: property 3 with identifier 7 is logged as
        // "shouldContinueProperty 3 7".
        note("shouldContinueProperty " + std::to_string(property) + " " + std::to_string(identifier), picker, person);
        return continueAfterProperty;
    }
    void peoplePickerNavigationControllerDidCancel(
        const std::shared_ptr<ABPeoplePickerNavigationController>& picker) override {
        // A cancel concerns no person; the null makes note() skip the person check.
        note("didCancel", picker, nullptr);
        if (dismissOnCancel) dismissModalViewControllerAnimated(true);
    }
    bool peoplePickerNavigationControllerDidSelectPerson(
        const std::shared_ptr<ABPeoplePickerNavigationController>& picker, const ABRecordRef& person) override {
        // Stands for a delegate without this callback, which a C++ override cannot leave out.
        // False tells the picker that nothing was handled, and it then asks shouldContinue;
        // nothing is logged, so the log shows only that fallback.
        if (!implementsDidSelect) return false;
        note("didSelect", picker, person);
        if (dismissOnChoice) dismissModalViewControllerAnimated(true);
        return true;
    }

    Log log;
    std::shared_ptr<ABPeoplePickerNavigationController> expectedPicker;
    ABRecordRef expectedPerson;
    bool continueAfterPerson = true;
    bool continueAfterProperty = false;
    bool implementsDidSelect = false;
    bool dismissOnChoice = false;
    bool dismissOnCancel = false;

private:
    void note(const std::string& what, const std::shared_ptr<ABPeoplePickerNavigationController>& picker,
              const ABRecordRef& person) {
        // A mismatch is reported without stopping, so the entry is still logged and the order of
        // calls can be compared.
        EXPECT_EQ(picker, expectedPicker) << what;
        if (person) {
            EXPECT_EQ(person, expectedPerson) << what;
        }
        log.push_back(what);
    }
};

class PeoplePickerTest : public ::testing::Test {
protected:
    // Adds another device on each call, so the cases of a loop do not share a screen.
    Device& device(const std::string& systemVersion) {
        DeviceFacts facts;
        facts.systemVersion = systemVersion;
        return sim.addDevice(facts);
    }

    // The owner on screen, presenting a picker whose delegate it is.
    void open(Device& d) {
        d.run([&] {
            window = std::make_shared<UIWindow>();
            // Replaces the owner along with its log and switches. Tests therefore set the switches
            // after open(); set earlier, they would belong to the previous owner.
            owner = std::make_shared<Owner>();
            window->setRootViewController(owner);
            // The window has to be visible before the owner presents, as a controller outside a
            // window has no screen to present on.
            window->makeKeyAndVisible();
            picker = std::make_shared<ABPeoplePickerNavigationController>();
            picker->setPeoplePickerDelegate(owner);
            owner->expectedPicker = picker;
            owner->expectedPerson = person;
            owner->presentModalViewController(picker, true);
        });
        // Stands outside run so that the simulator can finish the animated presentation before the
        // test acts.
        sim.advance(UIKitTransitionDuration);
    }

    bool pickerOnScreen(Device& d) {
        bool on = false;
        // isViewLoaded() comes first because view() would load the view as a side effect. The
        // owner must also still be presenting, so a picker that has been dismissed does not count.
        d.run([&] { on = picker->isViewLoaded() && picker->view()->window() && owner->presentedViewController(); });
        return on;
    }

    // Declared first and so destroyed last, after the window, owner and picker that live on its
    // devices.
    Simulator sim;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<Owner> owner;
    std::shared_ptr<ABPeoplePickerNavigationController> picker;
    ABRecordRef person = ABPersonCreate();
};

struct SelectionCase {
    const char* name;
    std::string systemVersion;
    bool implementsDidSelect;
    bool continueAfterPerson;
    Log expectedLog;
    bool cardShown;
    bool pickerStays;
};

// Which callback a choice reaches, and what the picker does after it.
TEST_F(PeoplePickerTest, ChoosingAPersonAsksTheDelegateAsTheSystemVersionDoes) {
    // The first two rows implement the selection callback on 6.1 and still expect only
    // shouldContinue, so the old system must not call it. The 8.x and 10.3 rows differ by whether
    // the callback handles the choice.
    const std::vector<SelectionCase> cases = {
        {"old system, continue", "6.1", true, true, {"shouldContinue"}, true, true},
        {"old system, stop", "6.1", true, false, {"shouldContinue"}, false, true},
        {"new system, selection callback", "8.0", true, true, {"didSelect"}, false, false},
        {"new system, no selection callback", "8.1", false, true, {"shouldContinue"}, true, true},
        {"new system, no selection callback, stop", "10.3", false, false, {"shouldContinue"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device& d = device(c.systemVersion);
        open(d);
        owner->implementsDidSelect = c.implementsDidSelect;
        owner->continueAfterPerson = c.continueAfterPerson;
        // True means that the choice was taken, not that a card follows; it holds for the rows
        // where the delegate stops as well.
        d.run([&] { EXPECT_TRUE(picker->simulateSelectPerson(person)); });
        sim.advance(UIKitTransitionDuration);
        EXPECT_EQ(owner->log, c.expectedLog);
        d.run([&] {
            EXPECT_EQ(picker->shownPerson(), c.cardShown ? person : nullptr);
            // The list of people is always at the bottom of the stack: 2 controllers are list and
            // card, 1 is the list alone.
            EXPECT_EQ(picker->viewControllers().size(), c.cardShown ? 2u : 1u);
            EXPECT_EQ(picker->shownPeople().size(), c.cardShown ? 1u : 0u);
        });
        // In the "selection callback" row the owner dismisses nothing, so the picker must close on
        // its own.
        EXPECT_EQ(pickerOnScreen(d), c.pickerStays);
    }
}

// The owner dismisses from shouldContinue on 6.1 and from didSelect on 8.0. The second is the
// delicate one, because there the picker also closes itself after a handled choice; a warning or a
// vanished owner would reveal a second dismissal.
TEST_F(PeoplePickerTest, AnOwnerThatDismissesThePickerItselfIsNotDismissedTwice) {
    for (std::string version : {"6.1", "8.0"}) {
        SCOPED_TRACE(version);
        Device& d = device(version);
        open(d);
        owner->implementsDidSelect = true;
        owner->continueAfterPerson = false;
        owner->dismissOnChoice = true;
        d.run([&] { EXPECT_TRUE(picker->simulateSelectPerson(person)); });
        sim.advance(UIKitTransitionDuration);
        EXPECT_FALSE(pickerOnScreen(d));
        d.run([&] {
            EXPECT_EQ(picker->shownPerson(), nullptr);
            EXPECT_TRUE(UIApplication::warnings().empty());
            // The owner stays on screen.
            EXPECT_TRUE(owner->view()->window());
        });
    }
}

TEST_F(PeoplePickerTest, CancellingLeavesTheOldSystemsPickerToItsOwner) {
    struct Case {
        std::string version;
        bool ownerDismisses;
        bool pickerStays;
    };
    // On 6.1 the outcome follows the owner: it stays for false and goes for true. On 8.0 it goes
    // in both cases.
    for (const Case& c : std::vector<Case>{{"6.1", false, true}, {"6.1", true, false}, {"8.0", false, false},
                                           {"8.0", true, false}}) {
        SCOPED_TRACE(c.version + (c.ownerDismisses ? " owner dismisses" : ""));
        Device& d = device(c.version);
        open(d);
        owner->dismissOnCancel = c.ownerDismisses;
        d.run([&] { EXPECT_TRUE(picker->simulateCancel()); });
        sim.advance(UIKitTransitionDuration);
        // One entry, so a picker that closes itself does not report the cancel a second time.
        EXPECT_EQ(owner->log, Log{"didCancel"});
        EXPECT_EQ(pickerOnScreen(d), c.pickerStays);
        d.run([&] { EXPECT_TRUE(UIApplication::warnings().empty()); });
    }
}

TEST_F(PeoplePickerTest, AValueOnTheCardActsOnlyWhenTheDelegateLetsIt) {
    Device& d = device("6.1");
    open(d);
    d.run([&] {
        // Without a card the delegate is not even asked; the log compared at the end has no entry
        // for this attempt.
        EXPECT_FALSE(picker->simulateSelectProperty(kABPersonPhoneProperty, 0)) << "no card yet";
        ASSERT_TRUE(picker->simulateSelectPerson(person));
    });
    sim.advance(UIKitTransitionDuration);
    d.run([&] {
        owner->continueAfterProperty = false;
        // Returns true although the delegate refuses: the tap was taken and the question asked,
        // but no action is recorded.
        EXPECT_TRUE(picker->simulateSelectProperty(kABPersonPhoneProperty, 7));
        EXPECT_TRUE(picker->performedPropertyActions().empty());
        owner->continueAfterProperty = true;
        EXPECT_TRUE(picker->simulateSelectProperty(kABPersonEmailProperty, 2));
        ASSERT_EQ(picker->performedPropertyActions().size(), 1u);
        const auto& action = picker->performedPropertyActions()[0];
        EXPECT_EQ(action.person, person);
        EXPECT_EQ(action.property, kABPersonEmailProperty);
        EXPECT_EQ(action.identifier, 2);
    });
    // The person was created empty, so identifiers 7 and 2 match no stored value; the picker
    // passes them on unchanged. 3 and 4 are the phone and email property numbers.
    EXPECT_EQ(owner->log, (Log{"shouldContinue", "shouldContinueProperty 3 7", "shouldContinueProperty 4 2"}));
}

TEST_F(PeoplePickerTest, APickerOffTheScreenTakesNoChoices) {
    Device& d = device("6.1");
    d.run([&] {
        owner = std::make_shared<Owner>();
        picker = std::make_shared<ABPeoplePickerNavigationController>();
        // The delegate is set so that a wrongly accepted choice would leave an entry in the log.
        picker->setPeoplePickerDelegate(owner);
        EXPECT_FALSE(picker->simulateSelectPerson(person));
        EXPECT_FALSE(picker->simulateCancel());
        // Its root is the list of people.
        picker->view();
        // Fatal, because the next line uses the top controller and needs the stack to hold one.
        ASSERT_EQ(picker->viewControllers().size(), 1u);
        EXPECT_EQ(picker->topViewController()->title(), "All Contacts");
        EXPECT_EQ(picker->shownPerson(), nullptr);
    });
    EXPECT_TRUE(owner->log.empty());
}

TEST_F(PeoplePickerTest, WithoutADelegateAChoiceShowsThePersonAndCancelDismisses) {
    Device& d = device("6.1");
    open(d);
    d.run([&] {
        // Removed only after open(), which installs the owner as the delegate.
        picker->setPeoplePickerDelegate(nullptr);
        EXPECT_TRUE(picker->simulateSelectPerson(person));
        // Checked in the same run as the choice: the card counts as shown before its transition
        // has finished.
        EXPECT_EQ(picker->shownPerson(), person);
    });
    sim.advance(UIKitTransitionDuration);
    // With a delegate, a 6.1 picker waits for its owner after a cancel. With nobody to tell, it
    // has to close itself or it would stay up for good.
    d.run([&] { EXPECT_TRUE(picker->simulateCancel()); });
    sim.advance(UIKitTransitionDuration);
    EXPECT_FALSE(pickerOnScreen(d));
}

}  // namespace
