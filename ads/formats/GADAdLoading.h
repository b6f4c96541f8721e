#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

class GADAdLoader;
class GADAdLoaderDelegate;
class GADMediatedNativeAd;
class GADNativeAd;

// An interface a delegate must adopt: its name and the check that a
// delegate does.
struct GADProtocolDescriptor {
    const char* name;
    bool (*isAdoptedBy)(const GADAdLoaderDelegate& delegate);
};

// A native ad kind as the loader sees it, in place of the class object the
// loader would otherwise be handed: the kind's name, the delegate interface
// it delivers through, its request parameters and its two initialisers (a
// null result refuses the ad). Each kind has one, a constant; identity is
// by address.
struct GADNativeAdClass {
    const char* name;
    GADProtocolDescriptor requiredDelegateProtocol;
    // Empty or none when the kind adds nothing to the request.
    std::optional<Dictionary> (*requestParametersForAdLoader)(const std::shared_ptr<GADAdLoader>& loader);
    std::shared_ptr<GADNativeAd> (*initWithDictionaryOptions)(const Dictionary& adObject, const Dictionary& options);
    // None for a kind that mediation never yields.
    std::shared_ptr<GADNativeAd> (*initWithMediatedNativeAdOptions)(
        const std::shared_ptr<GADMediatedNativeAd>& mediatedNativeAd, const Dictionary& options);
};

// What each native ad kind offers the loader beyond its class: handing the
// finished ad to the loader's delegate by the kind's own operation (only
// when the delegate adopts the kind's interface).
class GADAdLoading {
public:
    virtual ~GADAdLoading() = default;
    virtual void adLoaderDidReceiveAd(const std::shared_ptr<GADAdLoader>& loader) = 0;
};

// Ad loader ad types: "1" content, "2" app install, "3" custom template.
inline constexpr const char* kGADNativeContentAdLoaderType = "1";
inline constexpr const char* kGADNativeAppInstallAdLoaderType = "2";
inline constexpr const char* kGADNativeCustomTemplateAdLoaderType = "3";

// The kind of an ad type (exact match), or null; the error, when asked, is
// code 12 of the public domain.
const GADNativeAdClass* GADNativeAdClassForAdLoaderAdType(const std::string& adType, NSError* error = nullptr);
// The kind a response names by format and template number, or null; the
// error, when asked, is the internal code 3.
const GADNativeAdClass* GADNativeAdClassForFormatAndType(const std::string& format, long templateID,
                                                         NSError* error = nullptr);
// Whether the delegate adopts the kind's interface; the error, when asked,
// tells what to add.
bool GADDelegateConformsToAdClass(const std::shared_ptr<GADAdLoaderDelegate>& delegate, const GADNativeAdClass& adClass,
                                  NSError* error = nullptr);
