/*
 * Exercises the pinger in three roles: sending a single URL, keeping failed URLs in user defaults,
 * and resending them in timed passes. A group in user defaults maps each URL to an entry with its
 * remaining tries, and a separate list names the groups a pass visits. The tests write settings
 * and damaged entries straight into those defaults, then judge the outcome from the stored counts
 * and the server's log. Passes run on the pinger's lockQueue, which is also what orders them
 * against stores from other queues.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ads/measurement/GADPinger.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/sim/Simulator.h"

namespace {

// Names a retry group and is at the same time the user-defaults key under which that group's
// dictionary lies.
const std::string kGroup = "/vozodo/ads/crash_reporting";

class GADPingerTest : public ::testing::Test {
protected:
    GADPingerTest() {
        LoopbackResponse noContent;
        noContent.status = 204;
        server.route("/204", noContent);
        LoopbackResponse missing;
        missing.status = 404;
        server.route("/404", missing);
        // Requests to this route get no answer until releaseHeld, which keeps a ping in flight for
        // as long as a test needs it.
        LoopbackResponse held;
        held.hold = true;
        server.route("/held", held);
        server.route("/200", LoopbackResponse{});
        LoopbackResponse longAnswer;
        // One byte over the limit for collected bodies, and chunked, so the length is not
        // announced in the headers.
        longAnswer.generatedLength = NSURLConnection::kMaxCollectedBodyLength + 1;
        longAnswer.chunked = true;
        server.route("/long", longAnswer);
    }
    // The destructor body runs before the members are destroyed, so the server still exists when
    // the held answers are let go.
    ~GADPingerTest() override { server.releaseHeld(); }

    std::shared_ptr<NSUserDefaults> defaults() { return device.userDefaults(); }
    std::shared_ptr<GADPinger> pinger() {
        // The shared instance is asked for within the device's process, and fetched again after a
        // relaunch instead of being kept across it.
        std::shared_ptr<GADPinger> p;
        device.run([&] { p = GADPinger::sharedInstance(); });
        return p;
    }
    Value group(const std::string& key = kGroup) { return defaults()->objectForKey(key); }
    // Reads the remaining tries by way of group, URL and retry_count. Whether an entry exists at
    // all is checked on the group's dictionary, because 0 is also a valid stored count.
    long count(const std::string& retryURL) {
        return static_cast<long>(group()[retryURL]["/vozodo/ads/retry_count"].integerValue());
    }
    // Compares paths without their query, so "/404?crash=1" would count as "/404".
    std::size_t sent(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == path;
        return n;
    }

    Simulator sim;
    Device& device = sim.addDevice();
    LoopbackServer server{sim};
};

TEST_F(GADPingerTest, PingsReportSuccessOnlyForA2xxAnswerAndOnlyWithQueueAndBlock) {
    struct Case {
        std::string url;
        bool withQueue;
        // An empty optional means the block must not be called at all, which differs from being
        // called with false.
        std::optional<bool> reported;
        std::size_t requests;
    };
    // An empty or malformed URL and an unknown host all report false without reaching the server.
    // Leaving out the queue suppresses the report but not the ping, as the last case shows with
    // its one request.
    std::vector<Case> cases = {
        {"", true, false, 0},
        {"", false, std::nullopt, 0},
        {"not a url", true, false, 0},
        {server.url("/204"), true, true, 1},
        // The body is dropped as it comes, so no bound on gathered bodies applies.
        {server.url("/long"), true, true, 1},
        {server.url("/404"), true, false, 1},
        {"http://nowhere.test/x", true, false, 0},
        {server.url("/204"), false, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + (c.withQueue ? " with queue" : " without queue"));
        server.clearLog();
        std::optional<bool> reported;
        bool onMain = false;
        device.run([&] {
            GADPinger::sharedInstance()->pingURLString(c.url, c.withQueue ? dispatch_get_main_queue() : nullptr,
                                                       [&](bool ok) {
                                                           reported = ok;
                                                           onMain = isMainThread();
                                                       });
        });
        // Cases without a report use up the full 5 seconds here. Draining the simulator afterwards
        // lets a late callback show itself while the locals it refers to still exist.
        sim.runUntil([&] { return reported.has_value(); }, 5);
        sim.runUntilIdle();
        EXPECT_EQ(reported, c.reported);
        EXPECT_TRUE(!reported || onMain);
        EXPECT_EQ(server.requestCount(), c.requests);
    }
}

TEST_F(GADPingerTest, TheRetryStoreKeepsOneEntryPerURLUpToTheMaximum) {
    struct Case {
        std::optional<long> maximum;
        std::vector<std::string> stored;
        std::size_t kept;
    };
    // Storing "a" twice takes one slot, so the first case keeps 2. With a maximum of 2 the third
    // URL finds no room, with 0 nothing is kept, and -1 does not limit the four URLs.
    std::vector<Case> cases = {
        {std::nullopt, {"a", "a", "b"}, 2},
        {2, {"a", "b", "c"}, 2},
        {0, {"a"}, 0},
        {-1, {"a", "b", "c", "d"}, 4},
    };
    for (const auto& c : cases) {
        // The 10 only labels the trace of the case without a setting; no case stores that many
        // URLs.
        SCOPED_TRACE(c.maximum ? *c.maximum : 10);
        device.relaunch();
        // User defaults outlive the relaunch, so what the previous case left there has to be
        // removed by hand.
        defaults()->removeObjectForKey(kGroup);
        defaults()->removeObjectForKey("/vozodo/ads/retry_group_keys");
        if (c.maximum) {
            defaults()->setInteger(*c.maximum, "/vozodo/ads/maximum_retry_url_count");
        } else {
            defaults()->removeObjectForKey("/vozodo/ads/maximum_retry_url_count");
        }
        // Settings are written before the pinger is first fetched in this process, so the result
        // does not depend on when it reads them.
        defaults()->setInteger(5, "/vozodo/ads/url_time_to_live");
        auto p = pinger();
        device.run([&] {
            for (const auto& s : c.stored) p->storeRetryURLString(s, kGroup);
            // A store that lacks the URL or the group must change nothing: neither the entry count
            // nor the list of groups may grow.
            p->storeRetryURLString(std::nullopt, kGroup);
            p->storeRetryURLString("x", std::nullopt);
        });
        // The group is listed once despite repeated stores, and also when a maximum of 0 kept its
        // only URL out.
        EXPECT_EQ(defaults()->objectForKey("/vozodo/ads/retry_group_keys"), Value(Array{Value(kGroup)}));
        EXPECT_EQ(group().count(), c.kept);
        EXPECT_TRUE(c.kept == 0 || count("a") == 5);
    }
}

TEST_F(GADPingerTest, RetryPassesSendStoredEntriesUntilTheirCountRunsOut) {
    const std::string failing = server.url("/404"), inFlight = server.url("/held"), good = server.url("/200");
    // A number in the list and a key that holds text instead of a group must be passed over
    // without stopping the pass from handling the real group.
    defaults()->setObject(Value(Array{Value(kGroup), Value(7), Value("/vozodo/ads/not-a-group")}),
                          "/vozodo/ads/retry_group_keys");
    defaults()->setObject(Value("text"), "/vozodo/ads/not-a-group");
    auto p = pinger();
    device.run([&] {
        p->storeRetryURLString(failing, kGroup);
        p->storeRetryURLString(good, kGroup);
        // The ping goes out before the same URL is stored, so the passes find an entry whose
        // request is still unanswered.
        p->pingURLString(inFlight, nullptr, nullptr);
        p->storeRetryURLString(inFlight, kGroup);
    });
    // Stored values are changed by copying the dictionary, editing the copy and writing it back.
    // The number stands where an entry dictionary belongs, and a pass must drop it.
    Dictionary withJunk = *group().dictionary();
    withJunk["junk"] = Value(3);
    defaults()->setObject(Value(withJunk), kGroup);
    // The passes may begin only once the held request has reached the server; otherwise the
    // in-flight case would not be set up.
    ASSERT_TRUE(sim.runUntil([&] { return server.heldCount() == 1; }, 5));

    auto pass = [&] {
        device.run([&] { dispatch_async(p->lockQueue(), [&] { p->pingRetryURLs(); }); });
        // The condition is never true, so this runs for the full second and gives the answers time
        // to arrive.
        sim.runUntil([&] { return false; }, 1);
    };
    pass();
    EXPECT_EQ(count(failing), 2);
    EXPECT_EQ(count(inFlight), 3);  // its ping is in flight: untouched, not sent again
    EXPECT_EQ(sent("/held"), 1u);
    EXPECT_FALSE(group().dictionary()->count(good));  // sent and answered: removed
    EXPECT_FALSE(group().dictionary()->count("junk"));
    pass();
    pass();
    // Each send takes one try: 3 became 2 in the first pass, then 1 and 0. The entry stays at 0
    // until the fourth pass removes it without sending, so the server sees three requests in
    // total.
    EXPECT_EQ(count(failing), 0);
    EXPECT_EQ(sent("/404"), 3u);
    pass();
    EXPECT_FALSE(group().dictionary()->count(failing));
    EXPECT_EQ(sent("/404"), 3u);
}

TEST_F(GADPingerTest, StartRunsAnEarlyPassThenOnePerInterval) {
    struct Case {
        std::optional<std::string> interval, first;
        std::vector<double> passesAt;
    };
    // Regular passes fall on multiples of the interval, counted from start, and the early one
    // comes before them. An early time of 30 equal to the interval adds no extra pass, and one of
    // 90 is dropped because the regular pass at 60 comes first. Text that is not a number, like
    // "abc", falls back to 60.
    std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {3, 60, 120}},
        {"30", "30", {30, 60, 90, 120}},
        {"0", "90", {60, 120}},  // a zero interval counts as absent
        {"abc", "1.5", {1.5, 60, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval.value_or("default"));
        device.relaunch();
        defaults()->removeObjectForKey(kGroup);
        for (auto [key, value] : {std::pair{"/vozodo/ads/ping_interval", c.interval},
                                  std::pair{"/vozodo/ads/first_ping_interval", c.first}}) {
            if (value) {
                defaults()->setObject(Value(*value), key);
            } else {
                defaults()->removeObjectForKey(key);
            }
        }
        // An entry that never succeeds and never runs out shows each pass.
        defaults()->setInteger(1000, "/vozodo/ads/url_time_to_live");
        auto p = pinger();
        device.run([&] {
            p->storeRetryURLString(server.url("/404"), kGroup);
            p->start();
        });
        double t0 = sim.now();
        std::vector<double> passes;
        long last = count(server.url("/404"));
        // 240 steps of 0.5 cover 120 seconds, and the expected times are all multiples of 0.5. A
        // pass shows up as a changed count at the end of its step.
        for (int step = 1; step <= 240; ++step) {
            sim.advance(0.5);
            long now = count(server.url("/404"));
            if (now != last) passes.push_back(sim.now() - t0);
            last = now;
        }
        EXPECT_EQ(passes, c.passesAt);
    }
}

TEST_F(GADPingerTest, AStoreFromAnotherQueueWaitsForThePassAndSurvivesARelaunch) {
    // The query keeps the two entries apart in the store while both still hit the failing /404
    // route.
    const std::string report = server.url("/404") + "?crash=1";
    auto p = pinger();
    device.run([&] {
        p->storeRetryURLString(server.url("/404") + "?old=1", kGroup);
        auto crashing = dispatch_queue_create("crashing-thread");
        dispatch_async(crashing, [&] {
            // A pass is due on the pinger's queue while this thread stores.
            dispatch_async(p->lockQueue(), [&] { p->pingRetryURLs(); });
            p->storeRetryURLString(report, kGroup);
            // Stored before the call returns, with its full count: the pass
            // queued earlier has run and written its group first.
            EXPECT_EQ(count(report), 3);
        });
    });
    sim.runUntilIdle();
    EXPECT_EQ(count(report), 3);
    // The pass ran while only this entry was stored, so it lost one try and the new report lost
    // none.
    EXPECT_EQ(count(server.url("/404") + "?old=1"), 2);

    device.relaunch();
    server.clearLog();
    device.run([&] { GADPinger::sharedInstance()->start(); });
    // Long enough for the early pass at 3 seconds and far short of the regular one at 60, so one
    // try is used and the count goes from 3 to 2.
    sim.advance(3.5);
    bool sentAgain = false;
    for (const auto& r : server.requests()) sentAgain |= r.target == "/404?crash=1";
    EXPECT_TRUE(sentAgain);
    EXPECT_EQ(count(report), 2);
}

}  // namespace
