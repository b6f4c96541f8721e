#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/Finger.h"

namespace {

class Screen : public NSObject {
public:
    void connectToggle(const std::shared_ptr<NSObject>& sender) { senders.push_back(sender); }
    void cancel() { ++cancels; }
    std::vector<std::shared_ptr<NSObject>> senders;
    int cancels = 0;
};

TEST(UIControlTest, TapsReachLiveTargetsOnlyWhenAPersonCouldTouchTheButton) {
    auto container = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    container->addSubview(button);
    auto screen = std::make_shared<Screen>();
    auto gone = std::make_shared<Screen>();
    std::weak_ptr<Screen> goneWeak = gone;
    button->addTarget(screen, &Screen::connectToggle, UIControlEventTouchUpInside);
    button->addTarget(screen, &Screen::cancel, UIControlEventTouchDown);
    button->addTarget(gone, &Screen::cancel, UIControlEventTouchUpInside);
    gone.reset();
    EXPECT_TRUE(goneWeak.expired()) << "a control does not keep its targets";

    EXPECT_TRUE(button->simulateTap());
    ASSERT_EQ(screen->senders.size(), 1u);
    EXPECT_EQ(screen->senders[0], button);
    EXPECT_EQ(screen->cancels, 1);

    // Disabled, hidden (itself or an ancestor) or ignoring touches: no tap.
    button->setEnabled(false);
    EXPECT_FALSE(button->simulateTap());
    button->setEnabled(true);
    container->setHidden(true);
    EXPECT_FALSE(button->simulateTap());
    container->setHidden(false);
    container->setUserInteractionEnabled(false);
    EXPECT_FALSE(button->simulateTap());
    container->setUserInteractionEnabled(true);
    EXPECT_EQ(screen->senders.size(), 1u);

    // Sending events in code ignores touchability; removing a target stops it.
    button->setHidden(true);
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(screen->senders.size(), 2u);
    button->removeTarget(screen, UIControlEventTouchUpInside);
    button->sendActionsForControlEvents(UIControlEventTouchUpInside | UIControlEventTouchDown);
    EXPECT_EQ(screen->senders.size(), 2u);
    EXPECT_EQ(screen->cancels, 2);
}

// --- A person's finger, through the hit test ---

using Log = std::vector<std::string>;

// A view that notes the touches that reach it (up the responder chain).
class Backdrop : public UIView {
public:
    Backdrop(CGRect frame, Log& log) : UIView(frame), log_(log) {}
    void touchesBegan(const UITouchSet&, const std::shared_ptr<UIEvent>&) override { log_.push_back("backdrop"); }

private:
    Log& log_;
};

// A window with a panel holding a button at (20, 100), 30 × 50: its middle is
// (35, 125) on the window. Each event the button sends is noted, with "lit"
// when the button is highlighted at that moment.
class FingerOnButton : public ::testing::Test {
protected:
    Simulator sim;
    Device& phone = sim.addDevice();
    Log log;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<Backdrop> panel;
    std::shared_ptr<UIButton> button;
    const CGPoint middle{35, 125};

