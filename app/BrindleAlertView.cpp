/*
 * Shows a panel over the key window with a three-stage bounce and tells its delegate when it is
 * dismissed. show starts the first stage, and each stage's did-stop callback starts the next, 0.3
 * seconds in all. Dismissal does not animate: it removes the panel between the two delegate calls.
 */
#include "app/BrindleAlertView.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

void BrindleAlertView::show() {
    // The frame is set before any scaling, since UIKit leaves a view's frame undefined while its
    // transform is not the identity. The last stage restores the identity.
    setFrame(UIScreen::mainScreen()->bounds());
    setOpaque(false);
    if (auto window = UIApplication::sharedApplication()->keyWindow()) window->addSubview(self<BrindleAlertView>());

    UIView::beginAnimations("");
    UIView::setAnimationDuration(kBounce1Duration);
    UIView::setAnimationCurve(UIViewAnimationCurve::EaseOut);
    UIView::setAnimationDelegate(self<BrindleAlertView>());
    // Carries the chain to the second stage. It works together with the animation delegate set
    // above; without either the panel would stay enlarged.
    UIView::setAnimationDidStopSelector(&BrindleAlertView::bounce1AnimationDidStopFinishedContext);
    setTransform(CGAffineTransformMakeScale(kBounceOutScale, kBounceOutScale));
    UIView::commitAnimations();
}

void BrindleAlertView::bounce1AnimationDidStopFinishedContext(const std::string&, bool, void*) {
    UIView::beginAnimations("");
    UIView::setAnimationDuration(kBounce2Duration);
    UIView::setAnimationCurve(UIViewAnimationCurve::EaseInOut);
    UIView::setAnimationDelegate(self<BrindleAlertView>());
    UIView::setAnimationDidStopSelector(&BrindleAlertView::bounce2AnimationDidStopFinishedContext);
    // Scales are absolute, not applied on top of the previous stage. A width of 320 goes to 352 at
    // 1.1, then to about 291 here, and back to 320.
    setTransform(CGAffineTransformMakeScale(kBounceInScale, kBounceInScale));
    UIView::commitAnimations();
}

void BrindleAlertView::bounce2AnimationDidStopFinishedContext(const std::string&, bool, void*) {
    // No delegate or did-stop callback is set this time, so the chain ends here.
    UIView::beginAnimations("");
    UIView::setAnimationDuration(kBounce3Duration);
    UIView::setAnimationCurve(UIViewAnimationCurve::EaseIn);
    setTransform(CGAffineTransformIdentity);
    UIView::commitAnimations();
}

void BrindleAlertView::dismissWithClickedButtonIndexAnimated(long buttonIndex, bool) {
    // The delegate may drop its reference to the panel from either call.
    auto keep = self<BrindleAlertView>();
    if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(nullptr, buttonIndex);
    removeFromSuperview();
    // The delegate is looked up again because it is held weakly and may have gone away or been
    // replaced during the first call.
    if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(nullptr, buttonIndex);
}
