#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/formats/GADAdLoading.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// What an ad loader was made with: its ad types, their kinds, and one copy
// per class of the option objects given. Read-only once made.
class GADAdLoaderConfiguration : public NSObject {
public:
    std::string className() const override { return "GADAdLoaderConfiguration"; }

    // Null for an empty list or one unknown ad type. Option objects that are
    // no loader options, or repeat a class already given, are logged and
    // skipped (the first of a class wins).
    static std::shared_ptr<GADAdLoaderConfiguration> initWithAdTypesOptions(const std::vector<std::string>& adTypes,
                                                                            const Array& options);

    const std::set<std::string>& adTypes() const { return adTypes_; }
    // The kinds, each once, in the order of the ad types.
    const std::vector<const GADNativeAdClass*>& adTypeClasses() const { return adTypeClasses_; }
    bool containsAdTypeClass(const GADNativeAdClass* adClass) const;
    // Option copies keyed by class name; none when no option was taken.
    const std::optional<Dictionary>& options() const { return options_; }
    Dictionary optionsOrEmpty() const { return options_.value_or(Dictionary{}); }

private:
    std::set<std::string> adTypes_;
    std::vector<const GADNativeAdClass*> adTypeClasses_;
    std::optional<Dictionary> options_;
};
