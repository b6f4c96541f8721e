/*
 * Checks the facts an application reads about its device and about itself: battery, supported
 * orientations and which URLs it can open. Tests build a Simulator, add devices to it, and put the
 * app's own calls inside a block passed to `run`. Device facts are set from outside that block,
 * through `DeviceFacts` or a driver, while bundle entries and the delegate are set inside it, as
 * an app would have them.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIWindow.h"

namespace {

TEST(Battery, IsReportedOnlyWhileMonitored) {
    Simulator sim;
    Device& phone = sim.addDevice();
    UIDeviceDriver::setBattery(phone, 0.75f, UIDeviceBatteryState::Charging);
    phone.run([] {
        auto device = UIDevice::currentDevice();
        EXPECT_FLOAT_EQ(device->batteryLevel(), -1.0f);
        EXPECT_EQ(device->batteryState(), UIDeviceBatteryState::Unknown);
        device->setBatteryMonitoringEnabled(true);
        EXPECT_FLOAT_EQ(device->batteryLevel(), 0.75f);
        EXPECT_EQ(device->batteryState(), UIDeviceBatteryState::Charging);
    });
}

// Answers landscape whatever the application or window, a mask that differs from both the
// dictionary's and the default, so the test can tell which source won.
class Delegate : public NSObject, public UIApplicationDelegate {
public:
    std::optional<unsigned> applicationSupportedInterfaceOrientationsForWindow(
        const std::shared_ptr<UIApplication>&, const std::shared_ptr<UIWindow>&) override {
        return UIInterfaceOrientationMaskLandscape;
    }
};

// Sources are added from weakest to strongest, and each answer must replace the one before.
TEST(SupportedOrientations, DelegateThenInfoDictionaryThenTheIdiomsDefault) {
    Simulator sim;
    Device& phone = sim.addDevice();
    Device& pad = sim.addDevice(DeviceFacts{.model = "iPad", .idiom = UIUserInterfaceIdiom::Pad});
    phone.run([] {
        auto app = UIApplication::sharedApplication();
        EXPECT_EQ(app->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskAllButUpsideDown);
        // The number 7 is no orientation name and has to be skipped without spoiling the two valid
        // strings beside it, so the result is exactly portrait plus landscape left.
        NSBundle::mainBundle().setObjectForInfoDictionaryKey(
            Value(Array{Value("UIInterfaceOrientationPortrait"), Value("UIInterfaceOrientationLandscapeLeft"), Value(7)}),
            "UISupportedInterfaceOrientations");
        EXPECT_EQ(app->supportedInterfaceOrientationsForWindow(nullptr),
                  UIInterfaceOrientationMaskPortrait | UIInterfaceOrientationMaskLandscapeLeft);
        auto delegate = std::make_shared<Delegate>();
        app->setDelegate(delegate);
        EXPECT_EQ(app->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskLandscape);
    });
    pad.run([] {
        NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value(Array{Value("UIInterfaceOrientationPortrait")}),
                                                             "UISupportedInterfaceOrientations");
        EXPECT_EQ(UIApplication::sharedApplication()->supportedInterfaceOrientationsForWindow(nullptr),
                  UIInterfaceOrientationMaskPortrait);
        // An empty list counts as no list: the answer goes back to the pad's default, all
        // orientations, rather than to an empty mask.
        NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value(Array{}), "UISupportedInterfaceOrientations");
        EXPECT_EQ(UIApplication::sharedApplication()->supportedInterfaceOrientationsForWindow(nullptr),
                  UIInterfaceOrientationMaskAll);
    });
}

TEST(OpenURL, QueriesAreRecordedAndFromSystemNineNeedTheirSchemeListed) {
    struct Case {
        const char* system;
        bool listed;
        bool web, installed, unknown;
    };
    // On 9.0 even a web URL is refused until its scheme is listed. Listing alone is not enough
    // either: "nothing" is listed in the last row but no app installs it.
    const Case cases[] = {
        {"8.4", false, true, true, false},
        {"9.0", false, false, false, false},
        {"9.0", true, true, true, false},
    };
    for (const auto& c : cases) {
        // A new simulator for each row starts the query record empty, which the count of 3 below
        // relies on.
        Simulator sim;
        Device& phone = sim.addDevice(DeviceFacts{.systemVersion = c.system});
        phone.run([&] {
            auto app = UIApplication::sharedApplication();
            app->installURLScheme("kindle");
            if (c.listed) {
                // "HTTP" in capitals must match the `http` URL, so schemes are compared without
                // regard to case.
                NSBundle::mainBundle().setObjectForInfoDictionaryKey(
                    Value(Array{Value("HTTP"), Value("kindle"), Value("nothing")}), "LSApplicationQueriesSchemes");
            }
            EXPECT_EQ(app->canOpenURL(NSURL::URLWithString("http://example.com")), c.web) << c.system;
            EXPECT_EQ(app->canOpenURL(NSURL::URLWithString("kindle://home")), c.installed) << c.system;
            EXPECT_EQ(app->canOpenURL(NSURL::URLWithString("nothing://here")), c.unknown) << c.system;
            // Refused queries are recorded too: the unlisted 9.0 row also reaches 3.
            ASSERT_EQ(app->queriedURLs().size(), 3u);
            EXPECT_EQ(app->queriedURLs()[1]->absoluteString(), "kindle://home");
            // Opening is not a query: it needs no listing.
            EXPECT_TRUE(app->openURL(NSURL::URLWithString("kindle://home")));
            EXPECT_EQ(app->queriedURLs().size(), 3u);
            // The record keeps the latest questions only.
            for (std::size_t i = 0; i < UIApplication::kQueriedURLsKept; ++i)
                app->canOpenURL(NSURL::URLWithString("q://" + std::to_string(i)));
            ASSERT_EQ(app->queriedURLs().size(), UIApplication::kQueriedURLsKept);
            EXPECT_EQ(app->queriedURLs().front()->absoluteString(), "q://0");
        });
    }
}

}  // namespace
