/*
 * Carries one simulated application through launch, the moves between active, inactive and
 * background, URL opening and memory warnings. UIApplicationMain settles the interface file's name
 * and hands over to UIApplicationMainWithInterface, which makes the object, attaches the delegate
 * and leaves the application active. Each transition sets state_ first, then calls the delegate,
 * then posts the notification, so both kinds of listener read the new state. The delegate is held
 * weakly and is looked up again before each call, since an earlier callback may have replaced or
 * released it.
 */
#include "platform/uikit/UIApplication.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIKitState.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
    return Device::require("UIApplication").shared<UIApplication>();
}

UIInterfaceOrientation UIApplication::statusBarOrientation() const {
    return UIDeviceDriver::statusBarOrientation(Device::require("UIApplication"));
}

double UIApplication::statusBarOrientationAnimationDuration() const {
    return UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad ? 0.4 : 0.3;
}

// The change takes effect at once: the animation flag is ignored here and in setStatusBarHidden.
void UIApplication::setStatusBarStyle(UIStatusBarStyle style, bool) { statusBarStyle_ = style; }

void UIApplication::setStatusBarHidden(bool hidden, bool) { statusBarHidden_ = hidden; }

bool UIApplication::canOpenURL(const std::shared_ptr<NSURL>& url) const {
    if (!url) return false;
    // Recorded before the answer is known, so refused URLs are in the record too; a null one is
    // not.
    queriedURLs_.push_back(url);
    // A driver's record of the latest questions, not of every one ever asked.
    if (queriedURLs_.size() > kQueriedURLsKept) queriedURLs_.erase(queriedURLs_.begin());
    return handlesURL(url, true);
}

// The scheme alone decides. canOpenURL passes query as true and openURL passes false, so the two
// can differ: on a phone with system 9 and no "tel" in the info dictionary's list, a "tel" URL
// answers false to the query and still opens.
bool UIApplication::handlesURL(const std::shared_ptr<NSURL>& url, bool query) const {
    auto scheme = url->scheme();
    if (!scheme) return false;
    std::string s = *scheme;
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    Device& device = Device::require("UIApplication");
    if (query && device.facts().systemVersionAtLeast(9)) {
        const Value listed = NSBundle::mainBundle().objectForInfoDictionaryKey("LSApplicationQueriesSchemes");
        bool found = false;
        // Without an array under the key, found stays false and the query is refused.
        if (const Array* schemes = listed.array()) {
            for (const Value& v : *schemes) {
                if (const std::string* name = v.string()) found = found || lowercaseString(*name) == s;
            }
        }
        if (!found) return false;
    }
    static const char* const kEverywhere[] = {"http", "https", "mailto", "itms", "itms-apps"};
    if (std::find(std::begin(kEverywhere), std::end(kEverywhere), s) != std::end(kEverywhere)) return true;
    if ((s == "tel" || s == "sms") && device.facts().idiom == UIUserInterfaceIdiom::Phone) {
        return true;
    }
    // Installed schemes are kept as the driver spelled them, so both forms are tried: "myapp" is
    // found for a URL in any casing, "MyApp" for a URL spelled just so.
    return extraSchemes_.count(s) != 0 || extraSchemes_.count(*scheme) != 0;
}

bool UIApplication::openURL(const std::shared_ptr<NSURL>& url) {
    // A refused URL leaves no trace: it is not recorded and the application stays where it is.
    if (!url || !handlesURL(url, false)) return false;
    openedURLs_.push_back(url);
    // The queued call must not keep the application alive; if it is gone by then, nothing happens.
    // Two URLs opened in the same turn send it to the background once, as simulateEnterBackground
    // returns early the second time.
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(shared_from_this());
    UIKitState::later(0, [weak] {
        if (auto app = weak.lock()) app->simulateEnterBackground();
    });
    return true;
}

