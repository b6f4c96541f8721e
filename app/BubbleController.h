#pragma once

#include <memory>
#include <string>

#include "app/Bubble.h"
#include "platform/addressbook/ABPeoplePickerNavigationController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIImagePickerController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UIViewController.h"

// The controller of one bubble: it fills its cell from a bubble record and
// opens, from the cell's link button, the photo library (where a picked
// photo opens full-screen) or the address book. On a pad the picker goes
// into a popover anchored on the bubble; on a phone the main screen presents
// it.
//
// Made by the bubble interface files, whose first top-level object it is,
// with the cell as its view.
class BubbleController : public UIViewController,
                         public ABPeoplePickerNavigationControllerDelegate,
                         public UINavigationControllerDelegate,
                         public UIImagePickerControllerDelegate,
                         public UIPopoverControllerDelegate {
public:
    // Record keys and the two types.
    static inline const std::string kTypeKey = "Type";
    static inline const std::string kThumbKey = "Thumb";
    static inline const std::string kSizeKey = "Size";
    static inline const std::string kContactNameKey = "ContactName";
    static inline const std::string kIDKey = "ID";
    static inline const std::string kImageType = "Image";
    static inline const std::string kContactType = "Contact";
    // What the cell reads.
    static inline const std::string kContactTypeText = "contact:";
    static inline const std::string kImageTypeText = "image size:";
    static inline const std::string kBytesSuffix = " bytes";
    // The link images; a pad uses the sharper files by name.
    static inline const std::string kAddressBookLinkImage = "AddressBookLink.png";
    static inline const std::string kAddressBookLinkImagePad = "AddressBookLink@2x.png";
    static inline const std::string kPhotoAlbumLinkImage = "PhotoAlbumLink.png";
    static inline const std::string kPhotoAlbumLinkImagePad = "PhotoAlbumLink@2x.png";
    // Where the popover points from, in the bubble's coordinates.
    static constexpr CGFloat kPopoverAnchorY = 534;

    BubbleController() = default;
    std::string className() const override { return "BubbleController"; }

    // The bubble's "Type".
    const std::string& type() const { return type_; }
    void setType(std::string type) { type_ = std::move(type); }
    // The cell, in place of a plain view (it is also the controller's view).
    const std::shared_ptr<Bubble>& view() const { return view_; }
    void setView(std::shared_ptr<Bubble> bubble);
    using UIViewController::setView;
    const std::shared_ptr<UIPopoverController>& popoverController() const { return popoverController_; }
    void setPopoverController(std::shared_ptr<UIPopoverController> popover) { popoverController_ = std::move(popover); }

    // Fills the cell from a bubble record (a dictionary Value).
    void setInfo(const Value& info);
    // The link button's action.
    void clickLink();

    // A photo picked in the library opens in a viewer pushed onto the picker.
    bool imagePickerControllerDidFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>& picker,
                                                            const Dictionary& info) override;
    // A chosen person is shown by the picker; a chosen value does nothing.
    bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
        const std::shared_ptr<ABPeoplePickerNavigationController>& peoplePicker, const ABRecordRef& person) override;
    bool peoplePickerNavigationControllerShouldContinueAfterSelectingPersonPropertyIdentifier(
        const std::shared_ptr<ABPeoplePickerNavigationController>& peoplePicker, const ABRecordRef& person,
        ABPropertyID property, ABMultiValueIdentifier identifier) override;
    // On a phone the main screen takes the picker away; on a pad nothing happens.
    void peoplePickerNavigationControllerDidCancel(
        const std::shared_ptr<ABPeoplePickerNavigationController>& peoplePicker) override;

private:
    std::string type_;
    std::shared_ptr<Bubble> view_;
    std::shared_ptr<UIPopoverController> popoverController_;
};
