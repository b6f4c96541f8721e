#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UIResponder.h"

class UIApplication;
class UIWindow;

using UIBackgroundTaskIdentifier = unsigned long;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;
// Virtual seconds a backgrounded application may keep running its tasks.
inline constexpr double UIBackgroundTaskAllowance = 600.0;
class NSURL;

inline const std::string UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline const std::string UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline const std::string UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline const std::string UIApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
inline const std::string UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline const std::string UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline const std::string UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline const std::string UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

// Every operation is optional: the defaults answer "not implemented".
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual std::optional<bool> applicationDidFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>&,
                                                                         const Dictionary& /*launchOptions*/) {
        return std::nullopt;
    }
    // Called only when the form with options is not implemented.
    virtual bool applicationDidFinishLaunching(const std::shared_ptr<UIApplication>&) { return false; }
    virtual bool applicationDidBecomeActive(const std::shared_ptr<UIApplication>&) { return false; }
    virtual bool applicationWillResignActive(const std::shared_ptr<UIApplication>&) { return false; }
    virtual bool applicationDidEnterBackground(const std::shared_ptr<UIApplication>&) { return false; }
    virtual bool applicationWillEnterForeground(const std::shared_ptr<UIApplication>&) { return false; }
    virtual bool applicationWillTerminate(const std::shared_ptr<UIApplication>&) { return false; }
    virtual bool applicationDidReceiveMemoryWarning(const std::shared_ptr<UIApplication>&) { return false; }
    // An orientation mask for the window.
    virtual std::optional<unsigned> applicationSupportedInterfaceOrientationsForWindow(
        const std::shared_ptr<UIApplication>&, const std::shared_ptr<UIWindow>&) {
        return std::nullopt;
    }
    // The delegate's `window` property; nullptr when it has none.
    virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
};

// The running application of one device. UIApplicationMain makes it; code
// that asks for it before any launch gets a plain one.
class UIApplication : public UIResponder {
public:
    std::string className() const override { return "UIApplication"; }
    static std::shared_ptr<UIApplication> sharedApplication();

    // Weak, as on the platform; the main interface file's objects (or the
    // delegate made from a class name) keep the delegate alive.
    std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIApplicationDelegate>& delegate) { delegate_ = delegate; }

    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    UIStatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(UIStatusBarStyle style, bool animated = false);
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, bool animated = false);
    // Set by UIDeviceDriver::setStatusBarOrientation.
    UIInterfaceOrientation statusBarOrientation() const;
    // How long the status bar takes to turn: 0.3 s on a phone, 0.4 s on a pad.
    double statusBarOrientationAnimationDuration() const;
    bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible_; }
    void setNetworkActivityIndicatorVisible(bool visible) { networkActivityIndicatorVisible_ = visible; }
    UIApplicationState applicationState() const { return state_; }

    // A URL opens when something on the device handles its scheme: web pages,
    // mail, the store, and on a phone calls and text messages, plus the
    // schemes a driver installs (other applications). Every URL opened is
    // recorded, and since another application takes the screen, this one
    // then leaves for the background on the next turn of the main run loop
    // (will resign active, did enter background) until the driver brings it
    // back (simulateEnterForeground). Every query is recorded too; from
    // system 9 a scheme missing from the info dictionary's
    // "LSApplicationQueriesSchemes" answers NO.
    bool canOpenURL(const std::shared_ptr<NSURL>& url) const;
    bool openURL(const std::shared_ptr<NSURL>& url);

    // The delegate's answer when it has one, else the info dictionary's
    // "UISupportedInterfaceOrientations" ("~ipad" first on a pad), else all
    // but upside down on a phone and all on a pad.
    unsigned supportedInterfaceOrientationsForWindow(const std::shared_ptr<UIWindow>& window);

    std::shared_ptr<UIWindow> keyWindow() const;
    std::vector<std::shared_ptr<UIWindow>> windows() const;

    // The top-level objects of the main interface file, kept for the run.
    const Array& topLevelObjects() const { return topLevelObjects_; }

    // Background tasks: work that keeps running after the user leaves. In the
    // background the tasks' expiry handlers run on the main thread once the
    // allowance has passed; a task stays held until it is ended.
    UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
    // Seconds left in the background; a large number in the foreground.
    double backgroundTimeRemaining() const;

    // --- Driver ---
    // Runs every held task's expiry handler now (each at most once).
    void expireBackgroundTasks();
    std::vector<UIBackgroundTaskIdentifier> backgroundTasks() const;
    const std::vector<std::shared_ptr<NSURL>>& openedURLs() const { return openedURLs_; }
    // The latest URLs given to canOpenURL (at most kQueriedURLsKept), oldest first.
    static constexpr std::size_t kQueriedURLsKept = 64;
    const std::vector<std::shared_ptr<NSURL>>& queriedURLs() const { return queriedURLs_; }
    // Another application on the device answers this scheme.
    void installURLScheme(const std::string& scheme) { extraSchemes_.insert(scheme); }
    // The system ends the application: applicationWillTerminate, then the
    // notification. (The process itself goes on until Device::relaunch.)
    void simulateTerminate();
    void simulateEnterBackground();
    void simulateEnterForeground();
    // The delegate, the notification, then every controller on screen.
    void simulateMemoryWarning();
    // Console warnings of the UI layer (a refused presentation...).
    static std::vector<std::string> warnings();

