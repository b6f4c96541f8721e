#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ads/display/GADNotification.h"
#include "platform/foundation/NSObject.h"

class GADAdView;
class NSURLRequest;

// The base of every page-message handler: a class-wide table from message
// name to action, and a buffer for messages whose action must wait.
class GADGMSGHandler : public NSObject {
public:
    using Action = std::function<void(GADGMSGHandler& handler, const std::shared_ptr<GADAdView>& adView,
                                      const Dictionary& parameters)>;
    using ActionTable = std::map<std::string, Action, std::less<>>;

    std::string className() const override { return "GADGMSGHandler"; }

    // The subclass's table (constant data); none in the base.
    virtual const ActionTable* actionBlockDictionary() const { return nullptr; }
    // Whether the handler knows the name: it then acts, or buffers.
    bool handleNotification(const std::shared_ptr<GADNotification>& notification,
                            const std::shared_ptr<GADAdView>& adView);
    virtual bool shouldBufferNotification(const std::shared_ptr<GADNotification>& notification,
                                          const std::shared_ptr<GADAdView>& adView);
    // Offers the buffered messages again, oldest first.
    void flushBuffer();
    // For callers that hold a request: NO unless its URL is a message this handler takes.
    bool handleRequest(const std::shared_ptr<NSURLRequest>& request, const std::shared_ptr<GADAdView>& adView);

    std::size_t bufferedCount() const { return buffered_.size(); }

protected:
    // The message whose action runs now (null outside an action), for an
    // action that needs more of it than its parameters.
    const std::shared_ptr<GADNotification>& notificationInAction() const { return inAction_; }

private:
    std::shared_ptr<GADNotification> inAction_;
    std::vector<std::pair<std::shared_ptr<GADNotification>, std::weak_ptr<GADAdView>>> buffered_;
};
