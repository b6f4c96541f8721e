/*
 * Lets the platform's own ad network take part in mediation. Requests enter at the facade and go
 * on to a banner or an interstitial implementation; banner events come back through a relay
 * object, which turns them into connector reports. The banner implementations create the view on
 * request and attach the relay to it, so results arrive later through the view's callbacks, except
 * that below system 7 an unsuitable size is reported as a failure at once. Each report looks up
 * the connector first and is dropped when that is gone.
 */
#include "ads/mediation/iad/GADMAdapterIAd.h"

#include "ads/foundation/GADRequestError.h"
#include "ads/mediation/iad/GADMAdapterIAdInterstitial.h"
#include "ads/mediation/iad/GADMAdapterIAdUtilities.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSStringFormat.h"

namespace {

// Both sides must match exactly, without tolerance or swapping: 320 by 50 does not match 50 by
// 320.
bool iadSizeIs(GADAdSize size, double width, double height) {
    const CGSize s = GADAdSizeToCGSize(size);
    return s.width == width && s.height == height;
}

}  // namespace

// Defined here because the conversion needs the complete GADMAdapterIAd, which the header defines
// only after this struct.
GADMAdapterPtr GADMAdapterIAdLinks::liveAdapter() const { return adapter.lock(); }

// --- The facade ---

std::shared_ptr<GADMAdapterIAd> GADMAdapterIAd::create(
    const std::shared_ptr<GADMAdNetworkConnectorInterface>& connector) {
    // The facade must already be owned by a shared pointer before the links can refer to it
    // weakly, so the implementations are added here and not in the constructor. A facade built by
    // the constructor alone has neither, which is why the forwarding methods test for null.
    auto facade = std::make_shared<GADMAdapterIAd>(connector);
    const GADMAdapterIAdLinks links{connector, facade};
    // Only the newer implementation is asked whether it runs here.
    if (GADMAdapterIAdBannerIOS7::currentPlatformIsSupported())
        facade->bannerAdapter_ = std::make_shared<GADMAdapterIAdBannerIOS7>(links);
    else
        facade->bannerAdapter_ = std::make_shared<GADMAdapterIAdBannerPreIOS7>(links);
    facade->interstitialAdapter_ = GADMAdapterIAdInterstitial::create(links);
    return facade;
}

// The weak links to the facade have already expired when this runs, so the implementations can no
// longer obtain it as the adapter.
GADMAdapterIAd::~GADMAdapterIAd() { stopBeingDelegate(); }

void GADMAdapterIAd::registerClasses(ClassRegistry& registry) {
    ClassInfo info{kGADMAdapterIAd, "NSObject", {}, {}};
    info.interfaces = {kGADMAdNetworkAdapter};
    // These operations are what the registry entry advertises; an operation added to the class has
    // to be listed here too if it is to be found through the entry.
    info.instanceOperations = {kGADGetBannerWithSize, kGADGetInterstitial, kGADChangeAdSizeTo};
    info.classOperations[kGADAdapterVersion] = [] { return std::optional<std::string>(adapterVersionText()); };
    // The empty answer says that this adapter has no extras class.
    info.classOperations[kGADNetworkExtrasClass] = [] { return std::optional<std::string>(); };
    info.initialisers[kGADInitWithGADMAdNetworkConnector] =
        [](const std::vector<std::shared_ptr<NSObject>>& args) -> std::shared_ptr<NSObject> {
        // Goes through create so that an adapter built from the registry also gets its
        // implementations.
        return create(GADMConnectorArgument(args));
    };
    registry.registerClass(std::move(info));
}

void GADMAdapterIAd::getBannerWithSize(GADAdSize size) {
    if (bannerAdapter_) bannerAdapter_->getBannerWithSize(size);
}

void GADMAdapterIAd::getInterstitial() {
    if (interstitialAdapter_) interstitialAdapter_->getInterstitial();
}

void GADMAdapterIAd::stopBeingDelegate() {
    if (bannerAdapter_) bannerAdapter_->stopBeingDelegate();
    if (interstitialAdapter_) interstitialAdapter_->stopBeingDelegate();
}

bool GADMAdapterIAd::isBannerAnimationOK(std::int32_t animationType) {
    return bannerAdapter_ && bannerAdapter_->isBannerAnimationOK(animationType);
}

void GADMAdapterIAd::presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) {
    if (interstitialAdapter_) interstitialAdapter_->presentInterstitialFromRootViewController(root);
}

bool GADMAdapterIAd::changeAdSizeTo(GADAdSize size) {
    if (bannerAdapter_) bannerAdapter_->changeAdSizeTo(size);
    // The answer is true in every case; it does not tell whether a banner was there to resize.
    return true;
}

