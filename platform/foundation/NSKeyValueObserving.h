#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// Key-value observing. An object that supports it for a key calls
// NSDidChangeValueForKey after each change; every observer registered for
// that key path on that object hears it at once, on the changing thread.
// Observers are held weakly; registrations belong to the device's process.
//
// A key path may run through objects with dots ("scrollView.contentSize"):
// the observer hears a change of any key along it, made by the object that
// the path reaches at that key (the scroll view's "contentSize", or the web
// view's "scrollView"), with the object and key path it registered. Each
// object on the way but the last answers its key through NSKeyValueCoding.
class NSKeyValueObserver {
public:
    virtual ~NSKeyValueObserver() = default;
    virtual void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<NSObject>& object,
                                        const Dictionary& change, void* context) = 0;
};

// Key-value coding of the keys a dotted key path runs through.
class NSKeyValueCoding {
public:
    virtual ~NSKeyValueCoding() = default;
    // The value for the key; null for a key the object does not know.
    virtual Value valueForKey(const std::string& key) const = 0;
};

using NSKeyValueObservingOptions = unsigned;

void NSAddObserverForKeyPath(const std::shared_ptr<NSObject>& observed,
                             const std::shared_ptr<NSKeyValueObserver>& observer, const std::string& keyPath,
                             NSKeyValueObservingOptions options, void* context);
// Removes one registration of the observer for the key path and context.
void NSRemoveObserverForKeyPath(const NSObject* observed, const NSKeyValueObserver* observer,
                                const std::string& keyPath, void* context);
void NSDidChangeValueForKey(const std::shared_ptr<NSObject>& observed, const std::string& key);
// Registrations on the object (a driver's check).
std::size_t NSObservationCount(const NSObject* observed);
