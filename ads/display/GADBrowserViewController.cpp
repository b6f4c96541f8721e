#include "ads/display/GADBrowserViewController.h"

void GADViewController::relinquishScreenWithCompletion(std::function<void()> completion) {
    dismissViewControllerAnimated(false, std::move(completion));
}
