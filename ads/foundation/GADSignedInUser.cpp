/*
 * Reads the signed-in user out of an outside sign-in kit and saves users and their cached tokens
 * to archives. The kit is reached only by class names in the registry: it is probed once for every
 * operation needed, and GADSignInSharedInstance() hands out its shared object only if that probe
 * passed. GADSignedInUser::init() then goes from that object to its current user, the
 * authentication and the ID token, whose claims give the issuer and subject. A missing step along
 * the way yields nullptr, never a half-filled user. The coder methods write and read the same
 * fields under the same keys.
 */
#include "ads/foundation/GADSignedInUser.h"

#include <functional>

#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADStubsForGID.h"
#include "ads/foundation/GAD_GTMStringEncoding.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Device.h"

namespace {

// Whether the kit is usable, decided once per process.
struct GADSignInKitState {
    dispatch_once_t once;
    bool usable = false;
};

// Gives nullptr both for a null object and for one that does not implement the kit interface, so
// callers need a single test.
std::shared_ptr<GADStubsForGID> kitObject(const std::shared_ptr<NSObject>& object) {
    return std::dynamic_pointer_cast<GADStubsForGID>(object);
}

// Folds two cases into one nullopt: the kit does not answer the operation, or it answers with
// something other than a string.
std::optional<std::string> stringOf(const std::optional<Value>& v) {
    if (!v || !v->string()) return std::nullopt;
    return *v->string();
}

// Makes one object of each kit class and asks it for each operation used later. The tests look at
// whether the optional is filled, not at what it holds, so a kit with nobody signed in still
// counts as usable.
bool kitIsUsable() {
    const ClassRegistry& registry = Device::require("GADSignInSharedInstance").classRegistry();
    if (!registry.contains("GIDSignIn") || !registry.contains("GIDVozodoUser") ||
        !registry.contains("GIDAuthentication")) {
        return false;
    }
    auto signInClass = kitObject(registry.make("GIDSignIn"));
    auto userInstance = kitObject(registry.make("GIDVozodoUser"));
    auto authenticationInstance = kitObject(registry.make("GIDAuthentication"));
    if (!signInClass || !userInstance || !authenticationInstance) return false;
    if (!signInClass->sharedInstance() || !signInClass->clientID() || !signInClass->currentUser()) return false;
    if (!userInstance->authentication()) return false;
    if (!authenticationInstance->idToken() || !authenticationInstance->refreshToken()) return false;
    // The kit must both answer this and answer true, because GADTokenDispenser learns of user
    // changes only through key-value observing.
    const auto supportsKVO = signInClass->supportsCurrentUserKVO();
    return supportsKVO && *supportsKVO;
}

}  // namespace

std::shared_ptr<NSObject> GADSignInSharedInstance() {
    auto& state = *Device::require("GADSignInSharedInstance").shared<GADSignInKitState>();
    // Only the verdict is kept. Classes registered after the first call do not change it, while
    // the shared object is asked for again on each call.
    dispatch_once(state.once, [&] { state.usable = kitIsUsable(); });
    if (!state.usable) return nullptr;
    auto signInClass = kitObject(Device::current()->classRegistry().make("GIDSignIn"));
    if (!signInClass) return nullptr;
    return signInClass->sharedInstance().value_or(nullptr);
}

// Read afresh on each call, so a change of either setting takes effect at the next token lookup or
// request.
bool GADSignedInAdsEnabled() {
    return !GADDevice::sharedInstance()->limitAdTracking() &&
           NSUserDefaults::standardUserDefaults()->boolForKey("/vozodo/ads/enable_signed_in_ads");
}

