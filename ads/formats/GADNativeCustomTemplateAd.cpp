/*
 * Turns an ad dictionary into named strings and images that the host looks up by key. Strings can
 * be looked up as soon as parsing ends, while images wait in an optional and a required map until
 * the loading step publishes them. The delegate's template identifiers go into the request, and an
 * ad passes the configuration check only if its own template is among them. A click with a handler
 * parks that handler on the lock queue until a notification from the slot's ad view releases it to
 * the main queue.
 */
#include "ads/formats/GADNativeCustomTemplateAd.h"

#include <algorithm>

#include "ads/display/GADAdView.h"
#include "ads/formats/GADAdLoader.h"
#include "ads/formats/GADAdLoaderDelegate.h"
#include "ads/formats/GADAdLoaderOptions.h"
#include "ads/foundation/GADLogger.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSDecimalNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSStringFormat.h"

namespace {
constexpr const char* kNativeAdCustomClickNotification = "nativeAdCustomClick";

void logCustomTemplateMessage(const std::string& message) { GADLogger::sharedInstance()->logPublicMessage(message); }

// A non-empty text, else nothing.
const std::string* customAssetText(const Value& value) {
    const std::string* text = value.string();
    return text && !text->empty() ? text : nullptr;
}
}  // namespace

// A delegate qualifies for this kind by a dynamic_cast, so it has to derive from
// GADNativeCustomTemplateAdLoaderDelegate; declaring a method of the same name is not enough.
const GADNativeAdClass GADNativeCustomTemplateAd::adClass{
    "GADNativeCustomTemplateAd",
    {"GADNativeCustomTemplateAdLoaderDelegate",
     [](const GADAdLoaderDelegate& delegate) {
         return dynamic_cast<const GADNativeCustomTemplateAdLoaderDelegate*>(&delegate) != nullptr;
     }},
    &GADNativeCustomTemplateAd::requestParametersForAdLoader,
    [](const Dictionary& adObject, const Dictionary& options) -> std::shared_ptr<GADNativeAd> {
        return GADNativeCustomTemplateAd::initWithDictionary(adObject, options);
    },
    nullptr,  // mediation never yields this kind
};

GADNativeCustomTemplateAd::GADNativeCustomTemplateAd()
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.custom-template")) {}

std::shared_ptr<GADNativeCustomTemplateAd> GADNativeCustomTemplateAd::initWithDictionary(const Dictionary& adObject,
                                                                                         const Options& options) {
    auto ad = std::make_shared<GADNativeCustomTemplateAd>();
    if (!ad->initWithDictionaryOptions(adObject, options)) return nullptr;
    auto imageOptions = GADAdLoaderOptionsOfClass<GADNativeAdImageAdLoaderOptions>(options);
    ad->disableImageLoading_ = imageOptions && imageOptions->disableImageLoading;
    Value object(adObject);
    const Value& templateID = object["custom_template_id"];
    // Kept as text in both cases, so a numeric 123 is stored as "123". The request carries its
    // identifiers as text too, and the later check compares the two as strings.
    if (const std::string* text = templateID.string()) ad->templateID_ = *text;
    else if (templateID.isNumber()) ad->templateID_ = templateID.stringValue();
    else return nullptr;

    if (const Array* assets = object["custom_assets"].array()) {
        for (const Value& entry : *assets) {
            const std::string* name = customAssetText(entry["name"]);
            const std::string* type = customAssetText(entry["type"]);
            // An entry without a usable name or type is dropped alone; the rest of the ad is still
            // built.
            if (!name || !type) continue;
            if (*type == "string") {
                // The last entry of a name wins. If "title" comes first with a string_value and
                // then again without one, the erase drops the old text: the key stays listed as
                // available, but stringForKey gives nothing for it.
                if (const std::string* text = entry["string_value"].string()) ad->stringAssets_[*name] = *text;
                else ad->stringAssets_.erase(*name);
                ad->availableAssetKeys_.insert(*name);
            } else if (*type == "image") {
                auto image = GADNativeAdImage::initWithDictionary(entry["image_value"]);
                // Images are only sorted into the two maps here. Their keys stay out of
                // availableAssetKeys_ until setImageForKey runs, so an image that is still loading
                // is neither listed nor clickable.
                if (!image) continue;
                (image->isRequired() ? ad->requiredImages_ : ad->optionalImages_)[*name] = image;
            }
        }
    }
    return ad;
}

std::string GADNativeCustomTemplateAd::description() const {
    std::string joined;
    for (const auto& key : availableAssetKeys()) joined += (joined.empty() ? "" : ", ") + key;
    return stringWithFormat("<%@: %p, availableAssetKeys:[%@]>", className(), static_cast<const void*>(this), joined);
}