// --- The relay ---

bool GADMAdapterIAdBannerDelegate::bannerViewDidLoadAd(const std::shared_ptr<ADBannerView>& banner) {
    // Undoes the hiding that an earlier failure may have caused, before the connector hears of the
    // ad.
    if (auto own = bannerView()) own->setHidden(false);
    if (auto connector = links_.liveConnector()) connector->adapterDidReceiveAdView(links_.liveAdapter(), banner);
    return true;
}

bool GADMAdapterIAdBannerDelegate::bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<ADBannerView>&,
                                                                         const NSError& error) {
    // Below system 7 a banner without an ad is hidden until the next load; from 7.0.0 on its
    // visibility is left alone.
    if (!GADMAdapterIAdUtilities::isOSAtLeastMajorMinorBug(7, 0, 0))
        if (auto own = bannerView()) own->setHidden(true);
    if (auto connector = links_.liveConnector()) connector->adapterDidFailAd(links_.liveAdapter(), error);
    return true;
}

std::optional<bool> GADMAdapterIAdBannerDelegate::bannerViewActionShouldBeginWillLeaveApplication(
    const std::shared_ptr<ADBannerView>& banner, bool willLeave) {
    if (auto connector = links_.liveConnector()) {
        // Taken once, so both reports below name the same adapter.
        const GADMAdapterPtr adapter = links_.liveAdapter();
        connector->adapterClickDidOccurInBanner(adapter, banner);
        // The click is reported first. A tap that leaves the application yields that report alone;
        // one that stays inside yields the click and then the full screen report.
        if (!willLeave) connector->adapterWillPresentFullScreenModal(adapter);
    }
    // True lets the banner's action go ahead, with or without a connector.
    return true;
}

bool GADMAdapterIAdBannerDelegate::bannerViewActionDidFinish(const std::shared_ptr<ADBannerView>&) {
    if (auto connector = links_.liveConnector()) connector->adapterDidDismissFullScreenModal(links_.liveAdapter());
    return true;
}

// --- Banners below system 7 ---

GADMAdapterIAdBannerPreIOS7::GADMAdapterIAdBannerPreIOS7(GADMAdapterIAdLinks links)
    : useIOS6API_(ADBannerView::instancesRespondToInitWithAdType()), links_(std::move(links)) {}

bool GADMAdapterIAdBannerPreIOS7::currentPlatformIsSupported() {
    // The range is 5.0.0 up to but not including 7.0.0, so 6.1 is inside it.
    return GADMAdapterIAdUtilities::isOSAtLeastMajorMinorBug(5, 0, 0) &&
           !GADMAdapterIAdUtilities::isOSAtLeastMajorMinorBug(7, 0, 0);
}

bool GADMAdapterIAdBannerPreIOS7::validPhoneSize(GADAdSize size) const {
    return iadSizeIs(size, 320, 50) || iadSizeIs(size, 480, 32) || iadSizeIs(size, 568, 32);
}

bool GADMAdapterIAdBannerPreIOS7::validTabletSize(GADAdSize size) const {
    // The medium rectangle needs creation by ad type, so 300 by 250 counts only where that is
    // available.
    return iadSizeIs(size, 768, 66) || iadSizeIs(size, 1024, 66) || iadSizeIs(size, 768, 90) ||
           iadSizeIs(size, 1024, 90) || (useIOS6API_ && iadSizeIs(size, 300, 250));
}

bool GADMAdapterIAdBannerPreIOS7::usePortraitIdentifier() const {
    // Reads adSize_, so that must be set first. The portrait widths are listed and everything else
    // means landscape: 320 by 50 gives true, 480 by 32 false.
    return iadSizeIs(adSize_, 320, 50) || iadSizeIs(adSize_, 768, 66) || iadSizeIs(adSize_, 768, 90);
}

