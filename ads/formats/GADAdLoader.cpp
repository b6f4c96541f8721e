/*
 * Takes a native ad from the host's request to its delegate. loadRequest gathers each configured
 * kind's parameters and starts the slot; the slot's response goes to a preprocessor, whose
 * completion builds the ad, checks it against those parameters and loads its assets. Mediated ads
 * enter through adProcessMediatedAdWithCompletionHandler and join the same road at
 * nativeAdDidFinishLoadingAssets. Pending callbacks hold the loader weakly, so adPreprocessors_
 * and nativeAds_ are what keep unfinished work alive.
 */
#include "ads/formats/GADAdLoader.h"

#include <algorithm>

#include "ads/display/GADAdView.h"
#include "ads/formats/GADAdLoaderOptions.h"
#include "ads/formats/GADAdPreprocessor.h"
#include "ads/formats/GADNativeAd.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSError+GADInternalErrorAdditions.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADAdType.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADMUtilities.h"
#include "ads/mediation/GADMediatedAd.h"
#include "platform/foundation/NSStringFormat.h"

namespace {
constexpr const char* kNativeAdConnectorClassName = "GADMAdNetworkConnectorNativeAd";

// Compares addresses only and never reads through `item`. An item that is not in the list changes
// nothing; erasing the last owner destroys the object, so callers that still need it must hold
// their own pointer.
template <class T>
void removeByIdentity(std::vector<std::shared_ptr<T>>& list, const T* item) {
    list.erase(std::remove_if(list.begin(), list.end(), [item](const auto& entry) { return entry.get() == item; }),
               list.end());
}
}  // namespace

// Returns a loader even when the ad types are unusable: the configuration is then null, and
// loadRequest reports that to the delegate.
std::shared_ptr<GADAdLoader> GADAdLoader::initWithAdUnitIDRootViewControllerAdTypesOptions(
    const std::string& adUnitID, const std::shared_ptr<UIViewController>& rootViewController,
    const std::vector<std::string>& adTypes, const Array& options) {
    auto loader = std::make_shared<GADAdLoader>();
    loader->adLoaderConfiguration_ = GADAdLoaderConfiguration::initWithAdTypesOptions(adTypes, options);
    loader->lockQueue_ = dispatch_queue_create("com.vozodo.rerid.adloader");
    loader->adUnitID_ = adUnitID;
    loader->rootViewController_ = rootViewController;
    auto slot = GADSlot::create();
    slot->setSlotDelegate(loader);
    slot->setAdResponseDelegate(loader);
    slot->setAdLoadDelegate(loader);
    slot->setAdUnitID(adUnitID);
    std::shared_ptr<GADCorrelator> correlator;
    // Without a configuration or a correlator option the slot is given a null correlator.
    if (loader->adLoaderConfiguration_)
        if (auto option = GADAdLoaderOptionsOfClass<GADCorrelatorAdLoaderOptions>(loader->adLoaderConfiguration_->optionsOrEmpty()))
            correlator = option->correlator;
    slot->setCorrelator(correlator);
    if (auto adView = slot->adView()) adView->configureAsBannerAdView();
    // The slot is typed as a banner although loadRequest asks for a native response;
    // slotOwnerFrame takes its size from this type.
    slot->setAdTypeAndReloadRequest(GADAdType::bannerAdTypeForSize(kGADAdSizeBanner), false);
    loader->slot_ = std::move(slot);
    return loader;
}

// Others may still hold the slot after the loader goes, so its work is cancelled explicitly. A
// loader not built by the init function has no slot.
GADAdLoader::~GADAdLoader() {
    if (slot_) slot_->cancelPendingAndFutureActions();
}

void GADAdLoader::setDelegate(const std::shared_ptr<GADAdLoaderDelegate>& delegate) {
    // The second test lets null through to the reset below, even when the old delegate has already
    // expired.
    if (delegate == delegate_.lock() && delegate) return;
    if (!delegate) {
        delegate_.reset();
        return;
    }
    // With no configuration there are no kinds to check, so a delegate is accepted as it is and
    // can still hear the failure loadRequest reports.
    if (adLoaderConfiguration_) {
        for (const GADNativeAdClass* adClass : adLoaderConfiguration_->adTypeClasses()) {
            NSError error;
            if (!GADDelegateConformsToAdClass(delegate, *adClass, &error)) {
                GADLogger::sharedInstance()->logPublicMessage(error.localizedDescription());
                return;
            }
        }
    }
    delegate_ = delegate;
}

