/*
 * Keeps one OAuth access token per user, hands out the current user's and replaces tokens before
 * they run out. The cache, its token-to-user index and the current user are worked on by
 * operations of a serial queue, which stands in for a lock; connection answers arrive on that
 * queue too. start() restores the archived cache, renews what is near its end, sets the timer,
 * then reads the kit's user on the main thread and observes it for changes. A new token goes from
 * requestTokenForUser() through cacheTokenFromResponseDataUser() to setCacheEntryForUser(), which
 * also rewrites the archive. minLifespan_ sets both the timer's pace and how early a token is
 * renewed.
 */
#include "ads/foundation/GADTokenDispenser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/GADSignedInUser.h"
#include "ads/foundation/GADStubsForGID.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/foundation/NSTimer+GADWeakTargetAdditions.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Device.h"

namespace {

// The dispenser's own key-value context.
int kObservationContext = 0;

// Used when an answer gives no usable lifetime and no other user's entry is cached to take one
// from.
constexpr double kDefaultLifespan = 3600.0;
constexpr double kDefaultMinimumSetting = 60.0;
// A lifespan the server could make tiny would make the refresh timer spin.
constexpr double kSmallestLifespan = 1.0;

// The server's smallest lifespan; 60 s when it is absent, not above 0 or not finite.
double minimumLifespanSetting() {
    // Numbers and numeric strings both count: "120" gives 120, while -5 gives 60.
    const Value v = NSUserDefaults::standardUserDefaults()->objectForKey("/vozodo/ads/minimum_signed_in_ads_token_lifespan");
    const double seconds = v.isNumber() || v.isString() ? v.doubleValue() : 0;
    return std::isfinite(seconds) && seconds > 0 ? seconds : kDefaultMinimumSetting;
}

// The list must cover every class that the two encodeWithCoder() methods put into the archive; a
// new field of another type needs its class added here.
const std::set<std::string, std::less<>> kArchiveClasses{"NSDictionary", "NSString",        "NSDate",
                                                          "NSNumber",     "GADSignedInUser", "GADTokenCacheEntry"};

// The expiry date has to exist but may be past: start() asks for new tokens for such entries right
// after loading. The lifespan must be finite and above 0 because the timer interval is computed
// from it.
bool usableEntry(const GADTokenCacheEntry& entry) {
    return entry.token() && !entry.token()->empty() && entry.expiration() && std::isfinite(entry.lifespanInSeconds()) &&
           entry.lifespanInSeconds() > 0;
}

}  // namespace

GADTokenDispenser::GADTokenDispenser() : tokenRequestQueue_(std::make_shared<NSOperationQueue>()) {
    // One operation at a time is what lets the cache go without a lock; a higher count would let
    // operations change it at once.
    tokenRequestQueue_->setMaxConcurrentOperationCount(1);
    tokenRequestQueue_->setName("com.vozodo.rerid.token-dispenser");
}

GADTokenDispenser::~GADTokenDispenser() {
    if (refreshTimer_) refreshTimer_->invalidate();
    // Removal happens only after the matching additions in start(), and with the same context
    // pointer.
    if (observingIdentitySDK_ && observedSignIn_ && Device::current()) {
        NSRemoveObserverForKeyPath(observedSignIn_.get(), this, "currentUser", &kObservationContext);
        NSRemoveObserverForKeyPath(observedSignIn_.get(), this, "clientID", &kObservationContext);
    }
}

std::shared_ptr<GADTokenDispenser> GADTokenDispenser::sharedInstance() {
    return Device::require("GADTokenDispenser").shared<GADTokenDispenser>([] {
        auto dispenser = std::make_shared<GADTokenDispenser>();
        // Runs after construction because start() takes references to the shared_ptr that owns the
        // dispenser, and there is none yet inside the constructor.
        dispenser->start();
        return dispenser;
    });
}

// Pass wait as true only from outside the queue. Work already running there holds the single slot,
// so the operation it waited for could never begin.
void GADTokenDispenser::onTokenQueue(std::function<void()> work, bool wait) {
    auto op = NSBlockOperation::blockOperationWithBlock(std::move(work));
    tokenRequestQueue_->addOperationsWaitUntilFinished({op}, wait);
}

// Compares by issuer and user ID, not by pointer, so a user object freshly read from the kit finds
// an entry restored from the archive.
GADTokenDispenser::CacheEntries::iterator GADTokenDispenser::find(const GADSignedInUser& user) {
    return std::find_if(cachedTokens_.begin(), cachedTokens_.end(),
                        [&](const auto& entry) { return entry.first->isEqual(user); });
}

