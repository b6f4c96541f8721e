#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class UITouch;
class UIEvent;

// Touches of one phase, in the order their fingers went down.
using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

// The base of everything that takes part in the responder chain: views, view
// controllers, the application. Only the chain itself is modelled.
class UIResponder : public NSObject {
public:
    std::string className() const override { return "UIResponder"; }
    // A view: its controller when it is one's view, else its superview. A
    // controller: its view's superview. nullptr at the end of the chain.
    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }

    // Touch handling (UIEvent.h). A responder that does not handle a phase
    // passes it up the chain, as the platform's default does.
    virtual void touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
        if (auto next = nextResponder()) next->touchesBegan(touches, event);
    }
    virtual void touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
        if (auto next = nextResponder()) next->touchesMoved(touches, event);
    }
    virtual void touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
        if (auto next = nextResponder()) next->touchesEnded(touches, event);
    }
    virtual void touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
        if (auto next = nextResponder()) next->touchesCancelled(touches, event);
    }
};
