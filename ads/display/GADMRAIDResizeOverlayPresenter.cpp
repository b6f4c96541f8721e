/*
 * Places a resized ad's content and keeps it placed. Properties are checked when they are set and
 * again before presenting; composing the views then gives the presented view its first frame, and
 * each orientation update starts a loop that re-places it until it has settled. Both placements go
 * through contentFrame, which turns the held rectangle from the reference view's coordinates into
 * the crop view's. Errors go to a weakly held event handler, so they are dropped once it has gone.
 */
#include "ads/display/GADMRAIDResizeOverlayPresenter.h"

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "ads/display/GADViewController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"

std::shared_ptr<GADMRAIDResizeOverlayPresenter> GADMRAIDResizeOverlayPresenter::initWithReferenceView(
    std::shared_ptr<UIView> referenceView) {
    return std::shared_ptr<GADMRAIDResizeOverlayPresenter>(
        new GADMRAIDResizeOverlayPresenter(std::move(referenceView)));
}

GADMRAIDResizeOverlayPresenter::GADMRAIDResizeOverlayPresenter(std::shared_ptr<UIView> referenceView)
    : referenceView_(std::move(referenceView)) {}

namespace {

CGRect resizeContentRect(const std::shared_ptr<GADMRAIDResizeProperties>& p) {
    if (!p) return CGRectZero;
    // The page's offset serves directly as the origin, in the reference view's coordinates.
    return CGRectMake(p->offset().dx, p->offset().dy, p->size().width, p->size().height);
}

// A view keeps its frame as a centre and bounds, so a fractional frame comes
// back off in the last bits; closer than this is where it was put.
constexpr CGFloat kFrameTolerance = 0.001;

bool rectsAlmostEqual(CGRect a, CGRect b) {
    return std::fabs(a.origin.x - b.origin.x) < kFrameTolerance && std::fabs(a.origin.y - b.origin.y) < kFrameTolerance &&
           std::fabs(a.size.width - b.size.width) < kFrameTolerance &&
           std::fabs(a.size.height - b.size.height) < kFrameTolerance;
}

}  // namespace

void GADMRAIDResizeOverlayPresenter::reportError(const std::string& format,
                                                 const std::shared_ptr<GADMRAIDResizeProperties>& properties,
                                                 const std::string& action) const {
    if (auto handler = MRAIDEventHandler()) {
        handler->handleErrorAction(stringWithFormatArgs(format, {FormatArg(properties)}), action);
    }
}

bool GADMRAIDResizeOverlayPresenter::resizePropertiesAreValidRelativeToView(
    const std::shared_ptr<GADMRAIDResizeProperties>& properties, const std::shared_ptr<UIView>& view) const {
    if (!properties || !properties->hasUsableGeometry()) return false;
    const CGRect content = resizeContentRect(properties);
    // The application frame is given in window coordinates (the null view) and brought into the
    // view's own, where the page's offset is measured. Without a view the bounds are zero, so no
    // usable content can fit.
    const CGRect bounds =
        view ? view->convertRectFromView(UIScreen::mainScreen()->applicationFrame(), nullptr) : CGRectZero;
    const bool offscreen = properties->allowOffscreen();
    const long position = properties->customClosePosition();
    if (GADMRAIDResizeProperties::isContentFrameValidForBoundsAllowOffscreenClosePosition(content, bounds, offscreen,
                                                                                          position)) {
        return true;
    }
    // Content that merely sticks out gets a second test at the place it would be moved to. With
    // bounds 0 to 320 wide, a 100-wide content at x = -20 fails as asked but passes at x = 0. The
    // properties keep the page's own offset; contentFrame does the move later. Where offscreen is
    // allowed there is no second test, as such content is never moved.
    return !offscreen && GADMRAIDResizeProperties::isContentFrameValidForBoundsAllowOffscreenClosePosition(
                             adjustedContentFrameInBounds(content, bounds), bounds, false, position);
}

CGRect GADMRAIDResizeOverlayPresenter::adjustedContentFrameInBounds(CGRect content, CGRect bounds) {
    CGRect r = content;
    // Each axis gets at most one shift. In bounds from 0 to 320, content from 300 to 400 moves by
    // -80 to 220 to 320. Content larger than the bounds still sticks out afterwards, so a caller
    // that needs a fit has to test the result again.
    if (CGRectGetMinX(r) < CGRectGetMinX(bounds)) {
        r = CGRectOffset(r, CGRectGetMinX(bounds) - CGRectGetMinX(r), 0);
    } else if (CGRectGetMaxX(r) > CGRectGetMaxX(bounds)) {
        r = CGRectOffset(r, CGRectGetMaxX(bounds) - CGRectGetMaxX(r), 0);
    }
    if (CGRectGetMinY(r) < CGRectGetMinY(bounds)) {
        r = CGRectOffset(r, 0, CGRectGetMinY(bounds) - CGRectGetMinY(r));
    } else if (CGRectGetMaxY(r) > CGRectGetMaxY(bounds)) {
        r = CGRectOffset(r, 0, CGRectGetMaxY(bounds) - CGRectGetMaxY(r));
    }
    return r;
}

void GADMRAIDResizeOverlayPresenter::setResizeProperties(const std::shared_ptr<GADMRAIDResizeProperties>& properties) {
    // Taking new properties does not move content already shown; that waits for the next
    // repositionContentIfNeeded.
    if (resizePropertiesAreValidRelativeToView(properties, referenceView_)) {
        resizeProperties_ = properties;
    } else {
        reportError(kReceivedInvalidMessage, properties, "setResizeProperties");
    }
}

