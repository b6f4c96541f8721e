#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIAlertView.h"

// Asks, now and then, for a rating in the store.
//
// Every launch counts towards the running version ("CFBundleVersion" of the
// main bundle). Once that version has been in use for more than 20 days and
// had at least 15 earlier launches, and the user has neither rated it nor
// declined, a launch with the network reachable asks the question. A new
// version starts the counting afresh.
//
// State, in the standard user defaults (the app's only state kept between
// runs besides transfer files):
//   kRatingPromptCurrentVersion       string  the version the counters belong to
//   kRatingPromptLaunchDate           double  seconds since 1970 of its first launch
//   kRatingPromptLaunchCount          integer its launches
//   kRatingPromptRatedCurrentVersion  bool    the user chose to rate it
//   kRatingPromptDeclinedToRate       bool    the user declined
//
// The bookkeeping runs as background work so that it never holds up the
// launch; the question is put on the main thread. One instance is made per
// launch and lives until the user answers (or the process ends).
class RatingPrompt : public NSObject, public UIAlertViewDelegate {
public:
    std::string className() const override { return "RatingPrompt"; }

    static inline const std::string kCurrentVersionKey = "kRatingPromptCurrentVersion";
    static inline const std::string kLaunchDateKey = "kRatingPromptLaunchDate";
    static inline const std::string kLaunchCountKey = "kRatingPromptLaunchCount";
    static inline const std::string kRatedCurrentVersionKey = "kRatingPromptRatedCurrentVersion";
    static inline const std::string kDeclinedToRateKey = "kRatingPromptDeclinedToRate";

    // Time in use (strictly more than this) and earlier launches (at least
    // this many) before the question is asked.
    static constexpr double kSecondsUntilPrompt = 20 * 86400.0;
    static constexpr long kLaunchesUntilPrompt = 15;

    static inline const std::string kAppName = "Kivvel";
    static inline const std::string kStoreHost = "apps.store.example";
    static constexpr int kStoreAppID = 591742863;

    // Buttons of the question.
    enum : long { kButtonNoThanks = 0, kButtonRate = 1, kButtonRemindLater = 2 };

    // Called once per launch, on the main thread: counts the launch in the
    // background and, when the time has come, asks.
    static void appLaunched();

    // The bookkeeping of one launch (background work).
    void _appLaunched();
    // True when the device reaches the internet without first having to
    // bring up a connection, or over a transient connection.
    bool connectedToNetwork();
    // Puts the question on screen (main thread).
    void showPrompt();

    // The user's answer.
    bool alertViewClickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alertView, long buttonIndex) override;

    static std::string promptTitle();
    static std::string promptMessage();
    // The store's page of reviews for this app, newest version only.
    static std::string storeReviewURL();
};
