#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/eventkit/EKEventStore.h"
#include "platform/uikit/UINavigationController.h"

class EKEventEditViewController;

enum EKEventEditViewAction : long {
    EKEventEditViewActionCanceled = 0,
    EKEventEditViewActionSaved = 1,
    EKEventEditViewActionDeleted = 2,
};

class EKEventEditViewDelegate {
public:
    virtual ~EKEventEditViewDelegate() = default;
    // Required. The sheet never dismisses itself.
    virtual void eventEditViewControllerDidCompleteWithAction(const std::shared_ptr<EKEventEditViewController>&,
                                                              EKEventEditViewAction action) = 0;
};

// The system's sheet for adding or changing one calendar event. It needs an
// event store (presenting it without one raises); without an event it edits
// a new one of that store.
class EKEventEditViewController : public UINavigationController {
public:
    std::string className() const override { return "EKEventEditViewController"; }

    const std::shared_ptr<EKEventStore>& eventStore() const { return eventStore_; }
    void setEventStore(std::shared_ptr<EKEventStore> store) { eventStore_ = std::move(store); }
    const std::shared_ptr<EKEvent>& event() const { return event_; }
    void setEvent(std::shared_ptr<EKEvent> event) { event_ = std::move(event); }
    // Weak, as on the platform.
    std::shared_ptr<EKEventEditViewDelegate> editViewDelegate() const { return editViewDelegate_.lock(); }
    void setEditViewDelegate(const std::shared_ptr<EKEventEditViewDelegate>& d) { editViewDelegate_ = d; }

    // --- Driver ---
    // The person leaves the sheet: Saved saves the event into the store and
    // Deleted removes a saved one, then the delegate hears. False (nothing
    // happens, the sheet stays) when the sheet is not on screen, was already
    // left, or the store refuses (the reason in `error`, when given).
    bool simulateComplete(EKEventEditViewAction action, NSError* error = nullptr);
    std::optional<EKEventEditViewAction> completedAction() const { return completed_; }

protected:
    void validateModalPresentation() const override;

private:
    std::shared_ptr<EKEventStore> eventStore_;
    std::shared_ptr<EKEvent> event_;
    std::weak_ptr<EKEventEditViewDelegate> editViewDelegate_;
    std::optional<EKEventEditViewAction> completed_;
};
