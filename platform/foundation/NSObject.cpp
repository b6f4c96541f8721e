/*
 * Gives objects a default description, such as "<NSObject: 0x...>" with the subclass's own class
 * name, and a small list of attached objects, created on first use and searched in order.
 */
#include "platform/foundation/NSObject.h"

#include <cstdio>

std::string NSObject::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
    return "<" + className() + buf;
}

void NSObject::setAssociatedObject(const void* key, std::shared_ptr<NSObject> value) {
    if (!associations_) {
        if (!value) return;
        associations_ = std::make_unique<Associations>();
    }
    for (auto it = associations_->begin(); it != associations_->end(); ++it) {
        // Keys are compared by address, never by content, so callers must pass the same pointer to
        // find, replace or detach a value.
        if (it->first != key) continue;
        // The old value goes after the table is consistent: its destructor may
        // come back to this object.
        auto old = std::move(it->second);
        if (value) {
            it->second = std::move(value);
        } else {
            associations_->erase(it);
        }
        return;
    }
    if (value) associations_->emplace_back(key, std::move(value));
}

std::shared_ptr<NSObject> NSObject::associatedObject(const void* key) const {
    if (!associations_) return nullptr;
    for (const auto& [k, v] : *associations_) {
        if (k == key) return v;
    }
    return nullptr;
}
