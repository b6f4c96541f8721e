#include <gtest/gtest.h>

#include <string>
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
