#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"

class UIImage;
class UIView;

enum class UIBarButtonSystemItem : int {
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6,
    Compose = 7,
    Reply = 8,
    Action = 9,
    Organize = 10,
    Bookmarks = 11,
    Search = 12,
    Refresh = 13,
    Stop = 14,
    Camera = 15,
    Trash = 16,
    Play = 17,
    Pause = 18,
    Rewind = 19,
    FastForward = 20,
    Undo = 21,
    Redo = 22,
    PageCurl = 23,
};

enum class UIBarButtonItemStyle : int { Plain = 0, Bordered = 1, Done = 2 };

// A button of a navigation bar or a toolbar: a title, an image, one of the
// system's items or a custom view, and an action sent to a target. The
// target is held weakly: once it is gone the action is no longer sent.
class UIBarButtonItem : public NSObject {
public:
    using Action = std::function<void(const std::shared_ptr<NSObject>& sender)>;

    UIBarButtonItem() = default;
    std::string className() const override { return "UIBarButtonItem"; }

    // initWithTitle:style:target:action:, initWithImage:style:target:action:,
    // initWithBarButtonSystemItem:target:action:, initWithCustomView:. The
    // target and action are set afterwards with setTargetAction (a plain
    // function for no target).
    static std::shared_ptr<UIBarButtonItem> createWithTitle(std::string title, UIBarButtonItemStyle style);
    static std::shared_ptr<UIBarButtonItem> createWithImage(std::shared_ptr<UIImage> image, UIBarButtonItemStyle style);
    static std::shared_ptr<UIBarButtonItem> createWithBarButtonSystemItem(UIBarButtonSystemItem item);
    static std::shared_ptr<UIBarButtonItem> createWithCustomView(std::shared_ptr<UIView> view);

    // A null target makes an action that is always sent.
    void setTargetAction(const std::shared_ptr<NSObject>& target, Action action);
    // The selector forms: a member function of the target, with or without the sender.
    template <class T>
    void setTargetAction(const std::shared_ptr<T>& target, void (T::*action)(const std::shared_ptr<NSObject>&)) {
        std::weak_ptr<T> weak = target;
        setTargetAction(std::static_pointer_cast<NSObject>(target), [weak, action](const std::shared_ptr<NSObject>& s) {
            if (auto t = weak.lock()) ((*t).*action)(s);
        });
    }
    template <class T>
    void setTargetAction(const std::shared_ptr<T>& target, void (T::*action)()) {
        std::weak_ptr<T> weak = target;
        setTargetAction(std::static_pointer_cast<NSObject>(target), [weak, action](const std::shared_ptr<NSObject>&) {
            if (auto t = weak.lock()) ((*t).*action)();
        });
    }
    // The target, or nullptr (none given, or gone).
    std::shared_ptr<NSObject> target() const { return target_.lock(); }
    bool hasAction() const { return static_cast<bool>(action_); }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::shared_ptr<UIImage>& image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> image) { image_ = std::move(image); }
    UIBarButtonItemStyle style() const { return style_; }
    void setStyle(UIBarButtonItemStyle style) { style_ = style; }
    // The system item it was made as, if any.
    std::optional<UIBarButtonSystemItem> systemItem() const { return systemItem_; }
    const std::shared_ptr<UIView>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<UIView> view) {
        customView_ = std::move(view);
        view_.reset();
    }
    // 0 means the bar chooses.
    CGFloat width() const { return width_; }
    void setWidth(CGFloat width) { width_ = width; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    // What assistive technology reads out for the button.
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setIsAccessibilityElement(bool element) { accessibilityElement_ = element; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

    // --- Driver ---
    // A tap that skips the hit test (a finger on the bar's view for the item
    // goes through it): its action goes to its target, with the item as
    // sender. False (nothing sent) when it is disabled, has no action, or its
    // target is gone.
    bool simulateTap();
    // The view a toolbar shows for the item, once one has laid it out: its
    // custom view, or a button that sends the item's action as it is pressed
    // and is enabled with the item. nullptr for a space or an item never laid
    // out.
    std::shared_ptr<UIView> view() const { return view_; }

private:
    friend class UIToolbar;
    // The view for a bar, made on first use.
    std::shared_ptr<UIView> barView();
    bool sendAction();

    std::string title_;
    std::shared_ptr<UIImage> image_;
    UIBarButtonItemStyle style_ = UIBarButtonItemStyle::Plain;
    std::optional<UIBarButtonSystemItem> systemItem_;
    std::shared_ptr<UIView> customView_;
    CGFloat width_ = 0;
    bool enabled_ = true;
    long tag_ = 0;
    bool accessibilityElement_ = false;
    std::string accessibilityLabel_;
    std::weak_ptr<NSObject> target_;
    bool hasTarget_ = false;
    Action action_;
    std::shared_ptr<UIView> view_;
};

// What a controller shows in a navigation bar while it is on top: its bar
// buttons and whether the back button is shown.
class UINavigationItem : public NSObject {
public:
    std::string className() const override { return "UINavigationItem"; }

    const std::shared_ptr<UIBarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool animated = false) {
        (void)animated;
        right_ = std::move(item);
    }
    const std::shared_ptr<UIBarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item, bool animated = false) {
        (void)animated;
        left_ = std::move(item);
    }
    // The button that leads back to this controller from the next one.
    const std::shared_ptr<UIBarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<UIBarButtonItem> item) { back_ = std::move(item); }
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides, bool animated = false) {
        (void)animated;
        hidesBackButton_ = hides;
    }

private:
    std::shared_ptr<UIBarButtonItem> right_;
    std::shared_ptr<UIBarButtonItem> left_;
    std::shared_ptr<UIBarButtonItem> back_;
    bool hidesBackButton_ = false;
};
