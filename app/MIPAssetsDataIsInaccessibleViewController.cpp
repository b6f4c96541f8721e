/*
 * Puts the two explanation texts into their views as the screen appears, and on its button closes
 * first this screen and then the picker around it.
 */
#include "app/MIPAssetsDataIsInaccessibleViewController.h"

#include "app/KivvelAppDelegate.h"
#include "app/KivvelViewController.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UITextView.h"

void MIPAssetsDataIsInaccessibleViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (explanationTextView1_) explanationTextView1_->setText(explanation1_);
    if (explanationTextView2_) explanationTextView2_->setText(explanation2_);
}

void MIPAssetsDataIsInaccessibleViewController::dismiss(const std::shared_ptr<NSObject>&) {
    // Keeps this screen alive to the end of the method, as dismissing it may release the last
    // other reference.
    auto keep = shared_from_this();
    dismissViewControllerAnimated(false);
    // The picker goes too: there is nothing in it to choose.
    auto app = KivvelAppDelegate::shared();
    auto screen = app ? app->viewController() : nullptr;
    if (!screen) return;
    // The picker is a modal screen on a phone and sits in a popover elsewhere.
    if (UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Phone) {
        screen->dismissModalViewControllerAnimated(false);
    } else if (const auto& popover = screen->popoverController()) {
        popover->dismissPopoverAnimated(false);
    }
}
