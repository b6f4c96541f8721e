#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

// The base of everything that takes part in the responder chain: views, view
// controllers, the application. Only the chain itself is modelled.
class UIResponder : public NSObject {
public:
    std::string className() const override { return "UIResponder"; }
    // A view: its controller when it is one's view, else its superview. A
    // controller: its view's superview. nullptr at the end of the chain.
    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }
};
