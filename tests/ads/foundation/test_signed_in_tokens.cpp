/*
 * Tests how an OAuth access token for the signed-in user is fetched, cached, refreshed on a timer
 * and restored after a relaunch. TokenWorld joins a simulated device, a fake sign-in kit and a
 * loopback token endpoint, and the tests reach the dispenser through its shared instance inside
 * device.run. The usual path is start, then waitForRequests, then a look at the cached entry, the
 * current token or the refresh timer. Answers set with answerWith must be in place before the step
 * that sends the request, because the endpoint falls back to numbered tokens when it has none
 * queued.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ads/foundation/GADDeviceFixture.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/foundation/GADSignedInUser.h"
#include "ads/foundation/GADTokenDispenser.h"
#include "ads/foundation/SignInKitFake.h"
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/LoopbackServer.h"

namespace {

using adstest::SignInKitFake;

// A device whose host links the ads library and the sign-in kit, and the
// sign-in provider's token endpoint on a loopback server.
class TokenWorld {
public:
    // The settings are written through the callback handed to the host, which is constructed
    // before the body links the library. A dictionary passed here replaces the default one, so a
    // test that passes its own must add the enabling key itself or run with the feature off.
    explicit TokenWorld(Dictionary settings = {{"/vozodo/ads/enable_signed_in_ads", true}})
        : host(DeviceFacts{}, [&] {
              for (const auto& [key, value] : settings) NSUserDefaults::standardUserDefaults()->setObject(value, key);
          }),
          server(host.sim, kGADSignInAPIHost) {
        GADLinkAdsLibrary(host.device);
        kit = SignInKitFake::install(host.device);
        // Runs on the server's worker threads while the test thread may be in answerWith, hence
        // the lock around the shared members.
        server.route("/oauth2/v3/token", [this](const LoopbackRequest&) {
            std::lock_guard<std::mutex> lock(mutex);
            LoopbackResponse r;
            r.status = status;
            // The counter rises only for fallback answers, so queued ones use up no number: after
            // one plain answer and one queued answer, the next plain one is token-2.
            r.body = answers.empty() ? "{\"access_token\":\"token-" + std::to_string(++issued) + "\",\"expires_in\":3600}"
                                     : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return r;
        });
    }

    // Replaces what is still queued instead of adding to it. The code is not tied to these bodies:
    // it stays in force for the fallback answers that follow, until the next call sets another.
    void answerWith(std::vector<std::string> bodies, int code = 200) {
        std::lock_guard<std::mutex> lock(mutex);
        answers = std::move(bodies);
        status = code;
    }

    // Asking for the shared instance is what sets the first request going in these tests; no
    // launch notification is posted here.
    std::shared_ptr<GADTokenDispenser> start() {
        std::shared_ptr<GADTokenDispenser> d;
        host.device.run([&] { d = GADTokenDispenser::sharedInstance(); });
        host.sim.runUntilIdle();
        return d;
    }

    // Runs until the endpoint has had `count` requests and the last answer landed.
    bool waitForRequests(std::size_t count) {
        // The count runs from the server's start, not from the previous call, so a test passes 1,
        // then 2, then 3. More requests than asked for also satisfy it; a test that must rule out
        // an extra one compares requestCount itself.
        const bool got = host.sim.runUntil([&] { return server.requestCount() >= count; }, 30);
        host.sim.runUntilIdle();
        return got;
    }

    // The lookup key has just an issuer and a subject. It finds the entry of a full user because
    // user equality ignores the application ID and the refresh token. Null means that this user
    // has no cached entry.
    std::shared_ptr<GADTokenCacheEntry> entry(const std::string& subject = "user-1") {
        std::shared_ptr<GADTokenCacheEntry> e;
        host.device.run([&] {
            e = GADTokenDispenser::sharedInstance()->cacheEntryForUser(
                std::make_shared<GADSignedInUser>("https://issuer.test", subject, std::nullopt, std::nullopt));
        });
        return e;
    }

    // Asks for the current user's token, whereas entry looks up a named user, user-1 by default.
    // The two differ once somebody else has signed in.
    std::optional<std::string> token() {
        std::optional<std::string> t;
        host.device.run([&] { t = GADTokenDispenser::sharedInstance()->token(); });
        return t;
    }

    adstest::HostDevice host;
    std::shared_ptr<SignInKitFake> kit;
    // Guards answers, status and issued, which the test thread and the server's threads share.
    std::mutex mutex;
    std::vector<std::string> answers;
    int status = 200;
    int issued = 0;
    // Last, so that it goes first: its worker threads answer with the members
    // above until it stops.
    LoopbackServer server;
};

// Each rejected case departs from a complete sign-in in one respect, so a failure points at a
// single check in init.
TEST(SignedInUserTest, IDTokensAndTheKit) {
    struct Case {
        const char* name;
        std::function<void(SignInKitFake&)> change;
        bool user;
    };
    // An ID token needs exactly three dot-separated parts, with a middle part that decodes to a
    // JSON dictionary whose subject is a string. The last five cases leave the token alone and
    // take away something else that init needs from the kit.
    const std::vector<Case> cases{
        {"a signed-in user", [](SignInKitFake&) {}, true},
        {"two parts", [](SignInKitFake& k) { k.id = "header.claims"; }, false},
        {"four parts", [](SignInKitFake& k) { k.id = *k.id + ".more"; }, false},
        {"claims not JSON", [](SignInKitFake& k) { k.id = SignInKitFake::idTokenWithClaims("not json"); }, false},
        {"claims not a dictionary", [](SignInKitFake& k) { k.id = SignInKitFake::idTokenWithClaims("[1]"); }, false},
        {"no subject", [](SignInKitFake& k) { k.id = SignInKitFake::idTokenWithClaims("{\"iss\":\"i\"}"); }, false},
        {"subject a number", [](SignInKitFake& k) { k.id = SignInKitFake::idTokenWithClaims("{\"iss\":\"i\",\"sub\":5}"); },
         false},
        {"middle part not base64", [](SignInKitFake& k) { k.id = "h.!!!.s"; }, false},
        {"no refresh token", [](SignInKitFake& k) { k.refresh = std::nullopt; }, false},
        {"no client ID", [](SignInKitFake& k) { k.client = std::nullopt; }, false},
        {"signed out", [](SignInKitFake& k) { k.signedIn = false; }, false},
        {"no key-value observing", [](SignInKitFake& k) { k.supportsKVO = false; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenWorld world;
        // The kit is changed after the library was linked, so init has to read its state at the
        // time of the call.
        c.change(*world.kit);
        world.host.device.run([&] {
            auto user = GADSignedInUser::init();
            EXPECT_EQ(user != nullptr, c.user);
            if (user) {
                EXPECT_EQ(user->issuer(), "https://issuer.test");
                EXPECT_EQ(user->userID(), "user-1");
                EXPECT_EQ(user->applicationID(), "client-1");
                EXPECT_EQ(user->refreshToken(), "refresh-1");
            }
        });
    }
    // Without the kit, or with the feature off, there is nobody.
    adstest::HostDevice bare(DeviceFacts{}, [] {
        NSUserDefaults::standardUserDefaults()->setBool(true, "/vozodo/ads/enable_signed_in_ads");
    });
    // This host has the feature switched on but neither the library nor the kit, so the setting
    // alone must not produce a user.
    bare.device.run([] { EXPECT_EQ(GADSignedInUser::init(), nullptr); });
    // The reverse: the kit has a signed-in user, but the empty settings leave the feature off.
    TokenWorld off(Dictionary{});
    off.host.device.run([] { EXPECT_EQ(GADSignedInUser::init(), nullptr); });

    // Equality and hash rest on issuer and user ID. a and b differ in application and refresh
    // token and must still be one cache key, or a renewed refresh token would lose the cached
    // entry; c differs in user ID.
    GADSignedInUser a("i", "u", "app", "r1"), b("i", "u", "other", "r2"), c("i", "v", "app", "r1");
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a.isEqual(c));
}

TEST(TokenDispenserTest, TheFirstTokenIsAskedForAndRefreshedOnATimer) {
    TokenWorld world;
    world.start();
    ASSERT_TRUE(world.waitForRequests(1));
    const auto request = world.server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // Compared as one string, so the order of the fields and the percent-encoding of the scope are
    // pinned too.
    EXPECT_EQ(request.body,
              "client_id=client-1&grant_type=refresh_token&refresh_token=refresh-1&scope=https%3A%2F%2F"
              "signin.vozodoapis.com%2Fauth%2Fdisplay_ads");
    auto entry = world.entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->token(), "token-1");
    EXPECT_EQ(entry->lifespanInSeconds(), 3600);
    EXPECT_EQ(world.token(), "token-1");

    std::shared_ptr<NSTimer> timer;
    world.host.device.run([&] { timer = GADTokenDispenser::sharedInstance()->refreshTimer(); });
    ASSERT_NE(timer, nullptr);
    // The interval is 0.72 of the lifespan: 0.72 × 3600 = 2592. The tolerance is a quarter of
    // that, 648, so even the latest firing, at 3240 s, comes at 90 % of the token's life.
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 2592);
    EXPECT_DOUBLE_EQ(timer->tolerance(), 648);
    // At 2592 s the token is within 90 % of its life: it is asked for again.
    world.host.sim.advance(2591);
    // One second short of the interval nothing may have been sent; the next second brings the
    // second request.
    EXPECT_EQ(world.server.requestCount(), 1u);
    world.host.sim.advance(1);
    ASSERT_TRUE(world.waitForRequests(2));
    EXPECT_EQ(world.token(), "token-2");
}

TEST(TokenDispenserTest, Lifespans) {
    struct Case {
        const char* name;
        Dictionary settings;
        std::string answer;
        double lifespan;
    };
    // The expected lifespan is the larger of expires_in and a floor. The floor is the setting, or
    // 60 when the setting is absent or negative, and the result does not go below 1: a setting of
    // 0.001 with a life of 0 gives 1. A missing or infinite expires_in counts as 3600.
    const std::vector<Case> cases{
        {"30 s without a setting", {}, "{\"access_token\":\"t\",\"expires_in\":30}", 60},
        {"3600 s with the setting 7200", {{"/vozodo/ads/minimum_signed_in_ads_token_lifespan", 7200.0}},
         "{\"access_token\":\"t\",\"expires_in\":3600}", 7200},
        {"none with an empty cache", {}, "{\"access_token\":\"t\"}", 3600},
        {"a text number", {}, "{\"access_token\":\"t\",\"expires_in\":\"120\"}", 120},
        {"not finite", {}, "{\"access_token\":\"t\",\"expires_in\":\"1e999\"}", 3600},
        {"a tiny setting and a zero life", {{"/vozodo/ads/minimum_signed_in_ads_token_lifespan", 0.001}},
         "{\"access_token\":\"t\",\"expires_in\":0}", 1},
        {"a negative setting", {{"/vozodo/ads/minimum_signed_in_ads_token_lifespan", -5.0}},
         "{\"access_token\":\"t\",\"expires_in\":-100}", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary settings = c.settings;
        // Needed because passing settings drops the constructor's default, which would have
        // switched the feature on.
        settings["/vozodo/ads/enable_signed_in_ads"] = true;
        TokenWorld world(settings);
        // Queued before start, since start already sends the first request.
        world.answerWith({c.answer});
        world.start();
        ASSERT_TRUE(world.waitForRequests(1));
        auto entry = world.entry();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->lifespanInSeconds(), c.lifespan);
        std::shared_ptr<NSTimer> timer;
        world.host.device.run([&] { timer = GADTokenDispenser::sharedInstance()->refreshTimer(); });
        ASSERT_NE(timer, nullptr);
        // With a single entry its lifespan is also the minimum that sets the timer: 60 gives 43.2
        // s, 7200 gives 5184 s.
        EXPECT_DOUBLE_EQ(timer->timeInterval(), 0.72 * c.lifespan);
    }
}

// The timer follows the shortest lifespan in the cache. Beside the first token's 3600, a second of
// 7200 leaves the minimum alone and the timer at 2592 s, while one of 600 lowers it to 600 and the
// timer to 432 s.
TEST(TokenDispenserTest, ASecondUserLowersTheMinimumOnlyWithAShorterToken) {
    for (const auto& [expiresIn, minimum] : std::vector<std::pair<int, double>>{{7200, 3600}, {600, 600}}) {
        SCOPED_TRACE(expiresIn);
        TokenWorld world;
        world.start();
        ASSERT_TRUE(world.waitForRequests(1));
        world.answerWith({"{\"access_token\":\"second\",\"expires_in\":" + std::to_string(expiresIn) + "}"});
        world.host.device.run([&] {
            // Signing in on the kit is enough to cause the second request; the test does not call
            // the dispenser for it.
            world.kit->signIn(SignInKitFake::idTokenFor("https://issuer.test", "user-2"), "refresh-2");
        });
        ASSERT_TRUE(world.waitForRequests(2));
        EXPECT_EQ(world.token(), "second");
        // The first user's entry stays in the cache beside the new one, though it is no longer the
        // current token.
        EXPECT_EQ(world.entry()->token(), "token-1");
        double min = 0;
        std::shared_ptr<NSTimer> timer;
        world.host.device.run([&] {
            min = GADTokenDispenser::sharedInstance()->minLifespan();
            timer = GADTokenDispenser::sharedInstance()->refreshTimer();
        });
        EXPECT_EQ(min, minimum);
        EXPECT_DOUBLE_EQ(timer->timeInterval(), 0.72 * minimum);
    }
}

TEST(TokenDispenserTest, ARefusedTokenIsReplacedAndStrangersChangeNothing) {
    TokenWorld world;
    world.start();
    ASSERT_TRUE(world.waitForRequests(1));
    world.host.device.run([] { GADTokenDispenser::sharedInstance()->refreshToken("never-issued"); });
    // Lets a wrongly sent request reach the server before the count is read; without it the check
    // could pass too early.
    world.host.sim.runUntilIdle();
    EXPECT_EQ(world.server.requestCount(), 1u);
    EXPECT_EQ(world.token(), "token-1");
    world.host.device.run([] { GADTokenDispenser::sharedInstance()->refreshToken("token-1"); });
    ASSERT_TRUE(world.waitForRequests(2));
    EXPECT_EQ(world.token(), "token-2");
}

TEST(TokenDispenserTest, AnswersWithoutATokenKeepTheOneThatWorks) {
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{
             {500, "<html>Server Error</html>"}, {200, "{\"access_token\":5}"}, {200, "[]"}, {200, ""}}) {
        SCOPED_TRACE(body);
        TokenWorld world;
        world.start();
        ASSERT_TRUE(world.waitForRequests(1));
        // Must precede refreshToken, or the request it causes could get a good fallback token.
        world.answerWith({body}, status);
        world.host.device.run([] { GADTokenDispenser::sharedInstance()->refreshToken("token-1"); });
        ASSERT_TRUE(world.waitForRequests(2));
        // The refused token left the cache; the failed answer brought none back.
        EXPECT_EQ(world.entry(), nullptr);
        // The second request used up the queued body, so it is queued again for the third.
        world.answerWith({body}, status);
        // Setting a current user who has no cached entry causes another request, which fails in
        // the same way.
        world.host.device.run([] { GADTokenDispenser::sharedInstance()->setCurrentUser(GADSignedInUser::init()); });
        ASSERT_TRUE(world.waitForRequests(3));
        EXPECT_EQ(world.entry(), nullptr);
    }
    // A token still held survives a bad answer to a refresh pass.
    TokenWorld world;
    // The first body fills the cache with a life of 100 s; the second answers the refresh that the
    // timer makes at 0.72 × 100 = 72 s. Unlike refreshToken, the timer's pass leaves the old entry
    // in place while it asks.
    world.answerWith({"{\"access_token\":\"short\",\"expires_in\":100}", "<html>"}, 200);
    world.start();
    ASSERT_TRUE(world.waitForRequests(1));
    world.host.sim.advance(72);
    ASSERT_TRUE(world.waitForRequests(2));
    EXPECT_EQ(world.token(), "short");
}

TEST(TokenDispenserTest, LimitedTrackingAndTheSwitchStopEverything) {
    TokenWorld limited;
    // Set before start, so the dispenser meets limited tracking from its first use.
    ASIdentifierDriver::setTrackingEnabled(limited.host.device, false);
    limited.start();
    limited.host.sim.advance(10);
    EXPECT_EQ(limited.server.requestCount(), 0u);
    EXPECT_EQ(limited.token(), std::nullopt);

    TokenWorld off(Dictionary{});
    auto dispenser = off.start();
    off.host.sim.advance(10);
    EXPECT_EQ(off.server.requestCount(), 0u);
    EXPECT_EQ(off.token(), std::nullopt);
    off.host.device.run([&] { EXPECT_EQ(dispenser->refreshTimer(), nullptr); });
}

TEST(TokenDispenserTest, TheCacheOutlivesTheProcessAndHostileArchivesGiveAnEmptyOne) {
    TokenWorld world;
    world.answerWith({"{\"access_token\":\"kept\",\"expires_in\":1000}"});
    world.start();
    ASSERT_TRUE(world.waitForRequests(1));
    world.host.device.relaunch();
    // With the feature off the relaunched process cannot fetch a token, so whatever the cache
    // holds must come from storage.
    world.host.device.run([&] { NSUserDefaults::standardUserDefaults()->setBool(false, "/vozodo/ads/enable_signed_in_ads"); });
    world.start();
    auto entry = world.entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->token(), "kept");
    double min = 0;
    world.host.device.run([&] { min = GADTokenDispenser::sharedInstance()->minLifespan(); });
    // The minimum is back as well: 1000, from the restored entry, not the 3600 used when no
    // lifespan is known.
    EXPECT_EQ(min, 1000);

    auto archive = [](Value root) { return Value(*NSKeyedArchiver::archivedDataWithRootObject(root)); };
    // Builds entries that differ just in token and lifespan, so a rejected one is rejected for the
    // value its case names.
    auto entryWith = [](std::optional<std::string> token, double lifespan) {
        auto e = std::make_shared<GADTokenCacheEntry>();
        e->setToken(std::move(token));
        e->setExpiration(Date{1e9});
        e->setLifespanInSeconds(lifespan);
        return e;
    };
    auto user = std::make_shared<GADSignedInUser>("https://issuer.test", "user-1", "client-1", "refresh-1");
    // Keyed by a user equal to the one entry looks up, so an archive wrongly accepted would be
    // found by the check below.
    auto oneEntry = [&](std::shared_ptr<GADTokenCacheEntry> e) {
        auto d = std::make_shared<NSObjectKeyDictionary>();
        d->setObjectForKey(Value(e), Value(user));
        return d;
    };
    // The cases go from outside in: bytes that are no archive, a value that is no data, an archive
    // with the wrong root, entries with unusable fields, and a dictionary with a user where an
    // entry belongs and a string where the user belongs.
    std::vector<std::pair<const char*, std::function<Value()>>> hostile{
        {"garbage", [] { return Value(Data{1, 2, 3}); }},
        {"not data", [] { return Value("text"); }},
        {"a plain dictionary", [&] { return archive(Value(Dictionary{{"k", "v"}})); }},
        {"no token", [&] { return archive(Value(oneEntry(entryWith(std::nullopt, 100)))); }},
        {"endless life", [&] { return archive(Value(oneEntry(entryWith("t", INFINITY)))); }},
        {"negative life", [&] { return archive(Value(oneEntry(entryWith("t", -1)))); }},
        {"a foreign class", [&] {
             auto d = std::make_shared<NSObjectKeyDictionary>();
             d->setObjectForKey(Value(std::make_shared<GADSignedInUser>("i", "u", "a", "r")), Value("string key"));
             return archive(Value(d));
         }},
    };
    for (const auto& c : hostile) {
        SCOPED_TRACE(c.first);
        // The feature is off here too, so no fetch can fill the cache and hide a bad restore.
        TokenWorld w(Dictionary{});
        const Value stored = c.second();
        // Stored before start, because the dispenser has to find it when it is first made.
        w.host.device.run([&] { NSUserDefaults::standardUserDefaults()->setObject(stored, kGADSignedInTokensKey); });
        w.start();
        EXPECT_EQ(w.entry(), nullptr);
        w.host.device.run([&] { EXPECT_EQ(GADTokenDispenser::sharedInstance()->refreshTimer(), nullptr); });
    }
}

}  // namespace
