#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ads/foundation/GADStubsForGID.h"
#include "ads/foundation/GAD_GTMStringEncoding.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/sim/Device.h"

namespace adstest {

// The outside sign-in kit as a host would link it: one object plays the
// sign-in class, its shared instance, the user and the authentication.
// Changing the user or the client ID posts key-value changes, as the kit does.
class SignInKitFake : public NSObject, public GADStubsForGID {
public:
    std::string className() const override { return "GIDSignIn"; }
    std::optional<std::shared_ptr<NSObject>> sharedInstance() override { return shared_from_this(); }
    std::optional<bool> supportsCurrentUserKVO() override { return supportsKVO; }
    std::optional<Value> clientID() override { return client ? Value(*client) : Value(); }
    std::optional<std::shared_ptr<NSObject>> currentUser() override {
        return signedIn ? shared_from_this() : std::shared_ptr<NSObject>();
    }
    std::optional<std::shared_ptr<NSObject>> authentication() override { return shared_from_this(); }
    std::optional<Value> idToken() override { return id ? Value(*id) : Value(); }
    std::optional<Value> refreshToken() override { return refresh ? Value(*refresh) : Value(); }

    // An ID token whose claims are the given JSON text.
    static std::string idTokenWithClaims(const std::string& json) {
        return "header." + GAD_GTMStringEncoding::rfc4648Base64WebsafeStringEncoding()->encodeString(json) + ".sig";
    }
    static std::string idTokenFor(const std::string& issuer, const std::string& subject) {
        return idTokenWithClaims("{\"iss\":\"" + issuer + "\",\"sub\":\"" + subject + "\"}");
    }

    // Registers the kit's three classes in the device's registry.
    static std::shared_ptr<SignInKitFake> install(Device& device) {
        auto kit = std::make_shared<SignInKitFake>();
        device.run([&] {
            auto& registry = device.classRegistry();
            for (const char* name : {"GIDSignIn", "GIDVozodoUser", "GIDAuthentication"}) {
                registry.registerClass(ClassInfo{name, "NSObject", [kit] { return kit; }, {}});
            }
        });
        return kit;
    }

    // A new user signs in (or out, with nullopt), as the kit reports it.
    void signIn(std::optional<std::string> idToken, std::optional<std::string> refreshToken) {
        signedIn = idToken.has_value();
        id = std::move(idToken);
        refresh = std::move(refreshToken);
        NSDidChangeValueForKey(shared_from_this(), "currentUser");
    }

    bool supportsKVO = true;
    bool signedIn = true;
    std::optional<std::string> client = std::string("client-1");
    std::optional<std::string> id = idTokenFor("https://issuer.test", "user-1");
    std::optional<std::string> refresh = std::string("refresh-1");
};

}  // namespace adstest
