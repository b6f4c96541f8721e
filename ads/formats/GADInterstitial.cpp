#include "ads/formats/GADInterstitial.h"

#include <cstdio>
#include <exception>

#include "ads/display/GADAdAppViewController.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADViewUtilities.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADCSI.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSStringFormat.h"

namespace {

// The exception's call stack as the platform lists it: one line a frame,
// with the image and the symbol the loader knows for its address.
Array interstitialCallStackSymbols(const NSException& exception) {
    Array symbols;
    long index = 0;
    for (std::uintptr_t address : exception.callStackReturnAddresses()) {
        auto info = NSLookUpCodeAddress(address);
        char hex[2 + 2 * sizeof(std::uintptr_t) + 1];
        std::snprintf(hex, sizeof hex, "0x%zx", static_cast<std::size_t>(address));
        std::string line = std::to_string(index++) + " " +
                           (info ? lastPathComponent(info->imagePath) : std::string("???")) + " " + hex;
        if (info && info->symbolName) line += " " + *info->symbolName;
        symbols.push_back(Value(std::move(line)));
    }
    return symbols;
}

}  // namespace

GADInterstitial::GADInterstitial(std::optional<std::string> adUnitID) : adUnitID_(std::move(adUnitID)) {}

GADInterstitial::~GADInterstitial() {
    if (!slot_) return;
    // The slot's own going does not end its viewability report.
    slot_->finishActiveViewReporting();
    if (auto view = slot_->adView()) view->setViewController(nullptr);
    slot_->cancelPendingAndFutureActions();
}

bool GADInterstitial::isPoolEnabled() { return GADInterstitialCacheSettings::poolingEnabled(); }

// --- Loading ---

void GADInterstitial::loadRequest(const std::shared_ptr<GADRequest>& request) {
    if (!slot_ && loadFirstSlot(request)) return;
    slot_->loadRequest(request);
}

bool GADInterstitial::loadFirstSlot(const std::shared_ptr<GADRequest>& request) {
    if (isPoolEnabled() && takeOverPreloadedSlotForRequest(request)) return true;
    createSlot();
    return false;
}

void GADInterstitial::createSlot() {
    if (slot_) return;
    auto slot = GADSlot::create(GADDevice::sharedInstance()->standardizedPortraitScreenBounds());
    auto self = selfPtr();
    if (auto view = slot->adView()) {
        view->configureAsInterstitialAdView();
        view->setRewardBasedVideoAdGMSGHandlerDelegate(self);
    }
    adoptSlot(slot);
    slot_->setAdUnitID(adUnitID_);
}

void GADInterstitial::loadSlotFromPreloadedSlot(const std::shared_ptr<GADSlot>& slot,
                                                const std::optional<NSError>& error) {
    if (slot_ || !slot) return;
    adoptSlot(slot);
    if (error) {
        slotDidFailToLoadAdContentWithError(slot_, *error);
    } else if (slot_->state() == 6) {
        slotFinishedLoadingAdContent(slot_);
    }
}

void GADInterstitial::adoptSlot(const std::shared_ptr<GADSlot>& slot) {
    auto self = selfPtr();
    slot_ = slot;
    slot_->setSlotDelegate(self);
    slot_->setAdEventDelegate(self);
    slot_->setAdLoadDelegate(self);
    slot_->setAdResponseDelegate(self);
    slot_->setPlacement(self);
    // A preloaded slot may be mid-waterfall: its ad's next network is asked
    // through its mediation delegate, which was the pool's entry (held
    // weakly, and gone once handed out).
    if (auto ad = slot_->ad(); ad && ad->responseType() == GADAd::Mediation)
        ad->setMediationDelegate(std::static_pointer_cast<GADAdMediationDelegate>(self));
    viewController_ = GADInterstitialViewController::initWithSlot(slot_);
}

bool GADInterstitial::isReady() const { return slot_ && slot_->state() == 6; }

void GADInterstitial::cancel() {
    if (slot_) slot_->cancelPendingAndFutureActions();
}

