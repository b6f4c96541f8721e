#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// The auto-click protection settings that come with an ad, and the report of
// an open action the protection blocked.
class GADAutoClickProtection : public NSObject {
public:
    // nullptr for a value that is not a dictionary.
    static std::shared_ptr<GADAutoClickProtection> initWithDictionary(const Value& dictionary);
    GADAutoClickProtection(bool enabled, std::optional<std::string> reportingURLString)
        : reportingURLString_(std::move(reportingURLString)), enabled_(enabled) {}
    std::string className() const override { return "GADAutoClickProtection"; }

    bool enabled() const { return enabled_; }
    const std::optional<std::string>& reportingURLString() const { return reportingURLString_; }
    // The template with every "{NAVIGATION_URL}" replaced by the escaped URL.
    std::optional<std::string> reportingURLStringWithNavigationURLString(const std::string& navigationURLString) const;
    // Pings that report URL.
    void reportSpamOpenActionWithNavigationURLString(const std::string& navigationURLString) const;

private:
    std::optional<std::string> reportingURLString_;
    bool enabled_;
};
