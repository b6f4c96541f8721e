/*
 * Keeps an application's settings in three layers and saves only the top one. Reads look in the
 * application's own values, then the global ones, then the registered defaults. Edits touch the
 * top layer and mark it dirty; synchronize() writes it out as a binary property list, and the
 * constructor reads that file back.
 */
#include "platform/foundation/NSUserDefaults.h"

#include <fstream>
#include <iterator>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/sim/Device.h"

NSUserDefaults::NSUserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A damaged preferences file reads as empty rather than taking the app down.
    // The file is only ever written by synchronize(), so it is read back
    // without the bound on what outside bytes may hand out: a value kept in
    // many places is written once, and a file refused for naming it often
    // would read as empty and be written over.
    auto plist = plistdetail::readOwnBinary(bytes, nullptr);
    // The general parser gets its turn when the first reader does not accept the bytes.
    if (!plist) plist = NSPropertyListSerialization::propertyListWithData(bytes);
    // A root that is not a dictionary is ignored. Loading leaves dirty_ false, so merely opening
    // the settings does not rewrite the file.
    if (plist && plist->dictionary()) values_ = *plist->dictionary();
}

// Saves pending changes; a failed write goes unreported here, so callers who care call
// synchronize() themselves.
NSUserDefaults::~NSUserDefaults() { synchronize(); }

const std::shared_ptr<NSUserDefaults>& NSUserDefaults::standardUserDefaults() {
    return Device::require("NSUserDefaults").userDefaults();
}

Value NSUserDefaults::objectForKey(const std::string& key) const {
    // The first layer that has the key wins, whatever the type of its value; the typed getters do
    // not look further down when the type is wrong.
    auto it = values_.find(key);
    if (it != values_.end()) return it->second;
    auto g = global_.find(key);
    if (g != global_.end()) return g->second;
    auto r = registered_.find(key);
    return r != registered_.end() ? r->second : Value();
}

void NSUserDefaults::setObject(const Value& value, const std::string& key) {
    if (value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    values_[key] = value;
    dirty_ = true;
}

void NSUserDefaults::removeObjectForKey(const std::string& key) {
    // Only the application's value goes, so a global or registered value for the key shows through
    // again. Removing an unknown key causes no write.
    if (values_.erase(key)) dirty_ = true;
}

std::string NSUserDefaults::stringForKey(const std::string& key) const {
    Value v = objectForKey(key);
    // A boolean also counts as a number, so it is excluded by name and reads as "".
    return v.isString() || (v.isNumber() && !v.isBool()) ? v.stringValue() : std::string();
}

bool NSUserDefaults::boolForKey(const std::string& key) const { return objectForKey(key).boolValue(); }
std::int64_t NSUserDefaults::integerForKey(const std::string& key) const { return objectForKey(key).integerValue(); }
double NSUserDefaults::doubleForKey(const std::string& key) const { return objectForKey(key).doubleValue(); }

Value NSUserDefaults::arrayForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.isArray() ? v : Value();
}
Value NSUserDefaults::dictionaryForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.isDictionary() ? v : Value();
}
Value NSUserDefaults::dataForKey(const std::string& key) const {
    Value v = objectForKey(key);
    return v.isData() ? v : Value();
}

void NSUserDefaults::registerDefaults(const Dictionary& defaults) {
    // Merges into earlier registrations, with the newer value winning. dirty_ stays as it is
    // because this layer is not saved.
    for (const auto& [k, v] : defaults) registered_[k] = v;
}

Dictionary NSUserDefaults::dictionaryRepresentation() const {
    // Layers are laid from lowest to highest, which gives the same winner per key as
    // objectForKey().
    Dictionary all = registered_;
    for (const auto& [k, v] : global_) all[k] = v;
    for (const auto& [k, v] : values_) all[k] = v;
    return all;
}

bool NSUserDefaults::synchronize() {
    if (!dirty_) return true;
    auto bytes = NSPropertyListSerialization::dataWithPropertyList(Value(values_), NSPropertyListFormat::Binary);
    // Each early failure leaves dirty_ set, so the next call tries again.
    if (!bytes) return false;
    std::error_code ec;
    // The error is not checked here: if the directory is missing, opening the file below fails.
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::filesystem::path tmp = file_;
    // Writing beside the target and renaming means a failed write leaves the previous file in
    // place. The block below closes the stream before the rename.
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        if (!out) return false;
    }
    std::filesystem::rename(tmp, file_, ec);
    if (ec) return false;
    dirty_ = false;
    return true;
}
