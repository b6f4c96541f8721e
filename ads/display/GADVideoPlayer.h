#pragma once

#include <string>

#include "platform/foundation/NSObject.h"

// The in-ad video player an ad view keeps while a page plays video through
// it. Only its place in the ad view exists so far; the page's "video"
// messages will drive it.
class GADVideoPlayer : public NSObject {
public:
    std::string className() const override { return "GADVideoPlayer"; }
};
