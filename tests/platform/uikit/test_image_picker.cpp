/*
 * Checks how an image picker chooses its source, reports picks and cancels to its delegate, and
 * may be shown on a phone or a pad. Host is the presenting controller and also the delegate of the
 * picker, its navigation side and the popover; what it is told goes into the fixture's log. The
 * picks, cancels and outside taps come from the simulate methods, which return whether they took
 * effect. UIKit calls are made inside a device's run, and sim.advance between runs lets animations
 * and what follows them finish.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIImagePickerController.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using Log = std::vector<std::string>;

// Its callbacks return a bool that tells the caller whether the delegate handled the call; false
// stands for a delegate without that method.
class Host : public UIViewController,
             public UIImagePickerControllerDelegate,
             public UINavigationControllerDelegate,
             public UIPopoverControllerDelegate {
public:
    explicit Host(Log& log, bool handlesCancel = true) : log_(log), handlesCancel_(handlesCancel) {}
    bool imagePickerControllerDidFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>&,
                                                            const Dictionary& info) override {
        picked = info;
        // The media type becomes part of the entry, for example "picked public.image", so the log
        // shows which pick arrived.
        log_.push_back("picked " + Value(info)[UIImagePickerControllerMediaType].stringValue());
        return true;
    }
    bool imagePickerControllerDidCancel(const std::shared_ptr<UIImagePickerController>&) override {
        // Returns before logging, so an unhandled cancel leaves no entry and the picker falls back
        // to dismissing itself.
        if (!handlesCancel_) return false;
        log_.push_back("cancelled");
        return true;
    }
    bool navigationControllerWillShowViewControllerAnimated(const std::shared_ptr<UINavigationController>&,
                                                            const std::shared_ptr<UIViewController>&, bool) override {
        log_.push_back("willShow");
        return true;
    }
    std::optional<bool> popoverControllerShouldDismissPopover(const std::shared_ptr<UIPopoverController>&) override {
        // Read at the time of the tap, so a test can refuse one dismissal and allow the next by
        // changing the field.
        return mayDismiss;
    }
    bool popoverControllerDidDismissPopover(const std::shared_ptr<UIPopoverController>&) override {
        log_.push_back("popoverDismissed");
        return true;
    }
    Dictionary picked;
    bool mayDismiss = true;

private:
    Log& log_;
    bool handlesCancel_;
};

// Sets the screen size for a pad; for other idioms the defaults of DeviceFacts stand.
DeviceFacts facts(UIUserInterfaceIdiom idiom, bool camera) {
    DeviceFacts f;
    f.idiom = idiom;
    f.cameraAvailable = camera;
    if (idiom == UIUserInterfaceIdiom::Pad) {
        f.screenWidth = 768;
        f.screenHeight = 1024;
    }
    return f;
}

class ImagePickerTest : public ::testing::Test {
protected:
    Simulator sim;
    Log log;

    // Puts a new Host at the root of a new window on the given device. The window is kept in the
    // fixture, as the local pointer would let go of it on return; a second call replaces the
    // earlier window.
    std::shared_ptr<Host> showHost(Device& d, bool handlesCancel = true) {
        std::shared_ptr<Host> host;
        d.run([&] {
            window = std::make_shared<UIWindow>();
            host = std::make_shared<Host>(log, handlesCancel);
            window->setRootViewController(host);
            window->makeKeyAndVisible();
        });
        return host;
    }
    std::shared_ptr<UIWindow> window;
};

TEST_F(ImagePickerTest, SourcesFollowTheDeviceCamera) {
    struct Case {
        bool camera;
        bool cameraAvailable;
    };
    // A new device per case, because the camera is a fact fixed when the device is added.
    for (Case c : {Case{true, true}, Case{false, false}}) {
        Device& d = sim.addDevice(facts(UIUserInterfaceIdiom::Phone, c.camera));
        d.run([&] {
            EXPECT_EQ(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera),
                      c.cameraAvailable);
            EXPECT_TRUE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::PhotoLibrary));
            // The media types follow the same fact: the list for the camera is empty exactly when
            // there is none.
            EXPECT_EQ(UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceType::Camera)
                          .empty(),
                      !c.cameraAvailable);
            auto picker = std::make_shared<UIImagePickerController>();
            if (c.cameraAvailable) {
                picker->setSourceType(UIImagePickerControllerSourceType::Camera);
                EXPECT_EQ(picker->sourceType(), UIImagePickerControllerSourceType::Camera);
            } else {
                EXPECT_THROW(picker->setSourceType(UIImagePickerControllerSourceType::Camera), NSException);
                // The refused call changes nothing; the picker still has the library source it
                // started with.
                EXPECT_EQ(picker->sourceType(), UIImagePickerControllerSourceType::PhotoLibrary);
            }
        });
    }
}

TEST_F(ImagePickerTest, APickReachesTheDelegateOnlyWhileThePickerIsOnScreen) {
    Device& phone = sim.addDevice(facts(UIUserInterfaceIdiom::Phone, true));
    auto host = showHost(phone);
    // The picker is the delegate's sender and also a navigation controller, so one setDelegate
    // call makes host hear both kinds of message.
    auto picker = std::make_shared<UIImagePickerController>();
    auto original = std::make_shared<NSObject>();
    Dictionary info{{UIImagePickerControllerMediaType, Value(kUTTypeImage)},
                    {UIImagePickerControllerOriginalImage, Value(original)}};
    phone.run([&] {
        picker->setSourceType(UIImagePickerControllerSourceType::Camera);
        picker->setDelegate(host);
        // A false return means that nothing was delivered, and the final log has indeed no entry
        // for it.
        EXPECT_FALSE(picker->simulatePick(info)) << "not shown yet";
        host->presentViewController(picker, true);
    });
    // The presentation is animated, so time has to pass before the picker is used as shown.
    sim.advance(1);
    phone.run([&] {
        EXPECT_TRUE(picker->simulatePick(info));
        EXPECT_EQ(host->picked[UIImagePickerControllerOriginalImage].object(), original);
        auto movie = Dictionary{{UIImagePickerControllerMediaType, Value(kUTTypeMovie)},
                                {UIImagePickerControllerMediaURL, Value(NSURL::fileURLWithPath("/tmp/clip.MOV"))}};
        // A pick does not close the picker: the second one, a movie, is delivered as well and
        // replaces the stored info.
        EXPECT_TRUE(picker->simulatePick(movie));
        EXPECT_EQ(host->picked[UIImagePickerControllerMediaURL].objectAs<NSURL>()->lastPathComponent(), "clip.MOV");
        // Pushing onto the picker tells its navigation delegate, the same object.
        picker->pushViewController(std::make_shared<UIViewController>(), false);
        EXPECT_TRUE(picker->simulateCancel());
    });
    // The single "willShow" belongs to the push. Presenting the picker adds none.
    EXPECT_EQ(log, (Log{"picked public.image", "picked public.movie", "willShow", "cancelled"}));
    EXPECT_EQ(host->presentedViewController(), picker) << "a delegate that handles cancel dismisses itself";
}

TEST_F(ImagePickerTest, AnUnhandledCancelDismissesThePicker) {
    Device& phone = sim.addDevice(facts(UIUserInterfaceIdiom::Phone, true));
    auto host = showHost(phone, false);
    auto picker = std::make_shared<UIImagePickerController>();
    phone.run([&] {
        picker->setDelegate(host);
        host->presentViewController(picker, false);
        // Returns true although the delegate declines, because the picker deals with the cancel
        // itself.
        EXPECT_TRUE(picker->simulateCancel());
    });
    // The dismissal needs time to complete before the presenter lets go of the picker.
    sim.advance(1);
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

TEST_F(ImagePickerTest, APadShowsTheLibraryInAPopoverThatReportsOnlyAPersonsDismissal) {
    Device& phone = sim.addDevice(facts(UIUserInterfaceIdiom::Phone, true));
    phone.run([&] {
        // On a phone the constructor itself throws, before anything is presented.
        EXPECT_THROW(std::make_shared<UIPopoverController>(std::make_shared<UIViewController>()), NSException);
    });
    Device& pad = sim.addDevice(facts(UIUserInterfaceIdiom::Pad, false));
    auto host = showHost(pad);
    auto picker = std::make_shared<UIImagePickerController>();
    std::shared_ptr<UIPopoverController> popover;
    pad.run([&] {
        picker->setDelegate(host);
        // The refusal happens before the host's state changes, so there is nothing to undo before
        // the popover is tried.
        EXPECT_THROW(host->presentViewController(picker, true), NSException) << "a pad wants a popover";
        EXPECT_EQ(host->presentedViewController(), nullptr);
        popover = std::make_shared<UIPopoverController>(picker);
        popover->setDelegate(host);
        // The popover needs a view that is in a window. The failed attempt leaves it usable, and
        // the next call presents it.
        EXPECT_THROW(popover->presentPopoverFromRect(CGRectZero, std::make_shared<UIView>(),
                                                     UIPopoverArrowDirectionUp, true),
                     NSException)
            << "a view in no window";
        popover->presentPopoverFromRect(CGRectZero, host->view(), UIPopoverArrowDirectionUp, true);
        EXPECT_TRUE(popover->isPopoverVisible());
        EXPECT_EQ(popover->popoverArrowDirection(), UIPopoverArrowDirectionUp);
        EXPECT_EQ(popover->presentedInView(), host->view());
        EXPECT_EQ(UIPopoverController::visiblePopovers(), (std::vector<std::shared_ptr<UIPopoverController>>{popover}));
        // Being shown in a popover counts as on screen, so the pick goes through as it would for a
        // presented picker.
        EXPECT_TRUE(picker->simulatePick({{UIImagePickerControllerMediaType, Value(kUTTypeImage)}}));

        popover->dismissPopoverAnimated(true);
    });
    sim.advance(1);
    EXPECT_EQ(log, (Log{"picked public.image"})) << "dismissing in code is not reported";
    // Once the dismissal has finished, the picker's view is out of the window.
    EXPECT_EQ(picker->view()->window(), nullptr);

    pad.run([&] {
        // The same popover is presented again, this time without animation, so it can be dismissed
        // in the same turn.
        popover->presentPopoverFromRect(CGRectMake(0, 534, 0, 0), host->view(), UIPopoverArrowDirectionDown, false);
        host->mayDismiss = false;
        // With mayDismiss false the tap returns false and the popover stays, which is why the next
        // tap still finds something to dismiss.
        EXPECT_FALSE(popover->simulateDismissByTappingOutside());
        host->mayDismiss = true;
        EXPECT_TRUE(popover->simulateDismissByTappingOutside());
        // Visibility drops at once, but the delegate hears of it later: the log still has one
        // entry until the clock advances.
        EXPECT_FALSE(popover->isPopoverVisible());
    });
    EXPECT_EQ(log.size(), 1u) << "did-dismiss follows the animation";
    sim.advance(1);
    EXPECT_EQ(log, (Log{"picked public.image", "popoverDismissed"}));
}

}  // namespace