std::shared_ptr<GADSignedInUser> GADSignedInUser::init() {
    // Tests the server's switch alone; the ad tracking limit is tested by GADSignedInAdsEnabled()
    // when a token is handed out or requested.
    if (!NSUserDefaults::standardUserDefaults()->boolForKey("/vozodo/ads/enable_signed_in_ads")) return nullptr;
    auto signIn = kitObject(GADSignInSharedInstance());
    if (!signIn) return nullptr;
    const auto clientID = stringOf(signIn->clientID());
    if (!clientID) return nullptr;
    // value_or(nullptr) joins "not answered" with "answered with no object", so a signed-out kit
    // ends at the authentication test below.
    auto user = kitObject(signIn->currentUser().value_or(nullptr));
    auto authentication = user ? kitObject(user->authentication().value_or(nullptr)) : nullptr;
    if (!authentication) return nullptr;
    const auto idToken = stringOf(authentication->idToken());
    if (!idToken) return nullptr;
    // header.claims.signature: the claims are untrusted text from the kit.
    const auto firstDot = idToken->find('.');
    // Exactly two dots are required. For "aa.bbb.cc" the dots are at 2 and 6, so the claims are
    // the 3 characters from position 3. With no first dot, npos carries over and the next test
    // rejects the token.
    const auto secondDot = firstDot == std::string::npos ? firstDot : idToken->find('.', firstDot + 1);
    if (secondDot == std::string::npos || idToken->find('.', secondDot + 1) != std::string::npos) return nullptr;
    const auto claimsText = GAD_GTMStringEncoding::rfc4648Base64WebsafeStringEncoding()->stringByDecoding(
        std::string_view(*idToken).substr(firstDot + 1, secondDot - firstDot - 1));
    if (!claimsText) return nullptr;
    const auto claims = gad_decodedJSONObjectError(*claimsText);
    if (!claims || !claims->isDictionary()) return nullptr;
    const Value& issuer = (*claims)["iss"];
    const Value& subject = (*claims)["sub"];
    if (!issuer.string() || !subject.string()) return nullptr;
    const auto refreshToken = stringOf(authentication->refreshToken());
    if (!refreshToken) return nullptr;
    // The constructor takes four strings of one type, application ID before refresh token,
    // although the fields are declared the other way round; the compiler would not notice a swap.
    return std::make_shared<GADSignedInUser>(*issuer.string(), *subject.string(), clientID, refreshToken);
}

// Uses just the two fields isEqual() compares, so equal users hash alike even when their refresh
// tokens differ.
std::size_t GADSignedInUser::hash() const {
    const std::hash<std::string> h;
    return (issuer_ ? h(*issuer_) : 0) ^ (userID_ ? h(*userID_) : 0);
}

std::shared_ptr<GADSignedInUser> GADSignedInUser::copy() const {
    return std::make_shared<GADSignedInUser>(issuer_, userID_, applicationID_, refreshToken_);
}

// Absent fields are written as empty values. The key names must stay as initWithCoder() reads
// them, or users already stored are lost.
void GADSignedInUser::encodeWithCoder(NSCoder& coder) const {
    auto put = [&](const std::optional<std::string>& v, const char* key) {
        coder.encodeObjectForKey(v ? Value(*v) : Value(), key);
    };
    put(issuer_, "issuer");
    put(userID_, "userID");
    put(applicationID_, "applicationID");
    put(refreshToken_, "refreshToken");
}

std::shared_ptr<GADSignedInUser> GADSignedInUser::initWithCoder(NSCoder& coder) {
    auto get = [&](const char* key) -> std::optional<std::string> {
        const Value v = coder.decodeObjectForKey(key);
        return v.string() ? std::optional<std::string>(*v.string()) : std::nullopt;
    };
    auto user = std::make_shared<GADSignedInUser>(get("issuer"), get("userID"), get("applicationID"), get("refreshToken"));
    // A stored user without an identity can never match the kit's user.
    if (!user->issuer() || !user->userID()) return nullptr;
    return user;
}

void GADTokenCacheEntry::encodeWithCoder(NSCoder& coder) const {
    coder.encodeObjectForKey(token_ ? Value(*token_) : Value(), "token");
    coder.encodeObjectForKey(lastAccess_ ? Value(*lastAccess_) : Value(), "lastAccess");
    coder.encodeObjectForKey(expiration_ ? Value(*expiration_) : Value(), "expiration");
    coder.encodeDoubleForKey(lifespanInSeconds_, "lifespanInSeconds");
}

// Takes whatever is there and leaves missing fields empty; the dispenser's usableEntry() decides
// whether the entry is kept.
std::shared_ptr<GADTokenCacheEntry> GADTokenCacheEntry::initWithCoder(NSCoder& coder) {
    auto entry = std::make_shared<GADTokenCacheEntry>();
    const Value token = coder.decodeObjectForKey("token");
    if (token.string()) entry->token_ = *token.string();
    entry->lastAccess_ = coder.decodeObjectForKey("lastAccess").date();
    entry->expiration_ = coder.decodeObjectForKey("expiration").date();
    entry->lifespanInSeconds_ = coder.decodeDoubleForKey("lifespanInSeconds");
    return entry;
}

// The names registered here must match className() and the dispenser's list of archive classes,
// since archives find their classes by name.
void GADSignedInUser::registerClasses(ClassRegistry& registry) {
    registry.registerClass(ClassInfo{"GADSignedInUser", "NSObject", {}, [](NSCoder& coder) -> std::shared_ptr<NSObject> {
                                         return GADSignedInUser::initWithCoder(coder);
                                     }});
    registry.registerClass(ClassInfo{"GADTokenCacheEntry", "NSObject", {},
                                     [](NSCoder& coder) -> std::shared_ptr<NSObject> {
                                         return GADTokenCacheEntry::initWithCoder(coder);
                                     }});
}
