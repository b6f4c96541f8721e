/*
 * Checks how the ads library recognises adapter classes in a device's class registry, and what it
 * takes over when it rebuilds a GADRequest or a custom event snapshot from a mediation request.
 * Library calls run on a simulated device, mostly through onDevice, and results are compared
 * inside that block or after it has settled. The scripted requests answer from public fields, so a
 * test fills the fields first and then hands the object to the library. The recording adapters are
 * not registered by the fixture's constructor; a test that needs them calls registerAdapters
 * first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADDeviceFixture.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/loading/GADRequest.h"
#include "ads/mediation/GADCustomEventRequest.h"
#include "ads/mediation/GADExtras.h"
#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "platform/foundation/NSLog.h"
#include "tests/support/RecordingAdapter.h"

namespace {

// A mediation request whose answers the test sets; `internal` makes it the
// library's own connector.
class ScriptedMediationRequest : public NSObject, public virtual GADMediationAdRequest {
public:
    std::string className() const override { return "ScriptedMediationRequest"; }
    std::optional<std::string> publisherId() override { return std::nullopt; }
    Dictionary credentials() override { return credentialsAnswer; }
    bool testMode() override { return test; }
    std::shared_ptr<NSObject> networkExtras() override { return extrasAnswer; }
    std::optional<bool> childDirectedTreatment() override { return childDirected; }
    // Gender, birthday and keywords are fixed because the tests below compare against the same
    // literals; change the 2 here and both the rebuilt request and the custom event snapshot stop
    // matching.
    long userGender() override { return 2; }
    std::optional<Date> userBirthday() override { return Date{1000}; }
    bool userHasLocation() override { return hasLocation; }
    // Coordinates are answered even while hasLocation is false. The plain row expects a null
    // location all the same, so the flag has to decide, not the numbers.
    float userLatitude() override { return 47.5f; }
    float userLongitude() override { return 8.25f; }
    float userLocationAccuracyInMeters() override { return 30; }
    std::optional<std::string> userLocationDescription() override { return locationText; }
    std::optional<Array> userKeywords() override { return Array{"k"}; }

    Dictionary credentialsAnswer;
    bool test = false;
    std::shared_ptr<NSObject> extrasAnswer;
    // Unset is a third state beside true and false. The child directed row sets false and expects
    // false back, not nullopt.
    std::optional<bool> childDirected;
    bool hasLocation = false;
    std::optional<std::string> locationText;
};

// Adds the answers that a rebuilt request takes from the internal interface. Its fields start
// unset and then answer nullopt; the agent is a constant, so finding it in a GADRequest shows that
// this interface was reached.
class ScriptedInternalRequest : public ScriptedMediationRequest, public GADMediationAdRequestInternal {
public:
    std::optional<Dictionary> inlineAd() override { return inlineAdAnswer; }
    std::optional<Dictionary> extras() override { return entryExtras; }
    std::optional<Array> adapterNames() override { return names; }
    std::optional<std::string> currentAdapterName() override { return current; }
    std::optional<std::string> userRequestAgent() override { return "agent"; }

    std::optional<Dictionary> inlineAdAnswer, entryExtras;
    std::optional<Array> names;
    std::optional<std::string> current;
};

class AdapterDiscoveryTest : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so host.device exists although host is
    // declared further down. Linking here puts the built-in adapters in place before a test body
    // starts.
    AdapterDiscoveryTest() { GADLinkAdsLibrary(host.device); }
    void onDevice(const std::function<void()>& f) {
        host.device.run(f);
        // Tests read locals captured by reference as soon as onDevice returns, so work that f
        // leaves queued is drained first.
        host.sim.runUntilIdle();
    }
    void registerAdapters() {
        onDevice([&] {
            ClassRegistry& r = host.device.classRegistry();
            RecordingAdapter::registerAs(r, "GADMAdapterIAd", RecordingAdapter::Kind::Current, script);
            RecordingAdapter::registerAs(r, "OldAdapter", RecordingAdapter::Kind::OldOnly, script);
            RecordingAdapter::registerAs(r, "RewardAdapter", RecordingAdapter::Kind::RewardOnly, script);
            // SubAdapter names GADMAdapterIAd as its parent and brings two empty lists, so what it
            // can do is inherited. That makes it the probe for what passes from a class to its
            // subclass.
            r.registerClass({"SubAdapter", "GADMAdapterIAd", {}, {}});
        });
    }
    static std::shared_ptr<GADExtras> extras(Dictionary parameters) {
        auto e = std::make_shared<GADExtras>();
        e->setAdditionalParameters(std::move(parameters));
        return e;
    }

    std::shared_ptr<RecordingAdapterScript> script = std::make_shared<RecordingAdapterScript>();
    adstest::HostDevice host{DeviceFacts{}};
};

TEST_F(AdapterDiscoveryTest, AvailableNamesAreTheAdapterClassesAmongTheBuiltInsAndTheGivenNames) {
    std::optional<Array> before, after;
    onDevice([&] {
        // The built-in adapters registered at the library's load are available
        // unnamed; the platform network's is listed because it is named too.
        GADApplication::sharedInstance()->updateAvailableAdapterNamesWithPotentialAdapterNames(Array{"GADMAdapterIAd"});
        before = GADApplication::sharedInstance()->availableAdapterNames();
    });
    EXPECT_EQ(before, (Array{"GADMAdURLAdapter", "GADMAdapterCustomEvents", "GADMAdapterHTML", "GADMAdapterIAd",
                             "GADMAdapterVozodoReRidAds"}));
    registerAdapters();
    onDevice([&] {
        // Besides real adapters the list holds entries that must be passed over: a plain class, an
        // unregistered name, a number and an empty Value. SubAdapter stands after them, so the
        // scan has to get past the bad entries to find it, and GADMAdapterIAd is given twice to
        // test for duplicates.
        GADApplication::sharedInstance()->updateAvailableAdapterNamesWithPotentialAdapterNames(
            Array{"GADMAdapterIAd", "OldAdapter", "RewardAdapter", "UIView", "Nothing", 7, Value(), "SubAdapter",
                  "GADMAdapterIAd"});
    });
    onDevice([&] { after = GADApplication::sharedInstance()->availableAdapterNames(); });
    ASSERT_TRUE(after);
    std::set<std::string> names;
    for (const auto& v : *after) names.insert(v.stringValue());
    // An old-interface adapter still adopts the interface; reward-only and plain classes do not.
    EXPECT_EQ(names, (std::set<std::string>{"GADMAdURLAdapter", "GADMAdapterCustomEvents", "GADMAdapterHTML",
                                            "GADMAdapterIAd", "GADMAdapterVozodoReRidAds", "OldAdapter",
                                            "SubAdapter"}));
    // The set has already merged repeats, so equal sizes prove that the list itself had none:
    // seven names, with GADMAdapterIAd counted once.
    EXPECT_EQ(after->size(), names.size());
}

TEST_F(AdapterDiscoveryTest, ClassTestsFollowAdoptionAndAnsweredAsks) {
    registerAdapters();
    onDevice([&] {
        struct Case {
            const char* name;
            bool adapter, current;
        };
        // The two answers are independent. OldAdapter is an adapter class without the current API,
        // and RewardAdapter passes both tests although the availability list above leaves it out.
        // UIView and Nothing fail alike, so an unknown name is answered with false.
        const Case cases[] = {
            {"GADMAdapterIAd", true, true}, {"SubAdapter", true, true},   {"OldAdapter", true, false},
            {"RewardAdapter", true, true},  {"UIView", false, false},     {"Nothing", false, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(GADMAdNetworkAdapter::classIsAdapterClass(c.name), c.adapter);
            EXPECT_EQ(GADMAdNetworkAdapter::classImplementsCurrentAdapterAPI(c.name), c.current);
        }
        // Initialisers belong to their class only; class operations are inherited.
        const ClassRegistry& r = host.device.classRegistry();
        EXPECT_TRUE(r.hasInitialiser("GADMAdapterIAd", kGADInitWithGADMAdNetworkConnector));
        EXPECT_FALSE(r.hasInitialiser("SubAdapter", kGADInitWithGADMAdNetworkConnector));
        // There is no fallback to the parent's initialiser: making a SubAdapter with a connector
        // gives null, even though both class tests above accept it. The inherited class operation
        // on the next line does answer.
        EXPECT_EQ(r.makeWith("SubAdapter", kGADInitWithGADMAdNetworkConnector, {}), nullptr);
        EXPECT_EQ(r.callClassOperation("SubAdapter", kGADAdapterVersion), "1.0");
        EXPECT_FALSE(r.respondsToClassOperation("UIView", kGADAdapterVersion));
    });
}

// Each row sets some answers on a fresh internal request, rebuilds a GADRequest from it and
// inspects the result, so a row shows the effect of just the fields it sets.
TEST_F(AdapterDiscoveryTest, ARequestRebuiltFromAMediationRequest) {
    struct Case {
        const char* name;
        std::function<void(ScriptedInternalRequest&)> set;
        // The identifier is passed in because test mode lists the running device's own one last,
        // after two "Simulator" entries, and it is read on the device when the row runs.
        std::function<void(GADRequest&, const std::string& deviceID)> check;
        bool internal = true;
    };
    const Case cases[] = {
        {"plain", [](ScriptedInternalRequest&) {},
         [](GADRequest& r, const std::string&) {
             EXPECT_EQ(r.testDevices(), std::nullopt);
             EXPECT_EQ(r.childDirectedTreatment(), std::nullopt);
             EXPECT_EQ(r.location(), nullptr);
             EXPECT_EQ(r.gender(), 2);
             EXPECT_EQ(r.birthday(), Date{1000});
             EXPECT_EQ(r.keywords(), Array{"k"});
             EXPECT_EQ(r.requestAgent(), "agent");
             EXPECT_EQ(r.privateMediationExtras(), std::nullopt);  // no current adapter name
         }},
        {"test mode", [](ScriptedInternalRequest& m) { m.test = true; },
         [](GADRequest& r, const std::string& id) { EXPECT_EQ(r.testDevices(), (Array{"Simulator", "Simulator", id})); }},
        {"child directed", [](ScriptedInternalRequest& m) { m.childDirected = false; },
         [](GADRequest& r, const std::string&) { EXPECT_EQ(r.childDirectedTreatment(), false); }},
        {"coordinates win over the description",
         [](ScriptedInternalRequest& m) {
             m.hasLocation = true;
             m.locationText = "Zurich";
         },
         [](GADRequest& r, const std::string&) {
             // ASSERT_TRUE returns from this lambda only. It protects the dereferences below, and
             // the remaining rows still run.
             ASSERT_TRUE(r.location());
             EXPECT_TRUE(r.location()->isPreciseLocation());
             EXPECT_FLOAT_EQ(r.location()->latitude(), 47.5f);
         }},
        {"description alone", [](ScriptedInternalRequest& m) { m.locationText = "Zurich"; },
         [](GADRequest& r, const std::string&) {
             // hasLocation stays false in this row, so the text alone is enough to produce a
             // location.
             ASSERT_TRUE(r.location());
             EXPECT_EQ(r.location()->locationDescription(), "Zurich");
         }},
        {"adapter list",
         [](ScriptedInternalRequest& m) {
             m.current = "GADMAdapterVozodoReRidAds";
             // The names are a list of lists, and they must arrive under "man" with that nesting
             // kept, not flattened to A, B, C.
             m.names = Array{Value(Array{"A", "B"}), Value(Array{"C"})};
         },
         [](GADRequest& r, const std::string&) {
             EXPECT_EQ(r.privateMediationExtras(),
                       (Dictionary{{"man", Value(Array{Value(Array{"A", "B"}), Value(Array{"C"})})},
                                   {"mcan", "GADMAdapterVozodoReRidAds"}}));
         }},
        {"adapter list without names", [](ScriptedInternalRequest& m) { m.current = "GADMAdapterVozodoReRidAds"; },
         [](GADRequest& r, const std::string&) {
             // Without names, "man" falls back to a flat array holding the current name, unlike
             // the nested form of the row above. The current name is what switches the extras on:
             // the plain row has none and gets no dictionary.
             EXPECT_EQ(r.privateMediationExtras(),
                       (Dictionary{{"man", Array{"GADMAdapterVozodoReRidAds"}}, {"mcan", "GADMAdapterVozodoReRidAds"}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onDevice([&] {
            auto m = std::make_shared<ScriptedInternalRequest>();
            c.set(*m);
            auto r = GADRequest::requestWithMediationAdRequest(m);
            c.check(*r, GADDevice::sharedInstance()->deviceIdentifier());
        });
    }
    // Only the library's own connectors give an agent and an adapter list.
    onDevice([&] {
        auto m = std::make_shared<ScriptedMediationRequest>();
        auto r = GADRequest::requestWithMediationAdRequest(m);
        EXPECT_EQ(r->requestAgent(), std::nullopt);
        EXPECT_EQ(r->privateMediationExtras(), std::nullopt);
    });
}

TEST_F(AdapterDiscoveryTest, ExtrasOfARebuiltRequestLeaveThePublishersExtrasAsTheyWere) {
    onDevice([&] {
        // Kept apart as the reference value: the extras object gets its own parameters from it,
        // and the comparison after the loads shows whether that object was written to.
        const Dictionary publisherParameters{{"_mediationRequestUrl", "https://u.test/a"}, {"own", "1"}};
        auto publisherExtras = extras(publisherParameters);
        auto publisherRequest = GADRequest::request();
        publisherRequest->registerAdNetworkExtras(publisherExtras);
        // Copied before the loads, so a write that reached this copy through shared extras would
        // show up as well.
        auto copyOfIt = publisherRequest->copy();

        auto m = std::make_shared<ScriptedInternalRequest>();
        m->extrasAnswer = publisherExtras;
        // Of these credentials "mad_hac" is carried into the extras, while "pubid" must not appear
        // there.
        m->credentialsAnswer = {{"mad_hac", "h"}, {"pubid", "p"}};
        // Covers three outcomes: "s" is new and is added, "n" is a number and is left out, and
        // "own" replaces the publisher's "1" with "entry".
        m->entryExtras = Dictionary{{"s", "t"}, {"n", 5}, {"own", "entry"}};
        m->inlineAdAnswer = Dictionary{{"html", "<p>"}};
        // The second pass must give the same result as the first. Additions such as "gw" or
        // "_requestUrl" must land in a new object, which is why the pointer is compared too.
        for (int load = 0; load < 2; ++load) {
            auto r = GADRequest::requestWithMediationAdRequest(m);
            auto given = std::dynamic_pointer_cast<GADExtras>(r->adNetworkExtrasFor("GADExtras"));
            ASSERT_TRUE(given);
            EXPECT_NE(given, publisherExtras);
            // The mediation URL stays under its own key and is repeated as "_requestUrl"; the
            // inline ad is stored whole under "_ad".
            EXPECT_EQ(given->additionalParameters(),
                      (Dictionary{{"_mediationRequestUrl", "https://u.test/a"},
                                  {"_requestUrl", "https://u.test/a"},
                                  {"mad_hac", "h"},
                                  {"gw", "1"},
                                  {"s", "t"},
                                  {"own", "entry"},
                                  {"_ad", Value(Dictionary{{"html", "<p>"}})}}));
        }
        // The publisher's next loads ask the server, not the entry's ad or URL.
        EXPECT_EQ(publisherExtras->additionalParameters(), publisherParameters);
        EXPECT_EQ(copyOfIt->networkExtrasAdditionalParameters(), publisherParameters);

        // Without publisher extras a new object carries only "gw".
        auto bare = std::make_shared<ScriptedMediationRequest>();
        auto r = GADRequest::requestWithMediationAdRequest(bare);
        auto given = std::dynamic_pointer_cast<GADExtras>(r->adNetworkExtrasFor("GADExtras"));
        ASSERT_TRUE(given);
        EXPECT_EQ(given->additionalParameters(), (Dictionary{{"gw", "1"}}));
    });
}

TEST_F(AdapterDiscoveryTest, CustomEventSnapshotsAndExtras) {
    onDevice([&] {
        auto labelled = std::make_shared<GADCustomEventExtras>();
        labelled->setExtrasForLabel(Dictionary{{"x", 1}}, "L");
        labelled->setExtrasForLabel(Dictionary{{"y", 2}}, "M");
        // Setting nullopt removes what "M" held, and extras without a label are not stored at all,
        // so of the four calls only "L" leaves an entry.
        labelled->setExtrasForLabel(std::nullopt, "M");
        labelled->setExtrasForLabel(Dictionary{{"z", 3}}, std::nullopt);
        EXPECT_EQ(labelled->allExtras().size(), 1u);

        auto m = std::make_shared<ScriptedMediationRequest>();
        m->extrasAnswer = labelled;
        m->credentialsAnswer = {{"label", "L"}};
        m->test = true;
        m->hasLocation = true;
        // The label in the credentials picks the extras: "L" selects {"x": 1}. The other user data
        // is read from the same connector.
        auto snapshot = GADCustomEventRequest::initWithConnector(m);
        EXPECT_EQ(snapshot->additionalParameters(), (Dictionary{{"x", 1}}));
        EXPECT_TRUE(snapshot->isTesting());
        EXPECT_TRUE(snapshot->userHasLocation());
        EXPECT_FLOAT_EQ(snapshot->userLongitude(), 8.25f);
        EXPECT_EQ(snapshot->userGender(), 2);
        EXPECT_EQ(snapshot->userKeywords(), Array{"k"});

        // The content is the same as under "L", but the object is a plain GADExtras, so no
        // labelled extras are found.
        m->extrasAnswer = extras({{"x", 1}});
        EXPECT_EQ(GADCustomEventRequest::initWithConnector(m)->additionalParameters(), std::nullopt);
        m->extrasAnswer = labelled;
        // The labelled extras are back, but the label is a number instead of a string, and the
        // lookup again ends in nullopt.
        m->credentialsAnswer = {{"label", 7}};
        EXPECT_EQ(GADCustomEventRequest::initWithConnector(m)->additionalParameters(), std::nullopt);
    });
    bool warned = false;
    // The console is read on the device, after onDevice has settled, so lines logged by the block
    // above are already there.
    host.device.run([&] {
        for (const auto& line : NSLogConsole::current()->lines())
            if (line == "<Vozodo> Must specify a label for extras.") warned = true;
    });
    EXPECT_TRUE(warned);
}

}  // namespace