std::optional<std::string> GADInterstitial::adNetworkClassName() const {
    return slot_ ? slot_->adNetworkClassName() : std::nullopt;
}

// --- Presenting ---

bool GADInterstitial::adOrientationsUnsupported() const {
    auto view = slot_ ? slot_->adView() : nullptr;
    auto ad = slot_ ? slot_->ad() : nullptr;
    return view && ad && !gad_supportsOrientations(*view, ad->supportedOrientations());
}

bool GADInterstitial::canPresentFullScreen() {
    if (hasBeenUsed_ && alreadyUsedError_) {
        sendInterstitialError(*alreadyUsedError_);
        return false;
    }
    if (adOrientationsUnsupported()) {
        sendInterstitialError(GADRequestError::errorWithCodeRequest(GADRequestErrorCodeInvalidResponse,
                                                                    slot_->loadingRequest()));
        return false;
    }
    if (!isReady()) {
        GADLogger::sharedInstance()->logPublicMessage("Cannot present interstitial. It is not ready.");
        return false;
    }
    return true;
}

void GADInterstitial::sendInterstitialError(const GADRequestError& error) {
    GADLogger::sharedInstance()->logPublicMessage(error.localizedDescription());
    if (slot_) slot_->didFailToReceiveAdWithErrorShouldCancelPendingActions(error.error(), true);
}

void GADInterstitial::presentFromRootViewController(const std::shared_ptr<UIViewController>& root) {
    if (!canPresentFullScreen()) return;
    auto keep = selfPtr();
    GADCSI::sharedInstance()->recordTimestampForLabel("native:view_show");
    // Used before anything can show: a present from inside will-present (or
    // from inside the network's present call) is refused as a second one.
    markUsed();
    if (slot_->isMediating()) {
        // No network was asked: nothing shows, and the ad is not spent.
        if (!slot_->presentMediatedInterstitialFromRootViewController(root)) clearUsed();
        return;
    }
    try {
        if (!presentViewControllerFrom(root)) {
            // Refused before anything showed: the ad is still unseen, so it
            // counts no impression and stays ready for another try.
            clearUsed();
            return;
        }
        slot_->didMakeAdImpression();
    } catch (const NSException& exception) {
        failPresentation(exception.reason(), interstitialCallStackSymbols(exception));
    } catch (const std::exception& exception) {
        failPresentation(exception.what(), Array{});
    } catch (...) {
        failPresentation("unknown exception", Array{});
    }
    // While on screen the presentation holds the controller, which holds
    // this interstitial as its placement.
    viewController_.reset();
}

void GADInterstitial::failPresentation(const std::string& exception, const Array& trace) {
    sendInterstitialError(GADRequestError::errorWithCodeCustomMessage(
        GADRequestErrorCodeInternalError,
        stringWithFormat("Presenting the interstitial threw exception: %@ with trace: %@", exception, Value(trace))));
}

bool GADInterstitial::presentViewControllerFrom(const std::shared_ptr<UIViewController>& root) {
    if (!viewController_) return false;
    // The screen gives the ad view its own delegate as it comes up.
    auto view = slot_->adView();
    auto previous = view ? view->delegate() : nullptr;
    if (view) view->setDelegate(nullptr);
    if (auto ad = slot_->ad()) viewController_->setSupportedInterfaceOrientations(ad->supportedOrientations());
    viewController_->setSlot(slot_);
    if (viewController_->presentFromViewControllerCompletion(root, nullptr)) return true;
    // Still waiting to be shown, the page goes on talking to the slot.
    if (view) view->setDelegate(previous);
    return false;
}

void GADInterstitial::markUsed() {
    hasBeenUsed_ = true;
    alreadyUsedError_ =
        GADRequestError::errorWithCodeRequest(GADRequestErrorCodeInterstitialAlreadyUsed, slot_->loadingRequest());
}

void GADInterstitial::clearUsed() {
    hasBeenUsed_ = false;
    alreadyUsedError_.reset();
}
