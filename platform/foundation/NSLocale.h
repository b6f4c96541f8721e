#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

// The user's locale, as the running device's facts set it.
class NSLocale : public NSObject {
public:
    explicit NSLocale(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string className() const override { return "NSLocale"; }
    static std::shared_ptr<NSLocale> currentLocale();
    const std::string& localeIdentifier() const { return identifier_; }

private:
    std::string identifier_;
};
