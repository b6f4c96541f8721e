#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class ClassRegistry;

// Signed-in ads are on: the user does not limit ad tracking and the server
// switched the feature on.
bool GADSignedInAdsEnabled();

// The user signed in through the sign-in kit: the key of the token cache.
// Two users are the same when issuer and user ID are.
class GADSignedInUser : public NSObject, public NSCoding {
public:
    GADSignedInUser(std::optional<std::string> issuer, std::optional<std::string> userID,
                    std::optional<std::string> applicationID, std::optional<std::string> refreshToken)
        : issuer_(std::move(issuer)),
          userID_(std::move(userID)),
          refreshToken_(std::move(refreshToken)),
          applicationID_(std::move(applicationID)) {}
    // The kit's current user; nullptr when there is none or anything about
    // it does not check out.
    static std::shared_ptr<GADSignedInUser> init();
    std::string className() const override { return "GADSignedInUser"; }

    const std::optional<std::string>& issuer() const { return issuer_; }
    const std::optional<std::string>& userID() const { return userID_; }
    const std::optional<std::string>& refreshToken() const { return refreshToken_; }
    const std::optional<std::string>& applicationID() const { return applicationID_; }

    bool isEqual(const GADSignedInUser& other) const { return issuer_ == other.issuer_ && userID_ == other.userID_; }
    std::size_t hash() const;
    std::shared_ptr<GADSignedInUser> copy() const;

    void encodeWithCoder(NSCoder& coder) const override;
    // nullptr unless the four keys hold strings (issuer and user ID at least).
    static std::shared_ptr<GADSignedInUser> initWithCoder(NSCoder& coder);

    // The token cache's classes, for archives read by name.
    static void registerClasses(ClassRegistry& registry);

private:
    std::optional<std::string> issuer_;
    std::optional<std::string> userID_;
    std::optional<std::string> refreshToken_;
    std::optional<std::string> applicationID_;
};

// One cached access token.
class GADTokenCacheEntry : public NSObject, public NSCoding {
public:
    std::string className() const override { return "GADTokenCacheEntry"; }

    const std::optional<std::string>& token() const { return token_; }
    void setToken(std::optional<std::string> token) { token_ = std::move(token); }
    const std::optional<Date>& lastAccess() const { return lastAccess_; }
    void setLastAccess(std::optional<Date> date) { lastAccess_ = date; }
    const std::optional<Date>& expiration() const { return expiration_; }
    void setExpiration(std::optional<Date> date) { expiration_ = date; }
    double lifespanInSeconds() const { return lifespanInSeconds_; }
    void setLifespanInSeconds(double seconds) { lifespanInSeconds_ = seconds; }

    void encodeWithCoder(NSCoder& coder) const override;
    static std::shared_ptr<GADTokenCacheEntry> initWithCoder(NSCoder& coder);

private:
    std::optional<std::string> token_;
    std::optional<Date> lastAccess_;
    std::optional<Date> expiration_;
    double lifespanInSeconds_ = 0;
};