CGRect GADMRAIDResizeOverlayPresenter::contentFrame() const {
    const CGRect held = resizeContentRect(resizeProperties_);
    // The conversion is done afresh on every call, so the result follows the reference view as it
    // moves. Without that view the numbers count as crop view coordinates, and without properties
    // the rectangle is zero.
    const CGRect frame = referenceView_ ? referenceView_->convertRectToView(held, cropView()) : held;
    // Past this line offscreen is not allowed, so the test below covers the whole frame and the
    // close position handed to it makes no difference.
    if (resizeProperties_ && resizeProperties_->allowOffscreen()) return frame;
    const CGRect bounds = cropView()->bounds();
    if (GADMRAIDResizeProperties::isContentFrameValidForBoundsAllowOffscreenClosePosition(
            frame, bounds, false, resizeProperties_ ? resizeProperties_->customClosePosition() : 0)) {
        return frame;
    }
    return adjustedContentFrameInBounds(frame, bounds);
}

void GADMRAIDResizeOverlayPresenter::repositionContentIfNeeded() {
    auto presented = presentedViewController();
    if (!presented || !resizeProperties_) return;
    auto view = presented->view();
    const CGRect content = contentFrame();
    // The target can still change while a rotation runs, so after each move the frame is compared
    // again one step later. The fit is judged only once a look finds nothing left to move. The
    // tolerance matters here: with an exact comparison, rounding could keep the loop going
    // forever.
    if (!rectsAlmostEqual(content, view->frame())) {
        view->setFrame(content);
        std::weak_ptr<GADMRAIDResizeOverlayPresenter> weak = self<GADMRAIDResizeOverlayPresenter>();
        // The weak pointer lets the presenter go between steps; the loop then simply ends, as it
        // does when the presented controller or the properties are gone.
        dispatch_after(kRepositionStepSeconds, dispatch_get_main_queue(), [weak] {
            if (auto me = weak.lock()) me->repositionContentIfNeeded();
        });
        return;
    }
    // contentFrame has already moved the content where it may, so a failure here means there is no
    // room: a 400-wide content in a 375-wide crop view, say, or, with offscreen allowed, a close
    // square that is not wholly inside.
    if (GADMRAIDResizeProperties::isContentFrameValidForBoundsAllowOffscreenClosePosition(
            content, cropView()->bounds(), resizeProperties_->allowOffscreen(),
            resizeProperties_->customClosePosition())) {
        return;
    }
    std::weak_ptr<GADMRAIDEventHandling> handler = MRAIDEventHandler_;
    std::weak_ptr<GADViewController> weakPresented = presented;
    // Runs in a later turn of the main queue, not inside the layout update that found the problem.
    // The page hears the error before the screen is given back, and neither object is kept alive
    // by the wait.
    NSOperationQueue::mainQueue()->addOperationWithBlock([handler, weakPresented] {
        if (auto h = handler.lock()) h->handleErrorAction(kInvalidAfterRotationMessage, "resize");
        if (auto c = weakPresented.lock()) c->relinquishScreenWithCompletion(nullptr);
    });
}

bool GADMRAIDResizeOverlayPresenter::isReadyToPresent() {
    // Having no properties is not reported here. An error is sent only for held ones that no
    // longer fit, for instance because the reference view has moved since they were set.
    if (!resizeProperties_) return false;
    if (resizePropertiesAreValidRelativeToView(resizeProperties_, referenceView_)) {
        return GADTransparentOverlayPresenter::isReadyToPresent();
    }
    reportError(kTriedInvalidMessage, resizeProperties_, "resize");
    return false;
}

void GADMRAIDResizeOverlayPresenter::presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& root,
                                                                        std::function<void()> completion) {
    // Taken before the base class starts presenting, so the root is already held while the screen
    // comes up.
    heldRoot_ = root;
    GADTransparentOverlayPresenter::presentFromViewControllerCompletion(root, std::move(completion));
}

// Moving the root into the block empties heldRoot_ at once, and the block then carries the hold
// until it is destroyed.
void GADMRAIDResizeOverlayPresenter::dismissWithCompletionHandler(std::function<void()> completion) {
    // Let go once the dismissal's completion has told the host: the hold
    // may be the controller's last reference.
    GADTransparentOverlayPresenter::dismissWithCompletionHandler(
        [root = std::move(heldRoot_), completion = std::move(completion)] {
            if (completion) completion();
        });
}

void GADMRAIDResizeOverlayPresenter::composeTransparentInterstitialViewsForPresentation() {
    // The base class composes first, because the presented view adjusted below is read only
    // afterwards.
    GADTransparentOverlayPresenter::composeTransparentInterstitialViewsForPresentation();
    auto presented = presentedViewController();
    if (!presented) return;
    // With autoresizing on, a change in the superview's size would stretch or shift the content
    // away from the frame set here. With it off, repositionContentIfNeeded decides where the
    // content goes.
    presented->view()->setAutoresizingMask(UIViewAutoresizingNone);
    presented->view()->setFrame(contentFrame());
}

void GADMRAIDResizeOverlayPresenter::updateTransparentInterstitialOrientation() {
    GADTransparentOverlayPresenter::updateTransparentInterstitialOrientation();
    repositionContentIfNeeded();
}