std::vector<std::string> GADNativeCustomTemplateAd::availableAssetKeys() const {
    std::vector<std::string> keys(availableAssetKeys_.begin(), availableAssetKeys_.end());
    // The set hands its keys over in byte order, and the stable sort keeps that order for keys
    // that differ only in case: "Logo" stays ahead of "logo".
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return localizedCaseInsensitiveCompare(a, b) == NSOrderedAscending;
    });
    return keys;
}

std::optional<std::string> GADNativeCustomTemplateAd::stringForKey(const std::string& key) const {
    auto it = stringAssets_.find(key);
    if (it == stringAssets_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<GADNativeAdImage> GADNativeCustomTemplateAd::imageForKey(const std::string& key) const {
    auto it = imageAssets_.find(key);
    return it == imageAssets_.end() ? nullptr : it->second;
}

std::optional<Dictionary> GADNativeCustomTemplateAd::requestParametersForAdLoader(
    const std::shared_ptr<GADAdLoader>& loader) {
    // Stays empty without a loader or a delegate of the right kind; the parameters are then still
    // returned, with an empty identifier list.
    Array given;
    if (loader)
        if (auto delegate = std::dynamic_pointer_cast<GADNativeCustomTemplateAdLoaderDelegate>(loader->delegate()))
            given = delegate->nativeCustomTemplateIDsForAdLoader(loader);
    Array taken;
    for (const Value& identifier : given) {
        if (const std::string* text = identifier.string()) {
            // Only warns: "abc" is logged and still sent, a number 42 is sent as "42", and a value
            // that is neither text nor number is logged and left out.
            if (!NSDecimalNumber::decimalNumberWithString(*text))
                logCustomTemplateMessage(stringWithFormat(
                    "Received non-numeric custom template ID. The template ID may be invalid: %@", *text));
            taken.push_back(*text);
        } else if (identifier.isNumber()) {
            taken.push_back(identifier.stringValue());
        } else {
            logCustomTemplateMessage(stringWithFormat("Received non-string custom template ID: %@", identifier.description()));
        }
    }
    return Dictionary{{"format", 3}, {"custom_template_ids", std::move(taken)}};
}

void GADNativeCustomTemplateAd::adLoaderDidReceiveAd(const std::shared_ptr<GADAdLoader>& loader) {
    if (!loader) return;
    if (auto delegate = std::dynamic_pointer_cast<GADNativeCustomTemplateAdLoaderDelegate>(loader->delegate()))
        delegate->adLoaderDidReceiveNativeCustomTemplateAd(loader, self<GADNativeCustomTemplateAd>());
}

bool GADNativeCustomTemplateAd::hasValidConfigurationForRequestParameters(const Dictionary& requestParameters) {
    if (!GADNativeAd::hasValidConfigurationForRequestParameters(requestParameters)) return false;
    auto it = requestParameters.find("custom_template_ids");
    const Array* identifiers = it == requestParameters.end() ? nullptr : it->second.array();
    // A request without an identifier list matches no template, and neither does an empty list,
    // since any_of over nothing is false.
    if (!identifiers) return false;
    return std::any_of(identifiers->begin(), identifiers->end(), [this](const Value& identifier) {
        const std::string* text = identifier.string();
        return text && *text == templateID_;
    });
}

void GADNativeCustomTemplateAd::setSlot(const std::shared_ptr<GADSlot>& slot) {
    // Has to come before observedAdView_ is overwritten, because the removal needs the view the
    // observer was registered with. It also keeps a second call with the same slot from
    // registering twice.
    removeCustomClickObserver();
    GADNativeAd::setSlot(slot);
    auto current = this->slot();
    observedAdView_ = current ? current->adView() : nullptr;
    if (!observedAdView_) return;
    // The notification centre's block holds the ad weakly, so the registered block does not keep
    // it alive. Registering uses shared_from_this, so the ad must already be owned by a shared_ptr
    // when its slot is set.
    auto weak = weakSelf<GADNativeCustomTemplateAd>();
    NSNotificationCenter::defaultCenter().addObserver(
        shared_from_this(),
        [weak](const NSNotification& note) {
            if (auto self = weak.lock()) self->handleNativeAdCustomClick(note);
        },
        kNativeAdCustomClickNotification, observedAdView_);
}

void GADNativeCustomTemplateAd::removeCustomClickObserver() {
    if (!observedAdView_) return;
    NSNotificationCenter::defaultCenter().removeObserver(shared_from_this(), kNativeAdCustomClickNotification,
                                                         observedAdView_);
    // An empty observedAdView_ means that no observer is registered, which makes a repeated
    // removal do nothing.
    observedAdView_.reset();
}

std::set<std::string> GADNativeCustomTemplateAd::requiredAssets() const {
    // Required images add to the base's names; optional images are left out, so they are not
    // required by this method.
    std::set<std::string> names = GADNativeAd::requiredAssets();
    for (const auto& [name, image] : requiredImages_) names.insert(name);
    return names;
}

// The one place where an image becomes visible to the host: the lookup map and the key set change
// together, so each image key that is listed can also be looked up.
void GADNativeCustomTemplateAd::setImageForKey(const std::shared_ptr<GADNativeAdImage>& image, const std::string& key) {
    imageAssets_[key] = image;
    availableAssetKeys_.insert(key);
}

void GADNativeCustomTemplateAd::loadAssetsWithCompletionHandler(CompletionHandler handler) {
    // The base takes the completion handler before any image load starts, so results reported
    // below come after it has been handed over.
    GADNativeAd::loadAssetsWithCompletionHandler(std::move(handler));
    if (!shouldLoadAssets()) return;
    if (disableImageLoading_) {
        // Without loading, the images are published as parsed and no name is added to the
        // requested assets. Required ones go second, so they win if a name is in both maps.
        for (const auto& [name, image] : optionalImages_) setImageForKey(image, name);
        for (const auto& [name, image] : requiredImages_) setImageForKey(image, name);
        return;
    }
    loadImageAssetsWithImageDictionary(optionalImages_);
    loadImageAssetsWithImageDictionary(requiredImages_);
}

void GADNativeCustomTemplateAd::loadImageAssetsWithImageDictionary(
    const std::map<std::string, std::shared_ptr<GADNativeAdImage>>& images) {
    auto weak = weakSelf<GADNativeCustomTemplateAd>();
    for (const auto& entry : images) {
        const std::string name = entry.first;
        auto image = entry.second;
        // Registered before the load starts, so that even a load completing at once reports a name
        // already requested.
        addAssetWithNameToRequestedAssets(name);
        image->loadImageWithCompletionHandler(
            [weak, image, name](std::optional<NSError> error) {
                // The load keeps the image alive but not the ad; if the ad is gone by then, the
                // result is dropped.
                auto self = weak.lock();
                if (!self) return;
                if (error) return self->failedToLoadAssetWithName(name);
                // Published before the name is reported finished, so whatever that report sets off
                // can already look the image up.
                self->setImageForKey(image, name);
                self->finishedLoadingAssetWithName(name);
            },
            imageBudget());
    }
}

void GADNativeCustomTemplateAd::performClickOnAssetWithKeyCustomClickHandler(const std::string& key,
                                                                             ClickHandler handler) {
    // Covers unknown keys as well as images that are not yet loaded or have failed; the handler is
    // then dropped without being run.
    if (!availableAssetKeys_.count(key)) {
        logCustomTemplateMessage(stringWithFormat("Asset is unavailable. Cannot perform click on \"%@\".", key));
        return;
    }
    if (!handler) {
        performClickOnViewAssetNameEnvironment(nullptr, key, {});
        return;
    }
    auto self = this->self<GADNativeCustomTemplateAd>();
    // The test for a pending handler and the storing of the new one share one block on lockQueue_,
    // so of two quick clicks the first is stored and the second is refused. The captured self
    // keeps the ad alive until the block has run.
    dispatch_async(lockQueue_, [self, key, handler = std::move(handler)] {
        if (self->customClickHandler_) {
            logCustomTemplateMessage("Still processing prior click event. This click event will be ignored.");
            return;
        }
        // Stored before the click goes out, so an answer finds the handler in place. It stays
        // until handleNativeAdCustomClick takes it, and further clicks with a handler are refused
        // until then.
        self->customClickHandler_ = handler;
        self->performClickOnViewAssetNameEnvironment(nullptr, key, Dictionary{{"has_custom_click_handler", true}});
    });
}

bool GADNativeCustomTemplateAd::hasPendingCustomClick() {
    bool pending = false;
    // Waits for the blocks queued earlier, so a click just made is counted. Must not be called
    // from a block on lockQueue_, where the wait would never end.
    dispatch_sync(lockQueue_, [&] { pending = static_cast<bool>(customClickHandler_); });
    return pending;
}

void GADNativeCustomTemplateAd::handleNativeAdCustomClick(const NSNotification&) {
    auto self = this->self<GADNativeCustomTemplateAd>();
    dispatch_async(lockQueue_, [self] {
        ClickHandler handler = std::move(self->customClickHandler_);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly;
        // otherwise the next click could be taken for a second pending one. As this happens before
        // the handler is queued, the handler may itself start a new custom click.
        self->customClickHandler_ = nullptr;
        if (handler) dispatch_async(dispatch_get_main_queue(), std::move(handler));
    });
}