Dictionary GADAdLoader::adClassRequestParameters() {
    Dictionary parameters;
    // Waits behind writes already queued by setAdClassRequestParameters, so a read after a write
    // sees it. Calling this from lockQueue_ itself would deadlock.
    dispatch_sync(lockQueue_, [&] { parameters = adClassRequestParameters_; });
    return parameters;
}

void GADAdLoader::setAdClassRequestParameters(const Dictionary& parameters) {
    // The strong pointer keeps the loader alive until the queued write has run.
    auto self = this->self<GADAdLoader>();
    dispatch_async(lockQueue_, [self, parameters] { self->adClassRequestParameters_ = parameters; });
}

void GADAdLoader::loadRequest(const std::shared_ptr<GADRequest>& request) {
    if (!adLoaderConfiguration_ || adLoaderConfiguration_->adTypeClasses().empty()) {
        // The failure is posted to the main queue, so the delegate is not called from inside
        // loadRequest. A loader released before then reports nothing.
        auto weak = weakSelf<GADAdLoader>();
        dispatch_async(dispatch_get_main_queue(), [weak, request] {
            if (auto self = weak.lock())
                self->handleFailedRequestWithRequestError(GADRequestError::errorWithCodeRequestHTTPStatusCodeCustomMessage(
                    GADRequestErrorCodeInvalidRequest, request, 0, std::string("Must specify at least one ad type.")));
        });
        return;
    }
    auto self = this->self<GADAdLoader>();
    Array formatParameters;
    // The same dictionaries are kept twice: as a list for the request, and by class name so
    // preprocessorDidComplete can check the returned ad. With two kinds of which one gives no
    // parameters, both hold one entry.
    Dictionary byClass;
    for (const GADNativeAdClass* adClass : adLoaderConfiguration_->adTypeClasses()) {
        auto parameters = adClass->requestParametersForAdLoader(self);
        if (!parameters || parameters->empty()) continue;
        formatParameters.push_back(*parameters);
        byClass[adClass->name] = *parameters;
    }
    // Stored before the slot starts, so the parameters are in place when the response is checked.
    setAdClassRequestParameters(byClass);
    // Without a request of the host's the load still says what it can show.
    auto copy = request ? request->copy() : GADRequest::request();
    // Set on the copy, so the host's request object does not pick up this loader's formats.
    copy->setFormatParameters(std::move(formatParameters));
    copy->setResponseType(GADAd::Native);
    slot_->loadRequest(copy);
}

// The origin is zero because the slot has no place on screen; only the ad type's size matters.
CGRect GADAdLoader::slotOwnerFrame() {
    if (!slot_ || !slot_->adType()) return CGRectZero;
    CGSize size = GADAdSizeToCGSize(slot_->adType()->adSize());
    return CGRectMake(0, 0, size.width, size.height);
}

// --- The slot's responses ---

bool GADAdLoader::slotShouldProcessAdResponseError(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADAd>& ad,
                                                   NSError* error) {
    // Both exits return false. Only the one without a preprocessor fills in `error`; once
    // preprocessing has started, `error` stays untouched and the result arrives through the
    // completion.
    auto preprocessor = GADAdPreprocessor::initWithAdUnitID(adUnitID_);
    if (!preprocessor) {
        if (error)
            *error = GADRequestError::errorWithCodeCustomMessage(GADRequestErrorCodeInternalError,
                                                                 std::string("Ad loader failed to process ad response."))
                         .error();
        return false;
    }
    auto weak = weakSelf<GADAdLoader>();
    std::weak_ptr<GADAdPreprocessor> weakPreprocessor = preprocessor;
    // A raw address is enough to find the list entry later. A strong pointer captured here would
    // have the preprocessor's own handler keep it alive.
    const GADAdPreprocessor* identity = preprocessor.get();
    preprocessor->preprocessNativeAdJSONCompletionHandler(
        ad && ad->adHTML() ? *ad->adHTML() : std::string(),
        [weak, identity](const Value& configuration, const std::shared_ptr<GADSlot>& slot, std::optional<NSError>) {
            if (auto self = weak.lock()) self->preprocessorDidComplete(identity, configuration, slot);
        });
    // The local pointer ends with this function; this entry owns the preprocessor until
    // preprocessorDidComplete removes it.
    adPreprocessors_.push_back(preprocessor);
    return false;
}

