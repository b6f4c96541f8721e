#pragma once

#include <memory>
#include <string>

class UIView;

// Where an MRAID creative's events go once its script has loaded: the slot
// that shows it, reached as the ad's weak MRAIDEventHandler.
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
