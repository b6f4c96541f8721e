/*
 * Checks which parameters an ad request writes, and what a request rebuilt from such parameters
 * looks like. Most tests fill a request inside onDevice, read persistentParameters or parameters,
 * and compare the result with literal dictionaries; others cover copies, extras, caching, the
 * opaque signal hook, request errors and locations. The hook is a shared object reached through
 * GADOpaqueSignals(), so a test sets its functions before it asks for parameters. The fixture
 * links the ads library into the host device before the test body runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADDeviceFixture.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADOpaqueSignals.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSearchRequest.h"
#include "ads/mediation/GADExtras.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIColor.h"

namespace {

class RequestTest : public ::testing::Test {
protected:
    // The host is a member, so it is built before this body runs although it is declared last.
    RequestTest() { GADLinkAdsLibrary(host.device); }
    void onDevice(const std::function<void()>& f) {
        host.device.run(f);
        // Work that f dispatched to other queues has run by the time onDevice returns, which is
        // why such blocks may refer to the calling test's locals.
        host.sim.runUntilIdle();
    }
    static std::shared_ptr<GADExtras> extras(Dictionary parameters) {
        auto e = std::make_shared<GADExtras>();
        e->setAdditionalParameters(std::move(parameters));
        return e;
    }
    adstest::HostDevice host{DeviceFacts{}};
};

// Keys that only the request writes (the device's come from GADDevice).
Dictionary ownKeys(const Dictionary& parameters, const Dictionary& deviceParameters) {
    // Keys are compared, not values: a key that the device also reports is dropped even if the
    // request wrote another value for it. The object properties are kept in either case, because
    // the caller reads the class name from them.
    Dictionary own;
    for (const auto& [key, value] : parameters) {
        if (!deviceParameters.count(key) || key == "_request_object_properties") own[key] = value;
    }
    // The caller checks "js" on the full map, so no case has to list it. Erasing a key that is
    // absent does nothing.
    own.erase("js");
    own.erase("net");
    own.erase("net_last");
    return own;
}

TEST_F(RequestTest, PersistentParametersOfTheRequestsFields) {
    struct Case {
        const char* name;
        std::function<void(GADRequest&)> fill;
        Dictionary expected;  // besides "_request_object_properties"
    };
    // Several rows expect no key at all: gender 3, a content URL of nothing but white space,
    // latitude 0, a location given only as text. In contrast, child-directed NO is written as "0",
    // since it differs from a tag that was not set. The birthday goes in as month, day, year and
    // comes out as year, month, day, so 2, 29, 1988 gives "19880229".
    const std::vector<Case> cases{
        {"nothing set", [](GADRequest&) {}, {}},
        {"gender 1", [](GADRequest& r) { r.setGender(1); }, {{"cust_gender", "1"}}},
        {"gender 3", [](GADRequest& r) { r.setGender(3); }, {}},
        {"content url of spaces", [](GADRequest& r) { r.setContentURL(" \n "); }, {}},
        {"content url", [](GADRequest& r) { r.setContentURL(" http://c.test/ "); }, {{"url", "http://c.test/"}}},
        {"child-directed NO", [](GADRequest& r) { r.tagForChildDirectedTreatment(false); },
         {{"tag_for_child_directed_treatment", "0"}}},
        {"latitude 0", [](GADRequest& r) { r.setLocationWithLatitudeLongitudeAccuracy(0, 10, 5); }, {}},
        {"described location", [](GADRequest& r) { r.setLocationWithDescription("Zurich"); }, {}},
        {"birthday", [](GADRequest& r) { r.setBirthdayWithMonthDayYear(2, 29, 1988); }, {{"cust_age", "19880229"}}},
        {"keywords and agent",
         [](GADRequest& r) {
             r.setKeywords(Array{"a", "b"});
             r.setRequestAgent("agent");
         },
         {{"kw", Array{"a", "b"}}, {"request_agent", "agent"}}},
        {"formats without a response type",
         [](GADRequest& r) { r.setFormatParameters(Array{Dictionary{{"format", 1}}}); }, {}},
        {"formats",
         [](GADRequest& r) {
             // The formats join to "1,3". The template IDs of both dictionaries join to "t1,t2",
             // the empty list adding nothing, not even a comma.
             r.setFormatParameters(Array{Dictionary{{"format", 1}, {"custom_template_ids", Array{"t1", "t2"}}},
                                         Dictionary{{"format", 3}, {"custom_template_ids", Array{}}}});
             // Response type 2 is written as native_version, and without a response type the
             // formats are not written either, as the row above shows.
             r.setResponseType(2);
         },
         {{"native_templates", "1,3"}, {"native_version", 2}, {"native_custom_templates", "t1,t2"}}},
        {"custom targeting",
         [](GADRequest& r) {
             r.setCustomTargeting(Dictionary{{"k", "v"}});
         },
         {{"custom_targeting", Dictionary{{"k", "v"}}}}},
        {"empty custom targeting", [](GADRequest& r) { r.setCustomTargeting(Dictionary{}); }, {}},
        {"extras", [](GADRequest& r) { r.registerAdNetworkExtras(extras({{"a", "b"}})); },
         {{"extras", Dictionary{{"a", "b"}}}}},
        {"test device: empty string", [](GADRequest& r) { r.setTestDevices(Array{"", 5}); }, {}},
    };
    // Read once before the loop, so every case is measured against the same device keys.
    Dictionary deviceParameters = host.parameters();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onDevice([&] {
            // A fresh request for each case keeps the fields of one row from showing up in the
            // next.
            auto request = GADRequest::request();
            c.fill(*request);
            Dictionary p = request->persistentParameters();
            EXPECT_EQ(p["js"], Value("zize-sdk-i-v7.6.0"));
            Dictionary own = ownKeys(p, deviceParameters);
            // This is a copy, because the entry is erased from own before the comparison with the
            // expected keys.
            const Dictionary properties = *own["_request_object_properties"].dictionary();
            EXPECT_EQ(properties.at("class"), Value("GADRequest"));
            own.erase("_request_object_properties");
            EXPECT_EQ(Value(own), Value(c.expected));
        });
    }
}

TEST_F(RequestTest, EachRequestWritesItsOwnBirthday) {
    onDevice([&] {
        auto first = GADRequest::request(), second = GADRequest::request();
        first->setBirthdayWithMonthDayYear(2, 29, 1988);
        second->setBirthdayWithMonthDayYear(7, 4, 1990);
        EXPECT_EQ(first->persistentParameters()["cust_age"], Value("19880229"));
        EXPECT_EQ(second->persistentParameters()["cust_age"], Value("19900704"));
        // The first request changes after both were written out. If the two shared a date, the
        // second would now show 2000 instead of 1990.
        first->setBirthdayWithMonthDayYear(1, 1, 2000);
        EXPECT_EQ(first->persistentParameters()["cust_age"], Value("20000101"));
        EXPECT_EQ(second->persistentParameters()["cust_age"], Value("19900704"));
    });
}

TEST_F(RequestTest, ThisDeviceAsATestDeviceAndTheLocationsWireForm) {
    onDevice([&] {
        auto request = GADRequest::request();
        // The device's own identifier stands second, so a match with the first entry alone would
        // not turn "adtest" on.
        request->setTestDevices(Array{"other", GADDevice::sharedInstance()->deviceIdentifier()});
        request->setLocationWithLatitudeLongitudeAccuracy(47.5f, -8.25f, 20);
        Dictionary p = request->persistentParameters();
        EXPECT_EQ(p["adtest"], Value("on"));
        const Value& uule = p["uule"];
        // Degrees are written as whole numbers scaled by ten million: 47.5 becomes 475000000 and
        // -8.25 becomes -82500000. Both inputs are exact as floats, so no rounding blurs the
        // comparison.
        EXPECT_EQ(uule["lat"], Value(475000000));
        EXPECT_EQ(uule["long"], Value(-82500000));
        // The accuracy is scaled by a thousand, 20 to 20000, and the time stamp below by a
        // million.
        EXPECT_EQ(uule["radius"], Value(20000.0));
        EXPECT_EQ(uule["time"].doubleValue(), request->location()->timestamp() * 1e6);
    });
}

TEST_F(RequestTest, RequestsComeBackFromTheirParameters) {
    onDevice([&] {
        auto request = GADRequest::request();
        request->setGender(2);
        request->setBirthdayWithMonthDayYear(12, 31, 1990);
        request->setKeywords(Array{"k"});
        request->tagForChildDirectedTreatment(true);
        request->setContentURL("http://c.test/");
        request->setRequestAgent("agent");
        request->setLocationWithLatitudeLongitudeAccuracy(10, 20, 30);
        request->setCustomTargeting(Dictionary{{"k", "v"}});
        request->setTestDevices(Array{"device"});
        request->setFormatParameters(Array{Dictionary{{"format", 1}}});
        request->setPrivateMediationExtras(Dictionary{{"man", "x"}});
        request->setResponseType(3);
        request->registerAdNetworkExtras(extras({{"e", "1"}}));
        // Serves as the reference: the rebuilt request has to write this same map again, so a
        // field lost or changed on the way in shows up without a getter check for each one.
        const Dictionary p = request->persistentParameters();
        auto back = GADRequest::initWithParameters(p);
        EXPECT_EQ(back->className(), "GADRequest");
        EXPECT_EQ(Value(back->persistentParameters()), Value(p));
        EXPECT_TRUE(back->location()->isEqual(request->location()));
        // Compared through the getter as well, so the extras must survive as a property and not
        // just as an entry in the written map.
        EXPECT_EQ(back->privateMediationExtras(), request->privateMediationExtras());

        auto search = std::make_shared<GADSearchRequest>();
        search->setQuery("shoes");
        // Color parts are scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and so 7f, while
        // 0.2 gives 51, which is 33 in hex.
        search->setBackgroundGradientFromToColor(UIColor::colorWithRedGreenBlueAlpha(1, 0.5, 0, 1),
                                                 UIColor::colorWithWhiteAlpha(0.2, 1));
        // The numbers turn into words in the output: border type 3 becomes "solid" and call button
        // color 2 becomes "dark". The thickness is not set, and is still written as "0".
        search->setBorderType(3);
        search->setCallButtonColor(2);
        search->setHeaderTextSize(12);
        search->setCustomChannels("c");
        const Dictionary sp = search->persistentParameters();
        EXPECT_EQ(sp.at("search"), Value(Dictionary{{"q", "shoes"}, {"gradientfrom", "#ff7f00"}, {"gradientto", "#333333"},
                                                   {"headersize", "12"}, {"btype", "solid"}, {"bthick", "0"},
                                                   {"channel", "c"}, {"callbuttoncolor", "dark"}}));
        // A plain request's rebuild makes the class the parameters name.
        auto searchBack = GADRequest::initWithParameters(sp);
        EXPECT_EQ(searchBack->className(), "GADSearchRequest");
        EXPECT_EQ(Value(searchBack->persistentParameters()), Value(sp));
        // The rebuilt object keeps the behavior of its class: a plain request starts out
        // cacheable, this one does not.
        EXPECT_FALSE(searchBack->cacheable());

        // With the query alone, sizes and types are written with their defaults, while the
        // gradient and channel keys are left out.
        auto onlyQuery = std::make_shared<GADSearchRequest>();
        onlyQuery->setQuery("q");
        EXPECT_EQ(onlyQuery->persistentParameters().at("search"),
                  Value(Dictionary{{"q", "q"}, {"headersize", "0"}, {"btype", "none"}, {"bthick", "0"},
                                   {"callbuttoncolor", "light"}}));
    });
}

TEST_F(RequestTest, SavedParametersCannotMakeOtherClassesOrBadValues) {
    onDevice([&] {
        // Names of other existing classes, an unknown name and values that are not strings must
        // all end in a plain GADRequest.
        for (const Value& named : {Value("NSObject"), Value("GADSignedInUser"), Value("UIView"), Value("Nonexistent"),
                                   Value(5), Value(Dictionary{})}) {
            SCOPED_TRACE(named.description());
            // Each entry has the wrong shape for its key. Some are close: the gender is the number
            // 1 where the request itself writes the string "1", and the birthday has dashes where
            // it writes 19900101.
            Dictionary p{{"_request_object_properties", Dictionary{{"class", named}, {"testDevices", "x"}}},
                         {"cust_gender", 1},
                         {"cust_age", "1990-01-01"},
                         {"uule", "x"},
                         {"kw", "k"},
                         {"tag_for_child_directed_treatment", Array{}},
                         {"url", 5},
                         {"native_version", Array{}},
                         {"custom_targeting", "x"},
                         {"extras", "x"}};
            auto request = GADRequest::initWithParameters(p);
            // The lines below dereference the request. A failed ASSERT leaves just this lambda,
            // which is enough to skip them.
            ASSERT_NE(request, nullptr);
            EXPECT_EQ(request->className(), "GADRequest");
            EXPECT_EQ(request->gender(), 0);
            EXPECT_FALSE(request->birthday());
            EXPECT_FALSE(request->testDevices());
            EXPECT_EQ(request->location(), nullptr);
            EXPECT_FALSE(request->keywords());
            EXPECT_FALSE(request->childDirectedTreatment());
            EXPECT_FALSE(request->contentURL());
            EXPECT_EQ(request->responseType(), 0);
            EXPECT_FALSE(request->customTargeting());
            EXPECT_EQ(request->adNetworkExtrasFor("GADExtras"), nullptr);
        }
        // A search request's rebuild of a plain request's parameters is a plain request.
        auto plain = GADSearchRequest::initWithParameters(GADRequest::request()->persistentParameters());
        EXPECT_EQ(plain->className(), "GADRequest");
        // With no class named in the parameters, the class that the call was made on decides.
        EXPECT_EQ(GADSearchRequest::initWithParameters({})->className(), "GADSearchRequest");
    });
}

TEST_F(RequestTest, CopiesExtrasAndCaching) {
    onDevice([&] {
        auto request = GADRequest::request();
        EXPECT_TRUE(request->cacheable());
        // The one-use mark alone does not stop a request from being cacheable; the "_ad" key
        // further down does.
        request->registerAdNetworkExtras(extras({{"_useOnce", true}, {"k", "v"}}));
        EXPECT_TRUE(request->cacheable());
        auto copy = request->copy();
        // The copy holds the same extras object, not a duplicate, but has its own table of them.
        // That is why dropping the entry from the copy leaves the original's in place.
        EXPECT_EQ(copy->adNetworkExtrasFor("GADExtras"), request->adNetworkExtrasFor("GADExtras"));
        // Reading the extras of a copy marked for one use drops them from that copy only.
        EXPECT_EQ(copy->persistentParameters()["extras"]["k"], Value("v"));
        EXPECT_EQ(copy->adNetworkExtrasFor("GADExtras"), nullptr);
        EXPECT_NE(request->adNetworkExtrasFor("GADExtras"), nullptr);

        request->registerAdNetworkExtras(extras({{"_ad", Dictionary{}}}));
        EXPECT_FALSE(request->cacheable());
        auto other = GADRequest::request();
        // An extras object that is not a GADExtras also rules out caching. It is filed under its
        // class name, so removing "NSObject" makes the request cacheable again.
        other->registerAdNetworkExtras(std::make_shared<NSObject>());
        EXPECT_FALSE(other->cacheable());
        other->removeAdNetworkExtrasFor("NSObject");
        EXPECT_TRUE(other->cacheable());

        other->registerAdNetworkExtras(nullptr);
    });
    host.sim.runUntilIdle();
    host.device.run([] {
        // A null registration is reported on the console, and its message has to be the last line
        // logged.
        EXPECT_EQ(NSLogConsole::current()->lines().back(), "<Vozodo> Must specify extras for registerAdNetworkExtras:.");
    });
}

TEST_F(RequestTest, TheSignalsModulesOpaqueParameter) {
    struct Case {
        long result;
        std::string text;
        Dictionary expected;
    };
    // Only result 1 makes the text count, and both sides of the "=" must be non-empty. The text is
    // cut at each "=", so "key=value=more" gives "value" and the rest is ignored.
    const std::vector<Case> cases{
        {1, "key=value=more", {{"key", "value"}}}, {1, "=value", {}}, {1, "key=", {}},
        {1, "keyvalue", {}},                      {0, "key=value", {}}, {2, "key=value", {}},
    };
    std::vector<std::string> started;
    onDevice([&] {
        GADOpaqueSignals().start = [&](const std::string& version) { started.push_back(version); };
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        onDevice([&] {
            GADOpaqueSignals().fillRequestParameter = [&](std::string& text) {
                // The text is an in-out argument that arrives empty and carries the pair back.
                EXPECT_TRUE(text.empty());
                text = c.text;
                return c.result;
            };
            const Dictionary p = GADRequest::request()->parameters();
            // The expected map is the persistent one of another new request plus the signal pair,
            // so parameters() may add nothing else, and persistentParameters() must leave the pair
            // out.
            Dictionary persistent = GADRequest::request()->persistentParameters();
            for (const auto& [key, value] : c.expected) persistent[key] = value;
            EXPECT_EQ(Value(p), Value(persistent));
        });
    }
    // Six cases asked for parameters, yet the module was started once, with the library's version.
    EXPECT_EQ(started, std::vector<std::string>{"zize-sdk-i-v7.6.0"});

    // From another queue the parameter is still made on the main thread.
    bool madeOnMain = false;
    Dictionary fromQueue;
    onDevice([&] {
        GADOpaqueSignals().fillRequestParameter = [&](std::string& text) {
            madeOnMain = isMainThread();
            text = "k=v";
            return 1L;
        };
        auto request = GADRequest::request();
        // The request is captured by value because the block may run after this lambda has ended.
        // The other captures are locals of the test, which outlive the block.
        dispatch_async(dispatch_queue_create("test.requester"), [&, request] { fromQueue = request->parameters(); });
    });
    EXPECT_TRUE(madeOnMain);
    EXPECT_EQ(fromQueue["k"], Value("v"));
}

TEST_F(RequestTest, CodeZeroErrorsCarryTheRequestsParameters) {
    onDevice([&] {
        GADOpaqueSignals().fillRequestParameter = [](std::string& text) {
            text = "opaque=1";
            return 1L;
        };
        auto request = GADRequest::request();
        request->setRequestAgent("agent");
        // Made on the main thread, the error carries both the request's own keys and the opaque
        // pair. Code 1 carries neither.
        auto error = GADRequestError::errorWithCodeRequest(0, request);
        EXPECT_EQ(error.userInfo["request_agent"], Value("agent"));
        EXPECT_EQ(error.userInfo["opaque"], Value("1"));
        EXPECT_FALSE(GADRequestError::errorWithCodeRequest(1, request).userInfo.count("request_agent"));
        // Off the main queue the error never waits for it: no opaque parameter.
        dispatch_async(dispatch_queue_create("test.errors"), [request] {
            auto e = GADRequestError::errorWithCodeRequest(0, request);
            EXPECT_EQ(e.userInfo["request_agent"], Value("agent"));
            EXPECT_FALSE(e.userInfo.count("opaque"));
        });
    });
}

TEST(LocationTest, EqualLocationsHashAlike) {
    Simulator sim;
    Device& device = sim.addDevice();
    std::shared_ptr<GADLocation> a, b, nearA, nearB, c, d;
    device.run([&] {
        a = GADLocation::initWithLatitudeLongitudeAccuracy(47.5f, 8.5f, 10);
        // The near pairs differ by one step of float precision, 0.5 against 0.50000006 and
        // 0.99999994 against 1. They count as equal, so their hashes must agree too, which a hash
        // over the raw bits would not give.
        nearA = GADLocation::initWithLatitudeLongitudeAccuracy(0.5f, 0.25f, 0.99999994f);
    });
    sim.advance(5);  // later time stamps
    device.run([&] {
        b = GADLocation::initWithLatitudeLongitudeAccuracy(47.5f, 8.5f, 10);
        nearB = GADLocation::initWithLatitudeLongitudeAccuracy(0.50000006f, 0.25f, 1.0f);
        c = GADLocation::initWithLocationDescription("Zurich");
        d = GADLocation::initWithLocationDescription("Zurich");
    });
    // Makes sure the time stamps really differ, so the equality below shows that they are ignored.
    ASSERT_NE(a->timestamp(), b->timestamp());
    for (const auto& [x, y] : std::vector<std::pair<std::shared_ptr<GADLocation>, std::shared_ptr<GADLocation>>>{
             {a, b}, {nearA, nearB}, {c, d}, {a, a->copy()}}) {
        EXPECT_TRUE(x->isEqual(y));
        EXPECT_EQ(x->hash(), y->hash());
    }
    EXPECT_FALSE(a->isEqual(c));
    // Without a description of its own, a location made from coordinates describes itself with six
    // decimals.
    EXPECT_EQ(a->locationDescription(), "47.500000,8.500000");
    // Latitude ends at 90, so 91 gives no object; neither does an empty description.
    EXPECT_EQ(GADLocation::initWithLatitudeLongitudeAccuracy(91, 1, 1), nullptr);
    EXPECT_EQ(GADLocation::initWithLocationDescription(""), nullptr);
    // A copy keeps the original's time stamp, although the clock has moved on five seconds since.
    EXPECT_EQ(a->copy()->timestamp(), a->timestamp());
}

}  // namespace
