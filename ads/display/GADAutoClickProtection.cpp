/*
 * Reads an ad's protection settings, then fills in and pings the report address for a navigation
 * URL. A missing template travels as nullopt as far as the ping, which is then skipped. Reporting
 * does not consult the enabled flag.
 */
#include "ads/display/GADAutoClickProtection.h"

#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/measurement/GADPinger.h"

std::shared_ptr<GADAutoClickProtection> GADAutoClickProtection::initWithDictionary(const Value& dictionary) {
    if (!dictionary.isDictionary()) return nullptr;
    // The switch and the template come from the server: a template that is
    // not text counts as none.
    const Value& url = dictionary["reporting_url"];
    return std::make_shared<GADAutoClickProtection>(
        dictionary["enable_protection"].boolValue(),
        url.isString() ? std::optional<std::string>(*url.string()) : std::nullopt);
}

std::optional<std::string> GADAutoClickProtection::reportingURLStringWithNavigationURLString(
    const std::string& navigationURLString) const {
    if (!reportingURLString_) return std::nullopt;
    static constexpr std::string_view kMacro = "{NAVIGATION_URL}";
    const std::string escaped = gad_stringByEscapingAsURLParameter(navigationURLString);
    std::string out;
    const std::string& t = *reportingURLString_;
    std::size_t from = 0;
    // The search resumes in the template, not in the output, so a macro inside the inserted URL is
    // not expanded again. With "r?u={NAVIGATION_URL}&k=1" and "a%3Ab", the loop appends "r?u=" and
    // "a%3Ab", and the last append adds "&k=1".
    for (std::size_t at = t.find(kMacro); at != std::string::npos; at = t.find(kMacro, from)) {
        out.append(t, from, at - from);
        out += escaped;
        from = at + kMacro.size();
    }
    out.append(t, from, std::string::npos);
    return out;
}

void GADAutoClickProtection::reportSpamOpenActionWithNavigationURLString(const std::string& navigationURLString) const {
    const auto url = reportingURLStringWithNavigationURLString(navigationURLString);
    if (!url) return;
    GADPinger::sharedInstance()->pingURLString(*url, nullptr, nullptr);
}
