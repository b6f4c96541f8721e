/*
 * Drives whole ad loads on a simulated device, with a scripted adapter standing for an ad network,
 * and checks what the publisher and the adapter each recorded. A test builds a host, registers the
 * adapter class, queues the server's answer, loads until things settle and then compares the
 * transcripts. Test and adapter share one script object: the test sets the adapter's answer in it
 * before the load and reads the adapter's calls from it afterwards. Work on the banner, the
 * registry and the images goes through host.run, on the device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADAdLoaderOptions.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/formats/GADMediatedNativeAdInterface.h"
#include "ads/formats/GADNativeAppInstallAd.h"
#include "ads/formats/GADNativeAdImage.h"
#include "ads/loading/GADAdSize.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/BannerHost.h"
#include "tests/support/InterstitialHost.h"
#include "tests/support/NativeHost.h"
#include "tests/support/RecordingAdapter.h"

namespace {

using Strings = std::vector<std::string>;

// The returned script is the one the adapter uses, so a test may still change it after
// registration, as the native test does with nativeAd, as long as that happens before the load.
template <class Host>
std::shared_ptr<RecordingAdapterScript> registerAdapter(Host& host, RecordingAdapterScript::Answer answer) {
    auto script = std::make_shared<RecordingAdapterScript>();
    script->answer = answer;
    // The configuration looks adapters up by class name, so the class has to be in the registry
    // before the load starts.
    host.run([&] { RecordingAdapter::registerAs(host.device.classRegistry(), "NetAdapter", RecordingAdapter::Kind::Current, script); });
    return script;
}

// The first network names a class that is not registered, so a load succeeds only if the waterfall
// passes over that entry and goes on to the second one.
const char* const kFailingThenNet =
    R"({"ad_type":"%s","ad_networks":[{"id":"0","adapters":["Missing"]},{"id":"1","adapters":["NetAdapter"]}]})";

// Puts the ad type where the template has %s, so "banner" gives "ad_type":"banner". The template
// must contain %s: without it find returns npos and replace throws.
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
    // The whole transcript is compared, so an adapter made twice or asked twice would fail here
    // too.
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
    // The last entry is there only because of host.present(): loading asks the network for the ad
    // but does not show it.
    EXPECT_EQ(*script->transcript, (Strings{"NetAdapter made", "NetAdapter interstitial", "NetAdapter present"}));
}

// A banner showing its network's view is given another size: a network
// that cannot take it is withdrawn and the reload brings an ad of the
// library's own; one that can takes it, and the next refresh brings the
// library's ad. Either way that ad shows across the whole banner, at the
// size the host gave it.
TEST(MediatedFormats, TheLibrarysNextAdAfterANetworksViewFillsTheResizedBanner) {
    for (const bool networkResizes : {false, true}) {
        SCOPED_TRACE(networkResizes ? "the network takes the new size" : "the network cannot take the new size");
        // The origin at y 400 makes the banner's frame differ from its bounds, so an ad view
        // placed by the frame's origin would fail the checks at the end.
        adstest::BannerHost host(
            "unit", [] { return GADBannerView::initWithAdSizeOrigin(kGADAdSizeBanner, CGPointMake(0, 400)); });
        // The answer keeps its default here, and that default has to deliver a view, as the
        // assertion on mediatedAdView requires.
        auto script = std::make_shared<RecordingAdapterScript>();
        script->resizes = networkResizes;
        host.run([&] {
            RecordingAdapter::registerAs(host.device.classRegistry(), "NetAdapter", RecordingAdapter::Kind::Current,
                                         script);
        });
        host.serve(AdServer::mediationAd(R"({"ad_type":"banner","settings":{"refresh":30},)"
                                         R"("ad_networks":[{"id":"1","adapters":["NetAdapter"]}]})"));
        ASSERT_TRUE(host.loadAndSettle());
        host.run([&] { ASSERT_TRUE(host.banner->mediatedAdView()); });

        // Queued before the resize, because a network that cannot take the new size causes a
        // reload without waiting for the refresh.
        host.serve(AdServer::standardAd("<p>own</p>"));
        host.run([&] { host.banner->setAdSize(kGADAdSizeLargeBanner); });
        // 31 outlasts the refresh interval of 30 in the document. In the other case the resize
        // itself brings the reload, so a short wait is enough.
        ASSERT_TRUE(host.settle(networkResizes ? 31 : 5));
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "received"}));
        const auto& told = *script->transcript;
        EXPECT_EQ(std::count(told.begin(), told.end(), "NetAdapter resize 320x100"), networkResizes ? 1 : 0);
        host.run([&] {
            // The root view was the network's; it must be the library's own ad view again, and
            // that view must be visible.
            EXPECT_EQ(host.banner->rootAdView(), host.banner->adView());
            EXPECT_FALSE(host.banner->adView()->isHidden());
            const CGRect whole = CGRectMake(0, 0, 320, 100);
            EXPECT_TRUE(CGRectEqualToRect(host.banner->bounds(), whole));
            EXPECT_TRUE(CGRectEqualToRect(host.banner->adView()->frame(), whole))
                << "the ad view kept the size the banner had before its network's view";
        });
    }
}

// What a network's native app-install ad gives the library.
class NetworkAppInstallAd : public NSObject, public GADMediatedNativeAppInstallAd {
public:
    // Set by the test before the load. It serves both as the icon and as the only image; left
    // unset, images() would return a list holding one null pointer.
    std::shared_ptr<GADNativeAdImage> iconImage;
    std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const override { return nullptr; }
    Dictionary extraAssets() const override { return {}; }
    std::optional<std::string> headline() const override { return "Network app"; }
    std::vector<std::shared_ptr<GADNativeAdImage>> images() const override { return {iconImage}; }
    std::optional<std::string> body() const override { return "From the network"; }
    std::shared_ptr<GADNativeAdImage> icon() const override { return iconImage; }
    std::optional<std::string> callToAction() const override { return "Get"; }
    // Rating, store and price are absent, so the ad must be deliverable without them.
    std::shared_ptr<NSDecimalNumber> starRating() const override { return nullptr; }
    std::optional<std::string> store() const override { return std::nullopt; }
    std::optional<std::string> price() const override { return std::nullopt; }
};

TEST(MediatedFormats, ANativeAdIsAskedWithTheLoadersKindsAndOptionsAndDelivered) {
    auto options = std::make_shared<GADNativeAdImageAdLoaderOptions>();
    // These kinds and options belong to the loader; the script records what the adapter was asked
    // with, and both must match.
    adstest::NativeHost host({"1", "2"}, Array{Value(options)});
    auto script = registerAdapter(host, RecordingAdapterScript::Answer::NativeAd);
    host.run([&] {
        auto ad = std::make_shared<NetworkAppInstallAd>();
        const std::string png = AdServer::drawPNG(2, 2, 0, 1, 0);
        ad->iconImage = GADNativeAdImage::initWithImage(UIImage::imageWithDataScale(Data(png.begin(), png.end()), 1));
        script->nativeAd = ad;
    });
    host.serve(AdServer::mediationAd(failingThenNet("native")));
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    EXPECT_EQ(*script->transcript, (Strings{"NetAdapter made", "NetAdapter native 2"}));
    EXPECT_EQ(script->nativeAdTypes, (Array{"1", "2"}));
    ASSERT_EQ(script->nativeOptions.size(), 1u);
    EXPECT_TRUE(script->nativeOptions[0].objectAs<GADNativeAdImageAdLoaderOptions>());
    // The publisher gets the library's own ad type, not the network's object, yet the headline
    // below must be the one the network's object returned.
    auto ad = host.publisher->last<GADNativeAppInstallAd>();
    ASSERT_TRUE(ad);
    host.run([&] {
        EXPECT_EQ(ad->headline(), "Network app");
        EXPECT_EQ(ad->adNetworkClassName(), "NetAdapter");
    });
}

}  // namespace
