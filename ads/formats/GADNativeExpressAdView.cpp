/*
 * Wraps a banner in a view of its own and relays the banner's events to the host's delegate. The
 * factories differ only in how they make the banner and choose the frame; all end in commonInit,
 * which adds the banner, becomes its delegate and pins it. Each event then goes through
 * toDelegate, which swaps the sender for this view. While a screen is up, the view holds a
 * reference to itself, taken at will-present and given up at did-dismiss.
 */
#include "ads/formats/GADNativeExpressAdView.h"

#include "platform/uikit/NSLayoutConstraint.h"

GADNativeExpressAdView::GADNativeExpressAdView(CGRect frame, std::shared_ptr<GADBannerView> bannerView)
    : UIView(frame), bannerView_(std::move(bannerView)) {}

std::shared_ptr<GADNativeExpressAdView> GADNativeExpressAdView::commonInit(CGRect frame,
                                                                           std::shared_ptr<GADBannerView> banner) {
    // Wiring happens here and not in the constructor, because setDelegate needs a shared_ptr to
    // the view, which exists only once make_shared has returned.
    auto view = std::make_shared<GADNativeExpressAdView>(frame, std::move(banner));
    view->addSubview(view->bannerView_);
    view->bannerView_->setDelegate(view);
    view->pinBanner();
    return view;
}

std::shared_ptr<GADNativeExpressAdView> GADNativeExpressAdView::initWithFrameAdSize(CGRect frame, GADAdSize size) {
    return commonInit(frame, GADBannerView::initWithFrameAdSize(frame, size));
}

std::shared_ptr<GADNativeExpressAdView> GADNativeExpressAdView::initWithAdSize(GADAdSize size) {
    auto banner = GADBannerView::initWithAdSize(size);
    // The size alone fixes no frame for the wrapper, so it takes the one the banner worked out.
    return commonInit(banner->frame(), banner);
}

std::shared_ptr<GADNativeExpressAdView> GADNativeExpressAdView::initWithAdSizeOrigin(GADAdSize size, CGPoint origin) {
    auto banner = GADBannerView::initWithAdSizeOrigin(size, origin);
    return commonInit(banner->frame(), banner);
}

std::shared_ptr<GADNativeExpressAdView> GADNativeExpressAdView::initWithFrame(CGRect frame) {
    return commonInit(frame, GADBannerView::initWithFrame(frame));
}

std::shared_ptr<GADNativeExpressAdView> GADNativeExpressAdView::initWithCoder(CGRect decodedFrame) {
    return commonInit(decodedFrame, GADBannerView::initWithCoder(decodedFrame));
}

void GADNativeExpressAdView::pinBanner() {
    const std::map<std::string, std::shared_ptr<UIView>> views{{"_bannerView", bannerView_}};
    // The bars stand for the superview's edges, and with no dash between bar and banner the gap is
    // zero, so the banner follows this view's size.
    addConstraints(NSLayoutConstraint::constraintsWithVisualFormat("V:|[_bannerView]|", 0, {}, views));
    addConstraints(NSLayoutConstraint::constraintsWithVisualFormat("H:|[_bannerView]|", 0, {}, views));
}

bool GADNativeExpressAdView::toDelegate(
    const std::function<void(GADNativeExpressAdViewDelegate&, const std::shared_ptr<GADNativeExpressAdView>&)>& call) {
    // Both this reference and the locked delegate last until the call returns, so the host may
    // release either one inside its callback. The result is true even when no delegate is set.
    auto self = std::static_pointer_cast<GADNativeExpressAdView>(shared_from_this());
    if (auto d = delegate()) call(*d, self);
    return true;
}

bool GADNativeExpressAdView::adViewDidReceiveAd(const std::shared_ptr<GADBannerView>&) {
    return toDelegate([](auto& d, const auto& v) { d.nativeExpressAdViewDidReceiveAd(v); });
}

bool GADNativeExpressAdView::adViewDidFailToReceiveAdWithError(const std::shared_ptr<GADBannerView>&,
                                                               const GADRequestError& error) {
    // Capturing the error by reference is enough, since toDelegate runs the call before it
    // returns.
    return toDelegate([&](auto& d, const auto& v) { d.nativeExpressAdViewDidFailToReceiveAdWithError(v, error); });
}

bool GADNativeExpressAdView::adViewWillPresentScreen(const std::shared_ptr<GADBannerView>&) {
    // Held before the host hears: it may let this view go inside the call.
    showing_ = std::static_pointer_cast<GADNativeExpressAdView>(shared_from_this());
    return toDelegate([](auto& d, const auto& v) { d.nativeExpressAdViewWillPresentScreen(v); });
}

bool GADNativeExpressAdView::adViewWillDismissScreen(const std::shared_ptr<GADBannerView>&) {
    return toDelegate([](auto& d, const auto& v) { d.nativeExpressAdViewWillDismissScreen(v); });
}

bool GADNativeExpressAdView::adViewDidDismissScreen(const std::shared_ptr<GADBannerView>&) {
    // Moving empties showing_ and so ends the self-reference, while the local keeps the view alive
    // until the host has heard the event. If the host has already let go, the view is destroyed as
    // this method returns.
    auto showing = std::move(showing_);
    return toDelegate([](auto& d, const auto& v) { d.nativeExpressAdViewDidDismissScreen(v); });
}

bool GADNativeExpressAdView::adViewWillLeaveApplication(const std::shared_ptr<GADBannerView>&) {
    return toDelegate([](auto& d, const auto& v) { d.nativeExpressAdViewWillLeaveApplication(v); });
}
