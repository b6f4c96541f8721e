/*
 * Turns a simulated phone's interface and checks the geometry, the status bar and the order of the
 * controllers' callbacks. Direct turns go through UIRotationDriver, whose result tells whether the
 * turn happened; the last test instead lets presenting, dismissing and an explicit request cause
 * it. UIKit calls run inside phone.run, while between those blocks the simulator is run until idle
 * to settle layout or advanced in time to finish an animation. System 8 and later resize the
 * window, whereas earlier systems keep it portrait and turn the root view within it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIRotationDriver.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using O = UIInterfaceOrientation;

// Logs its rotation callbacks with the status bar's orientation at the time.
class RotatingController : public UIViewController {
public:
    // The log is kept by reference and must outlive the controller. The tests declare it before
    // the Scene, so it is destroyed after it.
    RotatingController(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void willRotateToInterfaceOrientationDuration(O to, double duration) override {
        // std::to_string prints a double with six decimals, so a duration of 0.35 is logged as
        // 0.350000.
        log_.push_back(name_ + ".will " + std::to_string(static_cast<int>(to)) + " " + std::to_string(duration) +
                       " bar " + bar());
    }
    void didRotateFromInterfaceOrientation(O from) override {
        log_.push_back(name_ + ".did " + std::to_string(static_cast<int>(from)) + " bar " + bar());
    }

private:
    // Read at the moment of the callback, which lets the log show that will-rotate comes before
    // the bar changes and did-rotate after.
    std::string bar() const {
        return std::to_string(static_cast<int>(UIApplication::sharedApplication()->statusBarOrientation()));
    }
    std::string name_;
    std::vector<std::string>& log_;
};

struct Scene {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<RotatingController> root, child;
    std::shared_ptr<UIView> banner;
};

// A root controller with a child, and a 50-point banner pinned across the
// bottom of the root's view.
Scene makeScene(std::vector<std::string>& log) {
    Scene s;
    s.window = std::make_shared<UIWindow>();
    s.root = std::make_shared<RotatingController>("root", log);
    s.child = std::make_shared<RotatingController>("child", log);
    // The child's view is never put into the root's view; being a child controller is enough for
    // it to receive the callbacks, after the root.
    s.root->addChildViewController(s.child);
    s.window->setRootViewController(s.root);
    s.window->makeKeyAndVisible();
    s.banner = std::make_shared<UIView>();
    // The banner must be a subview before the constraints are added, because the bars in the
    // visual format stand for its superview.
    s.root->view()->addSubview(s.banner);
    s.root->view()->addConstraints(
        NSLayoutConstraint::constraintsWithVisualFormat("H:|[b]|", 0, {}, {{"b", s.banner}}));
    s.root->view()->addConstraint(NSLayoutConstraint::constraintWithItem(
        s.banner, NSLayoutAttribute::Bottom, NSLayoutRelation::Equal, s.root->view(), NSLayoutAttribute::Bottom, 1, 0));
    // With no second item the constant is the height itself. Together with the bottom pin this
    // gives the banner's y as the root view's height minus 50.
    s.banner->addConstraint(NSLayoutConstraint::constraintWithItem(
        s.banner, NSLayoutAttribute::Height, NSLayoutRelation::Equal, nullptr, NSLayoutAttribute::NotAnAttribute, 1, 50));
    return s;
}

TEST(Rotation, SystemEightSwapsTheWindowAndTellsControllersAroundTheTurn) {
    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.systemVersion = "8.0"});
    std::vector<std::string> log;
    Scene s;
    phone.run([&] { s = makeScene(log); });
    sim.runUntilIdle();
    phone.run([&] {
        // The root view is 568 - 20 = 548 points high below the status bar, so the banner starts
        // at 548 - 50 = 498.
        EXPECT_EQ(s.banner->frame(), CGRectMake(0, 498, 320, 50));
        EXPECT_TRUE(UIRotationDriver::rotate(phone, O::LandscapeRight));
        // Checked right after rotate returns: both will-rotate calls have already been made and
        // saw bar 1, although the bar itself now reads 3.
        EXPECT_EQ(log, (std::vector<std::string>{"root.will 3 0.350000 bar 1", "child.will 3 0.350000 bar 1"}));
        EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), O::LandscapeRight);
        EXPECT_EQ(s.root->interfaceOrientation(), O::LandscapeRight);
        EXPECT_EQ(s.window->frame(), CGRectMake(0, 0, 568, 320));
        EXPECT_EQ(s.root->view()->frame(), CGRectMake(0, 20, 568, 300));
    });
    // Lets the new layout settle without finishing the turn. The root view is now 320 - 20 = 300
    // high, which puts the banner at 250.
    sim.runUntilIdle();
    phone.run([&] { EXPECT_EQ(s.banner->frame(), CGRectMake(0, 250, 568, 50)); });
    EXPECT_EQ(log.size(), 2u) << "did-rotate waits for the end of the turn";
    sim.advance(UIKitTransitionDuration);
    EXPECT_EQ(log, (std::vector<std::string>{"root.will 3 0.350000 bar 1", "child.will 3 0.350000 bar 1",
                                             "root.did 1 bar 3", "child.did 1 bar 3"}));

    // Starting from an empty log, the exact comparison below also proves that the two refused
    // turns called no controller.
    log.clear();
    phone.run([&] {
        EXPECT_FALSE(UIRotationDriver::rotate(phone, O::LandscapeRight)) << "already there";
        EXPECT_FALSE(UIRotationDriver::rotate(phone, O::PortraitUpsideDown)) << "not supported on a phone";
        EXPECT_TRUE(UIRotationDriver::rotate(phone, O::Portrait));
    });
    sim.advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"root.will 1 0.350000 bar 3", "child.will 1 0.350000 bar 3",
                                             "root.did 3 bar 1", "child.did 3 bar 1"}));
    phone.run([&] {
        EXPECT_EQ(s.window->frame(), CGRectMake(0, 0, 320, 568));
        EXPECT_EQ(s.banner->frame(), CGRectMake(0, 498, 320, 50));
    });
}

TEST(Rotation, BeforeSystemEightTheRootViewTurnsInsideThePortraitWindow) {
    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.systemVersion = "7.1"});
    std::vector<std::string> log;
    Scene s;
    phone.run([&] {
        s = makeScene(log);
        EXPECT_TRUE(UIRotationDriver::rotate(phone, O::LandscapeLeft));
        EXPECT_EQ(s.window->frame(), CGRectMake(0, 0, 320, 568));
        // The bounds are in the turned interface's own coordinates, 568 wide and 300 high, while
        // the frame is in the window's portrait ones. The status bar's 20 points therefore appear
        // as x in the frame. A point (x, y) of the root view lands at (20 + y, 568 - x) in the
        // window, so the banner's lower left corner, (0, 300) in the root view, becomes (320,
        // 568).
        EXPECT_EQ(s.root->view()->bounds(), CGRectMake(0, 0, 568, 300));
        EXPECT_EQ(s.root->view()->frame(), CGRectMake(20, 0, 300, 568));
    });
    sim.runUntilIdle();
    phone.run([&] {
        EXPECT_EQ(s.banner->frame(), CGRectMake(0, 250, 568, 50));
        // The interface's bottom left is the portrait screen's bottom right.
        EXPECT_EQ(s.banner->convertPointToView(CGPointMake(0, 50), nullptr), CGPointMake(320, 568));
    });
}

TEST(Rotation, AControllerThatDoesNotAutorotateKeepsTheInterface) {
    // The override is private, yet it is still reached, since the call goes through the base
    // class's virtual method.
    class Fixed : public UIViewController {
        bool shouldAutorotate() override { return false; }
    };
    Simulator sim;
    Device& phone = sim.addDevice();
    phone.run([&] {
        auto window = std::make_shared<UIWindow>();
        window->setRootViewController(std::make_shared<Fixed>());
        window->makeKeyAndVisible();
        EXPECT_FALSE(UIRotationDriver::rotate(phone, O::LandscapeLeft));
        EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), O::Portrait);
        // Interface orientations run from 1 to 4, so 7 names none of them and the turn is refused.
        EXPECT_FALSE(UIRotationDriver::rotate(phone, static_cast<O>(7)));
    });
}

}  // namespace

namespace {

// A controller that allows only the orientations of its mask.
class MaskedController : public UIViewController {
public:
    // The mask has one bit per orientation, 1 shifted left by its value: portrait is 2, and 24 is
    // 8 + 16 for the landscapes 3 and 4.
    explicit MaskedController(unsigned mask) : mask_(mask) {}
    unsigned supportedInterfaceOrientations() override { return mask_; }

private:
    unsigned mask_;
};

}  // namespace

TEST(Rotation, UIKitTurnsTheInterfaceForTheTopFullScreenControllerAndBack) {
    struct Case {
        const char* name;
        UIDeviceOrientation held;
        unsigned presentedMask;
        int whilePresented;
    };
    // With mask 24 the current portrait is not allowed, so presenting forces a turn: to 4 if the
    // device is held that way, otherwise to 3. Mask 30 is 2 + 4 + 8 + 16 and includes portrait, so
    // presenting leaves the interface at 1 even with the device on its side.
    const std::vector<Case> cases = {
        {"landscape only, held upright", UIDeviceOrientation::Portrait, 24, 3},
        {"landscape only, held on its side", UIDeviceOrientation::LandscapeRight, 24, 4},
        {"all, held on its side", UIDeviceOrientation::LandscapeRight, 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator sim;
        Device& phone = sim.addDevice(DeviceFacts{.systemVersion = "8.0"});
        std::shared_ptr<UIWindow> window;
        std::shared_ptr<UIViewController> root, shown;
        phone.run([&] {
            window = std::make_shared<UIWindow>();
            root = std::make_shared<MaskedController>(UIInterfaceOrientationMaskPortrait);
            window->setRootViewController(root);
            window->makeKeyAndVisible();
            UIDeviceDriver::setDeviceOrientation(phone, c.held);
            EXPECT_EQ(UIDevice::currentDevice()->orientation(), c.held);
            shown = std::make_shared<MaskedController>(c.presentedMask);
            root->presentViewController(shown, true);
            // Read before the clock moves, so the turn belongs to the presenting call and not to
            // the end of its animation.
            EXPECT_EQ(static_cast<int>(UIApplication::sharedApplication()->statusBarOrientation()), c.whilePresented);
        });
        sim.advance(1);
        phone.run([&] {
            // Asked, the interface follows the device where the screen allows it.
            UIViewController::attemptRotationToDeviceOrientation();
            // Under mask 30 the interface now follows the device to 4; device LandscapeRight and
            // interface LandscapeLeft share that value. Under mask 24 nothing changes, as it is
            // either at 4 already or the device is held in a portrait the mask excludes.
            EXPECT_EQ(static_cast<int>(UIApplication::sharedApplication()->statusBarOrientation()),
                      c.presentedMask == 30 ? static_cast<int>(c.held) : c.whilePresented);
            root->dismissViewControllerAnimated(true);
        });
        sim.advance(1);
        phone.run([&] {
            EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), O::Portrait) << "the root's own again";
            // Released inside run, so that the controllers and the window are destroyed in the
            // phone's context instead of at the end of the loop body.
            shown.reset();
            root.reset();
            window.reset();
        });
    }
}
