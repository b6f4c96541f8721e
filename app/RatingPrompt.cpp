#include "app/RatingPrompt.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Device.h"
#include "platform/systemconfiguration/SCNetworkReachability.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Prompts on screen waiting for an answer. The alert holds its delegate
// weakly, so something must keep the prompt alive until the answer; holding
// it in the process means an unanswered prompt goes away with the app.
struct PendingRatingPrompts {
    std::vector<std::shared_ptr<RatingPrompt>> prompts;
};

PendingRatingPrompts& pending() {
    return *Device::require("RatingPrompt").shared<PendingRatingPrompts>();
}

const char* const kReviewURLTemplate =
    "https://%HOST%/WebObjects/MZStore.woa/wa/viewContentsUserReviews?"
    "id=APP_ID&onlyLatestVersion=true&pageNumber=0&sortOrdering=1&type=Purple+Software";

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

void RatingPrompt::appLaunched() {
    auto prompt = std::make_shared<RatingPrompt>();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [prompt] { prompt->_appLaunched(); });
}

void RatingPrompt::_appLaunched() {
    const auto& defaults = NSUserDefaults::standardUserDefaults();
    const std::string version = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion").stringValue();

    if (defaults->objectForKey(kCurrentVersionKey).isNull()) defaults->setObject(Value(version), kCurrentVersionKey);
    const std::string trackedVersion = defaults->stringForKey(kCurrentVersionKey);
    const double now = timeIntervalSince1970(dateNow());

    if (trackedVersion == version) {
        double launchDate = defaults->doubleForKey(kLaunchDateKey);
        if (launchDate == 0) {
            launchDate = now;
            defaults->setDouble(launchDate, kLaunchDateKey);
        }
        const double elapsed = now - launchDate;
        // The launches before this one decide; this one counts from the next.
        const std::int64_t count = defaults->integerForKey(kLaunchCountKey);
        defaults->setInteger(count + 1, kLaunchCountKey);

        if (elapsed > kSecondsUntilPrompt && count >= kLaunchesUntilPrompt &&
            !defaults->boolForKey(kDeclinedToRateKey) && !defaults->boolForKey(kRatedCurrentVersionKey) &&
            connectedToNetwork()) {
            auto strongSelf = self<RatingPrompt>();
            dispatch_async(dispatch_get_main_queue(), [strongSelf] { strongSelf->showPrompt(); });
        }
    } else {
        // An update: the new version earns its own question.
        defaults->setObject(Value(version), kCurrentVersionKey);
        defaults->setDouble(now, kLaunchDateKey);
        defaults->setInteger(1, kLaunchCountKey);
        defaults->setBool(false, kRatedCurrentVersionKey);
        defaults->setBool(false, kDeclinedToRateKey);
    }
    defaults->synchronize();
}

bool RatingPrompt::connectedToNetwork() {
    // The zero address stands for "the internet at large".
    sockaddr_in zeroAddress{};
    zeroAddress.sin_family = AF_INET;
    auto reachability =
        SCNetworkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&zeroAddress), sizeof zeroAddress);
    SCNetworkReachabilityFlags flags = 0;
    if (!SCNetworkReachabilityGetFlags(reachability, &flags)) return false;

    // No probe request to a web page: its answer would go unread and making
    // a connection object cannot fail for a well-formed address, so it could
    // not change the result.
    const bool reachable = (flags & kSCNetworkReachabilityFlagsReachable) != 0;
    const bool needsConnection = (flags & kSCNetworkReachabilityFlagsConnectionRequired) != 0;
    const bool transient = (flags & kSCNetworkReachabilityFlagsTransientConnection) != 0;
    return (reachable && !needsConnection) || transient;
}

void RatingPrompt::showPrompt() {
    auto strongSelf = self<RatingPrompt>();
    pending().prompts.push_back(strongSelf);
    auto alert = std::make_shared<UIAlertView>(promptTitle(), promptMessage(), strongSelf, "No, Thanks",
                                               std::vector<std::string>{"Rate it!", "Remind me later"});
    alert->show();
}

bool RatingPrompt::alertViewClickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long buttonIndex) {
    auto strongSelf = self<RatingPrompt>();
    const auto& defaults = NSUserDefaults::standardUserDefaults();
    switch (buttonIndex) {
        case kButtonNoThanks:
            defaults->setBool(true, kDeclinedToRateKey);
            break;
        case kButtonRate:
            UIApplication::sharedApplication()->openURL(NSURL::URLWithString(storeReviewURL()));
            defaults->setBool(true, kRatedCurrentVersionKey);
            break;
        default:
            // "Remind me later": nothing changes, so the next qualifying
            // launch asks again.
            break;
    }
    defaults->synchronize();
    // Answered: the prompt may go. The alert's later dismissal callbacks find
    // no delegate rather than a dead one.
    std::erase(pending().prompts, strongSelf);
    return true;
}

std::string RatingPrompt::promptTitle() { return kAppName; }

std::string RatingPrompt::promptMessage() {
    return "If you enjoy using " + kAppName +
           ", would you mind taking a moment to rate it? It won't take more than a minute. Thanks for your support!";
}

std::string RatingPrompt::storeReviewURL() {
    std::string url = kReviewURLTemplate;
    replaceAll(url, "%HOST%", kStoreHost);
    replaceAll(url, "APP_ID", std::to_string(kStoreAppID));
    return url;
}
