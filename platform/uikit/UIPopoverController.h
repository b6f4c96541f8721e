#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIKitTypes.h"

class UIPopoverController;
class UIViewController;
class UIView;
class UIKitState;

class UIPopoverControllerDelegate {
public:
    virtual ~UIPopoverControllerDelegate() = default;
    // Optional; nullopt = not implemented (the popover may go).
    virtual std::optional<bool> popoverControllerShouldDismissPopover(const std::shared_ptr<UIPopoverController>&) {
        return std::nullopt;
    }
    // Optional; false = not implemented. Only a person's dismissal (a tap
    // outside) reports here; dismissPopoverAnimated does not.
    virtual bool popoverControllerDidDismissPopover(const std::shared_ptr<UIPopoverController>&) { return false; }
};

// A pad's floating panel that shows a controller. Making one on a phone
// raises, as on the platform, and so does presenting it from a view that is
// in no window. While shown, the content controller's view is on top of the
// window of the view it was presented from, and the content gets its
// appearance calls; the owner must keep the popover alive meanwhile.
class UIPopoverController : public NSObject {
public:
    explicit UIPopoverController(std::shared_ptr<UIViewController> contentViewController);
    ~UIPopoverController() override;
    std::string className() const override { return "UIPopoverController"; }

    const std::shared_ptr<UIViewController>& contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<UIViewController> controller, bool animated = false);
    CGSize popoverContentSize() const { return contentSize_; }
    void setPopoverContentSize(CGSize size, bool animated = false) {
        (void)animated;
        contentSize_ = size;
    }
    std::shared_ptr<UIPopoverControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIPopoverControllerDelegate>& delegate) { delegate_ = delegate; }

    void presentPopoverFromRect(CGRect rect, const std::shared_ptr<UIView>& view, unsigned permittedArrowDirections,
                                bool animated);
    // Takes the popover away; the delegate is not told.
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return visible_; }
    // The arrow chosen: the first permitted of up, down, left, right;
    // unknown while not shown.
    unsigned popoverArrowDirection() const;

    // --- Driver ---
    CGRect presentedFromRect() const { return fromRect_; }
    std::shared_ptr<UIView> presentedInView() const { return inView_.lock(); }
    unsigned permittedArrowDirections() const { return permitted_; }
    bool presentedAnimated() const { return presentedAnimated_; }
    // A person taps outside: asks the delegate whether it may go, then
    // dismisses it (animated) and reports did-dismiss after the animation.
    // False when it is not shown or the delegate keeps it.
    bool simulateDismissByTappingOutside();
    // The running device's visible popovers, oldest first.
    static std::vector<std::shared_ptr<UIPopoverController>> visiblePopovers();

private:
    void dismiss(bool animated, bool byPerson);

    std::shared_ptr<UIViewController> content_;
    CGSize contentSize_{320, 1100};
    std::weak_ptr<UIPopoverControllerDelegate> delegate_;
    bool visible_ = false;
    CGRect fromRect_{};
    std::weak_ptr<UIView> inView_;
    unsigned permitted_ = 0;
    bool presentedAnimated_ = false;
    std::weak_ptr<UIKitState> state_;
};
