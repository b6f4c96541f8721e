/*
 * Plays a person's taps on the contact picker: each tap first checks that the picker is on screen,
 * then asks the delegate, then shows a card, records an action or dismisses the picker. The
 * current device's system version decides which delegate calls are made and whether the picker
 * dismisses itself. Delegate calls can change the screen or release the picker, so state is
 * checked again after them.
 */
#include "platform/addressbook/ABPeoplePickerNavigationController.h"

#include <cstdlib>

#include "platform/sim/Device.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

void ABPeoplePickerNavigationController::loadView() {
    // The list is pushed only onto an empty stack, so controllers already there are kept and a
    // second load adds no second list.
    if (childViewControllers().empty()) {
        auto list = std::make_shared<UIViewController>();
        list->setTitle("All Contacts");
        pushViewController(list, false);
    }
    UINavigationController::loadView();
}

// The picker must be owned by a shared_ptr, or shared_from_this throws.
std::shared_ptr<ABPeoplePickerNavigationController> ABPeoplePickerNavigationController::self() {
    return std::static_pointer_cast<ABPeoplePickerNavigationController>(shared_from_this());
}

bool ABPeoplePickerNavigationController::isOnScreen() {
    return isViewLoaded() && view()->window();
}

bool ABPeoplePickerNavigationController::usesSelectionCallbacks() {
    const std::string& version = Device::require("ABPeoplePickerNavigationController").facts().systemVersion;
    // Compares the leading number, not the text: "7.1" gives 7 and "10.3" gives 10, which as text
    // would sort before "8".
    return std::atoi(version.c_str()) >= 8;
}

void ABPeoplePickerNavigationController::dismissItselfIfPresented() {
    // A delegate may already have started the dismissal in its callback; the check keeps the
    // picker from dismissing a second time.
    if (presentingViewController() && !isBeingDismissed() && !isBeingPresented()) dismissViewControllerAnimated(true);
}

ABRecordRef ABPeoplePickerNavigationController::shownPerson() const {
    auto card = std::dynamic_pointer_cast<ABPersonViewController>(topViewController());
    return card ? card->displayedPerson() : nullptr;
}

bool ABPeoplePickerNavigationController::simulateSelectPerson(const ABRecordRef& person) {
    if (!person || !isOnScreen()) return false;
    // Keeps the picker alive through the callbacks, even if the delegate drops the last other
    // reference.
    auto keep = self();
    auto d = peoplePickerDelegate();
    // A delegate that returns false here falls through to the older question below.
    if (d && usesSelectionCallbacks() && d->peoplePickerNavigationControllerDidSelectPerson(keep, person)) {
        dismissItselfIfPresented();
        return true;
    }
    bool show = !d || d->peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(keep, person);
    // The delegate may have taken the picker away meanwhile.
    if (show && isOnScreen()) {
        shownPeople_.push_back(person);
        pushViewController(std::make_shared<ABPersonViewController>(person), true);
    }
    return true;
}

bool ABPeoplePickerNavigationController::simulateSelectProperty(ABPropertyID property,
                                                                ABMultiValueIdentifier identifier) {
    // Held by value before the delegate is asked, so the recorded action names the tapped person
    // even if the card is popped meanwhile.
    auto person = shownPerson();
    if (!person || !isOnScreen()) return false;
    auto keep = self();
    auto d = peoplePickerDelegate();
    if (!d || d->peoplePickerNavigationControllerShouldContinueAfterSelectingPersonPropertyIdentifier(
                  keep, person, property, identifier)) {
        performedActions_.push_back({person, property, identifier});
    }
    // True means the tap took place, even when the delegate refused the action.
    return true;
}

bool ABPeoplePickerNavigationController::simulateCancel() {
    if (!isOnScreen()) return false;
    auto keep = self();
    auto d = peoplePickerDelegate();
    if (!d) {
        dismissItselfIfPresented();
        return true;
    }
    d->peoplePickerNavigationControllerDidCancel(keep);
    if (usesSelectionCallbacks()) dismissItselfIfPresented();
    return true;
}
