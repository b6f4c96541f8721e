/*
 * Runs a native ad response through the support page's script and reports what the page makes of
 * it. The response text and the handler are stored first, then the slot loads the page; once it
 * has loaded, the script is called and a timer started. The page's notification, the timer and a
 * failed load all end in one method that takes the handler out before calling it, so the first
 * result wins and later ones find no handler. There is room for one text and one handler, so loads
 * go one at a time.
 */
#include "ads/formats/GADAdPreprocessor.h"

#include "ads/display/GADAdView.h"
#include "ads/display/GADScriptSafeJSON.h"
#include "ads/formats/GADNativeAd.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSError+GADInternalErrorAdditions.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADExtras.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSURL.h"

namespace {
constexpr const char* kPreprocessNotification = "nativeAdPreProcess";
constexpr const char* kPreprocessSDKVersion = "7.6.0";

// Fragments are allowed, so a bare value such as 5 decodes too, and only malformed text fails.
// Callers that need an object check for one themselves.
std::optional<Value> preprocessorDecodedJSON(const std::string& text, NSError* error) {
    return NSJSONSerialization::JSONObjectWithData(Data(text.begin(), text.end()), NSJSONReadingFragmentsAllowed,
                                                   error);
}
}  // namespace

std::shared_ptr<GADAdPreprocessor> GADAdPreprocessor::initWithAdUnitID(const std::optional<std::string>& adUnitID) {
    auto preprocessor = std::make_shared<GADAdPreprocessor>();
    preprocessor->slot_ = GADSlot::create();
    preprocessor->slot_->setAdLoadDelegate(preprocessor);
    preprocessor->slot_->setAdUnitID(adUnitID);
    return preprocessor;
}

// The result is pasted into a script call, so a failed encoding still yields an empty object to
// keep the second argument in place.
std::string GADAdPreprocessor::environmentJSONString() {
    auto json = NSJSONSerialization::dataWithJSONObject(Value(Dictionary{{"sdk_version", kPreprocessSDKVersion}}));
    return json ? std::string(json->begin(), json->end()) : "{}";
}

void GADAdPreprocessor::preprocessNativeAdJSONCompletionHandler(const std::string& nativeAdJSON,
                                                                CompletionHandler completion) {
    NSError decodeError;
    // Decoding serves only as a check; the page is later given the text as it came.
    if (!preprocessorDecodedJSON(nativeAdJSON, &decodeError)) {
        // Nothing to hand the page: the given handler hears it once, later.
        dispatch_async(dispatch_get_main_queue(), [completion = std::move(completion), decodeError] {
            if (completion) completion(Value(), nullptr, decodeError);
        });
        return;
    }
    // Both are stored before the page is asked for: the finished load reads the text, and a failed
    // one needs the handler.
    nativeAdJSON_ = nativeAdJSON;
    completionHandler_ = std::move(completion);
    // A response that came while the application is away has its page asked
    // for once it is back: the slot would refuse it silently, and this load
    // would never end.
    auto weak = weakSelf<GADAdPreprocessor>();
    GADApplication::runWhenAppIsActive(shared_from_this(), [weak] {
        if (auto self = weak.lock()) self->loadSupportPage();
    });
}

void GADAdPreprocessor::loadSupportPage() {
    auto extras = std::make_shared<GADExtras>();
    // The support page's address travels as an extra parameter of an otherwise plain request.
    extras->setAdditionalParameters(Dictionary{{"_requestUrl", Value(GADNativeAd::supportHTMLURL())}});
    auto request = GADRequest::request();
    request->registerAdNetworkExtras(extras);
    slot_->loadRequest(request);
}

void GADAdPreprocessor::slotFinishedLoadingAdContent(const std::shared_ptr<GADSlot>& slot) {
    auto adView = slot ? slot->adView() : nullptr;
    if (!adView) return;
    auto weak = weakSelf<GADAdPreprocessor>();
    // The observer is in place before the script runs, since the page may answer during the call
    // itself. The block holds the preprocessor weakly, so the registered block doesn't keep it
    // alive.
    NSNotificationCenter::defaultCenter().addObserver(
        shared_from_this(),
        [weak](const NSNotification& note) {
            if (auto self = weak.lock()) self->handlePreprocessorNotification(note);
        },
        kPreprocessNotification, adView);
    adView->stringByEvaluatingJavaScriptFromString("vozodo.zize.nativeAds.preProcessJsonGmsg(" +
                                                   scriptSafeJSON(nativeAdJSON_) + ", " +
                                                   scriptSafeJSON(environmentJSONString()) + ")");
    // The timer isn't cancelled by an answer. If the page answers after 2 seconds, the handler is
    // taken then, and at 5 seconds this block has none left to call for that load.
    dispatch_after(kPreprocessTimeoutSeconds, dispatch_get_main_queue(), [weak] {
        if (auto self = weak.lock())
            self->callAndClearCompletionHandlerWithAdConfigurationSlotError(
                Value(), nullptr, gad_errorWithCode(GADInternalErrorCodeInternal, std::string("Timed out.")));
    });
}

void GADAdPreprocessor::slotDidFailToLoadAdContentWithError(const std::shared_ptr<GADSlot>&, const NSError& error) {
    callAndClearCompletionHandlerWithAdConfigurationSlotError(Value(), nullptr, error);
}

void GADAdPreprocessor::handlePreprocessorNotification(const NSNotification& note) {
    // A missing "success" entry, a value that is no string and text that doesn't decode all leave
    // the configuration empty and end as an invalid response. The text "[1]" decodes, but is
    // refused below as no object.
    auto it = note.userInfo.find("success");
    const std::string* text = it == note.userInfo.end() ? nullptr : it->second.string();
    std::optional<Value> configuration = text ? preprocessorDecodedJSON(*text, nullptr) : std::nullopt;
    // Only an object can name an ad; anything else counts as no answer.
    if (!configuration || !configuration->isDictionary()) {
        callAndClearCompletionHandlerWithAdConfigurationSlotError(
            Value(), nullptr, GADRequestError::errorWithCode(GADRequestErrorCodeInvalidResponse).error());
        return;
    }
    // Only this path passes the slot on, so a handler that gets a slot also has a configuration.
    callAndClearCompletionHandlerWithAdConfigurationSlotError(*configuration, slot_, std::nullopt);
}

void GADAdPreprocessor::callAndClearCompletionHandlerWithAdConfigurationSlotError(const Value& configuration,
                                                                                   const std::shared_ptr<GADSlot>& slot,
                                                                                   std::optional<NSError> error) {
    // The strong reference keeps the preprocessor alive until the queued block has run, even if
    // its owner lets go of it meanwhile.
    auto self = this->self<GADAdPreprocessor>();
    dispatch_async(dispatch_get_main_queue(), [self, configuration, slot, error = std::move(error)] {
        // The field is emptied before the call, so the handler may start another load from inside
        // itself without its new handler being wiped. The explicit null is needed because a
        // moved-from std::function has no defined content.
        CompletionHandler handler = std::move(self->completionHandler_);
        self->completionHandler_ = nullptr;
        if (!handler) return;
        // The slot now goes to the handler's side, so its later load events must no longer come
        // here.
        if (slot) slot->setAdLoadDelegate(nullptr);
        handler(configuration, slot, error);
    });
}
