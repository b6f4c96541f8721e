/*
 * Formats console lines on the calling thread and hands the finished text to a shared queue for
 * writing; public messages take the same path with a prefix.
 */
#include "ads/foundation/GADLogger.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSLog.h"
#include "platform/sim/Device.h"

namespace {

struct GADLoggingQueue {
    dispatch_queue_t queue;
};

}  // namespace

void GADLogToConsolev(std::string_view format, std::initializer_list<FormatArg> args) {
    // Formatted before queueing because the argument list does not outlive this call, while the
    // queued block can run later.
    std::string text = stringWithFormatArgs(format, args);
    auto logging = Device::require("GADLogToConsole").shared<GADLoggingQueue>([] {
        return std::make_shared<GADLoggingQueue>(GADLoggingQueue{dispatch_queue_create("com.vozodo.rerid.logging")});
    });
    // Written under "%@" so that a "%" in the text is never read as a format.
    dispatch_async(logging->queue, [text = std::move(text)] { NSLog("%@", text); });
}

std::shared_ptr<GADLogger> GADLogger::sharedInstance() {
    return Device::require("GADLogger").shared<GADLogger>();
}

void GADLogger::logPublicMessage(const std::string& message) { GADLogToConsole("<Vozodo> %@", message); }
