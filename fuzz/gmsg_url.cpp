// Arbitrary text as a page-message URL: a message has a non-empty name, only
// string parameters, and its command text back to a page is one call that
// its name cannot break out of.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ads/display/GADAdView.h"
#include "ads/display/GADNotification.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    auto url = NSURL::URLWithString(text);
    if (!url) return 0;
    auto message = GADNotification::initWithNotificationURL(url);
    if (!message) return 0;
    if (!GADNotification::isNotificationURL(*url) || message->name().empty()) std::abort();
    for (auto& [key, value] : message->parameters()) {
        if (!value.isString()) std::abort();
    }
    std::string command = GADAdView::JSCommandForNotificationNameUserInfo(message->name(), message->parameters());
    // The name's text stays inside its quotes: no unescaped quote or line break.
    std::string_view head = "ZIZE_ReceiveMessage('";
    if (command.compare(0, head.size(), head) != 0) std::abort();
    std::size_t i = head.size();
    for (; i < command.size() && command[i] != '\''; ++i) {
        if (command[i] == '\\') ++i;
        else if (command[i] == '\n' || command[i] == '\r') std::abort();
    }
    if (command.compare(i, 3, "', ") != 0) std::abort();
    return 0;
}