    void SetUp() override { build(); }
    void build() {
        phone.run([&] {
            window = std::make_shared<UIWindow>();
            window->makeKeyAndVisible();
            panel = std::make_shared<Backdrop>(window->bounds(), log);
            window->addSubview(panel);
            button = std::make_shared<UIButton>(CGRectMake(20, 100, 30, 50));
            panel->addSubview(button);
            const std::pair<unsigned, const char*> events[] = {
                {UIControlEventTouchDown, "down"},          {UIControlEventTouchDownRepeat, "repeat"},
                {UIControlEventTouchDragInside, "drag in"}, {UIControlEventTouchDragOutside, "drag out"},
                {UIControlEventTouchDragEnter, "enter"},    {UIControlEventTouchDragExit, "exit"},
                {UIControlEventTouchUpInside, "up in"},     {UIControlEventTouchUpOutside, "up out"},
                {UIControlEventTouchCancel, "cancel"},
            };
            for (const auto& [event, name] : events) {
                button->addTarget(nullptr, [this, name = std::string(name)](const std::shared_ptr<NSObject>& sender) {
                    EXPECT_EQ(sender, button);
                    log.push_back(name + (button->isHighlighted() ? " lit" : ""));
                }, event);
            }
        });
    }
    // Runs as the phone's main thread with a finger on the window.
    void withFinger(const std::function<void(UITouchDriver&)>& play) {
        phone.run([&] {
            UITouchDriver finger(window);
            play(finger);
        });
    }
};

TEST_F(FingerOnButton, ATapOnTheButtonSendsTouchUpInsideOnceLitOnlyWhileTheFingerIsDown) {
    withFinger([&](UITouchDriver& finger) {
        finger.touchesDown({middle});
        EXPECT_EQ(log, Log{"down lit"});
        EXPECT_TRUE(button->isHighlighted());
        EXPECT_TRUE(button->isTracking());
        EXPECT_EQ(button->state(), UIControlStateHighlighted);
        finger.touchesUp();
        EXPECT_EQ(log, (Log{"down lit", "up in"}));
        EXPECT_FALSE(button->isHighlighted());
        EXPECT_FALSE(button->isTracking());
        // A corner counts, and a second tap is a repeat.
        log.clear();
        finger.tap({20.5, 149.5}, 2);
    });
    EXPECT_EQ(log, (Log{"down lit", "up in", "down lit", "repeat lit", "up in"}));
}

TEST_F(FingerOnButton, LiftedOutsideItIsTouchUpOutsideAndTheHighlightFollowsTheFinger) {
    withFinger([&](UITouchDriver& finger) {
        finger.touchesDown({middle});
        finger.touchesMove({{40, 130}});
        finger.touchesMove({{35, 200}});
        EXPECT_FALSE(button->isHighlighted());
        EXPECT_FALSE(button->isTouchInside());
        EXPECT_TRUE(button->isTracking());
        finger.touchesMove({{36, 210}});
        finger.touchesMove({middle});
        finger.touchesMove({{100, 125}});
        finger.touchesUp();
    });
    EXPECT_EQ(log, (Log{"down lit", "drag in lit", "drag out", "exit", "drag out", "drag in lit", "enter lit",
                        "drag out", "exit", "up out"}));
    EXPECT_EQ(log.back(), "up out") << "no touch up inside for a finger lifted beside the button";
    // The system takes the finger away: a cancel, nothing pressed.
    log.clear();
    withFinger([&](UITouchDriver& finger) {
        finger.touchesDown({middle});
        finger.touchesCancel();
        EXPECT_FALSE(button->isHighlighted());
    });
    EXPECT_EQ(log, (Log{"down lit", "cancel"}));
}

// A finger beside the button, or on the button where a person cannot reach
// it, sends nothing: the hit test puts the finger elsewhere. A disabled
// button takes no part: its touch goes up to its superview. Each row starts
// from the reachable button, which a finger presses.
TEST_F(FingerOnButton, AFingerBesideOrOnAButtonOutOfReachSendsNothing) {
    withFinger([&](UITouchDriver& finger) { finger.tap(middle); });
    ASSERT_EQ(log, (Log{"down lit", "up in"})) << "the reachable button";

    struct Case {
        const char* name;
        std::function<void()> change;  // what puts the button out of reach
        CGPoint at;
        Log reached;  // what the finger's touch reached instead
    };
    const std::vector<Case> cases = {
        {"beside it", [] {}, {55, 125}, {"backdrop"}},
        {"beside it, just above", [] {}, {35, 99.5}, {"backdrop"}},
        {"under a view laid over it",
         [&] { window->addSubview(std::make_shared<UIView>(CGRectMake(0, 90, 320, 100))); }, middle, {}},
        {"under a view over half of it",
         [&] { window->addSubview(std::make_shared<UIView>(CGRectMake(35, 90, 320, 100))); }, middle, {}},
        {"hidden", [&] { button->setHidden(true); }, middle, {"backdrop"}},
        {"in a hidden panel", [&] { panel->setHidden(true); }, middle, {}},
        {"disabled", [&] { button->setEnabled(false); }, middle, {"backdrop"}},
        {"transparent", [&] { button->setAlpha(0); }, middle, {"backdrop"}},
        {"ignoring touches", [&] { button->setUserInteractionEnabled(false); }, middle, {"backdrop"}},
        {"outside its panel", [&] { panel->setFrame(CGRectMake(0, 0, 320, 100)); }, middle, {}},
        {"off the window", [&] { button->setFrame(CGRectMake(330, 100, 30, 50)); }, {345, 125}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        build();
        phone.run(c.change);
        withFinger([&](UITouchDriver& finger) {
            finger.touchesDown({c.at});
            EXPECT_FALSE(button->isHighlighted());
            finger.touchesUp();
        });
        EXPECT_EQ(log, c.reached);
    }
}

// The tests' finger presses the button where a person sees it on its window,
// and nothing under a view laid over it. A button whose view tree is on no
// window is on no screen: the finger fails the test and presses nothing, and
// lays no cover in that tree.
TEST_F(FingerOnButton, TheTestsFingerPressesOnlyAButtonSeenOnAWindow) {
    phone.run([&] {
        tapWhereSeen(button);
        tapWhereSeenUnderACover(button);
    });
    EXPECT_EQ(log, (Log{"down lit", "up in"})) << "on its window, and then covered";

    log.clear();
    phone.run([&] {
        panel->removeFromSuperview();
        EXPECT_NONFATAL_FAILURE(tapWhereSeen(button), "on no window");
        EXPECT_NONFATAL_FAILURE(tapWhereSeenUnderACover(button), "on no window");
        EXPECT_EQ(panel->subviews().size(), 1u) << "a cover left in the tree";
    });
    EXPECT_EQ(log, Log{}) << "pressed on no screen";
}

TEST(UIControlTest, ButtonStateFallsBackToNormalAndSwitchSendsOnlyForAPerson) {
    UIButton button;
    button.setTitle("Connect", UIControlStateNormal);
    button.setTitle("Connecting", UIControlStateHighlighted);
    EXPECT_EQ(button.titleForState(UIControlStateDisabled), "Connect");
    EXPECT_EQ(button.titleForState(UIControlStateHighlighted), "Connecting");
    button.setEnabled(false);
    EXPECT_EQ(button.state(), UIControlStateDisabled);
    EXPECT_EQ(button.currentTitle(), "Connect");

    auto toggle = std::make_shared<UISwitch>();
    int changes = 0;
    toggle->addTarget(nullptr, [&](const std::shared_ptr<NSObject>&) { ++changes; }, UIControlEventValueChanged);
    toggle->setOn(true);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(toggle->simulateToggle());
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(changes, 1);
}

TEST(UIControlTest, IndicatorsAndDisplays) {
    UIActivityIndicatorView spinner(UIActivityIndicatorViewStyle::White);
    EXPECT_EQ(spinner.frame().size, CGSizeMake(20, 20));
    EXPECT_TRUE(spinner.isHidden()) << "hides when stopped, from the start";
    spinner.startAnimating();
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_FALSE(spinner.isHidden());
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());
    spinner.setHidesWhenStopped(false);
    spinner.setHidden(false);
    spinner.startAnimating();
    spinner.stopAnimating();
    EXPECT_FALSE(spinner.isHidden());

    UIProgressView bar;
    bar.setFrame(CGRectMake(120, 70, 140, 40));
    EXPECT_EQ(bar.frame(), CGRectMake(120, 70, 140, UIProgressView::kBarHeight));
    bar.setProgress(1.5f);
    EXPECT_EQ(bar.progress(), 1.0f);
    bar.setProgress(-1);
    EXPECT_EQ(bar.progress(), 0.0f);

    UILabel label;
    label.setText("Connected To:");
    EXPECT_EQ(label.text(), "Connected To:");
    EXPECT_FALSE(label.isUserInteractionEnabled());
    EXPECT_EQ(*UIColor::clearColor(), *UIColor::colorWithWhiteAlpha(0, 0));

    auto view = std::make_shared<UIView>();
    auto c = NSLayoutConstraint::constraintWithItem(view, NSLayoutAttribute::Height, NSLayoutRelation::Equal, nullptr,
                                                    NSLayoutAttribute::NotAnAttribute, 1, 50);
    view->addConstraint(c);
    c->setConstant(0);
    EXPECT_EQ(view->constraints().front()->constant(), 0);
    EXPECT_EQ(c->firstItem(), view);
}

}  // namespace
