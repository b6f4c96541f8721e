/*
 * Routes a page message to the action its name has in the subclass's table, either at once or
 * after a stay in the buffer. A request is first turned into a notification and then takes the
 * same path; a flush sends waiting messages down it again.
 */
#include "ads/display/GADGMSGHandler.h"

#include <utility>

#include "ads/display/GADAdView.h"
#include "platform/foundation/NSURLRequest.h"

bool GADGMSGHandler::handleNotification(const std::shared_ptr<GADNotification>& notification,
                                        const std::shared_ptr<GADAdView>& adView) {
    if (!notification) return false;
    const ActionTable* table = actionBlockDictionary();
    if (!table) return false;
    auto entry = table->find(notification->name());
    if (entry == table->end()) return false;
    if (shouldBufferNotification(notification, adView)) {
        buffered_.emplace_back(notification, adView);
    } else {
        // The outer message is put back afterwards, so an action that handles another message
        // still sees its own.
        auto outer = std::exchange(inAction_, notification);
        entry->second(*this, adView, notification->parameters());
        inAction_ = std::move(outer);
    }
    return true;
}

bool GADGMSGHandler::shouldBufferNotification(const std::shared_ptr<GADNotification>&,
                                              const std::shared_ptr<GADAdView>&) {
    return false;
}

void GADGMSGHandler::flushBuffer() {
    // Moved out first, since a message that must still wait is appended to buffered_ during the
    // loop.
    auto pending = std::move(buffered_);
    buffered_.clear();
    for (auto& [notification, adView] : pending) handleNotification(notification, adView.lock());
}

bool GADGMSGHandler::handleRequest(const std::shared_ptr<NSURLRequest>& request,
                                   const std::shared_ptr<GADAdView>& adView) {
    if (!request || !request->URL() || !GADNotification::isNotificationURL(*request->URL())) return false;
    return handleNotification(GADNotification::initWithNotificationURL(request->URL()), adView);
}