unsigned UIApplication::supportedInterfaceOrientationsForWindow(const std::shared_ptr<UIWindow>& window) {
    if (auto d = delegate()) {
        // The optional is tested, not the mask, so a delegate that answers 0 is obeyed and the
        // info dictionary is not read.
        if (auto mask = d->applicationSupportedInterfaceOrientationsForWindow(
                std::static_pointer_cast<UIApplication>(shared_from_this()), window)) {
            return *mask;
        }
    }
    const bool pad = Device::require("UIApplication").facts().idiom == UIUserInterfaceIdiom::Pad;
    Value listed = pad ? NSBundle::mainBundle().objectForInfoDictionaryKey("UISupportedInterfaceOrientations~ipad")
                       : Value();
    // Reached with an empty value on a phone, and on a pad whose own key holds no array.
    if (!listed.array()) listed = NSBundle::mainBundle().objectForInfoDictionaryKey("UISupportedInterfaceOrientations");
    if (const Array* names = listed.array()) {
        static const std::pair<const char*, unsigned> kMasks[] = {
            {"UIInterfaceOrientationPortrait", UIInterfaceOrientationMaskPortrait},
            {"UIInterfaceOrientationPortraitUpsideDown", UIInterfaceOrientationMaskPortraitUpsideDown},
            {"UIInterfaceOrientationLandscapeRight", UIInterfaceOrientationMaskLandscapeRight},
            {"UIInterfaceOrientationLandscapeLeft", UIInterfaceOrientationMaskLandscapeLeft},
        };
        unsigned mask = 0;
        for (const Value& name : *names) {
            for (const auto& [text, bit] : kMasks) {
                // Entries that are not strings, or not one of the four names, add no bit. A list
                // with no known name leaves the mask at 0 and falls through to the idiom's
                // default.
                if (name.string() && *name.string() == text) mask |= bit;
            }
        }
        if (mask != 0) return mask;
    }
    return pad ? UIInterfaceOrientationMaskAll : UIInterfaceOrientationMaskAllButUpsideDown;
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const { return UIKitState::current().keyWindow.lock(); }

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
    return UIKitState::current().livingWindows();
}

void UIApplication::post(const std::string& name) {
    // shared_from_this throws unless a shared_ptr owns the application, so it must not live on the
    // stack.
    NSNotificationCenter::defaultCenter().postNotificationName(name, shared_from_this());
}

void UIApplication::simulateTerminate() {
    auto self = std::static_pointer_cast<UIApplication>(shared_from_this());
    // Goes straight to Background without the resign and enter-background calls; a later
    // simulateEnterBackground then does nothing.
    state_ = UIApplicationState::Background;
    if (auto d = delegate()) d->applicationWillTerminate(self);
    post(UIApplicationWillTerminateNotification);
}

