/*
 * Tests the library's start-up sequence: which steps run, in what order, under which settings, and
 * that they run once per process. Linking the library arms it; the launch notification or the
 * first ad request then sets it off, whichever comes first. GADApplication's startup log is the
 * main evidence, backed by checks of what the steps leave behind, such as the payment queue's
 * observer. The tests also cover the host's switches for crash and purchase reporting, and the
 * application's state and parameters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ads/display/GADInAppPurchaseTransactionReporter.h"
#include "ads/display/GADMRAIDInterceptor.h"
#include "ads/formats/GADInterstitialCache.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/foundation/GADMobileAds.h"
#include "ads/loading/GADRequest.h"
#include "ads/measurement/GADCrashReporter.h"
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/sim/Simulator.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Whether the purchase reporter observes the payment queue.
bool purchaseReporting() {
    // Both halves matter: the flag alone would not show that the queue is observed, and a count of
    // exactly 1 also catches a reporter added twice.
    return GADInAppPurchaseTransactionReporter::sharedInstance()->reportingEnabled() &&
           SKPaymentQueue::defaultQueue()->observerCount() == 1;
}

// A host that links the library.
class StartupTest : public ::testing::Test {
protected:
    // Linked before a test can post the launch notification, so the library is there to hear it.
    StartupTest() { GADLinkAdsLibrary(device); }

    // The platform's end of the launch.
    void finishLaunching() {
        device.run([] {
            NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidFinishLaunchingNotification,
                                                                       UIApplication::sharedApplication());
        });
        // Some start-up work is queued rather than done inside the post, so the simulator has to
        // drain before a test looks at the results.
        sim.runUntilIdle();
    }

    std::vector<std::string> log() {
        std::vector<std::string> l;
        device.run([&] { l = GADApplication::sharedInstance()->startupLog(); });
        return l;
    }

    // Must stay ahead of device, which is a reference to what this simulator hands out.
    Simulator sim;
    Device& device = sim.addDevice();
};

// The six steps that run whatever the settings; the tests that compare the log's size with 6 count
// these.
const std::vector<std::string> kBaseSteps{"cacheStaticParameters", "allowMRAIDInterception", "tokenDispenser", "pinger",
                                          "purchaseReporting", "crashReporting"};

TEST_F(StartupTest, StepsInOrderAndTheirConditions) {
    struct Case {
        const char* name;
        Dictionary settings;
        // A class of the host that keeps purchase reporting off.
        const char* measurementClass;
        bool purchaseReporting;
        // Appended to the base steps in this order to form the expected log.
        std::vector<std::string> extraSteps;
    };
    // A list from the server replaces the built-in one instead of extending it: with the list
    // "Other", a host that has GMRMeasurement still gets purchase reporting. Names are split at
    // commas and the space after a comma is ignored, so "Other, HostMeasurement" matches
    // HostMeasurement. The pool's switch takes the text "true" or the number 1 as on, and "no" as
    // off.
    const std::vector<Case> cases{
        {"no settings", {}, nullptr, true, {}},
        {"the host has the default's class", {}, "GMRMeasurement", false, {}},
        {"the server's list names a class of the host",
         {{"/vozodo/ads/iap_equivalent_classes", "Other, HostMeasurement"}}, "HostMeasurement", false, {}},
        {"the server's list names other classes", {{"/vozodo/ads/iap_equivalent_classes", "Other"}}, "GMRMeasurement",
         true, {}},
        {"content and pool on",
         {{"/vozodo/ads/content_url_enabled", true}, {"/vozodo/ads/gads:interstitial_ad_pool:enabled", "true"}},
         nullptr,
         true,
         {"contentHashing", "interstitialCache"}},
        {"switches off",
         {{"/vozodo/ads/content_url_enabled", false}, {"/vozodo/ads/gads:interstitial_ad_pool:enabled", "no"}},
         nullptr,
         true,
         {}},
        {"pool as a number", {{"/vozodo/ads/gads:interstitial_ad_pool:enabled", 1}}, nullptr, true,
         {"interstitialCache"}},
    };
    // One kind stored by an earlier launch; pools of depth 0 make no entries,
    // so restoring loads nothing here.
    const Value storedKey(Array{Value("unit"), Value(Dictionary{})});
    auto stored = std::make_shared<NSObjectKeyDictionary>();
    stored->setObjectForKey(Value(Dictionary{}), storedKey);
    const Data archive = *NSKeyedArchiver::archivedDataWithRootObject(Value(stored));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own simulator and device instead of the fixture's, so shared
        // instances and settings do not carry over.
        Simulator s;
        Device& d = s.addDevice();
        GADLinkAdsLibrary(d);
        const bool pooling = std::find(c.extraSteps.begin(), c.extraSteps.end(), "interstitialCache") != c.extraSteps.end();
        d.run([&] {
            auto defaults = NSUserDefaults::standardUserDefaults();
            for (const auto& [key, value] : c.settings) defaults->setObject(value, key);
            // Stored in every case, also with the pool off, so that the switch alone decides
            // whether the cache is made.
            defaults->setObject(Value(archive), "/vozodo/ads/interstitial_requests_to_preload");
            defaults->setObject(Value(0), "/vozodo/ads/gads:interstitial_ad_pool:max_pool_depth");
            // Registered before the notification, since the start-up looks for the class when it
            // decides on purchase reporting.
            if (c.measurementClass) d.classRegistry().registerClass({c.measurementClass, "NSObject", nullptr, nullptr});
            NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidFinishLaunchingNotification,
                                                                       UIApplication::sharedApplication());
            // Not on the main thread: the cache is made on a global queue.
            EXPECT_FALSE(d.hasShared<GADInterstitialCache>());
        });
        s.runUntilIdle();
        std::vector<std::string> steps = kBaseSteps;
        steps.insert(steps.end(), c.extraSteps.begin(), c.extraSteps.end());
        d.run([&] {
            auto application = GADApplication::sharedInstance();
            EXPECT_EQ(application->startupLog(), steps);
            EXPECT_TRUE(application->appFinishedLaunching());
            // Shorthand that holds for this table: the one case with two extra steps is the one
            // that turns content hashing on. A new case with content hashing alone would need
            // another condition here.
            EXPECT_EQ(application->isContentHashing(), c.extraSteps.size() == 2);
            EXPECT_TRUE(GADMRAIDInterceptor::isAllowed());
            EXPECT_EQ(purchaseReporting(), c.purchaseReporting);
            // Asks whether the cache exists without calling sharedInstance, and stops this block
            // if the answer is wrong, before the cache is used.
            ASSERT_EQ(d.hasShared<GADInterstitialCache>(), pooling);
            if (pooling) {
                auto cache = GADInterstitialCache::sharedInstance();
                // The stored key is back in the list and has a pool, which shows that the archive
                // was read during start-up.
                EXPECT_EQ(cache->recentlyAccessedRequestKeys(), std::vector<Value>{storedKey});
                EXPECT_TRUE(cache->poolForKey(storedKey));
            }
        });
    }
}

TEST_F(StartupTest, TheStartUpRunsOnceAfterLaunch) {
    device.run([&] {
        // Linking alone runs no step.
        EXPECT_TRUE(GADApplication::sharedInstance()->startupLog().empty());
        // Switched off beforehand so that finding it allowed later proves the start-up step did
        // it.
        GADMRAIDInterceptor::disallow();
    });
    finishLaunching();
    EXPECT_EQ(log(), kBaseSteps);
    device.run([] { EXPECT_TRUE(GADMRAIDInterceptor::isAllowed()); });
    // Neither a second notification nor a request after the launch may add steps; the log stays at
    // six.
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
    device.run([&] {
        GADRequest::request();
        // On the main thread: at once, and the launch flag stays unset.
        EXPECT_EQ(GADApplication::sharedInstance()->startupLog(), kBaseSteps);
        EXPECT_FALSE(GADApplication::sharedInstance()->appFinishedLaunching());
    });
    // The late notification sets the launch flag but does not repeat the steps.
    finishLaunching();
    EXPECT_EQ(log(), kBaseSteps);
    device.run([] { EXPECT_TRUE(GADApplication::sharedInstance()->appFinishedLaunching()); });
    // Fails if the two triggers had each added an observer, since the helper wants exactly one.
    device.run([] { EXPECT_TRUE(purchaseReporting()); });
}

TEST_F(StartupTest, AFirstRequestOnAnotherQueueQueuesTheStartUp) {
    // Starts as true so that the test also fails if the queued block does not run at all.
    bool ranBeforeReturning = true;
    device.run([&] {
        dispatch_async(dispatch_queue_create("test.requester"), [&] {
            GADRequest::request();
            // Read right after the request returns: off the main thread the steps are put off, not
            // run inside the call.
            ranBeforeReturning = GADApplication::sharedInstance()->hasRunEarlyActivities();
        });
    });
    sim.runUntilIdle();
    EXPECT_FALSE(ranBeforeReturning);
    EXPECT_EQ(log().size(), 6u);
}

TEST_F(StartupTest, SwitchesOfTheHost) {
    finishLaunching();
    device.run([] {
        EXPECT_TRUE(GADCrashReporter::sharedInstance()->reportingEnabled());
        EXPECT_TRUE(purchaseReporting());
    });
    // Switching off after the start-up takes effect at once: the observer leaves the queue within
    // the same block, with no need to drain the simulator.
    device.run([] {
        GADMobileAds::disableSDKCrashReporting();
        GADMobileAds::disableAutomatedInAppPurchaseReporting();
        EXPECT_FALSE(GADCrashReporter::sharedInstance()->reportingEnabled());
        auto reporter = GADInAppPurchaseTransactionReporter::sharedInstance();
        EXPECT_FALSE(reporter->reportingEnabled());
        EXPECT_EQ(SKPaymentQueue::defaultQueue()->observerCount(), 0u);
        EXPECT_TRUE(reporter->wasDisabled());
        EXPECT_FALSE(reporter->shouldBeEnabled());
    });
}

// The host's switch latches: set before the launch, the start-up leaves
// purchase reporting off; the next process starts clean.
TEST_F(StartupTest, PurchaseReportingSwitchedOffBeforeTheLaunchStaysOff) {
    device.run([] { GADMobileAds::disableAutomatedInAppPurchaseReporting(); });
    finishLaunching();
    // The log still lists purchaseReporting: it records that the step was reached, not that
    // reporting was turned on.
    EXPECT_EQ(log(), kBaseSteps);
    device.run([] {
        EXPECT_FALSE(purchaseReporting());
        EXPECT_EQ(SKPaymentQueue::defaultQueue()->observerCount(), 0u);
    });
    device.relaunch();
    finishLaunching();
    device.run([] { EXPECT_TRUE(purchaseReporting()); });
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
        // The background state set earlier counts once the launch has finished, with no new event
        // from the system.
        EXPECT_FALSE(application->isAppActive());
        UIApplication::sharedApplication()->simulateEnterForeground();
        EXPECT_TRUE(application->isAppActive());

        EXPECT_EQ(application->nextActiveViewID(), 1u);
        EXPECT_EQ(application->nextActiveViewID(), 2u);
        // No adapter names until they are set; from then on new requests carry them in their
        // persistent parameters.
        EXPECT_FALSE(application->availableAdapterNames());
        application->setAvailableAdapterNames(Array{"GADMAdapterHTML"});
        EXPECT_EQ(GADRequest::request()->persistentParameters()["adapters"], Value(Array{"GADMAdapterHTML"}));

        const Dictionary p = application->parameters();
        // Pins the whole set: the six keys checked below and no others.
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
    // at throws on a missing key, so the key has to be present even for a device without a bundle
    // identifier. The library is not linked on this device, so the parameters do not depend on the
    // start-up.
    bare.run([] { EXPECT_EQ(GADApplication::sharedInstance()->parameters().at("bundleid"), Value("")); });
}

}  // namespace
