#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Root of every reference-typed object of the platform and the system.
// Objects are held by std::shared_ptr; a class that hands itself out uses
// shared_from_this() (or self<T>() for the derived type).
class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    virtual ~NSObject() = default;

    // The registered class name, used by keyed archives and by lookups by name.
    virtual std::string className() const { return "NSObject"; }
    virtual std::string description() const;

    template <class T>
    std::shared_ptr<T> self() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
    template <class T>
    std::weak_ptr<T> weakSelf() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

    // Objects attached under a key, retained by this object and released
    // with it (the runtime's associated objects); a null value detaches.
    // A copy of an object starts with none.
    void setAssociatedObject(const void* key, std::shared_ptr<NSObject> value);
    std::shared_ptr<NSObject> associatedObject(const void* key) const;

    NSObject() = default;
    NSObject(const NSObject& other) : std::enable_shared_from_this<NSObject>(other) {}
    NSObject& operator=(const NSObject&) { return *this; }

private:
    using Associations = std::vector<std::pair<const void*, std::shared_ptr<NSObject>>>;
    std::unique_ptr<Associations> associations_;
};
