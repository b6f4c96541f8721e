#include "ads/display/GADViewController.h"

#include <set>

#include "ads/display/GADOverlayPresenters.h"
#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADLogger.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIView.h"

namespace {

// The screens on screen, each kept alive by the process that shows it, as
// its windows keep what they show. A screen holding itself would outlive
// the process when it is still up at the end (the host let its controller
// go, or the process ended), and with it its ad view, page and handlers.
struct GADScreensOnScreen {
    std::set<std::shared_ptr<GADViewController>> screens;
};

}  // namespace

GADViewController::GADViewController() { setModalTransitionStyle(UIModalTransitionStyle::CoverVertical); }

GADViewController::~GADViewController() {
    // A screen destroyed while its process ends has no statistics left to keep.
    if (!Device::current()) return;
    if (auto completion = std::move(dismissalCompletion_)) completion();
    for (auto& completion : relinquishCompletions_) {
        if (completion) completion();
    }
    recordDismissal();
}

void GADViewController::setPresenter(std::shared_ptr<GADOverlayPresenting> presenter) {
    presenter_ = std::move(presenter);
    if (presenter_) presenter_->setPresentedViewController(self<GADViewController>());
}

bool GADViewController::presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& root,
                                                            std::function<void()> completion) {
    if (!root) {
        GADLogger::sharedInstance()->logPublicMessage("No UIViewController supplied to the ad. Cannot continue.");
        return false;
    }
    if (!presenter_) setPresenter(std::make_shared<GADModalOverlayPresenter>());
    if (!presenter_->isReadyToPresent()) return false;
    // A root that already presents refuses the modal presentation without a
    // word: nothing may start that only the presentation would end.
    if (std::dynamic_pointer_cast<GADModalOverlayPresenter>(presenter_) && GADModalOverlayPresenter::rootIsPresenting(root)) {
        return false;
    }
    auto self = this->self<GADViewController>();
    view()->setUserInteractionEnabled(false);
    keepOnScreen(true);
    NSNotificationCenter::defaultCenter().postNotificationName(kAdModalViewControllerWillPresentFullScreen, self);
    addToCurrentIntermission();
    std::weak_ptr<GADViewController> weak = self;
    try {
        presenter_->presentFromViewControllerCompletion(root, [weak, completion = std::move(completion)] {
            // A screen asked to go while it came up goes now, without
            // becoming live first.
            if (auto me = weak.lock(); me && !me->relinquishing_) me->finishAppearing();
            if (completion) completion();
        });
    } catch (...) {
        // The takeover begun above would otherwise hold the screen (and
        // itself) for ever; the caller hears the exception.
        relinquishScreenWithCompletion(nullptr);
        throw;
    }
    return true;
}

std::shared_ptr<GADViewController> GADViewController::retainCycle() {
    return onScreen_ ? self<GADViewController>() : nullptr;
}

void GADViewController::keepOnScreen(bool onScreen) {
    if (onScreen == onScreen_) return;
    auto device = Device::current();
    if (!device) return;
    onScreen_ = onScreen;
    auto& screens = device->shared<GADScreensOnScreen>()->screens;
    if (onScreen) {
        screens.insert(self<GADViewController>());
    } else {
        screens.erase(self<GADViewController>());
    }
}

void GADViewController::addToCurrentIntermission() {
    auto s = slot();
    auto intermission = s ? s->intermission() : nullptr;
    if (!intermission) {
        intermission = GADIntermission::initWithSlot(s);
        if (s) s->setIntermission(intermission);
    }
    intermission_ = intermission;
    if (intermission_) intermission_->addParticipant(self<GADViewController>());
}

void GADViewController::finishAppearing() {
    if (!view()->isUserInteractionEnabled()) view()->setUserInteractionEnabled(true);
}

