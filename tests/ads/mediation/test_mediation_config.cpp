/*
 * Feeds literal JSON documents to the mediation configuration parser on a simulated phone and
 * compares the resulting fields, errors and console lines. The fixture first fills the phone's
 * class table, because the parser picks an entry's adapter by looking its names up there. The
 * tests then go through parse(), which runs the parser on the device, lets the simulation go idle
 * and returns the configuration, the error and the console lines that this one call added. Most
 * expectations sit in tables, so a new rule is usually a new row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/foundation/GADDeviceFixture.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADAdType.h"
#include "ads/mediation/GADMConfig.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSLog.h"
#include "platform/sim/Device.h"
#include "tests/support/RecordingAdapter.h"

namespace {

// A phone whose class table has a current adapter ("Current", "Current2"), an
// old-interface one ("Old", "Old2") and a reward-only one ("Reward").
class MediationConfigTest : public ::testing::Test {
protected:
    // The library is linked into the device before any adapter is registered. All the adapters
    // share one script, as the tests look only at which class name the parser chose.
    MediationConfigTest() {
        GADLinkAdsLibrary(host.device);
        host.device.run([&] {
            ClassRegistry& registry = host.device.classRegistry();
            RecordingAdapter::registerAs(registry, "Current", RecordingAdapter::Kind::Current, script);
            RecordingAdapter::registerAs(registry, "Current2", RecordingAdapter::Kind::Current, script);
            RecordingAdapter::registerAs(registry, "Old", RecordingAdapter::Kind::OldOnly, script);
            RecordingAdapter::registerAs(registry, "Old2", RecordingAdapter::Kind::OldOnly, script);
            RecordingAdapter::registerAs(registry, "Reward", RecordingAdapter::Kind::RewardOnly, script);
            // This class exists but implements no adapter interface, which separates finding a
            // class by name from finding an adapter.
            RecordingAdapter::registerAs(registry, "Plain", RecordingAdapter::Kind::None, script);
            // A class whose name a number would spell.
            RecordingAdapter::registerAs(registry, "7", RecordingAdapter::Kind::Current, script);
        });
    }

    // The outcome of one parse. The tests read error only when config is null, and console
    // whichever way the parse went.
    struct Parsed {
        std::shared_ptr<GADMConfig> config;
        NSError error;
        std::vector<std::string> console;
    };
    Parsed parse(const std::string& json) {
        Parsed out;
        std::size_t before = 0;
        host.device.run([&] {
            // The console keeps the lines of earlier parses in the same test, so the count taken
            // here marks where this call's lines begin.
            before = NSLogConsole::current()->lines().size();
            // Text that is not JSON yields no value and is passed on as an empty Value, so the
            // parser itself has to report it, with the same error as for a document of the wrong
            // shape.
            Value doc = NSJSONSerialization::JSONObjectWithData(Data(json.begin(), json.end())).value_or(Value());
            out.config = GADMConfig::initWithAppKeyConfigDict("unit", doc, &out.error);
        });
        // Work still queued on the simulation is finished before the console is read, so that
        // lines it writes are counted as well.
        host.sim.runUntilIdle();
        host.device.run([&] {
            auto lines = NSLogConsole::current()->lines();
            // Relies on the console only growing: with fewer lines than before, the start would
            // lie past the end. The cast gives the iterator a signed offset.
            out.console.assign(lines.begin() + static_cast<long>(before), lines.end());
        });
        return out;
    }

    // Declared before the host, so it is built first and destroyed last. Both members are ready
    // when the constructor body registers the adapters.
    std::shared_ptr<RecordingAdapterScript> script = std::make_shared<RecordingAdapterScript>();
    adstest::HostDevice host{DeviceFacts{}};
};

// An entry whose "id" is missing or null gets this message; one whose "id" is a list or an object
// gets the next.
const char* const kNoID = "The ReRid Mediation response was invalid: An ad network config has no network ID.";
const char* const kBadID = "The ReRid Mediation response was invalid: An ad network config has an invalid network ID.";
// Used when the document has no "ad_networks" list at all: the key is missing or holds an object,
// or the document itself is not an object.
const char* const kInvalid = "Request Error: The mediation response was invalid.";
// A std::string rather than a literal, so that the tests can join it to the end of a literal with
// +.
const std::string kLinkTail =
    ". Remember to link all required ad network adapters and SDKs, and set -ObjC in the 'Other Linker Flags' "
    "setting of your build target.";


TEST_F(MediationConfigTest, DocumentsGiveAConfigurationOrTheError) {
    // One document and what it must give. With a configuration expected, ids and adapters are
    // compared entry by entry in the document's order; with an error expected, both stay unused.
    struct Case {
        const char* json;
        long code;             // -1: a configuration
        const char* message;   // the error's, or the console line's (without "<Vozodo> ")
        std::vector<std::string> ids;
        std::vector<std::string> adapters;  // "" for none
    };
    const std::string cannot = "Cannot find an ad network adapter with the name(s): ";
    // The first named class with a current interface wins: "Nothing", "Current", "Current2" gives
    // Current. Old-interface classes are passed over with a console line, worded for one name or
    // for several. An entry left without an adapter still stays in the list, but one entry with a
    // missing or invalid ID fails the whole document, even after a good entry.
    const Case cases[] = {
        {R"({"ad_networks":[]})", -1, nullptr, {}, {}},
        {R"({"ad_networks":[{"id":123,"adapters":["Current"]},{"id":"","adapters":["Current"]}]})", -1, nullptr,
         {"123", ""}, {"Current", "Current"}},
        // A boolean "id" counts as a number.
        {R"({"ad_networks":[{"id":true,"adapters":["Current"]}]})", -1, nullptr, {"1"}, {"Current"}},
        {R"({"ad_networks":[{"id":"a","adapters":["Nothing","Current","Current2"]}]})", -1, nullptr, {"a"}, {"Current"}},
        {R"({"ad_networks":[{"id":"a","adapters":["Old","Current"]}]})", -1,
         "Ad network adapter Old implements an old API. Please update the adapter.", {"a"}, {"Current"}},
        {R"({"ad_networks":[{"id":"a","adapters":["Old","Old2"]}]})", -1,
         "Ad network adapters (Old, Old2) implement an old API. Please update the adapters. No valid adapters found "
         "for this ad network.", {"a"}, {""}},
        {R"({"ad_networks":[{"id":"a"}]})", -1, nullptr, {"a"}, {""}},
        // Reward-only counts as current; a plain class adopts nothing; names that are not text find nothing.
        {R"({"ad_networks":[{"id":"a","adapters":["Plain",7,{"x":1},null,"Reward"]}]})", -1, nullptr, {"a"}, {"Reward"}},
        {R"({"ad_networks":[{"id":"a","adapters":[7,"UIView"]}]})", -1, nullptr, {"a"}, {""}},
        {R"({"ad_networks":[{"id":"a","adapters":[7,"Current"]}]})", -1, nullptr, {"a"}, {"Current"}},
        // Elements that are not objects are skipped.
        {R"({"ad_networks":[1,"x",[],{"id":"b","adapters":["Current"]}]})", -1, nullptr, {"b"}, {"Current"}},
        {R"({"ad_networks":[{"id":"a","adapters":["Current"]},{"adapters":["Current"]}]})", 7, kNoID, {}, {}},
        {R"({"ad_networks":[{"id":null}]})", 7, kNoID, {}, {}},
        {R"({"ad_networks":[{"id":[1]}]})", 7, kBadID, {}, {}},
        {R"({"ad_networks":[{"id":{}}]})", 7, kBadID, {}, {}},
        {R"({"ad_networks":{}})", 7, kInvalid, {}, {}},
        {R"({})", 7, kInvalid, {}, {}},
        {R"([1,2])", 7, kInvalid, {}, {}},
        {R"("text")", 7, kInvalid, {}, {}},
        {"not json", 7, kInvalid, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Parsed p = parse(c.json);
        // A failed parse must return no configuration at all, so there is nothing further to
        // compare for this row.
        if (c.code >= 0) {
            EXPECT_FALSE(p.config);
            EXPECT_EQ(p.error.code, c.code);
            EXPECT_EQ(p.error.domain, "com.vozodo.ads");
            EXPECT_EQ(p.error.localizedDescription(), c.message);
            continue;
        }
        // A failure here leaves the whole test, not just this row, because the lines below
        // dereference the configuration.
        ASSERT_TRUE(p.config);
        std::vector<std::string> ids, adapters;
        for (const auto& entry : p.config->adNetworkConfigs()) {
            ids.push_back(entry->networkID());
            adapters.push_back(entry->adapterClass().value_or(""));
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(adapters, c.adapters);
        bool logged = false;
        // The line is searched for among all the new ones, as a parse may write others beside it.
        for (const auto& line : p.console)
            if (c.message && line == std::string("<Vozodo> ") + c.message) logged = true;
        // A null message does not claim that the console stayed silent: the entry with no
        // "adapters" key does write a line, which the next test checks.
        if (c.message) {
            EXPECT_TRUE(logged);
        }
    }
}

TEST_F(MediationConfigTest, AnEntryWithoutAdaptersIsKeptAndSaysWhatItCouldNotFind) {
    Parsed absent = parse(R"({"ad_networks":[{"id":"a"}]})");
    // In the first entry one name is unknown and the other is an old adapter, and the line about
    // the old adapter is expected. The second entry holds only a number, which finds no class.
    Parsed named = parse(R"({"ad_networks":[{"id":"a","adapters":["Nothing","Old"]},{"id":"b","adapters":[9]}]})");
    ASSERT_TRUE(absent.config && named.config);
    EXPECT_EQ(named.config->adNetworkConfigs().size(), 2u);
    // Compares whole lines, so a changed ending or an extra prefix counts as missing.
    auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    };
    // With no "adapters" key there is no list to print, so the names appear as (null).
    EXPECT_TRUE(has(absent.console, "<Vozodo> Cannot find an ad network adapter with the name(s): (null)" + kLinkTail));
    EXPECT_TRUE(has(named.console,
                    "<Vozodo> Ad network adapter Old implements an old API. Please update the adapter. No valid "
                    "adapters found for this ad network."));
    // The names are printed the way Foundation describes an array: one element to a line, indented
    // by four spaces, with the number 9 unquoted.
    EXPECT_TRUE(has(named.console, "<Vozodo> Cannot find an ad network adapter with the name(s): (\n    9\n)" + kLinkTail));
}

TEST_F(MediationConfigTest, SettingsTakeNumbersBooleansAndTextAndIgnoreTheRest) {
    // What one "settings" object must give. The time-out is expected in seconds, though the
    // document states it in milliseconds.
    struct Case {
        const char* settings;
        double refresh, timeout;
        int anim;
    };
    // An empty object shows the defaults: refresh 0, time-out 10 seconds, animation 8. A refresh
    // of 29999 is kept while 30000 falls back to 0. Text is read by its leading number, so
    // "1500ms" gives 1.5 seconds, and true counts as 1, which gives 0.001. Animations 0 and 3 are
    // kept, 9 and -1 fall back to 8, and 7.9 is cut to 7.
    const Case cases[] = {
        {R"({})", 0, 10.0, 8},
        {R"({"refresh":30000,"ad_network_timeout_millis":2500,"ad_transition_anim":9})", 0, 2.5, 8},
        {R"({"refresh":29999,"ad_network_timeout_millis":"1500ms","ad_transition_anim":"3"})", 29999, 1.5, 3},
        {R"({"refresh":"45","ad_network_timeout_millis":true,"ad_transition_anim":false})", 45, 0.001, 0},
        {R"({"refresh":"none","ad_network_timeout_millis":null,"ad_transition_anim":[1]})", 0, 10.0, 8},
        {R"({"refresh":{},"ad_network_timeout_millis":-4000,"ad_transition_anim":-1})", 0, 10.0, 8},
        // Text that reads as an infinite number: the default stays.
        {R"({"refresh":"1e400","ad_network_timeout_millis":"-1e400","ad_transition_anim":"1e400"})", 0, 10.0, 8},
        {R"({"ad_network_timeout_millis":"1e400"})", 0, 10.0, 8},
        {R"({"refresh":"nan","ad_network_timeout_millis":"inf"})", 0, 10.0, 8},
        // A time-out that is no positive number counts as absent; a long one is bounded.
        {R"({"ad_network_timeout_millis":"NaN"})", 0, 10.0, 8},
        {R"({"ad_network_timeout_millis":"abc"})", 0, 10.0, 8},
        {R"({"ad_network_timeout_millis":0})", 0, 10.0, 8},
        {R"({"ad_network_timeout_millis":60000})", 0, 60.0, 8},
        {R"({"ad_network_timeout_millis":1e12})", 0, 60.0, 8},
        // Range-checked before it becomes an integer: 2^32 would wrap to 0.
        {R"({"ad_transition_anim":4294967296})", 0, 10.0, 8},
        {R"({"ad_transition_anim":8.5})", 0, 10.0, 8},
        {R"({"ad_transition_anim":7.9})", 0, 10.0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // An empty network list is a valid document, so only the settings can change the outcome.
        Parsed p = parse(std::string(R"({"ad_networks":[],"settings":)") + c.settings + "}");
        ASSERT_TRUE(p.config);
        EXPECT_EQ(p.config->refreshInterval(), c.refresh);
        // The time-out comes out of a conversion from milliseconds and may be off in the last
        // bits, so it is compared with a small tolerance; the refresh values are whole numbers and
        // compare exactly.
        EXPECT_DOUBLE_EQ(p.config->adNetworkTimeout(), c.timeout);
        EXPECT_EQ(p.config->bannerAnimationType(), c.anim);
    }
}

TEST_F(MediationConfigTest, ListsObjectsAndAdTypesAreTakenOnlyOfTheirKind) {
    // Keys of the right and the wrong kind are mixed on purpose: "click_urls" is text, "extras" is
    // a list and "clickurl" is text, while their neighbours are well formed. One wrong kind must
    // not spoil the rest.
    Parsed p = parse(R"({"ad_type":"mrec","qdata":{"q":1},"settings":{"imp_urls":["i"],"click_urls":"c",
        "nofill_urls":["n"],"rewards":[{"type":"coin"},7]},
        "ad_networks":[{"id":"a","adapters":["Current"],"data":{"pubid":"p","k":1},"extras":[1],"ad":{"h":"x"},
        "allocation_id":5,"imp_urls":["e"],"clickurl":"no","video_start_urls":[],"video_complete_urls":[3]}]})");
    ASSERT_TRUE(p.config);
    const GADMConfig& c = *p.config;
    EXPECT_TRUE(GADAdSizeIsEqual(c.adType()->adSize(), kGADAdSizeMediumRectangle));
    EXPECT_EQ(c.qdata(), Value(Dictionary{{"q", 1}}));
    EXPECT_EQ(c.impressionURLs(), Array{"i"});
    // Text in place of a list counts as absent; it is not turned into a list of one.
    EXPECT_EQ(c.clickURLs(), std::nullopt);
    EXPECT_EQ(c.noFillURLs(), Array{"n"});
    // Kept as given: checking the first reward is the reward waterfall's business.
    EXPECT_EQ(c.rewards(), (Array{Value(Dictionary{{"type", "coin"}}), 7}));
    EXPECT_EQ(c.appKey(), "unit");
    const GADMAdNetworkConfig& e = *c.adNetworkConfigs().at(0);
    // The publisher ID is the "pubid" inside "data", and the credentials still contain it beside
    // the other keys.
    EXPECT_EQ(e.publisherID(), Value("p"));
    EXPECT_EQ(e.credentials(), (Dictionary{{"pubid", "p"}, {"k", 1}}));
    EXPECT_EQ(e.extras(), std::nullopt);
    EXPECT_EQ(e.ad(), (Dictionary{{"h", "x"}}));
    // The number is kept as a number here and is not turned into text.
    EXPECT_EQ(e.allocationID(), Value(5));
    EXPECT_EQ(e.impressionURLs(), Array{"e"});
    EXPECT_EQ(e.clickURLs(), std::nullopt);
    // An empty list stays present and empty, which differs from the nullopt of an absent or wrong
    // value.
    EXPECT_EQ(e.videoStartURLs(), Array{});
    // Filled from "video_complete_urls". The elements are not checked at this stage, so the number
    // 3 survives.
    EXPECT_EQ(e.rewardedUserURLs(), Array{3});
    // With a publisher ID, only that is printed after "data:". Without one the whole dictionary
    // follows, as the description test below expects.
    EXPECT_EQ(e.description(), "networkID:a adapter:Current data:p");

    // The size is compared only for rows that are not interstitial.
    struct TypeCase {
        Value name;
        GADAdSize size;
        bool interstitial;
    };
    // Names match with their exact case, so "Banner" is unknown. Unknown names, numbers and null
    // still give a type object, with the invalid size, and the loop dereferences it without a
    // check.
    const TypeCase types[] = {
        {"banner", kGADAdSizeBanner, false},         {"largebanner", kGADAdSizeLargeBanner, false},
        {"mrec", kGADAdSizeMediumRectangle, false},  {"fullbanner", kGADAdSizeFullBanner, false},
        {"leaderboard", kGADAdSizeLeaderboard, false}, {"skyscraper", kGADAdSizeSkyscraper, false},
        {"interstitial", kGADAdSizeInvalid, true},   {"Banner", kGADAdSizeInvalid, false},
        {1, kGADAdSizeInvalid, false},               {Value(), kGADAdSizeInvalid, false},
    };
    host.device.run([&] {
        for (const auto& t : types) {
            SCOPED_TRACE(t.name.description());
            auto type = GADMConfig::adTypeFromString(t.name);
            EXPECT_EQ(type->isInterstitial(), t.interstitial);
            if (!t.interstitial) {
                EXPECT_TRUE(GADAdSizeIsEqual(type->adSize(), t.size));
            }
        }
    });
}

TEST_F(MediationConfigTest, DescriptionsPrintAbsentValuesAsTheyPrintNothing) {
    Parsed p = parse(R"({"ad_type":"banner","ad_networks":[{"id":"a","data":{"k":"v"}}]})");
    ASSERT_TRUE(p.config);
    // Only fragments are compared, so the rest of the text may change freely. On failure the whole
    // description is printed.
    const std::string d = p.config->description();
    EXPECT_NE(d.find(":\nqdata:(null) adTypeString:"), std::string::npos) << d;
    EXPECT_NE(d.find("refresh:0.000000 transition:8 ad_networks:("), std::string::npos) << d;
    EXPECT_NE(d.find("networkID:a adapter:(null) data:{"), std::string::npos) << d;
}

}  // namespace
