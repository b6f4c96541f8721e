#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// What the library expects of the outside sign-in kit's classes "GIDSignIn",
// "GIDVozodoUser" and "GIDAuthentication", found by name in the class
// registry. Every operation is optional: nothing (nullopt) means the class
// does not answer it, and the kit is then unusable. The sign-in class's own
// operations (sharedInstance, supportsCurrentUserKVO) are answered by the
// object the registry makes for the class. The library never makes one of
// these itself.
class GADStubsForGID {
public:
    virtual ~GADStubsForGID() = default;

    // Operations of the sign-in class.
    virtual std::optional<std::shared_ptr<NSObject>> sharedInstance() { return std::nullopt; }
    virtual std::optional<bool> supportsCurrentUserKVO() { return std::nullopt; }

    // Operations of the kit's objects. The sign-in object posts key-value
    // changes of "currentUser" and "clientID".
    virtual std::optional<Value> clientID() { return std::nullopt; }
    virtual std::optional<std::shared_ptr<NSObject>> currentUser() { return std::nullopt; }
    virtual std::optional<std::shared_ptr<NSObject>> authentication() { return std::nullopt; }
    virtual std::optional<Value> idToken() { return std::nullopt; }
    virtual std::optional<Value> refreshToken() { return std::nullopt; }
};

// The kit's shared sign-in object, or nullptr when the kit is missing or
// unusable (decided once per process, on the first call).
std::shared_ptr<NSObject> GADSignInSharedInstance();