void GADMAdapterIAdBannerPreIOS7::getBannerWithSize(GADAdSize size) {
    const UIUserInterfaceIdiom idiom = GADMAdapterIAdUtilities::deviceIdiom();
    std::optional<std::string> invalid;
    // At most one of the two tests applies; an idiom that is neither tablet nor phone passes
    // unchecked. The text is a format that the size description fills in below.
    if (idiom == UIUserInterfaceIdiomPad && !validTabletSize(size)) invalid = "Invalid size (%@) for iAd on tablet.";
    if (idiom == UIUserInterfaceIdiomPhone && !validPhoneSize(size)) invalid = "Invalid size (%@) for iAd on phone.";
    if (invalid) {
        const NSError error =
            GADRequestError::errorWithCodeCustomMessage(GADRequestErrorCodeIncompatibleAdType,
                                                        stringWithFormat(*invalid, GADAdSizeDescription(size)))
                .error();
        if (auto connector = links_.liveConnector()) connector->adapterDidFailAd(links_.liveAdapter(), error);
        // Leaves before anything is created, so an earlier banner and its size stay as they were.
        return;
    }
    std::shared_ptr<ADBannerView> view;
    if (useIOS6API_) {
        if (iadSizeIs(size, 300, 250)) {
            view = ADBannerView::createWithAdType(ADAdType::MediumRectangle);
        } else {
            view = ADBannerView::createWithAdType(ADAdType::Banner);
            view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        }
    } else {
        view = ADBannerView::createWithFrame(CGRectZero);
        // Both orientations are declared up front, because adjustADBannerToAdSize may later switch
        // to either one.
        view->setRequiredContentSizeIdentifiers({ADBannerContentSizeIdentifierPortrait, ADBannerContentSizeIdentifierLandscape});
    }
    if (!bannerViewDelegate_) bannerViewDelegate_ = std::make_shared<GADMAdapterIAdBannerDelegate>(links_, view);
    bannerView_ = view;
    bannerView_->setDelegate(bannerViewDelegate_);
    // Must come before the adjustment, which picks the identifier from this field.
    adSize_ = size;
    adjustADBannerToAdSize();
}

void GADMAdapterIAdBannerPreIOS7::adjustADBannerToAdSize() {
    if (!bannerView_) return;
    bannerView_->setCurrentContentSizeIdentifier(usePortraitIdentifier() ? ADBannerContentSizeIdentifierPortrait
                                                                         : ADBannerContentSizeIdentifierLandscape);
}

void GADMAdapterIAdBannerPreIOS7::changeAdSizeTo(GADAdSize size) {
    // Remembered even without a view; with one, going from 320 by 50 to 480 by 32 switches it to
    // the landscape identifier.
    adSize_ = size;
    adjustADBannerToAdSize();
}

// Gives up the relay but keeps the view; a later getBannerWithSize makes a new relay.
void GADMAdapterIAdBannerPreIOS7::stopBeingDelegate() { bannerViewDelegate_ = nullptr; }

bool GADMAdapterIAdBannerPreIOS7::isBannerAnimationOK(std::int32_t animationType) {
    return GADMAdapterIAdUtilities::isBannerAnimationOK(animationType);
}

// --- Banners from system 7 ---

bool GADMAdapterIAdBannerIOS7::currentPlatformIsSupported() {
    return GADMAdapterIAdUtilities::isOSAtLeastMajorMinorBug(7, 0, 0);
}

void GADMAdapterIAdBannerIOS7::getBannerWithSize(GADAdSize size) {
    // No size is refused here. On a tablet 300 by 250 becomes a medium rectangle; on a phone the
    // same size takes the other branch and gets a standard banner fitted to it.
    if (GADMAdapterIAdUtilities::deviceIdiom() == UIUserInterfaceIdiomPad && iadSizeIs(size, 300, 250)) {
        bannerView_ = ADBannerView::createWithAdType(ADAdType::MediumRectangle);
    } else {
        bannerView_ = ADBannerView::createWithAdType(ADAdType::Banner);
        bannerView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        // Only the standard banner is fitted; the medium rectangle keeps the size it was created
        // with.
        adjustADBannerToAdSize(size);
    }
    // The view has to exist by now, since the relay keeps a weak reference to it.
    if (!bannerViewDelegate_) bannerViewDelegate_ = std::make_shared<GADMAdapterIAdBannerDelegate>(links_, bannerView_);
    bannerView_->setDelegate(bannerViewDelegate_);
}

void GADMAdapterIAdBannerIOS7::adjustADBannerToAdSize(GADAdSize size) {
    if (!bannerView_) return;
    // The requested size is only a proposal, and the banner's answer is what gets used. The origin
    // is kept: a banner at (0, 20) that answers 320 by 50 ends up with the frame (0, 20, 320, 50).
    const CGSize fitted = bannerView_->sizeThatFits(GADAdSizeToCGSize(size));
    const CGRect frame = bannerView_->frame();
    bannerView_->setFrame(CGRectMake(frame.origin.x, frame.origin.y, fitted.width, fitted.height));
}

void GADMAdapterIAdBannerIOS7::stopBeingDelegate() { bannerViewDelegate_ = nullptr; }

bool GADMAdapterIAdBannerIOS7::isBannerAnimationOK(std::int32_t animationType) {
    return GADMAdapterIAdUtilities::isBannerAnimationOK(animationType);
}
