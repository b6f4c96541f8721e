/*
 * Drives alerts and action sheets with simulated taps and checks how buttons are numbered, which
 * of them are displayed and what the delegate hears. Delegates append to the fixture's log, and
 * comparing it whole checks both the order of calls and the absence of others. A tap is handled
 * inside run, but the did-dismiss of an animated dismissal arrives only when the simulator's time
 * is advanced. One phone and one pad are needed because they treat a sheet's cancel button and
 * taps outside it differently.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIWindow.h"

namespace {

using Log = std::vector<std::string>;

// Implements every operation and logs it.
class FullAlertDelegate : public UIAlertViewDelegate {
public:
    explicit FullAlertDelegate(Log& log) : log_(log) {}
    bool alertViewClickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long i) override {
        return note("clicked", i);
    }
    bool alertViewWillDismissWithButtonIndex(const std::shared_ptr<UIAlertView>&, long i) override {
        return note("willDismiss", i);
    }
    bool alertViewDidDismissWithButtonIndex(const std::shared_ptr<UIAlertView>&, long i) override {
        return note("didDismiss", i);
    }

private:
    // Returning true tells the alert that the operation is implemented; each entry is the call and
    // its button index, as in "clicked 1".
    bool note(const std::string& what, long i) {
        log_.push_back(what + " " + std::to_string(i));
        return true;
    }
    Log& log_;
};

// Implements only the operations of an action sheet the caller turns on.
class SheetDelegate : public UIActionSheetDelegate {
public:
    SheetDelegate(Log& log, bool clicked, bool will, bool did) : log_(log), clicked_(clicked), will_(will), did_(did) {}
    bool actionSheetClickedButtonAtIndex(const std::shared_ptr<UIActionSheet>& s, long i) override {
        // With the switch off, the && skips the logging and returns false, which stands for an
        // operation the delegate does not implement.
        return clicked_ && note("clicked", s, i);
    }
    bool actionSheetWillDismissWithButtonIndex(const std::shared_ptr<UIActionSheet>& s, long i) override {
        return will_ && note("willDismiss", s, i);
    }
    bool actionSheetDidDismissWithButtonIndex(const std::shared_ptr<UIActionSheet>& s, long i) override {
        return did_ && note("didDismiss", s, i);
    }

private:
    bool note(const std::string& what, const std::shared_ptr<UIActionSheet>& s, long i) {
        // Whether the sheet is visible is read at the moment of the call. That is what tells a
        // will-dismiss, made with the sheet still up, from a did-dismiss.
        log_.push_back(what + " " + std::to_string(i) + (s->isVisible() ? " visible" : " gone"));
        return true;
    }
    Log& log_;
    bool clicked_, will_, did_;
};

// Facts not set here keep their defaults. The size is that of a pad held upright.
DeviceFacts padFacts() {
    DeviceFacts f;
    f.idiom = UIUserInterfaceIdiom::Pad;
    f.model = "iPad";
    f.screenWidth = 768;
    f.screenHeight = 1024;
    return f;
}

class AlertTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& phone = sim.addDevice();
    Device& pad = sim.addDevice(padFacts());
    Log log;
};

TEST_F(AlertTest, AlertButtonsAreNumberedCancelFirstThenTheOthers) {
    phone.run([&] {
        // Cancel takes index 0 and the others follow as 1 and 2, whatever the order on screen.
        // Index 3 has no title until another button is added, and that button then gets exactly
        // this index.
        UIAlertView withCancel("Rate", "Please", {}, "No, Thanks", {"Rate it!", "Remind me later"});
        EXPECT_EQ(withCancel.cancelButtonIndex(), 0);
        EXPECT_EQ(withCancel.firstOtherButtonIndex(), 1);
        EXPECT_EQ(withCancel.buttonTitleAtIndex(0), "No, Thanks");
        EXPECT_EQ(withCancel.buttonTitleAtIndex(2), "Remind me later");
        EXPECT_EQ(withCancel.buttonTitleAtIndex(3), std::nullopt);
        EXPECT_EQ(withCancel.addButtonWithTitle("Later"), 3);
        EXPECT_EQ(withCancel.numberOfButtons(), 4);

        UIAlertView noCancel("Email", "Message Sent!", {}, std::nullopt, {"OK"});
        // Without a cancel button its index is -1 and the other buttons start at 0. In the reverse
        // case, an alert with nothing but cancel, it is the first other index that becomes -1.
        EXPECT_EQ(noCancel.cancelButtonIndex(), -1);
        EXPECT_EQ(noCancel.firstOtherButtonIndex(), 0);
        UIAlertView onlyCancel("Save Error", "", {}, "OK");
        EXPECT_EQ(onlyCancel.firstOtherButtonIndex(), -1);
    });
}

TEST_F(AlertTest, ATapClicksThenDismissesAndTheDidDismissFollowsTheAnimation) {
    auto delegate = std::make_shared<FullAlertDelegate>(log);
    phone.run([&] {
        auto alert = std::make_shared<UIAlertView>("Save Contact", "Would you like to save it?", delegate,
                                                   "YES", std::vector<std::string>{"NO"});
        alert->show();
        alert.reset();  // the system keeps a shown alert alive
        ASSERT_EQ(UIAlertView::visibleAlerts().size(), 1u);
        auto shown = UIAlertView::topAlert();
        EXPECT_EQ(shown->title(), "Save Contact");
        EXPECT_TRUE(shown->isVisible());
        // "YES" was given as the cancel title and has index 0, "NO" has 1, so 2 is one past the
        // end. The refused tap must leave no trace in the log.
        EXPECT_FALSE(shown->simulateTapButtonAtIndex(2)) << "no such button";
        EXPECT_TRUE(shown->simulateTapButtonWithTitle("NO"));
        EXPECT_EQ(log, (Log{"clicked 1", "willDismiss 1"}));
        // The alert leaves the visible list as soon as the tap is handled, before its did-dismiss,
        // so a second tap during the animation is refused.
        EXPECT_TRUE(UIAlertView::visibleAlerts().empty());
        EXPECT_FALSE(shown->simulateTapButtonAtIndex(0)) << "gone from the screen";
    });
    // Runs the work that is ready without taking the clock to the end of the animation.
    sim.runUntilIdle();
    EXPECT_EQ(log.size(), 2u) << "did-dismiss waits for the dismissal animation";
    sim.advance(UIKitTransitionDuration);
    EXPECT_EQ(log, (Log{"clicked 1", "willDismiss 1", "didDismiss 1"}));
    // This list is a history: the dismissed alert stays in it, although the visible list is empty.
    phone.run([&] { EXPECT_EQ(UIAlertView::shownAlerts().size(), 1u); });

    // Dismissing in code: no click; without animation the did-dismiss comes at once.
    log.clear();
    phone.run([&] {
        auto alert = std::make_shared<UIAlertView>("Panel", "", delegate, "Cancel");
        alert->show();
        // The index is reported as given: this alert has only button 0, yet the delegate hears 1.
        alert->dismissWithClickedButtonIndex(1, false);
        EXPECT_EQ(log, (Log{"willDismiss 1", "didDismiss 1"}));
        alert->dismissWithClickedButtonIndex(1, false);
        EXPECT_EQ(log.size(), 2u) << "an alert off screen is not dismissed again";
    });
}

TEST_F(AlertTest, SystemCancelClicksTheCancelButtonOfADelegateWithoutItsOwnHandling) {
    auto delegate = std::make_shared<FullAlertDelegate>(log);
    phone.run([&] {
        auto alert = std::make_shared<UIAlertView>("T", "M", delegate, "Cancel", std::vector<std::string>{"Go"});
        alert->show();
        // The delegate does not override a cancel operation of its own, so the system's cancel
        // acts as a tap on button 0. The did-dismiss is in the log with no time advanced, so this
        // dismissal is not animated.
        EXPECT_TRUE(alert->simulateSystemCancel());
        EXPECT_EQ(log, (Log{"clicked 0", "willDismiss 0", "didDismiss 0"}));
    });
}

// How a sheet made with (cancel, destructive, others) numbers and shows its buttons.
struct SheetCase {
    const char* name;
    bool onPad;
    std::optional<std::string> cancel;
    std::optional<std::string> destructive;
    std::vector<std::string> others;
    // Titles in index order, including a cancel button that is not displayed.
    std::vector<std::string> titlesByIndex;
    // This index and the two after it are -1 when the sheet has no such button.
    long cancelIndex;
    long destructiveIndex;
    long firstOtherIndex;
    // Titles a user could tap. Position here is not the index: on the pad, "A" is displayed first
    // but keeps index 1, because the hidden cancel button still holds 0.
    std::vector<std::string> displayed;
};

TEST_F(AlertTest, SheetButtonIndicesOnPhoneAndPad) {
    // Numbering runs cancel, destructive, others, and a missing kind leaves no gap: "Cancel",
    // "Delete", "Keep" give 0, 1, 2, while two others alone give 0 and 1. The device changes what
    // is displayed, not the numbers.
    const std::vector<SheetCase> cases = {
        {"phone connect sheet", false, "Cancel", std::nullopt, {"Connect via Bluetooth", "Share with Friend"},
         {"Cancel", "Connect via Bluetooth", "Share with Friend"}, 0, -1, 1,
         {"Cancel", "Connect via Bluetooth", "Share with Friend"}},
        {"pad connect sheet", true, std::nullopt, std::nullopt, {"Connect via Bluetooth", "Share with Friend"},
         {"Connect via Bluetooth", "Share with Friend"}, -1, -1, 0, {"Connect via Bluetooth", "Share with Friend"}},
        {"phone with destructive", false, "Cancel", "Delete", {"Keep"}, {"Cancel", "Delete", "Keep"}, 0, 1, 2,
         {"Cancel", "Delete", "Keep"}},
        {"pad hides its cancel button", true, "Cancel", std::nullopt, {"A", "B"}, {"Cancel", "A", "B"}, 0, -1, 1,
         {"A", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (c.onPad ? pad : phone).run([&] {
            auto sheet = std::make_shared<UIActionSheet>("", nullptr, c.cancel,
                                                         c.destructive, c.others);
            std::vector<std::string> titles;
            // The optional can be dereferenced because an index below numberOfButtons has a title.
            for (long i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(*sheet->buttonTitleAtIndex(i));
            EXPECT_EQ(titles, c.titlesByIndex);
            EXPECT_EQ(sheet->cancelButtonIndex(), c.cancelIndex);
            EXPECT_EQ(sheet->destructiveButtonIndex(), c.destructiveIndex);
            EXPECT_EQ(sheet->firstOtherButtonIndex(), c.firstOtherIndex);
            EXPECT_EQ(sheet->displayedButtonTitles(), c.displayed);
        });
    }
}

TEST_F(AlertTest, SheetDelegatesHearOnlyWhatTheyImplementInOrder) {
    auto full = std::make_shared<SheetDelegate>(log, true, true, true);
    auto didOnly = std::make_shared<SheetDelegate>(log, false, false, true);
    // Kept outside the lambdas because the second sheet is shown in the same window during a later
    // run.
    std::shared_ptr<UIWindow> window;
    phone.run([&] {
        window = std::make_shared<UIWindow>();
        auto sheet = std::make_shared<UIActionSheet>("", full, "Cancel", std::nullopt,
                                                     std::vector<std::string>{"Take Photo", "Choose Photo"});
        sheet->showInView(window);
        EXPECT_EQ(UIActionSheet::topSheet(), sheet);
        EXPECT_EQ(sheet->shownFrom(), UIActionSheet::ShownFrom::InView);
        EXPECT_EQ(sheet->shownInView(), window);
        EXPECT_TRUE(sheet->simulateTapButtonWithTitle("Choose Photo"));
        EXPECT_FALSE(sheet->simulateTapOutside()) << "a phone sheet is modal";
    });
    sim.advance(1);
    // "Choose Photo" follows cancel at 0 and "Take Photo" at 1, hence 2. The sheet still counts as
    // visible through the will-dismiss.
    EXPECT_EQ(log, (Log{"clicked 2 visible", "willDismiss 2 visible", "didDismiss 2 gone"}));

    log.clear();
    phone.run([&] {
        auto sheet = std::make_shared<UIActionSheet>("", didOnly, "Cancel", std::nullopt,
                                                     std::vector<std::string>{"Connect"});
        sheet->showInView(window);
        // Button 0 is cancel, which a phone displays and so accepts a tap on; compare the pad test
        // below.
        EXPECT_TRUE(sheet->simulateTapButtonAtIndex(0));
    });
    sim.advance(1);
    // Operations the delegate declines are passed over without stopping the dismissal.
    EXPECT_EQ(log, (Log{"didDismiss 0 gone"}));
    phone.run([&] { EXPECT_TRUE(UIActionSheet::visibleSheets().empty()); });
}

TEST_F(AlertTest, APadSheetShownFromARectIsCancelledByATapOutside) {
    auto delegate = std::make_shared<SheetDelegate>(log, true, true, true);
    pad.run([&] {
        auto window = std::make_shared<UIWindow>();
        auto button = std::make_shared<UIView>(CGRectMake(10, 10, 100, 40));
        window->addSubview(button);
        auto sheet = std::make_shared<UIActionSheet>("", delegate, "Cancel", std::nullopt,
                                                     std::vector<std::string>{"Connect"});
        // The button is a direct subview of the window, so its frame is already in the window's
        // coordinates.
        sheet->showFromRect(button->frame(), window, true);
        EXPECT_EQ(sheet->shownFrom(), UIActionSheet::ShownFrom::FromRect);
        EXPECT_EQ(sheet->shownFromRect(), CGRectMake(10, 10, 100, 40));
        EXPECT_FALSE(sheet->simulateTapButtonAtIndex(0)) << "the pad shows no cancel button";
        // The tap outside counts as cancel and reports index 0, the very button that could not be
        // tapped directly.
        EXPECT_TRUE(sheet->simulateTapOutside());
    });
    sim.advance(1);
    EXPECT_EQ(log, (Log{"clicked 0 visible", "willDismiss 0 visible", "didDismiss 0 gone"}));
}

}  // namespace
