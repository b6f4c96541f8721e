/*
 * Raises uncaught exceptions on a simulated device and checks the report that reaches a loopback
 * server. The fixture installs a host handler first and the library's reporting second, so one
 * raise can show up in two places: the reason in hostHandled and a request in the server's log.
 * sentReport waits for that request and decodes its query, while stored reads the retry group that
 * user defaults keep between processes. Library calls run inside onDevice; the tests advance
 * simulated time outside it, which gives queued sends and retries the chance to run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADMobileAds.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/measurement/GADCrashReporter.h"
#include "ads/measurement/GADPinger.h"
#include "platform/foundation/NSException.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/sim/Simulator.h"

// Library code as the call stack shows it: exported, so its frames have names.
struct GADCrashWitness {
    // noinline keeps this call as a frame of its own; inlined into the test body, its name could
    // not appear in exclc or excst.
    __attribute__((noinline)) static NSException make(const std::string& reason);
    __attribute__((noinline)) static NSException deep(int depth);
};
NSException GADCrashWitness::make(const std::string& reason) { return NSException("NSRangeException", reason); }
NSException GADCrashWitness::deep(int depth) {
    // The exception is created at the innermost call, so deep(40) has 41 frames of this function
    // on the stack at that point.
    if (depth == 0) return NSException("NSGenericException", "deep");
    NSException e = deep(depth - 1);
    asm volatile("");  // keeps the recursion from becoming a loop
    return e;
}

namespace {

LoopbackResponse answer(int status) {
    LoopbackResponse r;
    r.status = status;
    return r;
}

// A host whose own uncaught-exception handler was installed before the library's.
class CrashReportingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A 204 counts as delivered, so reports leave no retry entry unless a test routes the same
        // path to a failing status.
        server.route("/pagead/gen_204", answer(204));
        startProcess();
    }
    // Prepares a single process. A test that relaunches the device and still needs the host
    // handler has to install it again.
    void startProcess() {
        onDevice([&] {
            NSSetUncaughtExceptionHandler([this](const NSException& e) { hostHandled.push_back(e.reason()); });
            GADDevice::sharedInstance()->cacheStaticParameters();
            GADCrashReporter::sharedInstance()->setReportingEnabled(true);
        });
    }
    template <class F>
    void onDevice(F&& f) {
        device.run(f);
    }
    Value stored() {
        Value v;
        onDevice([&] { v = NSUserDefaults::standardUserDefaults()->objectForKey(GADCrashReporter::kRetryGroup); });
        return v;
    }
    // An unparsable URL gives an empty map. Callers index the result with [], which yields an
    // empty string for a missing key, so a lost parameter fails the comparison instead of
    // throwing; absence itself has to be checked with count.
    static std::map<std::string, std::string> query(const std::string& url) {
        std::map<std::string, std::string> q;
        auto parsed = NSURL::URLWithString(url);
        if (!parsed) return q;
        for (const auto& [k, v] : gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*parsed, false))
            q[k] = v.stringValue();
        return q;
    }
    // The query of the report the server got (waiting for it), or none.
    std::optional<std::map<std::string, std::string>> sentReport(std::size_t index = 0) {
        // The index is zero-based: sentReport(1) waits until two requests have arrived, and gives
        // up after 10 seconds.
        if (!sim.runUntil([&] { return server.requestCount() > index; }, 10)) return std::nullopt;
        // The logged target starts at the path, so a scheme and host are put in front to make it
        // parse as a full URL.
        return query("https://pagead2.vozodo.com" + server.requests().at(index).target);
    }

    // The device and the server are initialised from sim, so it must be declared before them; it
    // is then also destroyed after them.
    Simulator sim;
    Device& device = sim.addDevice();
    LoopbackServer server{sim, "pagead2.vozodo.com"};
    std::vector<std::string> hostHandled;
};

TEST_F(CrashReportingTest, LibraryExceptionsAreReportedAndEveryOneReachesTheHostsHandler) {
    struct Case {
        const char* what;
        // Chooses whether the exception is created inside GADCrashWitness::make, which puts a
        // named library frame on its stack, or directly in the test body.
        bool fromLibraryFrame;
        std::string reason;
        bool enabled;
        std::optional<std::string> excr;  // none: nothing is sent
        bool exclcNamesLibrary;
    };
    // Either a library reason or a library frame is enough for a report. A library reason is sent
    // with its hexadecimal address replaced by "#", while a foreign reason raised from a library
    // frame is sent as "redacted". The last case comes from a library frame too, so the switch
    // alone accounts for the silence.
    const Case cases[] = {
        {"library reason", false, "-[GADSlot load]: unrecognized selector sent to instance 0x7fA3b9", true,
         "-[GADSlot load]: unrecognized selector sent to instance #", false},
        {"library frame", true, "index 3 beyond bounds", true, "redacted", true},
        {"neither", false, "index 3 beyond bounds", true, std::nullopt, false},
        {"reporting off", true, "ZUD 0x1", false, std::nullopt, false},
    };
    // Serves both as the expected request total and as the index of the next report. After the
    // first two cases it is 2, and the last two cases must leave it there.
    std::size_t sent = 0;
    for (const Case& c : cases) {
        hostHandled.clear();
        onDevice([&] {
            GADCrashReporter::sharedInstance()->setReportingEnabled(c.enabled);
            raiseUncaught(c.fromLibraryFrame ? GADCrashWitness::make(c.reason) : NSException("NSRangeException", c.reason));
        });
        // The host gets the original reason exactly once per raise, even where the report carries
        // a shortened or redacted one.
        EXPECT_EQ(hostHandled, std::vector<std::string>{c.reason}) << c.what;
        if (!c.excr) {
            // A request that must not come cannot be waited for, so time is moved on before the
            // total is compared.
            sim.advance(2);
            EXPECT_EQ(server.requestCount(), sent) << c.what;
            continue;
        }
        auto q = sentReport(sent++);
        ASSERT_TRUE(q) << c.what;
        EXPECT_EQ((*q)["excr"], *c.excr) << c.what;
        EXPECT_EQ((*q)["excn"], "NSRangeException");
        EXPECT_EQ((*q)["id"], "gmob-apps-report-exception");
        EXPECT_EQ((*q)["os"], "6.1");
        EXPECT_EQ((*q)["appid"], "com.kivvel.Kivvel");
        EXPECT_EQ((*q)["api"], "1.0");
        EXPECT_EQ((*q)["js"], "zize-sdk-i-v7.6.0");
        EXPECT_EQ((*q)["device"], "iPhone");
        EXPECT_EQ((*q)["dev-build"], "0");
        EXPECT_EQ(q->count("eids"), 0u);
        if (c.exclcNamesLibrary) {
            // This is the demangled signature with libstdc++'s spelling of std::string; a build
            // against another standard library would spell it differently.
            EXPECT_EQ((*q)["exclc"], "GADCrashWitness::make(std::__cxx11::basic_string<char, std::char_traits<char>, "
                                     "std::allocator<char> > const&)")
                << (*q)["exclc"];
            // rfind with position 0 can match only at the start, which makes it a prefix test.
            EXPECT_EQ((*q)["excst"].rfind("app,GADCrashWitness::make", 0), 0u) << (*q)["excst"];
        } else {
            EXPECT_EQ((*q)["exclc"], ".");
        }
    }
    // Sent successfully: nothing left to retry.
    sim.runUntilIdle();
    // The expected value is an empty dictionary, not a null value: the group stays in user
    // defaults after its last entry is gone.
    EXPECT_EQ(stored(), Value(Dictionary{}));
}

TEST_F(CrashReportingTest, TheCallStackTextIsCutBelow600Characters) {
    onDevice([] { raiseUncaught(GADCrashWitness::deep(40)); });
    auto q = sentReport();
    ASSERT_TRUE(q);
    const std::string& stack = (*q)["excst"];
    EXPECT_LE(stack.size(), 599u);
    // One line, "app,GADCrashWitness::deep(int)" with its newline, takes 31 characters, so 41
    // frames would need 1271. The lower bound of 559 shows that the text is filled close to the
    // limit, with room for a cut at a line end.
    EXPECT_GT(stack.size(), 599u - 40);
    EXPECT_EQ(stack.rfind("app,GADCrashWitness::deep(int)\napp,GADCrashWitness::deep(int)\n", 0), 0u);
    EXPECT_EQ((*q)["exclc"], "GADCrashWitness::deep(int)");
}

TEST_F(CrashReportingTest, DevelopmentBuildsAndExperimentIdentifiers) {
    struct Case {
        const char* profile;
        bool development;
    };
    const Case cases[] = {
        {"<key>get-task-allow</key>\n<true/>\n<key>x</key>", true},
        {"<key>get-task-allow</key><false/><key>x</key>", false},
        {"<key>get-task-allow</key><true/>", false},  // fewer than three "<" after it
        {"<key>other</key><true/><key>x</key>", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(GADIsDevelopmentProvisioningProfile(c.profile), c.development) << c.profile;

    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the exception is raised.
    std::ofstream(device.bundleDirectory() / "embedded.mobileprovision") << cases[0].profile;
    onDevice([] {
        NSUserDefaults::standardUserDefaults()->setObject(Value("exp,7"), "/vozodo/ads/prefetch_experiment_id");
        raiseUncaught(GADCrashWitness::make("x"));
    });
    auto q = sentReport();
    ASSERT_TRUE(q);
    EXPECT_EQ((*q)["dev-build"], "1");
    EXPECT_EQ((*q)["eids"], "exp,7");
    // Searching the raw target with the "&" shows that eids follows another parameter and does not
    // open the query.
    EXPECT_NE(server.requests().at(0).target.rfind("&eids="), std::string::npos);
}

TEST_F(CrashReportingTest, AReportTheProcessCouldNotSendGoesOutAfterARelaunch) {
    // Replaces the 204 from SetUp. With a 503 the ping arrives but counts as failed, so its entry
    // must stay stored.
    server.route("/pagead/gen_204", answer(503));
    onDevice([] { raiseUncaught(GADCrashWitness::make("down")); });
    // Stored before the ping leaves.
    ASSERT_EQ(stored().count(), 1u);
    ASSERT_TRUE(sentReport());
    sim.runUntilIdle();
    EXPECT_EQ(stored().count(), 1u);

    server.route("/pagead/gen_204", answer(204));
    device.relaunch();
    // Starting the pinger is enough to resend. Reporting is not enabled again in this process, so
    // the URL can only come from user defaults.
    onDevice([] { GADPinger::sharedInstance()->start(); });
    // With no interval configured, the pinger makes its first retry pass 3 seconds after start.
    sim.advance(3.0);
    ASSERT_TRUE(sentReport(1));
    // The retry repeats the stored URL character for character; the report is not built anew in
    // the second process.
    EXPECT_EQ(server.requests().at(1).target, server.requests().at(0).target);
    sim.runUntilIdle();
    EXPECT_EQ(stored().count(), 0u);
}

TEST_F(CrashReportingTest, OptingOutBeforeTheStartUpStaysOff) {
    device.relaunch();
    onDevice([&] {
        NSSetUncaughtExceptionHandler([this](const NSException& e) { hostHandled.push_back(e.reason()); });
        // The opt-out has to come before the enabling call below, which then has no effect for the
        // rest of this process.
        GADMobileAds::disableSDKCrashReporting();
        // What the start-up does later in the same process.
        GADCrashReporter::sharedInstance()->setReportingEnabled(true);
        EXPECT_FALSE(GADCrashReporter::sharedInstance()->reportingEnabled());
    });
    // The handler was installed by the opt-out, and still passes exceptions on.
    onDevice([] { raiseUncaught(GADCrashWitness::make("GAD off")); });
    sim.advance(2);
    // An exception from a library frame would be reported if reporting were on, so zero requests
    // shows that the opt-out held.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(hostHandled, std::vector<std::string>{"GAD off"});
}

}  // namespace
