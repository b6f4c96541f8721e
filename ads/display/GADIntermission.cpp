#include "ads/display/GADIntermission.h"

#include <vector>

#include "ads/loading/GADSlot.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIApplication.h"

namespace {

// What the host had before the process's takeovers began, kept until the
// last of them ends: takeovers of different slots may overlap and end in any
// order.
struct GADIntermissionProcessState {
    int openTakeovers = 0;
    bool idleTimerDisabled = false;
    bool statusBarHidden = false;
    bool statusBarOverridden = false;
};

GADIntermissionProcessState& intermissionProcessState() {
    return *Device::require("GADIntermission").shared<GADIntermissionProcessState>();
}

// Keeps the entries whose participant still exists; true when one went.
bool pruneSet(GADWeakReference::Set& set) {
    bool removed = false;
    for (auto it = set.begin(); it != set.end();) {
        if (!(*it)->weakObject()) {
            it = set.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

}  // namespace

std::shared_ptr<GADIntermission> GADIntermission::initWithSlot(const std::shared_ptr<GADSlot>& slot) {
    if (!slot) return nullptr;
    return std::make_shared<GADIntermission>(slot);
}

GADIntermission::GADIntermission(const std::shared_ptr<GADSlot>& slot)
    : slot_(slot), deactivationQueue_(std::make_shared<NSOperationQueue>()) {
    deactivationQueue_->setMaxConcurrentOperationCount(1);
}

GADIntermission::~GADIntermission() {
    // The last participant let go without giving the screen back: the
    // takeover still ends for the slot.
    cleanUpDeallocatedParticipants();
    if (!activeParticipants_.empty()) {
        willEnd();
        didEnd();
    } else if (!deactivatingParticipants_.empty()) {
        didEnd();
    }
}

void GADIntermission::cleanUpDeallocatedParticipants() {
    const bool activeRemoved = pruneSet(activeParticipants_);
    const bool deactivatingRemoved = pruneSet(deactivatingParticipants_);
    if (activeRemoved && activeParticipants_.empty()) willEnd();
    if (!activeRemoved && !deactivatingRemoved) return;
    if (!deactivatingParticipants_.empty()) return;
    deactivationQueue_->setSuspended(false);
    if (activeParticipants_.empty()) didEnd();
}

void GADIntermission::addParticipant(const std::shared_ptr<NSObject>& participant) {
    cleanUpDeallocatedParticipants();
    if (!participant) return;
    if (activeParticipants_.empty() && deactivatingParticipants_.empty()) begin();
    activeParticipants_.insert(GADWeakReference::create(participant));
}

void GADIntermission::holdShowing(bool hold) {
    if (!hold) {
        // Only once the host heard did-dismiss; what goes with this may be
        // the host's last reference to its ad.
        heldSlot_.reset();
        auto relays = std::move(heldRelays_);
        heldRelays_.clear();
        return;
    }
    auto s = slot();
    if (!s || heldSlot_) return;
    heldSlot_ = s;
    if (auto placement = s->placement()) heldRelays_.push_back(placement);
    if (auto relay = std::dynamic_pointer_cast<NSObject>(s->adEventDelegate())) heldRelays_.push_back(relay);
}

void GADIntermission::begin() {
    // Held before the host hears will-present: it may let go inside it.
    holdShowing(true);
    if (auto s = slot()) s->adWillPresentScreen();
    auto application = UIApplication::sharedApplication();
    auto& process = intermissionProcessState();
    if (process.openTakeovers == 0) {
        process.idleTimerDisabled = application->isIdleTimerDisabled();
        process.statusBarHidden = application->isStatusBarHidden();
        process.statusBarOverridden = false;
    }
    if (!holdsProcessTakeover_) {
        holdsProcessTakeover_ = true;
        ++process.openTakeovers;
    }
    publisherIdleTimerDisabled_ = process.idleTimerDisabled;
    statusBarWasOriginallyHidden_ = process.statusBarHidden;
    // The device must not dim or lock while an ad has the screen.
    application->setIdleTimerDisabled(true);
    std::weak_ptr<GADIntermission> weak = self<GADIntermission>();
    NSNotificationCenter::defaultCenter().addObserver(
        self<GADIntermission>(),
        [weak](const NSNotification& note) {
            if (auto me = weak.lock()) me->applicationWillEnterForegroundWithNotification(note);
        },
        UIApplicationWillEnterForegroundNotification);
    NSNotificationCenter::defaultCenter().addObserver(
        self<GADIntermission>(),
        [weak](const NSNotification& note) {
            if (auto me = weak.lock()) me->applicationDidEnterBackgroundWithNotification(note);
        },
        UIApplicationDidEnterBackgroundNotification);
}

void GADIntermission::participantWillRelinquishScreen(const std::shared_ptr<NSObject>& participant) {
    cleanUpDeallocatedParticipants();
    deactivationQueue_->setSuspended(true);
    auto reference = GADWeakReference::create(participant);
    if (!reference || !activeParticipants_.count(reference)) return;
    activeParticipants_.erase(reference);
    deactivatingParticipants_.insert(reference);
    if (activeParticipants_.empty()) willEnd();
}

void GADIntermission::willEnd() {
    // A takeover let go of while its process ends has no application left.
    if (Device::current()) {
        auto& process = intermissionProcessState();
        // A screen that joined while this takeover was already ending (no
        // begin of its own) may have hidden the status bar too.
        if (statusBarOverridden_) process.statusBarOverridden = true;
        const bool ended = holdsProcessTakeover_;
        if (holdsProcessTakeover_) {
            holdsProcessTakeover_ = false;
            if (process.openTakeovers > 0) --process.openTakeovers;
        }
        if (process.openTakeovers == 0) {
            auto application = UIApplication::sharedApplication();
            if (ended) application->setIdleTimerDisabled(process.idleTimerDisabled);
            if (process.statusBarOverridden) application->setStatusBarHidden(process.statusBarHidden);
            process.statusBarOverridden = false;
        }
    }
    if (auto s = slot()) s->adWillDismissScreen();
}

void GADIntermission::participantDidRelinquishScreen(const std::shared_ptr<NSObject>& participant) {
    cleanUpDeallocatedParticipants();
    auto reference = GADWeakReference::create(participant);
    if (reference && activeParticipants_.count(reference)) participantWillRelinquishScreen(participant);
    if (reference && deactivatingParticipants_.erase(reference) > 0 && activeParticipants_.empty() &&
        deactivatingParticipants_.empty()) {
        didEnd();
    }
    if (deactivatingParticipants_.empty()) deactivationQueue_->setSuspended(false);
}

void GADIntermission::didEnd() {
    // Also reached from the destructor, when the object can no longer be
    // named: the centre then skips the gone observer by itself.
    if (auto me = std::static_pointer_cast<GADIntermission>(weak_from_this().lock())) {
        NSNotificationCenter::defaultCenter().removeObserver(me);
    }
    participantsWhenTheAppLeft_.clear();
    if (auto s = slot()) s->adDidDismissScreen();
    holdShowing(false);
}

void GADIntermission::participantWillOverrideStatusBarVisibility(const std::shared_ptr<NSObject>&) {
    statusBarOverridden_ = true;
}

void GADIntermission::applicationDidEnterBackgroundWithNotification(const NSNotification&) {
    participantsWhenTheAppLeft_ = activeParticipants_;
}

void GADIntermission::applicationWillEnterForegroundWithNotification(const NSNotification&) {
    // Only what the person left behind goes: a screen the host puts up as the
    // application comes back (its delegate is told before this notification
    // is posted) is one the person is about to see.
    GADWeakReference::Set leftBehind;
    leftBehind.swap(participantsWhenTheAppLeft_);
    std::vector<std::shared_ptr<NSObject>> leaving;
    for (const auto& reference : activeParticipants_) {
        auto object = reference->weakObject();
        // The very object, not one made since at the same address.
        auto left = leftBehind.find(reference);
        if (left == leftBehind.end() || (*left)->weakObject() != object) continue;
        auto participant = std::dynamic_pointer_cast<GADIntermitting>(object);
        if (participant && participant->shouldDismissOnApplicationEnteringForeground()) leaving.push_back(object);
    }
    std::weak_ptr<GADIntermission> weakSelf = self<GADIntermission>();
    for (const auto& object : leaving) {
        std::weak_ptr<NSObject> weakParticipant = object;
        // One at a time and never while another screen is still going: the
        // queue is suspended while anyone gives the screen back.
        deactivationQueue_->addOperationWithBlock([weakSelf, weakParticipant] {
            dispatch_sync(dispatch_get_main_queue(), [&] {
                auto me = weakSelf.lock();
                auto participant = weakParticipant.lock();
                if (!me || !participant) return;
                if (!GADWeakReference::setContainsObject(me->activeParticipants_, participant)) return;
                if (auto intermitting = std::dynamic_pointer_cast<GADIntermitting>(participant)) {
                    intermitting->relinquishScreenWithCompletion(nullptr);
                }
            });
        });
    }
}
