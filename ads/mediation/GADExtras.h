#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// The mark of an ad network's extras: a request keeps one per class name.
class GADAdNetworkExtras {
public:
    virtual ~GADAdNetworkExtras() = default;
};

// Extras of the library's own adapters: additional request parameters.
class GADExtras : public NSObject, public GADAdNetworkExtras {
public:
    std::string className() const override { return "GADExtras"; }
    const std::optional<Dictionary>& additionalParameters() const { return additionalParameters_; }
    void setAdditionalParameters(std::optional<Dictionary> parameters) { additionalParameters_ = std::move(parameters); }
    // A new object of the same class with the same parameters.
    std::shared_ptr<GADExtras> copy() const;

private:
    std::optional<Dictionary> additionalParameters_;
};
