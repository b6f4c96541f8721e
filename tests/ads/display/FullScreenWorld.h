/*
 * Builds a small host application on a simulated phone, against which full-screen presentation can
 * be tested. Notifications about full-screen screens land in the slot owner's transcript, so their
 * order against the owner's other entries can be read from one list. RecordingScreen keeps its own
 * separate list of appearance calls. Tests enter the device through run and move simulated time
 * with advance.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADViewController.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "tests/ads/foundation/GADDeviceFixture.h"
#include "tests/support/RecordingSlotOwner.h"

namespace adstest {

// A full-screen screen that writes down its appearance calls and the
// orientations the presenters lay it out for.
class RecordingScreen : public GADViewController {
public:
    std::vector<std::string> calls;
    // What the screen answers when asked whether to go as the application returns to the
    // foreground; a test clears it to keep the screen up.
    bool leavesOnForeground = true;
    bool shouldDismissOnApplicationEnteringForeground() override { return leavesOnForeground; }
    void viewWillAppear(bool animated) override {
        // The base class does its part first, here and in the three overrides below, so an entry
        // means that the base call has returned.
        GADViewController::viewWillAppear(animated);
        calls.push_back("will appear");
    }
    void viewDidAppear(bool animated) override {
        GADViewController::viewDidAppear(animated);
        calls.push_back("did appear");
    }
    void viewWillDisappear(bool animated) override {
        GADViewController::viewWillDisappear(animated);
        calls.push_back("will disappear");
    }
    void viewDidDisappear(bool animated) override {
        GADViewController::viewDidDisappear(animated);
        calls.push_back("did disappear");
    }
    void viewChangedToOrientation(UIInterfaceOrientation o) override {
        calls.push_back("orientation " + std::to_string(static_cast<int>(o)));
    }
};

// A host application on one phone: a key window filling the screen with a
// root view controller, a slot owned by a recording owner, and a transcript
// of the two full-screen notifications.
struct FullScreenWorld {
    explicit FullScreenWorld(std::string systemVersion = "6.1",
                             UIInterfaceOrientation orientation = UIInterfaceOrientation::Portrait)
        : host(facts(std::move(systemVersion))) {
        run([&] {
            // The orientation comes first, so the parameters are refreshed and the window takes
            // the screen's bounds with it already in place.
            UIDeviceDriver::setStatusBarOrientation(host.device, orientation);
            host.gad->updateDynamicParameters();
            window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
            root = std::make_shared<UIViewController>();
            window->setRootViewController(root);
            window->makeKeyAndVisible();
            // The owner has to exist before the observers below, whose handlers write into its
            // transcript.
            owner = std::make_shared<RecordingSlotOwner>();
            slot = GADSlot::create();
            owner->own(slot);
            auto& center = NSNotificationCenter::defaultCenter();
            for (const std::string& name : {kAdModalViewControllerWillPresentFullScreen,
                                            kAdModalViewControllerDidDismissFullScreen}) {
                // The name is captured by value because the loop variable ends with its pass. The
                // handler also keeps this, so a world must stay at its address until its
                // destructor removes the observers. The null object means that any sender is
                // heard.
                observers.push_back(center.addObserverForName(name, nullptr, nullptr, [this, name](const NSNotification&) {
                    owner->transcript.push_back(name == kAdModalViewControllerWillPresentFullScreen ? "full screen"
                                                                                                    : "full screen over");
                }));
            }
        });
        // The orientation's notification is behind us.
        host.sim.runUntilIdle();
    }
    ~FullScreenWorld() {
        run([&] {
            // Observers go first, so nothing posted during the rest of the teardown reaches the
            // transcript through them.
            for (auto& o : observers) NSNotificationCenter::defaultCenter().removeObserver(o);
            // Pending actions are cancelled while the slot is still held; the drain after this
            // block then runs what is left in the queue while the host is alive.
            slot->cancelPendingAndFutureActions();
            slot.reset();
            root.reset();
            window.reset();
        });
        host.sim.runUntilIdle();
    }
    // Static because it runs in the constructor's initialiser list, before any member exists.
    static DeviceFacts facts(std::string systemVersion) {
        DeviceFacts f;
        f.systemVersion = std::move(systemVersion);
        return f;
    }
    template <class F>
    void run(F&& f) {
        host.device.run(f);
    }
    void advance(double seconds) { host.sim.advance(seconds); }
    // The live list, by reference: later entries appear in it, and a test may clear it between
    // steps.
    std::vector<std::string>& heard() { return owner->transcript; }
    bool statusBarHidden() {
        bool hidden = false;
        run([&] { hidden = UIApplication::sharedApplication()->isStatusBarHidden(); });
        return hidden;
    }

    HostDevice host;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<RecordingSlotOwner> owner;
    std::shared_ptr<GADSlot> slot;
    std::vector<std::shared_ptr<NSObject>> observers;
};

}  // namespace adstest
