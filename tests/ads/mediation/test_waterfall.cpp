#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ads/mediation/GADMAdNetworkConnector.h"
#include "ads/mediation/GADMConfig.h"
#include "tests/ads/mediation/MediationHost.h"

namespace {

using Answer = RecordingAdapterScript::Answer;
using Strings = std::vector<std::string>;

std::string entry(const std::string& id, const std::string& adapter) {
    return R"({"id":")" + id + R"(","adapters":[")" + adapter + R"("]})";
}

std::string document(const std::vector<std::string>& entries, const std::string& settings = "{}") {
    std::string list;
    for (const auto& e : entries) list += (list.empty() ? "" : ",") + e;
    return R"({"ad_type":"banner","settings":)" + settings + R"(,"ad_networks":[)" + list + "]}";
}

TEST(Waterfall, EachRoadEndsWithItsCodeExitCodesAndTime) {
    struct Road {
        const char* name;
        std::vector<std::pair<std::string, Answer>> adapters;
        std::vector<std::string> entries;
        std::string settings = "{}";
        const char* connector = "GADMAdNetworkConnectorBanner";
        long code = kFinished;
        const char* exitCodes = "";  // of the impression ping, or of the no-fill ping
        double seconds = 0;          // virtual time from the load to its end, to the tenth
    };
    const NSError otherError = NSError::make("other.network", 3, "broken");
    const std::vector<Road> roads = {
        {"deliver", {{"A", Answer::View}}, {entry("1", "A")}, "{}", "GADMAdNetworkConnectorBanner", kFinished, "0"},
        {"no class, then deliver", {{"A", Answer::View}}, {entry("0", "Missing"), entry("1", "A")}, "{}",
         "GADMAdNetworkConnectorBanner", kFinished, "4,0"},
        {"no-fill twice", {{"A", Answer::Error}, {"B", Answer::Error}}, {entry("1", "A"), entry("2", "B")}, "{}",
         "GADMAdNetworkConnectorBanner", 9, "1,1"},
        {"an error, then deliver", {{"E", Answer::Error}, {"A", Answer::View}}, {entry("1", "E"), entry("2", "A")},
         "{}", "GADMAdNetworkConnectorBanner", kFinished, "2,0"},
        {"silence until the default time-out", {{"S", Answer::Silence}}, {entry("1", "S")}, "{}",
         "GADMAdNetworkConnectorBanner", 9, "3", 10.0},
        {"silence until a configured time-out", {{"S", Answer::Silence}}, {entry("1", "S")},
         R"({"ad_network_timeout_millis":2500})", "GADMAdNetworkConnectorBanner", 9, "3", 2.5},
        {"silence, then deliver", {{"S", Answer::Silence}, {"A", Answer::View}}, {entry("1", "S"), entry("2", "A")},
         R"({"ad_network_timeout_millis":2500})", "GADMAdNetworkConnectorBanner", kFinished, "3,0", 2.5},
        {"no connector class", {{"A", Answer::View}}, {entry("1", "A")}, "{}", "NoSuchConnector", 8, ""},
        {"a connector class that cannot be made so", {{"A", Answer::View}}, {entry("1", "A")}, "{}", "UIView", 8, ""},
        {"nothing to ask", {}, {entry("0", "Missing")}, "{}", "GADMAdNetworkConnectorBanner", 9, "4"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        MediationHost host;
        for (const auto& [name, answer] : road.adapters) {
            auto script = host.adapter(name, answer);
            if (name == "E") script->error = otherError;
        }
        host.run([&] { host.owner->connectorClass = road.connector; });
        host.serveMediation(document(road.entries, road.settings));
        host.load();
        // The fetch takes no virtual time; from here on only time-outs do.
        ASSERT_TRUE(host.sim.runUntil([&] { return host.owner->ended() || !host.adapterTranscript->empty(); }, 5));
        const double start = host.sim.now();
        ASSERT_TRUE(host.sim.runUntil([&] { return host.owner->ended(); }, 70));
        const double end = host.sim.now();
        host.sim.runUntilIdle();
        EXPECT_NEAR(end - start, road.seconds, 0.05);
        if (road.code == kFinished) {
            EXPECT_EQ(host.owner->finished, 1);
            EXPECT_EQ(host.state(), 6);
            const Strings impressions = host.pings("/imp");
            ASSERT_EQ(impressions.size(), 1u);
            EXPECT_EQ(MediationHost::queryValue(impressions[0], "aec"), road.exitCodes);
            EXPECT_TRUE(host.pings("/nofill").empty());
        } else {
            ASSERT_TRUE(host.owner->lastError);
            EXPECT_EQ(host.owner->lastError->code, road.code);
            const Strings noFill = host.pings("/nofill");
            ASSERT_EQ(noFill.size(), 1u);
            if (*road.exitCodes) {
                EXPECT_EQ(MediationHost::queryValue(noFill[0], "aec"), road.exitCodes);
            } else {
                EXPECT_EQ(MediationHost::queryValue(noFill[0], "aec"), "@gw_aec@");
            }
            EXPECT_EQ(MediationHost::queryValue(noFill[0], "ad_loc"), "unit");
        }
        // A silent network is told to stop when it is given up.
        if (host.scripts.count("S")) {
            EXPECT_TRUE(host.asked("S stopBeingDelegate"));
        }
    }
}

}  // namespace