void GADAdLoader::preprocessorDidComplete(const GADAdPreprocessor* preprocessor, const Value& configuration,
                                          const std::shared_ptr<GADSlot>& slot) {
    // Holds the loader to the end of the method, since the delegate may drop the host's last
    // reference during a failure call.
    auto keep = self<GADAdLoader>();
    std::shared_ptr<GADNativeAd> ad;
    const GADNativeAdClass* adClass = GADNativeAd::classFromAdConfigurationDictionary(configuration);
    // The kind named by the response must be one the host configured; otherwise no ad is built.
    if (adClass && adLoaderConfiguration_ && adLoaderConfiguration_->containsAdTypeClass(adClass)) {
        if (auto adObject = GADNativeAd::firstAdObjectInAdConfigurationDictionary(configuration))
            ad = adClass->initWithDictionaryOptions(*adObject, adLoaderConfiguration_->optionsOrEmpty());
    }
    if (ad) {
        // A kind that gave no parameters has no entry here, and its ad is checked against an empty
        // dictionary.
        const Value requested = adClassRequestParameters()[adClass->name];
        const Dictionary* parameters = requested.dictionary();
        if (!ad->hasValidConfigurationForRequestParameters(parameters ? *parameters : Dictionary{})) ad.reset();
    }
    if (ad) {
        // Must come before the asset load, which reads the ad's slot to set the view controller.
        ad->setSlot(slot);
        loadAssetsForNativeAd(ad);
    } else {
        // One error covers every rejection above: unknown or unconfigured kind, no ad object, an
        // ad that could not be built, or one that does not fit the parameters.
        handleFailedRequestWithRequestError(GADRequestError::errorWithCode(GADRequestErrorCodeInvalidResponse));
    }
    // Left to the end because it may destroy the preprocessor whose handler is still running.
    removeByIdentity(adPreprocessors_, preprocessor);
}

bool GADAdLoader::slotShouldProcessMediatedAdResponseError(const std::shared_ptr<GADSlot>&,
                                                           const std::shared_ptr<GADAd>& ad, NSError*) {
    // Passed as a weak pointer, so the ad does not keep the loader alive.
    if (ad) ad->setMediationDelegate(std::weak_ptr<GADAdMediationDelegate>(self<GADAdLoader>()));
    return true;
}

void GADAdLoader::slotDidFailToLoadAdContentWithError(const std::shared_ptr<GADSlot>&, const NSError& error) {
    handleFailedRequestWithRequestError(GADRequestError::fromError(error));
}

// --- Assets and delivery ---

void GADAdLoader::loadAssetsForNativeAd(const std::shared_ptr<GADNativeAd>& ad) {
    // The completion below holds the ad weakly, so this entry keeps it alive while its assets
    // load.
    nativeAds_.push_back(ad);
    ad->setAdUnitID(adUnitID_);
    ad->setRootViewController(rootViewController());
    if (ad->slot())
        if (auto adView = ad->slot()->adView()) adView->setViewController(rootViewController());
    auto weak = weakSelf<GADAdLoader>();
    std::weak_ptr<GADNativeAd> weakAd = ad;
    ad->loadAssetsWithCompletionHandler([weak, weakAd](std::optional<NSError> error) {
        auto self = weak.lock();
        auto ad = weakAd.lock();
        if (!self || !ad) return;
        if (error) {
            // A failed ad is nobody's: it does not wait for a delivery.
            removeByIdentity(self->nativeAds_, ad.get());
            // The delegate gets this general error; the asset error itself is not passed on.
            self->handleFailedRequestWithRequestError(GADRequestError::errorWithCodeCustomMessage(
                GADRequestErrorCodeInternalError, std::string("Error loading native ad assets.")));
            return;
        }
        self->nativeAdDidFinishLoadingAssets(ad);
    });
}

void GADAdLoader::nativeAdDidFinishLoadingAssets(const std::shared_ptr<GADNativeAd>& ad) {
    // `ad` must not refer to the list's own element, which this erases; the callers pass a pointer
    // of their own. Mediated ads were never listed, so nothing happens for them.
    removeByIdentity(nativeAds_, ad.get());
    const GADNativeAdClass* adClass = ad->nativeAdClass();
    auto loading = std::dynamic_pointer_cast<GADAdLoading>(ad);
    if (!adClass || !loading) return;
    NSError conformance;
    // Checked again because the delegate may have been replaced or released since the load began.
    if (!GADDelegateConformsToAdClass(delegate(), *adClass, &conformance)) {
        handleFailedRequestWithRequestError(
            GADRequestError::errorWithCodeUnderlyingError(GADRequestErrorCodeInvalidRequest, conformance));
        return;
    }
    // The ad picks the delegate call that suits its kind, so the loader needs no switch over
    // kinds.
    loading->adLoaderDidReceiveAd(self<GADAdLoader>());
}

