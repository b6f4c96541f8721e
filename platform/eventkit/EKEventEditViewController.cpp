/*
 * Checks that the sheet can be presented and plays out the person leaving it. The store changes
 * first, the outcome is recorded next and the delegate hears last, so a refused save or removal
 * leaves the sheet open for another try.
 */
#include "platform/eventkit/EKEventEditViewController.h"

#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

void EKEventEditViewController::validateModalPresentation() const {
    if (!eventStore_) {
        throw NSException(NSInternalInconsistencyException, "EKEventEditViewController needs an event store");
    }
}

bool EKEventEditViewController::simulateComplete(EKEventEditViewAction action, NSError* error) {
    if (completed_ || !isViewLoaded() || !view()->window() || isBeingPresented()) return false;
    if (!event_) event_ = EKEvent::eventWithEventStore(eventStore_);
    if (action == EKEventEditViewActionSaved && !eventStore_->saveEventSpanError(event_, EKSpanThisEvent, error)) {
        return false;
    }
    if (action == EKEventEditViewActionDeleted && !eventStore_->removeEventSpanError(event_, EKSpanThisEvent, error)) {
        return false;
    }
    // Canceled is 0 but still fills the optional, so a cancel also blocks a second completion.
    completed_ = action;
    if (auto d = editViewDelegate()) d->eventEditViewControllerDidCompleteWithAction(self<EKEventEditViewController>(), action);
    return true;
}
