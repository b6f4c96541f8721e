/*
 * Fills a cell from the description of a received item and opens the matching picker when its link
 * is tapped. setInfo stores the item's type, which clickLink later uses to choose between contacts
 * and the photo library. A pad shows the picker in a popover at the cell, a phone presents it from
 * the main screen. The controller is the delegate of either picker, and a chosen photo is opened
 * in a viewer inside the picker.
 */
#include "app/BubbleController.h"

#include "app/ImageManipulator.h"
#include "app/KivvelAppDelegate.h"
#include "app/KivvelViewController.h"
#include "app/PhotoViewController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

bool isPad() { return UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad; }

// The application delegate's main screen, which presents on a phone.
std::shared_ptr<UIViewController> mainScreen() {
    auto app = KivvelAppDelegate::shared();
    return app ? std::shared_ptr<UIViewController>(app->viewController()) : nullptr;
}

}  // namespace

void BubbleController::setView(std::shared_ptr<Bubble> bubble) {
    // The typed pointer is kept beside the base class's own so that setInfo can reach the cell's
    // labels. Both must be set together; with view_ null, setInfo fills in nothing.
    view_ = std::move(bubble);
    UIViewController::setView(view_);
}

void BubbleController::setInfo(const Value& info) {
    // Stored before the view check, so clickLink knows the type even if no cell was set at the
    // time.
    type_ = info[kTypeKey].stringValue();
    if (!view_) return;
    // Any type other than the contact type is handled as an image, here and in clickLink.
    const bool contact = type_ == kContactType;
    std::string typeText, infoText, linkImage;
    if (contact) {
        typeText = kContactTypeText;
        infoText = info[kContactNameKey].stringValue();
        linkImage = isPad() ? kAddressBookLinkImagePad : kAddressBookLinkImage;
    } else {
        typeText = kImageTypeText;
        // Sizes are unsigned: a photo of 2 GB or more must not read as a negative count.
        infoText = std::to_string(info[kSizeKey].unsignedIntegerValue()) + kBytesSuffix;
        linkImage = isPad() ? kPhotoAlbumLinkImagePad : kPhotoAlbumLinkImage;
    }
    // Anything but an image (the null object of a contact without a picture) shows nothing.
    if (const auto& thumbView = view_->thumbView()) thumbView->setImage(info[kThumbKey].objectAs<UIImage>());
    // Each subview is checked on its own, so a layout that lacks one still gets the others filled
    // in.
    if (const auto& label = view_->typeLabel()) label->setText(typeText);
    if (const auto& label = view_->infoLabel()) label->setText(infoText);
    if (const auto& button = view_->linkButton()) button->setImage(UIImage::imageNamed(linkImage), UIControlStateNormal);
}

void BubbleController::clickLink() {
    // Passed as delegate to the picker and, on a pad, to the popover as well.
    auto me = self<BubbleController>();
    std::shared_ptr<UIViewController> picker;
    if (type_ == kContactType) {
        auto people = std::make_shared<ABPeoplePickerNavigationController>();
        people->setPeoplePickerDelegate(me);
        picker = people;
    } else {
        auto photos = std::make_shared<UIImagePickerController>();
        photos->setSourceType(UIImagePickerControllerSourceType::PhotoLibrary);
        photos->setDelegate(me);
        picker = photos;
    }
    if (isPad()) {
        // Kept in a member because UIKit requires a popover controller to stay alive while its
        // popover is visible; a local one would be gone when this method returns.
        popoverController_ = std::make_shared<UIPopoverController>(picker);
        popoverController_->setDelegate(me);
        // The anchor is an empty rectangle at the cell's left edge, in the cell's own coordinates.
        // The arrow points down, so the popover sits above that point.
        popoverController_->presentPopoverFromRect(CGRectMake(0, kPopoverAnchorY, 0, 0), view_,
                                                   UIPopoverArrowDirectionDown, false);
    } else if (auto screen = mainScreen()) {
        screen->presentModalViewController(picker, true);
    }
}

bool BubbleController::imagePickerControllerDidFinishPickingMediaWithInfo(
    const std::shared_ptr<UIImagePickerController>& picker, const Dictionary& info) {
    // Stays null when the entry is missing or its value is not a UIImage.
    std::shared_ptr<UIImage> picked;
    if (auto it = info.find(UIImagePickerControllerOriginalImage); it != info.end()) {
        picked = it->second.objectAs<UIImage>();
    }
    auto viewer = PhotoViewController::createWithImage(ImageManipulator::scaleAndRotateImage(picked));
    // The image picker is itself a navigation controller, so the viewer goes on its stack and the
    // user can step back to the photos.
    picker->pushViewController(viewer, true);
    return true;
}

bool BubbleController::peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
    const std::shared_ptr<ABPeoplePickerNavigationController>&, const ABRecordRef&) {
    // True lets the picker go on to the chosen person's details.
    return true;
}

bool BubbleController::peoplePickerNavigationControllerShouldContinueAfterSelectingPersonPropertyIdentifier(
    const std::shared_ptr<ABPeoplePickerNavigationController>&, const ABRecordRef&, ABPropertyID,
    ABMultiValueIdentifier) {
    // False stops the picker from performing its default action for the tapped property, such as
    // starting a call to a phone number.
    return false;
}

void BubbleController::peoplePickerNavigationControllerDidCancel(
    const std::shared_ptr<ABPeoplePickerNavigationController>&) {
    // On a pad the picker was placed in a popover, so the main screen has no modal picker to
    // dismiss.
    if (isPad()) return;
    if (auto screen = mainScreen()) screen->dismissViewControllerAnimated(true);
}
