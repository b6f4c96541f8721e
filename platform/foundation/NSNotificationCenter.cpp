/*
 * Keeps an ordered list of observations and delivers each posted notification to those whose name
 * and sender match. Both add methods append an entry with a fresh id. A post first drops entries
 * whose observer has died, then copies the matching ones and works through that copy, so handlers
 * may add, remove or post again without disturbing the loop. Each copied entry is checked once
 * more just before its turn, then run at once or handed to its operation queue.
 */
#include "platform/foundation/NSNotificationCenter.h"

#include <algorithm>

#include "platform/foundation/NSOperationQueue.h"
#include "platform/sim/Device.h"

namespace {
// What the block form hands back: removing it removes the block.
class ObserverToken : public NSObject {
public:
    std::string className() const override { return "__NSObserver"; }
};
}  // namespace

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
    return Device::require("NSNotificationCenter").notificationCenter();
}

std::shared_ptr<NSObject> NSNotificationCenter::addObserverForName(const std::string& name,
                                                                   const std::shared_ptr<NSObject>& object,
                                                                   const std::shared_ptr<NSOperationQueue>& queue,
                                                                   Handler block) {
    forgetGoneObservers();
    auto token = std::make_shared<ObserverToken>();
    // The centre owns the token: the block stays until removeObserver(token).
    entries_.push_back(Entry{token, false, name, object, object != nullptr, queue, queue != nullptr,
                             std::move(block), nextId_++, token});
    return token;
}

void NSNotificationCenter::addObserver(const std::shared_ptr<NSObject>& observer, Handler handler,
                                       const std::string& name, const std::shared_ptr<NSObject>& object) {
    // A null observer or an empty handler registers nothing.
    if (!observer || !handler) return;
    forgetGoneObservers();
    entries_.push_back(
        Entry{observer, true, name, object, object != nullptr, {}, false, std::move(handler), nextId_++, nullptr});
}

void NSNotificationCenter::removeObserver(const std::shared_ptr<NSObject>& observer, const std::string& name,
                                          const std::shared_ptr<NSObject>& object) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) {
                                      if (e.observer.lock() != observer) return false;
                                      // An empty name or null object skips its test, so passing
                                      // the observer alone removes all its entries. A given name
                                      // must match exactly: asking for "A" leaves an entry that
                                      // was added with an empty name.
                                      if (!name.empty() && e.name != name) return false;
                                      if (object && e.object.lock() != object) return false;
                                      return true;
                                  }),
                   entries_.end());
}

void NSNotificationCenter::postNotificationName(const std::string& name, const std::shared_ptr<NSObject>& object,
                                                Dictionary userInfo) {
    postNotification(NSNotification{name, object, std::move(userInfo)});
}

std::size_t NSNotificationCenter::observationsBy(const std::shared_ptr<NSObject>& observer,
                                                const std::string& name) const {
    if (!observer) return 0;
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        // Block entries have hasObserver false, so a token passed here counts as 0.
        return e.hasObserver && e.name == name && e.observer.lock() == observer;
    }));
}

void NSNotificationCenter::forgetGoneObservers() {
    // A block observer's entry lives until removed.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return e.hasObserver && e.observer.expired(); }),
                   entries_.end());
}

void NSNotificationCenter::postNotification(const NSNotification& note) {
    forgetGoneObservers();
    // Observers added or removed while posting do not change this delivery.
    std::vector<Entry> matching;
    for (const auto& e : entries_) {
        if (!e.name.empty() && e.name != note.name) continue;
        // hasObject remembers that a sender was asked for; without it, an entry whose sender has
        // died would look like one that accepts every sender.
        if (e.hasObject && e.object.lock() != note.object) continue;
        matching.push_back(e);
    }
    for (const auto& e : matching) {
        // An entry removed by an earlier handler in this post is skipped. The search goes by id
        // because positions in entries_ shift when handlers add or remove.
        bool stillThere = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.id == e.id; });
        if (!stillThere) continue;
        if (e.hasObserver && e.observer.expired()) continue;
        if (e.hasQueue) {
            // If the queue has gone, the notification is dropped for this entry, not delivered
            // synchronously. The block takes copies of handler and note, since it may run after
            // this call has returned.
            if (auto q = e.queue.lock()) {
                Handler h = e.handler;
                q->addOperationWithBlock([h, note] { h(note); });
            }
            continue;
        }
        e.handler(note);
    }
}
