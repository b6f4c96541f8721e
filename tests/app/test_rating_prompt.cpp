/*
 * Runs the rating prompt through whole app lives on a simulated phone and checks when it asks,
 * what it stores and what each answer leads to. A launch restarts the app, calls appLaunched and
 * lets the queued work finish; only then can stored values and alerts be read. Time between
 * launches passes on the simulated clock. The table tests build a new simulator for each case, so
 * no count, date or answer carries over, while the other tests follow one phone through its
 * history.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RatingPrompt.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"
#include "platform/systemconfiguration/SCNetworkReachability.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"

namespace {

constexpr double kDay = 86400;
// Compared as a whole string with the URL the app opened, so the order of the query parameters
// matters too.
const std::string kReviewURL =
    "https://apps.store.example/WebObjects/MZStore.woa/wa/viewContentsUserReviews?"
    "id=591742863&onlyLatestVersion=true&pageNumber=0&sortOrdering=1&type=Purple+Software";

// Each launch() is a fresh run of the app on the same phone: user defaults
// come back from disk, everything else starts anew.
class RatingPromptTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& phone = sim.addDevice();

    // The order is fixed: restart, launch, then run the queues dry. The counting happens in the
    // background, so without the last step the counters and the alert would not be there yet.
    void launch() {
        phone.relaunch();
        phone.run([] { RatingPrompt::appLaunched(); });
        sim.runUntilIdle();
    }
    void launchTimes(int n) {
        for (int i = 0; i < n; ++i) launch();
    }

    // The shared defaults are reached without naming a phone, so the lookup has to run inside
    // phone.run. A key that was never written gives a null Value.
    Value stored(const std::string& key) {
        Value v;
        phone.run([&] { v = NSUserDefaults::standardUserDefaults()->objectForKey(key); });
        return v;
    }
    std::int64_t launchCount() { return stored(RatingPrompt::kLaunchCountKey).integerValue(); }
    bool rated() { return stored(RatingPrompt::kRatedCurrentVersionKey).boolValue(); }
    bool declined() { return stored(RatingPrompt::kDeclinedToRateKey).boolValue(); }

    std::vector<std::shared_ptr<UIAlertView>> visibleAlerts() {
        std::vector<std::shared_ptr<UIAlertView>> alerts;
        phone.run([&] { alerts = UIAlertView::visibleAlerts(); });
        return alerts;
    }
    // Returns null when no alert is up. More than one is reported as a failure here, but the test
    // continues with the last one.
    std::shared_ptr<UIAlertView> prompt() {
        auto alerts = visibleAlerts();
        EXPECT_LE(alerts.size(), 1u);
        return alerts.empty() ? nullptr : alerts.back();
    }
    // Copies the URLs out as text, so they can be compared after the run block has ended.
    std::vector<std::string> openedURLs() {
        std::vector<std::string> urls;
        phone.run([&] {
            for (const auto& url : UIApplication::sharedApplication()->openedURLs()) {
                urls.push_back(url->absoluteString());
            }
        });
        return urls;
    }

    // Brings the phone to a launch that asks: the first launch, 15 more on
    // the same day, then 21 days later one more.
    void launchUntilAsked() {
        // Makes 15 launches on the first day; the one after the 21 days is the 16th, which is the
        // first that may ask.
        launchTimes(15);
        sim.advance(21 * kDay);
        launch();
        ASSERT_NE(prompt(), nullptr);
    }
};

TEST_F(RatingPromptTest, FirstLaunchStartsTheCountersWithoutHoldingUpTheLaunch) {
    // Read before the launch, to be compared with the stored first-launch date.
    const double start = sim.scheduler().wallClock();
    // Does without launch(), which would also run the background work and hide the moment being
    // checked.
    phone.run([] { RatingPrompt::appLaunched(); });
    // Counting is background work: nothing is stored yet when the launch returns.
    EXPECT_TRUE(stored(RatingPrompt::kLaunchCountKey).isNull());
    sim.runUntilIdle();

    EXPECT_EQ(stored(RatingPrompt::kCurrentVersionKey), Value("1.0"));
    const Value date = stored(RatingPrompt::kLaunchDateKey);
    // The date is kept as a number of seconds in a double and the count as an integer; the types
    // are checked as well as the values.
    EXPECT_EQ(date.type(), Value::Type::Double);
    EXPECT_DOUBLE_EQ(date.doubleValue(), start);
    EXPECT_EQ(stored(RatingPrompt::kLaunchCountKey).type(), Value::Type::Int);
    EXPECT_EQ(launchCount(), 1);
    EXPECT_EQ(prompt(), nullptr);
    // Nobody asked about the network: the conditions before it did not hold.
    EXPECT_TRUE(SCNetworkReachabilityDriver::queries(phone).empty());

    // Later launches count on, and the first launch's date stays.
    sim.advance(3 * kDay);
    launchTimes(2);
    // One first launch and two later ones make 3, while the date still equals the start three days
    // before.
    EXPECT_EQ(launchCount(), 3);
    EXPECT_DOUBLE_EQ(stored(RatingPrompt::kLaunchDateKey).doubleValue(), start);
}

TEST_F(RatingPromptTest, AsksOnlyAfterEnoughDaysAndLaunchesWithTheNetworkUp) {
    using F = SCNetworkReachabilityFlags;
    const F reachable = kSCNetworkReachabilityFlagsReachable;
    const F needsConnection = reachable | kSCNetworkReachabilityFlagsConnectionRequired;
    // The three masks build on one another. Reachable alone is enough, an added required
    // connection blocks the question, and the transient flag on top of that allows it again.
    const F transient = needsConnection | kSCNetworkReachabilityFlagsTransientConnection;
    struct Case {
        const char* what;
        int earlierLaunches;  // launches of this version before the one that may ask
        double secondsInUse;  // since the first of them
        // Flags of 0 are an answer, namely unreachable, whereas nullopt stands for a query that
        // yields no flags. Neither leads to a question.
        std::optional<F> network;  // nullopt: the system cannot tell
        bool asks;
    };
    const Case cases[] = {
        {"15 earlier launches, 20 days and a second", 15, 20 * kDay + 1, reachable, true},
        {"exactly 20 days is not more than 20 days", 15, 20 * kDay, reachable, false},
        {"the 15th launch is not enough", 14, 60 * kDay, reachable, false},
        {"many launches on the first day", 40, 1 * kDay, reachable, false},
        {"cellular counts", 15, 30 * kDay, reachable | kSCNetworkReachabilityFlagsIsWWAN, true},
        {"offline", 15, 30 * kDay, F{0}, false},
        {"a connection would have to be made first", 15, 30 * kDay, needsConnection, false},
        {"a transient connection counts", 15, 30 * kDay, transient, true},
        {"reachability unknown", 15, 30 * kDay, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Hides the fixture's simulator on purpose: a shared phone would carry its launch count
        // and first date into the next case.
        Simulator world;
        Device& device = world.addDevice();
        auto launch = [&] {
            device.relaunch();
            device.run([] { RatingPrompt::appLaunched(); });
            world.runUntilIdle();
        };
        for (int i = 0; i < c.earlierLaunches; ++i) launch();
        // The clock moves only after the earlier launches. The case of exactly 20 days relies on
        // those launches taking no simulated time, or it would tip over the limit.
        world.advance(c.secondsInUse);
        // Set just before the launch under test, so the earlier launches run with the phone's
        // initial network state.
        if (c.network) {
            SCNetworkReachabilityDriver::setFlags(device, *c.network);
        } else {
            SCNetworkReachabilityDriver::setFlagsUnavailable(device);
        }
        launch();

        std::vector<std::shared_ptr<UIAlertView>> alerts;
        std::int64_t count = 0;
        device.run([&] {
            alerts = UIAlertView::visibleAlerts();
            count = NSUserDefaults::standardUserDefaults()->integerForKey(RatingPrompt::kLaunchCountKey);
        });
        EXPECT_EQ(alerts.size(), c.asks ? 1u : 0u);
        // The launch counts whatever the outcome.
        EXPECT_EQ(count, c.earlierLaunches + 1);
        // The network is asked about (the zero address, "anywhere") only once
        // time and launches are enough.
        const bool due = c.earlierLaunches >= 15 && c.secondsInUse > 20 * kDay;
        EXPECT_EQ(SCNetworkReachabilityDriver::queries(device),
                  due ? std::vector<std::string>{"address:0.0.0.0"} : std::vector<std::string>{});
    }
}

TEST_F(RatingPromptTest, TheQuestionAndItsButtons) {
    // A failed ASSERT in the helper returns only from the helper. The macro makes the test stop as
    // well, before it works with a missing alert.
    ASSERT_NO_FATAL_FAILURE(launchUntilAsked());
    auto alert = prompt();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Kivvel");
    EXPECT_EQ(alert->message(),
              "If you enjoy using Kivvel, would you mind taking a moment to rate it? It won't take more than a "
              "minute. Thanks for your support!");
    // The order fixes the button indices 0, 1 and 2 that the answers are tapped by.
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"No, Thanks", "Rate it!", "Remind me later"}));
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_NE(std::dynamic_pointer_cast<RatingPrompt>(alert->delegate()), nullptr);
}

TEST_F(RatingPromptTest, EachAnswerIsKeptAsItShouldBe) {
    struct Case {
        const char* what;
        // Tapped by index for 0 and up; a negative value takes the path of simulateSystemCancel
        // instead.
        long button;  // -1: the system cancels the alert
        bool rated;
        bool declined;
        std::vector<std::string> opened;
    };
    const std::vector<Case> cases = {
        {"No, Thanks", 0, false, true, {}},
        {"Rate it!", 1, true, false, {kReviewURL}},
        {"Remind me later", 2, false, false, {}},
        // A system cancel taps the cancel button, which is "No, Thanks".
        {"system cancel", -1, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Simulator world;
        Device& device = world.addDevice();
        auto launch = [&] {
            device.relaunch();
            device.run([] { RatingPrompt::appLaunched(); });
            world.runUntilIdle();
        };
        auto visible = [&] {
            std::vector<std::shared_ptr<UIAlertView>> alerts;
            device.run([&] { alerts = UIAlertView::visibleAlerts(); });
            return alerts;
        };
        for (int i = 0; i < 15; ++i) launch();
        world.advance(21 * kDay);
        // The 16th launch, 21 days after the first, so both limits are passed and the question is
        // up.
        launch();
        auto alerts = visible();
        ASSERT_EQ(alerts.size(), 1u);
        // Weak, so that watching the prompt does not keep it alive.
        std::weak_ptr<UIAlertViewDelegate> answeredPrompt = alerts[0]->delegate();
        // Without this check the expired() test further down would also pass for an alert that
        // never had a delegate.
        ASSERT_FALSE(answeredPrompt.expired());

        device.run([&] {
            if (c.button < 0) {
                EXPECT_TRUE(alerts[0]->simulateSystemCancel());
            } else {
                EXPECT_TRUE(alerts[0]->simulateTapButtonAtIndex(c.button));
            }
        });
        // Drops the test's own references to the alert, so nothing held here can prolong its life
        // or that of its delegate.
        alerts.clear();
        world.advance(1);  // the dismissal finishes

        std::vector<std::string> opened;
        device.run([&] {
            const auto& defaults = NSUserDefaults::standardUserDefaults();
            EXPECT_EQ(defaults->boolForKey(RatingPrompt::kRatedCurrentVersionKey), c.rated);
            EXPECT_EQ(defaults->boolForKey(RatingPrompt::kDeclinedToRateKey), c.declined);
            // Read before the restart below, which begins the app anew.
            for (const auto& url : UIApplication::sharedApplication()->openedURLs()) {
                opened.push_back(url->absoluteString());
            }
        });
        EXPECT_EQ(opened, c.opened);
        EXPECT_TRUE(visible().empty());
        // Once answered the prompt is gone; the alert's dismissal did not need it.
        EXPECT_TRUE(answeredPrompt.expired());

        // The answer survives a restart: only "Remind me later" asks again.
        launch();
        // Reads as (rated or declined) ? 0 : 1. After "Remind me later" neither flag is set, and
        // the count and days are still past their limits, so this 17th launch asks at once.
        EXPECT_EQ(visible().size(), c.rated || c.declined ? 0u : 1u);
    }
}

TEST_F(RatingPromptTest, AnUnansweredQuestionReturnsAtTheNextLaunch) {
    ASSERT_NO_FATAL_FAILURE(launchUntilAsked());
    // The app is quit with the question open: nothing was stored.
    launch();
    EXPECT_NE(prompt(), nullptr);
    EXPECT_FALSE(rated());
    EXPECT_FALSE(declined());
    // The 16 launches of launchUntilAsked and the one after the app was quit.
    EXPECT_EQ(launchCount(), 17);
}

TEST_F(RatingPromptTest, WithoutNetworkTheQuestionWaitsForALaunchWithIt) {
    launchTimes(15);
    sim.advance(25 * kDay);
    // Belongs to the phone and not to one run of the app, so it holds for all three launches that
    // follow.
    SCNetworkReachabilityDriver::setOffline(phone);
    launchTimes(3);
    EXPECT_EQ(prompt(), nullptr);
    // Launches without a network still count: 15 + 3. The question is put off, not earned again.
    EXPECT_EQ(launchCount(), 18);

    SCNetworkReachabilityDriver::setWiFi(phone);
    launch();
    EXPECT_NE(prompt(), nullptr);
    EXPECT_EQ(launchCount(), 19);
}

// Whether the old version's question was declined or rated, that version
// stays quiet; an update starts afresh and earns its own question.
class RatingPromptNewVersionTest : public RatingPromptTest, public ::testing::WithParamInterface<long> {};

TEST_P(RatingPromptNewVersionTest, StartsAfreshAndEarnsItsOwnQuestion) {
    // The parameter is the index of the button to tap. With only two answers in use, not rated
    // means declined in the checks below.
    const bool rates = GetParam() == RatingPrompt::kButtonRate;
    ASSERT_NO_FATAL_FAILURE(launchUntilAsked());
    auto alert = prompt();
    phone.run([&] { EXPECT_TRUE(alert->simulateTapButtonAtIndex(GetParam())); });
    alert.reset();
    EXPECT_EQ(openedURLs(), rates ? std::vector<std::string>{kReviewURL} : std::vector<std::string>{});
    // Gives the alert's dismissal time to finish before the app is restarted.
    sim.advance(1);
    launch();
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(rated(), rates);
    EXPECT_EQ(declined(), !rates);
    // Counting goes on after an answer: 16 launches up to the question and one since.
    EXPECT_EQ(launchCount(), 17);
    sim.advance(30 * kDay);
    // Far more days and launches than the limits ask for, so only the stored answer can be what
    // keeps the prompt away.
    launchTimes(20);
    EXPECT_EQ(prompt(), nullptr) << "answered for this version";

    sim.advance(5 * kDay);
    // Taken right before the first launch of the update, since that launch, not the original
    // install, has to become the new start date.
    const double updatedAt = sim.scheduler().wallClock();
    // Changes the version alone. The user defaults of 1.0 stay on the phone, so the next launch
    // finds a stored version that differs from the running one.
    phone.mutableFacts().bundleVersion = "1.1";
    launch();
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(stored(RatingPrompt::kCurrentVersionKey), Value("1.1"));
    EXPECT_DOUBLE_EQ(stored(RatingPrompt::kLaunchDateKey).doubleValue(), updatedAt);
    EXPECT_EQ(launchCount(), 1);
    // Both flags are cleared with the counters; either one left set would silence the new version
    // too.
    EXPECT_FALSE(declined());
    EXPECT_FALSE(rated());

    // The old version's days and launches do not carry over.
    launchTimes(13);
    // The launch at the update and the 13 above make 14. The next is the 15th, with enough days
    // but one launch short; the 16th, on the same day, asks.
    sim.advance(21 * kDay);
    launch();
    EXPECT_EQ(prompt(), nullptr) << "the 15th launch of 1.1";
    launch();
    EXPECT_NE(prompt(), nullptr);
}

// Only the two final answers are used. "Remind me later" stores neither flag, so the silence
// expected within the same version would not hold for it.
INSTANTIATE_TEST_SUITE_P(Answers, RatingPromptNewVersionTest,
                         ::testing::Values(RatingPrompt::kButtonNoThanks, RatingPrompt::kButtonRate),
                         [](const ::testing::TestParamInfo<long>& info) {
                             // Becomes the last part of the test's name. GoogleTest wants these
                             // names unique and made of letters and digits, so the button titles
                             // themselves would not do.
                             return info.param == RatingPrompt::kButtonRate ? "Rated" : "Declined";
                         });

}  // namespace
