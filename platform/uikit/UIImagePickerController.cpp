/*
 * Decides which picker sources the running device offers, raises on a choice or a modal
 * presentation that does not fit it, and lets a driver play the person's pick or cancel. Device
 * facts are read again on each call. Both simulate calls need the picker's view in a window before
 * they turn to the delegate, whose false means not handled.
 */
#include "platform/uikit/UIImagePickerController.h"

#include "platform/foundation/NSError.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType sourceType) {
    switch (sourceType) {
        case UIImagePickerControllerSourceType::Camera:
            return Device::require("UIImagePickerController").facts().cameraAvailable;
        case UIImagePickerControllerSourceType::PhotoLibrary:
        case UIImagePickerControllerSourceType::SavedPhotosAlbum:
            return true;
    }
    return false;
}

std::vector<std::string> UIImagePickerController::availableMediaTypesForSourceType(
    UIImagePickerControllerSourceType sourceType) {
    if (!isSourceTypeAvailable(sourceType)) return {};
    return {kUTTypeImage, kUTTypeMovie};
}

void UIImagePickerController::setSourceType(UIImagePickerControllerSourceType sourceType) {
    // Checked before the assignment, so a refused source leaves the old one in place. Camera on a
    // device without one raises "Source type 1 not available".
    if (!isSourceTypeAvailable(sourceType)) {
        throw NSException(NSInvalidArgumentException,
                          "Source type " + std::to_string(static_cast<int>(sourceType)) + " not available");
    }
    sourceType_ = sourceType;
}

// A picker left at its default source, PhotoLibrary, is refused on a pad too.
void UIImagePickerController::validateModalPresentation() const {
    if (sourceType_ != UIImagePickerControllerSourceType::Camera &&
        Device::require("UIImagePickerController").facts().idiom == UIUserInterfaceIdiom::Pad) {
        throw NSException(NSInvalidArgumentException,
                          "On iPad, UIImagePickerController must be presented via UIPopoverController");
    }
}

bool UIImagePickerController::isOnScreen() const {
    // Asked first, so that the check does not call view() on a picker whose view is not loaded.
    if (!isViewLoaded()) return false;
    auto self = std::const_pointer_cast<UIImagePickerController>(
        std::static_pointer_cast<const UIImagePickerController>(shared_from_this()));
    return static_cast<bool>(self->view()->window());
}

bool UIImagePickerController::simulatePick(const Dictionary& info) {
    if (!isOnScreen()) return false;
    auto self = std::static_pointer_cast<UIImagePickerController>(shared_from_this());
    auto d = delegate();
    return d && d->imagePickerControllerDidFinishPickingMediaWithInfo(self, info);
}

bool UIImagePickerController::simulateCancel() {
    if (!isOnScreen()) return false;
    auto self = std::static_pointer_cast<UIImagePickerController>(shared_from_this());
    auto d = delegate();
    // No delegate, or one that answers false, leads to the dismissal; either way the cancel counts
    // and the result is true.
    if (!d || !d->imagePickerControllerDidCancel(self)) dismissViewControllerAnimated(true);
    return true;
}
