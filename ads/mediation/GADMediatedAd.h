#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class GADMediatedNativeAdDelegate;
class GADMediatedNativeAdInterface;
class UIView;
class UIViewController;

// A mediated ad on its way from a connector to the format object that shows
// it: the handlers that format object runs when the ad is clicked or seen.
// Main thread only.
class GADMediatedAd : public NSObject {
public:
    std::string className() const override { return "GADMediatedAd"; }

    void addClickHandler(std::function<void()> handler) { clickHandlers_.push_back(std::move(handler)); }
    void addImpressionHandler(std::function<void()> handler) { impressionHandlers_.push_back(std::move(handler)); }
    // Every handler of the list, in the order of addition.
    virtual void reportClick();
    virtual void reportImpression();

    const std::string& adNetworkClassName() const { return adNetworkClassName_; }
    void setAdNetworkClassName(std::string name) { adNetworkClassName_ = std::move(name); }

protected:
    static void runHandlers(const std::vector<std::function<void()>>& handlers);
    std::vector<std::function<void()>> clickHandlers_;
    std::vector<std::function<void()>> impressionHandlers_;

private:
    std::string adNetworkClassName_;
};

// A mediated native ad: the adapter's ad, and the reports the native ad
// kinds make to the adapter through it.
class GADMediatedNativeAd : public GADMediatedAd {
public:
    std::string className() const override { return "GADMediatedNativeAd"; }

    const std::shared_ptr<GADMediatedNativeAdInterface>& ad() const { return ad_; }
    void setAd(std::shared_ptr<GADMediatedNativeAdInterface> ad) { ad_ = std::move(ad); }

    // The impression handlers, then the adapter's delegate.
    void reportImpression() override;
    // The click handlers, then the adapter's delegate.
    void reportClickOnAssetWithWithNameViewViewController(const std::string& assetName,
                                                           const std::shared_ptr<UIView>& view,
                                                           const std::shared_ptr<UIViewController>& viewController);
    // Only the adapter's delegate.
    void reportMediatedAdRenderedInView(const std::shared_ptr<UIView>& view);

private:
    using AdPtr = std::shared_ptr<GADMediatedNativeAdInterface>;
    // The adapter's delegate, if it has one, hears the report.
    void tellNetwork(const std::function<void(GADMediatedNativeAdDelegate&, const AdPtr&)>& report) const;
    std::shared_ptr<GADMediatedNativeAdInterface> ad_;
};
