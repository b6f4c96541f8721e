/*
 * Carries a native ad from set-up to clicks, impression and screen events. Set-up takes either a
 * response's ad object or an adapter's wrapped ad, whose notifications are then observed. Asset
 * loading is counted by name: names are requested, then finished or failed, and the waiting
 * completion handlers are called on the main queue once nothing is outstanding or a required asset
 * has failed. Clicks become a script call in the slot's web view. Screen events reach the host's
 * delegate by two paths, straight from the slot or filtered through a small state machine for an
 * adapter's reports.
 */
#include "ads/formats/GADNativeAd.h"

#include "ads/display/GADAdView.h"
#include "ads/display/GADScriptSafeJSON.h"
#include "ads/formats/GADAdLoading.h"
#include "ads/formats/GADNativeAppInstallAd.h"
#include "ads/formats/GADNativeContentAd.h"
#include "ads/formats/GADMediatedNativeAdNotificationSource.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/NSError+GADInternalErrorAdditions.h"
#include "ads/loading/GADAdServer.h"
#include "ads/loading/GADClickTrackerCollection.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADMDepartureGate.h"
#include "ads/mediation/GADMediatedAd.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {
constexpr const char* kNativeAdSDKVersionNumber = "7.6.0";
constexpr const char* kNativeAdRequiredAssetFailure = "Failed to load a required asset.";

NSError nativeAdRequiredAssetError() {
    return gad_errorWithCode(GADInternalErrorCodeInvalidResponse, std::string(kNativeAdRequiredAssetFailure));
}

// The strings of a list; elements of another kind are left out.
std::set<std::string> nativeAdURLStringSet(const Value& list) {
    std::set<std::string> strings;
    // A value that is not a list gives an empty set. Repeats collapse, so a list of "a", 5, "a"
    // gives just "a", and a URL listed twice is tracked once.
    if (const Array* elements = list.array())
        for (const auto& element : *elements)
            if (const std::string* text = element.string()) strings.insert(*text);
    return strings;
}
}  // namespace

GADNativeAd::GADNativeAd() : lockQueue_(dispatch_queue_create("com.vozodo.rerid.native-ad")) {}

std::optional<Dictionary> GADNativeAd::firstAdObjectInAdConfigurationDictionary(const Value& configuration) {
    const Dictionary* first = configuration["ads"].at(0).dictionary();
    if (!first) return std::nullopt;
    return *first;
}

std::shared_ptr<NSURL> GADNativeAd::supportHTMLURL() {
    Value stored = NSUserDefaults::standardUserDefaults()->objectForKey(kGADNativeAdSupportURLDefaultsKey);
    if (const std::string* text = stored.string())
        if (auto url = NSURL::URLWithString(*text)) return url;
    return NSURL::URLWithString(std::string("https://") + kGADAdServerHost + kGADNativeAdSupportPagePath);
}

const GADNativeAdClass* GADNativeAd::classFromAdConfigurationDictionary(const Value& configuration) {
    auto adObject = firstAdObjectInAdConfigurationDictionary(configuration);
    if (!adObject) return nullptr;
    Value ad(*adObject);
    const std::string* format = ad["type"].string();
    if (!format) return nullptr;
    const long templateID = Value(ad["template_id"].stringValue()).intValue();
    return GADNativeAdClassForFormatAndType(*format, templateID);
}

const GADNativeAdClass* GADNativeAd::classFromMediatedNativeAd(const std::shared_ptr<GADMediatedNativeAd>& mediatedNativeAd) {
    if (!mediatedNativeAd) return nullptr;
    const auto& ad = mediatedNativeAd->ad();
    // The kind follows from the data interface the ad implements, not from its class name. A
    // wrapper without an ad fails both casts and ends in null.
    if (std::dynamic_pointer_cast<GADMediatedNativeAppInstallAd>(ad)) return &GADNativeAppInstallAd::adClass;
    if (std::dynamic_pointer_cast<GADMediatedNativeContentAd>(ad)) return &GADNativeContentAd::adClass;
    return nullptr;
}