void GADTokenDispenser::loadArchive() {
    ClassRegistry& registry = Device::require("GADTokenDispenser").classRegistry();
    if (!registry.contains("GADSignedInUser")) GADSignedInUser::registerClasses(registry);
    const Value stored = NSUserDefaults::standardUserDefaults()->dataForKey(kGADSignedInTokensKey);
    if (!stored.data()) return;
    // The archive sits in the user defaults, which anything on the device
    // can write: only the cache's own classes may come out of it, and only
    // entries that can be used stay.
    const auto root = NSKeyedUnarchiver::unarchivedObjectOfClassesFromData(kArchiveClasses, *stored.data(), nullptr, true);
    if (!root) return;
    auto dictionary = root->objectAs<NSObjectKeyDictionary>();
    if (!dictionary) return;
    for (const auto& [key, value] : dictionary->entries()) {
        auto user = key.objectAs<GADSignedInUser>();
        auto entry = value.objectAs<GADTokenCacheEntry>();
        // Of two stored users that compare equal, the first one read wins.
        if (!user || !entry || !usableEntry(*entry) || find(*user) != cachedTokens_.end()) continue;
        cachedTokens_.emplace_back(user, entry);
    }
}

void GADTokenDispenser::start() {
    loadArchive();
    if (!cachedTokens_.empty()) {
        minLifespan_ = std::numeric_limits<double>::infinity();
        for (const auto& [user, entry] : cachedTokens_) {
            // The token can be dereferenced here because loadArchive() keeps only entries with a
            // non-empty one.
            cachedTokenUsers_[*entry->token()] = user;
            minLifespan_ = std::min(minLifespan_, entry->lifespanInSeconds());
        }
        // Stored lifespans of 3600 and 0.5 give a minimum of 0.5, which is raised to 1.
        minLifespan_ = std::max(minLifespan_, kSmallestLifespan);
    }
    // Runs before the timer is set, so tokens that ended while the app was not running are asked
    // for at once.
    refreshTokens();
    rescheduleRefreshes();
    std::weak_ptr<GADTokenDispenser> weak = self<GADTokenDispenser>();
    GADRunOnMainThread([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The observers are added with no options and so report later changes only; this call
        // supplies the user who is signed in already.
        self->setCurrentUser(GADSignedInUser::init());
        if (auto signIn = GADSignInSharedInstance()) {
            NSAddObserverForKeyPath(signIn, self, "currentUser", 0, &kObservationContext);
            NSAddObserverForKeyPath(signIn, self, "clientID", 0, &kObservationContext);
            self->observedSignIn_ = signIn;
            self->observingIdentitySDK_ = true;
        }
    });
}

// Blocks on the token queue, so it must not be called from work running there. The first call for
// an uncached user returns nothing, since the answer is handled by a later operation.
std::optional<std::string> GADTokenDispenser::token() {
    if (!GADSignedInAdsEnabled()) return std::nullopt;
    std::optional<std::string> token;
    onTokenQueue(
        [this, &token] {
            if (currentUser_) {
                auto it = find(*currentUser_);
                if (it != cachedTokens_.end()) {
                    // Changes the entry in memory; the date reaches the archive with the next
                    // setCacheEntryForUser().
                    it->second->setLastAccess(dateNow());
                    token = it->second->token();
                }
            }
            if (!token && currentUser_) requestTokenForUser(currentUser_);
        },
        true);
    return token;
}

void GADTokenDispenser::refreshToken(const std::string& token) {
    auto self = this->self<GADTokenDispenser>();
    onTokenQueue(
        [self, token] {
            // The first refusal of a token removes it from the index, so further refusals of the
            // same token stop here and send no second request.
            auto it = self->cachedTokenUsers_.find(token);
            if (it == self->cachedTokenUsers_.end()) return;
            auto user = it->second;
            self->removeCacheEntryForUser(user);
            self->requestTokenForUser(user);
        },
        false);
}

void GADTokenDispenser::refreshSignedInUser() {
    std::weak_ptr<GADTokenDispenser> weak = self<GADTokenDispenser>();
    GADRunOnMainThread([weak] {
        if (auto self = weak.lock()) self->setCurrentUser(GADSignedInUser::init());
    });
}

// A null user is valid and means signed out: token() then finds nothing, while cached entries stay
// for a user who comes back.
void GADTokenDispenser::setCurrentUser(std::shared_ptr<GADSignedInUser> user) {
    auto self = this->self<GADTokenDispenser>();
    onTokenQueue(
        [self, user = std::move(user)] {
            self->currentUser_ = user;
            if (user && self->find(*user) == self->cachedTokens_.end()) self->requestTokenForUser(user);
        },
        false);
}

