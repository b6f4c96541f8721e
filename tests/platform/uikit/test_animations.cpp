/*
 * Checks on the simulator's clock that animated changes take effect at once, while the callbacks
 * that end an animation wait for it to run out. One test uses the begin and commit form with a
 * delegate, the other adds the block form with a completion. Each advances the clock to just short
 * of the due time and then onto it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/uikit/UIView.h"

namespace {

class Animator : public NSObject {
public:
    // Has the signature of a did-stop selector, so its member pointer can be passed as one. It
    // keeps the context pointer without reading through it.
    void animateDone(const std::string& animationID, bool finished, void* context) {
        stops.push_back(animationID + (finished ? " finished" : " cut"));
        lastContext = context;
    }
    std::vector<std::string> stops;
    void* lastContext = nullptr;
};

class UIViewAnimationTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& phone = sim.addDevice();
};

TEST_F(UIViewAnimationTest, ChangesApplyAtOnceAndTheDidStopFollowsTheDuration) {
    auto animator = std::make_shared<Animator>();
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 50, 50));
    // Only its address matters: the same pointer must come back as the context.
    int marker = 0;
    phone.run([&] {
        UIView::beginAnimations("animateConnect", &marker);
        // The settings apply to the animation opened by beginAnimations, so they have to come
        // before the commit.
        UIView::setAnimationDuration(0.5);
        UIView::setAnimationDelegate(animator);
        UIView::setAnimationDidStopSelector(&Animator::animateDone);
        view->setFrame(CGRectMake(100, 0, 50, 50));
        UIView::commitAnimations();
        EXPECT_EQ(view->frame(), CGRectMake(100, 0, 50, 50)) << "the end state at once";
        auto records = UIView::committedAnimations();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, "animateConnect");
        EXPECT_EQ(records[0].duration, 0.5);
    });
    sim.advance(0.4);
    EXPECT_TRUE(animator->stops.empty());
    sim.advance(0.1);
    EXPECT_EQ(animator->stops, (std::vector<std::string>{"animateConnect finished"}));
    EXPECT_EQ(animator->lastContext, &marker);
}

TEST_F(UIViewAnimationTest, AGoneDelegateIsNotCalledAndBlockCompletionsFollowDelayAndDuration) {
    auto animator = std::make_shared<Animator>();
    std::vector<std::string> log;
    phone.run([&] {
        UIView::beginAnimations("gone", nullptr);
        UIView::setAnimationDelegate(animator);
        UIView::setAnimationDidStopSelector(
            [&](const std::string& id, bool, void*) { log.push_back("did-stop " + id); });
        UIView::commitAnimations();

        // With a duration of 0.3 and a delay of 0.2 the completion is due at 0.5, so it is absent
        // at 0.45 and present 0.05 later. The animations block runs inside this call.
        UIView::animateWithDurationDelayOptions(
            0.3, 0.2, UIViewAnimationOptionCurveEaseOut, [&] { log.push_back("animations"); },
            [&](bool finished) { log.push_back(finished ? "completion" : "interrupted"); });
        EXPECT_EQ(log, (std::vector<std::string>{"animations"}));
        auto records = UIView::committedAnimations();
        ASSERT_EQ(records.size(), 2u);
        // Records are kept in commit order: 0 is the begin and commit animation, 1 is this block.
        EXPECT_TRUE(records[1].blockBased);
        EXPECT_EQ(records[1].curve, UIViewAnimationCurve::EaseOut);
    });
    // Drops the test's reference before time moves. A pending animation must not keep its delegate
    // alive; if it did, "did-stop gone" would appear in the log.
    animator.reset();
    sim.advance(0.45);
    EXPECT_EQ(log, (std::vector<std::string>{"animations"}));
    sim.advance(0.05);
    EXPECT_EQ(log, (std::vector<std::string>{"animations", "completion"}));
}

}  // namespace
