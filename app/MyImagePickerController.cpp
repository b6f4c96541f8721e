/*
 * Runs a photo picker as a navigation controller. Loading fills its bars from the interface file,
 * and once the view is loaded it pushes an album list that reports back to it. Chosen assets
 * travel from that list through this object to the picker's own delegate. Both ways of dismissing
 * meet in one routine, which tries the main screen's popover before the modal route.
 */
#include "app/MyImagePickerController.h"

#include "app/KivvelAppDelegate.h"
#include "app/KivvelViewController.h"
#include "app/MyImagePickerInterfaces.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UIToolbar.h"

MyImagePickerController::MyImagePickerController(std::string nibName) : nib_(std::move(nibName)) {}

void MyImagePickerController::loadView() {
    UINavigationController::loadView();
    loadImagePickerInterface(nib_, shared_from_this());
}

void MyImagePickerController::viewDidLoad() {
    UINavigationController::viewDidLoad();
    UIApplication::sharedApplication()->setStatusBarStyle(UIStatusBarStyle::BlackTranslucent, true);
    navigationBar()->setBarStyle(UIBarStyle::BlackTranslucent);
    toolbar()->setBarStyle(UIBarStyle::BlackTranslucent);

    auto me = self<MyImagePickerController>();
    auto root = std::make_shared<MIPRootViewController>("MIPRootViewController");
    root->setNavigationController(me);
    root->setDelegate(me);
    // This is a weak reference: after this method returns, the navigation stack keeps the list
    // alive.
    root_ = root;
    pushViewController(root, false);
    auto cancel = UIBarButtonItem::createWithBarButtonSystemItem(UIBarButtonSystemItem::Cancel);
    cancel->setTargetAction(me, &MyImagePickerController::dismissAnimated);
    root->navigationItem()->setRightBarButtonItem(cancel);
}

bool MyImagePickerController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    return orientation == UIInterfaceOrientation::Portrait;
}

void MyImagePickerController::dismissAnimated() { dismissPicker(true); }

void MyImagePickerController::dismissImagePicker() { dismissPicker(false); }

void MyImagePickerController::dismissPicker(bool animated) {
    // A picker in a popover is presented by nobody: dismissing it as a modal
    // screen would leave it on screen.
    if (!presentingViewController()) {
        auto app = KivvelAppDelegate::shared();
        auto screen = app ? app->viewController() : nullptr;
        const auto* popover = screen ? &screen->popoverController() : nullptr;
        // The popover may be showing some other controller, so it is closed only when its content
        // is this very picker. Otherwise control falls through to the modal dismissal.
        if (popover && *popover && (*popover)->isPopoverVisible() &&
            (*popover)->contentViewController().get() == this) {
            (*popover)->dismissPopoverAnimated(animated);
            return;
        }
    }
    dismissViewControllerAnimated(animated);
}

void MyImagePickerController::myImagePickerControllerDidFinishPickingMediaWithArray(const Array& assets) {
    // The delegate is held weakly; if it has gone, the choice is dropped. The picker does not
    // dismiss itself here.
    if (auto d = delegate())
        d->myImagePickerControllerDidFinishPickingMediaWithArray(self<MyImagePickerController>(), assets);
}
