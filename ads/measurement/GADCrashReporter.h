#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/sim/Device.h"

class NSURL;

// Reports uncaught exceptions in which the library is involved (its class
// prefixes in the reason or in a symbol of the call stack) to the crash
// endpoint, through the pinger's retry store so that a report the dying
// process cannot send goes out at a later launch. It sits in the process's
// uncaught-exception slot and always passes the exception on to the handler
// that was there before it.
class GADCrashReporter : public NSObject {
public:
    static constexpr const char* kEndpoint = "https://pagead2.vozodo.com/pagead/gen_204";
    static constexpr const char* kRetryGroup = "/vozodo/ads/crash_reporting";

    // Made on first use; making it installs the handler.
    static std::shared_ptr<GADCrashReporter> sharedInstance();
    GADCrashReporter();
    std::string className() const override { return "GADCrashReporter"; }

    bool reportingEnabled() const { return reportingEnabled_; }
    // Once the publisher has opted out (disableReporting), turning reporting
    // back on does nothing for the rest of the process.
    void setReportingEnabled(bool enabled);
    void disableReporting();

    void handleUncaughtException(const NSException& exception);
    // The report's URL, or nullptr when the exception is not the library's.
    std::shared_ptr<NSURL> reportURLForException(const NSException& exception);
    void reportUncaughtException(const NSException& exception);

    const UncaughtExceptionHandler& previousUncaughtExceptionHandler() const { return previous_; }

private:
    UncaughtExceptionHandler previous_;
    bool reportingEnabled_ = false;
    bool optedOut_ = false;
};

void GADUncaughtExceptionHandler(const NSException& exception);

// Whether a provisioning profile's bytes mark a development build.
bool GADIsDevelopmentProvisioningProfile(const std::string& bytes);
