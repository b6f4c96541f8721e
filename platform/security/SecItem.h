#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class Device;

using OSStatus = std::int32_t;

// The keychain's item functions for generic-password items, each working on
// the current device's keychain. Queries and attributes are dictionaries of
// the keys below: strings for the class and the attributes, Data for the
// password, booleans for the return flags.
inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecClassGenericPassword = "generic-password";
inline constexpr const char* kSecAttrAccount = "account";
inline constexpr const char* kSecAttrService = "service";
inline constexpr const char* kSecAttrLabel = "label";
inline constexpr const char* kSecValueData = "value-data";
inline constexpr const char* kSecReturnData = "return-data";
inline constexpr const char* kSecReturnAttributes = "return-attributes";

enum : OSStatus {
    errSecSuccess = 0,
    errSecParam = -50,
    errSecDuplicateItem = -25299,
    errSecItemNotFound = -25300,
};

// An item matches a query when it has every attribute the query names, with
// the same value. A query without the generic-password class, with a key the
// operation does not take, or with a value of the wrong type is errSecParam.

// The first matching item. Asking for attributes alone gives a dictionary of
// the item's account, service and label (those it has); asking for data alone
// gives its Data; asking for both gives the dictionary with the data under
// kSecValueData. An item that has no data does not match a query that asks
// for data. `result` (when given) is null unless the status is errSecSuccess.
OSStatus SecItemCopyMatching(const Dictionary& query, Value* result);

// Adds an item of the class, account, service, label and data given.
// Account and service identify it: errSecDuplicateItem when an item with both
// exists. This stand-in returns nothing from an add: return flags are
// errSecParam and `result` (when given) is set to null.
OSStatus SecItemAdd(const Dictionary& attributes, Value* result);

// Changes every matching item's attributes and data to those of `changes`
// (account, service, label, data); errSecItemNotFound when none matches,
// errSecDuplicateItem when the change would give two items one identity.
OSStatus SecItemUpdate(const Dictionary& query, const Dictionary& changes);

// Removes every matching item; errSecItemNotFound when none matches. Return
// flags are allowed and have no effect.
OSStatus SecItemDelete(const Dictionary& query);

// --- Driver ---
// Each device's keychain belongs to the device, not to the app's process, so
// it holds across Device::relaunch; devices never see each other's items.
struct SecKeychainItem {
    std::optional<std::string> account;
    std::optional<std::string> service;
    std::optional<std::string> label;
    std::optional<Data> data;  // none: the item has no password data
    friend bool operator==(const SecKeychainItem&, const SecKeychainItem&) = default;
};

enum class SecItemOperation { CopyMatching, Add, Update, Delete };

// One call of an item function as the keychain saw it.
struct SecItemCall {
    SecItemOperation operation;
    Dictionary query;    // the query, or the attributes of an add
    Dictionary changes;  // an update's changes; empty otherwise
    OSStatus status;
};

class SecKeychainDriver {
public:
    // The device's items, oldest first.
    static std::vector<SecKeychainItem> items(Device& device);
    // Puts an item in as it is (no data, data that is not text, any label),
    // in place of one with the same account and service.
    static void plant(Device& device, SecKeychainItem item);
    // The call of `operation` after the next `skip` calls returns `status`
    // and does nothing else (no result, no change). Injections due on the
    // same call take the following calls, in the order they were made.
    static void injectStatus(Device& device, SecItemOperation operation, OSStatus status, int skip = 0);
    // Every call of an item function on the device, oldest first.
    static std::vector<SecItemCall> calls(Device& device);
};
