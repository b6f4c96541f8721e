#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADSignedInUser;
class GADTokenCacheEntry;
class NSOperationQueue;
class NSTimer;

inline constexpr const char* kGADSignedInTokensKey = "/vozodo/ads/SignedInTokens";
// The sign-in provider's API host: the token endpoint and the ads scope.
inline constexpr const char* kGADSignInAPIHost = "signin.vozodoapis.com";

// Hands out the signed-in user's OAuth access token, fetches new ones with
// the refresh-token grant and refreshes them on a timer before they end.
// The token queue runs one operation at a time and owns the cache and the
// current user; the refresh timer's passes run there too.
class GADTokenDispenser : public NSObject, public NSKeyValueObserver {
public:
    GADTokenDispenser();
    ~GADTokenDispenser() override;
    std::string className() const override { return "GADTokenDispenser"; }
    static std::shared_ptr<GADTokenDispenser> sharedInstance();

    // The current user's token, without a test of its expiry; nothing when
    // signed-in ads are off. Without a token it asks for one (the answer
    // comes later). Blocks until the token queue has run it.
    std::optional<std::string> token();
    // A response refused this token: its user's entry goes and a new token
    // is asked for.
    void refreshToken(const std::string& token);
    void refreshSignedInUser();
    void setCurrentUser(std::shared_ptr<GADSignedInUser> user);
    void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<NSObject>& object,
                                const Dictionary& change, void* context) override;

    // On the token queue.
    void setCacheEntryForUser(const std::shared_ptr<GADTokenCacheEntry>& entry,
                              const std::shared_ptr<GADSignedInUser>& user);
    void removeCacheEntryForUser(const std::shared_ptr<GADSignedInUser>& user);
    void cacheTokenFromResponseDataUser(const std::optional<Data>& data, const std::shared_ptr<GADSignedInUser>& user);
    void requestTokenForUser(const std::shared_ptr<GADSignedInUser>& user);
    void refreshTokens();
    void rescheduleRefreshes();

    // For drivers: what the dispenser holds, read on its queue.
    double minLifespan();
    std::shared_ptr<NSTimer> refreshTimer();
    std::shared_ptr<GADTokenCacheEntry> cacheEntryForUser(const std::shared_ptr<GADSignedInUser>& user);
    const std::shared_ptr<NSOperationQueue>& tokenRequestQueue() const { return tokenRequestQueue_; }

private:
    using CacheEntries = std::vector<std::pair<std::shared_ptr<GADSignedInUser>, std::shared_ptr<GADTokenCacheEntry>>>;
    void start();
    // Runs the work as an operation of the token queue and waits for it.
    void onTokenQueue(std::function<void()> work, bool wait);
    CacheEntries::iterator find(const GADSignedInUser& user);
    void loadArchive();

    CacheEntries cachedTokens_;
    std::map<std::string, std::shared_ptr<GADSignedInUser>, std::less<>> cachedTokenUsers_;
    std::shared_ptr<NSOperationQueue> tokenRequestQueue_;
    std::shared_ptr<GADSignedInUser> currentUser_;
    std::shared_ptr<NSObject> observedSignIn_;
    bool observingIdentitySDK_ = false;
    std::shared_ptr<NSTimer> refreshTimer_;
    double minLifespan_ = 3600.0;
};