void GADViewController::relinquishScreenWithCompletion(std::function<void()> completion) {
    auto self = this->self<GADViewController>();
    relinquishCompletions_.push_back(std::move(completion));
    if (relinquishing_) return;
    relinquishing_ = true;
    view()->setUserInteractionEnabled(false);
    keepOnScreen(false);
    if (intermission_) intermission_->participantWillRelinquishScreen(self);
    if (isBeingDismissed()) {
        // Someone else's dismissal is under way; it ends in viewDidDisappear.
        // The presenter is not asked to dismiss, yet what it observes for
        // the screen goes now: a host that keeps the screen must not see
        // the status bar hidden again at a return to the foreground.
        if (presenter_) presenter_->removeObservers();
    } else if (presenter_) {
        std::weak_ptr<GADViewController> weak = self;
        presenter_->dismissWithCompletionHandler([weak] {
            if (auto me = weak.lock()) me->finishDismissal();
        });
    } else {
        // A screen that was never put up has nothing to take down: it keeps
        // what it shows (an interstitial whose page closed early is still
        // shown whole later), and the closures do not run.
        relinquishing_ = false;
        relinquishCompletions_.clear();
    }
    NSNotificationCenter::defaultCenter().postNotificationName(kAdModalViewControllerDidDismissFullScreen, self);
}

void GADViewController::finishDismissal() {
    relinquishing_ = false;
    if (auto intermission = std::move(intermission_)) {
        intermission->participantDidRelinquishScreen(self<GADViewController>());
    }
    if (auto completion = std::move(dismissalCompletion_)) completion();
    auto completions = std::move(relinquishCompletions_);
    relinquishCompletions_.clear();
    for (auto& c : completions) {
        if (c) c();
    }
}

void GADViewController::recordDismissal() {
    auto s = slot();
    auto ad = s ? s->adOfPage() : nullptr;
    auto statistics = ad ? ad->statistics() : nullptr;
    if (!statistics) return;
    const Value now = GADAbsoluteTime::absoluteTimeInMilliseconds();
    statistics->setObjectForKeyShouldNotifyDelegate(now, "tlanding_page_load_dismiss", true);
    const Value clicked = statistics->objectForKeyedSubscript("tclickcurr");
    if (!clicked.isNull() && !now.isNull()) {
        statistics->addObjectToArrayWithKeyShouldNotifyDelegate(Value(Array{clicked, now}), "tclick", true);
    }
}

void GADViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto v = view();
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    v->setOpaque(true);
    v->setBackgroundColor(UIColor::blackColor());
    v->setClipsToBounds(true);
}

void GADViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // A presentation that did not come through presentFromViewController.
    if (isBeingPresented() && !intermission_) addToCurrentIntermission();
}

void GADViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Dismissed by other code than its own (the host dismissing whatever
    // its root presents): the screen goes all the same, and what it holds
    // with it.
    if (isBeingDismissed() && onScreen_) relinquishScreenWithCompletion(nullptr);
    if (isBeingDismissed() && intermission_) intermission_->participantWillRelinquishScreen(self<GADViewController>());
}

void GADViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    if (isBeingDismissed()) return finishDismissal();
    if (!onScreen_ || !std::dynamic_pointer_cast<GADModalOverlayPresenter>(presenter_)) return;
    // Covered by a screen of its own, or taken away along with the screen
    // it was presented from: only the latter leaves it presented by none,
    // which the platform settles at the end of this turn.
    std::weak_ptr<GADViewController> weak = self<GADViewController>();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto me = weak.lock();
        if (me && me->onScreen_ && !me->isBeingPresented() && !me->presentingViewController()) {
            me->relinquishScreenWithCompletion(nullptr);
        }
    });
}

std::shared_ptr<UIViewController> GADViewController::presentationViewController() {
    if (!presenter_) return self<GADViewController>();
    return presenter_->presentationViewController();
}

void GADViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                              std::function<void()> completion) {
    auto target = presentationViewController();
    if (!target || target.get() == this) {
        return UIViewController::presentViewController(controller, animated, std::move(completion));
    }
    target->presentViewController(controller, animated, std::move(completion));
}

void GADViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    auto target = presentationViewController();
    if (target.get() == this) return UIViewController::dismissViewControllerAnimated(animated, std::move(completion));
    if (target) target->dismissViewControllerAnimated(animated, std::move(completion));
}
