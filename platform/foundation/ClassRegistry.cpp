/*
 * Keeps a table of classes by name and answers questions about them by following superclass names.
 * Registration fills the table, and a plain lookup reads one entry. The kind, interface and
 * operation queries first build the chain of ancestors and then look at each link, so a subclass
 * gets what its ancestors offer. Creating an instance looks at the named class alone. The table
 * belongs to a device, and the free function at the end asks the current one.
 */
#include "platform/foundation/ClassRegistry.h"

#include "platform/sim/Device.h"

ClassRegistry::ClassRegistry() {
    // Each row is a class and its superclass. The links are names resolved at query time, so the
    // order of rows does not matter; the empty superclass of the root is what ends a walk.
    static const std::pair<const char*, const char*> kSystemClasses[] = {
        {"NSObject", ""},
        {"UIResponder", "NSObject"},
        {"UIApplication", "UIResponder"},
        {"UIView", "UIResponder"},
        {"UIWindow", "UIView"},
        {"UIControl", "UIView"},
        {"UIButton", "UIControl"},
        {"UISwitch", "UIControl"},
        {"UILabel", "UIView"},
        {"UIImageView", "UIView"},
        {"UIScrollView", "UIView"},
        {"UITableView", "UIScrollView"},
        {"UITextView", "UIScrollView"},
        {"UITableViewCell", "UIView"},
        {"UIToolbar", "UIView"},
        {"UINavigationBar", "UIView"},
        {"UIActivityIndicatorView", "UIView"},
        {"UIProgressView", "UIView"},
        {"UIAlertView", "UIView"},
        {"UIActionSheet", "UIView"},
        {"UIViewController", "UIResponder"},
        {"UINavigationController", "UIViewController"},
        {"UITableViewController", "UIViewController"},
        {"UIImagePickerController", "UINavigationController"},
    };
    // The two empty braces leave make and decode unset, so lookup finds these classes while make
    // returns nullptr for them.
    for (const auto& [name, superclass] : kSystemClasses) registerClass({name, superclass, {}, {}});
}

// A name registered again replaces the earlier entry whole, functions and lists included; nothing
// is merged.
void ClassRegistry::registerClass(ClassInfo info) {
    std::string name = info.name;
    classes_[name] = std::move(info);
}

// The pointer leads into the map, so it stays valid while other classes are added, but registering
// the same name again changes what it shows.
const ClassInfo* ClassRegistry::lookup(const std::string& name) const {
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : &it->second;
}

bool ClassRegistry::isKindOf(const std::string& name, const std::string& ancestor) const {
    for (const auto& n : lineage(name)) {
        if (n == ancestor) return true;
    }
    return false;
}

std::vector<std::string> ClassRegistry::lineage(const std::string& name) const {
    std::vector<std::string> out;
    std::string n = name;
    // A bounded walk: a registration mistake that makes a loop must not hang.
    while (!n.empty() && out.size() < 64) {
        // The name goes in before it is looked up, so an unregistered class or superclass still
        // appears, as the last entry. "UIButton" gives UIButton, UIControl, UIView, UIResponder,
        // NSObject.
        out.push_back(n);
        const ClassInfo* info = lookup(n);
        if (!info) break;
        n = info->superclass;
    }
    return out;
}

std::shared_ptr<NSObject> ClassRegistry::make(const std::string& name) const {
    const ClassInfo* info = lookup(name);
    // Calling an empty std::function throws, hence the test before the call.
    return info && info->make ? info->make() : nullptr;
}

namespace {

bool listHas(const std::vector<std::string>& list, const std::string& item) {
    for (const auto& entry : list)
        if (entry == item) return true;
    return false;
}

}  // namespace

bool ClassRegistry::conformsTo(const std::string& name, const std::string& interface) const {
    for (const auto& n : lineage(name))
        if (const ClassInfo* info = lookup(n); info && listHas(info->interfaces, interface)) return true;
    return false;
}

bool ClassRegistry::instancesRespondTo(const std::string& name, const std::string& operation) const {
    for (const auto& n : lineage(name))
        if (const ClassInfo* info = lookup(n); info && listHas(info->instanceOperations, operation)) return true;
    return false;
}

bool ClassRegistry::respondsToClassOperation(const std::string& name, const std::string& operation) const {
    for (const auto& n : lineage(name))
        if (const ClassInfo* info = lookup(n); info && info->classOperations.count(operation)) return true;
    return false;
}

std::optional<std::string> ClassRegistry::callClassOperation(const std::string& name,
                                                             const std::string& operation) const {
    for (const auto& n : lineage(name)) {
        const ClassInfo* info = lookup(n);
        if (!info) continue;
        auto it = info->classOperations.find(operation);
        // The most derived class that lists the operation settles the answer: an empty function or
        // an answer of nothing there ends the search and hides a superclass's version.
        if (it != info->classOperations.end()) return it->second ? it->second() : std::nullopt;
    }
    return std::nullopt;
}

bool ClassRegistry::hasInitialiser(const std::string& name, const std::string& initialiser) const {
    const ClassInfo* info = lookup(name);
    if (!info) return false;
    auto it = info->initialisers.find(initialiser);
    // An entry whose function is empty counts as absent, which lets makeWith call what it finds
    // without another test.
    return it != info->initialisers.end() && it->second;
}

std::shared_ptr<NSObject> ClassRegistry::makeWith(const std::string& name, const std::string& initialiser,
                                                  const std::vector<std::shared_ptr<NSObject>>& arguments) const {
    if (!hasInitialiser(name, initialiser)) return nullptr;
    return lookup(name)->initialisers.find(initialiser)->second(arguments);
}

const ClassInfo* NSClassFromString(const std::string& name) {
    Device* d = Device::current();
    return d ? d->classRegistry().lookup(name) : nullptr;
}
