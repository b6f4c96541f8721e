#include "ads/display/GADOpener.h"

#include "platform/uikit/UIApplication.h"

void GADOpener::openApp(const std::shared_ptr<NSURL>& url) {
    if (url) UIApplication::sharedApplication()->openURL(url);
}
