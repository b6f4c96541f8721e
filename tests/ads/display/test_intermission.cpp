/*
 * Checks how a GADIntermission joins the screens put up for one slot into a single takeover, and
 * what the slot's owner hears of it. A Screen joins the slot's intermission, creating it if there
 * is none, later announces that it is going and, after a delay in simulated time, that it has
 * gone. TakeoverWorld supplies the device, slots with owners that write down what they hear, and
 * one log shared by its screens. The tests move the clock on and compare these records, along with
 * the application's idle timer and status bar.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADIntermission.h"
#include "ads/loading/GADSlot.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIApplication.h"
#include "tests/ads/foundation/GADDeviceFixture.h"
#include "tests/support/RecordingSlotOwner.h"

namespace adstest {
namespace {

using Log = std::vector<std::string>;
// What an owner hears when a takeover starts and ends once. A transcript with only "will present"
// means that the takeover is still on.
const Log kOneTakeover = {"will present", "will dismiss", "did dismiss"};

// A screen of a takeover: it joins the slot's intermission when put up and
// takes kGoingSeconds to go, telling the intermission before and after.
class Screen : public NSObject, public GADIntermitting {
public:
    // Above zero so that other steps can fall between going and gone, and below the one-second
    // waits of the tests so that one wait lets a screen finish.
    static constexpr double kGoingSeconds = 0.35;
    Screen(std::string name, Log& log, bool leavesOnForeground)
        : name_(std::move(name)), log_(log), leavesOnForeground_(leavesOnForeground) {}

    // The first screen stores the new intermission in the slot before it joins, so later screens
    // of that slot find it and share it. A screen that joins twice during a takeover meets the
    // same intermission again.
    void join(const std::shared_ptr<GADSlot>& slot) {
        intermission_ = slot->intermission();
        if (!intermission_) {
            intermission_ = GADIntermission::initWithSlot(slot);
            slot->setIntermission(intermission_);
        }
        intermission_->addParticipant(self<Screen>());
    }
    bool presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>&, std::function<void()>) override {
        return true;
    }
    bool shouldDismissOnApplicationEnteringForeground() override { return leavesOnForeground_; }
    // Leaves in two stages: the intermission is told at once that the screen will go, and gone()
    // tells it kGoingSeconds later that it did. The completion is not called, so that second
    // message is the only sign of the end. The screen must have joined before, because
    // intermission_ is used without a check.
    void relinquishScreenWithCompletion(std::function<void()>) override {
        log_.push_back(name_ + " going");
        intermission_->participantWillRelinquishScreen(self<Screen>());
        // A strong reference in the timer would keep a released screen alive until it fires, and
        // with it the intermission that the screen holds.
        std::weak_ptr<Screen> weak = self<Screen>();
        dispatch_after(kGoingSeconds, dispatch_get_main_queue(), [weak] {
            if (auto me = weak.lock()) me->gone();
        });
    }
    std::shared_ptr<GADIntermission> intermission() const override { return intermission_; }

private:
    void gone() {
        log_.push_back(name_ + " gone");
        // The screen gives up its reference before it reports, so intermission() is already null
        // during the call. The local keeps the intermission alive until the call has returned.
        auto intermission = std::move(intermission_);
        intermission->participantDidRelinquishScreen(self<Screen>());
    }
    std::string name_;
    // A reference to the world's log, so the world must outlive the screen. The tests ensure this
    // by declaring the world first, as locals are destroyed in reverse order.
    Log& log_;
    bool leavesOnForeground_;
    std::shared_ptr<GADIntermission> intermission_;
};

// A phone whose host keeps the idle timer on and the status bar shown, with
// slots owned by recording owners.
struct TakeoverWorld {
    TakeoverWorld() : host(DeviceFacts{}) {}
    template <class F>
    void run(F&& f) {
        host.device.run(f);
    }
    // An owner and its slot are appended together and so share an index: heard(1) is the
    // transcript for the second slot added.
    std::shared_ptr<GADSlot> addSlot() {
        std::shared_ptr<GADSlot> slot;
        run([&] {
            auto owner = std::make_shared<RecordingSlotOwner>();
            slot = GADSlot::create();
            owner->own(slot);
            owners.push_back(owner);
            slots.push_back(slot);
        });
        return slot;
    }
    std::shared_ptr<Screen> screen(const std::string& name, bool leavesOnForeground = true) {
        std::shared_ptr<Screen> s;
        run([&] { s = std::make_shared<Screen>(name, log, leavesOnForeground); });
        return s;
    }
    const Log& heard(std::size_t slot = 0) { return owners[slot]->transcript; }
    // Idle timer disabled, status bar hidden.
    std::pair<bool, bool> flags() {
        std::pair<bool, bool> out;
        run([&] {
            auto app = UIApplication::sharedApplication();
            out = {app->isIdleTimerDisabled(), app->isStatusBarHidden()};
        });
        return out;
    }
    void advance(double seconds) { host.sim.advance(seconds); }

    // Declared first, so the device is built before the log, owners and slots and destroyed after
    // them.
    HostDevice host;
    Log log;
    std::vector<std::shared_ptr<RecordingSlotOwner>> owners;
    std::vector<std::shared_ptr<GADSlot>> slots;
};

TEST(GADIntermissionTest, ScreensOfOneSlotMakeOneTakeoverHoweverTheyComeAndGo) {
    struct Case {
        const char* name;
        // a / p: the ad / a store page comes; A / P: it starts to go; x: the
        // page is let go of without giving the screen back; h: the page hides
        // the status bar; w: a second passes.
        std::string steps;
        Log heard;
    };
    // In "apPwAw" the page goes while the ad stays, so the owner hears nothing until the ad goes
    // too: "will dismiss" belongs to the last screen. In "aApwPw" the ad has already caused a
    // "will dismiss" when the page joins. The takeover then carries on without a new "will
    // present", and the page's own exit brings a second "will dismiss" before the single "did
    // dismiss".
    const std::vector<Case> cases = {
        {"one screen shown and closed", "aAw", kOneTakeover},
        {"a store page over the ad, both closed in turn", "apPwAw", kOneTakeover},
        {"both going at once", "apPAw", kOneTakeover},
        {"the same screen joining twice", "aaAw", kOneTakeover},
        {"the last screen let go of without giving back", "px", kOneTakeover},
        {"a page joining while the ad goes", "aApwPw", {"will present", "will dismiss", "will dismiss", "did dismiss"}},
        {"a page joining while the ad goes hides the status bar", "aAphPw",
         {"will present", "will dismiss", "will dismiss", "did dismiss"}},
        {"a new takeover after the first ended", "aAwpPw", {"will present", "will dismiss", "did dismiss", "will present", "will dismiss", "did dismiss"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TakeoverWorld w;
        auto slot = w.addSlot();
        auto ad = w.screen("ad");
        auto page = w.screen("page");
        // Collects the slot's intermission after each step, often the same one several times. The
        // pointers are weak because strong ones would themselves keep an ended takeover alive and
        // defeat the check below.
        std::vector<std::weak_ptr<GADIntermission>> made;
        for (char step : c.steps) {
            if (step == 'w') {
                w.advance(1);
                continue;
            }
            w.run([&] {
                switch (step) {
                    case 'a': ad->join(slot); break;
                    case 'p': page->join(slot); break;
                    case 'A': ad->relinquishScreenWithCompletion(nullptr); break;
                    case 'P': page->relinquishScreenWithCompletion(nullptr); break;
                    // Drops the test's only reference to the page. No wait follows in "px", so the
                    // takeover has to end without any time passing.
                    case 'x': page.reset(); break;
                    case 'h':
                        // The intermission is told before the bar changes, and the state from
                        // before the hide is the one expected back at the end.
                        page->intermission()->participantWillOverrideStatusBarVisibility(page);
                        UIApplication::sharedApplication()->setStatusBarHidden(true);
                        break;
                }
                if (auto now = slot->intermission()) made.push_back(now);
            });
        }
        EXPECT_EQ(w.heard(), c.heard);
        EXPECT_EQ(w.flags(), std::make_pair(false, false)) << "the host's idle timer and status bar as before";
        for (auto& intermission : made) EXPECT_TRUE(intermission.expired()) << "nothing of an ended takeover stays";
        w.run([&] { EXPECT_EQ(slot->intermission(), nullptr); });
    }
}

TEST(GADIntermissionTest, TheIdleTimerIsOffDuringATakeoverAndTheStatusBarComesBackOnlyWhenOneHidIt) {
    for (bool hidden : {false, true}) {
        for (bool overridden : {false, true}) {
            SCOPED_TRACE(std::string(hidden ? "hidden" : "shown") + (overridden ? ", a screen hid it" : ""));
            TakeoverWorld w;
            auto slot = w.addSlot();
            auto ad = w.screen("ad");
            // Set before a screen joins, so this is the host's own state at the start of the
            // takeover.
            w.run([&] { UIApplication::sharedApplication()->setStatusBarHidden(hidden); });
            w.run([&] {
                ad->join(slot);
                EXPECT_TRUE(UIApplication::sharedApplication()->isIdleTimerDisabled());
                if (overridden) ad->intermission()->participantWillOverrideStatusBarVisibility(ad);
                // The screen hides it, or something else changes it meanwhile.
                UIApplication::sharedApplication()->setStatusBarHidden(!hidden);
                ad->relinquishScreenWithCompletion(nullptr);
            });
            w.advance(1);
            // With the bar shown at first, a screen that announced its change gets it shown again,
            // while an unannounced change stays and leaves it hidden. The idle timer is on again
            // in both cases.
            EXPECT_EQ(w.flags(), std::make_pair(false, overridden ? hidden : !hidden));
        }
    }
}

TEST(GADIntermissionTest, OverlappingTakeoversOfTwoSlotsGiveTheHostBackWhatItHadWhicheverEndsFirst) {
    for (bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst ? "first ends first" : "second ends first");
        TakeoverWorld w;
        auto one = w.addSlot();
        auto two = w.addSlot();
        auto interstitial = w.screen("interstitial");
        auto page = w.screen("page");
        w.run([&] {
            interstitial->join(one);
            interstitial->intermission()->participantWillOverrideStatusBarVisibility(interstitial);
            UIApplication::sharedApplication()->setStatusBarHidden(true);
            // The second takeover starts when the idle timer is already off and the bar already
            // hidden. Were it to take these as the host's own settings and end last, it would
            // leave both in place. The host's real state must therefore return only with the last
            // takeover, even if the interstitial that hid the bar has ended before.
            page->join(two);
            EXPECT_NE(interstitial->intermission(), page->intermission());
            (firstEndsFirst ? interstitial : page)->relinquishScreenWithCompletion(nullptr);
        });
        w.advance(1);
        EXPECT_EQ(w.flags(), std::make_pair(true, true)) << "a takeover is still on";
        w.run([&] { (firstEndsFirst ? page : interstitial)->relinquishScreenWithCompletion(nullptr); });
        w.advance(1);
        EXPECT_EQ(w.flags(), std::make_pair(false, false));
        EXPECT_EQ(w.heard(0), kOneTakeover);
        EXPECT_EQ(w.heard(1), kOneTakeover);
    }
}

TEST(GADIntermissionTest, ReturningToTheForegroundGivesBackTheScreensThatAskItOneAfterTheOther) {
    TakeoverWorld w;
    auto slot = w.addSlot();
    auto ad = w.screen("ad");
    auto browser = w.screen("browser");
    // This one answers false to shouldDismissOnApplicationEnteringForeground(), so it keeps the
    // takeover going while the other two leave.
    auto sheet = w.screen("sheet", false);
    w.run([&] {
        ad->join(slot);
        browser->join(slot);
        sheet->join(slot);
        UIApplication::sharedApplication()->simulateEnterBackground();
    });
    w.advance(1);
    w.run([&] { UIApplication::sharedApplication()->simulateEnterForeground(); });
    // Two exits in turn take about 0.7 s, twice kGoingSeconds, so both fit into this wait.
    w.advance(2);
    // Stops the test here if entries are missing, since the checks below index the log up to 3.
    ASSERT_EQ(w.log.size(), 4u);
    // Whichever goes first has gone before the next one starts.
    EXPECT_EQ(w.log[0].substr(w.log[0].find(' ')), " going");
    // The text before the space is the screen's name, so "ad going" has to be followed by "ad
    // gone". Which of the two screens leads is left open.
    EXPECT_EQ(w.log[1], w.log[0].substr(0, w.log[0].find(' ')) + " gone");
    EXPECT_EQ(w.log[2].substr(w.log[2].find(' ')), " going");
    EXPECT_EQ(w.log[3], w.log[2].substr(0, w.log[2].find(' ')) + " gone");
    EXPECT_EQ(w.heard(), (Log{"will present"})) << "the sheet stays";
    // Now the last screen goes, and only this completes the transcript.
    w.run([&] { sheet->relinquishScreenWithCompletion(nullptr); });
    w.advance(1);
    EXPECT_EQ(w.heard(), kOneTakeover);
}

TEST(GADIntermissionTest, AParticipantThatIsNoMemberOnlyHoldsAndReleasesTheQueue) {
    TakeoverWorld w;
    auto slot = w.addSlot();
    auto ad = w.screen("ad");
    auto stranger = w.screen("stranger");
    w.run([&] {
        EXPECT_EQ(GADIntermission::initWithSlot(nullptr), nullptr);
        ad->join(slot);
        auto intermission = ad->intermission();
        // A null participant is ignored: the count at the end of this block is still 1.
        intermission->addParticipant(nullptr);
        // The stranger never joined, yet its announcement suspends the queue until the matching
        // participantDidRelinquishScreen. It must neither remove the ad nor make the owner hear of
        // a dismissal.
        intermission->participantWillRelinquishScreen(stranger);
        EXPECT_TRUE(intermission->deactivationQueue()->isSuspended());
        intermission->participantDidRelinquishScreen(stranger);
        EXPECT_FALSE(intermission->deactivationQueue()->isSuspended());
        EXPECT_EQ(intermission->activeParticipants().size(), 1u);
    });
    EXPECT_EQ(w.heard(), (Log{"will present"}));
}

}  // namespace
}  // namespace adstest
