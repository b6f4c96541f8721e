#pragma once

#include <memory>
#include <string>

class UIView;

// What a rich-media ad's page is told through the one who handles its MRAID
// events (the ad's weak MRAIDEventHandler). Every operation is required.
class GADMRAIDEventHandling {
public:
    virtual ~GADMRAIDEventHandling() = default;
    virtual void MRAIDAdDidLoad() = 0;
    virtual void MRAIDAdDidUnload() = 0;
    virtual void updateVisibility(bool visible) = 0;
    virtual void updatePositionFromView(const std::shared_ptr<UIView>& view) = 0;
    // The page hears "onError" with the message and the action that failed.
    virtual void handleErrorAction(const std::string& message, const std::string& action) = 0;
};
