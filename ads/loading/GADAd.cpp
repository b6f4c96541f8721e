/*
 * Turns a response dictionary into an ad object and keeps the URLs and settings that go with it.
 * The static makers build a default ad and then call the virtual fillFromDictionary(), which reads
 * each key through small helpers that return nothing for a missing key or a value of the wrong
 * kind. Tracking URLs from the dictionary and from later calls meet in the same sets, which hold
 * each one once. The custom rendered ad takes its HTML from a finished ad and passes clicks and
 * impressions on only after rendering was reported.
 */
#include "ads/loading/GADAd.h"

#include <cmath>

#include "ads/display/GADAutoClickProtection.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADGeometry.h"
#include "ads/foundation/NSDictionary+GADAdditions.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSDKCoreRect.h"
#include "ads/measurement/GADStatisticDictionary.h"

namespace {

// Every value of a response is untrusted: a key counts only with a value of
// the kind it is read as.
const std::string* stringFor(const Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.string();
}

const Dictionary* dictionaryFor(const Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.dictionary();
}

// A number that is finite, or nothing.
std::optional<double> finiteNumberFor(const Dictionary& d, std::string_view key) {
    // NaN and infinities are dropped here, so callers can compare the result or use it as a time
    // without testing it again.
    auto it = d.find(key);
    if (it == d.end() || !it->second.isNumber()) return std::nullopt;
    const double v = it->second.doubleValue();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::shared_ptr<NSURL> urlFor(const Dictionary& d, std::string_view key) {
    const std::string* s = stringFor(d, key);
    return s ? NSURL::URLWithString(*s) : nullptr;
}

// The URLs of an array of strings; elements that are no URL are skipped.
void addURLs(GADURLSet& set, const Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.array()) return;
    for (const Value& element : *it->second.array()) {
        if (!element.string()) continue;
        // URLWithString() may give null for text that is no URL; add() ignores that.
        set.add(NSURL::URLWithString(*element.string()));
    }
}

}  // namespace

void GADURLSet::add(const std::shared_ptr<NSURL>& url) {
    // The insert does both the look-up and the recording: its `second` is false when the text was
    // there already, and then `urls_` is left alone. This keeps both members in step, with one key
    // for each URL in the list.
    if (!url || !keys_.insert(url->absoluteString()).second) return;
    urls_.push_back(url);
}

bool GADURLSet::contains(const NSURL& url) const { return keys_.count(url.absoluteString()) != 0; }

std::shared_ptr<GADSwipeToViewControllerConfigurations>
GADSwipeToViewControllerConfigurations::initWithSwipeConfigurations(const Dictionary& configurations) {
    if (!GADDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(7, 0, 0)) return nullptr;
    auto c = std::make_shared<GADSwipeToViewControllerConfigurations>();
    if (auto it = configurations.find("app_store_product_id"); it != configurations.end() && it->second.isNumber()) {
        c->swipeableInAppStoreProductID_ = it->second;
    }
    if (auto it = configurations.find("swipeable_rectangles"); it != configurations.end() && it->second.array()) {
        for (const Value& element : *it->second.array()) {
            if (!element.isDictionary()) continue;
            // A fresh error for each element, since an empty domain is what marks success; one bad
            // rectangle must not make the following ones look bad.
            NSError error{};
            const CGRect rect = GADRectFromSDKCoreDictionary(element, &error);
            if (!error.domain.empty()) continue;
            // The list is made only when the first valid rectangle turns up, so a present list is
            // never empty.
            if (!c->swipeableRectangles_) c->swipeableRectangles_.emplace();
            c->swipeableRectangles_->push_back(rect);
        }
    }
    if (const Dictionary* metadata = dictionaryFor(configurations, "swipe_event_creative_metadata")) {
        c->swipeEventCreativeMetadata_ = *metadata;
    }
    const double duration = finiteNumberFor(configurations, "swipe_animation_transition_duration").value_or(0.0);
    // Missing, zero and negative durations all become 1.0, while 0.25 stays 0.25; this is what
    // keeps the value above 0.
    c->swipeAnimationTransitionDuration_ = duration > 0 ? duration : 1.0;
    return c;
}

GADAd::GADAd(std::uint32_t responseType)
    : statistics_(GADStatisticDictionary::create(GADStatisticDictionary::kDefaultQueueLabel,
                                                 std::weak_ptr<GADStatisticDictionaryDelegate>(
                                                     GADApplication::sharedInstance()))),
      responseType_(responseType) {}

// The filling runs after construction, because a virtual call from the GADAd constructor would not
// reach a subclass's fillFromDictionary().
std::shared_ptr<GADAd> GADAd::initWithDictionary(const Dictionary& dictionary) {
    return makeFromDictionary<GADAd>(dictionary);
}

