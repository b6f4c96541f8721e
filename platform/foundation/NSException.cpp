#include "platform/foundation/NSException.h"

#include <cstdio>

void NSSetUncaughtExceptionHandler(UncaughtExceptionHandler handler) {
    Device::require("NSSetUncaughtExceptionHandler").uncaughtExceptionHandler() = std::move(handler);
}

UncaughtExceptionHandler NSGetUncaughtExceptionHandler() {
    return Device::require("NSGetUncaughtExceptionHandler").uncaughtExceptionHandler();
}

void raiseUncaught(const NSException& exception) {
    // A copy, so a handler that installs another one does not pull the
    // running function out from under itself.
    const UncaughtExceptionHandler handler = NSGetUncaughtExceptionHandler();
    if (handler) handler(exception);
    std::fprintf(stderr, "*** Terminating app due to uncaught exception '%s', reason: '%s'\n",
                 exception.name().c_str(), exception.reason().c_str());
}
