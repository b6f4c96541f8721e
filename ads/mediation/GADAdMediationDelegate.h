#pragma once

#include <memory>
#include <string>

class GADAd;

// What a format object gives the waterfall that serves its mediation
// responses: each sets itself as the weak mediation delegate of the ads it
// loads.
class GADAdMediationDelegate {
public:
    virtual ~GADAdMediationDelegate() = default;
    // The name of the connector class between the library and the adapters,
    // looked up in the process's class registry.
    virtual std::string connectorClassForAd(const std::shared_ptr<GADAd>& ad) = 0;
};
