#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class GADMediatedNativeAdInterface;
class GADNativeAdImage;
class NSDecimalNumber;
class UIView;
class UIViewController;

// What an adapter hears about the native ad it supplied. Every operation is
// optional: false means "not implemented".
class GADMediatedNativeAdDelegate {
public:
    virtual ~GADMediatedNativeAdDelegate() = default;
    virtual bool mediatedNativeAdDidRecordImpression(const std::shared_ptr<GADMediatedNativeAdInterface>&) {
        return false;
    }
    virtual bool mediatedNativeAdDidRecordClickOnAssetWithNameViewViewController(
        const std::shared_ptr<GADMediatedNativeAdInterface>&, const std::string& /*assetName*/,
        const std::shared_ptr<UIView>&, const std::shared_ptr<UIViewController>&) {
        return false;
    }
    virtual bool mediatedNativeAdDidRenderInView(const std::shared_ptr<GADMediatedNativeAdInterface>&,
                                                 const std::shared_ptr<UIView>&) {
        return false;
    }
};

// A native ad as an adapter supplies it. The wrapper class that carries it
// through mediation keeps the plain name (GADMediatedNativeAd); this interface
// takes the suffix. An adapter's ad is an NSObject too, so that it can be the
// object of the screen-event notifications it posts.
class GADMediatedNativeAdInterface {
public:
    virtual ~GADMediatedNativeAdInterface() = default;
    virtual std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const = 0;
    virtual Dictionary extraAssets() const = 0;
};

// Absent texts are empty optionals; absent objects null pointers.
class GADMediatedNativeAppInstallAd : public virtual GADMediatedNativeAdInterface {
public:
    virtual std::optional<std::string> headline() const = 0;
    virtual std::vector<std::shared_ptr<GADNativeAdImage>> images() const = 0;
    virtual std::optional<std::string> body() const = 0;
    virtual std::shared_ptr<GADNativeAdImage> icon() const = 0;
    virtual std::optional<std::string> callToAction() const = 0;
    virtual std::shared_ptr<NSDecimalNumber> starRating() const = 0;
    virtual std::optional<std::string> store() const = 0;
    virtual std::optional<std::string> price() const = 0;
};

class GADMediatedNativeContentAd : public virtual GADMediatedNativeAdInterface {
public:
    virtual std::optional<std::string> headline() const = 0;
    virtual std::optional<std::string> body() const = 0;
    virtual std::vector<std::shared_ptr<GADNativeAdImage>> images() const = 0;
    virtual std::shared_ptr<GADNativeAdImage> logo() const = 0;
    virtual std::optional<std::string> callToAction() const = 0;
    virtual std::optional<std::string> advertiser() const = 0;
};
