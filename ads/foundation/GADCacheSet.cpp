/*
 * Keeps a bounded pool of distinct objects for reuse and empties it on a memory warning. The pool
 * is touched only on its serial queue: adding is asynchronous, while taking and clearing wait for
 * their turn. An add followed by a take on the same thread therefore runs in that order.
 */
#include "ads/foundation/GADCacheSet.h"

#include <algorithm>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIApplication.h"

std::shared_ptr<GADCacheSet> GADCacheSet::create(std::uint32_t maxCapacity) {
    std::shared_ptr<GADCacheSet> set(new GADCacheSet());
    // Runs once the shared_ptr exists, because the set-up needs a weak reference to the set.
    set->initWithMaxCapacity(maxCapacity);
    return set;
}

void GADCacheSet::initWithMaxCapacity(std::uint32_t maxCapacity) {
    maxCapacity_ = maxCapacity;
    lockQueue_ = dispatch_queue_create("com.vozodo.rerid.cache-set");
    auto& device = Device::require("GADCacheSet");
    std::weak_ptr<GADCacheSet> weak = weakSelf<GADCacheSet>();
    observerDevice_ = &device;
    observer_ = device.notificationCenter().addObserverForName(
        UIApplicationDidReceiveMemoryWarningNotification, nullptr, device.mainOperationQueue(),
        [weak](const NSNotification&) {
            // The weak reference keeps the observer from holding the set alive.
            if (auto strong = weak.lock()) strong->removeAllObjects();
        });
}

GADCacheSet::~GADCacheSet() {
    // Only the process that registered the observer still has it.
    if (observer_ && Device::current() == observerDevice_) {
        Device::current()->notificationCenter().removeObserver(observer_);
    }
}

void GADCacheSet::addObject(const std::shared_ptr<NSObject>& object) {
    if (!object) return;
    std::weak_ptr<GADCacheSet> weak = weakSelf<GADCacheSet>();
    dispatch_async(lockQueue_, [weak, object] {
        auto self = weak.lock();
        // A full set drops the new object silently, and a capacity of 0 keeps nothing.
        if (!self || self->set_.size() >= self->maxCapacity_) return;
        // Compares pointers, so two equal but separate objects both get in.
        if (std::find(self->set_.begin(), self->set_.end(), object) == self->set_.end()) self->set_.push_back(object);
    });
}

std::shared_ptr<NSObject> GADCacheSet::anyObject() {
    std::shared_ptr<NSObject> taken;
    dispatch_sync(lockQueue_, [&] {
        if (set_.empty()) return;
        // The newest object goes out first, and the set gives up its reference to it.
        taken = std::move(set_.back());
        set_.pop_back();
    });
    return taken;
}

void GADCacheSet::removeAllObjects() {
    dispatch_sync(lockQueue_, [&] { set_.clear(); });
}
