/*
 * Declares a button whose look is data held per control state. The setters fill four maps, the
 * ForState getters read them through lookup, and the current getters do the same with the
 * control's present state.
 */
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/uikit/UIControl.h"

class UIImage;
class UIColor;

// A button. Titles, images and colours are kept per control state; a state
// with none of its own uses the normal state's.
class UIButton : public UIControl {
public:
    explicit UIButton(UIButtonType type = UIButtonType::Custom) : buttonType_(type) {}
    // The type stays Custom, from the member's initialiser.
    explicit UIButton(CGRect frame) : UIControl(frame) {}
    std::string className() const override { return "UIButton"; }
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type) { return std::make_shared<UIButton>(type); }
    UIButtonType buttonType() const { return buttonType_; }

    // An empty title is no title.
    void setTitle(const std::string& title, unsigned state);
    std::string titleForState(unsigned state) const;
    void setTitleColor(std::shared_ptr<UIColor> color, unsigned state);
    std::shared_ptr<UIColor> titleColorForState(unsigned state) const;
    void setImage(std::shared_ptr<UIImage> image, unsigned state);
    std::shared_ptr<UIImage> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state);
    std::shared_ptr<UIImage> backgroundImageForState(unsigned state) const;

    // A glow under the finger while highlighted; kept as data.
    bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
    void setShowsTouchWhenHighlighted(bool shows) { showsTouchWhenHighlighted_ = shows; }

    // The state is read on each call, so nothing has to be updated when it changes.
    std::string currentTitle() const { return titleForState(state()); }
    std::shared_ptr<UIImage> currentImage() const { return imageForState(state()); }
    std::shared_ptr<UIImage> currentBackgroundImage() const { return backgroundImageForState(state()); }

private:
    // The state is matched as a whole, not bit by bit. With entries for the normal state and for
    // 1, a lookup of 5 finds no key 5 and returns the normal entry, not the one for 1.
    template <class V>
    static V lookup(const std::map<unsigned, V>& m, unsigned state) {
        auto it = m.find(state);
        if (it == m.end()) it = m.find(UIControlStateNormal);
        // With no normal entry either, the result is an empty string or a null pointer.
        return it == m.end() ? V() : it->second;
    }

    UIButtonType buttonType_ = UIButtonType::Custom;
    bool showsTouchWhenHighlighted_ = false;
    // Holds no empty strings, as setTitle erases the entry instead.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, std::shared_ptr<UIColor>> titleColors_;
    std::map<unsigned, std::shared_ptr<UIImage>> images_;
    std::map<unsigned, std::shared_ptr<UIImage>> backgroundImages_;
};