void GADTokenDispenser::observeValueForKeyPath(const std::string&, const std::shared_ptr<NSObject>&, const Dictionary&,
                                               void* context) {
    // The change itself is ignored; for either key path the whole user is read from the kit again.
    if (context == &kObservationContext) refreshSignedInUser();
}

// Remove the user's old entry first, as cacheTokenFromResponseDataUser() does: replacing an entry
// here leaves the index row of its former token alone.
void GADTokenDispenser::setCacheEntryForUser(const std::shared_ptr<GADTokenCacheEntry>& entry,
                                             const std::shared_ptr<GADSignedInUser>& user) {
    if (entry && entry->token() && user) {
        auto it = find(*user);
        if (it != cachedTokens_.end()) {
            it->second = entry;
        } else {
            cachedTokens_.emplace_back(user, entry);
        }
        cachedTokenUsers_[*entry->token()] = user;
    }
    // The whole cache is archived each time, even when the arguments were not usable. If archiving
    // fails, the stored copy stays as it was.
    auto archived = std::make_shared<NSObjectKeyDictionary>();
    for (const auto& [u, e] : cachedTokens_) archived->setObjectForKey(Value(e), Value(u));
    if (auto data = NSKeyedArchiver::archivedDataWithRootObject(Value(archived))) {
        NSUserDefaults::standardUserDefaults()->setObject(Value(std::move(*data)), kGADSignedInTokensKey);
    }
}

// Drops the entry and its index row together, so that refreshToken() cannot find a user through a
// token no longer cached. The stored archive is left for setCacheEntryForUser() to rewrite.
void GADTokenDispenser::removeCacheEntryForUser(const std::shared_ptr<GADSignedInUser>& user) {
    if (!user) return;
    auto it = find(*user);
    if (it == cachedTokens_.end()) return;
    if (it->second->token()) cachedTokenUsers_.erase(*it->second->token());
    cachedTokens_.erase(it);
}

void GADTokenDispenser::requestTokenForUser(const std::shared_ptr<GADSignedInUser>& user) {
    // The refresh grant needs both the client ID and the refresh token, so a user stored without
    // either is passed over silently.
    if (!user || !user->applicationID() || !user->refreshToken() || !GADSignedInAdsEnabled()) return;
    const std::string apiHost = std::string("https://") + kGADSignInAPIHost;
    std::vector<std::pair<std::string, std::string>> parameters{
        {"client_id", *user->applicationID()},
        {"grant_type", "refresh_token"},
        {"refresh_token", *user->refreshToken()},
        {"scope", apiHost + "/auth/display_ads"},
    };
    // The four names are already in this order; the sort matters only once a parameter is added
    // out of place.
    std::sort(parameters.begin(), parameters.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char x, char y) { return std::tolower(x) < std::tolower(y); });
    });
    std::string body;
    for (const auto& [key, value] : parameters) {
        if (!body.empty()) body += "&";
        body += gad_stringByEscapingAsURLParameter(key) + "=" + gad_stringByEscapingAsURLParameter(value);
    }
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(apiHost + "/oauth2/v3/token"));
    if (!request) return;
    request->setHTTPMethod("POST");
    request->setValueForHTTPHeaderField(std::string("application/x-www-form-urlencoded"), "Content-Type");
    request->setHTTPBody(Data(body.begin(), body.end()));
    std::weak_ptr<GADTokenDispenser> weak = self<GADTokenDispenser>();
    // The answer is delivered on the token queue, so the handler may touch the cache directly. It
    // holds the dispenser weakly, so a pending request does not keep it alive.
    NSURLConnection::sendAsynchronousRequest(
        request, tokenRequestQueue_,
        [weak, user](std::shared_ptr<NSURLResponse>, std::optional<Data> data, std::optional<NSError> error) {
            auto self = weak.lock();
            // A failed connection changes nothing: the next pass asks again.
            if (!self || error) return;
            self->cacheTokenFromResponseDataUser(data, user);
        });
}

