#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/formats/GADAdLoading.h"
#include "ads/formats/GADNativeAd.h"
#include "platform/foundation/NSNotificationCenter.h"

// A native ad of a template the publisher defined: named string and image
// assets the host looks up, a click per asset that the host may handle
// itself once the page agrees, and an impression the host records. Used on
// the main thread; `lockQueue` guards the one pending custom click.
class GADNativeCustomTemplateAd : public GADNativeAd, public GADAdLoading {
public:
    using ClickHandler = std::function<void()>;

    static const GADNativeAdClass adClass;

    GADNativeCustomTemplateAd();
    std::string className() const override { return "GADNativeCustomTemplateAd"; }
    // "<GADNativeCustomTemplateAd: 0x…, availableAssetKeys:[a, B, c]>"
    std::string description() const override;
    const GADNativeAdClass* nativeAdClass() const override { return &adClass; }

    // Null when refused: a template identifier that is neither text nor a
    // number.
    static std::shared_ptr<GADNativeCustomTemplateAd> initWithDictionary(const Dictionary& adObject,
                                                                         const Options& options);

    const std::string& templateID() const { return templateID_; }
    // Sorted without regard to case.
    std::vector<std::string> availableAssetKeys() const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    // The image once it is ready (or, with image loading off, once loading
    // started), else null.
    std::shared_ptr<GADNativeAdImage> imageForKey(const std::string& key) const;
    // A click on an available asset goes to the page. With a handler, the
    // handler runs on the main queue once the page answers; while one waits,
    // another click with a handler is refused.
    void performClickOnAssetWithKeyCustomClickHandler(const std::string& key, ClickHandler handler);

    // GADAdLoading and the loader's checks.
    // {"format": 3, "custom_template_ids": the delegate's identifiers as text}.
    static std::optional<Dictionary> requestParametersForAdLoader(const std::shared_ptr<GADAdLoader>& loader);
    void adLoaderDidReceiveAd(const std::shared_ptr<GADAdLoader>& loader) override;
    // Only a template that was asked for.
    bool hasValidConfigurationForRequestParameters(const Dictionary& requestParameters) override;

    void setSlot(const std::shared_ptr<GADSlot>& slot) override;
    std::string clickActionTemplateID() const override { return "3"; }
    std::set<std::string> requiredAssets() const override;
    void loadAssetsWithCompletionHandler(CompletionHandler handler) override;

    bool disableImageLoading() const { return disableImageLoading_; }
    bool hasPendingCustomClick();

    // The page's answer to a custom click.
    void handleNativeAdCustomClick(const NSNotification& note);

private:
    void setImageForKey(const std::shared_ptr<GADNativeAdImage>& image, const std::string& key);
    void loadImageAssetsWithImageDictionary(const std::map<std::string, std::shared_ptr<GADNativeAdImage>>& images);
    void removeCustomClickObserver();

    bool disableImageLoading_ = false;
    std::string templateID_;
    std::map<std::string, std::string> stringAssets_;
    std::map<std::string, std::shared_ptr<GADNativeAdImage>> optionalImages_;
    std::map<std::string, std::shared_ptr<GADNativeAdImage>> requiredImages_;
    std::map<std::string, std::shared_ptr<GADNativeAdImage>> imageAssets_;
    std::set<std::string> availableAssetKeys_;
    ClickHandler customClickHandler_;
    dispatch_queue_t lockQueue_;
    std::shared_ptr<NSObject> observedAdView_;
};
