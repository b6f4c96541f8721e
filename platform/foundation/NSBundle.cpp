/*
 * Backs a bundle with three separate stores: an info dictionary in memory, a folder on disk and a
 * map of interface factories. Resource lookups go to the folder each time, so a file written by
 * addResource or addResourceData can be found by the next pathForResource call. Interfaces must be
 * registered before they can be loaded, and nothing here writes the dictionary or the factories to
 * disk.
 */
#include "platform/foundation/NSBundle.h"

#include <fstream>

#include "platform/sim/Device.h"

NSBundle::NSBundle(std::filesystem::path root, Dictionary info) : root_(std::move(root)), info_(std::move(info)) {
    std::error_code ec;
    // The error code overload keeps a failure from throwing; without the folder, adding a resource
    // returns false and looking one up gives nullopt.
    std::filesystem::create_directories(root_, ec);
}

NSBundle& NSBundle::mainBundle() { return Device::require("NSBundle").mainBundle(); }

Value NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
    auto it = info_.find(key);
    return it == info_.end() ? Value() : it->second;
}

void NSBundle::setObjectForInfoDictionaryKey(const Value& value, const std::string& key) {
    if (value.isNull()) {
        // A null value removes the key instead of being stored, so infoDictionary() does not list
        // it.
        info_.erase(key);
    } else {
        info_[key] = value;
    }
}

std::string NSBundle::bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier").stringValue(); }

std::optional<std::string> NSBundle::pathForResource(const std::string& name, const std::string& type) const {
    std::string file = type.empty() ? name : name + "." + type;
    // Resource names are plain file names; anything that could leave the bundle is not one.
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..") return std::nullopt;
    std::filesystem::path p = root_ / file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    return p.string();
}

bool NSBundle::addResource(const std::filesystem::path& source, const std::string& fileName) {
    std::error_code ec;
    std::filesystem::copy_file(source, root_ / fileName, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

bool NSBundle::addResourceData(const Data& bytes, const std::string& fileName) {
    std::ofstream out(root_ / fileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void NSBundle::registerInterface(const std::string& name, InterfaceFactory factory) {
    interfaces_[name] = std::move(factory);
}

Array NSBundle::loadNibNamed(const std::string& name, const std::shared_ptr<NSObject>& owner) const {
    auto it = interfaces_.find(name);
    // Each load runs the factory again with the given owner; nothing is cached here.
    return it == interfaces_.end() ? Array() : it->second(owner);
}
