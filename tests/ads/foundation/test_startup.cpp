#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ads/display/GADMRAIDInterceptor.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/foundation/GADMobileAds.h"
#include "ads/loading/GADRequest.h"
#include "ads/measurement/GADCrashReporter.h"
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"

namespace {

// A host that links the library, with recording hooks for the components
// that are not part of it yet.
class StartupTest : public ::testing::Test {
protected:
    StartupTest() { GADLinkAdsLibrary(device); }

    void installRecordingHooks(bool purchaseReportingAllowed = true) {
        device.run([&, purchaseReportingAllowed] {
            auto& hooks = GADApplication::sharedInstance()->startupHooks();
            hooks.purchaseReportingShouldBeEnabled = [this, purchaseReportingAllowed] {
                calls.push_back("shouldBeEnabled");
                return purchaseReportingAllowed;
            };
            hooks.enablePurchaseReporting = [this] { calls.push_back("enableReporting"); };
            hooks.disablePurchaseReporting = [this] { calls.push_back("disableReporting"); };
            hooks.makeInterstitialCache = [this] { calls.push_back(isMainThread() ? "cache on main" : "cache"); };
        });
    }

    // The platform's end of the launch.
    void finishLaunching() {
        device.run([] {
            NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidFinishLaunchingNotification,
                                                                       UIApplication::sharedApplication());
        });
        sim.runUntilIdle();
    }

    std::vector<std::string> log() {
        std::vector<std::string> l;
        device.run([&] { l = GADApplication::sharedInstance()->startupLog(); });
        return l;
    }

    Simulator sim;
    Device& device = sim.addDevice();
    std::vector<std::string> calls;
};

const std::vector<std::string> kBaseSteps{"cacheStaticParameters", "allowMRAIDInterception", "tokenDispenser", "pinger",
                                          "purchaseReporting", "crashReporting"};

