#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// A device's user defaults: the application domain, persisted as a property
// list in the sandbox's Library/Preferences, over registered defaults that
// are not persisted. Changes are written on synchronize() and when the
// process ends, so a relaunched app reads what the last one stored.
class NSUserDefaults : public NSObject {
public:
    explicit NSUserDefaults(std::filesystem::path file);
    ~NSUserDefaults() override;
    std::string className() const override { return "NSUserDefaults"; }

    static const std::shared_ptr<NSUserDefaults>& standardUserDefaults();

    Value objectForKey(const std::string& key) const;
    // A null value removes the key, as setting nil does.
    void setObject(const Value& value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    std::string stringForKey(const std::string& key) const;  // strings and numbers' text; "" otherwise
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    Value arrayForKey(const std::string& key) const;       // null unless an array
    Value dictionaryForKey(const std::string& key) const;  // null unless a dictionary
    Value dataForKey(const std::string& key) const;        // null unless data
    void setBool(bool v, const std::string& key) { setObject(Value(v), key); }
    void setInteger(std::int64_t v, const std::string& key) { setObject(Value(v), key); }
    void setDouble(double v, const std::string& key) { setObject(Value(v), key); }

    void registerDefaults(const Dictionary& defaults);
    // The system's settings shared by every application ("AppleLanguages"),
    // read below the application's own values; the device sets them.
    void setGlobalDomain(const Dictionary& values) { global_ = values; }
    Dictionary dictionaryRepresentation() const;
    // Writes the application domain to disk; false when it cannot be written.
    bool synchronize();

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    Dictionary values_;
    Dictionary global_;
    Dictionary registered_;
    bool dirty_ = false;
};
