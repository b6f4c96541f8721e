#pragma once

#include <memory>
#include <string>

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
};
