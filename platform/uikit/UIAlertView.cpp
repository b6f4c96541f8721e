/*
 * Keeps an alert's buttons and runs it from show to dismissal, notifying a weakly held delegate.
 * Showing adds the alert to the UIKitState lists of visible and of shown alerts; dismissing
 * removes it from the visible one. Simulated taps and the system cancel both finish in
 * dismissWithClickedButtonIndex, so the will and did callbacks come from one place.
 */
#include "platform/uikit/UIAlertView.h"

#include <algorithm>

#include "platform/uikit/UIKitState.h"

UIAlertView::UIAlertView(std::string title, std::string message, const std::shared_ptr<UIAlertViewDelegate>& delegate,
                         std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    if (cancelButtonTitle) {
        cancelIndex_ = 0;
        buttons_.push_back(std::move(*cancelButtonTitle));
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
}

long UIAlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    return numberOfButtons() - 1;
}

std::optional<std::string> UIAlertView::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= numberOfButtons()) return std::nullopt;
    return buttons_[static_cast<std::size_t>(index)];
}

// With cancel at 0 and one other button the result is 1; with cancel as the only button it is -1.
long UIAlertView::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (i != cancelIndex_) return i;
    }
    return -1;
}

void UIAlertView::show() {
    if (visible_) return;
    auto self = std::static_pointer_cast<UIAlertView>(shared_from_this());
    UIKitState& state = UIKitState::current();
    // The alert is not yet visible during this callback, so dismissing it from here has no effect.
    if (auto d = delegate()) d->willPresentAlertView(self);
    visible_ = true;
    state.visibleAlerts.push_back(self);
    state.shownAlerts.push_back(self);
    UIKitState::later(UIKitTransitionDuration, [self] {
        // Skips didPresent when the alert was dismissed during the animation.
        if (!self->visible_) return;
        if (auto d = self->delegate()) d->didPresentAlertView(self);
    });
}

void UIAlertView::dismissWithClickedButtonIndex(long buttonIndex, bool animated) {
    if (!visible_ || dismissing_) return;
    auto self = std::static_pointer_cast<UIAlertView>(shared_from_this());
    // Stops a willDismiss handler that dismisses again from re-entering, since visible_ is cleared
    // only afterwards.
    dismissing_ = true;
    if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(self, buttonIndex);
    dismissing_ = false;
    visible_ = false;
    std::erase(UIKitState::current().visibleAlerts, self);
    auto didDismiss = [self, buttonIndex] {
        // The delegate is looked up when this runs, so one replaced or released during the
        // animation is not called.
        if (auto d = self->delegate()) d->alertViewDidDismissWithButtonIndex(self, buttonIndex);
    };
    if (animated) {
        UIKitState::later(UIKitTransitionDuration, didDismiss);
    } else {
        didDismiss();
    }
}

bool UIAlertView::simulateTapButtonAtIndex(long index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
    auto self = std::static_pointer_cast<UIAlertView>(shared_from_this());
    if (auto d = delegate()) d->alertViewClickedButtonAtIndex(self, index);
    // If the click handler already dismissed the alert, this returns at once and the handler's
    // index stands.
    dismissWithClickedButtonIndex(index, true);
    return true;
}

bool UIAlertView::simulateTapButtonWithTitle(const std::string& title) {
    // Finds the first match, so of two buttons with the same title only the earlier can be tapped
    // this way.
    auto it = std::find(buttons_.begin(), buttons_.end(), title);
    if (it == buttons_.end()) return false;
    return simulateTapButtonAtIndex(static_cast<long>(it - buttons_.begin()));
}

bool UIAlertView::simulateSystemCancel() {
    if (!visible_) return false;
    auto self = std::static_pointer_cast<UIAlertView>(shared_from_this());
    auto d = delegate();
    // The result tells whether the delegate implements the cancel; true means no click is reported
    // as well.
    if (d && d->alertViewCancel(self)) {
        dismissWithClickedButtonIndex(cancelIndex_, false);
        return true;
    }
    // Without its own handling the cancel button is clicked.
    if (d) d->alertViewClickedButtonAtIndex(self, cancelIndex_);
    // Not animated, so willDismiss and didDismiss both run before this returns. The index is -1
    // when there is no cancel button.
    dismissWithClickedButtonIndex(cancelIndex_, false);
    return true;
}

std::vector<std::shared_ptr<UIAlertView>> UIAlertView::visibleAlerts() { return UIKitState::current().visibleAlerts; }

std::vector<std::shared_ptr<UIAlertView>> UIAlertView::shownAlerts() { return UIKitState::current().shownAlerts; }

std::shared_ptr<UIAlertView> UIAlertView::topAlert() {
    const auto& v = UIKitState::current().visibleAlerts;
    return v.empty() ? nullptr : v.back();
}
