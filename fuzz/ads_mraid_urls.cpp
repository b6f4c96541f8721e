// Arbitrary text as an ad page's URL (the first line) and the parameters of
// an MRAID message (the rest, as a query). A page URL's canonical form is
// stable and finds its own stash entry; the resize and calendar properties
// are made from any parameters, and resize ones only when all six keys came.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ads/display/GADAdURLStash.h"
#include "ads/display/GADMRAIDCalendarProperties.h"
#include "ads/display/GADMRAIDResizeProperties.h"
#include "ads/display/GADNotification.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIView.h"

namespace {

Simulator* simulator = nullptr;  // one simulated world for the whole run
Device* device = nullptr;
std::shared_ptr<UIView> page;

void checkPageURL(std::string_view text) {
    auto url = NSURL::URLWithString(text);
    auto canonical = GADAdURLStash::canonicalURLForURL(url);
    if (!url) {
        if (canonical) std::abort();
        return;
    }
    // Kept as it is: an explicit port, or no host to mark.
    if ((url->port() || !url->host() || url->host()->empty()) && canonical != url) std::abort();
    if (!canonical) return;
    auto again = GADAdURLStash::canonicalURLForURL(canonical);
    if (canonical->port() && (!again || again->absoluteString() != canonical->absoluteString())) std::abort();
    GADAdURLStash::add(url, page);
    if (GADAdURLStash::viewForURL(url) != page || !GADAdURLStash::hasStashedURLs()) std::abort();
    GADAdURLStash::remove(url);
    if (GADAdURLStash::hasStashedURLs()) std::abort();
}

void checkMRAIDParameters(std::string_view query) {
    auto url = NSURL::URLWithString("gmsg://mobileads.vozodo.com/mraid?" + std::string(query));
    auto message = url ? GADNotification::initWithNotificationURL(url) : nullptr;
    if (!message) return;
    const Dictionary& p = message->parameters();
    bool complete = true;
    for (const char* key : {"width", "height", "offsetX", "offsetY", "customClosePosition", "allowOffscreen"}) {
        complete = complete && p.find(key) != p.end();
    }
    auto resize = GADMRAIDResizeProperties::MRAIDResizePropertiesWithDictionary(p);
    if (static_cast<bool>(resize) != complete) std::abort();
    if (resize && (resize->customClosePosition() < 0 || resize->customClosePosition() > 6)) std::abort();
    if (resize) resize->description();
    if (!GADMRAIDCalendarProperties::initWithDictionary(p)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    simulator = new Simulator();
    device = &simulator->addDevice();
    device->run([] { page = std::make_shared<UIView>(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const std::size_t newline = text.find('\n');
    device->run([&] {
        checkPageURL(text.substr(0, newline));
        if (newline != std::string_view::npos) checkMRAIDParameters(text.substr(newline + 1));
    });
    return 0;
}
