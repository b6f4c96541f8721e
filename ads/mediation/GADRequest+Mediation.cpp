/*
 * Turns the request that mediation hands to an adapter into an ordinary GADRequest. The targeting
 * values are carried over first, then the network extras are built from a copy of the publisher's,
 * and last the adapter names are attached as private extras. The last step, the request agent and
 * the per-entry extras need the internal kind of mediation request; any other kind still gives a
 * usable request without them.
 */
#include "ads/foundation/GADDevice.h"
#include "ads/loading/GADRequest.h"
#include "ads/mediation/GADExtras.h"
#include "ads/mediation/GADMAdNetworkAdapter.h"

std::shared_ptr<GADRequest> GADRequest::requestWithMediationAdRequest(
    const std::shared_ptr<GADMediationAdRequest>& mediationRequest) {
    auto request = std::make_shared<GADRequest>();
    // No mediation request gives a fresh request with nothing set on it.
    if (!mediationRequest) return request;
    GADMediationAdRequest& m = *mediationRequest;
    if (m.testMode())
        request->setTestDevices(
            Array{Value(kGADSimulatorID), Value(GAD_SIMULATOR_ID), Value(GADDevice::sharedInstance()->deviceIdentifier())});
    // Tagged only when a choice was made, so an unset choice stays distinct from an explicit
    // false.
    if (auto childDirected = m.childDirectedTreatment()) request->tagForChildDirectedTreatment(*childDirected);
    // Coordinates win over a description; the description is used only when there are none.
    if (m.userHasLocation())
        request->setLocationWithLatitudeLongitudeAccuracy(m.userLatitude(), m.userLongitude(),
                                                          m.userLocationAccuracyInMeters());
    else if (auto description = m.userLocationDescription())
        request->setLocationWithDescription(description);
    request->setGender(m.userGender());
    request->setBirthday(m.userBirthday());
    request->setKeywords(m.userKeywords());
    auto internal = std::dynamic_pointer_cast<GADMediationAdRequestInternal>(mediationRequest);
    request->setRequestAgent(internal ? internal->userRequestAgent() : std::nullopt);
    request->configureNetworkExtrasWithMediationAdRequest(mediationRequest);
    if (internal) request->addAdapterListWithMediationAdRequest(mediationRequest);
    return request;
}

void GADRequest::configureNetworkExtrasWithMediationAdRequest(
    const std::shared_ptr<GADMediationAdRequest>& mediationRequest) {
    if (!mediationRequest) return;
    // A copy: the publisher's extras, and every other request holding them,
    // must not carry one entry's ad or URL into their next load.
    auto given = std::dynamic_pointer_cast<GADExtras>(mediationRequest->networkExtras());
    auto extras = given ? given->copy() : std::make_shared<GADExtras>();
    Dictionary parameters = extras->additionalParameters().value_or(Dictionary{});
    if (auto it = parameters.find("_mediationRequestUrl"); it != parameters.end()) {
        // The value is copied out before the new key is inserted, so the insertion cannot disturb
        // the entry being read. The old key stays as well.
        Value url = it->second;
        parameters["_requestUrl"] = std::move(url);
    }
    // From here on later writes win. An entry extra named "gw" with the text "0" replaces the "1"
    // set below, while an inline ad replaces whatever the extras put under "_ad".
    const Dictionary credentials = mediationRequest->credentials();
    if (auto it = credentials.find("mad_hac"); it != credentials.end()) parameters["mad_hac"] = it->second;
    parameters["gw"] = "1";
    if (auto internal = std::dynamic_pointer_cast<GADMediationAdRequestInternal>(mediationRequest)) {
        if (auto entryExtras = internal->extras())
            for (const auto& [key, value] : *entryExtras)
                if (value.isString()) parameters[key] = value;
        if (auto inlineAd = internal->inlineAd()) parameters["_ad"] = Value(*inlineAd);
    }
    extras->setAdditionalParameters(std::move(parameters));
    registerAdNetworkExtras(extras);
}

void GADRequest::addAdapterListWithMediationAdRequest(const std::shared_ptr<GADMediationAdRequest>& mediationRequest) {
    auto internal = std::dynamic_pointer_cast<GADMediationAdRequestInternal>(mediationRequest);
    if (!internal) return;
    auto current = internal->currentAdapterName();
    if (!current) return;
    // Without a list the current adapter stands alone: for "A", "man" becomes ["A"] and "mcan"
    // becomes "A".
    Array names = internal->adapterNames().value_or(Array{Value(*current)});
    setPrivateMediationExtras(Dictionary{{"man", Value(std::move(names))}, {"mcan", Value(*current)}});
}