// With no delegate the failure is dropped; an empty `error` becomes an internal error.
void GADAdLoader::handleFailedRequestWithRequestError(const std::optional<GADRequestError>& error) {
    auto d = delegate();
    if (!d) return;
    d->adLoaderDidFailToReceiveAdWithError(self<GADAdLoader>(),
                                           error ? *error : GADRequestError::errorWithCode(GADRequestErrorCodeInternalError));
}

// --- Mediation ---

std::string GADAdLoader::connectorClassForAd(const std::shared_ptr<GADAd>&) { return kNativeAdConnectorClassName; }

std::optional<std::shared_ptr<GADAdLoaderConfiguration>> GADAdLoader::adLoaderConfigurationForAd(
    const std::shared_ptr<GADAd>&) {
    // The optional holds a value even when the configuration pointer inside is null.
    return adLoaderConfiguration_;
}

// Returns true in both cases; success or failure is told only through `completion`.
bool GADAdLoader::adProcessMediatedAdWithCompletionHandler(const std::shared_ptr<GADAd>&,
                                                           const std::shared_ptr<GADMediatedAd>& mediatedAd,
                                                           GADMediatedAdCompletionHandler completion) {
    if (auto native = std::dynamic_pointer_cast<GADMediatedNativeAd>(mediatedAd)) {
        processMediatedNativeAdWithCompletionHandler(native, std::move(completion));
        return true;
    }
    const std::string name = mediatedAd ? mediatedAd->className() : std::string("(null)");
    if (completion)
        completion(gad_errorWithCode(
            GADInternalErrorCodeInvalidResponse,
            stringWithFormat("Ad loader currently isn't able to process returned mediated ad class %@", name)));
    return true;
}

void GADAdLoader::processMediatedNativeAdWithCompletionHandler(
    const std::shared_ptr<GADMediatedNativeAd>& mediatedNativeAd, GADMediatedAdCompletionHandler completion) {
    // Captures `completion` by reference, so it serves only the exits within this call. The asset
    // handler below takes a copy instead.
    auto complete = [&completion](std::optional<NSError> error) {
        if (completion) completion(std::move(error));
    };
    const GADNativeAdClass* adClass = GADNativeAd::classFromMediatedNativeAd(mediatedNativeAd);
    NSError conformance;
    // Done before the ad is built, so a kind the delegate cannot take fails at once. A null class
    // passes, since an ad of the library's own needs none.
    if (adClass && !GADDelegateConformsToAdClass(delegate(), *adClass, &conformance)) return complete(conformance);

    std::shared_ptr<GADNativeAd> ad;
    if (auto own = std::dynamic_pointer_cast<GADNativeAd>(mediatedNativeAd->ad())) {
        // The library's own network served through a loader of its own.
        mediatedNativeAd->setAd(nullptr);
        // `own` keeps the ad alive after the mediated ad let go of it; from here the ad refers to
        // the mediated ad and not the other way round.
        own->setMediatedNativeAd(mediatedNativeAd);
        own->setAdNetworkClassName(mediatedNativeAd->adNetworkClassName());
        ad = own;
    } else if (adClass && adClass->initWithMediatedNativeAdOptions) {
        const Dictionary options = adLoaderConfiguration_ ? adLoaderConfiguration_->optionsOrEmpty() : Dictionary{};
        // Reading the assets runs the network's own ad: one that throws
        // gives no ad, which fails this network like a malformed one.
        GADMCallAdapterCode([&] { ad = adClass->initWithMediatedNativeAdOptions(mediatedNativeAd, options); });
    }
    if (!ad)
        return complete(gad_errorWithCode(GADInternalErrorCodeInvalidResponse,
                                          std::string("Ad loader failed to process mediated native ad response.")));

    ad->setAdUnitID(adUnitID_);
    ad->setRootViewController(rootViewController());
    // Where the ad has its own slot, that slot takes this loader's ad unit and view controller.
    if (auto slot = ad->slot()) {
        slot->setAdUnitID(adUnitID_);
        if (auto adView = slot->adView()) adView->setViewController(rootViewController());
    }
    auto weak = weakSelf<GADAdLoader>();
    // The ad waits in its own completion: mediated ads are not kept in
    // nativeAds.
    ad->loadAssetsWithCompletionHandler([weak, ad, completion](std::optional<NSError> error) {
        // Once the loader is gone, neither the completion nor the delegate is called.
        auto self = weak.lock();
        if (!self) return;
        if (error) {
            // Goes to mediation only; the delegate hears nothing from here.
            if (completion) completion(error);
            return;
        }
        // Mediation learns of the success before the delegate gets the ad. A conformance failure
        // in the next step therefore reaches the delegate alone.
        if (completion) completion(std::nullopt);
        self->nativeAdDidFinishLoadingAssets(ad);
    });
}
