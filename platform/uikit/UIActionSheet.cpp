/*
 * Keeps an action sheet's buttons and carries it from showing to dismissal, telling a weakly held
 * delegate about each stage. Both show calls end in present, which records how the sheet was shown
 * and adds it to two lists in the UIKitState: one of sheets on screen, one of sheets ever shown.
 * The simulated taps report a click and then go through dismissWithClickedButtonIndex, which takes
 * the sheet off the first list only. Delayed notifications run through UIKitState::later and look
 * the delegate up again when they fire.
 */
#include "platform/uikit/UIActionSheet.h"

#include <algorithm>

#include "platform/uikit/UIKitState.h"

UIActionSheet::UIActionSheet(std::string title, const std::shared_ptr<UIActionSheetDelegate>& delegate,
                             std::optional<std::string> cancelButtonTitle,
                             std::optional<std::string> destructiveButtonTitle,
                             std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(delegate) {
    if (cancelButtonTitle) {
        // Read before the push, so the count is the slot the button is about to take. With both
        // titles given, cancel gets 0 and destructive 1; with no cancel title, destructive gets 0.
        cancelIndex_ = numberOfButtons();
        buttons_.push_back(std::move(*cancelButtonTitle));
    }
    if (destructiveButtonTitle) {
        destructiveIndex_ = numberOfButtons();
        buttons_.push_back(std::move(*destructiveButtonTitle));
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
}

long UIActionSheet::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    return numberOfButtons() - 1;
}

std::optional<std::string> UIActionSheet::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= numberOfButtons()) return std::nullopt;
    return buttons_[static_cast<std::size_t>(index)];
}

// Scans for the first index that has neither special role: with cancel 0, destructive 1 and one
// more button the result is 2.
long UIActionSheet::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    }
    return -1;
}

void UIActionSheet::showInView(const std::shared_ptr<UIView>& view) { present(ShownFrom::InView, view, {}, true); }

void UIActionSheet::showFromRect(CGRect rect, const std::shared_ptr<UIView>& view, bool animated) {
    present(ShownFrom::FromRect, view, rect, animated);
}

void UIActionSheet::present(ShownFrom how, const std::shared_ptr<UIView>& view, CGRect rect, bool animated) {
    if (visible_) return;
    auto self = std::static_pointer_cast<UIActionSheet>(shared_from_this());
    UIKitState& state = UIKitState::current();
    // The idiom is fixed at presentation, so hit testing and taps outside agree for as long as the
    // sheet is up.
    onPad_ = UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad;
    shownFrom_ = how;
    shownInView_ = view;
    shownFromRect_ = rect;
    shownAnimated_ = animated;
    // Runs while visible_ is still false, so a dismissal requested from this callback does
    // nothing.
    if (auto d = delegate()) d->willPresentActionSheet(self);
    visible_ = true;
    state.visibleSheets.push_back(self);
    state.shownSheets.push_back(self);
    UIKitState::later(animated ? UIKitTransitionDuration : 0, [self] {
        // A sheet dismissed before the animation ends gets no didPresent. The captured pointer
        // keeps the sheet alive until then.
        if (!self->visible_) return;
        if (auto d = self->delegate()) d->didPresentActionSheet(self);
    });
}

void UIActionSheet::dismissWithClickedButtonIndex(long buttonIndex, bool animated) {
    if (!visible_ || dismissing_) return;
    auto self = std::static_pointer_cast<UIActionSheet>(shared_from_this());
    // Set only around the callback: visible_ is still true there, and a delegate that dismisses
    // again would otherwise recurse.
    dismissing_ = true;
    if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(self, buttonIndex);
    dismissing_ = false;
    visible_ = false;
    // This drops the list's reference; the local self keeps the object alive for the rest of the
    // call.
    std::erase(UIKitState::current().visibleSheets, self);
    auto didDismiss = [self, buttonIndex] {
        if (auto d = self->delegate()) d->actionSheetDidDismissWithButtonIndex(self, buttonIndex);
    };
    if (animated) {
        UIKitState::later(UIKitTransitionDuration, didDismiss);
    } else {
        didDismiss();
    }
}

bool UIActionSheet::isDisplayed(long index) const {
    if (index < 0 || index >= numberOfButtons()) return false;
    return !(onPad_ && index == cancelIndex_);
}

std::vector<std::string> UIActionSheet::displayedButtonTitles() const {
    std::vector<std::string> titles;
    // Before showing, onPad_ has not been set yet, so the current device is asked instead.
    bool pad = visible_ ? onPad_ : UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad;
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (!(pad && i == cancelIndex_)) titles.push_back(buttons_[static_cast<std::size_t>(i)]);
    }
    return titles;
}

bool UIActionSheet::simulateTapButtonAtIndex(long index) {
    if (!visible_ || !isDisplayed(index)) return false;
    auto self = std::static_pointer_cast<UIActionSheet>(shared_from_this());
    if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(self, index);
    // Does nothing if the delegate already dismissed the sheet in its click handler.
    dismissWithClickedButtonIndex(index, true);
    return true;
}

bool UIActionSheet::simulateTapButtonWithTitle(const std::string& title) {
    for (long i = 0; i < numberOfButtons(); ++i) {
        // With duplicate titles the first one on display wins, so a pad's hidden cancel button is
        // passed over.
        if (buttons_[static_cast<std::size_t>(i)] == title && isDisplayed(i)) return simulateTapButtonAtIndex(i);
    }
    return false;
}

bool UIActionSheet::simulateTapOutside() {
    if (!visible_ || !onPad_) return false;
    auto self = std::static_pointer_cast<UIActionSheet>(shared_from_this());
    // With no cancel button, the delegate receives -1 here and in both dismissal callbacks.
    if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(self, cancelIndex_);
    dismissWithClickedButtonIndex(cancelIndex_, true);
    return true;
}

std::vector<std::shared_ptr<UIActionSheet>> UIActionSheet::visibleSheets() {
    return UIKitState::current().visibleSheets;
}

std::vector<std::shared_ptr<UIActionSheet>> UIActionSheet::shownSheets() { return UIKitState::current().shownSheets; }

std::shared_ptr<UIActionSheet> UIActionSheet::topSheet() {
    const auto& v = UIKitState::current().visibleSheets;
    return v.empty() ? nullptr : v.back();
}
