#pragma once

#include <memory>

#include "platform/foundation/Value.h"

class GADAdLoader;
class GADNativeAppInstallAd;
class GADNativeContentAd;
class GADNativeCustomTemplateAd;
class GADRequestError;

// The host's delegate of an ad loader. The loader checks that it adopts the
// interface of every kind it may deliver (GADDelegateConformsToAdClass).

// How a load failed: false means "not implemented", and such a delegate
// hears nothing of failures.
class GADAdLoaderDelegate {
public:
    virtual ~GADAdLoaderDelegate() = default;
    virtual bool adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<GADAdLoader>&, const GADRequestError&) {
        return false;
    }
};

class GADNativeAppInstallAdLoaderDelegate : public virtual GADAdLoaderDelegate {
public:
    virtual void adLoaderDidReceiveNativeAppInstallAd(const std::shared_ptr<GADAdLoader>&,
                                                      const std::shared_ptr<GADNativeAppInstallAd>&) = 0;
};

class GADNativeContentAdLoaderDelegate : public virtual GADAdLoaderDelegate {
public:
    virtual void adLoaderDidReceiveNativeContentAd(const std::shared_ptr<GADAdLoader>&,
                                                   const std::shared_ptr<GADNativeContentAd>&) = 0;
};

class GADNativeCustomTemplateAdLoaderDelegate : public virtual GADAdLoaderDelegate {
public:
    // The template identifiers the host can render: strings or numbers;
    // anything else is dropped with a console message.
    virtual Array nativeCustomTemplateIDsForAdLoader(const std::shared_ptr<GADAdLoader>&) = 0;
    virtual void adLoaderDidReceiveNativeCustomTemplateAd(const std::shared_ptr<GADAdLoader>&,
                                                          const std::shared_ptr<GADNativeCustomTemplateAd>&) = 0;
};
