#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class NSCoder;

// What the run time knows of one class looked up by name.
struct ClassInfo {
    std::string name;
    std::string superclass;  // empty for a root class
    std::function<std::shared_ptr<NSObject>()> make;             // plain init; may be empty
    std::function<std::shared_ptr<NSObject>(NSCoder&)> decode;   // init from a keyed archive; may be empty
};

// A device's class table: lookups of classes by name (adapters, custom events,
// archived objects, interface files) find only what was registered.
class ClassRegistry {
public:
    // Starts with the system's own view and controller classes (names and
    // superclasses only), as every process of the platform has them.
    ClassRegistry();
    void registerClass(ClassInfo info);
    const ClassInfo* lookup(const std::string& name) const;
    bool contains(const std::string& name) const { return lookup(name) != nullptr; }
    // True when `name` is `ancestor` or inherits from it.
    bool isKindOf(const std::string& name, const std::string& ancestor) const;
    // The class and its superclasses, most derived first.
    std::vector<std::string> lineage(const std::string& name) const;
    // A new instance by plain init, or nullptr for an unknown class or one
    // without a plain initialiser.
    std::shared_ptr<NSObject> make(const std::string& name) const;

private:
    std::map<std::string, ClassInfo, std::less<>> classes_;
};

// The current device's registry lookup, as the run time's class-by-name call.
const ClassInfo* NSClassFromString(const std::string& name);
