/*
 * Stores extras by custom event label and builds the request object that a custom event class
 * receives. The request copies the connector's targeting answers, then picks the one extras
 * dictionary whose label matches the label in the connector's credentials.
 */
#include "ads/mediation/GADCustomEventRequest.h"

#include "ads/foundation/GADLogger.h"
#include "ads/foundation/NSDictionary+GADAdditions.h"
#include "ads/mediation/GADMAdNetworkAdapter.h"

void GADCustomEventExtras::setExtrasForLabel(const std::optional<Dictionary>& extras,
                                             const std::optional<std::string>& label) {
    if (!label) {
        GADLogger::sharedInstance()->logPublicMessage("Must specify a label for extras.");
        return;
    }
    // An empty dictionary is stored as such, and only absent extras remove the entry.
    // extrasForLabel therefore tells "set but empty" from "none".
    if (extras) extras_[*label] = *extras;
    else extras_.erase(*label);
}

std::optional<Dictionary> GADCustomEventExtras::extrasForLabel(const std::string& label) const {
    auto it = extras_.find(label);
    if (it == extras_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<GADCustomEventRequest> GADCustomEventRequest::initWithConnector(
    const std::shared_ptr<GADMediationAdRequest>& connector) {
    auto request = std::make_shared<GADCustomEventRequest>();
    // Without a connector the caller still gets a request, with every field at its default.
    if (!connector) return request;
    request->userGender_ = connector->userGender();
    request->userBirthday_ = connector->userBirthday();
    request->userHasLocation_ = connector->userHasLocation();
    request->userLatitude_ = connector->userLatitude();
    request->userLongitude_ = connector->userLongitude();
    request->userLocationAccuracyInMeters_ = connector->userLocationAccuracyInMeters();
    request->userLocationDescription_ = connector->userLocationDescription();
    request->userKeywords_ = connector->userKeywords();
    request->isTesting_ = connector->testMode();
    // Extras of another class fail the cast and leave the additional parameters unset, as does a
    // missing label.
    if (auto extras = std::dynamic_pointer_cast<GADCustomEventExtras>(connector->networkExtras())) {
        if (auto label = gad_stringForKey(connector->credentials(), "label"))
            request->additionalParameters_ = extras->extrasForLabel(*label);
    }
    return request;
}
