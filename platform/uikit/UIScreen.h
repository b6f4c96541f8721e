#pragma once

#include <memory>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"

class Device;

// A display mode of a screen: its size in pixels.
class UIScreenMode : public NSObject {
public:
    explicit UIScreenMode(CGSize size) : size_(size) {}
    std::string className() const override { return "UIScreenMode"; }
    CGSize size() const { return size_; }

private:
    CGSize size_;
};

// A device's screen, from its facts. Before system 8 its coordinates are
// always portrait; from system 8 they follow the status bar's orientation.
class UIScreen : public NSObject {
public:
    explicit UIScreen(Device& device) : device_(device) {}
    std::string className() const override { return "UIScreen"; }
    // The running device's.
    static std::shared_ptr<UIScreen> mainScreen();

    // (0, 0, width, height) in points; from system 8 width and height are
    // swapped while the interface is in landscape.
    CGRect bounds() const;
    // The bounds less the status bar. Before system 8 it stays in portrait
    // coordinates with the status bar on the edge that is the interface's top.
    CGRect applicationFrame() const;
    CGFloat scale() const;
    // The portrait screen in pixels.
    std::shared_ptr<UIScreenMode> currentMode() const;

private:
    Device& device_;
};
