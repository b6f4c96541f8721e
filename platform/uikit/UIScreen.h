#pragma once

#include <memory>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"

class Device;

// A device's screen, from its facts. Portrait only.
class UIScreen : public NSObject {
public:
    explicit UIScreen(Device& device) : device_(device) {}
    std::string className() const override { return "UIScreen"; }
    // The running device's.
    static std::shared_ptr<UIScreen> mainScreen();

    // (0, 0, width, height) in points.
    CGRect bounds() const;
    // The bounds less the status bar at the top.
    CGRect applicationFrame() const;
    CGFloat scale() const;

private:
    Device& device_;
};
