/*
 * Writes a button's titles, colours and images into one map per kind, keyed by control state, and
 * reads them back through lookup.
 */
#include "platform/uikit/UIButton.h"

namespace {
// An empty value removes the entry, so that lookup falls back to the normal state again; a stored
// null would be found and returned as the state's own.
template <class M, class V>
void store(M& m, unsigned state, V value, bool empty) {
    if (empty) {
        m.erase(state);
    } else {
        m[state] = std::move(value);
    }
}
}  // namespace

void UIButton::setTitle(const std::string& title, unsigned state) { store(titles_, state, title, title.empty()); }

std::string UIButton::titleForState(unsigned state) const { return lookup(titles_, state); }

void UIButton::setTitleColor(std::shared_ptr<UIColor> color, unsigned state) {
    // Tested before the call, since moving the pointer into the argument leaves it null.
    bool empty = !color;
    store(titleColors_, state, std::move(color), empty);
}

std::shared_ptr<UIColor> UIButton::titleColorForState(unsigned state) const { return lookup(titleColors_, state); }

void UIButton::setImage(std::shared_ptr<UIImage> image, unsigned state) {
    bool empty = !image;
    store(images_, state, std::move(image), empty);
}

std::shared_ptr<UIImage> UIButton::imageForState(unsigned state) const { return lookup(images_, state); }

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state) {
    bool empty = !image;
    store(backgroundImages_, state, std::move(image), empty);
}

std::shared_ptr<UIImage> UIButton::backgroundImageForState(unsigned state) const {
    return lookup(backgroundImages_, state);
}
