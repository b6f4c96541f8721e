#pragma once

#include <optional>
#include <string>

#include "platform/foundation/NSError.h"

inline constexpr const char* KVKeychainUtilsErrorDomain = "KVKeychainUtilsErrorDomain";

// Error codes beside the keychain's own statuses, which come back as codes
// unchanged.
enum : long {
    KVKeychainUtilsMissingArgumentError = -2000,
    // An item with these attributes exists, but its password data cannot be
    // read as text.
    KVKeychainUtilsUnreadablePasswordError = -1999,
};

// One password per user name and service name, kept in the keychain as a
// generic-password item (account = user name, service = service name, data =
// the password's UTF-8 bytes, label = service name on items added here).
//
// Each operation takes an optional error out-parameter. It is set to none
// when the arguments are all there, and to the error when one occurs; the
// result never depends on whether it is given. A missing argument is
// KVKeychainUtilsMissingArgumentError.
class KVKeychainUtils {
public:
    using OptionalString = std::optional<std::string>;

    // The stored password, or none. No item at all is not an error.
    static OptionalString getPasswordForUsernameAndServiceName(const OptionalString& username,
                                                               const OptionalString& serviceName,
                                                               std::optional<NSError>* error = nullptr);

    // Adds the item, or with `updateExisting` replaces the password of the
    // existing one (without it, an existing item is kept and this succeeds).
    // An item whose password cannot be read is removed and added afresh.
    static bool storeUsernameAndPasswordForServiceNameUpdateExisting(const OptionalString& username,
                                                                     const OptionalString& password,
                                                                     const OptionalString& serviceName,
                                                                     bool updateExisting,
                                                                     std::optional<NSError>* error = nullptr);

    // Removes the item; a missing item is errSecItemNotFound.
    static bool deleteItemForUsernameAndServiceName(const OptionalString& username, const OptionalString& serviceName,
                                                    std::optional<NSError>* error = nullptr);
};
