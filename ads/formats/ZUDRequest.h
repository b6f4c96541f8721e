#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ads/loading/GADRequest.h"

class ClassRegistry;

// The publisher's request: a GADRequest that also carries the publisher's own
// user ID and the ad categories it refuses.
class ZUDRequest : public GADRequest {
public:
    static std::shared_ptr<ZUDRequest> request() { return std::make_shared<ZUDRequest>(); }
    // The base keys, then "ppid" and "category_exclusions" read back.
    static std::shared_ptr<GADRequest> initWithParameters(const Dictionary& parameters);
    std::string className() const override { return "ZUDRequest"; }
    std::shared_ptr<GADRequest> copy() const override;
    // "ppid" only when the trimmed ID is not empty; "category_exclusions"
    // only when there is at least one.
    Dictionary persistentParameters() override;

    const std::optional<std::string>& publisherProvidedID() const { return publisherProvidedID_; }
    void setPublisherProvidedID(std::optional<std::string> id) { publisherProvidedID_ = std::move(id); }
    const std::optional<Array>& categoryExclusions() const { return categoryExclusions_; }
    void setCategoryExclusions(std::optional<Array> exclusions) { categoryExclusions_ = std::move(exclusions); }

    // Correlators are the slot's business now; kept for hosts that still call it.
    static void updateCorrelator() {}

    // Adds the class to the process's registry, so saved requests of this
    // class come back as one.
    static void registerClasses(ClassRegistry& registry);

protected:
    void readParameters(const Dictionary& parameters) override;

private:
    std::optional<std::string> publisherProvidedID_;
    std::optional<Array> categoryExclusions_;
};
