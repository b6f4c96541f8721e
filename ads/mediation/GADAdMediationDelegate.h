#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"

class GADAd;
class GADAdLoaderConfiguration;
class GADMediatedAd;

// Told whether a format object accepted a mediated ad: none, or why not.
using GADMediatedAdCompletionHandler = std::function<void(std::optional<NSError>)>;

// What a format object gives the waterfall that serves its mediation
// responses: each sets itself as the weak mediation delegate of the ads it
// loads.
class GADAdMediationDelegate {
public:
    virtual ~GADAdMediationDelegate() = default;
    // The name of the connector class between the library and the adapters,
    // looked up in the process's class registry.
    virtual std::string connectorClassForAd(const std::shared_ptr<GADAd>& ad) = 0;
    // Optional (nullopt: not implemented): the loader configuration a native
    // connector hands its adapter.
    virtual std::optional<std::shared_ptr<GADAdLoaderConfiguration>> adLoaderConfigurationForAd(
        const std::shared_ptr<GADAd>&) {
        return std::nullopt;
    }
    // Optional (false: not implemented): takes over the mediated ad a
    // connector produced; the completion tells the waterfall whether it was
    // accepted (an error moves on to the next network).
    virtual bool adProcessMediatedAdWithCompletionHandler(const std::shared_ptr<GADAd>&,
                                                          const std::shared_ptr<GADMediatedAd>&,
                                                          GADMediatedAdCompletionHandler) {
        return false;
    }
};
