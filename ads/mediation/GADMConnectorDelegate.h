#pragma once

#include <memory>

#include "platform/foundation/NSError.h"

class GADMAdNetworkConnector;
class GADMediatedAd;
class NSObject;
class UIView;

// What a connector tells the waterfall that asked it.
class GADMConnectorDelegate {
public:
    virtual ~GADMConnectorDelegate() = default;
    virtual void adRequestReturnsFromConnectorWithView(const std::shared_ptr<GADMAdNetworkConnector>& connector,
                                                       const std::shared_ptr<UIView>& view) = 0;
    virtual void adRequestReturnsFromConnectorWithInterstitial(const std::shared_ptr<GADMAdNetworkConnector>& connector,
                                                               const std::shared_ptr<NSObject>& interstitial) = 0;
    virtual void adRequestReturnsFromConnectorWithMediatedAd(const std::shared_ptr<GADMAdNetworkConnector>& connector,
                                                             const std::shared_ptr<GADMediatedAd>& ad) = 0;
    virtual void adRequestFailedFromConnectorWithError(const std::shared_ptr<GADMAdNetworkConnector>& connector,
                                                       const NSError& error) = 0;
};