bool GADNativeAd::initWithDictionaryOptions(const Dictionary& adObject, const Options&) {
    adConfiguration_ = adObject;
    Value ad(adObject);
    const Value& tracking = ad["tracking_urls_and_actions"];
    // Without a tracking dictionary the URL sets and click actions stay empty and the click URL
    // unset; the ad is still accepted.
    if (tracking.isDictionary()) {
        if (const std::string* url = tracking["vozodo_click_tracking_url"].string()) vozodoClickTrackingURLString_ = *url;
        thirdPartyClickTrackingURLs_ = nativeAdURLStringSet(tracking["third_party_click_tracking_urls"]);
        impressionTrackingURLs_ = nativeAdURLStringSet(tracking["impression_tracking_urls"]);
        if (const Array* actions = tracking["click_actions"].array()) clickActions_ = *actions;
    }
    adNetworkClassName_ = kGADNativeAdOwnNetworkClassName;
    return true;
}

bool GADNativeAd::initWithMediatedNativeAdOptions(const std::shared_ptr<GADMediatedNativeAd>& mediatedNativeAd,
                                                  const Options&) {
    mediatedNativeAd_ = mediatedNativeAd;
    // A null wrapper is accepted as well, but leaves the ad without network name, extra assets or
    // observers.
    if (!mediatedNativeAd) return true;
    adNetworkClassName_ = mediatedNativeAd->adNetworkClassName();
    if (auto ad = mediatedNativeAd->ad()) {
        extraAssets_ = ad->extraAssets();
        // Registering uses shared_from_this, so the ad must already be owned by a shared_ptr here;
        // this is why the work is in an init method and not in the constructor.
        observeNotificationsFromMediatedNativeAd();
    }
    return true;
}

void GADNativeAd::observeNotificationsFromMediatedNativeAd() {
    auto adapterAd = std::dynamic_pointer_cast<NSObject>(mediatedNativeAd_->ad());
    if (!adapterAd) return;
    // The centre holds the observer weakly, so the observation ends with the ad.
    auto weak = weakSelf<GADNativeAd>();
    auto& center = NSNotificationCenter::defaultCenter();
    auto observe = [&](const char* name, MediatedScreenReport report) {
        // Passing adapterAd as the object limits each observer to that ad's notifications, so
        // reports about other ads do not reach this one. The block holds only a weak pointer, as a
        // strong one kept by the centre would keep the ad alive.
        center.addObserver(
            shared_from_this(),
            [weak, report](const NSNotification&) {
                if (auto self = weak.lock()) self->mediatedNativeAdDidReport(report);
            },
            name, adapterAd);
    };
    observe(kGADMediatedNativeAdWillPresentScreenNotification, MediatedScreenReport::WillPresent);
    observe(kGADMediatedNativeAdWillDismissScreenNotification, MediatedScreenReport::WillDismiss);
    observe(kGADMediatedNativeAdDidDismissScreenNotification, MediatedScreenReport::DidDismiss);
    observe(kGADMediatedNativeAdWillLeaveApplicationNotification, MediatedScreenReport::WillLeave);
    mediatedDepartures_ = GADMDepartureGate::make();
}

// Moves mediatedScreen_ from None to Presented to Dismissing and back to None. For example,
// will-present, will-present, did-dismiss tells the host will-present once, drops the repeat, then
// sends will-dismiss and did-dismiss. The strong self keeps the ad alive should the host release
// it inside a callback.
void GADNativeAd::mediatedNativeAdDidReport(MediatedScreenReport report) {
    // A network may repeat a report or send one out of turn; the host hears
    // one will-present and one will-dismiss/did-dismiss pair per showing and
    // one will-leave per departure. The state changes before the host is
    // told, so a report made from inside the host's callback finds it.
    auto self = this->self<GADNativeAd>();
    // The delegate is fetched anew for each call, since a callback may replace or release it
    // between two events. The returned bool is ignored: false only means the host does not
    // implement the operation.
    auto tell = [&self](bool (GADNativeAdDelegate::*operation)(const std::shared_ptr<GADNativeAd>&)) {
        if (auto delegate = self->delegate()) ((*delegate).*operation)(self);
    };
    switch (report) {
        case MediatedScreenReport::WillPresent:
            if (mediatedScreen_ != MediatedScreen::None) return;
            mediatedScreen_ = MediatedScreen::Presented;
            tell(&GADNativeAdDelegate::nativeAdWillPresentScreen);
            return;
        case MediatedScreenReport::WillDismiss:
            if (mediatedScreen_ != MediatedScreen::Presented) return;
            mediatedScreen_ = MediatedScreen::Dismissing;
            tell(&GADNativeAdDelegate::nativeAdWillDismissScreen);
            return;
        case MediatedScreenReport::DidDismiss:
            // With no screen showing there is nothing to end. From Dismissing the host has already
            // heard will-dismiss, so only the second half of the pair is left to send.
            if (mediatedScreen_ == MediatedScreen::None) return;
            if (mediatedScreen_ == MediatedScreen::Presented) {
                // The pair stays whole when the network skipped its first half.
                mediatedScreen_ = MediatedScreen::Dismissing;
                tell(&GADNativeAdDelegate::nativeAdWillDismissScreen);
                // A did-dismiss made inside that callback ended the showing.
                if (mediatedScreen_ != MediatedScreen::Dismissing) return;
            }
            mediatedScreen_ = MediatedScreen::None;
            tell(&GADNativeAdDelegate::nativeAdDidDismissScreen);
            return;
        case MediatedScreenReport::WillLeave:
            // Leaving is independent of mediatedScreen_: the gate alone decides whether a report
            // is a new departure. Without a gate the report is dropped.
            if (!mediatedDepartures_ || !mediatedDepartures_->admitWillLeave()) return;
            tell(&GADNativeAdDelegate::nativeAdWillLeaveApplication);
            return;
    }
}

