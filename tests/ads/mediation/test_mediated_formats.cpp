#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADInterstitial.h"
#include "tests/support/BannerHost.h"
#include "tests/support/InterstitialHost.h"
#include "tests/support/RecordingAdapter.h"

namespace {

using Strings = std::vector<std::string>;

template <class Host>
std::shared_ptr<RecordingAdapterScript> registerAdapter(Host& host, RecordingAdapterScript::Answer answer) {
    auto script = std::make_shared<RecordingAdapterScript>();
    script->answer = answer;
    host.run([&] { RecordingAdapter::registerAs(host.device.classRegistry(), "NetAdapter", RecordingAdapter::Kind::Current, script); });
    return script;
}

const char* const kFailingThenNet =
    R"({"ad_type":"%s","ad_networks":[{"id":"0","adapters":["Missing"]},{"id":"1","adapters":["NetAdapter"]}]})";

std::string failingThenNet(const char* adType) {
    std::string s = kFailingThenNet;
    return s.replace(s.find("%s"), 2, adType);
}

TEST(MediatedFormats, ABannerViewShowsTheNetworksView) {
    adstest::BannerHost host;
    auto script = registerAdapter(host, RecordingAdapterScript::Answer::View);
    host.serve(AdServer::mediationAd(failingThenNet("banner")));
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    EXPECT_EQ(*script->transcript, (Strings{"NetAdapter made", "NetAdapter banner 320x50"}));
    host.run([&] {
        EXPECT_NE(host.banner->mediatedAdView(), nullptr);
        EXPECT_EQ(host.banner->adNetworkClassName(), "NetAdapter");
    });
}

TEST(MediatedFormats, AnInterstitialIsPresentedByItsNetwork) {
    adstest::InterstitialHost host;
    auto script = registerAdapter(host, RecordingAdapterScript::Answer::Interstitial);
    host.serve(AdServer::mediationAd(failingThenNet("interstitial")));
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    EXPECT_TRUE(host.isReady());
    host.present();
    EXPECT_EQ(*script->transcript, (Strings{"NetAdapter made", "NetAdapter interstitial", "NetAdapter present"}));
}

}  // namespace
