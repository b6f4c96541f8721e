#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class UIAlertView;

// Every operation is optional: false = not implemented, and an unimplemented
// operation is simply not called.
class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual bool alertViewClickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long) { return false; }
    virtual bool alertViewCancel(const std::shared_ptr<UIAlertView>&) { return false; }
    virtual bool willPresentAlertView(const std::shared_ptr<UIAlertView>&) { return false; }
    virtual bool didPresentAlertView(const std::shared_ptr<UIAlertView>&) { return false; }
    // The alert view may be null: panels that dismiss "in the manner of an
    // alert view" call these without one.
    virtual bool alertViewWillDismissWithButtonIndex(const std::shared_ptr<UIAlertView>&, long) { return false; }
    virtual bool alertViewDidDismissWithButtonIndex(const std::shared_ptr<UIAlertView>&, long) { return false; }
};

// A modal alert with a title, a message and buttons. The delegate is held weakly.
//
// Button indices: buttons are numbered in the order they exist. The cancel
// button, when given to the initialiser, is index 0; the other buttons of
// the initialiser follow (1, 2, ...), and addButtonWithTitle appends (its
// result is the new index). Without a cancel button the first other button
// is index 0. cancelButtonIndex() and firstOtherButtonIndex() are -1 when
// there is none.
//
// Showing: show() puts the alert on screen at once (isVisible(), the
// device's list of visible alerts); the system keeps a shown alert alive
// until it is dismissed. willPresentAlertView is called at once,
// didPresentAlertView after the presentation animation.
//
// Dismissing: dismissWithClickedButtonIndex calls willDismiss at once and
// takes the alert off the screen; didDismiss follows after the dismissal
// animation (UIKitTransitionDuration) when animated, at once otherwise. A
// person's tap (simulateTapButtonAtIndex) is clickedButtonAtIndex, then an
// animated dismissal with that index. Dismissing an alert that is not
// visible does nothing.
class UIAlertView : public UIView {
public:
    UIAlertView(std::string title, std::string message, const std::shared_ptr<UIAlertViewDelegate>& delegate,
                std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles = {});
    std::string className() const override { return "UIAlertView"; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    std::shared_ptr<UIAlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIAlertViewDelegate>& delegate) { delegate_ = delegate; }
    UIAlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(UIAlertViewStyle style) { style_ = style; }

    long addButtonWithTitle(const std::string& title);
    // nullopt outside the buttons.
    std::optional<std::string> buttonTitleAtIndex(long index) const;
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    long cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(long index) { cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1; }
    long firstOtherButtonIndex() const;

    void show();
    bool isVisible() const { return visible_; }
    void dismissWithClickedButtonIndex(long buttonIndex, bool animated);

    // --- Driver ---
    // A person taps the button: false (nothing happens) when the alert is not
    // visible or there is no such button.
    bool simulateTapButtonAtIndex(long index);
    bool simulateTapButtonWithTitle(const std::string& title);
    // The system cancels the alert: alertViewCancel when implemented, else a
    // click of the cancel button; then a dismissal (no animation) with the
    // cancel button's index.
    bool simulateSystemCancel();
    // The running device's alerts on screen, oldest first; the last is on top.
    static std::vector<std::shared_ptr<UIAlertView>> visibleAlerts();
    // Every alert shown on the running device, in the order shown.
    static std::vector<std::shared_ptr<UIAlertView>> shownAlerts();
    // The alert on top, or nullptr.
    static std::shared_ptr<UIAlertView> topAlert();

private:
    std::string title_;
    std::string message_;
    std::weak_ptr<UIAlertViewDelegate> delegate_;
    UIAlertViewStyle style_ = UIAlertViewStyle::Default;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1;
    bool visible_ = false;
    bool dismissing_ = false;
};
