/*
 * Simulates an ad banner view: its size rules, the loads that fill or fail it, and the taps that
 * open and close its action. Both factories build the view and then start a first load with an
 * outcome taken from the current ADNetwork; refreshBanner and failBanner start later loads with an
 * outcome of their own. Each load passes through ADNetwork::afterLatency to one delivery step,
 * which updates loaded_ and tells the delegate. tapBanner needs that flag set, and finishAction
 * ends the action that a tap began.
 */
#include "platform/iad/ADBannerView.h"

#include <algorithm>

#include "platform/iad/ADNetwork.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIDevice.h"

// The framework's side of a banner's events.
struct ADBannerEvents {
    static void load(const std::shared_ptr<ADBannerView>& banner, ADLoadOutcome outcome) {
        ADNetwork::afterLatency(banner, std::move(outcome), deliver);
    }

    // The delegate is fetched anew for the second message because the first handler may have
    // replaced or cleared it. loaded_ changes between the two, so a will-load handler still sees
    // the old state while a did-load handler can already tap the banner.
    static void deliver(const std::shared_ptr<ADBannerView>& banner, const ADLoadOutcome& outcome) {
        ADNetwork& network = ADNetwork::current();
        if (outcome.kind == ADLoadOutcome::Kind::Fill) {
            auto d = banner->delegate();
            network.record(d && d->bannerViewWillLoadAd(banner), banner->label_, "bannerViewWillLoadAd");
            banner->loaded_ = true;
            d = banner->delegate();
            network.record(d && d->bannerViewDidLoadAd(banner), banner->label_, "bannerViewDidLoadAd");
        } else {
            // A failure also clears an earlier fill, so tapBanner refuses until the next fill
            // arrives.
            banner->loaded_ = false;
            auto d = banner->delegate();
            network.record(d && d->bannerViewDidFailToReceiveAdWithError(banner, outcome.error), banner->label_,
                           "bannerViewDidFailToReceiveAdWithError");
        }
    }
};

namespace {

bool runningOnPad() { return Device::require("ADBannerView").facts().idiom == UIUserInterfaceIdiom::Pad; }

// Loading starts here and not in the constructor, since the load needs the shared_ptr that exists
// only once construction is over.
std::shared_ptr<ADBannerView> startedBanner(std::shared_ptr<ADBannerView> banner) {
    ADBannerEvents::load(banner, ADNetwork::current().takeOutcome());
    return banner;
}

}  // namespace

ADBannerView::ADBannerView(Key, CGRect frame, ADAdType type)
    : UIView(frame), label_(ADNetwork::current().nextLabel("ADBannerView")), adType_(type) {
    const CGSize size = type == ADAdType::MediumRectangle ? CGSizeMake(300, 250)
                                                          : sizeFromBannerContentSizeIdentifier(current_);
    // Only the origin of the requested frame survives; the size follows from the ad type.
    setFrame(CGRectMake(frame.origin.x, frame.origin.y, size.width, size.height));
}

std::shared_ptr<ADBannerView> ADBannerView::createWithFrame(CGRect frame) {
    return startedBanner(std::make_shared<ADBannerView>(Key{}, frame, ADAdType::Banner));
}

bool ADBannerView::instancesRespondToInitWithAdType() {
    return Device::require("ADBannerView").facts().systemVersionAtLeast(6, 0);
}

std::shared_ptr<ADBannerView> ADBannerView::createWithAdType(ADAdType type) {
    // Callers must expect null on systems below 6.0.
    if (!instancesRespondToInitWithAdType()) return nullptr;
    return startedBanner(std::make_shared<ADBannerView>(Key{}, CGRectZero, type));
}

void ADBannerView::setCurrentContentSizeIdentifier(const std::string& identifier) {
    if (identifier != ADBannerContentSizeIdentifierPortrait && identifier != ADBannerContentSizeIdentifierLandscape) {
        return;
    }
    current_ = identifier;
    // A medium rectangle remembers the identifier but stays 300 by 250.
    if (adType_ == ADAdType::MediumRectangle) return;
    const CGSize size = sizeFromBannerContentSizeIdentifier(identifier);
    const CGRect f = frame();
    setFrame(CGRectMake(f.origin.x, f.origin.y, size.width, size.height));
}

CGSize ADBannerView::sizeFromBannerContentSizeIdentifier(const std::string& identifier) {
    const bool portrait = identifier == ADBannerContentSizeIdentifierPortrait;
    if (!portrait && identifier != ADBannerContentSizeIdentifierLandscape) return CGSizeZero;
    if (runningOnPad()) return portrait ? CGSizeMake(768, 66) : CGSizeMake(1024, 66);
    const DeviceFacts& facts = Device::require("ADBannerView").facts();
    // Screen facts may come in either order, so the longer side is the landscape width: 320 by 568
    // gives 568 by 32.
    return portrait ? CGSizeMake(320, 50) : CGSizeMake(std::max(facts.screenWidth, facts.screenHeight), 32);
}

// Follows the status bar orientation, not the chosen identifier, and ignores the offered height.
// On a 320 by 480 phone in landscape, an offered width of 400 gives 400 by 32, while 600 or 0
// gives 480 by 32.
CGSize ADBannerView::sizeThatFits(CGSize size) const {
    if (adType_ == ADAdType::MediumRectangle) return CGSizeMake(300, 250);
    Device& device = Device::require("ADBannerView");
    const DeviceFacts& facts = device.facts();
    const bool landscape = UIInterfaceOrientationIsLandscape(UIDeviceDriver::statusBarOrientation(device));
    const CGFloat screenWidth = landscape ? std::max(facts.screenWidth, facts.screenHeight)
                                          : std::min(facts.screenWidth, facts.screenHeight);
    const CGFloat width = size.width > 0 ? std::min(size.width, screenWidth) : screenWidth;
    const CGFloat height = facts.idiom == UIUserInterfaceIdiom::Pad ? 66 : (landscape ? 32 : 50);
    return CGSizeMake(width, height);
}

void ADDriver::refreshBanner(const std::shared_ptr<ADBannerView>& banner) {
    if (banner) ADBannerEvents::load(banner, ADLoadOutcome::fill());
}

void ADDriver::failBanner(const std::shared_ptr<ADBannerView>& banner, NSError error) {
    if (banner) ADBannerEvents::load(banner, ADLoadOutcome::fail(std::move(error)));
}

bool ADDriver::tapBanner(const std::shared_ptr<ADBannerView>& banner, bool leavesApplication) {
    if (!banner || !banner->loaded_ || banner->action_.inProgress || !banner->isReachableByTouch()) return false;
    auto d = banner->delegate();
    return ADNetwork::beginAction(
        d ? d->bannerViewActionShouldBeginWillLeaveApplication(banner, leavesApplication) : std::nullopt,
        leavesApplication, banner->label_, "bannerViewActionShouldBeginWillLeaveApplication", banner->action_);
}

bool ADDriver::finishAction(const std::shared_ptr<ADBannerView>& banner) {
    if (!banner || !ADNetwork::endAction(banner->action_)) return false;
    ADNetwork::tellLater(banner, banner->label_, "bannerViewActionDidFinish", [](const auto& b) {
        // Looked up when the message runs, so a delegate set after finishAction returned is the
        // one told.
        auto d = b->delegate();
        return d && d->bannerViewActionDidFinish(b);
    });
    return true;
}

// The banner must not be null here, and the reference is valid only while the banner lives.
const std::string& ADDriver::label(const std::shared_ptr<ADBannerView>& banner) { return banner->label_; }