void GADTokenDispenser::cacheTokenFromResponseDataUser(const std::optional<Data>& data,
                                                       const std::shared_ptr<GADSignedInUser>& user) {
    if (!data || !user) return;
    const auto response = gad_decodedJSONObjectError(std::string(data->begin(), data->end()));
    // An answer without a token (an error page, a server failure) leaves a
    // token that still works in place, as a failed connection does.
    if (!response || !response->isDictionary() || !(*response)["access_token"].string()) return;
    // Comes before the test for other entries, so that the user's own old token does not count as
    // one of them.
    removeCacheEntryForUser(user);
    auto entry = std::make_shared<GADTokenCacheEntry>();
    entry->setToken(*(*response)["access_token"].string());
    const Date now = dateNow();
    entry->setLastAccess(now);
    const bool othersCached = !cachedTokens_.empty();
    const Value& expiresIn = (*response)["expires_in"];
    std::optional<double> seconds;
    if (expiresIn.isNumber() || expiresIn.isString()) {
        const double d = expiresIn.doubleValue();
        if (std::isfinite(d)) seconds = d;
    }
    // With a setting of 60, an expires_in of 3599 stays 3599 and one of 10 becomes 60. Without a
    // usable number, the entry takes the current minimum if others are cached, otherwise 3600.
    double lifespan = seconds ? std::max(*seconds, minimumLifespanSetting())
                              : (othersCached ? minLifespan_ : kDefaultLifespan);
    lifespan = std::max(lifespan, kSmallestLifespan);
    entry->setLifespanInSeconds(lifespan);
    entry->setExpiration(Date{now.sinceReferenceDate + lifespan});
    if (lifespan < minLifespan_ || !othersCached) {
        // Checks the other users' entries against the old minimum first. It may raise minLifespan_
        // itself, so the new value has to be assigned afterwards.
        refreshTokens();
        minLifespan_ = lifespan;
        // Only queues the work, which runs after this operation has stored the new entry; the
        // timer code therefore finds a cache that is not empty.
        rescheduleRefreshes();
    }
    setCacheEntryForUser(entry, user);
}

void GADTokenDispenser::refreshTokens() {
    if (cachedTokens_.empty()) return;
    double trueMinimum = std::numeric_limits<double>::infinity();
    for (const auto& [user, entry] : cachedTokens_) trueMinimum = std::min(trueMinimum, entry->lifespanInSeconds());
    // At a minimum of 3600 s, tokens with less than 3240 s left are renewed. The factor stays
    // below 1 so that a token just fetched with the shortest lifespan is not requested again at
    // once.
    const Date threshold{dateNow().sinceReferenceDate + 0.9 * minLifespan_};
    // The shortest-lived entry may be gone. If 600 was the minimum and only a 3600 s entry
    // remains, the timer interval grows from 432 s to 2592 s.
    if (trueMinimum > minLifespan_ && std::isfinite(trueMinimum)) {
        minLifespan_ = std::max(trueMinimum, kSmallestLifespan);
        rescheduleRefreshes();
    }
    // A copy: a request's answer may change the cache.
    const auto entries = cachedTokens_;
    for (const auto& [user, entry] : entries) {
        if (entry->expiration() && *entry->expiration() < threshold) requestTokenForUser(user);
    }
}

void GADTokenDispenser::rescheduleRefreshes() {
    std::weak_ptr<GADTokenDispenser> weak = self<GADTokenDispenser>();
    onTokenQueue(
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            // A repeating timer goes on firing until it is invalidated, so the old one is stopped
            // before its replacement is made.
            if (self->refreshTimer_) self->refreshTimer_->invalidate();
            self->refreshTimer_ = nullptr;
            if (self->cachedTokens_.empty()) return;
            // Interval and tolerance add up to 0.9 of the lifespan, the same share refreshTokens()
            // looks ahead: at 3600 s a pass comes after 2592 s and at most 648 s later.
            const double interval = 0.72 * self->minLifespan_;
            const double tolerance = 0.18 * self->minLifespan_;
            self->refreshTimer_ = gad_scheduledTimerWithTimeInterval(interval, true, tolerance, [weak](NSTimer&) {
                auto dispenser = weak.lock();
                // The pass reads and changes the cache: it runs as the queue's work.
                if (dispenser) dispenser->onTokenQueue([dispenser] { dispenser->refreshTokens(); }, false);
            });
        },
        false);
}

// This and the next two readers wait for the queue, which is why their work may capture locals by
// reference and why they must not be called from the queue.
double GADTokenDispenser::minLifespan() {
    double value = 0;
    onTokenQueue([&] { value = minLifespan_; }, true);
    return value;
}

std::shared_ptr<NSTimer> GADTokenDispenser::refreshTimer() {
    std::shared_ptr<NSTimer> timer;
    onTokenQueue([&] { timer = refreshTimer_; }, true);
    return timer;
}

std::shared_ptr<GADTokenCacheEntry> GADTokenDispenser::cacheEntryForUser(const std::shared_ptr<GADSignedInUser>& user) {
    std::shared_ptr<GADTokenCacheEntry> entry;
    onTokenQueue(
        [&] {
            if (!user) return;
            auto it = find(*user);
            if (it != cachedTokens_.end()) entry = it->second;
        },
        true);
    return entry;
}
