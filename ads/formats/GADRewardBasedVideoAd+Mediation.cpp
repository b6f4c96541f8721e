#include "ads/formats/GADRewardBasedVideoAd.h"

#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADAd.h"
#include "platform/foundation/NSJSONSerialization.h"

// The reward waterfall itself is not built yet: a mediation response is
// checked as the waterfall will read it, then ends as a waterfall with no
// network to ask ends.

namespace {

const char* const kInvalidMediationResponse = "Invalid server response.";

NSError rewardMediationError(long code, const char* message) {
    return GADRequestError::errorWithCodeCustomMessage(code, message).error();
}

}  // namespace

std::optional<Dictionary> GADRewardBasedVideoAd::decodedJSONResponseFromAdError(const std::shared_ptr<GADAd>& ad,
                                                                                NSError* error) {
    const Dictionary headers = ad && ad->responseHeaders() ? *ad->responseHeaders() : Dictionary{};
    auto mediation = headers.find("x-zize-mediation");
    auto type = headers.find("content-type");
    const bool announced = mediation != headers.end() && mediation->second.boolValue() && type != headers.end() &&
                           type->second.string() && type->second.string()->rfind("application/json", 0) == 0;
    if (!announced) {
        if (error) *error = rewardMediationError(GADRequestErrorCodeInvalidResponse, kInvalidMediationResponse);
        return std::nullopt;
    }
    const std::string body = ad->adHTML().value_or("");
    NSError decodeError;
    auto json = NSJSONSerialization::JSONObjectWithData(Data(body.begin(), body.end()), 0, &decodeError);
    if (!json) {
        if (error) *error = rewardMediationError(GADRequestErrorCodeInvalidMediationResponse, kInvalidMediationResponse);
        return std::nullopt;
    }
    if (!json->dictionary()) {
        if (error) *error = rewardMediationError(GADRequestErrorCodeInvalidResponse, kInvalidMediationResponse);
        return std::nullopt;
    }
    return *json->dictionary();
}

void GADRewardBasedVideoAd::processMediationAd(const std::shared_ptr<GADAd>& ad) {
    NSError error;
    if (!decodedJSONResponseFromAdError(ad, &error)) {
        failedToLoadAdWithError(error);
        return;
    }
    failedToLoadAdWithError(rewardMediationError(GADRequestErrorCodeMediationNoFill, "No ad returned from any ad server."));
}

void GADRewardBasedVideoAd::presentMediatedRewardBasedVideoAdFromViewController(const std::shared_ptr<UIViewController>&) {
}
