#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ads/display/GADMRAIDEventHandling.h"
#include "ads/display/GADMRAIDResizeProperties.h"
#include "ads/display/GADOverlayPresenters.h"

// Shows a resized banner: a transparent overlay whose presented view covers
// only the rectangle the page asked for, measured from the banner's
// superview at the time of the resize, so the host stays usable around it.
// It holds the last valid properties (an invalid set is reported to the page
// and leaves them in place), moves the content back on screen where the page
// did not allow it off, and gives the screen back when a rotation leaves the
// content no room. Made for one resize of one banner; main thread.
class GADMRAIDResizeOverlayPresenter : public GADTransparentOverlayPresenter {
public:
    // The content follows a rotation in steps this far apart until it sits
    // where it belongs.
    static constexpr double kRepositionStepSeconds = 0.1;
    static constexpr const char* kReceivedInvalidMessage = "Received invalid resize properties %@";
    static constexpr const char* kTriedInvalidMessage = "Tried to resize with invalid resize properties %@";
    static constexpr const char* kInvalidAfterRotationMessage =
        "Resize properties became invalid after device rotation.";

    // The only way to make one.
    static std::shared_ptr<GADMRAIDResizeOverlayPresenter> initWithReferenceView(std::shared_ptr<UIView> referenceView);
    std::string className() const override { return "GADMRAIDResizeOverlayPresenter"; }

    const std::shared_ptr<GADMRAIDResizeProperties>& resizeProperties() const { return resizeProperties_; }
    // Takes the properties when they fit the application frame seen from the
    // reference view; otherwise keeps the held ones and tells the page.
    void setResizeProperties(const std::shared_ptr<GADMRAIDResizeProperties>& properties);
    bool resizePropertiesAreValidRelativeToView(const std::shared_ptr<GADMRAIDResizeProperties>& properties,
                                                const std::shared_ptr<UIView>& view) const;
    // Moved (never resized) so that its left, then its top edge meets the
    // bounds where it sticks out; content larger than the bounds stays at
    // their top or left edge.
    static CGRect adjustedContentFrameInBounds(CGRect content, CGRect bounds);
    // The held rectangle in the crop view, moved on screen unless the page
    // allowed it off.
    CGRect contentFrame() const;
    void repositionContentIfNeeded();

    bool isReadyToPresent() override;
    // The root the resized ad comes up from is held until its screen has
    // gone: the ad grows inside the host's own view, so a host that pops
    // that controller takes the resized ad's place with it (its banner
    // leaving the window gives the screen back), and the controller,
    // commonly the banner's delegate too, still hears the screen's end.
    void presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& root,
                                             std::function<void()> completion) override;
    void dismissWithCompletionHandler(std::function<void()> completion) override;
    void composeTransparentInterstitialViewsForPresentation() override;
    void updateTransparentInterstitialOrientation() override;

    bool dismissToDefaultState() const { return dismissToDefaultState_; }
    void setDismissToDefaultState(bool value) { dismissToDefaultState_ = value; }
    std::shared_ptr<GADMRAIDEventHandling> MRAIDEventHandler() const { return MRAIDEventHandler_.lock(); }
    void setMRAIDEventHandler(std::weak_ptr<GADMRAIDEventHandling> handler) { MRAIDEventHandler_ = std::move(handler); }
    const std::shared_ptr<UIView>& referenceView() const { return referenceView_; }
    void setReferenceView(std::shared_ptr<UIView> view) { referenceView_ = std::move(view); }

private:
    explicit GADMRAIDResizeOverlayPresenter(std::shared_ptr<UIView> referenceView);
    void reportError(const std::string& format, const std::shared_ptr<GADMRAIDResizeProperties>& properties,
                     const std::string& action) const;

    std::shared_ptr<GADMRAIDResizeProperties> resizeProperties_;
    bool dismissToDefaultState_ = true;
    std::weak_ptr<GADMRAIDEventHandling> MRAIDEventHandler_;
    std::shared_ptr<UIView> referenceView_;
    std::shared_ptr<UIViewController> heldRoot_;
};
