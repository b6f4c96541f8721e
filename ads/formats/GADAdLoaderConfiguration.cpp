/*
 * Turns the host's ad type texts and option objects into a configuration. It is strict about
 * types, where one bad text voids the whole result, and lenient about options, where a bad one is
 * logged and skipped.
 */
#include "ads/formats/GADAdLoaderConfiguration.h"

#include <algorithm>

#include "ads/formats/GADAdLoaderOptions.h"
#include "ads/foundation/GADLogger.h"
#include "platform/foundation/NSStringFormat.h"

std::shared_ptr<GADAdLoaderConfiguration> GADAdLoaderConfiguration::initWithAdTypesOptions(
    const std::vector<std::string>& adTypes, const Array& options) {
    if (adTypes.empty()) return nullptr;
    auto configuration = std::make_shared<GADAdLoaderConfiguration>();
    for (const auto& adType : adTypes) {
        const GADNativeAdClass* adClass = GADNativeAdClassForAdLoaderAdType(adType);
        // For example, "1" followed by an unknown text yields null, not a configuration for "1"
        // alone.
        if (!adClass) return nullptr;
        configuration->adTypes_.insert(adType);
        // Repeated texts add their class once, and the classes keep the order of first mention.
        if (!configuration->containsAdTypeClass(adClass)) configuration->adTypeClasses_.push_back(adClass);
    }
    Dictionary taken;
    auto logger = GADLogger::sharedInstance();
    for (const Value& option : options) {
        auto object = option.objectAs<GADAdLoaderOptions>();
        if (!object) {
            logger->logPublicMessage(stringWithFormat("Error: Invalid ad loader option will be ignored (%@).",
                                                      option.description()));
            continue;
        }
        const std::string name = object->className();
        // The first option of each class name wins.
        if (taken.count(name)) {
            logger->logPublicMessage(stringWithFormat("Error: Options already provided for %@. Ignoring option object (%@).",
                                                      name, object->description()));
            continue;
        }
        // A copy, so the host's later changes to its object do not reach the configuration.
        taken[name] = Value(object->copy());
    }
    if (!taken.empty()) configuration->options_ = std::move(taken);
    return configuration;
}

// Compares pointers, so a kind must be represented by one shared class object.
bool GADAdLoaderConfiguration::containsAdTypeClass(const GADNativeAdClass* adClass) const {
    return std::find(adTypeClasses_.begin(), adTypeClasses_.end(), adClass) != adTypeClasses_.end();
}