void UIApplication::simulateEnterBackground() {
    if (state_ == UIApplicationState::Background) return;
    // Holds the application until the sequence ends, even if a callback drops the last other
    // reference.
    auto self = std::static_pointer_cast<UIApplication>(shared_from_this());
    state_ = UIApplicationState::Inactive;
    if (auto d = delegate()) d->applicationWillResignActive(self);
    post(UIApplicationWillResignActiveNotification);
    state_ = UIApplicationState::Background;
    // Started before the delegate is told, so its callback already runs within the allowance.
    startBackgroundAllowance();
    if (auto d = delegate()) d->applicationDidEnterBackground(self);
    post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::simulateEnterForeground() {
    if (state_ != UIApplicationState::Background) return;
    auto self = std::static_pointer_cast<UIApplication>(shared_from_this());
    stopBackgroundAllowance();
    state_ = UIApplicationState::Inactive;
    if (auto d = delegate()) d->applicationWillEnterForeground(self);
    post(UIApplicationWillEnterForegroundNotification);
    state_ = UIApplicationState::Active;
    if (auto d = delegate()) d->applicationDidBecomeActive(self);
    post(UIApplicationDidBecomeActiveNotification);
}

namespace {
// Depth first: the controller, its children, then what it presents. A null ends the branch, which
// covers a window without a root and a controller that presents nothing.
void warnControllers(const std::shared_ptr<UIViewController>& vc) {
    if (!vc) return;
    vc->didReceiveMemoryWarning();
    for (auto& child : vc->childViewControllers()) warnControllers(child);
    warnControllers(vc->presentedViewController());
}
}  // namespace

void UIApplication::simulateMemoryWarning() {
    auto self = std::static_pointer_cast<UIApplication>(shared_from_this());
    if (auto d = delegate()) d->applicationDidReceiveMemoryWarning(self);
    post(UIApplicationDidReceiveMemoryWarningNotification);
    // The returned vector shares ownership of the windows, so one dropped by a handler lives until
    // the loop is over.
    for (auto& w : windows()) warnControllers(w->rootViewController());
}

std::vector<std::string> UIApplication::warnings() { return UIKitState::current().warnings; }

int UIApplicationMainWithInterface(const std::string& interfaceName,
                                   const std::optional<std::string>& principalClassName,
                                   const std::optional<std::string>& delegateClassName) {
    Device& device = Device::require("UIApplicationMain");
    auto app = device.shared<UIApplication>([&]() -> std::shared_ptr<UIApplication> {
        if (principalClassName) {
            // If the registry's object is not a UIApplication, the cast gives null and a plain
            // application is made instead.
            if (auto made = std::dynamic_pointer_cast<UIApplication>(device.classRegistry().make(*principalClassName))) {
                return made;
            }
        }
        return std::make_shared<UIApplication>();
    });
    // The flag decides, not the object's existence, because sharedApplication may have made the
    // object before the launch.
    if (app->launched_) {
        throw NSException(NSInternalInconsistencyException, "There can only be one UIApplication instance.");
    }
    // Set before any delegate code runs, so a launch started from within a callback raises too.
    app->launched_ = true;
    app->state_ = UIApplicationState::Inactive;

    if (delegateClassName) {
        auto made = device.classRegistry().make(*delegateClassName);
        if (auto d = std::dynamic_pointer_cast<UIApplicationDelegate>(made)) {
            // The application's own delegate reference is weak; without this one the new object
            // would be destroyed at the end of the block.
            app->ownedDelegate_ = made;
            app->setDelegate(d);
        }
    }

    NSBundle& bundle = device.mainBundle();
    std::string name = interfaceName;
    // On a pad "MainWindow" becomes "MainWindow~ipad" if the bundle has that interface, and
    // otherwise stays as it is.
    if (device.facts().idiom == UIUserInterfaceIdiom::Pad && bundle.hasInterface(name + "~ipad")) name += "~ipad";
    // Loaded before the delegate is asked for below, since the file may connect it, and the stored
    // array may be all that keeps it alive. A name the bundle lacks loads nothing and the launch
    // goes on.
    if (!name.empty() && bundle.hasInterface(name)) app->topLevelObjects_ = bundle.loadNibNamed(name, app);

    Dictionary launchOptions;
    if (auto d = app->delegate()) {
        // Only an empty optional counts as not implemented: a delegate that returns false here
        // does not get the older call as well.
        if (!d->applicationDidFinishLaunchingWithOptions(app, launchOptions)) d->applicationDidFinishLaunching(app);
    }
    app->post(UIApplicationDidFinishLaunchingNotification);

    app->state_ = UIApplicationState::Active;
    if (auto d = app->delegate()) d->applicationDidBecomeActive(app);
    app->post(UIApplicationDidBecomeActiveNotification);
    return 0;
}

int UIApplicationMain(int, char*[], const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName) {
    const NSBundle& bundle = Device::require("UIApplicationMain").mainBundle();
    std::string name;
    if (UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad) {
        name = bundle.objectForInfoDictionaryKey("NSMainNibFile~ipad").stringValue();
    }
    // Each empty result moves on to the next source. On a pad with only "NSMainNibFile" set to
    // "Main", the name is "Main", and the function called below may still turn it into
    // "Main~ipad".
    if (name.empty()) name = bundle.objectForInfoDictionaryKey("NSMainNibFile").stringValue();
    if (name.empty()) name = "MainWindow";
    return UIApplicationMainWithInterface(name, principalClassName, delegateClassName);
}
