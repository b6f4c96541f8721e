#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/addressbook/ABMultiValue.h"
#include "platform/addressbook/ABPerson.h"
#include "platform/uikit/UINavigationController.h"

class ABPeoplePickerNavigationController;

// What a people picker tells its owner.
class ABPeoplePickerNavigationControllerDelegate {
public:
    virtual ~ABPeoplePickerNavigationControllerDelegate() = default;
    // A person was tapped in the list: true lets the picker show the person.
    virtual bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
        const std::shared_ptr<ABPeoplePickerNavigationController>& peoplePicker, const ABRecordRef& person) = 0;
    // A value of the person shown was tapped: true lets the picker do what it
    // does with the value (call the number, write to the address...).
    virtual bool peoplePickerNavigationControllerShouldContinueAfterSelectingPersonPropertyIdentifier(
        const std::shared_ptr<ABPeoplePickerNavigationController>& peoplePicker, const ABRecordRef& person,
        ABPropertyID property, ABMultiValueIdentifier identifier) = 0;
    virtual void peoplePickerNavigationControllerDidCancel(
        const std::shared_ptr<ABPeoplePickerNavigationController>& peoplePicker) = 0;
    // Optional (system 8 and later): false = not implemented.
    virtual bool peoplePickerNavigationControllerDidSelectPerson(
        const std::shared_ptr<ABPeoplePickerNavigationController>& /*peoplePicker*/, const ABRecordRef& /*person*/) {
        return false;
    }
};

// The card of one person, as the picker shows it.
class ABPersonViewController : public UIViewController {
public:
    explicit ABPersonViewController(ABRecordRef person) : displayedPerson_(std::move(person)) { setTitle("Info"); }
    std::string className() const override { return "ABPersonViewController"; }
    const ABRecordRef& displayedPerson() const { return displayedPerson_; }

private:
    ABRecordRef displayedPerson_;
};

// The system's contact picker: a navigation controller whose root is the
// list of people; showing a person pushes their card.
//
// How a choice reaches the delegate depends on the system:
// - from version 8 on, a delegate that implements didSelectPerson gets the
//   person there; the picker shows nothing more and takes itself off the
//   screen (when it was presented and its owner has not already dismissed
//   it; a picker in a popover stays until its owner closes the popover);
// - otherwise shouldContinueAfterSelectingPerson decides: true pushes the
//   person's card (animated), false leaves everything to the delegate.
// Cancelling calls didCancel; before version 8 the delegate dismisses the
// picker, from version 8 on the picker dismisses itself as above. Without a
// delegate, a chosen person is shown and cancelling dismisses the picker.
class ABPeoplePickerNavigationController : public UINavigationController {
public:
    ABPeoplePickerNavigationController() = default;
    std::string className() const override { return "ABPeoplePickerNavigationController"; }

    std::shared_ptr<ABPeoplePickerNavigationControllerDelegate> peoplePickerDelegate() const {
        return peoplePickerDelegate_.lock();
    }
    void setPeoplePickerDelegate(const std::shared_ptr<ABPeoplePickerNavigationControllerDelegate>& delegate) {
        peoplePickerDelegate_ = delegate;
    }
    // The person properties a card shows; empty means all.
    const std::vector<ABPropertyID>& displayedProperties() const { return displayedProperties_; }
    void setDisplayedProperties(std::vector<ABPropertyID> properties) {
        displayedProperties_ = std::move(properties);
    }

    // The list of people is the root of the stack.
    void loadView() override;

    // --- Driver ---
    // A person taps someone in the list. False (nothing happens) when the
    // picker is not on screen.
    bool simulateSelectPerson(const ABRecordRef& person);
    // A person taps a value on the card shown. False when no card is shown
    // or the picker is not on screen.
    bool simulateSelectProperty(ABPropertyID property, ABMultiValueIdentifier identifier = kABMultiValueInvalidIdentifier);
    // A person taps Cancel. False when the picker is not on screen.
    bool simulateCancel();
    // The person whose card is on top of the stack, or nullptr.
    ABRecordRef shownPerson() const;
    // Every person whose card the picker showed, in order.
    const std::vector<ABRecordRef>& shownPeople() const { return shownPeople_; }
    // The values the picker acted on (the delegate let it continue).
    struct PropertyAction {
        ABRecordRef person;
        ABPropertyID property;
        ABMultiValueIdentifier identifier;
    };
    const std::vector<PropertyAction>& performedPropertyActions() const { return performedActions_; }

private:
    bool isOnScreen();
    static bool usesSelectionCallbacks();
    void dismissItselfIfPresented();
    std::shared_ptr<ABPeoplePickerNavigationController> self();

    std::weak_ptr<ABPeoplePickerNavigationControllerDelegate> peoplePickerDelegate_;
    std::vector<ABPropertyID> displayedProperties_;
    std::vector<ABRecordRef> shownPeople_;
    std::vector<PropertyAction> performedActions_;
};
