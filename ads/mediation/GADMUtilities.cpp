#include "ads/mediation/GADMUtilities.h"

#include <cstring>

#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADRequest.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIViewController.h"

namespace {

std::string pingEndpoint(const char* pathAndQuery) {
    return std::string("https://") + kGADMediationPingHost + pathAndQuery;
}

}  // namespace

std::string GADMDefaultImpressionURLTemplate() {
    return pingEndpoint(
        "/imp?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&ad_network_id=@gw_adnetid@&js=@gw_sdkver@&session_id=@gw_sessid@"
        "&seq_num=@gw_seqnum@&nr=@gw_adnetrefresh@&adt=@gw_adt@&aec=@gw_aec@");
}

std::string GADMDefaultClickURLTemplate() {
    return pingEndpoint(
        "/clk?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&ad_network_id=@gw_adnetid@&js=@gw_sdkver@&session_id=@gw_sessid@"
        "&seq_num=@gw_seqnum@&nr=@gw_adnetrefresh@");
}

std::string GADMDefaultNoFillURLTemplate() {
    return pingEndpoint(
        "/nofill?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&js=@gw_sdkver@&session_id=@gw_sessid@&seq_num=@gw_seqnum@"
        "&aec=@gw_aec@&adt=@gw_adt@");
}

bool GADMCallAdapterCode(const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (...) {
        return false;
    }
}

NSError GADMAdapterThrewError(const std::optional<std::string>& adapterClass) {
    return GADRequestError::errorWithCodeCustomMessage(
               GADRequestErrorCodeInternalError,
               stringWithFormat("Ad network adapter %@ raised an exception.", adapterClass))
        .error();
}

std::string GADMUtilities::escapedMacroValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Forbidden in a URL, or meaningful in a query value, or the macro sign.
    static constexpr const char* kEncoded = "\"<>\\^`{|}[]#&+@";
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        const bool validEscape =
            byte == '%' && i + 2 < value.size() && isASCIIHexDigit(value[i + 1]) && isASCIIHexDigit(value[i + 2]);
        if (byte <= 0x20 || byte >= 0x7F || (byte == '%' && !validEscape) || (byte && std::strchr(kEncoded, byte))) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::shared_ptr<NSURL> GADMUtilities::mediationURLFrom(
    std::string_view urlTemplate, const std::optional<std::string>& adLocationID, bool adNetworkRefresh,
    const std::optional<std::string>& allocationID, const std::optional<std::string>& adNetworkID,
    const std::optional<std::string>& qData, const std::optional<std::string>& sessionID,
    const std::optional<std::string>& sequenceNumber, const std::optional<std::string>& exitCodes,
    const std::optional<std::string>& durations) {
    const std::pair<const char*, std::optional<std::string>> macros[] = {
        {"gw_adlocid", adLocationID},
        {"gw_qdata", qData},
        {"gw_sdkver", GADRequest::sdkVersion()},
        {"gw_sessid", sessionID},
        {"gw_seqnum", sequenceNumber},
        {"gw_devid", std::string()},
        {"gw_adnetrefresh", std::string(adNetworkRefresh ? "1" : "0")},
        {"gw_adnetid", adNetworkID},
        {"gw_allocid", allocationID},
        {"gw_aec", exitCodes},
        {"gw_adt", durations},
    };
    std::string url(urlTemplate);
    for (const auto& [name, value] : macros)
        if (value) gad_replaceAtQuotedKeywordPattern(url, name, escapedMacroValue(*value));
    if (url.empty()) return nullptr;
    return NSURL::URLWithString(url);
}

std::shared_ptr<UIViewController> GADMScreenShownOver(std::shared_ptr<UIViewController> root) {
    if (!root) return nullptr;
    while (auto parent = root->parentViewController()) root = parent;
    return root->presentedViewController();
}

bool GADMScreenWatch::lookStillUp() {
    auto seen = seen_.lock();
    if (!seen || !seen->presentingViewController()) {
        seen = GADMScreenShownOver(root_.lock());
        if (seen) {
            seen_ = seen;
            wasSeen_ = true;
        }
    }
    if (seen) return true;
    return !wasSeen_ && ++looks_ < kGADMUnseenScreenChecks;
}
