#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/UINavigationController.h"

class UIImagePickerController;

// Keys of the info dictionary of a pick.
inline const std::string UIImagePickerControllerMediaType = "UIImagePickerControllerMediaType";
inline const std::string UIImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";
inline const std::string UIImagePickerControllerEditedImage = "UIImagePickerControllerEditedImage";
inline const std::string UIImagePickerControllerMediaURL = "UIImagePickerControllerMediaURL";
inline const std::string UIImagePickerControllerReferenceURL = "UIImagePickerControllerReferenceURL";
// Media types.
inline const std::string kUTTypeImage = "public.image";
inline const std::string kUTTypeMovie = "public.movie";

// Both operations are optional: false = not implemented.
class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    virtual bool imagePickerControllerDidFinishPickingMediaWithInfo(const std::shared_ptr<UIImagePickerController>&,
                                                                    const Dictionary& /*info*/) {
        return false;
    }
    virtual bool imagePickerControllerDidCancel(const std::shared_ptr<UIImagePickerController>&) { return false; }
};

// The system's photo picker and camera. The camera exists only when the
// device has one; the photo library and saved photos always do. Choosing an
// unavailable source raises, and so does presenting a non-camera picker
// modally on a pad (the platform wants a popover there).
class UIImagePickerController : public UINavigationController {
public:
    UIImagePickerController() = default;
    std::string className() const override { return "UIImagePickerController"; }

    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType sourceType);
    // Empty when the source is unavailable.
    static std::vector<std::string> availableMediaTypesForSourceType(UIImagePickerControllerSourceType sourceType);

    UIImagePickerControllerSourceType sourceType() const { return sourceType_; }
    void setSourceType(UIImagePickerControllerSourceType sourceType);
    // Images only by default.
    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(std::vector<std::string> types) { mediaTypes_ = std::move(types); }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }

    // The picker's delegate is one object in two roles (image picker and
    // navigation controller delegate); it is held weakly in both.
    std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return pickerDelegate_.lock(); }
    template <class T>
    void setDelegate(const std::shared_ptr<T>& delegate) {
        std::shared_ptr<UIImagePickerControllerDelegate> picker;
        std::shared_ptr<UINavigationControllerDelegate> navigation;
        if constexpr (std::is_convertible_v<T*, UIImagePickerControllerDelegate*>) picker = delegate;
        if constexpr (std::is_convertible_v<T*, UINavigationControllerDelegate*>) navigation = delegate;
        pickerDelegate_ = picker;
        UINavigationController::setDelegate(navigation);
    }
    void setDelegate(std::nullptr_t) {
        pickerDelegate_.reset();
        UINavigationController::setDelegate({});
    }

    // --- Driver ---
    // A person picks media (the info dictionary as the platform would build
    // it). False (nothing happens) when the picker is not on screen or its
    // delegate does not take picks.
    bool simulatePick(const Dictionary& info);
    // A person cancels. A delegate that does not handle it leaves the picker
    // to dismiss itself (animated). False when the picker is not on screen.
    bool simulateCancel();

protected:
    void validateModalPresentation() const override;

private:
    bool isOnScreen() const;

    UIImagePickerControllerSourceType sourceType_ = UIImagePickerControllerSourceType::PhotoLibrary;
    std::vector<std::string> mediaTypes_{kUTTypeImage};
    bool allowsEditing_ = false;
    std::weak_ptr<UIImagePickerControllerDelegate> pickerDelegate_;
};
