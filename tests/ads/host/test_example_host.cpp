#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ads/foundation/GADApplication.h"
#include "platform/foundation/NSLog.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "tests/ads/host/ExampleHost.h"
#include "tools/adserver/AdServer.h"

namespace {

// The example host installed on a phone and launched, beside the loopback ad
// server: its smart banner shows the server's creative, and the next ad, a
// mediation response naming the host's custom event, comes from that custom
// event, asked with the smart banner's own size and the entry's data.
TEST(ExampleHost, ItsBannerShowsTheServersAdAndThenItsCustomEventsAd) {
    Simulator sim;
    Device& phone = sim.addDevice();
    AdServer server{sim};
    LoopbackResponse creative = AdServer::standardAd();
    creative.headers.push_back({"X-Zize-Tracking-Urls", server.impressionURL("1")});
    creative.headers.push_back({"X-Zize-Refresh-Rate", "30"});
    server.setAdResponse(examplehost::kBannerAdUnitID, creative);

    examplehost::installExampleHost(phone);
    phone.run([] { examplehost::exampleHostMain(); });
    sim.runUntilIdle();
    // Linked before the launch, the library heard it and ran its start-up.
    phone.run([] { EXPECT_TRUE(GADApplication::sharedInstance()->appFinishedLaunching()); });
    auto console = [&] {
        std::vector<std::string> lines;
        phone.run([&] { lines = NSLogConsole::current()->lines(); });
        return lines;
    };
    auto heard = [&](const std::string& line) {
        const auto lines = console();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    };

    const std::string fromServer = "banner received an ad from GADMAdapterVozodoReRidAds";
    ASSERT_TRUE(sim.runUntil([&] { return heard(fromServer) == 1; }, 30));
    sim.runUntilIdle();
    EXPECT_EQ(server.requestsTo(server.adPath(examplehost::kBannerAdUnitID)).size(), 1u);
    EXPECT_EQ(server.requestsTo("/imp").size(), 1u) << "the banner is on screen in the key window";

    server.setAdResponse(examplehost::kBannerAdUnitID,
                         AdServer::mediationAd(
                             R"({"ad_type":"banner","ad_networks":[{"id":"7","adapters":["GADMAdapterCustomEvents"],)"
                             R"("data":{"class_name":"ExampleBannerEvent","parameter":"house","label":"top"}}]})"));
    const std::string fromCustomEvent = "banner received an ad from GADMAdapterCustomEvents";
    ASSERT_TRUE(sim.runUntil([&] { return heard(fromCustomEvent) == 1; }, 60));
    EXPECT_EQ(heard("custom event asked for a smart banner of 320x50, parameter house, label top"), 1);
    phone.run([] {
        auto delegate = std::dynamic_pointer_cast<examplehost::ExampleAppDelegate>(
            UIApplication::sharedApplication()->delegate());
        ASSERT_TRUE(delegate);
        EXPECT_EQ(delegate->banner()->mediatedAdView()->frame().size.width, 320);
    });
    const auto lines = console();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("banner failed", 0) == 0; }),
              0);
}

}  // namespace
