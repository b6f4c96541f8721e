/*
 * Plays simulated finger movements against a small view tree and checks which touches reach the
 * views and which actions the gesture recognizers send. The fixture puts one logging view, pad, in
 * a key window, and attach hangs a recognizer on it whose actions go to a Watcher. Views,
 * controller and watchers append to one shared log, so a test can compare the order of touch
 * deliveries and recognizer actions as a single list. The UIKit work, from building the tree to
 * moving the fingers, runs inside phone.run. Tests that play several gestures clear the log
 * between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using Log = std::vector<std::string>;

// Gives the words that the expected logs are written in. The switch has no default, so a compiler
// can warn when an enumerator is added; "?" is returned for a value that matches no case.
std::string stateName(UIGestureRecognizerState s) {
    switch (s) {
        case UIGestureRecognizerState::Possible: return "possible";
        case UIGestureRecognizerState::Began: return "began";
        case UIGestureRecognizerState::Changed: return "changed";
        case UIGestureRecognizerState::Ended: return "ended";
        case UIGestureRecognizerState::Cancelled: return "cancelled";
        case UIGestureRecognizerState::Failed: return "failed";
    }
    return "?";
}

// A view that logs the touches it is given, optionally passing them on.
class TouchLoggingView : public UIView {
public:
    // With passOn false the view swallows its touches, so nothing further up the responder chain
    // sees them.
    TouchLoggingView(CGRect frame, std::string name, Log& log, bool passOn = false)
        : UIView(frame), name_(std::move(name)), log_(log), passOn_(passOn) {}
    void touchesBegan(const UITouchSet& t, const std::shared_ptr<UIEvent>& e) override { note("began", t, e, 0); }
    void touchesMoved(const UITouchSet& t, const std::shared_ptr<UIEvent>& e) override { note("moved", t, e, 1); }
    void touchesEnded(const UITouchSet& t, const std::shared_ptr<UIEvent>& e) override { note("ended", t, e, 2); }
    void touchesCancelled(const UITouchSet& t, const std::shared_ptr<UIEvent>& e) override {
        note("cancelled", t, e, 3);
    }

private:
    // Logs before it forwards, so this view's entry precedes those of the responders further up.
    // The count is the size of the set handed to this view, as in "pad began 2" for two fingers.
    void note(const std::string& phase, const UITouchSet& t, const std::shared_ptr<UIEvent>& e, int which) {
        log_.push_back(name_ + " " + phase + " " + std::to_string(t.size()));
        if (!passOn_) return;
        // The calls name UIView explicitly, which reaches the base class handler that passes the
        // touches on. A plain virtual call would come back to the override and recurse without
        // end.
        switch (which) {
            case 0: UIView::touchesBegan(t, e); break;
            case 1: UIView::touchesMoved(t, e); break;
            case 2: UIView::touchesEnded(t, e); break;
            default: UIView::touchesCancelled(t, e); break;
        }
    }
    std::string name_;
    // A reference, so the log must outlive the view. In the fixture log is declared before pad and
    // is therefore destroyed after it.
    Log& log_;
    bool passOn_;
};

// Overrides just the began handler and does not call the base class from it, so a began stops
// here, while the other phases take the inherited route up the chain.
class TouchLoggingController : public UIViewController {
public:
    explicit TouchLoggingController(Log& log) : log_(log) {}
    void touchesBegan(const UITouchSet& t, const std::shared_ptr<UIEvent>& e) override {
        // The first number is the touches passed in; the second is how many the event assigns to
        // the controller's own view. "1 of 1" shows that the event still ties the touch to that
        // view after it was forwarded.
        log_.push_back("controller began " + std::to_string(t.size()) + " of " +
                       std::to_string(e->touchesForView(view()).size()));
    }

private:
    Log& log_;
};

// A target that logs its recognizer's state at each action.
class Watcher : public NSObject {
public:
    explicit Watcher(Log& log, std::string prefix = "") : log_(log), prefix_(std::move(prefix)) {}
    // Reads the state while the action is being sent, so a gesture leaves its whole sequence in
    // the log, such as began, changed, ended. The prefix tells two watchers on one log apart.
    void handle(const std::shared_ptr<UIGestureRecognizer>& r) { log_.push_back(prefix_ + stateName(r->state())); }

private:
    Log& log_;
    std::string prefix_;
};

// Answers three delegate questions from public fields that a test can change between gestures. An
// empty field gives no answer, and the recognizer then goes by its own rules.
class GestureDelegate : public UIGestureRecognizerDelegate {
public:
    std::optional<bool> receive, begin, together;
    std::optional<bool> gestureRecognizerShouldBegin(const std::shared_ptr<UIGestureRecognizer>&) override {
        return begin;
    }
    std::optional<bool> gestureRecognizerShouldReceiveTouch(const std::shared_ptr<UIGestureRecognizer>&,
                                                            const std::shared_ptr<UITouch>&) override {
        return receive;
    }
    std::optional<bool> gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        const std::shared_ptr<UIGestureRecognizer>&, const std::shared_ptr<UIGestureRecognizer>&) override {
        return together;
    }
};

class GestureTest : public ::testing::Test {
protected:
    Simulator sim;
    // Bound to a device made by sim, so sim has to be declared first: members are initialized in
    // declaration order.
    Device& phone = sim.addDevice();
    Log log;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<TouchLoggingView> pad;  // 200 × 200 at (50, 100) in the window

    // The window is made key and visible before the view goes in. With pad at (50, 100), the
    // window point {100, 150} used in many tests is (50, 50) in pad.
    void SetUp() override {
        phone.run([&] {
            window = std::make_shared<UIWindow>();
            window->makeKeyAndVisible();
            pad = std::make_shared<TouchLoggingView>(CGRectMake(50, 100, 200, 200), "pad", log);
            window->addSubview(pad);
        });
    }

    // Makes a recognizer of type R, points it at the watcher and adds it to pad. The recognizer
    // does not keep the watcher alive, as the pan test shows by resetting it, so the caller must
    // hold the watcher for as long as it expects actions.
    template <class R>
    std::shared_ptr<R> attach(const std::shared_ptr<Watcher>& watcher) {
        auto r = std::make_shared<R>();
        r->addTarget(watcher, &Watcher::handle);
        pad->addGestureRecognizer(r);
        return r;
    }
};

TEST_F(GestureTest, TouchesGoToTheViewUnderTheFingerAndUpTheResponderChain) {
    phone.run([&] {
        auto controller = std::make_shared<TouchLoggingController>(log);
        // Covers the pad's top left quarter, window x 50 to 150 and y 100 to 200. It passes its
        // touches on, so the responders above it get a turn.
        auto passing = std::make_shared<TouchLoggingView>(CGRectMake(0, 0, 100, 100), "passing", log, true);
        // Makes the controller the next responder after its view, ahead of the superview. Hence
        // "controller began" follows "passing began", and no "pad began" comes from the first tap.
        controller->setView(passing);
        pad->addSubview(passing);
        // Added last and as large as the pad, so it would catch both taps on the pad if hidden
        // views took part in hit testing.
        auto hidden = std::make_shared<TouchLoggingView>(CGRectMake(0, 0, 200, 200), "hidden", log);
        hidden->setHidden(true);
        pad->addSubview(hidden);

        UITouchDriver hand(window);
        hand.tap({60, 110});  // inside `passing`: the hidden view on top is skipped
        hand.tap({200, 250});  // on the pad only
        hand.tap({10, 10});    // outside both: the window itself, which has no handler
        // The controller handles only began; ended goes on to the view's superview.
        EXPECT_EQ(log, (Log{"passing began 1", "controller began 1 of 1", "passing ended 1", "pad ended 1",
                            "pad began 1", "pad ended 1"}));

        // A view takes a second finger only when multiple touch is enabled.
        log.clear();
        // Both fingers are at y = 150 in the pad, below the 100-point-high passing view, so the
        // pad itself is hit.
        hand.touchesDown({{160, 250}, {200, 250}});
        // Without arguments this lifts the fingers that are down, which ends the gesture before
        // the setting changes.
        hand.touchesUp();
        // The same two fingers now arrive as one set of two; before, the second was dropped and
        // the pad saw a set of one.
        pad->setMultipleTouchEnabled(true);
        hand.touchesDown({{160, 250}, {200, 250}});
        hand.touchesUp();
        EXPECT_EQ(log, (Log{"pad began 1", "pad ended 1", "pad began 2", "pad ended 2"}));
    });
}

TEST_F(GestureTest, TapRecognizersCountTapsAndFingersAndFailOnMovement) {
    struct Case {
        const char* name;
        unsigned long taps, touches;
        std::function<void(UITouchDriver&)> play;
        // How many times the action is expected to fire, not whether it fires: a double tap counts
        // twice for a single-tap recognizer.
        std::size_t recognized;
    };
    // The limit on movement lies between the two drags: 12 points down fails the tap, while (5,
    // 5), about 7.1 points, still counts. Passing 2 to tap plays one double tap; two separate
    // calls are two single taps and do not satisfy a recognizer that wants two. A wrong number of
    // fingers gives no action either.
    const Case cases[] = {
        {"tap", 1, 1, [](UITouchDriver& h) { h.tap({100, 150}); }, 1},
        {"double tap, single recognizer", 1, 1, [](UITouchDriver& h) { h.tap({100, 150}, 2); }, 2},
        {"double tap", 2, 1, [](UITouchDriver& h) { h.tap({100, 150}, 2); }, 1},
        {"two single taps", 2, 1, [](UITouchDriver& h) { h.tap({100, 150}); h.tap({100, 150}); }, 0},
        {"tap that drifts", 1, 1, [](UITouchDriver& h) { h.drag({100, 150}, {{100, 162}}); }, 0},
        {"tap that wobbles", 1, 1, [](UITouchDriver& h) { h.drag({100, 150}, {{105, 155}}); }, 1},
        {"two-finger tap", 1, 2,
         [](UITouchDriver& h) {
             h.touchesDown({{100, 150}, {140, 150}});
             h.touchesUp();
         }, 1},
        {"one finger for two", 1, 2, [](UITouchDriver& h) { h.tap({100, 150}); }, 0},
    };
    for (const auto& c : cases) {
        phone.run([&] {
            log.clear();
            auto watcher = std::make_shared<Watcher>(log);
            // Without this the pad would accept one finger, and the two-finger case could not
            // succeed.
            pad->setMultipleTouchEnabled(true);
            auto tap = attach<UITapGestureRecognizer>(watcher);
            tap->setNumberOfTapsRequired(c.taps);
            tap->setNumberOfTouchesRequired(c.touches);
            UITouchDriver hand(window);
            c.play(hand);
            // Counts entries that are exactly "ended". The pad's own entries, such as "pad ended
            // 1", do not match, so they need no filtering.
            EXPECT_EQ(std::count(log.begin(), log.end(), "ended"), static_cast<long>(c.recognized)) << c.name;
            EXPECT_EQ(tap->state(), UIGestureRecognizerState::Possible) << c.name << ": reset once the fingers lift";
            // The pad is shared by the cases, so a recognizer left on it would go on taking part
            // in later ones. Removal also clears the recognizer's view.
            pad->removeGestureRecognizer(tap);
            EXPECT_EQ(tap->view(), nullptr);
        });
    }
}

TEST_F(GestureTest, ARecognizedGestureTakesItsTouchesFromTheView) {
    phone.run([&] {
        auto watcher = std::make_shared<Watcher>(log);
        auto tap = attach<UITapGestureRecognizer>(watcher);
        UITouchDriver hand(window);
        hand.tap({100, 150});
        // The pad gets its began at once, since the tap is not yet known. When the finger lifts,
        // the pad is told of the cancel before the action is sent, and gets no ended.
        EXPECT_EQ(log, (Log{"pad began 1", "pad cancelled 1", "ended"}));

        log.clear();
        // Now recognition leaves the pad's touch alone: its normal ended arrives, again ahead of
        // the action.
        tap->setCancelsTouchesInView(false);
        hand.tap({100, 150});
        EXPECT_EQ(log, (Log{"pad began 1", "pad ended 1", "ended"}));
    });
}

TEST_F(GestureTest, PanReportsTranslationAndVelocityFromTenPointsOn) {
    phone.run([&] {
        auto watcher = std::make_shared<Watcher>(log);
        auto pan = attach<UIPanGestureRecognizer>(watcher);
        std::vector<CGPoint> translations;
        // A second action beside the watcher's, given as a function with no target object. It
        // captures by reference, so the pan does not end up owning itself, but pan and
        // translations must live as long as gestures are played.
        pan->addTarget(nullptr, [&](const std::shared_ptr<UIGestureRecognizer>&) {
            translations.push_back(pan->translationInView(pad));
        });
        UITouchDriver hand(window);
        // Fixes the simulated time between moves, which the velocity check depends on.
        hand.setStepInterval(0.1);
        hand.touchesDown({{100, 150}});
        // Five points do not start the pan, so this move still reaches the pad and accounts for
        // the one "pad moved 1" in the log.
        hand.touchesMove({{105, 150}});  // within the hysteresis: nothing yet
        EXPECT_EQ(pan->state(), UIGestureRecognizerState::Possible);
        // At 15 points from the start the pan begins and the pad's touch is cancelled. The
        // translation is the full 15, not the part beyond the threshold.
        hand.touchesMove({{115, 150}});
        hand.touchesMove({{135, 140}});
        // The last step went from (115, 150) to (135, 140) in 0.1 s: 20 / 0.1 = 200 across and -10
        // / 0.1 = -100 up.
        EXPECT_NEAR(pan->velocityInView(nullptr).x, 200, 1e-6);
        EXPECT_NEAR(pan->velocityInView(nullptr).y, -100, 1e-6);
        // Rebases the translation at the current finger position, so the next move from x 135 to
        // 140 reports 5 and not 40.
        pan->setTranslationInView(CGPointZero, pad);
        hand.touchesMove({{140, 140}});
        hand.touchesUp();
        EXPECT_EQ(log, (Log{"pad began 1", "pad moved 1", "pad cancelled 1", "began", "changed", "changed", "ended"}));
        // One entry per action. The last {5, 0} comes from ended, which repeats the translation
        // because lifting the finger adds no movement.
        EXPECT_EQ(translations, (std::vector<CGPoint>{{15, 0}, {35, -10}, {5, 0}, {5, 0}}));

        // A target that is gone gets nothing.
        log.clear();
        // Drops the last strong reference to the target. The pan itself still recognizes, as the
        // cancelled touch on the pad shows; just the watcher's entries are gone.
        watcher.reset();
        hand.drag({100, 150}, {{150, 150}});
        EXPECT_EQ(log, (Log{"pad began 1", "pad cancelled 1"}));
    });
}

TEST_F(GestureTest, PinchScaleFollowsTheFingersDistanceAndCanBeRebased) {
    phone.run([&] {
        pad->setMultipleTouchEnabled(true);
        auto watcher = std::make_shared<Watcher>(log);
        auto pinch = attach<UIPinchGestureRecognizer>(watcher);
        std::vector<CGFloat> scales;
        pinch->addTarget(nullptr, [&](const std::shared_ptr<UIGestureRecognizer>&) {
            scales.push_back(pinch->scale());
            // Resetting the scale in the action makes the next value relative to the step just
            // reported, not to the start of the pinch.
            pinch->setScale(1);  // as a viewer applying each step would
        });
        UITouchDriver hand(window);
        // The fingers go to 2, 3 and 1.5 times their first distance. Reset at each step, the
        // scales read 2 / 1 = 2, 3 / 2 = 1.5 and 1.5 / 3 = 0.5, and the ended action sees the 1
        // set before it.
        hand.pinch({150, 200}, 40, {2, 3, 1.5});
        EXPECT_EQ(scales, (std::vector<CGFloat>{2, 1.5, 0.5, 1}));
        // Looks at the last four entries, since the pad's own touch entries come first.
        EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()), (Log{"began", "changed", "changed", "ended"}));

        // One finger is no pinch.
        log.clear();
        hand.drag({100, 150}, {{180, 150}});
        EXPECT_EQ(log, (Log{"pad began 1", "pad moved 1", "pad ended 1"}));
    });
}

TEST_F(GestureTest, DelegatesDecideWhatARecognizerSeesAndWhetherItBegins) {
    phone.run([&] {
        auto watcher = std::make_shared<Watcher>(log);
        auto pan = attach<UIPanGestureRecognizer>(watcher);
        auto delegate = std::make_shared<GestureDelegate>();
        pan->setDelegate(delegate);
        UITouchDriver hand(window);

        // A refused touch does not count for the pan at all: it stays Possible through a 50-point
        // drag and the pad keeps its touch to the end.
        delegate->receive = false;
        hand.drag({100, 150}, {{150, 150}});
        EXPECT_EQ(log, (Log{"pad began 1", "pad moved 1", "pad ended 1"}));
        EXPECT_EQ(pan->state(), UIGestureRecognizerState::Possible);

        log.clear();
        // Clears the refusal so that the pan sees touches again; otherwise it would not get as far
        // as asking whether it may begin.
        delegate->receive = std::nullopt;
        delegate->begin = false;
        hand.touchesDown({{100, 150}});
        hand.touchesMove({{150, 150}});
        // Fifty points are enough to begin, but the delegate says no, so the pan fails. It stays
        // failed while the finger is down, and both moves go to the pad.
        EXPECT_EQ(pan->state(), UIGestureRecognizerState::Failed);
        hand.touchesMove({{160, 150}});
        hand.touchesUp();
        EXPECT_EQ(log, (Log{"pad began 1", "pad moved 1", "pad moved 1", "pad ended 1"}));
        // Lifting the finger resets the failed pan for the next gesture.
        EXPECT_EQ(pan->state(), UIGestureRecognizerState::Possible);
    });
}

TEST_F(GestureTest, OnlyOneRecognizerWinsUnlessTheyMayRecognizeTogether) {
    phone.run([&] {
        pad->setMultipleTouchEnabled(true);
        auto pans = std::make_shared<Watcher>(log, "pan ");
        auto pinches = std::make_shared<Watcher>(log, "pinch ");
        auto pan = attach<UIPanGestureRecognizer>(pans);
        auto pinch = attach<UIPinchGestureRecognizer>(pinches);
        auto delegate = std::make_shared<GestureDelegate>();
        // The pinch alone has a delegate. One yes from either side of the pair is enough to let
        // both run.
        pinch->setDelegate(delegate);
        UITouchDriver hand(window);
        // The first move widens the fingers from 40 to 60 points apart and shifts their midpoint
        // 20 points down, so pan and pinch both qualify in the same step. The second widens them
        // to 80 and shifts the midpoint 10 more.
        auto spreadAndSlide = [&] {
            log.clear();
            hand.touchesDown({{100, 150}, {140, 150}});
            hand.touchesMove({{90, 170}, {150, 170}});  // both gestures at once
            hand.touchesMove({{80, 180}, {160, 180}});
            hand.touchesUp();
        };
        spreadAndSlide();
        // The pinch leaves no trace: once the pan has begun, the pinch is kept from beginning for
        // the rest of the gesture. The pad is cancelled once, for both touches.
        EXPECT_EQ(log, (Log{"pad began 2", "pad cancelled 2", "pan began", "pan changed", "pan ended"}));

        delegate->together = true;
        spreadAndSlide();
        EXPECT_EQ(log, (Log{"pad began 2", "pad cancelled 2", "pan began", "pinch began", "pan changed",
                            "pinch changed", "pan ended", "pinch ended"}));

        // Turning a recognizer off cancels it mid-gesture.
        log.clear();
        hand.drag({100, 150}, {{130, 150}});
        hand.touchesDown({{100, 150}});
        hand.touchesMove({{130, 150}});
        pan->setEnabled(false);
        hand.touchesMove({{150, 150}});
        hand.touchesUp();
        // The complete drag before it also left entries, so the last four are compared. After "pan
        // cancelled" neither the further move nor the lift adds one, for the pan or for the pad.
        EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
                  (Log{"pad began 1", "pad cancelled 1", "pan began", "pan cancelled"}))
            << "a cancelled recognizer gives the view no touches back";
    });
}

TEST_F(GestureTest, SwipesGoOneWay) {
    phone.run([&] {
        auto watcher = std::make_shared<Watcher>(log);
        auto swipe = attach<UISwipeGestureRecognizer>(watcher);
        UITouchDriver hand(window);
        // The direction is a bit mask, so one recognizer may accept several ways.
        struct Case {
            unsigned direction;
            CGPoint to;
            bool recognized;
        };
        // Offsets from the start at (110, 150): (60, 10) is a swipe to the right, (30, 10) too
        // short, (-50, 0) backwards and (60, 70) more down than right. The last, (-10, -60), goes
        // mainly up, which satisfies one of the two directions in the mask.
        const Case cases[] = {
            {UISwipeGestureRecognizerDirectionRight, {170, 160}, true},
            {UISwipeGestureRecognizerDirectionRight, {140, 160}, false},  // too short
            {UISwipeGestureRecognizerDirectionRight, {60, 150}, false},   // the wrong way
            {UISwipeGestureRecognizerDirectionRight, {170, 220}, false},  // too steep
            {UISwipeGestureRecognizerDirectionLeft | UISwipeGestureRecognizerDirectionUp, {100, 90}, true},
        };
        for (const auto& c : cases) {
            log.clear();
            // The same recognizer serves all the cases; the drag lifts its finger, so the next
            // case starts with a fresh gesture.
            swipe->setDirection(c.direction);
            hand.drag({110, 150}, {c.to});
            EXPECT_EQ(std::count(log.begin(), log.end(), "ended"), c.recognized ? 1 : 0) << c.to.x << "," << c.to.y;
        }
    });
}

}  // namespace
