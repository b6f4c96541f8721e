#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/foundation/GADWeakReference.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSOperationQueue.h"

class GADIntermission;
class GADSlot;
class UIViewController;

// A screen that takes part in a full-screen takeover: the library's own
// full-screen controllers and the overlay proxy of anyone else's controller.
// Participants are NSObjects; the intermission holds them weakly.
class GADIntermitting {
public:
    virtual ~GADIntermitting() = default;
    // Puts the screen up from a root view controller; the closure runs once
    // it is up. False when the screen refused and nothing started (the
    // closure then never runs).
    virtual bool presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& from,
                                                     std::function<void()> completion) = 0;
    virtual bool shouldDismissOnApplicationEnteringForeground() = 0;
    // Gives the screen back; the closure (may be empty) runs once it is gone.
    virtual void relinquishScreenWithCompletion(std::function<void()> completion) = 0;
    virtual std::shared_ptr<GADIntermission> intermission() const = 0;
};

// One takeover of the screen for one slot, however many screens it passes
// through: the slot hears will-present when the first participant comes,
// will-dismiss when the last starts to go and did-dismiss once it has gone.
// While a takeover of the process is on, the idle timer is off; the
// application's idle-timer and status-bar flags are saved when the first
// takeover of the process begins and put back when the last one ends, so
// that takeovers of two slots that overlap restore what the host had.
// Participants keep the intermission alive; the slot holds it weakly. From
// its begin to its did-dismiss the takeover holds the slot and what relays
// the slot's events to the host (its placement and its event delegate: the
// banner view, the interstitial, the native ad), so that the click of the
// tap that opened it and the end of the screen reach the host whatever the
// host does with its own references meanwhile (a controller commonly lets
// its banner go as its view disappears under the screen). The host's own
// delegate stays weak. Main thread, except the deactivation queue's
// operations, which wait on it.
class GADIntermission : public NSObject {
public:
    // initWithSlot:; nullptr without a slot.
    static std::shared_ptr<GADIntermission> initWithSlot(const std::shared_ptr<GADSlot>& slot);
    explicit GADIntermission(const std::shared_ptr<GADSlot>& slot);
    ~GADIntermission() override;
    std::string className() const override { return "GADIntermission"; }

    // An absent participant is ignored; the first one begins the takeover.
    void addParticipant(const std::shared_ptr<NSObject>& participant);
    void participantWillRelinquishScreen(const std::shared_ptr<NSObject>& participant);
    void participantDidRelinquishScreen(const std::shared_ptr<NSObject>& participant);
    // The participant is about to hide the status bar: the takeover's end
    // puts it back.
    void participantWillOverrideStatusBarVisibility(const std::shared_ptr<NSObject>& participant);

    const GADWeakReference::Set& activeParticipants() const { return activeParticipants_; }
    const GADWeakReference::Set& deactivatingParticipants() const { return deactivatingParticipants_; }
    std::shared_ptr<GADSlot> slot() const { return slot_.lock(); }
    bool publisherIdleTimerDisabled() const { return publisherIdleTimerDisabled_; }
    bool statusBarWasOriginallyHidden() const { return statusBarWasOriginallyHidden_; }
    bool statusBarOverridden() const { return statusBarOverridden_; }
    const std::shared_ptr<NSOperationQueue>& deactivationQueue() const { return deactivationQueue_; }

    void begin();
    void willEnd();
    void didEnd();
    void cleanUpDeallocatedParticipants();
    // The screens up when the application leaves are the ones its return
    // gives back (those that ask for it).
    void applicationDidEnterBackgroundWithNotification(const NSNotification& note);
    void applicationWillEnterForegroundWithNotification(const NSNotification& note);

private:
    // Holds the showing from begin to didEnd; lets it go after.
    void holdShowing(bool hold);

    bool publisherIdleTimerDisabled_ = false;
    std::weak_ptr<GADSlot> slot_;
    // The showing while the screen is taken over (see holdShowing).
    std::shared_ptr<GADSlot> heldSlot_;
    std::vector<std::shared_ptr<NSObject>> heldRelays_;
    bool statusBarWasOriginallyHidden_ = false;
    GADWeakReference::Set activeParticipants_;
    GADWeakReference::Set deactivatingParticipants_;
    std::shared_ptr<NSOperationQueue> deactivationQueue_;
    bool statusBarOverridden_ = false;
    // The active participants when the application last left; emptied by
    // its return.
    GADWeakReference::Set participantsWhenTheAppLeft_;
    // This takeover counts among the process's open ones (from begin to its
    // willEnd).
    bool holdsProcessTakeover_ = false;
};
