#include "ads/display/GADAdURLStash.h"

#include "platform/sim/Device.h"
#include "platform/uikit/UIView.h"

std::shared_ptr<GADAdURLStash> GADAdURLStash::sharedInstance() {
    return Device::require("GADAdURLStash").shared<GADAdURLStash>();
}

void GADAdURLStash::addURLForView(const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIView>& view) {
    if (url) views_[url->absoluteString()] = view;
}

void GADAdURLStash::removeURL(const std::shared_ptr<NSURL>& url) {
    if (url) views_.erase(url->absoluteString());
}

std::shared_ptr<UIView> GADAdURLStash::viewForURL(const NSURL& url) const {
    auto it = views_.find(url.absoluteString());
    return it == views_.end() ? nullptr : it->second.lock();
}
