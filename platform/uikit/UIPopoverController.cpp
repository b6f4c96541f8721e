/*
 * Shows a content controller's view directly in a window and tracks whether the popover is up.
 * Presenting marks it visible, lists it in the shared UIKit state and adds the view; dismissing
 * clears the mark and the listing at once, but takes the view away only in a finishing step, which
 * is delayed when animated. Both wrap the change in the content's begin and end appearance calls.
 * A dismissal by a person runs through the same code with a flag that makes the finishing step
 * tell the delegate.
 */
#include "platform/uikit/UIPopoverController.h"

#include <algorithm>

#include "platform/foundation/NSError.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIKitState.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

UIPopoverController::UIPopoverController(std::shared_ptr<UIViewController> contentViewController)
    : content_(std::move(contentViewController)) {
    // With no current device the idiom cannot be checked and construction goes ahead.
    if (Device* d = Device::current(); d && d->facts().idiom != UIUserInterfaceIdiom::Pad) {
        throw NSException(NSInvalidArgumentException,
                          "-[UIPopoverController initWithContentViewController:] called when not running under "
                          "UIUserInterfaceIdiomPad.");
    }
}

UIPopoverController::~UIPopoverController() {
    if (!visible_) return;
    // The platform crashes here; the stand-in takes the content away and says so.
    if (content_ && content_->isViewLoaded()) content_->view()->removeFromSuperview();
    if (auto state = state_.lock()) state->warn("-[UIPopoverController dealloc] reached while popover is still visible.");
}

void UIPopoverController::setContentViewController(std::shared_ptr<UIViewController> controller, bool) {
    if (controller == content_) return;
    if (!visible_) {
        content_ = std::move(controller);
        return;
    }
    // The parent view is noted before the old content is removed, since afterwards its superview
    // would be gone.
    std::shared_ptr<UIView> host;
    if (content_ && content_->isViewLoaded()) host = content_->view()->superview();
    if (content_) {
        // The old content's disappearance is completed before the new content appears, and both
        // run without animation.
        content_->beginAppearanceTransition(false, false);
        if (content_->isViewLoaded()) content_->view()->removeFromSuperview();
        content_->endAppearanceTransition();
    }
    content_ = std::move(controller);
    if (content_ && host) {
        host->addSubview(content_->view());
        content_->beginAppearanceTransition(true, false);
        content_->endAppearanceTransition();
    }
}

void UIPopoverController::presentPopoverFromRect(CGRect rect, const std::shared_ptr<UIView>& view,
                                                 unsigned permittedArrowDirections, bool animated) {
    auto window = view ? view->window() : nullptr;
    // Checked before any member changes, so a refused presentation leaves the popover as it was.
    if (!window) {
        throw NSException(NSInvalidArgumentException,
                          "-[UIPopoverController presentPopoverFromRect:inView:permittedArrowDirections:animated:]: "
                          "Popovers cannot be presented from a view which does not have a window.");
    }
    fromRect_ = rect;
    inView_ = view;
    permitted_ = permittedArrowDirections;
    presentedAnimated_ = animated;
    if (visible_) return;  // presenting again only moves it
    auto self = std::static_pointer_cast<UIPopoverController>(shared_from_this());
    auto state = UIKitState::currentShared();
    // Remembered weakly so that dismiss and the destructor reach the state the popover was listed
    // in without keeping it alive.
    state_ = state;
    visible_ = true;
    state->visiblePopovers.push_back(self);
    if (!content_) return;
    auto contentView = content_->view();
    CGRect anchor = view->convertRectToView(rect, nullptr);
    // The content's top edge sits at the anchor's bottom: an anchor at y 100 and 30 high puts it
    // at 130. The height is capped by the window, so the default 1100 becomes 1024 in a window
    // 1024 high.
    contentView->setFrame(CGRectMake(anchor.origin.x, CGRectGetMaxY(anchor), contentSize_.width,
                                     std::min(contentSize_.height, window->bounds().size.height)));
    window->addSubview(contentView);
    content_->beginAppearanceTransition(true, animated);
    // Held on its own so that the end call goes to the controller that got the begin call, even if
    // content_ is replaced meanwhile.
    auto content = content_;
    auto finish = [content] { content->endAppearanceTransition(); };
    if (animated) {
        UIKitState::later(UIKitTransitionDuration, finish);
    } else {
        finish();
    }
}

void UIPopoverController::dismissPopoverAnimated(bool animated) { dismiss(animated, false); }

void UIPopoverController::dismiss(bool animated, bool byPerson) {
    if (!visible_) return;
    auto self = std::static_pointer_cast<UIPopoverController>(shared_from_this());
    // Cleared before the animation, so a second dismissal meanwhile returns at once and cannot
    // report twice.
    visible_ = false;
    if (auto state = state_.lock()) {
        std::erase_if(state->visiblePopovers, [this](const std::weak_ptr<UIPopoverController>& w) {
            auto p = w.lock();
            // Entries whose popover no longer exists are dropped along with this one.
            return !p || p.get() == this;
        });
    }
    auto content = content_;
    if (content) content->beginAppearanceTransition(false, animated);
    // Holding self keeps the popover alive until the animation ends, even if its owner lets go
    // right after dismissing.
    auto finish = [self, content, byPerson] {
        if (content) {
            // If the popover was presented again during the animation, visible_ is true once more
            // and the view must stay.
            if (content->isViewLoaded() && !self->visible_) content->view()->removeFromSuperview();
            content->endAppearanceTransition();
        }
        if (byPerson) {
            if (auto d = self->delegate()) d->popoverControllerDidDismissPopover(self);
        }
    };
    if (animated) {
        UIKitState::later(UIKitTransitionDuration, finish);
    } else {
        finish();
    }
}

unsigned UIPopoverController::popoverArrowDirection() const {
    if (!visible_) return UIPopoverArrowDirectionUnknown;
    for (unsigned d : {UIPopoverArrowDirectionUp, UIPopoverArrowDirectionDown, UIPopoverArrowDirectionLeft,
                       UIPopoverArrowDirectionRight}) {
        // The order of the list decides: with left and up both permitted the answer is up, with
        // left and right it is left.
        if (permitted_ & d) return d;
    }
    return UIPopoverArrowDirectionUnknown;
}

bool UIPopoverController::simulateDismissByTappingOutside() {
    if (!visible_) return false;
    auto self = std::static_pointer_cast<UIPopoverController>(shared_from_this());
    if (auto d = delegate()) {
        // Only an explicit false keeps the popover; nullopt lets it go just as true does.
        if (auto may = d->popoverControllerShouldDismissPopover(self); may && !*may) return false;
    }
    dismiss(true, true);
    return true;
}

std::vector<std::shared_ptr<UIPopoverController>> UIPopoverController::visiblePopovers() {
    std::vector<std::shared_ptr<UIPopoverController>> result;
    for (auto& w : UIKitState::current().visiblePopovers) {
        // The list does not own its popovers, so each is locked and those already destroyed are
        // left out.
        if (auto p = w.lock()) result.push_back(p);
    }
    return result;
}
