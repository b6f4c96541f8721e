/*
 * Turns a mediation response, held as a Value dictionary, into a GADMConfig with its ordered
 * GADMAdNetworkConfig entries. Control runs from initWithAppKeyConfigDict to parseConfigError,
 * which takes the ad type, the settings and then the networks, each of which picks its own adapter
 * class by name. Problems travel up through the NSError out-parameter: an adapter problem is
 * logged and its entry stays, while another entry error rejects the response. Adapter classes must
 * be registered before parsing, because the choice is made there and stored.
 */
#include "ads/mediation/GADMConfig.h"

#include <cmath>

#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADAdType.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSStringFormat.h"

// Ties the two constants at compile time, so changing one without the other stops the build.
static_assert(GADMConfig::kMaxAdNetworkTimeout == GADSDKCoreController::kAnswerTimeoutSeconds,
              "a network is waited for as long as the server's answer");

namespace {

// Callers may pass a null error; the failure then shows only in their return value or in an unset
// adapter class.
void fillRequestError(NSError* error, long code, const std::optional<std::string>& message) {
    if (error) *error = GADRequestError::errorWithCodeCustomMessage(code, message).error();
}

// A value of another kind gives nullopt rather than an error, so a malformed optional field reads
// like an absent one.
std::optional<Dictionary> objectOf(const Value& v) {
    if (const Dictionary* d = v.dictionary()) return *d;
    return std::nullopt;
}

std::optional<Array> arrayOf(const Value& v) {
    if (const Array* a = v.array()) return *a;
    return std::nullopt;
}

// A numeric setting: a number, a boolean (1 or 0) or the leading numeric
// text of a string. Other kinds, and values that are not finite, leave the
// default.
std::optional<double> numericSetting(const Value& v) {
    double d;
    if (const std::string* s = v.string()) d = valueconv::stringDoubleValue(*s);
    else if (v.isNumber()) d = v.doubleValue();
    else return std::nullopt;
    // NaN fails every comparison, so without this test it would slip past the upper limit in
    // setRefreshInterval and be stored.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

// --- GADMAdNetworkConfig ---

std::shared_ptr<GADMAdNetworkConfig> GADMAdNetworkConfig::initWithDictionary(const Dictionary& entry, NSError* error) {
    // The "id" is the one field an entry must have; an explicit null counts as missing.
    auto it = entry.find("id");
    if (it == entry.end() || it->second.isNull()) {
        fillRequestError(error, GADRequestErrorCodeInvalidMediationResponse,
                         "The ReRid Mediation response was invalid: An ad network config has no network ID.");
        return nullptr;
    }
    // A number (a boolean among them, as 1 or 0) becomes its decimal text.
    if (!it->second.isString() && !it->second.isNumber()) {
        fillRequestError(error, GADRequestErrorCodeInvalidMediationResponse,
                         "The ReRid Mediation response was invalid: An ad network config has an invalid network ID.");
        return nullptr;
    }
    auto config = std::make_shared<GADMAdNetworkConfig>();
    config->networkID_ = it->second.stringValue();
    const Value whole(entry);
    config->credentials_ = objectOf(whole["data"]);
    config->extras_ = objectOf(whole["extras"]);
    config->ad_ = objectOf(whole["ad"]);
    // Kept as a Value of whatever kind arrived, unlike the neighbouring fields, which are checked
    // for their kind.
    config->allocationID_ = whole["allocation_id"];
    config->adapterList_ = arrayOf(whole["adapters"]);
    config->impressionURLs_ = arrayOf(whole["imp_urls"]);
    config->clickURLs_ = arrayOf(whole["clickurl"]);
    config->videoStartURLs_ = arrayOf(whole["video_start_urls"]);
    config->rewardedUserURLs_ = arrayOf(whole["video_complete_urls"]);
    // Must follow the reading of adapterList_, which it walks. A problem found here fills the
    // error, but the config is still returned.
    config->chooseAdapterClass(error);
    return config;
}

// Walks the list in order and stops at the first usable class. With A unregistered, B on the old
// interface and C usable, adapterClass_ becomes C, yet the error is still filled to report B. Old
// adapters listed after C are not reached and so not reported.
void GADMAdNetworkConfig::chooseAdapterClass(NSError* error) {
    std::vector<std::string> oldInterface;
    if (adapterList_) {
        for (const Value& name : *adapterList_) {
            // A name that is not text names no class.
            const std::string* s = name.string();
            if (!s || !NSClassFromString(*s)) continue;
            if (!GADMAdNetworkAdapter::classImplementsCurrentAdapterAPI(*s)) {
                oldInterface.push_back(*s);
                continue;
            }
            // A class that passes the interface check but is no adapter class is passed over
            // without being recorded.
            if (GADMAdNetworkAdapter::classIsAdapterClass(*s)) {
                adapterClass_ = *s;
                break;
            }
        }
    }
    std::string message;
    if (!oldInterface.empty()) {
        std::string names;
        for (const auto& n : oldInterface) names += (names.empty() ? "" : ", ") + n;
        // The tail is added only when no other adapter in the list could be used.
        const char* tail = adapterClass_ ? "" : " No valid adapters found for this ad network.";
        message = oldInterface.size() == 1
                      ? stringWithFormat("Ad network adapter %@ implements an old API. Please update the adapter.%@",
                                         names, tail)
                      : stringWithFormat("Ad network adapters (%@) implement an old API. Please update the adapters.%@",
                                         names, tail);
    } else if (!adapterClass_) {
        const Value list = adapterList_ ? Value(*adapterList_) : Value();
        message = stringWithFormat(
            "Cannot find an ad network adapter with the name(s): %@. Remember to link all required ad network adapters "
            "and SDKs, and set -ObjC in the 'Other Linker Flags' setting of your build target.",
            list);
    } else {
        // An adapter was chosen and no old one was met on the way, so the error stays untouched.
        return;
    }
    fillRequestError(error, GADRequestErrorCodeMediationAdapterNotFound, message);
}

Value GADMAdNetworkConfig::publisherID() const {
    if (!credentials_) return Value();
    auto it = credentials_->find("pubid");
    return it == credentials_->end() ? Value() : it->second;
}

// Prints the "pubid" alone when there is one, otherwise the whole credentials.
std::string GADMAdNetworkConfig::description() const {
    const Value publisher = publisherID();
    const Value data = !publisher.isNull() ? publisher : (credentials_ ? Value(*credentials_) : Value());
    return stringWithFormat("networkID:%@ adapter:%@ data:%@", networkID_, adapterClass_, data);
}

// --- GADMConfig ---

GADMConfig::GADMConfig() : adType_(adTypeFromString(Value())) {}

std::shared_ptr<GADMConfig> GADMConfig::initWithAppKeyConfigDict(const std::optional<std::string>& appKey,
                                                                 const Value& configDict, NSError* error) {
    auto config = std::make_shared<GADMConfig>();
    config->appKey_ = appKey;
    if (!config->parseConfigError(configDict, error)) return nullptr;
    return config;
}

std::shared_ptr<GADAdType> GADMConfig::adTypeFromString(const Value& name) {
    static constexpr std::pair<const char*, GADAdSize> kSizes[] = {
        {"banner", kGADAdSizeBanner},         {"largebanner", kGADAdSizeLargeBanner},
        {"mrec", kGADAdSizeMediumRectangle},  {"fullbanner", kGADAdSizeFullBanner},
        {"leaderboard", kGADAdSizeLeaderboard}, {"skyscraper", kGADAdSizeSkyscraper},
    };
    if (const std::string* s = name.string()) {
        if (*s == "interstitial") return GADAdType::interstitialAdType();
        for (const auto& [text, size] : kSizes)
            if (*s == text) return GADAdType::bannerAdTypeForSize(size);
    }
    // Unknown names, names in another letter case and values that are not text all end here, as a
    // banner type with the invalid size.
    return GADAdType::bannerAdTypeForSize(kGADAdSizeInvalid);
}

std::shared_ptr<GADAdType> GADMConfig::peekAdTypeFromConfig(const Value& configDict) {
    return adTypeFromString(configDict["ad_type"]);
}

bool GADMConfig::parseConfigError(const Value& configDict, NSError* error) {
    adType_ = peekAdTypeFromConfig(configDict);
    if (const Dictionary* settings = configDict["settings"].dictionary()) parseSettingsConfigError(*settings, error);
    const Dictionary* whole = configDict.dictionary();
    // The presence of the key decides, not its value: an explicit null replaces qdata_, an absent
    // key leaves it as it was.
    if (whole && whole->count("qdata")) qdata_ = configDict["qdata"];
    const Array* networks = configDict["ad_networks"].array();
    // An empty array passes and gives a config without networks; a missing or differently typed
    // one fails.
    if (!networks) {
        fillRequestError(error, GADRequestErrorCodeInvalidMediationResponse, std::nullopt);
        return false;
    }
    std::vector<std::shared_ptr<GADMAdNetworkConfig>> configs;
    for (const Value& element : *networks) {
        const Dictionary* entry = element.dictionary();
        if (!entry) continue;
        // Made anew for each entry, so an error from one cannot be taken for an error of the next.
        NSError entryError;
        auto config = GADMAdNetworkConfig::initWithDictionary(*entry, &entryError);
        // Added before the error is looked at, so an entry without a usable adapter stays in the
        // list; readers must expect an empty adapterClass().
        if (config) configs.push_back(config);
        // An empty domain means that nothing filled the error.
        if (entryError.domain.empty()) continue;
        if (entryError.code == GADRequestErrorCodeMediationAdapterNotFound) {
            GADLogger::sharedInstance()->logPublicMessage(entryError.localizedDescription());
            continue;
        }
        // One entry without a usable id rejects the whole response, even if the entries before it
        // were good.
        if (error) *error = entryError;
        return false;
    }
    // Reached only after the whole list was walked, so a failed parse leaves the previous entries
    // in place.
    adNetworkConfigs_ = std::move(configs);
    return true;
}

// Always returns true: an unusable setting just keeps its current value. A time-out of 15000
// becomes 15 s, while 90000 becomes 90 s and is cut to 60 by the setter. An animation of 8.7 is
// truncated to 8, and 9 is ignored.
bool GADMConfig::parseSettingsConfigError(const Dictionary& settings, NSError*) {
    const Value s(settings);
    if (auto refresh = numericSetting(s["refresh"])) setRefreshInterval(*refresh);
    // A time-out that is no positive number (0, negative, "abc") would give
    // every network up at once: it counts as absent.
    if (auto timeout = numericSetting(s["ad_network_timeout_millis"]); timeout && *timeout > 0)
        setAdNetworkTimeout(*timeout / 1000.0);
    // Range-checked before it becomes an integer, so a huge value cannot wrap into the range.
    if (auto anim = numericSetting(s["ad_transition_anim"]); anim && *anim >= 0 && *anim < 9)
        bannerAnimationType_ = static_cast<std::int32_t>(*anim);
    // A list that is absent or not an array leaves its field alone, so nullopt stays distinct from
    // an empty list.
    if (const Array* a = s["imp_urls"].array()) impressionURLs_ = *a;
    if (const Array* a = s["click_urls"].array()) clickURLs_ = *a;
    if (const Array* a = s["nofill_urls"].array()) noFillURLs_ = *a;
    if (const Array* a = s["rewards"].array()) rewards_ = *a;
    return true;
}

std::string GADMConfig::description() const {
    Array entries;
    for (const auto& c : adNetworkConfigs_) entries.emplace_back(c);
    // adType_ is tested because setAdType accepts a null pointer.
    const std::string inner = stringWithFormat("qdata:%@ adTypeString:%@ refresh:%f transition:%ld", qdata_,
                                               adType_ ? adType_->description() : std::string("(null)"),
                                               refreshInterval_, static_cast<long>(bannerAnimationType_));
    return stringWithFormat("%@:\n%@ ad_networks:%@", NSObject::description(), inner, Value(entries));
}