void GADNativeAd::setSlot(const std::shared_ptr<GADSlot>& slot) {
    if (slot == slot_) return;
    slot_ = slot;
    // Becoming the slot's event delegate is what brings the slot's screen events to the relay
    // methods below. A null slot just clears the field.
    if (slot_) slot_->setAdEventDelegate(self<GADNativeAd>());
}

// The base accepts any request parameters; a kind with conditions of its own overrides this.
bool GADNativeAd::hasValidConfigurationForRequestParameters(const Dictionary&) { return true; }

void GADNativeAd::performClickOnViewAssetNameEnvironment(const std::shared_ptr<UIView>&,
                                                         const std::optional<std::string>& assetName,
                                                         const Dictionary& environment) {
    // The page needs the response's ad object to identify the click. Set-up from an adapter's ad
    // does not fill adConfiguration_, so such an ad sends nothing from here.
    if (!assetName || !adConfiguration_) return;
    Dictionary message = environment;
    // Written after the environment is copied, so "ad" and "click" replace entries of the same
    // names that the caller supplied.
    message["ad"] = *adConfiguration_;
    message["click"] = Dictionary{{"template", clickActionTemplateID()},
                                  {"asset", *assetName},
                                  {"sdk_version", kNativeAdSDKVersionNumber}};
    auto json = NSJSONSerialization::dataWithJSONObject(Value(std::move(message)));
    if (!json) return;
    // The JSON becomes part of JavaScript source, not a separate argument, so it goes through
    // scriptSafeJSON first.
    std::string script = "vozodo.zize.nativeAds.handleClickGmsg(" +
                         scriptSafeJSON(std::string(json->begin(), json->end())) + ")";
    // The block works on the slot the ad has now; a later setSlot neither redirects the click nor
    // frees that slot before the block has run.
    auto slot = slot_;
    GADRunOnMainThread([slot, script] {
        if (!slot) return;
        auto adView = slot->adView();
        if (!adView) return;
        // The click is noted on the ad view before the script runs, so the note is in place for
        // whatever the page does in response.
        adView->recordLibraryMadeClick();
        adView->stringByEvaluatingJavaScriptFromString(script);
    });
}

void GADNativeAd::recordImpression() {
    // One impression per ad: later calls return here. An ad without tracking URLs is marked as
    // recorded too.
    if (hasRecordedImpression_) return;
    Array urls(impressionTrackingURLs_.begin(), impressionTrackingURLs_.end());
    GADClickTrackerCollection::sharedInstance()->trackURLs(urls, false);
    hasRecordedImpression_ = true;
}

bool GADNativeAd::shouldLoadAssets() {
    bool started = false;
    // The flag is written on lockQueue_, so it is read there as well. The call waits for that
    // queue and must not be made from a block running on it, which would deadlock.
    dispatch_sync(lockQueue_, [&] { started = assetLoadingStarted_; });
    return !started;
}

// Names must be added before the assets can finish. If only "icon" is requested and it finishes,
// the handlers are called at once, and a name added afterwards comes too late to hold them back.
void GADNativeAd::addAssetWithNameToRequestedAssets(const std::string& name) { requestedAssets_.insert(name); }

void GADNativeAd::finishedLoadingAssetWithName(const std::optional<std::string>& name) {
    // Without a name nothing is marked as complete, but the check for outstanding assets still
    // runs.
    if (name) completedAssets_.insert(*name);
    notifyLoadingDelegateIfAllRequestedAssetsHaveLoaded();
}

