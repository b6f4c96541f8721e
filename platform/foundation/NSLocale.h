#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"

// A locale by its identifier ("en_US"); the current one is the running
// device's.
class NSLocale : public NSObject {
public:
    explicit NSLocale(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string className() const override { return "NSLocale"; }
    static std::shared_ptr<NSLocale> currentLocale();
    static std::shared_ptr<NSLocale> localeWithLocaleIdentifier(std::string identifier) {
        return std::make_shared<NSLocale>(std::move(identifier));
    }
    const std::string& localeIdentifier() const { return identifier_; }
    // The ISO 4217 code of the region's currency ("USD" for "en_US"), from
    // ICU's data; nothing for a locale without a region or with an unknown one.
    std::optional<std::string> currencyCode() const;

private:
    std::string identifier_;
};
