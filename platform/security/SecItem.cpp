/*
 * Models a keychain of generic passwords, one per device, with a driver that can plant items,
 * force statuses and read the call log. The four SecItem calls go through perform, which either
 * returns a forced status or runs the operation, and logs the call in both cases. The operations
 * first turn their dictionaries into a Parsed value, refusing what they do not know, then work on
 * the item list. No two items in that list share both account and service.
 */
#include "platform/security/SecItem.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

namespace {

// The keychain of each device of a simulator, kept by the simulator so that
// it outlives the app processes.
class KeychainWorld {
public:
    explicit KeychainWorld(Simulator&) {}

    // `skip` is how many more calls of the operation pass before `status` is returned in place of
    // a real result.
    struct Injection {
        int skip;
        OSStatus status;
    };
    struct Keychain {
        std::vector<SecKeychainItem> items;
        std::map<SecItemOperation, std::vector<Injection>> injections;
        std::vector<SecItemCall> calls;
    };

    // Creates an empty keychain the first time a device is seen. Devices are told apart by
    // address, and the reference stays valid as other devices are added because map nodes do not
    // move.
    static Keychain& of(Device& device) { return device.simulator().shared<KeychainWorld>()->keychains_[&device]; }

private:
    std::map<const Device*, Keychain> keychains_;
};

using Keychain = KeychainWorld::Keychain;

// The injected status for this call, if one is due; every pending injection
// counts the call.
std::optional<OSStatus> takeInjection(Keychain& keychain, SecItemOperation operation) {
    // With a skip of 2, the first two calls bring it down to 0 and the third gets the status. An
    // injection is erased once used, so it strikes once.
    auto& pending = keychain.injections[operation];
    std::optional<OSStatus> due;
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->skip > 0) {
            --it->skip;
        } else if (!due) {
            due = it->status;
            it = pending.erase(it);
            continue;
        }
        // A second injection due on the same call waits for the next one.
        ++it;
    }
    return due;
}

const std::set<std::string, std::less<>> kAttributeKeys = {kSecAttrAccount, kSecAttrService, kSecAttrLabel};

// What a dictionary asks for, after its keys and value types were checked.
struct Parsed {
    SecKeychainItem item;  // the attributes and data named
    bool returnData = false;
    bool returnAttributes = false;
};

// Separate bits, so that one int can hold a set. Combining two gives an int, which is why callers
// that allow a single group cast it themselves.
enum class Allow { Class = 1, Data = 2, Return = 4 };
constexpr int operator|(Allow a, Allow b) { return static_cast<int>(a) | static_cast<int>(b); }
constexpr bool allows(int set, Allow a) { return set & static_cast<int>(a); }

// nullopt: errSecParam.
std::optional<Parsed> parse(const Dictionary& dict, int allowed) {
    Parsed p;
    if (allows(allowed, Allow::Class)) {
        auto cls = dict.find(kSecClass);
        if (cls == dict.end() || !cls->second.isString() || *cls->second.string() != kSecClassGenericPassword) {
            return std::nullopt;
        }
    }
    for (const auto& [key, value] : dict) {
        if (key == kSecClass && allows(allowed, Allow::Class)) continue;
        if (kAttributeKeys.count(key)) {
            if (!value.isString()) return std::nullopt;
            auto& slot = key == kSecAttrAccount ? p.item.account
                         : key == kSecAttrService ? p.item.service
                                                  : p.item.label;
            slot = *value.string();
        } else if (key == kSecValueData && allows(allowed, Allow::Data)) {
            if (!value.isData()) return std::nullopt;
            p.item.data = *value.data();
        } else if ((key == kSecReturnData || key == kSecReturnAttributes) && allows(allowed, Allow::Return)) {
            if (!value.isBool()) return std::nullopt;
            (key == kSecReturnData ? p.returnData : p.returnAttributes) = value.boolValue();
        } else {
            return std::nullopt;
        }
    }
    return p;
}

// An attribute the query leaves out matches anything, so a query with only the class matches every
// item. Data is not compared.
bool matches(const SecKeychainItem& item, const SecKeychainItem& query) {
    return (!query.account || item.account == query.account) && (!query.service || item.service == query.service) &&
           (!query.label || item.label == query.label);
}

// The label is no part of the identity: items that differ only in label are duplicates. A missing
// account or service equals another missing one, but not an empty string.
bool sameIdentity(const SecKeychainItem& a, const SecKeychainItem& b) {
    return a.account == b.account && a.service == b.service;
}

Value attributesOf(const SecKeychainItem& item) {
    Dictionary d;
    if (item.account) d[kSecAttrAccount] = *item.account;
    if (item.service) d[kSecAttrService] = *item.service;
    if (item.label) d[kSecAttrLabel] = *item.label;
    return d;
}

// Runs one call on the current device's keychain: the injected status when
// one is due, else `work`; the call is recorded either way.
template <class Work>
OSStatus perform(const char* what, SecItemOperation operation, const Dictionary& query, const Dictionary& changes,
                 Work&& work) {
    Keychain& keychain = KeychainWorld::of(Device::require(what));
    const std::optional<OSStatus> injected = takeInjection(keychain, operation);
    // With an injected status `work` does not run, so the keychain stays as it was and a result
    // stays empty.
    const OSStatus status = injected ? *injected : work(keychain);
    keychain.calls.push_back({operation, query, changes, status});
    return status;
}

}  // namespace

