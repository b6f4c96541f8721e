/*
 * Exercises two pop-up panels, a progress panel and an image alert, on a simulated phone: how they
 * appear, lay themselves out, draw, and report being dismissed. The fixture makes one device with
 * a key window, and the UIKit work happens in blocks passed to phone.run. A recording delegate
 * appends lines to the fixture's log, which a test compares with the expected calls once its block
 * has returned. The bounce test also moves simulated time on between blocks, so it can look at the
 * panel at each stage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/JKCustomAlert.h"
#include "app/ProgressIndicator.h"
#include "platform/foundation/NSBundle.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/Finger.h"

namespace {

using Log = std::vector<std::string>;

// Implements the dismissal callbacks it is told to, and logs each call with
// the alert view it got and whether the panel was still on screen.
class PanelDelegate : public UIAlertViewDelegate {
public:
    // The log is held by reference, so it must outlive the delegate. The two flags decide which
    // callbacks pass for implemented.
    PanelDelegate(Log& log, bool will, bool did) : log_(log), will_(will), did_(did) {}
    bool alertViewWillDismissWithButtonIndex(const std::shared_ptr<UIAlertView>& alert, long index) override {
        // False reports the callback as not implemented and leaves no line in the log.
        if (!will_) return false;
        note("will", alert, index);
        // Runs after the note, in the middle of the dismissal. When the test holds the only
        // reference, the panel must keep itself alive from here until the did callback.
        if (dropPanelOnWill) *dropPanelOnWill = nullptr;
        return true;
    }
    bool alertViewDidDismissWithButtonIndex(const std::shared_ptr<UIAlertView>& alert, long index) override {
        if (!did_) return false;
        note("did", alert, index);
        return true;
    }
    // Weak, so the delegate never prolongs the panel's life. If it was not set or has expired,
    // note writes "gone".
    std::weak_ptr<UIView> panel;
    // Points at the owner's own variable, not at a copy, so clearing it gives up the owner's
    // reference. Null means the callback leaves the panel alone.
    std::shared_ptr<ProgressIndicator>* dropPanelOnWill = nullptr;

private:
    // Builds a line such as "will 1 none shown": the callback, the button index, whether an alert
    // view came with it, and whether the panel has a window at that moment.
    void note(const std::string& what, const std::shared_ptr<UIAlertView>& alert, long index) {
        auto p = panel.lock();
        log_.push_back(what + " " + std::to_string(index) + (alert ? " alert" : " none") +
                       (p && p->window() ? " shown" : " gone"));
    }
    Log& log_;
    bool will_, did_;
};

// Repeats one opaque red pixel width * height times, so a 2 × 3 image takes 6 pixels, or 24 bytes.
std::shared_ptr<UIImage> solidImage(std::size_t width, std::size_t height) {
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {255, 0, 0, 255});
    return UIImage::imageWithCGImage(CGImage::createWithRGBA(width, height, rgba));
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        phone.run([&] {
            // The window must be key before a test shows a panel, because the tests expect to find
            // the panel directly inside it.
            window = std::make_shared<UIWindow>();
            window->makeKeyAndVisible();
        });
    }
    // Declared before phone and window: members are initialised in this order, so the simulator
    // exists when it is asked for a device, and it is destroyed after the window.
    Simulator sim;
    Device& phone = sim.addDevice();  // 320 × 568 points
    std::shared_ptr<UIWindow> window;
    Log log;
};

TEST_F(PanelTest, DismissingCallsWhatTheDelegateImplementsAroundTakingThePanelAway) {
    struct Case {
        bool will, did;
        Log expected;
    };
    // With both callbacks present, the first line must say "shown" and the second "gone", which
    // places the removal between the two calls.
    const std::vector<Case> cases = {
        {true, true, {"will 1 none shown", "did 1 none gone"}},
        {true, false, {"will 1 none shown"}},
        {false, true, {"did 1 none gone"}},
        {false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.will) + std::to_string(c.did));
        // The cases share the fixture's log, so lines of the previous case must go first.
        log.clear();
        // Held here for the whole case, so the delegate lives on whether or not the panel keeps a
        // strong reference to it.
        auto delegate = std::make_shared<PanelDelegate>(log, c.will, c.did);
        phone.run([&] {
            auto panel = ProgressIndicator::createWithString("sending image...");
            delegate->panel = panel;
            panel->setDelegate(delegate);
            panel->show();
            // A failing ASSERT leaves only this lambda; the log comparison after the block still
            // runs.
            ASSERT_EQ(panel->superview(), window);
            // The flag changes nothing: the panel goes at once either way.
            panel->dismissWithClickedButtonIndexAnimated(1, c.will);
            EXPECT_EQ(panel->superview(), nullptr);
        });
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(PanelTest, TheCancelButtonDismissesWithIndexZero) {
    auto delegate = std::make_shared<PanelDelegate>(log, true, true);
    phone.run([&] {
        auto panel = ProgressIndicator::createWithString("receiving contact...");
        delegate->panel = panel;
        panel->setDelegate(delegate);
        panel->showWithThumb(nullptr);
        // Gives the button its frame before a finger aims at it.
        panel->layoutIfNeeded();
        // The person's finger: a view laid over the button keeps it from it.
        tapWhereSeenUnderACover(panel->myCancelButton());
        // The covered tap must have left the panel up, so the removal checked next can only come
        // from the second tap.
        EXPECT_EQ(panel->superview(), window);
        tapWhereSeen(panel->myCancelButton());
        EXPECT_EQ(panel->superview(), nullptr);
    });
    // A single pair of lines also shows that the covered tap reported nothing.
    EXPECT_EQ(log, (Log{"will 0 none shown", "did 0 none gone"}));
}

TEST_F(PanelTest, AnOwnerMayLetGoOfThePanelWhileItIsDismissed) {
    auto delegate = std::make_shared<PanelDelegate>(log, true, true);
    phone.run([&] {
        auto panel = ProgressIndicator::createWithString("sending video...");
        // Watches the object without owning it, so the test can tell when it is really destroyed.
        std::weak_ptr<ProgressIndicator> weak = panel;
        delegate->dropPanelOnWill = &panel;
        panel->setDelegate(delegate);
        // Not shown: the owner's reference is the only one.
        panel->dismissWithClickedButtonIndexAnimated(1, true);
        // This is the variable the delegate cleared during the will callback.
        EXPECT_EQ(panel, nullptr);
        // Whatever kept the panel alive during the dismissal must be released by the time the call
        // returns.
        EXPECT_TRUE(weak.expired());
    });
    // Both lines say "gone" because this test never sets the delegate's panel pointer. The did
    // line is the important one: the callback still came after the owner let go.
    EXPECT_EQ(log, (Log{"will 1 none gone", "did 1 none gone"}));
}

TEST_F(PanelTest, ShowingCoversTheKeyWindowAndBouncesInThreeStages) {
    std::shared_ptr<ProgressIndicator> panel;
    std::size_t before = 0;
    // Reads the transform in a block of its own, because the checks fall between calls to
    // sim.advance, outside any running block.
    auto transform = [&] {
        CGAffineTransform t;
        phone.run([&] { t = panel->transform(); });
        return t;
    };
    phone.run([&] {
        // Animations committed earlier are counted out, so the checks below look only at those
        // that showing the panel adds.
        before = UIView::committedAnimations().size();
        panel = ProgressIndicator::createWithString("sending image...");
        panel->show();
        EXPECT_EQ(panel->superview(), window);
        // Half of the 320 × 568 screen.
        EXPECT_EQ(panel->center(), CGPointMake(160, 284));
        EXPECT_FALSE(panel->isOpaque());
    });
    // The property already holds the first stage's target, although no simulated time has passed.
    EXPECT_EQ(transform(), CGAffineTransformMakeScale(1.1, 1.1));
    sim.advance(0.075);
    // The first stage lasts 0.075 s, so the second has now begun. Its target is about 1 / 1.1.
    EXPECT_EQ(transform(), CGAffineTransformMakeScale(0.9090909, 0.9090909));
    sim.advance(0.149);
    // 0.075 + 0.149 = 0.224 s, just short of the 0.225 s at which the second stage ends.
    EXPECT_EQ(transform(), CGAffineTransformMakeScale(0.9090909, 0.9090909));
    sim.advance(0.001);
    EXPECT_EQ(transform(), CGAffineTransformIdentity);
    // Leaves time for the last stage to end and for an unwanted fourth to show up in the count
    // below.
    sim.advance(1);
    phone.run([&] {
        auto all = UIView::committedAnimations();
        // An ASSERT, because the loop indexes three entries past before.
        ASSERT_EQ(all.size(), before + 3);
        const std::vector<std::pair<double, UIViewAnimationCurve>> stages = {
            {0.075, UIViewAnimationCurve::EaseOut},
            {0.15, UIViewAnimationCurve::EaseInOut},
            {0.075, UIViewAnimationCurve::EaseIn}};
        for (std::size_t i = 0; i < stages.size(); ++i) {
            EXPECT_DOUBLE_EQ(all[before + i].duration, stages[i].first) << i;
            EXPECT_EQ(all[before + i].curve, stages[i].second) << i;
        }
        // Laid out on the screen's centre.
        EXPECT_EQ(panel->bounds(), CGRectMake(0, 0, 280, 120));
        // The centre (160, 284) less half of 280 × 120 gives the origin (20, 224).
        EXPECT_EQ(panel->frame(), CGRectMake(20, 224, 280, 120));
        EXPECT_FALSE(panel->needsLayout());
    });
}

TEST_F(PanelTest, ThePanelIsBuiltInOrderAroundItsText) {
    phone.run([&] {
        // The image must be in the bundle before the panel is created, since the button is
        // expected to have it straight away. Its 3 × 3 size identifies it below.
        ASSERT_TRUE(Device::current()->mainBundle().addResourceData(*UIImagePNGRepresentation(solidImage(3, 3)),
                                                                     "CancelButton.png"));
        auto panel = ProgressIndicator::createWithString("sending (1 of 3)...");
        const std::vector<std::shared_ptr<UIView>> order = {panel->thumbView(),   panel->indicator(),
                                                            panel->percentLabel(), panel->textLabel(),
                                                            panel->progressBar(), panel->myCancelButton()};
        // The order matters on screen as well: later subviews are drawn over earlier ones.
        EXPECT_EQ(panel->subviews(), order);
        EXPECT_EQ(panel->textLabel()->text(), "sending (1 of 3)...");
        EXPECT_EQ(panel->percentLabel()->text(), "");
        EXPECT_EQ(*panel->backgroundColor(), *UIColor::whiteColor());
        EXPECT_DOUBLE_EQ(panel->alpha(), 0.95);
        EXPECT_DOUBLE_EQ(panel->thumbView()->alpha(), 0.95);
        EXPECT_EQ(*panel->indicator()->color(), *UIColor::blackColor());
        EXPECT_TRUE(panel->indicator()->hidesWhenStopped());
        EXPECT_FALSE(panel->indicator()->isAnimating());
        EXPECT_EQ(panel->myCancelButton()->buttonType(), UIButtonType::Custom);
        EXPECT_DOUBLE_EQ(panel->myCancelButton()->alpha(), 0.5);
        ASSERT_TRUE(panel->myCancelButton()->backgroundImageForState(UIControlStateNormal));
        EXPECT_EQ(panel->myCancelButton()->backgroundImageForState(UIControlStateNormal)->size(), CGSizeMake(3, 3));
        EXPECT_FLOAT_EQ(panel->value(), 0);
    });
}

TEST_F(PanelTest, ValuesShowTheirPercentageCutToAnIntegerAndStopTheSpinner) {
    struct Case {
        float value;
        std::string text;
    };
    // The percentage is cut, not rounded: 0.999 gives 99.9 and shows 99%. The 0.29f case depends
    // on float arithmetic: the product rounds to exactly 29, while the same product in double is
    // about 28.9999992 and would be cut to 28.
    const std::vector<Case> cases = {
        {0.5f, "50%"}, {0.999f, "99%"}, {0.0f, "0%"}, {1.0f, "100%"}, {0.29f, "29%"}, {0.333f, "33%"},
        // An empty item divides 0 by 0: no percentage exists, so 0 shows.
        {std::numeric_limits<float>::quiet_NaN(), "0%"},
    };
    phone.run([&] {
        auto panel = ProgressIndicator::createWithString("receiving image...");
        panel->showWithThumb(solidImage(2, 2));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.value);
            // Restarts the spinner and empties the label, so each case sees setValue make both
            // changes itself.
            panel->updateWithThumbString(solidImage(1, 1), "receiving image...");
            EXPECT_TRUE(panel->indicator()->isAnimating());
            EXPECT_EQ(panel->percentLabel()->text(), "");
            panel->setValue(c.value);
            EXPECT_EQ(panel->percentLabel()->text(), c.text);
            EXPECT_FALSE(panel->indicator()->isAnimating());
            EXPECT_TRUE(panel->indicator()->isHidden());
            // NaN is unequal even to itself, so the stored value cannot be compared in that case.
            if (!std::isnan(c.value)) {
                EXPECT_FLOAT_EQ(panel->value(), c.value);
            }
        }
    });
}

TEST_F(PanelTest, ShowingOrUpdatingWithAThumbRestartsTheItem) {
    phone.run([&] {
        auto panel = ProgressIndicator::createWithString("sending image...");
        // Any value but 0 will do here; it makes the reset by showWithThumb visible.
        panel->setValue(0.7f);
        auto first = solidImage(2, 2);
        panel->showWithThumb(first);
        EXPECT_FLOAT_EQ(panel->value(), 0);
        // Compares pointers: the view must hold this very image object.
        EXPECT_EQ(panel->thumbView()->image(), first);
        EXPECT_TRUE(panel->indicator()->isAnimating());

        panel->setValue(0.4f);
        auto second = solidImage(1, 1);
        panel->updateWithThumbString(second, "sending (1 of 2)...");
        EXPECT_FLOAT_EQ(panel->value(), 0);
        EXPECT_EQ(panel->thumbView()->image(), second);
        EXPECT_EQ(panel->textLabel()->text(), "sending (1 of 2)...");
        EXPECT_EQ(panel->percentLabel()->text(), "");
        EXPECT_TRUE(panel->indicator()->isAnimating());

        panel->stopIndicator();
        EXPECT_FALSE(panel->indicator()->isAnimating());
    });
}

TEST_F(PanelTest, LayoutPlacesTheContentAndMakesThePanel120High) {
    phone.run([&] {
        auto panel = ProgressIndicator::createWithString("sending image...");
        panel->layoutIfNeeded();
        EXPECT_EQ(panel->bounds(), CGRectMake(0, 0, 280, 120));
        EXPECT_EQ(panel->thumbView()->frame(), CGRectMake(20, 20, 80, 80));
        EXPECT_EQ(panel->thumbView()->contentMode(), UIViewContentMode::ScaleAspectFit);
        EXPECT_EQ(panel->myCancelButton()->frame(), CGRectMake(240, 10, 30, 30));
        EXPECT_EQ(panel->textLabel()->frame(), CGRectMake(120, 30, 180, 40));
        EXPECT_EQ(panel->indicator()->frame(), CGRectMake(165, 20, 20, 20));
        EXPECT_EQ(panel->percentLabel()->frame(), CGRectMake(135, 10, 80, 40));
        EXPECT_EQ(panel->percentLabel()->textAlignment(), NSTextAlignment::Center);
        // The bar ends at 120 + 140 = 260, which leaves 20 points to the panel's right edge.
        EXPECT_EQ(panel->progressBar()->frame(), CGRectMake(120, 70, 140, UIProgressView::kBarHeight));
        // A finished layout does not ask for another.
        panel->layoutIfNeeded();
        EXPECT_FALSE(panel->needsLayout());

        // Only a spinner taller than 80 points makes the panel taller.
        for (auto [spinner, height] : std::vector<std::pair<CGFloat, CGFloat>>{{80, 120}, {90, 130}}) {
            panel->indicator()->setFrame(CGRectMake(0, 0, 30, spinner));
            panel->setNeedsLayout();
            panel->layoutIfNeeded();
            EXPECT_EQ(panel->bounds(), CGRectMake(0, 0, 280, height)) << spinner;
            // Layout moves the spinner from (0, 0) to its fixed origin but keeps the size it was
            // given.
            EXPECT_EQ(panel->indicator()->frame(), CGRectMake(165, 20, 30, spinner));
        }
    });
}

TEST_F(PanelTest, ACustomAlertCentresItsBoldTextAboveTheMiddleOfItsImage) {
    phone.run([&] {
        auto image = solidImage(100, 60);
        auto alert = JKCustomAlert::createWithImageText(image, "Hello");
        auto label = alert->alertTextLabel();
        ASSERT_TRUE(label);
        EXPECT_EQ(alert->subviews(), std::vector<std::shared_ptr<UIView>>{label});
        EXPECT_EQ(alert->alertText(), "Hello");
        EXPECT_EQ(alert->backgroundImage(), image);
        EXPECT_TRUE(label->font()->isEqual(*UIFont::boldSystemFontOfSize(28)));
        EXPECT_EQ(*label->textColor(), *UIColor::blackColor());
        EXPECT_EQ(*label->backgroundColor(), *UIColor::clearColor());

        alert->show();
        EXPECT_EQ(alert->superview(), window);
        // As wide as the image and 15 points taller: 60 + 15 = 75.
        EXPECT_EQ(alert->bounds(), CGRectMake(0, 0, 100, 75));
        EXPECT_EQ(alert->center(), CGPointMake(160, 284));

        // A frame set under a scale of 2 would give the wrong bounds, so layout has to put the
        // identity transform back before it places the label.
        label->setTransform(CGAffineTransformMakeScale(2, 2));
        alert->setNeedsLayout();
        alert->layoutIfNeeded();
        EXPECT_EQ(label->transform(), CGAffineTransformIdentity);
        // "Hello" in bold 28: 5 × 15.4 = 77 wide, 1.2 × 28 = 33.6 → 34 high.
        EXPECT_EQ(label->frame(), CGRectMake(11.5, 5.5, 77, 34));

        alert->setAlertText("Hi");
        alert->setNeedsLayout();
        alert->layoutIfNeeded();
        // Two letters give 2 × 15.4 = 30.8, rounded up to 31, and (100 - 31) / 2 = 34.5. The label
        // is the same object as before.
        EXPECT_EQ(label->frame(), CGRectMake(34.5, 5.5, 31, 34));
    });
}

TEST_F(PanelTest, ACustomAlertSaysGameOverWithNothingOnIt) {
    phone.run([&] {
        // This exact text is a special case: the alert gets no label, does not keep the image, and
        // drops text set later.
        auto alert = JKCustomAlert::createWithImageText(solidImage(100, 60), "GAMEOVER");
        EXPECT_EQ(alert->alertTextLabel(), nullptr);
        EXPECT_EQ(alert->backgroundImage(), nullptr);
        EXPECT_TRUE(alert->subviews().empty());
        alert->setAlertText("ignored");
        EXPECT_EQ(alert->alertText(), "");
        alert->show();
        // Without an image the size is 0 × 0, and only the extra 15 points of height remain.
        EXPECT_EQ(alert->bounds(), CGRectMake(0, 0, 0, 15));
        alert->layoutIfNeeded();
    });
}

TEST_F(PanelTest, PanelsDrawTheirBackgroundImageAtItsOwnSizeFromTheTopLeft) {
    phone.run([&] {
        auto progress = ProgressIndicator::createWithString("sending image...");
        auto custom = JKCustomAlert::createWithImageText(nullptr, "Hello");
        // Each panel is paired with its own setter, because the shared UIView pointer does not
        // offer setBackgroundImage.
        const std::vector<std::pair<std::shared_ptr<UIView>, std::function<void(std::shared_ptr<UIImage>)>>> panels = {
            {progress, [&](auto image) { progress->setBackgroundImage(image); }},
            {custom, [&](auto image) { custom->setBackgroundImage(image); }},
        };
        for (const auto& [panel, setImage] : panels) {
            SCOPED_TRACE(panel->className());
            for (bool withImage : {false, true}) {
                setImage(withImage ? solidImage(2, 3) : nullptr);
                // Larger than the 2 × 3 image both ways, so pixels beyond its edges can be
                // checked.
                UIGraphicsBeginImageContext(CGSizeMake(4, 4));
                // Drawing goes to the current image context, so this call and the fetch after it
                // must stay between begin and end.
                panel->drawRect(CGRectMake(0, 0, 4, 4));
                auto drawn = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
                UIGraphicsEndImageContext();
                // Value initialisation makes none all zeros, which is a transparent pixel nothing
                // has drawn on.
                const CGImage::Pixel red{255, 0, 0, 255}, none{};
                EXPECT_EQ(drawn->pixelAt(0, 0), withImage ? red : none);
                // (1, 2) is the image's last pixel; (2, 2) lies just right of it and (1, 3) just
                // below. An image stretched to 4 × 4 would colour those two as well.
                EXPECT_EQ(drawn->pixelAt(1, 2), withImage ? red : none);
                EXPECT_EQ(drawn->pixelAt(2, 2), none);
                EXPECT_EQ(drawn->pixelAt(1, 3), none);
            }
        }
    });
}

}  // namespace