void GADAd::fillFromDictionary(const Dictionary& d) {
    // Body and base: HTML only together with a base URL to load it against.
    const std::string* html = stringFor(d, "ad_html");
    auto base = urlFor(d, "ad_base_url");
    if (html && !html->empty() && base) {
        adHTML_ = *html;
        adBaseURL_ = std::move(base);
    } else {
        // Also taken when there is HTML but no usable base URL; that HTML is then dropped and the
        // ad is left with an address to load from.
        adURL_ = urlFor(d, "ad_url");
    }
    // JSON stands in as the body only when no HTML was accepted above, so this must come after
    // that step. The ad then has a body without a base URL, and may have an ad URL as well.
    if (const Dictionary* json = dictionaryFor(d, "ad_json"); json && !adHTML_) {
        adHTML_ = gad_JSONStringPretty(*json, false);
    }
    // An absent size stays all zero, the invalid size of a new ad.
    if (const std::string* sizeText = stringFor(d, "ad_size")) {
        size_ = GADAdSizeForCGSize(GADCGSizeFromSizeString(*sizeText));
    }
    if (const std::string* orientation = stringFor(d, "orientation")) {
        // A mask of 0 is not stored, so text that yields no orientation leaves the default in
        // place.
        if (const unsigned mask = GADOrientationMaskFromString(*orientation)) supportedOrientations_ = mask;
    }
    if (auto it = d.find("ad_is_javascript"); it != d.end() && it->second.isNumber()) {
        hasAdNetworkJavaScript_ = it->second.boolValue();
    }
    // Read after the flag, on which it depends: without network JavaScript the passback URL stays
    // null even if the response has one.
    if (hasAdNetworkJavaScript_) adNetworkPassbackURL_ = urlFor(d, "ad_passback_url");
    if (const std::string* dialog = stringFor(d, "debug_dialog")) debugDialog_ = *dialog;
    if (const Dictionary* activeView = dictionaryFor(d, "active_view")) activeViewConfigurations_ = *activeView;
    // An empty dictionary counts as no swipe settings. The member also stays null below system 7,
    // where the maker returns nullptr.
    if (const Dictionary* swipe = dictionaryFor(d, "swipe_to_viewcontroller"); swipe && !swipe->empty()) {
        swipeToViewControllerConfigurations_ = GADSwipeToViewControllerConfigurations::initWithSwipeConfigurations(*swipe);
    }
    addURLs(clickURLs_, d, "click_urls");
    addURLs(impressionURLs_, d, "impression_urls");
    addURLs(manualImpressionURLs_, d, "manual_impression_urls");
    if (auto it = d.find("auto_protection_configuration"); it != d.end()) {
        // The value is handed over whatever its kind; unlike the other keys, it is not checked
        // here.
        autoClickProtection_ = GADAutoClickProtection::initWithDictionary(it->second);
    }
}

// Adds to what the dictionary already gave. Null and repeated URLs drop out in GADURLSet::add(),
// here and in the two methods below.
void GADAd::addClickURLsFromArray(const std::vector<std::shared_ptr<NSURL>>& urls) {
    for (const auto& url : urls) clickURLs_.add(url);
}

void GADAd::addImpressionURLsFromArray(const std::vector<std::shared_ptr<NSURL>>& urls) {
    for (const auto& url : urls) impressionURLs_.add(url);
}

void GADAd::addManualImpressionURLsFromArray(const std::vector<std::shared_ptr<NSURL>>& urls) {
    for (const auto& url : urls) manualImpressionURLs_.add(url);
}

void GADAd::setFilledRequest(const std::shared_ptr<GADRequest>& request) {
    filledRequest_ = request ? request->copy() : nullptr;
}

void GADBannerAd::fillFromDictionary(const Dictionary& dictionary) {
    // The base class goes first, so the banner's own key is applied on top of the common ones.
    GADAd::fillFromDictionary(dictionary);
    if (const auto rate = finiteNumberFor(dictionary, "refresh_rate")) setReloadInterval(*rate);
}

std::shared_ptr<ZUDCustomRenderedAd> ZUDCustomRenderedAd::initWithAd(const GADAd& ad) {
    // The page's own links resolve against the root of the ad's site.
    std::shared_ptr<NSURL> baseURL;
    if (auto root = NSURL::URLWithStringRelativeToURL("/", ad.adBaseURL())) {
        baseURL = NSURL::URLWithString(root->absoluteString());
    }
    return std::make_shared<ZUDCustomRenderedAd>(ad.adHTML(), baseURL);
}

void ZUDCustomRenderedAd::finishedRenderingAdView(const std::shared_ptr<UIView>& view) {
    if (auto d = delegate_.lock()) d->finishedRenderingAdView(view);
    // Set even when the delegate is gone. It is never cleared, so one report opens the way for all
    // later clicks and impressions.
    isRendered_ = true;
}

void ZUDCustomRenderedAd::recordClick() {
    // A click before rendering is dropped, not kept to be sent later; recordImpression() does the
    // same.
    if (!isRendered_) return;
    if (auto d = delegate_.lock()) d->recordClick();
}

void ZUDCustomRenderedAd::recordImpression() {
    if (!isRendered_) return;
    if (auto d = delegate_.lock()) d->recordCustomAdImpression();
}
