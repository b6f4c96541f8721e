/*
 * Follows text from a host screen to a served fingerprint: starting content hashing sets up a
 * periodic walk over the key window's views, each walk turns the text it finds into a numbered
 * record, and a bounded queue keeps the records. Serving takes the record with the highest score.
 * Time moves only through the simulator, so tests advance to just before and then onto the moment
 * of a walk. The queue and the view traverser are also tested directly, without the timer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ads/foundation/GADApplication.h"
#include "ads/measurement/GADContentQueue.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// 33 characters, a number that returns in the expected scores below.
const char* kArticle = "one two three four five six seven";
const char* kOther = "alpha beta gamma delta epsilon zeta eta theta";

// A host application's screen: a key window whose root view holds text views.
class ContentHashingTest : public ::testing::Test {
protected:
    void SetUp() override {
        onDevice([&] {
            window = std::make_shared<UIWindow>();
            controller = std::make_shared<UIViewController>();
            window->setRootViewController(controller);
            window->makeKeyAndVisible();
        });
    }
    template <class F>
    void onDevice(F&& f) {
        device.run(f);
    }
    // Returns the view so that a test can change the text on screen between walks.
    std::shared_ptr<UITextView> showText(const std::string& text) {
        std::shared_ptr<UITextView> view;
        onDevice([&] {
            view = std::make_shared<UITextView>();
            view->setText(text);
            controller->view()->addSubview(view);
        });
        return view;
    }
    std::shared_ptr<GADApplication> app() {
        std::shared_ptr<GADApplication> a;
        onDevice([&] { a = GADApplication::sharedInstance(); });
        return a;
    }
    // An empty optional means there was nothing to serve, as before the first walk.
    std::optional<std::string> served() {
        std::optional<std::string> f;
        onDevice([&] { f = GADApplication::sharedInstance()->fingerprintWithServedPenaltyDeduction(); });
        return f;
    }
    // The queue can be null while hashing has not been started; that counts as 0 stored records.
    std::size_t stored() { return app()->contentQueue() ? app()->contentQueue()->count() : 0; }

    Simulator sim;
    Device& device = sim.addDevice();
    // Held for the whole test, since showText() adds its views through the controller.
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> controller;
};

TEST_F(ContentHashingTest, WalksEveryIntervalAndStoresOneRecordPerDistinctText) {
    auto text = showText(kArticle);
    onDevice([&] { GADApplication::sharedInstance()->startContentHashing(); });
    // Just short of the default interval of 10 seconds: starting does not walk at once, the first
    // walk comes after a full interval.
    sim.advance(9.9);
    EXPECT_EQ(stored(), 0u);
    EXPECT_EQ(served(), std::nullopt);
    sim.advance(0.1);
    EXPECT_EQ(stored(), 1u);
    // The same text again: the newer record replaces the older one.
    sim.advance(10);
    ASSERT_EQ(stored(), 1u);
    EXPECT_TRUE(app()->contentQueue()->contentWithSequenceNumber(2));
    // 33 characters plus sequence number 2, so the record from the second walk took the place of
    // the first.
    EXPECT_EQ(app()->contentQueue()->contentWithSequenceNumber(2)->score(), 33 + 2);
    EXPECT_EQ(served(), "3UTyAo6LgsA=");

    onDevice([&] { text->setText(kOther); });
    sim.advance(10);
    // Different text does not replace the earlier record, so both are now stored.
    EXPECT_EQ(stored(), 2u);
}

TEST_F(ContentHashingTest, ServingLowersTheScoreSoOtherContentGetsItsTurn) {
    onDevice([&] {
        auto queue = std::make_shared<GADContentQueue>(10);
        auto longer = std::make_shared<GADContent>(50);
        std::string text = std::string(kOther) + " ";
        // Pads to exactly 100 characters: 44 of kOther, one space and 55 times "z". With sequence
        // number 50 the score is 150; the shorter text gets 33 + 87 = 120.
        longer->updateContentWithText(text + std::string(100 - text.size(), 'z'));
        auto shorter = std::make_shared<GADContent>(87);
        shorter->updateContentWithText(kArticle);
        ASSERT_EQ(longer->score(), 150);
        ASSERT_EQ(shorter->score(), 120);
        queue->enqueueContent(shorter);
        queue->enqueueContent(longer);
        EXPECT_EQ(queue->contentWithHighestScore(), longer);
        // Each serving costs 100. The longer record falls from 150 to 50, so 120 leads; the
        // shorter then falls to 20, so 50 leads again.
        longer->deductServedPenalty();
        EXPECT_EQ(queue->contentWithHighestScore(), shorter);
        shorter->deductServedPenalty();
        EXPECT_EQ(queue->contentWithHighestScore(), longer);
        longer->deductServedPenalty();
        shorter->deductServedPenalty();
        // The scores are now -50 and -80. The queue offers nothing in that case, not the least
        // negative record.
        EXPECT_EQ(queue->contentWithHighestScore(), nullptr);
    });
}

TEST_F(ContentHashingTest, TheQueueKeepsItsCapacityAndDropsOlderDuplicates) {
    onDevice([&] {
        GADContentQueue queue(10);
        std::vector<std::shared_ptr<GADContent>> records;
        for (std::uint32_t i = 1; i <= 11; ++i) {
            auto c = std::make_shared<GADContent>(i);
            // The first token differs per record, so none of the eleven counts as a duplicate of
            // another.
            c->updateContentWithText("w" + std::to_string(i) + " a b c d e f");
            queue.enqueueContent(c);
            records.push_back(c);
        }
        EXPECT_EQ(queue.count(), 10u);
        // The eleventh record exceeds the capacity of 10 and pushes out the oldest, number 1.
        EXPECT_FALSE(queue.contentWithSequenceNumber(1));
        EXPECT_TRUE(queue.contentWithSequenceNumber(11));

        auto again = std::make_shared<GADContent>(12);
        again->updateContentWithText("w5 a b c d e f");
        // Has to come before enqueueing. The queue is full with numbers 2 to 11; removing number 5
        // leaves nine, so number 12 fits. The other way round, number 2 would be pushed out first.
        queue.deduplicate(again);
        queue.enqueueContent(again);
        EXPECT_FALSE(queue.contentWithSequenceNumber(5));
        EXPECT_TRUE(queue.contentWithSequenceNumber(12));
        EXPECT_EQ(queue.count(), 10u);  // the duplicate made room, so the oldest stays
        EXPECT_TRUE(queue.contentWithSequenceNumber(2));

        GADContentQueue none(0);
        none.enqueueContent(again);
        EXPECT_EQ(none.count(), 0u);
    });
}

TEST_F(ContentHashingTest, ScreensWithoutTextStoreNothing) {
    onDevice([&] { controller->view()->addSubview(std::make_shared<UIView>()); });
    onDevice([&] { GADApplication::sharedInstance()->startContentHashing(); });
    // Three default intervals pass, so an empty queue is not just a walk that has yet to happen.
    sim.advance(30);
    EXPECT_EQ(stored(), 0u);
    EXPECT_EQ(served(), std::nullopt);
}

TEST_F(ContentHashingTest, StopKeepsServingAndStartBeginsAfresh) {
    showText(kArticle);
    onDevice([&] { GADApplication::sharedInstance()->startContentHashing(); });
    sim.advance(10);
    onDevice([&] {
        GADApplication::sharedInstance()->stopContentHashing();
        // A second start while running would do nothing; a stop then start is fresh.
    });
    sim.advance(30);
    // Stopping ends the walks but keeps the queue, so fingerprints can still be served.
    EXPECT_EQ(stored(), 1u);
    EXPECT_EQ(served(), "3UTyAo6LgsA=");
    onDevice([&] {
        GADApplication::sharedInstance()->startContentHashing();
        GADApplication::sharedInstance()->startContentHashing();
    });
    // Starting again after a stop empties the queue at once, without waiting for the next walk.
    EXPECT_EQ(stored(), 0u);
    EXPECT_EQ(served(), std::nullopt);
    sim.advance(10);
    ASSERT_EQ(stored(), 1u);
    // Numbering starts again at 1. It also shows that the second start was ignored: an additional
    // walk would have replaced this record with number 2.
    EXPECT_TRUE(app()->contentQueue()->contentWithSequenceNumber(1));
}

TEST_F(ContentHashingTest, SettingsAreReadAtStartAndCheckedFirst) {
    struct Case {
        Value capacity, interval;
        std::uint32_t size;
        double firstWalk;
    };
    // Unusable or absent values fall back to a capacity of 10 and an interval of 10 seconds. A
    // capacity of 0 is accepted as it is, whereas an interval of 0, a negative or an infinite one
    // is not.
    const Case cases[] = {
        {Value("2"), Value("4.5"), 2, 4.5},
        {Value("-1"), Value("0"), 10, 10},
        {Value(std::nan("")), Value("-3"), 10, 10},
        {Value(), Value("inf"), 10, 10},
        {Value("0"), Value(), 0, 10},
        {Value(), Value("1e-6"), 10, 1},  // a walk at most once a second
    };
    showText(kArticle);
    for (const Case& c : cases) {
        onDevice([&] {
            auto defaults = NSUserDefaults::standardUserDefaults();
            defaults->setObject(c.capacity, "/vozodo/ads/content_queue_maximum_capacity");
            defaults->setObject(c.interval, "/vozodo/ads/traversal_interval");
            // Settings are read at start, and a start while running does nothing, so each case has
            // to stop first.
            GADApplication::sharedInstance()->stopContentHashing();
            GADApplication::sharedInstance()->startContentHashing();
        });
        EXPECT_EQ(app()->contentQueue()->size(), c.size) << c.capacity.description();
        sim.advance(c.firstWalk - 0.01);
        EXPECT_EQ(stored(), 0u) << c.interval.description();
        sim.advance(0.01);
        // A queue of capacity 0 is still empty after the time of the first walk.
        EXPECT_EQ(stored(), c.size ? 1u : 0u) << c.interval.description();
    }
}

TEST_F(ContentHashingTest, TheWalkVisitsInPreOrderOneTurnEachAndRefusesOverlaps) {
    std::vector<std::string> visits;
    std::vector<int> completions;
    onDevice([&] {
        auto root = controller->view();
        auto a = std::make_shared<UIView>(), b = std::make_shared<UIView>(), a1 = std::make_shared<UIView>();
        root->addSubview(a);
        root->addSubview(b);
        a->addSubview(a1);
        auto removed = std::make_shared<UIView>();
        b->addSubview(removed);
        auto traverser = std::make_shared<GADViewHierarchyTraverser>();
        // Captures plain pointers, used just to compare addresses, so that this lambda does not
        // keep views alive and hide the removal below.
        auto name = [root = root.get(), a = a.get(), b = b.get(), a1 = a1.get()](const std::shared_ptr<UIView>& v) {
            return v.get() == root ? "root" : v.get() == a ? "a" : v.get() == b ? "b" : v.get() == a1 ? "a1" : "removed";
        };
        traverser->traverseViewTraversalBlockCompletionBlock(
            root,
            [&visits, name](const std::shared_ptr<UIView>& v, std::int32_t n) {
                EXPECT_TRUE(isMainThread());
                visits.push_back(std::string(name(v)) + "#" + std::to_string(n));
            },
            [&completions](bool ran) { completions.push_back(ran); });
        // The first walk is still under way, so this call is refused and its completion gets
        // false. The null root in the next call is refused the same way.
        traverser->traverseViewTraversalBlockCompletionBlock(root, [](const std::shared_ptr<UIView>&, std::int32_t) {},
                                                             [&completions](bool ran) { completions.push_back(ran); });
        traverser->traverseViewTraversalBlockCompletionBlock(nullptr, [](const std::shared_ptr<UIView>&, std::int32_t) {},
                                                             [&completions](bool ran) { completions.push_back(ran); });
        // Gone before its visit: skipped.
        removed->removeFromSuperview();
        removed.reset();
    });
    sim.runUntilIdle();
    // The view added last is visited first among siblings, so b comes before a, while a parent
    // still precedes its children. The number passed is 1 for each visit, so it does not count
    // views.
    EXPECT_EQ(visits, (std::vector<std::string>{"root#1", "b#1", "a#1", "a1#1"}));
    // Both refusals are reported before the accepted walk finishes, hence two zeros and then the
    // one.
    EXPECT_EQ(completions, (std::vector<int>{0, 0, 1}));
}

}  // namespace
