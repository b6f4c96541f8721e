/*
 * Declares the extras an application files by label and the read-only request built from them. The
 * extras object can change at any time, while a request copies what it needs at creation and has
 * no setters. A later change to the extras or the connector therefore does not reach a request
 * already made.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ads/mediation/GADExtras.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADMediationAdRequest;

// Extras of custom events: one dictionary per custom event label.
class GADCustomEventExtras : public NSObject, public GADAdNetworkExtras {
public:
    std::string className() const override { return "GADCustomEventExtras"; }
    // Without extras the label's are removed; without a label nothing changes.
    void setExtrasForLabel(const std::optional<Dictionary>& extras, const std::optional<std::string>& label);
    // Returns a copy, so the caller may keep it after the label's extras are replaced or removed.
    std::optional<Dictionary> extrasForLabel(const std::string& label) const;
    void removeAllExtras() { extras_.clear(); }
    // Refers to the live map: it shows later changes and must not outlive this object.
    const std::map<std::string, Dictionary, std::less<>>& allExtras() const { return extras_; }

private:
    // The transparent comparison allows lookups by other string types without building a
    // std::string first.
    std::map<std::string, Dictionary, std::less<>> extras_;
};

// The targeting a custom event class is given: a snapshot of the connector's
// answers taken at creation.
class GADCustomEventRequest : public NSObject {
public:
    // Never returns null; a null connector gives the defaults below.
    static std::shared_ptr<GADCustomEventRequest> initWithConnector(
        const std::shared_ptr<GADMediationAdRequest>& connector);
    std::string className() const override { return "GADCustomEventRequest"; }

    long userGender() const { return userGender_; }
    // Like the other getters that return references, this points into the request, so the request
    // must outlive its use.
    const std::optional<Date>& userBirthday() const { return userBirthday_; }
    bool userHasLocation() const { return userHasLocation_; }
    float userLatitude() const { return userLatitude_; }
    float userLongitude() const { return userLongitude_; }
    float userLocationAccuracyInMeters() const { return userLocationAccuracyInMeters_; }
    const std::optional<std::string>& userLocationDescription() const { return userLocationDescription_; }
    const std::optional<Array>& userKeywords() const { return userKeywords_; }
    // None unless the connector had custom event extras with an entry for its label.
    const std::optional<Dictionary>& additionalParameters() const { return additionalParameters_; }
    bool isTesting() const { return isTesting_; }

private:
    long userGender_ = 0;
    std::optional<Date> userBirthday_;
    bool userHasLocation_ = false;
    // Zeros are also the defaults, so check userHasLocation before reading them as a position.
    float userLatitude_ = 0, userLongitude_ = 0, userLocationAccuracyInMeters_ = 0;
    std::optional<std::string> userLocationDescription_;
    std::optional<Array> userKeywords_;
    std::optional<Dictionary> additionalParameters_;
    bool isTesting_ = false;
};