OSStatus SecItemCopyMatching(const Dictionary& query, Value* result) {
    // Cleared before anything can fail, so an error never leaves an old value behind.
    if (result) *result = Value();
    return perform("SecItemCopyMatching", SecItemOperation::CopyMatching, query, {}, [&](Keychain& keychain) {
        auto q = parse(query, Allow::Class | Allow::Return);
        if (!q) return OSStatus{errSecParam};
        // The first match in storage order wins. When data is asked for, items without any are
        // passed over, so `it->data` has a value wherever it is read below.
        auto it = std::find_if(keychain.items.begin(), keychain.items.end(), [&](const SecKeychainItem& item) {
            return matches(item, q->item) && (!q->returnData || item.data);
        });
        if (it == keychain.items.end()) return OSStatus{errSecItemNotFound};
        if (result) {
            // Attributes come back as a dictionary, with the data inside it if both were asked
            // for; data alone comes back bare. With neither flag the result stays empty and only
            // the status tells that an item exists.
            if (q->returnAttributes) {
                *result = attributesOf(*it);
                if (q->returnData) (*result->mutableDictionary())[kSecValueData] = *it->data;
            } else if (q->returnData) {
                *result = *it->data;
            }
        }
        return OSStatus{errSecSuccess};
    });
}

OSStatus SecItemAdd(const Dictionary& attributes, Value* result) {
    if (result) *result = Value();
    return perform("SecItemAdd", SecItemOperation::Add, attributes, {}, [&](Keychain& keychain) {
        auto a = parse(attributes, Allow::Class | Allow::Data);
        if (!a) return OSStatus{errSecParam};
        // Compares account and service only, so adding the same pair with new data is refused;
        // changing stored data takes SecItemUpdate.
        for (const auto& item : keychain.items) {
            if (sameIdentity(item, a->item)) return OSStatus{errSecDuplicateItem};
        }
        keychain.items.push_back(a->item);
        return OSStatus{errSecSuccess};
    });
}

OSStatus SecItemUpdate(const Dictionary& query, const Dictionary& changes) {
    return perform("SecItemUpdate", SecItemOperation::Update, query, changes, [&](Keychain& keychain) {
        auto q = parse(query, static_cast<int>(Allow::Class));
        auto c = parse(changes, static_cast<int>(Allow::Data));
        if (!q || !c) return OSStatus{errSecParam};
        // The changes are made on a copy, so that an update ending in a duplicate leaves the
        // keychain untouched.
        std::vector<SecKeychainItem> updated = keychain.items;
        bool any = false;
        for (auto& item : updated) {
            if (!matches(item, q->item)) continue;
            any = true;
            // Only the attributes named in the changes are written; an update cannot remove one.
            if (c->item.account) item.account = c->item.account;
            if (c->item.service) item.service = c->item.service;
            if (c->item.label) item.label = c->item.label;
            if (c->item.data) item.data = c->item.data;
        }
        if (!any) return OSStatus{errSecItemNotFound};
        // Changed items can collide with each other as well as with untouched ones, so all pairs
        // are compared. With accounts ann and bob under one service, setting the account to cat
        // for the whole service makes two equal items, and neither is changed.
        for (std::size_t i = 0; i < updated.size(); ++i) {
            for (std::size_t j = i + 1; j < updated.size(); ++j) {
                if (sameIdentity(updated[i], updated[j])) return OSStatus{errSecDuplicateItem};
            }
        }
        keychain.items = std::move(updated);
        return OSStatus{errSecSuccess};
    });
}

OSStatus SecItemDelete(const Dictionary& query) {
    return perform("SecItemDelete", SecItemOperation::Delete, query, {}, [&](Keychain& keychain) {
        // The return flags are accepted in the query but have no effect here.
        auto q = parse(query, Allow::Class | Allow::Return);
        if (!q) return OSStatus{errSecParam};
        // Removes every match, not just the first; a query with only the class empties the
        // keychain.
        const auto removed = std::erase_if(keychain.items, [&](const SecKeychainItem& item) {
            return matches(item, q->item);
        });
        return removed ? OSStatus{errSecSuccess} : OSStatus{errSecItemNotFound};
    });
}

std::vector<SecKeychainItem> SecKeychainDriver::items(Device& device) { return KeychainWorld::of(device).items; }

// Works on the list directly: nothing is logged and no injection is used up. An item with the same
// account and service is replaced, and the new one goes to the end.
void SecKeychainDriver::plant(Device& device, SecKeychainItem item) {
    auto& items = KeychainWorld::of(device).items;
    std::erase_if(items, [&](const SecKeychainItem& existing) { return sameIdentity(existing, item); });
    items.push_back(std::move(item));
}

void SecKeychainDriver::injectStatus(Device& device, SecItemOperation operation, OSStatus status, int skip) {
    // Injections queue per operation; when several are due on one call, the earliest added goes
    // first.
    KeychainWorld::of(device).injections[operation].push_back({skip, status});
}

std::vector<SecItemCall> SecKeychainDriver::calls(Device& device) { return KeychainWorld::of(device).calls; }
