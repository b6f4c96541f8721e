#pragma once

#include "platform/foundation/NSError.h"
#include "platform/sim/Device.h"

// The current device's process-wide handler for exceptions nobody caught.
// An empty handler means none is installed.
void NSSetUncaughtExceptionHandler(UncaughtExceptionHandler handler);
UncaughtExceptionHandler NSGetUncaughtExceptionHandler();

// What the platform does with an exception that reaches the top: calls the
// installed handler and reports the exception on the console. The real
// process would then end; the simulated one carries on, so tests can look.
void raiseUncaught(const NSException& exception);
