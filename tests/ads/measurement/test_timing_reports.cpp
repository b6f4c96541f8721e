/*
 * Durations measured on a simulated device are checked in the form they leave it, as the query of
 * a GET to /csi. A stored probability decides, when a process starts, whether it reports at all,
 * so most tests store one and relaunch before they ask for a recorder. They then start and end
 * named variables inside device blocks, and move the simulated clock between the blocks. The
 * result is read either from the URL a reporter builds or from the request that reaches a loopback
 * server. Building a report takes the completed variables out of the recorder, so what a test sees
 * depends on how many reports came before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/measurement/GADCSI.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/SlotHost.h"

namespace {

class TimingReportTest : public ::testing::Test {
protected:
    // Callers read what f wrote through captured references as soon as this returns, so f has to
    // be finished by then.
    template <class F>
    void onDevice(F&& f) {
        device.run(f);
    }
    // A process that reports (or not), with the report server on loopback.
    void sampleWith(const Value& probability) {
        // The value has to be stored before the relaunch: a process draws once, so a change made
        // later would not alter its choice.
        onDevice([&] {
            NSUserDefaults::standardUserDefaults()->setObject(probability, "/vozodo/ads/csi_reporting_probability");
        });
        device.relaunch();
        // Media time counts from the device's start; a variable starting at 0 would never be valid.
        sim.advance(1.0);
    }
    // Gives null when the process does not report or the action is empty. Within one process the
    // same action gives the same recorder, so a test may look it up again to trigger what a lookup
    // does.
    std::shared_ptr<GADCSITimeRecorder> recorder(const std::string& action = "load_ad_ios") {
        std::shared_ptr<GADCSITimeRecorder> r;
        onDevice([&] { r = GADCSI::sharedInstance()->timeRecorderForAction(action); });
        return r;
    }
    // The report's query, keys to values.
    std::map<std::string, std::string> query(const std::shared_ptr<NSURL>& url) {
        // A null URL gives an empty map, so a missing report shows up as a failed comparison and
        // not as a crash.
        std::map<std::string, std::string> q;
        if (!url) return q;
        for (const auto& [k, v] : gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, false))
            q[k] = v.stringValue();
        return q;
    }
    // Uses a fresh reporter with the shared configuration. A call has a side effect, since the
    // report empties the recorder's completed variables: a second call with nothing new completed
    // gives null.
    std::shared_ptr<NSURL> reportURL(const std::shared_ptr<GADCSITimeRecorder>& r) {
        std::shared_ptr<NSURL> url;
        onDevice([&] { url = GADCSIReporter(GADCSI::sharedInstance()->configuration()).URLForTimeRecorder(r); });
        sim.runUntilIdle();
        return url;
    }

    // Must stay declared before the device, whose initializer calls it; members are initialized in
    // the order of declaration.
    Simulator sim;
    Device& device = sim.addDevice();
};

TEST_F(TimingReportTest, TheSampleFollowsTheStoredProbability) {
    struct Case {
        Value probability;
        bool reports;
    };
    // Only probabilities that leave nothing to chance are listed, so the draw cannot make the test
    // flaky. Text is read as a number, values above 1 act like 1, and negative, NaN or unreadable
    // values act like 0.
    const Case cases[] = {
        {Value(1), true},    {Value("1.0"), true},         {Value(0), false},
        {Value("garbage"), false}, {Value(std::nan("")), false}, {Value(-3.0), false},
        {Value(1e30), true},
    };
    for (const Case& c : cases) {
        sampleWith(c.probability);
        for (int i = 0; i < 3; ++i) {
            // Each process draws once; what it drew holds for its life.
            EXPECT_EQ(recorder() != nullptr, c.reports) << c.probability.description();
            onDevice([&] { EXPECT_EQ(GADCSI::sharedInstance()->configuration()->reportingEnabled(), c.reports); });
        }
    }
    sampleWith(Value(1));
    // Sampling is on here, so the null comes from the empty action alone.
    EXPECT_EQ(recorder(""), nullptr);
}

TEST_F(TimingReportTest, AVariableOfAQuarterSecondIsReportedOnceWithTheRecordersParameters) {
    sampleWith(Value(1));
    onDevice([] { GADCSI::sharedInstance()->setGWSQueryID(std::string("q-1")); });
    auto r = recorder();
    onDevice([&] {
        r->addExperimentID("exp-2");
        // The first argument is the name that appears in the report, as in arf_ios.250; the second
        // does not appear there. Start and end are given the same pair.
        r->startTimingVariableWithNameKey("arf_ios", "arf_ios77");
    });
    sim.advance(0.25);
    onDevice([&] { r->endTimingVariableWithNameKey("arf_ios", "arf_ios77"); });
    ASSERT_EQ(recorder(), r);  // a later lookup adds the query identifier

    auto q = query(reportURL(r));
    // The whole map is compared, so an extra parameter fails as well: there is no irt because this
    // recorder was not asked for it. In e the SDK version comes first and the added experiment
    // follows. The 0.25 s advance becomes 250 ms in it.
    EXPECT_EQ(q, (std::map<std::string, std::string>{{"s", "gmob_sdk"},
                                                     {"v", "3"},
                                                     {"action", "load_ad_ios"},
                                                     {"sdkVersion", "zize-sdk-i-v7.6.0"},
                                                     {"gqi", "q-1"},
                                                     {"e", "zize-sdk-i-v7.6.0,exp-2"},
                                                     {"it", "arf_ios.250"}}));
    // Taken out by the report: the next one has nothing to send.
    EXPECT_EQ(reportURL(r), nullptr);
}

TEST_F(TimingReportTest, EndingAKeyTwiceKeepsBothAndIrtCountsFromTheRecordersStart) {
    sampleWith(Value(1));
    auto r = recorder("make_wv");
    onDevice([&] {
        r->setReportIRT(true);
        // Sets the origin for irt. The first tick ends 1.0 + 0.5 = 1.5 s later and the second at
        // 1.625 s, hence the offsets 1500 and 1625 further down.
        r->startTimeRecorder();
    });
    sim.advance(1.0);
    onDevice([&] { r->startTimingVariableWithName("tick"); });
    sim.advance(0.5);
    onDevice([&] {
        r->endTimingVariableWithName("tick");
        // Starting the name again after its end begins a second measurement beside the completed
        // one; it does not replace it.
        r->startTimingVariableWithName("tick");
    });
    sim.advance(0.125);
    std::int32_t ms = 0;
    onDevice([&] {
        // Ends the variable and returns its length in one call. For a name that is not running the
        // call returns 0, as the next check but one shows.
        ms = r->durationAfterEndTimingVariableWithName("tick");
        EXPECT_EQ(r->completedVariables().size(), 2u);
        EXPECT_EQ(r->durationAfterEndTimingVariableWithName("not running"), 0);
    });
    EXPECT_EQ(ms, 125);
    // Longer than 32 bits of milliseconds hold: clamped.
    onDevice([&] { r->startTimingVariableWithName("long"); });
    // 2.2e6 s are 2.2e9 ms, above the 2147483647 that the int32 result can hold.
    sim.advance(2.2e6);
    onDevice([&] { ms = r->durationAfterEndTimingVariableWithName("long"); });
    EXPECT_EQ(ms, 2147483647);
    // Taken out by name so that the report below carries the two ticks alone.
    onDevice([&] { r->removeCompletedVariableForKey("long"); });
    auto q = query(reportURL(r));
    std::set<std::string> items, offsets;
    // Both lists are split at the commas into sets, so the order of two entries with the same name
    // does not matter. The bound is inclusive: the last item sets comma to the size, at moves one
    // past it and the loop ends.
    for (auto* target : {&items, &offsets}) {
        std::string list = q[target == &items ? "it" : "irt"];
        for (std::size_t at = 0; at <= list.size();) {
            std::size_t comma = list.find(',', at);
            if (comma == std::string::npos) comma = list.size();
            target->insert(list.substr(at, comma - at));
            at = comma + 1;
        }
    }
    EXPECT_EQ(items, (std::set<std::string>{"tick.500", "tick.125"}));
    EXPECT_EQ(offsets, (std::set<std::string>{"tick.1500", "tick.1625"}));
    EXPECT_EQ(q.count("irt"), 1u);
}

TEST_F(TimingReportTest, VariablesThatCannotBeReportedLeaveWithTheFirstReport) {
    sampleWith(Value(1));
    auto r = recorder();
    onDevice([&] {
        r->setReportIRT(true);
        r->startTimeRecorder();
        r->startTimingVariableWithName("awr_ios");
        // Going to the background while it runs spoils it for good.
        NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationWillResignActiveNotification);
    });
    sim.advance(1.0);
    onDevice([&] {
        r->endTimingVariableWithName("awr_ios");
        struct Item {
            const char* name;
            double start, length;
        };
        // Each entry is a start and a length in seconds, put in directly to reach values the clock
        // could not produce. The recorder started at 1.0, so early, which ends at 0.25 + 0.5 =
        // 0.75, is over before that.
        const Item items[] = {
            {"nan", 1.0, std::nan("")}, {"inf", 1.0, INFINITY}, {"huge", 1.0, 1e300}, {"negative_start", -5.0, 1.0},
            {"fine", 1.0, 0.0015},      {"early", 0.25, 0.5},
        };
        for (const Item& i : items) {
            auto v = GADCSIVariableTiming::create(i.name, i.start);
            v->setLength(i.length);
            r->addCompletedVariable(v);
        }
    });
    auto q = query(reportURL(r));
    // Items come out sorted by name, not in the order they were added. The 1.5 ms of fine are
    // reported as 2, and huge is held at the largest unsigned 64-bit value. The NaN, infinite and
    // negative-start entries and the spoilt awr_ios are missing.
    EXPECT_EQ(q["it"], "early.500,fine.2,huge.18446744073709551615");
    // Ending before the recorder started counts as 0.
    EXPECT_EQ(q["irt"], "early.0,fine.2,huge.18446744073709551615");
    // The entries that were left out are gone too; had they stayed in the recorder, they would be
    // looked at again with each report.
    EXPECT_EQ(reportURL(r), nullptr);
}

TEST_F(TimingReportTest, AnEndedVariableLeavesTheNotificationCentreWhileItWaitsForItsReport) {
    sampleWith(Value(1));
    auto r = recorder();
    const std::vector<std::string> names = {"arf_ios", "nwl_ios", "awr_ios", "ttc_ios"};
    std::size_t idle = 0;
    onDevice([&] {
        auto& center = NSNotificationCenter::defaultCenter();
        // Taken as a baseline because other parts of the process may have observers of their own.
        idle = center.observerCount();
        for (const auto& name : names) r->startTimingVariableWithName(name);
        // Running, each can still be spoilt by resigning active.
        EXPECT_EQ(center.observerCount(), idle + names.size());
    });
    sim.advance(0.5);
    onDevice([&] {
        for (const auto& name : names) r->endTimingVariableWithName(name);
        EXPECT_EQ(r->completedVariables().size(), names.size());
        // Checked before any report is built, so it is the ending of a variable that removes its
        // observer, not the report.
        EXPECT_EQ(NSNotificationCenter::defaultCenter().observerCount(), idle);
        // Ended before it, so still reported.
        NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationWillResignActiveNotification);
    });
    EXPECT_EQ(query(reportURL(r))["it"], "arf_ios.500,awr_ios.500,nwl_ios.500,ttc_ios.500");
}

// Each banner load times several steps; in a process that reports timings
// none of them may stay behind in the notification centre, where nothing
// between loads would make it let go.
TEST(TimingReportLoads, BannerLoadsInAReportingProcessLeaveTheNotificationCentreAsTheyFoundIt) {
    SlotHost host;
    host.run([] {
        NSUserDefaults::standardUserDefaults()->setObject(Value(1), "/vozodo/ads/csi_reporting_probability");
    });
    // The relaunch comes after the probability is stored and before the slot is set up, so that
    // the slot belongs to the process that reports.
    host.device.relaunch();
    host.sim.advance(1);
    host.setUpSlot();
    host.serve(AdServer::standardAd("<p>ad</p>"));
    const auto centreEntries = [&] {
        std::size_t n = 0;
        host.run([&] { n = NSNotificationCenter::defaultCenter().observerCount(); });
        return n;
    };
    const auto loadOnce = [&] {
        ASSERT_TRUE(host.loadAndSettle());
        ASSERT_EQ(host.state(), 6);
        // Gives work left over from the load a second to finish before observers are counted or
        // the next load starts.
        host.sim.advance(1);
    };
    loadOnce();
    // Proves that this process does report; without timings the equal counts below would show
    // nothing.
    host.run([] { EXPECT_NE(GADCSI::sharedInstance()->timeRecorderForAction("load_ad_ios"), nullptr); });
    // The baseline is taken after one load, so observers that are registered once and stay are not
    // mistaken for a leak. Ten more loads must add none.
    const std::size_t afterFirst = centreEntries();
    for (int i = 0; i < 10; ++i) loadOnce();
    EXPECT_EQ(centreEntries(), afterFirst);
}

TEST_F(TimingReportTest, ReportsGoToTheServerWithTheUserAgent) {
    LoopbackServer server(sim, "csi.vozodo.com");
    server.route("/csi", LoopbackResponse{});
    sampleWith(Value(1));
    auto r = recorder();
    onDevice([&] {
        r->startTimingVariableWithName("ttc_ios");
        // Stamps the label with the simulated wall clock in milliseconds, which stands 1000 past
        // its start after the one-second advance in sampleWith. The other label gets an explicit
        // value and returns it unchanged.
        GADCSI::sharedInstance()->recordTimestampForLabel("native:view_create");
        GADCSI::sharedInstance()->setTimestampForLabel(1796515200123, "native:view_load");
        EXPECT_EQ(GADCSI::sharedInstance()->timestampForLabel("native:view_load"), 1796515200123);
        EXPECT_EQ(GADCSI::sharedInstance()->timestampForLabel("native:view_create"), 1796515200000 + 1000);
    });
    sim.advance(2.0);
    onDevice([&] {
        r->endTimingVariableWithName("ttc_ios");
        GADCSI::sharedInstance()->sendReport();
    });
    // The request arrives in simulated time, so the simulator runs until the server has counted
    // it, with 30 as the limit.
    ASSERT_TRUE(sim.runUntil([&] { return server.requestCount() == 1; }, 30));
    auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/csi");
    EXPECT_NE(request.target.find("it=ttc_ios.2000"), std::string::npos) << request.target;
    EXPECT_EQ(request.header("User-Agent"), "RoziriVov/1.0 (iPhone/5.1; U; CPU iPhone OS 6_1; en-US) Kivvel/1.0");
    // Sending the report also cleared the label timestamps; a label without one reads as 0.
    onDevice([&] { EXPECT_EQ(GADCSI::sharedInstance()->timestampForLabel("native:view_load"), 0); });

    // Nothing completed: no report.
    onDevice([&] { GADCSI::sharedInstance()->sendReport(); });
    // Leaves time for an unwanted request to arrive before the count is checked again.
    sim.advance(5);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(TimingReportTest, TheDeviceVersionTextComesFromTheHardwareModel) {
    struct Case {
        const char* model;
        const char* text;
    };
    // A slash goes between the letters and the digits and the comma turns into a dot, so iPad13,16
    // gives iPad/13.16. A model without digits stays as it is, and an empty one gives Unknown.
    const Case cases[] = {{"iPhone5,1", "iPhone/5.1"}, {"iPad13,16", "iPad/13.16"}, {"Watch", "Watch"}, {"", "Unknown"}};
    for (const Case& c : cases) {
        DeviceFacts facts;
        facts.hardwareModel = c.model;
        // The facts are handed over when a device is added, so each model gets a device of its own
        // beside the fixture's.
        Device& other = sim.addDevice(facts);
        other.run([&] { EXPECT_EQ(GADCSIConfiguration::deviceVersionString(), c.text) << c.model; });
    }
}

}  // namespace