TEST_F(StartupTest, StepsInOrderAndTheirConditions) {
    struct Case {
        const char* name;
        Dictionary settings;
        bool purchaseAllowed;
        std::vector<std::string> extraSteps;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {"no settings", {}, true, {}, {"shouldBeEnabled", "enableReporting"}},
        {"purchases refused", {}, false, {}, {"shouldBeEnabled"}},
        {"content and pool on",
         {{"/vozodo/ads/content_url_enabled", true}, {"/vozodo/ads/gads:interstitial_ad_pool:enabled", "true"}},
         true,
         {"contentHashing", "interstitialCache"},
         {"shouldBeEnabled", "enableReporting", "cache"}},
        {"switches off",
         {{"/vozodo/ads/content_url_enabled", false}, {"/vozodo/ads/gads:interstitial_ad_pool:enabled", "no"}},
         true,
         {},
         {"shouldBeEnabled", "enableReporting"}},
        {"pool as a number", {{"/vozodo/ads/gads:interstitial_ad_pool:enabled", 1}}, true, {"interstitialCache"},
         {"shouldBeEnabled", "enableReporting", "cache"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator s;
        Device& d = s.addDevice();
        GADLinkAdsLibrary(d);
        std::vector<std::string> recorded;
        d.run([&] {
            for (const auto& [key, value] : c.settings) NSUserDefaults::standardUserDefaults()->setObject(value, key);
            auto& hooks = GADApplication::sharedInstance()->startupHooks();
            hooks.purchaseReportingShouldBeEnabled = [&] {
                recorded.push_back("shouldBeEnabled");
                return c.purchaseAllowed;
            };
            hooks.enablePurchaseReporting = [&] { recorded.push_back("enableReporting"); };
            hooks.makeInterstitialCache = [&] { recorded.push_back(isMainThread() ? "cache on main" : "cache"); };
            NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidFinishLaunchingNotification,
                                                                       UIApplication::sharedApplication());
        });
        s.runUntilIdle();
        std::vector<std::string> steps = kBaseSteps;
        steps.insert(steps.end(), c.extraSteps.begin(), c.extraSteps.end());
        d.run([&] {
            auto application = GADApplication::sharedInstance();
            EXPECT_EQ(application->startupLog(), steps);
            EXPECT_TRUE(application->appFinishedLaunching());
            EXPECT_EQ(application->isContentHashing(), c.extraSteps.size() == 2);
            EXPECT_TRUE(GADMRAIDInterceptor::isAllowed());
        });
        EXPECT_EQ(recorded, c.calls);
    }
}

TEST_F(StartupTest, EmptyHooksAreSkippedAndTheStartUpRunsOnceAfterLaunch) {
    device.run([&] {
        EXPECT_TRUE(GADApplication::sharedInstance()->startupLog().empty());
        GADMRAIDInterceptor::disallow();
    });
    finishLaunching();
    EXPECT_EQ(log(), (std::vector<std::string>{"cacheStaticParameters", "allowMRAIDInterception", "tokenDispenser",
                                               "pinger", "purchaseReporting skipped", "crashReporting"}));
    device.run([] { EXPECT_TRUE(GADMRAIDInterceptor::isAllowed()); });
    finishLaunching();
    device.run([] { GADRequest::request(); });
    EXPECT_EQ(log().size(), 6u);
    // The next process starts over.
    device.relaunch();
    EXPECT_TRUE(log().empty());
    finishLaunching();
    EXPECT_EQ(log().size(), 6u);
}

TEST_F(StartupTest, TheFirstRequestStartsTheLibraryBeforeTheLaunch) {
    installRecordingHooks();
    device.run([&] {
        GADRequest::request();
        // On the main thread: at once, and the launch flag stays unset.
        EXPECT_EQ(GADApplication::sharedInstance()->startupLog(), kBaseSteps);
        EXPECT_FALSE(GADApplication::sharedInstance()->appFinishedLaunching());
    });
    finishLaunching();
    EXPECT_EQ(log(), kBaseSteps);
    device.run([] { EXPECT_TRUE(GADApplication::sharedInstance()->appFinishedLaunching()); });
    EXPECT_EQ(calls, (std::vector<std::string>{"shouldBeEnabled", "enableReporting"}));
}

TEST_F(StartupTest, AFirstRequestOnAnotherQueueQueuesTheStartUp) {
    bool ranBeforeReturning = true;
    device.run([&] {
        dispatch_async(dispatch_queue_create("test.requester"), [&] {
            GADRequest::request();
            ranBeforeReturning = GADApplication::sharedInstance()->hasRunEarlyActivities();
        });
    });
    sim.runUntilIdle();
    EXPECT_FALSE(ranBeforeReturning);
    EXPECT_EQ(log().size(), 6u);
}

TEST_F(StartupTest, AStepThatMakesTheFirstRequestRepeatsNothing) {
    installRecordingHooks();
    device.run([&] {
        GADApplication::sharedInstance()->startupHooks().purchaseReportingShouldBeEnabled = [this] {
            calls.push_back("shouldBeEnabled");
            GADRequest::request();
            return true;
        };
    });
    finishLaunching();
    EXPECT_EQ(log(), kBaseSteps);
    EXPECT_EQ(calls, (std::vector<std::string>{"shouldBeEnabled", "enableReporting"}));
}

TEST_F(StartupTest, SwitchesOfTheHost) {
    installRecordingHooks();
    finishLaunching();
    device.run([] { EXPECT_TRUE(GADCrashReporter::sharedInstance()->reportingEnabled()); });
    device.run([] {
        GADMobileAds::disableSDKCrashReporting();
        GADMobileAds::disableAutomatedInAppPurchaseReporting();
        EXPECT_FALSE(GADCrashReporter::sharedInstance()->reportingEnabled());
    });
    EXPECT_EQ(calls.back(), "disableReporting");
}

TEST_F(StartupTest, ApplicationStateCountersAndParameters) {
    device.run([] {
        auto application = GADApplication::sharedInstance();
        auto ui = UIApplication::sharedApplication();
        EXPECT_TRUE(application->isAppActive());
        ui->simulateEnterBackground();
        // In the background before the launch ends the application counts as active.
        EXPECT_TRUE(application->isAppActive());
    });
    finishLaunching();
    device.run([] {
        auto application = GADApplication::sharedInstance();
        EXPECT_FALSE(application->isAppActive());
        UIApplication::sharedApplication()->simulateEnterForeground();
        EXPECT_TRUE(application->isAppActive());

        EXPECT_EQ(application->nextActiveViewID(), 1u);
        EXPECT_EQ(application->nextActiveViewID(), 2u);
        EXPECT_FALSE(application->availableAdapterNames());
        application->setAvailableAdapterNames(Array{"GADMAdapterHTML"});
        EXPECT_EQ(GADRequest::request()->persistentParameters()["adapters"], Value(Array{"GADMAdapterHTML"}));

        const Dictionary p = application->parameters();
        EXPECT_EQ(p.size(), 6u);
        EXPECT_EQ(p.at("rdid"), Value(ASIdentifierManager::sharedManager()->advertisingIdentifier()->UUIDString()));
        EXPECT_EQ(p.at("bundleid"), Value("com.kivvel.Kivvel"));
        EXPECT_EQ(p.at("appversion"), Value("1.0"));
        EXPECT_EQ(p.at("osversion"), Value("6.1"));
        EXPECT_EQ(p.at("lat"), Value("0"));
        EXPECT_EQ(p.at("sdkversion"), Value("zize-sdk-i-v7.6.0"));
    });

    DeviceFacts anonymous;
    anonymous.bundleIdentifier = "";
    Device& bare = sim.addDevice(anonymous);
    bare.run([] { EXPECT_EQ(GADApplication::sharedInstance()->parameters().at("bundleid"), Value("")); });
}

}  // namespace
