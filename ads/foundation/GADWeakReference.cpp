/*
 * Makes weak handles that compare by an address captured at creation, so membership is tested by
 * building a short-lived handle for the object and looking that up.
 */
#include "ads/foundation/GADWeakReference.h"

#include "platform/foundation/NSStringFormat.h"

std::shared_ptr<GADWeakReference> GADWeakReference::create(const std::shared_ptr<NSObject>& object) {
    if (!object) return nullptr;
    return std::make_shared<GADWeakReference>(object);
}

GADWeakReference::GADWeakReference(const std::shared_ptr<NSObject>& object)
    : weakObject_(object), uniqueID_(NSValue::valueWithPointer(object.get())) {}

std::string GADWeakReference::description() const {
    return stringWithFormat("<%@: %p weakObject:%@ uniqueID:%p>", className(), static_cast<const void*>(this),
                            weakObject(), uniqueID_->pointerValue());
}

bool GADWeakReference::setContainsObject(const Set& set, const std::shared_ptr<NSObject>& object) {
    auto probe = create(object);
    // A null object gives no probe and so counts as not contained.
    return probe && set.count(probe) > 0;
}
