/*
 * Turns an uncaught exception into a query URL and hands it to the pinger. Constructing the
 * reporter chains it in front of the existing handler; the installed function then leads to the
 * shared instance, which reports if enabled and forwards the exception. Building the URL also
 * decides whether the library is involved at all, and a null URL ends the report.
 */
#include "ads/measurement/GADCrashReporter.h"

#include <optional>
#include <vector>

#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/loading/GADRequest.h"
#include "ads/measurement/GADPinger.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSException.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSRegularExpression.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

// Counts the newlines between the lines as well as their text.
constexpr std::size_t kMaximumStackText = 599;

bool isLibraryText(const std::string& text) {
    return text.find("GAD") != std::string::npos || text.find("ZUD") != std::string::npos;
}

std::string lastPathComponent(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string orFallback(const std::optional<std::string>& value, const char* fallback) {
    return value && !value->empty() ? *value : fallback;
}

// The image that holds this code: the application's executable.
__attribute__((noinline)) std::optional<std::string> ownImageName() {
    auto info = NSLookUpCodeAddress(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    if (!info) return std::nullopt;
    return lastPathComponent(info->imagePath);
}

}  // namespace

// Searches the raw bytes for the key and reads the tag after its closing one. In
// "get-task-allow</key><true/><key>" the three brackets open "</key>", "<true/>" and "<key>", so
// the text from the second to the third holds "true". A missing key or too few tags reads as not a
// development build.
bool GADIsDevelopmentProvisioningProfile(const std::string& bytes) {
    std::size_t at = bytes.find("get-task-allow");
    if (at == std::string::npos) return false;
    // Steps over the 14 characters of the key's name.
    at += 14;
    std::size_t brackets[3];
    for (std::size_t& b : brackets) {
        b = bytes.find('<', at);
        if (b == std::string::npos) return false;
        at = b + 1;
    }
    return bytes.substr(brackets[1], brackets[2] - brackets[1]).find("true") != std::string::npos;
}

std::shared_ptr<GADCrashReporter> GADCrashReporter::sharedInstance() {
    return Device::require("GADCrashReporter").shared<GADCrashReporter>();
}

// The old handler is read in the initializer, before the body replaces it; the other way round,
// previous_ would be this reporter's own function and forwarding would recurse.
GADCrashReporter::GADCrashReporter() : previous_(NSGetUncaughtExceptionHandler()) {
    NSSetUncaughtExceptionHandler(GADUncaughtExceptionHandler);
}

void GADUncaughtExceptionHandler(const NSException& exception) {
    if (!Device::current()) return;
    GADCrashReporter::sharedInstance()->handleUncaughtException(exception);
}

// After an opt-out this yields false whatever is passed in.
void GADCrashReporter::setReportingEnabled(bool enabled) { reportingEnabled_ = enabled && !optedOut_; }

void GADCrashReporter::disableReporting() {
    optedOut_ = true;
    reportingEnabled_ = false;
}

void GADCrashReporter::handleUncaughtException(const NSException& exception) {
    if (reportingEnabled_) {
        // Nothing of the report may keep the host's own handler from running.
        try {
            reportUncaughtException(exception);
        } catch (...) {
        }
    }
    if (previous_) previous_(exception);
}

// Involvement is found in two places, the reason and the stack symbols, and either is enough. A
// reason without a library prefix is sent as "redacted", even when a symbol makes the report go
// out.
std::shared_ptr<NSURL> GADCrashReporter::reportURLForException(const NSException& exception) {
    bool library = false;
    std::optional<std::string> reason;
    if (isLibraryText(exception.reason())) {
        library = true;
        // Addresses vary from run to run, so "GADView 0x1f3a" becomes "GADView #". If the
        // expression cannot be made, the reason stays absent and is sent as "unknown".
        if (auto hex = NSRegularExpression::create("0[xX][a-fA-F0-9]+"))
            reason = hex->stringByReplacingMatchesInString(exception.reason(), "#");
    } else {
        reason = "redacted";
    }

    std::string ownImage = ownImageName().value_or(
        NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleExecutable").stringValue());
    std::vector<std::string> lines;
    std::optional<std::string> firstLibrarySymbol;
    for (std::uintptr_t address : exception.callStackReturnAddresses()) {
        auto info = NSLookUpCodeAddress(address);
        if (!info) {
            // An unresolved address still takes a line, so the later frames keep their position in
            // the stack.
            lines.push_back("missing,unavailable");
            continue;
        }
        std::string image = lastPathComponent(info->imagePath);
        // The executable's own name is replaced by a fixed word, which makes stacks from different
        // applications comparable.
        if (image == ownImage) image = "app";
        std::string symbol = info->symbolName.value_or("");
        // Only the first match in stack order is kept as the location; later ones change nothing.
        if (!firstLibrarySymbol && isLibraryText(symbol)) {
            firstLibrarySymbol = symbol;
            library = true;
        }
        lines.push_back(image + "," + symbol);
    }
    if (!library) return nullptr;

    std::string stack;
    for (const std::string& line : lines) {
        // Only whole lines are added, and the first that does not fit ends the text, so it is
        // always an unbroken run from the top. With 590 characters so far, a line of 8 fits at 599
        // and one of 9 does not.
        std::size_t length = stack.size() + (stack.empty() ? 0 : 1) + line.size();
        if (length > kMaximumStackText) break;
        stack += (stack.empty() ? "" : "\n") + line;
    }

    // Stays false when the bundle has no embedded profile or it cannot be read.
    bool developmentBuild = false;
    if (auto path = NSBundle::mainBundle().pathForResource("embedded", "mobileprovision")) {
        if (auto bytes = dataWithContentsOfFile(*path))
            developmentBuild = GADIsDevelopmentProvisioningProfile(std::string(bytes->begin(), bytes->end()));
    }

    auto device = GADDevice::sharedInstance();
    auto application = GADApplication::sharedInstance();
    // Empty values take the fallback just as absent ones do. The "." for "exclc" means that only
    // the reason named the library.
    Dictionary parameters{
        {"os", Value(orFallback(device->systemVersion(), "error"))},
        {"appid", Value(orFallback(application->mainBundleIdentifier(), "error"))},
        {"api", Value(orFallback(application->version(), "error"))},
        {"js", Value(orFallback(GADRequest::sdkVersion(), "error"))},
        {"device", Value(orFallback(device->deviceModel(), "error"))},
        {"dev-build", Value(developmentBuild)},
        {"excn", Value(orFallback(exception.name(), "unknown"))},
        {"excr", Value(orFallback(reason, "unknown"))},
        {"exclc", Value(orFallback(firstLibrarySymbol, "."))},
        {"excst", Value(orFallback(stack, "error"))},
        {"id", Value("gmob-apps-report-exception")},
    };
    auto endpoint = NSURL::URLWithString(kEndpoint);
    auto url = endpoint ? gad_appendQueryParameters(*endpoint, parameters) : nullptr;
    Value experiment = NSUserDefaults::standardUserDefaults()->objectForKey("/vozodo/ads/prefetch_experiment_id");
    // The experiment is optional: a stored value that is not a string leaves the URL as it was.
    if (url && experiment.isString()) url = gad_appendQueryValueForKey(*url, *experiment.string(), "eids");
    return url;
}

void GADCrashReporter::reportUncaughtException(const NSException& exception) {
    auto url = reportURLForException(exception);
    if (!url) return;
    std::string text = url->absoluteString();
    auto pinger = GADPinger::sharedInstance();
    // Stored first, on this thread: the process may end before the ping leaves.
    pinger->storeRetryURLString(text, std::string(kRetryGroup));
    // Uses the same group key and text as the stored entry.
    pinger->pingWithRetryGroupKey(std::string(kRetryGroup), url, text);
}
