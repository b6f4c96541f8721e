#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// A device's main bundle: the info dictionary, resources (real files in the
// bundle folder, found by name and type) and interface files, which here are
// factories registered by name that build their objects for an owner.
class NSBundle {
public:
    // Builds the objects of an interface file; returns its top-level objects.
    using InterfaceFactory = std::function<Array(const std::shared_ptr<NSObject>& owner)>;

    NSBundle(std::filesystem::path root, Dictionary info);

    static NSBundle& mainBundle();

    const Dictionary& infoDictionary() const { return info_; }
    Value objectForInfoDictionaryKey(const std::string& key) const;
    // What the app's Info.plist says (an installer sets "NSMainNibFile" and the like).
    void setObjectForInfoDictionaryKey(const Value& value, const std::string& key);
    std::string bundleIdentifier() const;
    const std::filesystem::path& bundlePath() const { return root_; }
    std::string resourcePath() const { return root_.string(); }

    // The path of "name.type" in the bundle, or nullopt when there is none.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;
    // Copies a file into the bundle (how a driver installs an app's resources).
    bool addResource(const std::filesystem::path& source, const std::string& fileName);
    bool addResourceData(const Data& bytes, const std::string& fileName);

    void registerInterface(const std::string& name, InterfaceFactory factory);
    bool hasInterface(const std::string& name) const { return interfaces_.count(name) != 0; }
    // loadNibNamed:owner: — empty when no such interface file exists.
    Array loadNibNamed(const std::string& name, const std::shared_ptr<NSObject>& owner) const;

private:
    std::filesystem::path root_;
    Dictionary info_;
    std::map<std::string, InterfaceFactory> interfaces_;
};
