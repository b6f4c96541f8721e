/*
 * Loads a banner whose page records the volume messages it receives, then compares that record
 * with the application volume set through GADMobileAds and the output volume set on the simulated
 * device. Both tests serve the page, load it, change the volume inside host.run, and let the
 * simulator go idle before they read the record back, so that pending notifications have reached
 * the page.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/foundation/GADMobileAds.h"
#include "ads/loading/GADSlot.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "tests/support/BannerHost.h"
#include "tests/support/DataText.h"

namespace {

using adstest::BannerHost;
using Strings = std::vector<std::string>;

// A creative that writes down each "volume" it hears.
const char* const kVolumeCreative =
    "<html><body><script>var heard = [];"
    "function ZIZE_ReceiveMessage(n, p){ if (n == 'volume') heard.push(p.app_volume + ' ' + p.device_volume + ' ' +"
    " JSON.stringify(p.port_names)); }"
    "</script></body></html>";

// The page's array comes back as one string, so its entries are joined with '|', a character the
// expected entries do not contain, and split again here.
Strings volumesHeard(BannerHost& host) {
    std::string joined;
    host.run([&] {
        joined = host.banner->slot()->adView()->stringByEvaluatingJavaScriptFromString("heard.join('|')");
    });
    return testsupport::splitJoined(joined, '|');
}

TEST(SlotAudio, ThePageHearsTheVolumesAfterEachLoadAndEachChangeOfTheApplicationVolume) {
    BannerHost host;
    host.serve(host.trackedAd(kVolumeCreative));
    host.run([&] { AVAudioSessionDriver::setOutputVolume(host.device, 0.75f); });
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(volumesHeard(host), Strings{"1 0.75 [\"gma_bis\"]"});

    host.run([&] { GADMobileAds::sharedInstance()->setApplicationVolume(0.25f); });
    host.sim.runUntilIdle();
    // Beyond 1 the page hears 1; the same value again is no change.
    host.run([&] {
        GADMobileAds::sharedInstance()->setApplicationVolume(3.0f);
        GADMobileAds::sharedInstance()->setApplicationVolume(3.0f);
    });
    host.sim.runUntilIdle();
    // Three entries: one from the load, one for 0.25, and a single one for the two calls with 3.0.
    EXPECT_EQ(volumesHeard(host), (Strings{"1 0.75 [\"gma_bis\"]", "0.25 0.75 [\"gma_bis\"]", "1 0.75 [\"gma_bis\"]"}));
}

TEST(SlotAudio, AnApplicationVolumeThatIsNotANumberIsIgnored) {
    BannerHost host;
    host.serve(host.trackedAd(kVolumeCreative));
    ASSERT_TRUE(host.loadAndSettle());
    host.run([&] {
        GADMobileAds::sharedInstance()->setApplicationVolume(0.5f);
        // NaN compares unequal to every number, so a plain inequality check would take it for a
        // change; the value set before it, 0.5, must stay.
        GADMobileAds::sharedInstance()->setApplicationVolume(std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(GADMobileAds::sharedInstance()->applicationVolume(), 0.5f);
        EXPECT_EQ(GADMobileAds::sharedInstance()->clampedApplicationVolume(), 0.5f);
    });
    host.sim.runUntilIdle();
    const Strings heard = volumesHeard(host);
    ASSERT_EQ(heard.size(), 2u) << "no notification for it";
    EXPECT_EQ(heard.back(), "0.5 0.5 [\"gma_bis\"]");
}

}  // namespace
