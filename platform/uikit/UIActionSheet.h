#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class UIActionSheet;

// Every operation is optional: false = not implemented, and an unimplemented
// operation is simply not called.
class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    virtual bool actionSheetClickedButtonAtIndex(const std::shared_ptr<UIActionSheet>&, long) { return false; }
    virtual bool actionSheetCancel(const std::shared_ptr<UIActionSheet>&) { return false; }
    virtual bool willPresentActionSheet(const std::shared_ptr<UIActionSheet>&) { return false; }
    virtual bool didPresentActionSheet(const std::shared_ptr<UIActionSheet>&) { return false; }
    virtual bool actionSheetWillDismissWithButtonIndex(const std::shared_ptr<UIActionSheet>&, long) { return false; }
    virtual bool actionSheetDidDismissWithButtonIndex(const std::shared_ptr<UIActionSheet>&, long) { return false; }
};

// A sheet of choices. The delegate is held weakly.
//
// Button indices: buttons are numbered in the order they exist. The
// initialiser adds the cancel button first (index 0, when given), then the
// destructive button (when given), then the other buttons in order;
// addButtonWithTitle appends and returns the new index. So on a phone a
// sheet made with a cancel button and two others numbers them cancel 0, then
// 1 and 2; a pad sheet made without a cancel button numbers its buttons from
// 0. On a pad a cancel button given to the initialiser keeps its index but
// is not shown (a pad sheet is cancelled by tapping outside it, which
// dismisses it with cancelButtonIndex(), -1 when there is none).
// cancelButtonIndex(), destructiveButtonIndex() and firstOtherButtonIndex()
// are -1 when there is none.
//
// Showing and dismissing follow UIAlertView: shown at once (kept alive by the
// system until dismissed); willPresent at once, didPresent after the
// animation; willDismiss at once, didDismiss after the dismissal animation
// (UIKitTransitionDuration) when animated, at once otherwise. A person's tap
// is clickedButtonAtIndex, then an animated dismissal with that index.
class UIActionSheet : public UIView {
public:
    UIActionSheet(std::string title, const std::shared_ptr<UIActionSheetDelegate>& delegate,
                  std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                  std::vector<std::string> otherButtonTitles = {});
    std::string className() const override { return "UIActionSheet"; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    std::shared_ptr<UIActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIActionSheetDelegate>& delegate) { delegate_ = delegate; }
    UIActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(UIActionSheetStyle style) { style_ = style; }

    long addButtonWithTitle(const std::string& title);
    std::optional<std::string> buttonTitleAtIndex(long index) const;
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    long cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(long index) { cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1; }
    long destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(long index) {
        destructiveIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    }
    long firstOtherButtonIndex() const;

    void showInView(const std::shared_ptr<UIView>& view);
    void showFromRect(CGRect rect, const std::shared_ptr<UIView>& view, bool animated);
    bool isVisible() const { return visible_; }
    void dismissWithClickedButtonIndex(long buttonIndex, bool animated);

    // --- Driver ---
    enum class ShownFrom { NotShown, InView, FromRect };
    ShownFrom shownFrom() const { return shownFrom_; }
    std::shared_ptr<UIView> shownInView() const { return shownInView_.lock(); }
    CGRect shownFromRect() const { return shownFromRect_; }
    bool shownAnimated() const { return shownAnimated_; }
    // The titles a person sees, in index order (a pad hides the cancel button).
    std::vector<std::string> displayedButtonTitles() const;
    // A person taps a shown button: false (nothing happens) when the sheet is
    // not visible or the button is not shown.
    bool simulateTapButtonAtIndex(long index);
    bool simulateTapButtonWithTitle(const std::string& title);
    // A person taps outside a pad's sheet: clicked and dismissed with
    // cancelButtonIndex(). A phone's sheet ignores it (false).
    bool simulateTapOutside();
    // The running device's sheets on screen, oldest first; every sheet shown.
    static std::vector<std::shared_ptr<UIActionSheet>> visibleSheets();
    static std::vector<std::shared_ptr<UIActionSheet>> shownSheets();
    static std::shared_ptr<UIActionSheet> topSheet();

private:
    void present(ShownFrom how, const std::shared_ptr<UIView>& view, CGRect rect, bool animated);
    bool isDisplayed(long index) const;

    std::string title_;
    std::weak_ptr<UIActionSheetDelegate> delegate_;
    UIActionSheetStyle style_ = UIActionSheetStyle::Automatic;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1;
    long destructiveIndex_ = -1;
    bool visible_ = false;
    bool dismissing_ = false;
    bool onPad_ = false;
    ShownFrom shownFrom_ = ShownFrom::NotShown;
    std::weak_ptr<UIView> shownInView_;
    CGRect shownFromRect_{};
    bool shownAnimated_ = false;
};
