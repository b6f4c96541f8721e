/*
 * Checks how an MRAID resize is parsed, measured, shown and given back, from string parameters up
 * to a banner inside a host application. A dictionary of strings becomes a properties object, the
 * presenter tests it against the room on the screen and holds it, and a screen given that
 * presenter shows the content. Errors travel the other way, from the presenter to a recorder
 * standing for the page. ResizeHost joins these parts for the presenter tests, while the last test
 * drives a served page by taps. Simulated time has to be advanced between the run() blocks for a
 * presentation, rotation or dismissal to finish.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdView.h"
#include "ads/display/GADMRAIDResizeOverlayPresenter.h"
#include "ads/display/GADMRAIDResizeProperties.h"
#include "ads/formats/GADBannerView.h"
#include "ads/foundation/GADApplication.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/webkit/UIWebView.h"
#include "tests/ads/display/FullScreenWorld.h"
#include "tests/support/AdServerHost.h"
#include "tests/support/LettingGoHost.h"
#include "tools/adserver/AdServer.h"

namespace adstest {
namespace {

using Log = std::vector<std::string>;
using Strings = std::vector<std::string>;

// The page's side of a resize: the errors it hears, as "action: message".
class ResizeErrorRecorder : public GADMRAIDEventHandling {
public:
    // Kept in the order heard, so comparing the whole log also proves that nothing extra was
    // reported.
    Log errors;
    // The other callbacks are ignored: an empty log says that no error came, not that the page
    // heard nothing.
    void MRAIDAdDidLoad() override {}
    void MRAIDAdDidUnload() override {}
    void updateVisibility(bool) override {}
    void updatePositionFromView(const std::shared_ptr<UIView>&) override {}
    void handleErrorAction(const std::string& message, const std::string& action) override {
        errors.push_back(action + ": " + message);
    }
};

// The values go in as strings, numbers included, so a case can hold a word or a number too large
// for a double. The defaults are the plain case: close square at the top right, nothing allowed
// off screen.
Dictionary resizeParameters(const std::string& width, const std::string& height, const std::string& offsetX,
                            const std::string& offsetY, const std::string& close = "top-right",
                            const std::string& offscreen = "0") {
    return Dictionary{{"width", Value(width)},       {"height", Value(height)},
                      {"offsetX", Value(offsetX)},   {"offsetY", Value(offsetY)},
                      {"customClosePosition", Value(close)}, {"allowOffscreen", Value(offscreen)}};
}

// Parsing is lenient about values and strict about keys: an odd value still gives an object, a
// missing key gives null.
TEST(GADMRAIDResizePropertiesTest, ParsesTheSixKeysAndNothingLess) {
    auto p = GADMRAIDResizeProperties::MRAIDResizePropertiesWithDictionary(
        resizeParameters("300.5", "250", "-20", "7", "bottom-left", "1"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), CGSizeMake(300.5, 250));
    EXPECT_EQ(p->offset(), CGVectorMake(-20, 7));
    EXPECT_EQ(p->customClosePosition(), GADMRAIDResizeProperties::BottomLeft);
    EXPECT_TRUE(p->allowOffscreen());

    // The codes are what the geometry helpers take as a position. An unknown or empty word is not
    // an error but reads as 0, the same as top-right.
    struct Case {
        const char* close;
        std::int32_t code;
    } const names[] = {{"top-right", 0}, {"top-center", 1}, {"top-left", 2},    {"center", 3},
                       {"bottom-right", 4}, {"bottom-center", 5}, {"bottom-left", 6}, {"middle", 0}, {"", 0}};
    for (const auto& c : names) {
        auto q = GADMRAIDResizeProperties::MRAIDResizePropertiesWithDictionary(resizeParameters("1", "1", "0", "0", c.close));
        ASSERT_TRUE(q) << c.close;
        EXPECT_EQ(q->customClosePosition(), c.code) << c.close;
    }
    // A word where a number belongs reads as 0: the object exists, the presenter refuses it.
    auto words = GADMRAIDResizeProperties::MRAIDResizePropertiesWithDictionary(resizeParameters("abc", "x", "y", "z"));
    ASSERT_TRUE(words);
    EXPECT_EQ(words->size(), CGSizeZero);
    // Existence is therefore no proof of use: a caller has to ask hasUsableGeometry() before it
    // measures with the object.
    EXPECT_FALSE(words->hasUsableGeometry());

    // No key has a default, not even the two that are not numbers. The dictionary is built anew in
    // each round so that exactly one key is missing at a time.
    for (const char* key : {"width", "height", "offsetX", "offsetY", "customClosePosition", "allowOffscreen"}) {
        Dictionary d = resizeParameters("100", "100", "0", "0");
        d.erase(d.find(key));
        EXPECT_FALSE(GADMRAIDResizeProperties::MRAIDResizePropertiesWithDictionary(d)) << "without " << key;
    }
}

// The square is always 50 by 50 and is placed from the content's edges or middle: for code 3 the
// origin is 110 - 25 = 85 and 70 - 25 = 45, for code 4 it is 210 - 50 = 160 and 120 - 50 = 70.
TEST(GADMRAIDResizePropertiesTest, CloseSquaresAndTheirMargins) {
    const CGRect content = CGRectMake(10, 20, 200, 100);  // midX 110, midY 70, maxX 210, maxY 120
    struct Case {
        long position;
        CGRect square;
        // UIKit's autoresizing bits: flexible left margin 1, right 4, top 8, bottom 32. The
        // margins away from the square's corner are the flexible ones, so 33 = 1 + 32 holds it to
        // the top right, and 45 = 1 + 4 + 8 + 32 keeps it centred.
        unsigned mask;
    } const cases[] = {
        {0, CGRectMake(160, 20, 50, 50), 33}, {1, CGRectMake(85, 20, 50, 50), 37},  {2, CGRectMake(10, 20, 50, 50), 36},
        {3, CGRectMake(85, 45, 50, 50), 45},  {4, CGRectMake(160, 70, 50, 50), 9},  {5, CGRectMake(85, 70, 50, 50), 13},
        {6, CGRectMake(10, 70, 50, 50), 12},  {7, CGRectMake(10, 20, 50, 50), 0},   {-1, CGRectMake(10, 20, 50, 50), 0},
    };
    // Codes outside 0 to 6 fall back to the content's top-left corner with an empty mask. This
    // differs from an unknown word, which the parser has already turned into 0, top right.
    for (const auto& c : cases) {
        EXPECT_EQ(GADMRAIDResizeProperties::closeButtonRectForPositionContentFrame(c.position, content), c.square)
            << c.position;
        EXPECT_EQ(GADMRAIDResizeProperties::autoresizingMaskForClosePosition(c.position), c.mask) << c.position;
    }
    // A centred square is 50 points whatever the content: on 40 points it sticks out by 5 on each side.
    EXPECT_EQ(GADMRAIDResizeProperties::closeButtonRectForPositionContentFrame(3, CGRectMake(0, 0, 40, 40)),
              CGRectMake(-5, -5, 50, 50));
}

// Two separate questions are asked of one rectangle: whether it is valid where it stands, and
// where it would go if moved inside. The second takes no account of the off-screen flag, so the
// last two rows differ in validity yet have the same adjusted frame.
TEST(GADMRAIDResizePropertiesTest, ContentFrameValidityAndAdjustment) {
    // The portrait application frame of a 320×568 phone: x runs from 0 to 320 and y from 20 to
    // 568.
    const CGRect bounds = CGRectMake(0, 20, 320, 548);
    struct Case {
        const char* what;
        CGRect content;
        bool offscreen;
        long position;
        bool valid;
        // Moved, with its size kept. For "right and below" the origin becomes 320 - 100 = 220 and
        // 568 - 100 = 468. Content wider than the bounds cannot fit either way, and its left edge
        // is put at 0.
        CGRect adjusted;
    } const cases[] = {
        {"inside", CGRectMake(0, 318, 320, 250), false, 0, true, CGRectMake(0, 318, 320, 250)},
        {"left of the bounds", CGRectMake(-20, 100, 100, 100), false, 0, false, CGRectMake(0, 100, 100, 100)},
        {"right and below", CGRectMake(300, 500, 100, 100), false, 0, false, CGRectMake(220, 468, 100, 100)},
        {"above", CGRectMake(10, 0, 100, 100), false, 0, false, CGRectMake(10, 20, 100, 100)},
        {"wider than the bounds", CGRectMake(-10, 100, 400, 100), false, 0, false, CGRectMake(0, 100, 400, 100)},
        {"off screen, its close square on", CGRectMake(-250, -200, 300, 300), true, 4, true, CGRectMake(0, 20, 300, 300)},
        {"off screen with its close square", CGRectMake(-250, -200, 300, 300), true, 0, false, CGRectMake(0, 20, 300, 300)},
    };
    // With off screen allowed, it is the close square that has to be inside. Content at (-250,
    // -200) of 300 by 300 ends at (50, 100): its bottom-right square is (0, 50, 50, 50), on
    // screen, while its top-right square starts at y -200 and is lost.
    for (const auto& c : cases) {
        EXPECT_EQ(GADMRAIDResizeProperties::isContentFrameValidForBoundsAllowOffscreenClosePosition(c.content, bounds,
                                                                                                    c.offscreen, c.position),
                  c.valid)
            << c.what;
        EXPECT_EQ(GADMRAIDResizeOverlayPresenter::adjustedContentFrameInBounds(c.content, bounds), c.adjusted) << c.what;
    }
}

// The presenter measures from the banner's superview: a 320×50 banner at the
// bottom of a host's root view on a 320×568 phone (system 8: the application
// frame is the screen below the 20-point status bar, turned with it).
struct ResizeHost {
    // The banner has to be in the root view before the presenter is made, since the presenter is
    // given the banner's superview. That view starts at the window's origin, so offsets in these
    // tests read as window coordinates.
    ResizeHost() : w("8.0") {
        w.run([&] {
            banner = std::make_shared<UIView>(CGRectMake(0, 518, 320, 50));
            w.root->view()->addSubview(banner);
            page = std::make_shared<ResizeErrorRecorder>();
            presenter = GADMRAIDResizeOverlayPresenter::initWithReferenceView(banner->superview());
            presenter->setMRAIDEventHandler(page);
        });
    }
    // The screen goes first because it was given the presenter, then the presenter, then the
    // banner it measured from. This happens inside the simulated application while it still
    // exists; a test that has already reset some of them loses nothing by it.
    ~ResizeHost() {
        w.run([&] {
            screen.reset();
            presenter.reset();
            banner.reset();
        });
    }
    std::shared_ptr<GADMRAIDResizeProperties> properties(const Dictionary& d) {
        return GADMRAIDResizeProperties::MRAIDResizePropertiesWithDictionary(d);
    }

    // Declared first and so destroyed last: the views and presenters below must not outlive the
    // world they run in.
    FullScreenWorld w;
    std::shared_ptr<UIView> banner;
    std::shared_ptr<ResizeErrorRecorder> page;
    std::shared_ptr<GADMRAIDResizeOverlayPresenter> presenter;
    // Empty until a test makes one; the tests that only judge properties never do.
    std::shared_ptr<RecordingScreen> screen;
};

// Without off screen allowed, the presenter moves the content inside before judging it, so x -20
// passes and only a size beyond 320 by 548 fails. With it allowed, the content is judged where it
// stands: the "top-right" row would pass if it were moved to (0, 20) first.
TEST(GADMRAIDResizeOverlayPresenterTest, PropertiesMustFitTheApplicationFrame) {
    ResizeHost h;
    struct Case {
        const char* what;
        Dictionary parameters;
        bool valid;
    } const cases[] = {
        {"grows up from the banner", resizeParameters("320", "250", "0", "318"), true},
        {"moved right onto the screen", resizeParameters("100", "100", "-20", "100"), true},
        {"under the status bar, moved down", resizeParameters("100", "100", "0", "0"), true},
        {"wider than the screen", resizeParameters("321", "100", "0", "100"), false},
        {"taller than the application frame", resizeParameters("100", "549", "0", "0"), false},
        {"off screen, its close square on", resizeParameters("300", "300", "-250", "-200", "bottom-right", "1"), true},
        {"off screen with its close square", resizeParameters("300", "300", "-250", "-200", "top-right", "1"), false},
        {"just the close square", resizeParameters("50", "50", "0", "100"), true},
        // Too small for its close button, or not numbers at all.
        {"nothing", resizeParameters("0", "0", "0", "100"), false},
        {"words", resizeParameters("abc", "def", "0", "100"), false},
        {"narrower than the close square", resizeParameters("40", "100", "0", "100", "center"), false},
        {"lower than the close square", resizeParameters("100", "49", "0", "100"), false},
        {"endless, off screen allowed", resizeParameters("1e400", "100", "0", "100", "top-left", "1"), false},
        {"endless offset, off screen allowed", resizeParameters("100", "100", "-1e400", "100", "top-left", "1"), false},
    };
    // The endless width shows why usable geometry is a check of its own: its top-left close square
    // would sit at (0, 100), well on the screen, so the close-square rule alone would let it
    // through.
    h.w.run([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(h.presenter->resizePropertiesAreValidRelativeToView(h.properties(c.parameters), h.banner->superview()),
                      c.valid)
                << c.what;
        }
        // Null properties and a null view both answer false, so callers need no check of their own
        // before asking.
        EXPECT_FALSE(h.presenter->resizePropertiesAreValidRelativeToView(nullptr, h.banner->superview()));
        EXPECT_FALSE(h.presenter->resizePropertiesAreValidRelativeToView(
            h.properties(resizeParameters("100", "100", "0", "100")), nullptr))
            << "no reference view: no room";
    });
}

// A refused set reports to the page and changes nothing: with nothing held it stays null, and
// after a good set the good properties stay. Null counts as a refusal too, not as a way to clear
// them.
TEST(GADMRAIDResizeOverlayPresenterTest, InvalidPropertiesAreReportedAndLeaveTheHeldOnes) {
    ResizeHost h;
    h.w.run([&] {
        auto words = h.properties(resizeParameters("abc", "50", "0", "100"));
        h.presenter->setResizeProperties(words);
        EXPECT_EQ(h.presenter->resizeProperties(), nullptr);
        auto first = h.properties(resizeParameters("320", "250", "0", "318"));
        // This one fits exactly, 318 + 250 = 568, and adds no error to the log.
        h.presenter->setResizeProperties(first);
        auto wide = h.properties(resizeParameters("400", "250", "0", "318"));
        h.presenter->setResizeProperties(wide);
        h.presenter->setResizeProperties(nullptr);
        EXPECT_EQ(h.presenter->resizeProperties(), first);
        EXPECT_EQ(h.page->errors, (Log{"setResizeProperties: Received invalid resize properties " + words->description(),
                                       "setResizeProperties: Received invalid resize properties " + wide->description(),
                                       "setResizeProperties: Received invalid resize properties (null)"}));
        // Dismissing when nothing was ever presented is accepted and returns true.
        EXPECT_TRUE(h.presenter->dismissToDefaultState());
    });
}

// The content ends at 168 + 400 = 568, the bottom of the portrait screen. Turned, the phone has
// 320 - 20 = 300 points below the status bar, less than the 400 needed, and moving the content
// cannot help.
TEST(GADMRAIDResizeOverlayPresenterTest, TheResizedBannerLeavesTheHostTouchableAndARotationWithoutRoomEndsIt) {
    ResizeHost h;
    int dismissed = 0;
    std::shared_ptr<UIView> hostView;
    h.w.run([&] {
        hostView = h.w.root->view();
        h.screen = std::make_shared<RecordingScreen>();
        h.screen->setSlot(h.w.slot);
        h.screen->setDismissalCompletion([&] { ++dismissed; });
        h.screen->setPresenter(h.presenter);
        // Having no properties is simply "not ready": nothing is reported, as the empty log after
        // the presentation confirms.
        EXPECT_FALSE(h.presenter->isReadyToPresent()) << "no properties yet";
        // Grows up from the banner to 400 points: room in portrait, none in landscape.
        h.presenter->setResizeProperties(h.properties(resizeParameters("320", "400", "0", "168")));
        h.screen->presentFromViewControllerCompletion(h.w.root, nullptr);
    });
    // Lets the presentation finish; the frame and hit tests below need the settled screen.
    h.w.advance(1);
    h.w.run([&] {
        auto view = h.screen->view();
        // No margin or size is flexible, so a change of the parent's bounds leaves the content's
        // rectangle alone and the presenter stays the one to place it.
        EXPECT_EQ(view->autoresizingMask(), 0u);
        EXPECT_EQ(view->convertRectToView(view->bounds(), nullptr), CGRectMake(0, 168, 320, 400));
        // The content covers y 168 to 568. A touch at y 100 has to pass through the overlay to the
        // host's own view, while one at y 300 reaches the ad.
        EXPECT_EQ(h.w.window->hitTestWithEvent(CGPointMake(160, 100), nullptr), hostView) << "above the resized ad";
        EXPECT_EQ(h.w.window->hitTestWithEvent(CGPointMake(160, 300), nullptr), view);
    });
    EXPECT_TRUE(h.page->errors.empty());

    h.w.run([&] { UIDeviceDriver::setStatusBarOrientation(h.w.host.device, UIInterfaceOrientation::LandscapeLeft); });
    h.w.advance(2);
    // Told to the page as an error of "resize", since the properties were good when they were set.
    EXPECT_EQ(h.page->errors, (Log{"resize: Resize properties became invalid after device rotation."}));
    EXPECT_EQ(dismissed, 1);
    h.w.run([&] {
        // Both halves have to be taken down: the ad's view, and the presenter's own pivot view,
        // which would otherwise stay over the host.
        EXPECT_EQ(h.screen->view()->window(), nullptr);
        EXPECT_EQ(h.presenter->pivotView()->superview(), nullptr);
    });
}

// Here 250 points do fit in the 300 of landscape, so the resize survives the turn. The old bottom
// edge, 568, lies below a screen 320 points high, so the content has to start at 320 - 250 = 70 or
// higher.
TEST(GADMRAIDResizeOverlayPresenterTest, ARotationWithRoomMovesTheContentBackOnScreen) {
    ResizeHost h;
    h.w.run([&] {
        h.screen = std::make_shared<RecordingScreen>();
        h.screen->setPresenter(h.presenter);
        h.presenter->setResizeProperties(h.properties(resizeParameters("300", "250", "0", "318")));
        h.screen->presentFromViewControllerCompletion(h.w.root, nullptr);
    });
    h.w.advance(1);
    CGRect portrait{};
    h.w.run([&] { portrait = h.screen->view()->frame(); });
    h.w.run([&] { UIDeviceDriver::setStatusBarOrientation(h.w.host.device, UIInterfaceOrientation::LandscapeRight); });
    h.w.advance(2);
    EXPECT_TRUE(h.page->errors.empty());
    h.w.run([&] {
        auto view = h.screen->view();
        EXPECT_NE(view->frame(), portrait) << "moved up: the landscape screen is lower";
        // The presenter's idea of the rectangle and the view's real one must agree after the move,
        // or later checks would measure a place where the ad is not.
        EXPECT_EQ(view->frame(), h.presenter->contentFrame());
        const CGRect crop = h.presenter->cropView()->bounds();
        // A rectangle equals its intersection with another exactly when it lies wholly inside it.
        EXPECT_TRUE(CGRectEqualToRect(CGRectIntersection(view->frame(), crop), view->frame())) << "within the screen";
        EXPECT_NE(view->window(), nullptr);
        // The screen has to be given back, and time allowed for it, before the references are
        // dropped; the expiry check below is about what remains after a proper end.
        h.screen->relinquishScreenWithCompletion(nullptr);
    });
    h.w.advance(1);
    // Weak references are taken before the resets, so they can tell whether anything else still
    // owns the two objects.
    std::weak_ptr<RecordingScreen> screen = h.screen;
    std::weak_ptr<GADMRAIDResizeOverlayPresenter> presenter = h.presenter;
    h.w.run([&] {
        h.screen.reset();
        h.presenter.reset();
    });
    EXPECT_TRUE(screen.expired() && presenter.expired()) << "nothing of the resize stays once given back";
}

// Fitting when set is not enough: the place is measured again from the reference view's current
// position when readiness is asked.
TEST(GADMRAIDResizeOverlayPresenterTest, PropertiesThatNoLongerFitAreNotPresented) {
    ResizeHost h;
    h.w.run([&] {
        h.screen = std::make_shared<RecordingScreen>();
        h.screen->setPresenter(h.presenter);
        auto p = h.properties(resizeParameters("320", "250", "0", "318", "top-right", "1"));
        h.presenter->setResizeProperties(p);
        EXPECT_TRUE(h.presenter->isReadyToPresent());
        // The banner's superview moved right since, its close square off the screen.
        h.banner->superview()->setFrame(CGRectMake(200, 0, 320, 568));
        // From x 200 the content reaches 200 + 320 = 520, so its top-right square spans 470 to 520
        // on a screen 320 wide. Asking is not silent here: the refusal itself reports an error to
        // the page, while the successful question before it reported none.
        EXPECT_FALSE(h.presenter->isReadyToPresent());
        EXPECT_EQ(h.page->errors, (Log{"resize: Tried to resize with invalid resize properties " + p->description()}));
    });
}


// A view that counts how often it is placed.
class PlacementCountingView : public UIView {
public:
    using UIView::UIView;
    // Counts calls, even those that set the same frame again, since a needless repeat is just what
    // the test looks for.
    int placed = 0;
    void setFrame(CGRect frame) override {
        ++placed;
        UIView::setFrame(frame);
    }
};

// A view gives back a fractional frame off in its last bits; the resized
// screen settles at its rectangle all the same and is left alone after a
// resize, whatever its offsets.
TEST(GADMRAIDResizeOverlayPresenterTest, AResizedScreenSettlesAtFractionalOffsets) {
    // The whole offsets are the control; the other two rows have fractions that binary floating
    // point cannot hold exactly.
    struct Case {
        const char* name;
        const char* offsetX;
        const char* offsetY;
    };
    const std::vector<Case> cases{
        {"whole offsets", "10", "400"}, {"fractional offsets", "10.1", "400.3"}, {"fractional, up", "10.1", "397.7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResizeHost h;
        std::shared_ptr<PlacementCountingView> view;
        h.w.run([&] {
            h.screen = std::make_shared<RecordingScreen>();
            view = std::make_shared<PlacementCountingView>(CGRectZero);
            // Set before the presentation, so that the placements of the resize go through the
            // counting view.
            h.screen->setView(view);
            h.screen->setPresenter(h.presenter);
            h.presenter->setResizeProperties(h.properties(resizeParameters("300", "100", c.offsetX, c.offsetY)));
            h.screen->presentFromViewControllerCompletion(h.w.root, nullptr);
        });
        h.w.advance(1);
        // The page resizes again, to the same rectangle.
        h.w.run([&] {
            // Setting equal properties again must not start an endless round: if the wanted and
            // the actual frame were compared bit for bit, a fractional frame would never match and
            // would be placed at each check.
            h.presenter->setResizeProperties(h.properties(resizeParameters("300", "100", c.offsetX, c.offsetY)));
            h.presenter->repositionContentIfNeeded();
        });
        h.w.advance(0.05);
        int placed = 0;
        // The baseline is read after the second resize has had its moment to settle, so placements
        // made for it are not held against the two quiet seconds that follow.
        h.w.run([&] { placed = view->placed; });
        h.w.advance(2);
        h.w.run([&] {
            EXPECT_EQ(view->placed, placed) << "placed again and again";
            const CGRect frame = view->frame();
            // A tolerance rather than equality, for the same last bits that the view gives back
            // differently.
            EXPECT_NEAR(frame.origin.x, std::stod(c.offsetX), 1e-9);
            EXPECT_NEAR(frame.origin.y, std::stod(c.offsetY), 1e-9);
            h.screen->relinquishScreenWithCompletion(nullptr);
        });
        h.w.advance(1);
    }
}

// The clicks the library has counted in the host's process.
std::int64_t libraryClicks(AdServerHost& host) {
    // A running total that may already hold earlier clicks, so callers compare two readings
    // instead of expecting a fixed number.
    std::int64_t clicks = 0;
    host.run([&] { clicks = GADApplication::sharedInstance()->statistics()->dictionary()["pclick"].integerValue(); });
    return clicks;
}

// A host's controller, pushed on a navigation controller, shows an MRAID
// banner whose page resizes it at the person's tap, and lets the banner go
// as its habit says. A resized ad takes no view off the screen, so the
// controller hears no appearance calls: the popping host's code goes by
// will-present, and pops with animation, or at once with its application
// keeping no reference to the controller (which goes with its view then).
// The resized ad stays up until the page's close, unless the host pops its
// controller: then it ends as its banner leaves the window. Either way the
// host hears will-present, will-dismiss and did-dismiss once each and in
// order, the tap's click is pinged and counted once, the impression pinged
// once, and nothing of the showing is left once the host has let its banner
// go: the banner, the resized screen, a popped controller.
TEST(ResizedBannerLetGo, TheResizedAdEndsOnceWhateverItsHostDoesWithItsBanner) {
    struct Row : LettingGoRow {
        bool popsAtOnce = false;  // the popping host's pop without animation
    };
    std::vector<Row> rows;
    for (const auto& habit : everyLettingGoRow()) rows.push_back({habit});
    // The inner braces fill the inherited row and the last value is popsAtOnce. The rows from the
    // shared list leave it false, so their popping host pops with animation.
    rows.push_back({{LettingGo::PopsItsController, false}, true});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name() + (row.popsAtOnce ? ", popped without animation" : ""));
        const bool pops = row.habit == LettingGo::PopsItsController;
        const bool animated = !row.popsAtOnce;
        LettingGoHost host(row.habit, makesBanner());
        host.serve(host.trackedAd(AdServer::mraidCreative(host.server.url(AdServer::kPicturePath))));
        ASSERT_TRUE(host.pushAndSettle());
        host.sim.advance(1);
        std::weak_ptr<GADBannerView> banner;
        // A strong reference, so the page can still be tapped while its banner is moved about or
        // let go. It has to be dropped before the test asks what is left.
        std::shared_ptr<UIWebView> page;
        host.run([&] {
            auto b = host.controller->kept<GADBannerView>();
            banner = b;
            page = b->adView()->webView();
            // This sets the rectangle without resizing; the resize itself waits for the tap on the
            // page's button.
            page->stringByEvaluatingJavaScriptFromString(
                "mraid.setResizeProperties({width: 300, height: 100, offsetX: 10, offsetY: -100})");
            if (!pops) return;
            // The hook is stored in the controller, so a strong reference inside it would make the
            // controller own itself and never go.
            std::weak_ptr<LettingGoController> weak = host.controller;
            host.controller->during = [weak, animated] {
                auto c = weak.lock();
                // The hook answers other moments too; acting only when the last event is "will
                // present" keeps the pop to the start of a showing.
                if (!c || c->transcript.back() != "will present") return;
                dispatch_after(LettingGoController::kPopDelaySeconds, dispatch_get_main_queue(), [weak, animated] {
                    // Locked again because the controller may have gone during the delay. From
                    // here on this reference keeps it alive through the pop, which may release its
                    // last other owner, so that letGo() still has an object to run on.
                    auto me = weak.lock();
                    if (!me) return;
                    if (auto navigation = me->navigationController()) navigation->popViewControllerAnimated(animated);
                    me->letGo();
                });
            };
        });
        // Taken before the host forgets the controller, while there is still something to point
        // to.
        std::weak_ptr<LettingGoController> controller = host.controller;
        if (!row.appKeepsController) host.forgetController();
        const std::int64_t clicksBefore = libraryClicks(host);
        host.run([&] { ASSERT_TRUE(page->tap("resize")); });
        // Long enough for the resized screen to come up, and short of the popping host's delay, so
        // the screen can be caught before the pop ends it.
        host.sim.advance(0.5);
        std::weak_ptr<UIViewController> resized;
        host.run([&] {
            // Two levels up from the web view is the resized screen's own view, and in UIKit the
            // next responder of a controller's view is that controller. Were the page still in the
            // banner, the cast would give null and the check below would fail.
            auto around = page->superview() ? page->superview()->superview() : nullptr;
            resized = std::dynamic_pointer_cast<GADExpandedAdAppViewController>(around ? around->nextResponder() : nullptr);
        });
        EXPECT_FALSE(resized.expired()) << "no resized screen";
        // Past the popping host's 1.5 s and its pop.
        host.sim.advance(5);
        // Hosts that do not pop have by now had five more seconds, and their resized ad must still
        // be up, whatever they did with the banner. The page's close is what ends it.
        if (!pops) {
            EXPECT_EQ(host.screenEvents(), Strings{"will present"}) << "ended early";
            host.run([&] { EXPECT_TRUE(page->tap("close")); });
            host.sim.advance(2);
        }
        // Pings travel through the simulated network, so everything pending is drained before
        // requests are counted.
        host.sim.runUntilIdle();
        EXPECT_EQ(host.screenEvents(), (Strings{"will present", "will dismiss", "did dismiss"}));
        EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
        EXPECT_EQ(host.server.requestsTo("/imp").size(), 1u);
        EXPECT_EQ(libraryClicks(host), clicksBefore + 1) << "clicks counted by the library";

        host.run([&] {
            // Hosts that keep their banner let it go here; for a popping host this is a second
            // call, if its controller still exists at all.
            if (auto c = controller.lock()) c->letGo();
            page.reset();
        });
        host.sim.runUntilIdle();
        host.run([&] {
            EXPECT_TRUE(banner.expired()) << "the banner outlived its showing";
            EXPECT_TRUE(resized.expired()) << "the resized screen outlived its showing";
            // When the application keeps the controller, the host still holds it by design, so its
            // survival says nothing about the showing.
            if (!row.appKeepsController) {
                EXPECT_TRUE(controller.expired()) << "the popped controller outlived the showing";
            }
        });
    }
}

}  // namespace
}  // namespace adstest
