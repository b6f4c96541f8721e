/*
 * Follows an application through launch, opening URLs and background tasks. For launch, an
 * interface file is played by a registered function that builds the delegate, window and screen
 * and connects the delegate to the application; the launch then calls that delegate and posts its
 * notification. The later tests move the application between foreground and background and watch
 * notifications or expiration handlers. Shared logs record the order, and the simulator has to run
 * or advance before deferred work shows up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using Log = std::vector<std::string>;

// Derives from NSObject as well, so it can be returned among an interface's objects and made by
// the class registry.
class AppDelegate : public NSObject, public UIApplicationDelegate {
public:
    explicit AppDelegate(Log& log) : log_(log) {}
    std::optional<bool> applicationDidFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>& app,
                                                                 const Dictionary&) override {
        log_.push_back("didFinishLaunching");
        app->setIdleTimerDisabled(true);
        // Needs both members to be set, which the interface function does before launch gets this
        // far. The delegate made from its class name in the pad test has neither, and is never
        // launched because the interface's own delegate replaces it first.
        window_->setRootViewController(viewController_);
        window_->makeKeyAndVisible();
        return true;
    }
    bool applicationDidBecomeActive(const std::shared_ptr<UIApplication>&) override {
        log_.push_back("didBecomeActive");
        return true;
    }
    bool applicationWillTerminate(const std::shared_ptr<UIApplication>&) override {
        log_.push_back("willTerminate");
        return true;
    }
    std::shared_ptr<UIWindow> window() const override { return window_; }

    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<UIViewController> viewController_;

private:
    Log& log_;
};

// The main interface file: the delegate, its window and its screen, connected
// to the application (the file's owner).
void registerMainWindow(const std::string& name, Log& log) {
    // The name is captured by copy because the function runs later, when the caller's string may
    // be gone. The log is captured by reference and must outlive the launch.
    NSBundle::mainBundle().registerInterface(name, [&log, name](const std::shared_ptr<NSObject>& owner) {
        log.push_back("load " + name);
        auto delegate = std::make_shared<AppDelegate>(log);
        delegate->window_ = std::make_shared<UIWindow>();
        delegate->viewController_ = std::make_shared<UIViewController>();
        std::dynamic_pointer_cast<UIApplication>(owner)->setDelegate(delegate);
        // These become the application's top-level objects, three in number. They keep the
        // delegate alive once the local pointer here is gone.
        return Array{Value(delegate), Value(delegate->window_), Value(delegate->viewController_)};
    });
}

TEST(UIApplicationTest, LaunchLoadsTheMainInterfaceThenPostsDidFinishLaunchingAfterTheDelegate) {
    Simulator sim;
    Device& phone = sim.addDevice();
    Log log;
    phone.run([&] {
        registerMainWindow("MainWindow", log);
        // Has to be registered before the launch, since the notification is posted during it. The
        // key window is set by the delegate, so finding one proves that the delegate ran first.
        NSNotificationCenter::defaultCenter().addObserverForName(
            UIApplicationDidFinishLaunchingNotification, nullptr, nullptr, [&](const NSNotification& note) {
                log.push_back("notification");
                EXPECT_EQ(note.object, UIApplication::sharedApplication());
                EXPECT_TRUE(UIApplication::sharedApplication()->keyWindow()) << "the delegate's work is done";
            });
        // A writable array, because argv takes char* and not const char*; the list ends with a
        // null pointer as in main.
        char arg0[] = "Kivvel";
        char* argv[] = {arg0, nullptr};
        // The launch returns 0 once it is done instead of holding on to the run loop, so the test
        // can go on.
        EXPECT_EQ(UIApplicationMain(1, argv, std::nullopt, std::nullopt), 0);
    });
    EXPECT_EQ(log, (Log{"load MainWindow", "didFinishLaunching", "notification", "didBecomeActive"}));

    phone.run([&] {
        auto app = UIApplication::sharedApplication();
        EXPECT_EQ(app->applicationState(), UIApplicationState::Active);
        EXPECT_TRUE(app->isIdleTimerDisabled());
        auto delegate = std::dynamic_pointer_cast<AppDelegate>(app->delegate());
        ASSERT_TRUE(delegate) << "the interface file's objects keep the delegate alive";
        EXPECT_EQ(app->keyWindow(), delegate->window());
        EXPECT_EQ(app->keyWindow()->rootViewController(), delegate->viewController_);
        EXPECT_EQ(app->topLevelObjects().size(), 3u);
        EXPECT_THROW(UIApplicationMainWithInterface("MainWindow"), NSException) << "one application per process";

        app->simulateTerminate();
    });
    EXPECT_EQ(log.back(), "willTerminate");
}

TEST(UIApplicationTest, APadPrefersItsOwnInterfaceFileAndTheDelegateMayComeFromItsClassName) {
    Simulator sim;
    DeviceFacts facts;
    facts.idiom = UIUserInterfaceIdiom::Pad;
    Device& pad = sim.addDevice(facts);
    Log log;
    pad.run([&] {
        // With both names registered, asking for "MainWindow" on a pad must load the "~ipad" one,
        // which the first log entry shows.
        registerMainWindow("MainWindow", log);
        registerMainWindow("MainWindow~ipad", log);
        // The file is loaded after the named delegate is made; the file's
        // delegate then replaces it, as an outlet connection would.
        ClassRegistry& registry = Device::require("test").classRegistry();
        registry.registerClass({"NamedDelegate", "NSObject", [&log] { return std::make_shared<AppDelegate>(log); }, {}});
        UIApplicationMainWithInterface("MainWindow", std::nullopt, "NamedDelegate");
    });
    EXPECT_EQ(log.front(), "load MainWindow~ipad");
}

TEST(UIApplicationTest, URLsOpenWhenSomethingOnTheDeviceHandlesTheirScheme) {
    Simulator sim;
    Device& phone = sim.addDevice();
    DeviceFacts padFacts;
    padFacts.idiom = UIUserInterfaceIdiom::Pad;
    Device& pad = sim.addDevice(padFacts);
    phone.run([&] {
        auto app = UIApplication::sharedApplication();
        // The store scheme works without being installed, while "otherapp" is refused until
        // installURLScheme is called. The "tel" scheme depends on the device: the phone handles it
        // and the pad does not.
        EXPECT_TRUE(app->openURL(NSURL::URLWithString("itms-apps://store.example/app/id1")));
        EXPECT_TRUE(app->canOpenURL(NSURL::URLWithString("tel:5551234")));
        EXPECT_FALSE(app->openURL(NSURL::URLWithString("otherapp://x")));
        app->installURLScheme("otherapp");
        EXPECT_TRUE(app->openURL(NSURL::URLWithString("otherapp://x")));
        // Only successful openURL calls are recorded: the canOpenURL question and the refused
        // first try are not counted.
        ASSERT_EQ(app->openedURLs().size(), 2u);
        EXPECT_EQ(app->openedURLs()[1]->absoluteString(), "otherapp://x");
    });
    pad.run([&] { EXPECT_FALSE(UIApplication::sharedApplication()->canOpenURL(NSURL::URLWithString("tel:5551234"))); });
}

TEST(UIApplicationTest, OpeningAURLLeavesForTheBackgroundUntilTheDriverBringsTheApplicationBack) {
    Simulator sim;
    Device& phone = sim.addDevice();
    Log heard;
    std::vector<std::shared_ptr<NSObject>> tokens;
    std::shared_ptr<UIApplication> app;
    phone.run([&] {
        app = UIApplication::sharedApplication();
        for (const std::string& name : {UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
                                        UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification}) {
            // The name is copied into the handler because the loop's list no longer exists when
            // the notifications arrive.
            tokens.push_back(NSNotificationCenter::defaultCenter().addObserverForName(
                name, nullptr, nullptr, [&heard, name](const NSNotification&) { heard.push_back(name); }));
        }
        EXPECT_FALSE(app->openURL(NSURL::URLWithString("nothing-handles-this://x")));
        EXPECT_TRUE(app->openURL(NSURL::URLWithString("https://example.com/")));
        EXPECT_TRUE(heard.empty()) << "the caller's turn finishes first";
    });
    sim.runUntilIdle();
    EXPECT_EQ(heard, (Log{UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification}));
    EXPECT_EQ(app->applicationState(), UIApplicationState::Background);
    phone.run([&] { app->simulateEnterForeground(); });
    EXPECT_EQ(app->applicationState(), UIApplicationState::Active);
    // Coming back adds the last two notifications to the two heard on leaving.
    EXPECT_EQ(heard.size(), 4u);
}

}  // namespace

namespace {

TEST(UIApplicationTest, BackgroundTasksExpireAfterTheAllowanceInTheBackgroundOnly) {
    Simulator sim;
    Device& device = sim.addDevice();
    std::vector<std::string> expired;
    std::shared_ptr<UIApplication> app;
    // Declared outside the run because the second handler reads b by reference when it expires,
    // long after the assignment.
    UIBackgroundTaskIdentifier a = 0, b = 0;
    device.run([&] {
        app = UIApplication::sharedApplication();
        a = app->beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("a"); });
        b = app->beginBackgroundTaskWithExpirationHandler([&] {
            expired.push_back("b");
            app->endBackgroundTask(b);
        });
    });
    EXPECT_NE(a, UIBackgroundTaskInvalid);
    sim.advance(UIBackgroundTaskAllowance * 2);  // in the foreground nothing expires
    EXPECT_TRUE(expired.empty());

    // The allowance counts from here, not from when the tasks began: twice the allowance has
    // already passed, yet one second less than a full one must still be silent.
    device.run([&] { app->simulateEnterBackground(); });
    sim.advance(UIBackgroundTaskAllowance - 1);
    EXPECT_TRUE(expired.empty());
    sim.advance(1);
    EXPECT_EQ(expired, (std::vector<std::string>{"a", "b"}));
    // "a" did not end its task: it is still held, and its handler ran once.
    EXPECT_EQ(app->backgroundTasks(), (std::vector<UIBackgroundTaskIdentifier>{a}));
    device.run([&] {
        // With the allowance used up in the background, a new task is refused.
        EXPECT_EQ(app->beginBackgroundTaskWithExpirationHandler([] {}), UIBackgroundTaskInvalid);
        // Expiring again by hand must not repeat the handler of "a", so the count stays at 2;
        // ending the task is what finally removes it.
        app->expireBackgroundTasks();
        app->endBackgroundTask(a);
    });
    EXPECT_EQ(expired.size(), 2u);
    EXPECT_TRUE(app->backgroundTasks().empty());
}

}  // namespace
