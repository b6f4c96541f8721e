#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "app/MIPRootViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UINavigationController.h"

class UIViewController;

// Hears which photos the multi-photo picker chose (the main screen).
class MyImagePickerDelegate {
public:
    virtual ~MyImagePickerDelegate() = default;
    // The picker and the chosen photo-library assets (ALAsset objects), in
    // the order they were chosen.
    virtual void myImagePickerControllerDidFinishPickingMediaWithArray(const std::shared_ptr<UIViewController>& picker,
                                                                       const Array& assets) = 0;
};

// The application's own photo picker: the saved-photos album as a grid, one
// photo handed over with a tap or several chosen in turn. Made from the
// interface file "MyImagePicker" and shown by the main screen (a popover on a
// pad, modally on a phone).
class MyImagePickerController : public UINavigationController, public MIPRootViewControllerDelegate {
public:
    // initWithNibName:bundle: with the main bundle.
    explicit MyImagePickerController(std::string nibName = "MyImagePicker");
    std::string className() const override { return "MyImagePickerController"; }

    // One object in two roles (picker delegate and navigation controller
    // delegate), held weakly in both.
    std::shared_ptr<MyImagePickerDelegate> delegate() const { return pickerDelegate_.lock(); }
    template <class T>
    void setDelegate(const std::shared_ptr<T>& delegate) {
        std::shared_ptr<MyImagePickerDelegate> picker;
        std::shared_ptr<UINavigationControllerDelegate> navigation;
        if constexpr (std::is_convertible_v<T*, MyImagePickerDelegate*>) picker = delegate;
        if constexpr (std::is_convertible_v<T*, UINavigationControllerDelegate*>) navigation = delegate;
        pickerDelegate_ = picker;
        UINavigationController::setDelegate(navigation);
    }
    void setDelegate(std::nullptr_t) {
        pickerDelegate_.reset();
        UINavigationController::setDelegate({});
    }

    // The album list, once the view has loaded.
    std::shared_ptr<MIPRootViewController> rootViewController() const { return root_.lock(); }

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override;

    // The Cancel button.
    void dismissAnimated();
    void dismissImagePicker() override;
    void myImagePickerControllerDidFinishPickingMediaWithArray(const Array& assets) override;

private:
    // Takes the picker off the screen: out of the main screen's popover on a
    // pad, else away from whatever presents it.
    void dismissPicker(bool animated);

    std::string nib_;
    std::weak_ptr<MyImagePickerDelegate> pickerDelegate_;
    std::weak_ptr<MIPRootViewController> root_;
};
