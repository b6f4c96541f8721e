#pragma once

#include <memory>

#include "ads/mediation/GADMAdNetworkConnector.h"

class GADAdLoaderConfiguration;

// The native connector: asks the adapter for a native ad of the loader's
// kinds and options, and hands what it delivers to the manager as a mediated
// native ad for the loader to take over.
class GADMAdNetworkConnectorNativeAd : public GADMAdNetworkConnector {
public:
    using GADMAdNetworkConnector::GADMAdNetworkConnector;
    std::string className() const override { return "GADMAdNetworkConnectorNativeAd"; }
    // The requested type is not looked at: the loader's configuration says
    // what to ask for.
    void getAdFromAdapterWithType(const std::shared_ptr<GADAdType>& type) override;

    const std::shared_ptr<GADAdLoaderConfiguration>& adLoaderConfiguration() const { return adLoaderConfiguration_; }
    void setAdLoaderConfiguration(std::shared_ptr<GADAdLoaderConfiguration> configuration) {
        adLoaderConfiguration_ = std::move(configuration);
    }

    void adapterDidReceiveMediatedNativeAd(const GADMAdapterPtr& adapter,
                                           const std::shared_ptr<GADMediatedNativeAdInterface>& nativeAd) override;
    void adapterDidFailAd(const GADMAdapterPtr& adapter, const NSError& error) override;

private:
    std::shared_ptr<GADAdLoaderConfiguration> adLoaderConfiguration_;
};
