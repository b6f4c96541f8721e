#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSStringFormat.h"

// The library's only console output. The caller pays for the formatting;
// the write happens later on the process's one logging queue, so lines keep
// the order in which they were queued. Callable from any thread of a device.
void GADLogToConsolev(std::string_view format, std::initializer_list<FormatArg> args);

template <class... A>
void GADLogToConsole(std::string_view format, const A&... args) {
    GADLogToConsolev(format, {FormatArg(args)...});
}

// Tells the host's developer about misuse of a public operation.
class GADLogger : public NSObject {
public:
    std::string className() const override { return "GADLogger"; }
    static std::shared_ptr<GADLogger> sharedInstance();

    // Writes "<Vozodo> " and the message.
    void logPublicMessage(const std::string& message);
};
