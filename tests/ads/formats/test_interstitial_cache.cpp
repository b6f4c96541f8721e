/*
 * Checks the interstitial cache, which keeps one pool of preloaded ads per kind of request. Each
 * test drives an InterstitialCacheHost: it writes settings, picks how the ad server answers, takes
 * entries for requests, then lets simulated time run before looking at pools, slots and fetch
 * counts. Filling happens on that simulated time, so what a take returns and what the pool later
 * holds are checked as separate steps. Relaunching the host carries the stored kinds and settings
 * into a new process, which is how persistence is covered. The remaining tests pin down how keys
 * are built, how settings are bounded and which stored archives are accepted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ads/foundation/GADSignedInUser.h"
#include "ads/mediation/GADExtras.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/uikit/UIApplication.h"
#include "tests/ads/formats/InterstitialCacheHost.h"

namespace {

using adstest::InterstitialCacheHost;
using Kind = AdServer::PageAnswer::Kind;
using Words = std::vector<std::string>;
namespace settings = GADInterstitialCacheSettings;

// Builds a request whose only content is a GADExtras object carrying the parameters, for the tests
// where extras decide the key or must survive archiving.
std::shared_ptr<GADRequest> cacheRequestWithExtras(Dictionary parameters) {
    auto request = GADRequest::request();
    auto extras = std::make_shared<GADExtras>();
    extras->setAdditionalParameters(std::move(parameters));
    request->registerAdNetworkExtras(extras);
    return request;
}

TEST(InterstitialCache, PoolContentsAfterEachAccess) {
    InterstitialCacheHost host;
    // The page never answers: entries stay loading, so each step shows what
    // the accesses alone did.
    host.answer(Kind::Silence);
    auto request = host.kind("a");

    // The first interstitial of a kind gets nothing; its pool fills to the
    // default depth, one entry after the other.
    EXPECT_EQ(host.take(request), nullptr);
    // Still empty straight after the access: the fill is deferred and makes its entries only once
    // the simulator runs.
    EXPECT_EQ(host.contents(request), Words{});
    host.sim.runUntilIdle();
    ASSERT_EQ(host.contents(request), (Words{"loading", "loading"}));
    // Holding the shared pointers keeps both entries alive, so the identity checks below cannot be
    // fooled by a new entry reusing a freed address.
    const auto before = host.entries(request);

    // The second gets the older entry, still loading; a replacement follows.
    auto taken = host.take(request);
    ASSERT_EQ(taken, before[0]);
    EXPECT_TRUE(taken->handedOut());
    // The taken entry leaves the pool at once, while its replacement waits for the simulator;
    // until then only the younger entry is left.
    EXPECT_EQ(host.entries(request), decltype(before){before[1]});
    host.sim.runUntilIdle();
    const auto after = host.entries(request);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[1]);
    // The replacement is a new entry at the back. The one handed out never returns to the pool.
    EXPECT_NE(after[1], before[0]);
    // One kind, accessed twice.
    EXPECT_EQ(host.cache()->recentlyAccessedRequestKeys(), std::vector<Value>{host.key(request)});
}

TEST(InterstitialCache, ALoadedEntryIsHandedOutAndItsSlotBelongsToTheTaker) {
    InterstitialCacheHost host;
    auto request = host.kind("a");
    // This take returns nothing useful. It is needed because the first access to a kind is what
    // creates the pool and starts its fill.
    host.take(request);
    ASSERT_TRUE(host.settleEntries({request}));
    EXPECT_EQ(host.contents(request), (Words{"loaded", "loaded"}));
    // One fetch per entry: the default depth of 2 gives 2.
    EXPECT_EQ(host.adFetches(), 2u);

    auto entry = host.take(request);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->loaded());
    auto taken = entry->slot();
    // After the take, the front of the pool is the second entry. Its slot is held here so that its
    // state can still be read once the pool is gone.
    auto kept = host.entries(request).front()->slot();
    host.run([&] {
        EXPECT_EQ(taken->state(), 6);
        EXPECT_EQ(taken->slotDelegate()->slotOwnerAdType(), 0);
    });
    // The taker keeps the slot and lets the entry go: the slot stays as it is.
    host.run([&] { entry.reset(); });
    host.sim.runUntilIdle();
    EXPECT_EQ(host.slotState(taken), 6);
    // An entry that goes with its pool cancels its own slot.
    host.set(settings::kMaxPoolsKey, Value(0));
    host.take(host.kind("b"));
    host.sim.runUntilIdle();
    EXPECT_EQ(host.pool(request), nullptr);
    EXPECT_EQ(host.slotState(kept), 8);
    EXPECT_EQ(host.slotState(taken), 6);
}

TEST(InterstitialCache, KeysTellKindsApartByTheSchemaFields) {
    // One row: the settings to write first, a factory for the request, and the field dictionary
    // expected as the second element of the key.
    struct Case {
        const char* name;
        Dictionary settings;
        std::function<std::shared_ptr<GADRequest>()> make;
        std::optional<Dictionary> fields;  // nothing: no key
    };
    // Returns a factory rather than a request, so the request is made inside the host's run after
    // the row's settings are in place. The captures are copies because the parameters end with
    // this call.
    auto targeted = [](Dictionary targeting, Array keywords) {
        return [=] {
            auto r = GADRequest::request();
            // Empty arguments are not set at all, so these rows test a field that is absent, not
            // one that is present and empty.
            if (!targeting.empty()) r->setCustomTargeting(targeting);
            if (!keywords.empty()) r->setKeywords(keywords);
            return r;
        };
    };
    const Dictionary customOnly{{settings::kSchemaKey, Array{"customTargeting"}}};
    const std::vector<Case> cases{
        {"keywords do not count", customOnly, targeted({{"k", "1"}}, {"x", "y"}),
         Dictionary{{"customTargeting", Dictionary{{"k", "1"}}}}},
        {"no targeting: an empty dictionary", customOnly, targeted({}, {"x"}), Dictionary{}},
        {"keywords in the schema",
         {{settings::kSchemaKey, Array{"keywords", "customTargeting"}}},
         targeted({{"k", "1"}}, {"x"}),
         Dictionary{{"keywords", Array{"x"}}, {"customTargeting", Dictionary{{"k", "1"}}}}},
        {"a null-mapped field never counts",
         {{settings::kSchemaKey, Array{"networkExtras", "requestPackage", "customTargeting"}}},
         [] {
             auto r = cacheRequestWithExtras({{"color", "red"}});
             r->setCustomTargeting(Dictionary{{"k", "1"}});
             return r;
         },
         Dictionary{{"customTargeting", Dictionary{{"k", "1"}}}}},
        {"the extras under the default map",
         {{settings::kSchemaKey, Array{"extras"}}},
         [] { return cacheRequestWithExtras({{"color", "red"}}); },
         Dictionary{{"extras", Dictionary{{"color", "red"}}}}},
        {"a server map replaces the defaults whole",
         {{settings::kSchemaKey, Array{"keywords", "customTargeting", "kw"}},
          {settings::kFieldNamesKey, Dictionary{{"customTargeting", "kw"}}}},
         targeted({{"k", "1"}}, {"x"}),
         // customTargeting reads "kw"; keywords, unmapped, reads "keywords"
         // (absent); "kw" reads itself.
         Dictionary{{"customTargeting", Array{"x"}}, {"kw", Array{"x"}}}},
        {"an object extra is left out",
         {{settings::kSchemaKey, Array{"extras"}}},
         [] { return cacheRequestWithExtras({{"color", "red"}, {"delegate", Value(std::make_shared<NSObject>())}}); },
         Dictionary{{"extras", Dictionary{{"color", "red"}}}}},
        {"a ready ad in the extras: not cacheable", {}, [] { return cacheRequestWithExtras({{"_ad", Dictionary{}}}); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterstitialCacheHost host;
        // The settings must be written before the key is made, since schema and field names are
        // read from them.
        for (const auto& [k, v] : c.settings) host.set(k.c_str(), v);
        host.run([&] {
            auto key = GADInterstitialCacheKey(c.make(), std::string("unit"));
            // The assertion leaves only this lambda, not the test. It also makes the `if` below
            // cover just the rows that expect a key.
            ASSERT_EQ(key.has_value(), c.fields.has_value());
            if (key) {
                // A key is a two-element array: the ad unit, then the fields the schema picked.
                // The same fields under another ad unit would be another kind.
                EXPECT_EQ(*key, Value(Array{Value("unit"), Value(*c.fields)}));
            }
        });
    }

    // With the default schema: keywords share a pool, targeting does not; no
    // request or no ad unit gives no key.
    InterstitialCacheHost host;
    // A new host without overrides, so the default schema applies: customTargeting, extras and
    // networkType. Keywords are not in it, hence the equal keys.
    host.run([] {
        auto plain = GADRequest::request();
        auto keyworded = GADRequest::request();
        keyworded->setKeywords(Array{"shoes"});
        auto targeted = GADRequest::request();
        targeted->setCustomTargeting(Dictionary{{"kind", "a"}});
        const std::optional<std::string> unit("unit");
        EXPECT_EQ(GADInterstitialCacheKey(plain, unit), GADInterstitialCacheKey(keyworded, unit));
        EXPECT_NE(GADInterstitialCacheKey(plain, unit), GADInterstitialCacheKey(targeted, unit));
        EXPECT_FALSE(GADInterstitialCacheKey(nullptr, unit));
        EXPECT_FALSE(GADInterstitialCacheKey(plain, std::nullopt));
        EXPECT_FALSE(GADInterstitialCacheKey(plain, std::string()));
    });
    // A request without a key gets nothing and changes nothing.
    auto cache = host.cache();
    host.run([&] { EXPECT_FALSE(cache->cacheEntryForRequestAdUnitID(GADRequest::request(), std::nullopt)); });
    host.sim.runUntilIdle();
    EXPECT_TRUE(cache->recentlyAccessedRequestKeys().empty());
    // The preload list must stay unwritten too, or a request without a key would leave a trace for
    // the next launch.
    host.run([] {
        EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(settings::kRequestsToPreloadKey).isNull());
    });
}

TEST(InterstitialCache, TheLeastRecentlyUsedKindGoesBeyondTheMostPools) {
    InterstitialCacheHost host;
    host.answer(Kind::Silence);
    // With one entry per pool, each kind has exactly one slot to follow.
    host.set(settings::kMaxPoolDepthKey, Value(1));
    auto a = host.kind("a"), b = host.kind("b"),
         c = host.kind("c"), d = host.kind("d");
    // Three kinds fill the default limit of 3 pools without dropping any.
    for (const auto& r : {a, b, c}) host.take(r);
    host.sim.runUntilIdle();
    // Taken while "a" still has a pool; after the drop there is no entry left to ask for its slot.
    auto aSlot = host.entries(a).at(0)->slot();
    auto cache = host.cache();
    EXPECT_EQ(cache->recentlyAccessedRequestKeys(), (std::vector<Value>{host.key(a), host.key(b), host.key(c)}));
    // With [a, b, c] full, "d" pushes out "a" and gives [b, c, d]. Taking "b" again then moves it
    // to the end: [c, d, b]. A repeated access reorders and drops nothing.
    host.take(d);
    host.take(b);
    host.sim.runUntilIdle();
    EXPECT_EQ(cache->recentlyAccessedRequestKeys(), (std::vector<Value>{host.key(c), host.key(d), host.key(b)}));
    EXPECT_EQ(host.pool(a), nullptr);
    EXPECT_EQ(host.slotState(aSlot), 8);
    for (const auto& r : {b, c, d}) EXPECT_EQ(host.contents(r), Words{"loading"});
}

TEST(InterstitialCache, EntriesExpireAfterTheirLifetimeUnlessItIsZero) {
    // The default lifetime is 1200, and 0 turns expiry off. Both runs advance the clock by the
    // same amounts, so only the setting can explain the difference.
    for (double lifetime : {settings::kDefaultTimeLimit, 0.0}) {
        SCOPED_TRACE(lifetime);
        InterstitialCacheHost host;
        if (lifetime == 0) host.set(settings::kTimeLimitKey, Value("0"));
        auto request = host.kind("a");
        host.take(request);
        ASSERT_TRUE(host.settleEntries({request}));
        // Held weakly here: the pool alone keeps its entries.
        std::vector<std::weak_ptr<GADInterstitialCacheEntry>> first;
        for (const auto& e : host.entries(request)) first.push_back(e);
        // Holds the slot but not the entry. The locked pointer is a temporary, so the entry can
        // still expire while its slot's state stays readable.
        const auto firstSlot = first[0].lock()->slot();
        // 1100 is short of 1200, so the first entries must still be there. The further 200 makes
        // 1300 and passes the limit.
        host.sim.advance(1100);
        EXPECT_EQ(host.entries(request).front(), first[0].lock());
        host.sim.advance(200);
        ASSERT_TRUE(host.settleEntries({request}));
        if (lifetime > 0) {
            // Both gone, their slots cancelled, and fresh entries loaded.
            EXPECT_TRUE(first[0].expired() && first[1].expired());
            EXPECT_EQ(host.slotState(firstSlot), 8);
            // Two fetches for the first entries and two for their replacements. With a lifetime of
            // 0 the count stays at the first 2.
            EXPECT_EQ(host.adFetches(), 4u);
        } else {
            EXPECT_EQ(host.entries(request).front(), first[0].lock());
            EXPECT_EQ(host.entries(request).back(), first[1].lock());
            EXPECT_EQ(host.adFetches(), 2u);
        }
    }
}

TEST(InterstitialCache, FailedEntriesAreStillHandedOut) {
    struct Case {
        const char* name;
        LoopbackResponse response;
        long code;
    };
    LoopbackResponse landscape = AdServer::standardAd();
    landscape.headers.push_back({"X-Zize-Orientation", "landscape"});
    LoopbackResponse mediation = AdServer::standardAd(R"({"ad_networks":[]})");
    // Replaces the headers whole instead of adding to them, unlike the landscape response above,
    // which keeps the standard ones.
    mediation.headers = {{"Content-Type", "application/json"}, {"X-Zize-Mediation", "1"}};
    const std::vector<Case> cases{
        // The application here supports portrait only.
        {"orientations the application lacks", landscape, 13},
        // The entry is the ad's mediation delegate; a response without
        // networks runs the waterfall dry at once.
        {"a mediation response", mediation, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterstitialCacheHost host;
        // The supported orientations must be in place before the take starts any load, since the
        // landscape case fails by comparison with them.
        host.run([] {
            NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value(Array{Value("UIInterfaceOrientationPortrait")}),
                                                                 "UISupportedInterfaceOrientations");
        });
        host.serve(c.response);
        auto request = host.kind("a");
        host.take(request);
        ASSERT_TRUE(host.settleEntries({request}));
        const std::string failed = "failed " + std::to_string(c.code);
        // A failed entry is labelled with its error code, for example "failed 13". Both entries
        // stay in the pool; failing does not remove them.
        EXPECT_EQ(host.contents(request), (Words{failed, failed}));
        auto entry = host.take(request);
        ASSERT_TRUE(entry);
        // Taking does not filter out failures, so whoever receives an entry has to look at its
        // error or loaded state before using the ad.
        EXPECT_EQ(entry->error()->code, c.code);
        EXPECT_FALSE(entry->loaded());
        EXPECT_EQ(host.slotState(entry->slot()), 7);
    }
}

// Accesses `names` in order, then starts the next process.
void accessThenRelaunch(InterstitialCacheHost& host, const std::vector<std::string>& names) {
    // The order of the names matters: it becomes the recency order that is stored and later
    // restored.
    for (const auto& n : names) host.take(host.kind(n));
    host.relaunch();
}

TEST(InterstitialCache, ARelaunchPreloadsEveryStoredKindUntilTheFirstAccessTrimsThem) {
    InterstitialCacheHost host;
    host.answer(Kind::Silence);
    host.set(settings::kMaxPoolDepthKey, Value(1));
    // "a" was dropped from the live pools, but it was seen in this launch.
    accessThenRelaunch(host, {"a", "b", "c", "d"});
    // Keys are plain values built from the ad unit and fields, so ones computed after the relaunch
    // can be compared with those restored from storage.
    std::vector<Value> keys;
    for (const char* n : {"a", "b", "c", "d"}) keys.push_back(host.key(host.kind(n)));
    // All four are back although the default limit is 3: restoring does not apply the limit.
    EXPECT_EQ(host.cache()->recentlyAccessedRequestKeys(), keys);
    host.sim.runUntilIdle();
    for (const char* n : {"a", "b", "c", "d"}) {
        SCOPED_TRACE(n);
        auto pool = host.pool(host.kind(n));
        ASSERT_TRUE(pool);
        // Rebuilt from the stored parameters.
        EXPECT_EQ(pool->request()->customTargeting(), (Dictionary{{"kind", Value(n)}}));
        EXPECT_EQ(pool->adUnitID(), "unit");
        EXPECT_EQ(host.contents(host.kind(n)), Words{"loading"});
    }
    // The restored entries are ready for the first interstitial of a kind.
    EXPECT_TRUE(host.take(host.kind("b")));
    // The restored order is [a, b, c, d]. Taking "b" makes it [a, c, d, b], and trimming to 3
    // drops "a", which leaves [c, d, b].
    EXPECT_EQ(host.cache()->recentlyAccessedRequestKeys(), (std::vector<Value>{keys[2], keys[3], keys[1]}));

    // This launch saw only "b": the next one restores only it.
    host.relaunch();
    EXPECT_EQ(host.cache()->recentlyAccessedRequestKeys(), std::vector<Value>{keys[1]});
}

TEST(InterstitialCache, AtMostTenKindsAreStoredTheMostRecentlyAccessed) {
    InterstitialCacheHost host;
    host.answer(Kind::Silence);
    // Depth 0 keeps the pools empty, so no ads are loaded and only the stored list of kinds is
    // under test.
    host.set(settings::kMaxPoolDepthKey, Value(0));
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("k" + std::to_string(i));
    // "k0" again last: accessed most recently, it stays.
    names.push_back("k0");
    // Far more kinds are stored than the 3 live pools allow, so the stored list has its own limit.
    accessThenRelaunch(host, names);
    // Ordered by last access, the 12 kinds are k1 to k11 and then k0. Keeping the last ten drops
    // k1 and k2.
    std::vector<Value> expected;
    for (const char* n : {"k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "k11", "k0"})
        expected.push_back(host.key(host.kind(n)));
    EXPECT_EQ(host.cache()->recentlyAccessedRequestKeys(), expected);
}

TEST(InterstitialCache, ParametersThatCannotBeArchivedAreLeftOut) {
    InterstitialCacheHost host;
    host.answer(Kind::Silence);
    host.set(settings::kMaxPoolDepthKey, Value(0));
    // Puts the extras into the key as well, so the object among them has to be left out of both
    // the key and the stored parameters.
    host.set(settings::kSchemaKey, Value(Array{"extras"}));
    host.run([&] {
        auto request = cacheRequestWithExtras({{"color", "red"}, {"delegate", Value(std::make_shared<NSObject>())}});
        EXPECT_FALSE(GADInterstitialCache::sharedInstance()->cacheEntryForRequestAdUnitID(request, "unit"));
    });
    host.relaunch();
    // Fetched after the relaunch, so the checks below see the restored pools and not the ones made
    // by the access above.
    auto cache = host.cache();
    ASSERT_EQ(cache->recentlyAccessedRequestKeys().size(), 1u);
    auto pool = cache->poolForKey(cache->recentlyAccessedRequestKeys()[0]);
    ASSERT_TRUE(pool);
    host.run([&] {
        // Only the object is lost. One value that cannot be archived costs neither the other
        // extras nor the kind itself.
        EXPECT_EQ(pool->request()->networkExtrasAdditionalParameters(), (Dictionary{{"color", "red"}}));
    });
}

TEST(InterstitialCache, HostileArchivesRestoreOnlyWellFormedKinds) {
    // A well-formed key with no fields: a non-empty ad unit followed by a dictionary, and nothing
    // else.
    const Value good(Array{Value("unit"), Value(Dictionary{})});
    // Archives a dictionary from key to request parameters, the layout of the stored list. The
    // keys are arrays, which the string-keyed Dictionary cannot hold. Note the argument order: the
    // object comes first, then its key.
    auto objectKeys = [](std::vector<std::pair<Value, Value>> entries) {
        auto d = std::make_shared<NSObjectKeyDictionary>();
        for (auto& [k, v] : entries) d->setObjectForKey(v, k);
        return *NSKeyedArchiver::archivedDataWithRootObject(Value(d));
    };
    // `stored` goes under the preload setting as it is, and `restored` lists the keys that must
    // come back, in order.
    struct Case {
        const char* name;
        Value stored;
        std::vector<Value> restored;
    };
    const Data valid = objectKeys({{good, Dictionary{}}});
    Data truncated(valid.begin(), valid.begin() + static_cast<long>(valid.size() / 2));
    Data flipped = valid;
    // Changes every seventh byte from the ninth on. The first eight stay intact, so the data still
    // starts like a valid archive and the damage lies further in.
    for (std::size_t i = 8; i < flipped.size(); i += 7) flipped[i] ^= 0x5a;
    // Damage to the archive as a whole, or a root that is not keyed by arrays, restores nothing.
    // Malformed entries are dropped one by one: in the last row six are rejected, for a wrong
    // element count, type or empty ad unit, or for parameters that are not a dictionary, and the
    // good one beside them survives.
    const std::vector<Case> cases{
        {"valid", Value(valid), {good}},
        {"not data", Value("archive"), {}},
        {"random bytes", Value(Data{1, 2, 3, 4, 5}), {}},
        {"truncated", Value(truncated), {}},
        {"bytes flipped", Value(flipped), {}},
        {"a plain dictionary", Value(*NSKeyedArchiver::archivedDataWithRootObject(Value(Dictionary{{"a", 1}}))), {}},
        {"a list", Value(*NSKeyedArchiver::archivedDataWithRootObject(Value(Array{good}))), {}},
        // A class the process could decode, but no property-list class.
        {"an object in the parameters",
         Value(objectKeys(
             {{good, Dictionary{{"user", Value(std::make_shared<GADSignedInUser>("i", "u", "a", "r"))}}}})),
         {}},
        {"keys and parameters of the wrong shape beside a good one",
         Value(objectKeys({{Value(Array{Value("unit")}), Dictionary{}},
                           {Value(Array{Value(1), Value(Dictionary{})}), Dictionary{}},
                           {Value(Array{Value(""), Value(Dictionary{})}), Dictionary{}},
                           {Value(Array{Value("unit"), Value("x")}), Dictionary{}},
                           {Value(Array{Value("u2"), Value(Dictionary{}), Value(3)}), Dictionary{}},
                           {Value(Array{Value("u3"), Value(Dictionary{})}), Value("not parameters")},
                           {good, Dictionary{{"kw", Array{"x"}}}}})),
         {good}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterstitialCacheHost host;
        host.set(settings::kMaxPoolDepthKey, Value(0));
        // Written straight into the settings before the relaunch, because the new process reads
        // the list as it starts.
        host.set(settings::kRequestsToPreloadKey, c.stored);
        host.relaunch();
        auto cache = host.cache();
        // Exact equality also proves that no malformed key slipped in beside the good one.
        EXPECT_EQ(cache->recentlyAccessedRequestKeys(), c.restored);
        for (const auto& k : c.restored) EXPECT_TRUE(cache->poolForKey(k));
    }
}

TEST(InterstitialCache, SettingsReadBoundedWhateverIsStored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The same stored value is written under all three settings, so a row shows how each bounds
    // it: pools at most 10, depth at most 5, lifetime at most 86400.
    struct Case {
        Value stored;
        long pools, depth;
        double lifetime;
    };
    // The number 7 fits the pools and the lifetime but is cut to 5 for the depth. A negative count
    // falls back to the defaults 3 and 2, while a negative lifetime is kept. Text is read up to
    // its first non-numeric part, so "12 apples" counts as 12 and gives 10, 5 and 12. NaN, arrays
    // and text without a number read as absent.
    const std::vector<Case> cases{
        {Value(), 3, 2, 1200},
        {Value("4"), 4, 4, 4},
        {Value(7), 7, 5, 7},
        {Value("0"), 0, 0, 0},
        {Value(-1), 3, 2, -1},
        {Value("-3"), 3, 2, -3},
        {Value(1000000), 10, 5, 86400},
        {Value("1e300"), 10, 5, 86400},
        {Value(inf), 10, 5, 86400},
        {Value(nan), 3, 2, 1200},
        {Value("no number"), 3, 2, 1200},
        {Value("12 apples"), 10, 5, 12},
        {Value(Array{Value(4)}), 3, 2, 1200},
    };
    // One host serves all rows, since each row overwrites all three settings.
    InterstitialCacheHost host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.description());
        for (const char* key : {settings::kMaxPoolsKey, settings::kMaxPoolDepthKey, settings::kTimeLimitKey})
            host.set(key, c.stored);
        host.run([&] {
            EXPECT_EQ(settings::maxPools(), c.pools);
            EXPECT_EQ(settings::maxPoolDepth(), c.depth);
            EXPECT_EQ(settings::timeLimit(), c.lifetime);
        });
    }
    // Schema and map: the wrong kind reads as absent; entries that are not
    // strings are skipped.
    host.run([] {
        auto defaults = NSUserDefaults::standardUserDefaults();
        // A comma-separated string is not split: it is no array, so the default schema comes back,
        // including networkType, which the string does not name.
        defaults->setObject(Value("customTargeting,extras"), settings::kSchemaKey);
        defaults->setObject(Value(Array{Value("x")}), settings::kFieldNamesKey);
        EXPECT_EQ(settings::schema(), (Array{"customTargeting", "extras", "networkType"}));
        EXPECT_EQ(settings::fieldNames().size(), 17u);
        // The default map holds networkExtras with a null value. It is present but mapped to
        // nothing, which keeps that field out of keys even when the schema lists it.
        EXPECT_TRUE(settings::fieldNames().at("networkExtras").isNull());
        // Of [1, "kw", {}] only "kw" is a string, so the schema shrinks to that one field and does
        // not fall back to the defaults.
        defaults->setObject(Value(Array{Value(1), Value("kw"), Value(Dictionary{})}), settings::kSchemaKey);
        defaults->setObject(Value(Dictionary{{"a", 5}, {"b", "x"}, {"c", Array{}}}), settings::kFieldNamesKey);
        EXPECT_EQ(settings::schema(), Array{"kw"});
        // Only "b" maps to a string. The 17 default names are not merged in.
        EXPECT_EQ(settings::fieldNames(), (Dictionary{{"b", "x"}}));
    });
}

TEST(InterstitialCache, PoolsStayWithinTheCapsWhateverTheSettingsSay) {
    InterstitialCacheHost host;
    host.answer(Kind::Silence);
    // "1000" is cut to a depth of 5 and 1e12 to 10 pools, so the checks below see the caps and not
    // the settings.
    host.set(settings::kMaxPoolDepthKey, Value("1000"));
    host.set(settings::kMaxPoolsKey, Value(1e12));
    std::vector<std::shared_ptr<GADRequest>> kinds;
    for (int i = 0; i < 12; ++i) kinds.push_back(host.kind("k" + std::to_string(i)));
    for (const auto& k : kinds) host.take(k);
    host.sim.runUntilIdle();
    EXPECT_EQ(host.cache()->recentlyAccessedRequestKeys().size(), 10u);
    // Twelve kinds against ten pools drop the two oldest, k0 and k1. Checking k1, the later of the
    // two, shows that the cut falls in the right place.
    EXPECT_EQ(host.pool(kinds[1]), nullptr);
    EXPECT_EQ(host.contents(kinds[11]).size(), 5u);
}

TEST(InterstitialCache, FillsInFlightMakeNothingForADroppedPool) {
    InterstitialCacheHost host;
    host.set(settings::kMaxPoolsKey, Value(1));
    auto a = host.kind("a"), b = host.kind("b");
    // "b" drops "a" before the first fill of "a" has run.
    host.take(a);
    // No simulated time passes between the two takes, so the fill for "a" is still pending when
    // its pool goes.
    host.take(b);
    ASSERT_TRUE(host.settleEntries({b}));
    // Gives a leftover fill of "a" time to run, so that a late fetch would show in the count
    // below.
    host.sim.advance(30);
    EXPECT_EQ(host.pool(a), nullptr);
    // Only the live pool's two entries fetched an ad.
    EXPECT_EQ(host.adFetches(), 2u);
}

TEST(InterstitialCache, AnEntryMadeInTheBackgroundIsDroppedAndFillingStartsAgainAtTheNextAccess) {
    InterstitialCacheHost host;
    auto request = host.kind("a");
    host.run([] {
        GADApplication::sharedInstance()->setAppFinishedLaunching(true);
        UIApplication::sharedApplication()->simulateEnterBackground();
    });
    EXPECT_EQ(host.take(request), nullptr);
    host.sim.runUntilIdle();
    // Its slot refused the load without a word: handed out, it would never end.
    EXPECT_EQ(host.contents(request), Words{});
    // The second access would receive an entry if the pool had kept one. It gets nothing, but it
    // does start another fill, which ends the same way in the background.
    EXPECT_EQ(host.take(request), nullptr);
    host.sim.runUntilIdle();
    EXPECT_EQ(host.contents(request), Words{});

    host.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); });
    // The pool is still empty, so this take returns nothing either. It is the access that starts
    // the fill which now succeeds.
    EXPECT_EQ(host.take(request), nullptr);
    ASSERT_TRUE(host.settleEntries({request}));
    EXPECT_EQ(host.contents(request), (Words{"loaded", "loaded"}));
}

}  // namespace
