#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"

class UIView;

// The base URLs of ad pages with their views, so that script requests of
// those pages can be told apart. So far only the register itself; the
// interception that reads it comes with the MRAID support.
class GADAdURLStash : public NSObject {
public:
    static std::shared_ptr<GADAdURLStash> sharedInstance();
    std::string className() const override { return "GADAdURLStash"; }
    // A nil URL is ignored.
    void addURLForView(const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIView>& view);
    void removeURL(const std::shared_ptr<NSURL>& url);
    std::shared_ptr<UIView> viewForURL(const NSURL& url) const;
    std::size_t count() const { return views_.size(); }

private:
    std::map<std::string, std::weak_ptr<UIView>> views_;
};