void GADNativeAd::failedToLoadAssetWithName(const std::string& name) {
    // A failed asset counts as completed, so an optional one does not hold up the rest. A required
    // one ends the pass with an error instead; a second required failure falls through to the
    // check below, which stops at the flag.
    completedAssets_.insert(name);
    if (!failedToLoadARequiredAsset_ && requiredAssets().count(name)) {
        failedToLoadARequiredAsset_ = true;
        callAndClearAssetLoadCompletionHandlersWithError(nativeAdRequiredAssetError());
        return;
    }
    notifyLoadingDelegateIfAllRequestedAssetsHaveLoaded();
}

void GADNativeAd::notifyLoadingDelegateIfAllRequestedAssetsHaveLoaded() {
    if (failedToLoadARequiredAsset_) return;
    // With "icon" and "image" requested and only "icon" complete, this returns at "image". With
    // nothing requested the loop is empty and loading counts as done. Extra calls do no harm,
    // since handlers are removed when they are taken.
    for (const auto& name : requestedAssets_)
        if (!completedAssets_.count(name)) return;
    callAndClearAssetLoadCompletionHandlersWithError(std::nullopt);
}

void GADNativeAd::callAndClearAssetLoadCompletionHandlersWithError(const std::optional<NSError>& error) {
    std::vector<CompletionHandler> taken;
    // Swapping the list out under the queue gives each handler to exactly one caller, even if two
    // passes end close together. The handlers then run on the main queue, outside lockQueue_, so
    // they may call back into the ad without deadlock.
    dispatch_sync(lockQueue_, [&] { taken.swap(assetLoadCompletionHandlers_); });
    if (taken.empty()) return;
    dispatch_async(dispatch_get_main_queue(), [taken = std::move(taken), error] {
        for (const auto& handler : taken)
            if (handler) handler(error);
    });
}

void GADNativeAd::loadAssetsWithCompletionHandler(CompletionHandler handler) {
    // A pass that already ended on a failed required asset will not end
    // again: a late handler hears how it ended.
    if (failedToLoadARequiredAsset_) {
        dispatch_async(dispatch_get_main_queue(), [handler = std::move(handler)] {
            if (handler) handler(nativeAdRequiredAssetError());
        });
        return;
    }
    auto self = this->self<GADNativeAd>();
    // The order matters: this block is queued before the main-queue block below can run, so the
    // check made there finds the handler already in the list.
    dispatch_async(lockQueue_, [self, handler = std::move(handler)] {
        self->assetLoadCompletionHandlers_.push_back(handler);
    });
    // Going through the main queue lets a caller on the main thread finish its current work, such
    // as adding asset names, before the check. If all is complete by then, the handler is called
    // without waiting for another asset.
    dispatch_async(dispatch_get_main_queue(), [self] {
        // Queued ahead of the synchronous swap in the check, so shouldLoadAssets answers false by
        // the time a handler runs.
        dispatch_async(self->lockQueue_, [self] { self->assetLoadingStarted_ = true; });
        self->notifyLoadingDelegateIfAllRequestedAssetsHaveLoaded();
    });
}

void GADNativeAd::relayScreenEvent(bool (GADNativeAdDelegate::*operation)(const std::shared_ptr<GADNativeAd>&)) {
    auto self = this->self<GADNativeAd>();
    // The delegate is looked up when the block runs on the main thread, not when the slot reports,
    // so a host that has gone by then is not called. The block's strong self keeps the ad alive
    // until that point.
    GADRunOnMainThread([self, operation] {
        if (auto delegate = self->delegate()) ((*delegate).*operation)(self);
    });
}

// The slot's events pass straight through: mediatedScreen_ is neither read nor changed, so repeats
// are not filtered as they are for an adapter's reports.
void GADNativeAd::slotWillPresentScreen(const std::shared_ptr<GADSlot>&) {
    relayScreenEvent(&GADNativeAdDelegate::nativeAdWillPresentScreen);
}

void GADNativeAd::slotWillDismissScreen(const std::shared_ptr<GADSlot>&) {
    relayScreenEvent(&GADNativeAdDelegate::nativeAdWillDismissScreen);
}

void GADNativeAd::slotDidDismissScreen(const std::shared_ptr<GADSlot>&) {
    relayScreenEvent(&GADNativeAdDelegate::nativeAdDidDismissScreen);
}

// The departure gate is not consulted on this path; it counts only an adapter's reports.
void GADNativeAd::slotWillLeaveApplication(const std::shared_ptr<GADSlot>&) {
    relayScreenEvent(&GADNativeAdDelegate::nativeAdWillLeaveApplication);
}
