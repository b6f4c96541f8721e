#include "util/keychain/KVKeychainUtils.h"

#include "platform/foundation/NSString.h"
#include "platform/security/SecItem.h"

namespace {

NSError keychainError(long code) { return NSError{KVKeychainUtilsErrorDomain, code, {}}; }

void report(std::optional<NSError>* error, std::optional<NSError> value) {
    if (error) *error = std::move(value);
}

Dictionary itemQuery(const std::string& username, const std::string& serviceName) {
    return {{kSecClass, kSecClassGenericPassword}, {kSecAttrAccount, username}, {kSecAttrService, serviceName}};
}

Data utf8Bytes(const std::string& text) { return Data(text.begin(), text.end()); }

}  // namespace

KVKeychainUtils::OptionalString KVKeychainUtils::getPasswordForUsernameAndServiceName(
    const OptionalString& username, const OptionalString& serviceName, std::optional<NSError>* error) {
    if (!username || !serviceName) {
        report(error, keychainError(KVKeychainUtilsMissingArgumentError));
        return std::nullopt;
    }
    report(error, std::nullopt);

    // Asking for the attributes first tells "no item" (not an error) apart
    // from "an item whose data cannot be had".
    Dictionary query = itemQuery(*username, *serviceName);
    query[kSecReturnAttributes] = true;
    OSStatus status = SecItemCopyMatching(query, nullptr);
    if (status == errSecItemNotFound) return std::nullopt;
    if (status != errSecSuccess) {
        report(error, keychainError(status));
        return std::nullopt;
    }

    query.erase(kSecReturnAttributes);
    query[kSecReturnData] = true;
    Value data;
    status = SecItemCopyMatching(query, &data);
    if (status != errSecSuccess) {
        report(error, keychainError(status == errSecItemNotFound ? long{KVKeychainUtilsUnreadablePasswordError} : long{status}));
        return std::nullopt;
    }
    // Bytes that are no UTF-8 text are as unreadable as no bytes: reporting
    // them as "no item" would make a store try to add a second item beside
    // this one, which the keychain refuses, so the password could never be
    // set again.
    const Data* bytes = data.data();
    std::string password = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    if (!bytes || !isValidUTF8(password)) {
        report(error, keychainError(KVKeychainUtilsUnreadablePasswordError));
        return std::nullopt;
    }
    return password;
}

bool KVKeychainUtils::storeUsernameAndPasswordForServiceNameUpdateExisting(const OptionalString& username,
                                                                           const OptionalString& password,
                                                                           const OptionalString& serviceName,
                                                                           bool updateExisting,
                                                                           std::optional<NSError>* error) {
    if (!username || !password || !serviceName) {
        report(error, keychainError(KVKeychainUtilsMissingArgumentError));
        return false;
    }
    // A read takes the stored bytes as UTF-8 text and calls anything else
    // unreadable: such a password is refused before it is stored, with the
    // read's error, so that what is stored can always be read back.
    if (!isValidUTF8(*password)) {
        report(error, keychainError(KVKeychainUtilsUnreadablePasswordError));
        return false;
    }

    std::optional<NSError> failure;
    const OptionalString existing = getPasswordForUsernameAndServiceName(username, serviceName, &failure);
    if (failure && failure->code == KVKeychainUtilsUnreadablePasswordError) {
        // An item we cannot read is in the way of the new one.
        failure.reset();
        deleteItemForUsernameAndServiceName(username, serviceName, &failure);
    }
    if (failure && failure->code != 0) {
        report(error, std::move(failure));
        return false;
    }
    report(error, std::nullopt);

    OSStatus status;
    if (existing) {
        if (!updateExisting || *existing == *password) return true;
        // The label is part of the query, so an item added by someone else
        // under another label is not found here.
        const Dictionary query = {{kSecClass, kSecClassGenericPassword},
                                  {kSecAttrService, *serviceName},
                                  {kSecAttrLabel, *serviceName},
                                  {kSecAttrAccount, *username}};
        status = SecItemUpdate(query, {{kSecValueData, utf8Bytes(*password)}});
    } else {
        const Dictionary attributes = {{kSecClass, kSecClassGenericPassword},
                                       {kSecAttrService, *serviceName},
                                       {kSecAttrLabel, *serviceName},
                                       {kSecAttrAccount, *username},
                                       {kSecValueData, utf8Bytes(*password)}};
        status = SecItemAdd(attributes, nullptr);
    }
    if (status != errSecSuccess) {
        report(error, keychainError(status));
        return false;
    }
    return true;
}

bool KVKeychainUtils::deleteItemForUsernameAndServiceName(const OptionalString& username,
                                                          const OptionalString& serviceName,
                                                          std::optional<NSError>* error) {
    if (!username || !serviceName) {
        report(error, keychainError(KVKeychainUtilsMissingArgumentError));
        return false;
    }
    report(error, std::nullopt);
    Dictionary query = itemQuery(*username, *serviceName);
    query[kSecReturnAttributes] = true;
    const OSStatus status = SecItemDelete(query);
    if (status != errSecSuccess) {
        report(error, keychainError(status));
        return false;
    }
    return true;
}
