/*
 * Runs the library's start-up when the host finishes launching, and lets other code hold work back
 * until the application is active. The launch observer sets the finished flag and then runs the
 * activities; isAppActive combines that flag with the platform's state, and runWhenAppIsActive
 * builds on its answer. The flag is guarded by a mutex, while the adapter names and the
 * active-view counter are reached through the lock queue.
 */
#include "ads/display/GADInAppPurchaseTransactionReporter.h"
#include "ads/display/GADMRAIDInterceptor.h"
#include "ads/formats/GADInterstitialCache.h"
#include "ads/formats/GADInterstitialCacheSettings.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADTokenDispenser.h"
#include "ads/loading/GADRequest.h"
#include "ads/measurement/GADCrashReporter.h"
#include "ads/measurement/GADPinger.h"
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"

void GADApplication::load() {
    // Never removed: the start-up must run in every host, even one that
    // requests no ad.
    NSNotificationCenter::defaultCenter().addObserverForName(
        UIApplicationDidFinishLaunchingNotification, nullptr, NSOperationQueue::mainQueue(), [](const NSNotification&) {
            auto application = GADApplication::sharedInstance();
            // The flag is set first, so whatever the activities start already sees the launch as
            // finished.
            application->setAppFinishedLaunching(true);
            application->runEarlyActivities();
        });
}

void GADApplication::runEarlyActivities() {
    if (earlyActivitiesDone_) return;
    // Done before the first step: a step that makes the first request of the
    // process starts the start-up again, which must find it under way.
    earlyActivitiesDone_ = true;
    // Each step is logged before it runs, so during the start-up the last entry names the step
    // under way.
    startupLog_.push_back("cacheStaticParameters");
    GADDevice::sharedInstance()->cacheStaticParameters();
    startupLog_.push_back("allowMRAIDInterception");
    GADMRAIDInterceptor::allow();
    startupLog_.push_back("tokenDispenser");
    GADTokenDispenser::sharedInstance();
    startupLog_.push_back("pinger");
    GADPinger::sharedInstance()->start();
    startupLog_.push_back("purchaseReporting");
    auto reporter = GADInAppPurchaseTransactionReporter::sharedInstance();
    // The step is logged even when the reporter declines; the two optional steps further down are
    // logged only when their condition holds.
    if (reporter->shouldBeEnabled()) reporter->enableReporting();
    startupLog_.push_back("crashReporting");
    GADCrashReporter::sharedInstance()->setReportingEnabled(true);
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (defaults->boolForKey("/vozodo/ads/content_url_enabled")) {
        startupLog_.push_back("contentHashing");
        startContentHashing();
    }
    if (GADInterstitialCacheSettings::poolingEnabled()) {
        startupLog_.push_back("interstitialCache");
        // Making the cache restores the saved kinds: never on the main thread.
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT),
                       [] { GADInterstitialCache::sharedInstance(); });
    }
}

bool GADApplication::appFinishedLaunching() const {
    std::lock_guard<std::mutex> lock(appStateLock_);
    return appFinishedLaunching_;
}

void GADApplication::setAppFinishedLaunching(bool finished) {
    std::lock_guard<std::mutex> lock(appStateLock_);
    appFinishedLaunching_ = finished;
}

bool GADApplication::isAppActive() const {
    // Read before the lock is taken, so the mutex is not held during a call into UIApplication.
    const auto state = UIApplication::sharedApplication()->applicationState();
    std::lock_guard<std::mutex> lock(appStateLock_);
    // The inactive state counts as active here, and so does the background while the launch flag
    // is still false.
    return !(state == UIApplicationState::Background && appFinishedLaunching_);
}

void GADApplication::runWhenAppIsActive(const std::shared_ptr<NSObject>& owner, std::function<void()> work) {
    if (!owner || !work) return;
    auto& center = NSNotificationCenter::defaultCenter();
    // Dropping the owner's earlier wait first means that one owner has at most one piece of work
    // waiting: a second call replaces the first, even when it runs its own work at once.
    center.removeObserver(owner, UIApplicationDidBecomeActiveNotification);
    if (sharedInstance()->isAppActive()) {
        work();
        return;
    }
    std::weak_ptr<NSObject> weakOwner = owner;
    center.addObserver(
        owner,
        [weakOwner, work = std::move(work)](const NSNotification&) {
            // Coming back through the whole method removes this observer and checks the state
            // again, so the work runs once, or waits anew if the application has already left. The
            // call takes its own copy of the work, which therefore outlives the observer being
            // removed.
            if (auto o = weakOwner.lock()) runWhenAppIsActive(o, work);
        },
        UIApplicationDidBecomeActiveNotification);
}

std::optional<Array> GADApplication::availableAdapterNames() const {
    std::optional<Array> names;
    // dispatch_sync returns after the block has run, so the block may fill a local by reference.
    // Calling this from a block already on lockQueue_ would deadlock.
    dispatch_sync(lockQueue_, [&] { names = availableAdapterNames_; });
    return names;
}

void GADApplication::setAvailableAdapterNames(std::optional<Array> names) {
    dispatch_sync(lockQueue_, [&] { availableAdapterNames_ = std::move(names); });
}

std::uint32_t GADApplication::nextActiveViewID() {
    std::uint32_t id = 0;
    // Incrementing and reading in one block keeps two callers from getting the same number.
    dispatch_sync(lockQueue_, [&] { id = ++activeViewID_; });
    return id;
}

Dictionary GADApplication::parameters() const {
    auto device = GADDevice::sharedInstance();
    auto identifier = ASIdentifierManager::sharedManager()->advertisingIdentifier();
    // A missing system version or advertising identifier becomes an empty string, so all six keys
    // are present in every report.
    return Dictionary{{"appversion", Value(version_)},
                      {"bundleid", Value(mainBundleIdentifier_)},
                      {"osversion", Value(device->systemVersion().value_or(""))},
                      {"rdid", Value(identifier ? identifier->UUIDString() : std::string())},
                      {"lat", Value(device->limitAdTrackingString())},
                      {"sdkversion", Value(GADRequest::sdkVersion())}};
}
