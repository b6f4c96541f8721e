#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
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
    // What a class known only by name offers; each list holds what this class
    // adds, the lookups below walk the superclasses too.
    std::vector<std::string> interfaces{};          // interfaces the class adopts
    std::vector<std::string> instanceOperations{};  // operations its instances answer ("getInterstitial")
    // Class operations answering text or nothing ("adapterVersion").
    std::map<std::string, std::function<std::optional<std::string>()>, std::less<>> classOperations{};
    // Initialisers taking objects, one per part of their name
    // ("initWithConfig:networkConfig:" takes two); each makes this very class,
    // so a subclass does not inherit them. nullptr: the initialiser refused.
    std::map<std::string, std::function<std::shared_ptr<NSObject>(const std::vector<std::shared_ptr<NSObject>>&)>,
             std::less<>>
        initialisers{};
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
    // Whether the class or one of its superclasses adopts `interface`.
    bool conformsTo(const std::string& name, const std::string& interface) const;
    // Whether instances of the class (or of a superclass) answer `operation`.
    bool instancesRespondTo(const std::string& name, const std::string& operation) const;
    // Whether the class or a superclass has the class operation; its answer
    // (nullopt when none has it, or it answers nothing).
    bool respondsToClassOperation(const std::string& name, const std::string& operation) const;
    std::optional<std::string> callClassOperation(const std::string& name, const std::string& operation) const;
    // A new instance through the class's own initialiser, or nullptr when the
    // class has none of that name.
    bool hasInitialiser(const std::string& name, const std::string& initialiser) const;
    std::shared_ptr<NSObject> makeWith(const std::string& name, const std::string& initialiser,
                                       const std::vector<std::shared_ptr<NSObject>>& arguments) const;

private:
    std::map<std::string, ClassInfo, std::less<>> classes_;
};

// The current device's registry lookup, as the run time's class-by-name call.
const ClassInfo* NSClassFromString(const std::string& name);