private:
    friend int UIApplicationMainWithInterface(const std::string&, const std::optional<std::string>&,
                                              const std::optional<std::string>&);
    void post(const std::string& name);
    void startBackgroundAllowance();
    void stopBackgroundAllowance();
    // Whether something answers the URL; `query` applies the query-scheme rule.
    bool handlesURL(const std::shared_ptr<NSURL>& url, bool query) const;

    std::weak_ptr<UIApplicationDelegate> delegate_;
    std::shared_ptr<NSObject> ownedDelegate_;
    bool idleTimerDisabled_ = false;
    UIStatusBarStyle statusBarStyle_ = UIStatusBarStyle::Default;
    bool statusBarHidden_ = false;
    bool networkActivityIndicatorVisible_ = false;
    UIApplicationState state_ = UIApplicationState::Inactive;
    bool launched_ = false;
    Array topLevelObjects_;
    std::vector<std::shared_ptr<NSURL>> openedURLs_;
    mutable std::vector<std::shared_ptr<NSURL>> queriedURLs_;
    std::set<std::string> extraSchemes_;
    std::map<UIBackgroundTaskIdentifier, std::function<void()>> backgroundTasks_;
    UIBackgroundTaskIdentifier nextBackgroundTask_ = 1;
    double backgroundDeadline_ = -1;  // monotonic seconds; -1 in the foreground
    std::uint64_t allowanceGeneration_ = 0;
};

// The application's main loop, as the program's entry calls it. Makes the
// application object (the principal class when given and registered), makes
// the delegate from its class name when given, loads the main interface file
// with the application as owner (its factory connects the delegate and the
// outlets), then calls the delegate's launch method, posts
// UIApplicationDidFinishLaunchingNotification, and makes the application
// active (applicationDidBecomeActive, then its notification). The main
// interface file is the info dictionary's "NSMainNibFile" ("NSMainNibFile~ipad"
// first on a pad), else the one named "MainWindow"; on a pad a file with the
// "~ipad" suffix is preferred. Unlike the platform's, it returns (0) once the
// launch is done; the simulation's run loop carries on from there. A second
// launch in one process raises.
int UIApplicationMain(int argc, char* argv[], const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName);
// The same with the main interface file named by the driver.
int UIApplicationMainWithInterface(const std::string& interfaceName,
                                   const std::optional<std::string>& principalClassName = std::nullopt,
                                   const std::optional<std::string>& delegateClassName = std::nullopt);
