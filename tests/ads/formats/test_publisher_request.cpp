/*
 * Checks the two values a publisher request adds to an ad request, the publisher-provided ID and
 * the category exclusions, as they go into the parameter dictionary, come back from it and are
 * copied. Test bodies run through onDevice, which executes them on a simulated device and then
 * drains the simulator. The ads library is linked to that device in the fixture's constructor,
 * before a body runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ads/foundation/GADDeviceFixture.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/formats/ZUDRequest.h"

namespace {

class PublisherRequestTest : public ::testing::Test {
protected:
    // host is declared further down but is already built here, since members are initialised
    // before the constructor's body runs.
    PublisherRequestTest() { GADLinkAdsLibrary(host.device); }
    void onDevice(const std::function<void()>& f) {
        host.device.run(f);
        host.sim.runUntilIdle();
    }
    adstest::HostDevice host{DeviceFacts{}};
};

TEST_F(PublisherRequestTest, PublisherKeysAreSentOnlyWithContent) {
    struct Case {
        const char* name;
        std::optional<std::string> ppid;
        std::optional<Array> exclusions;
        Value sentPPID;        // null: not sent
        Value sentExclusions;  // null: not sent
    };
    // Text that trims to nothing and an empty array both count as not given. "\n pub-7 \t" is sent
    // as "pub-7", while " a b " loses only its outer spaces.
    const std::vector<Case> cases{
        {"neither", std::nullopt, std::nullopt, {}, {}},
        {"white space only", " \t\n ", Array{}, {}, {}},
        {"trimmed at both ends", "\n pub-7 \t", std::nullopt, "pub-7", {}},
        {"inner space kept", " a b ", std::nullopt, "a b", {}},
        {"exclusions", std::nullopt, Array{"auto", "games"}, {}, Array{"auto", "games"}},
    };
    onDevice([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto request = ZUDRequest::request();
            request->setPublisherProvidedID(c.ppid);
            request->setCategoryExclusions(c.exclusions);
            const Dictionary p = request->persistentParameters();
            // An absent key is read as a null Value, so one comparison covers both "not sent" and
            // the content sent.
            EXPECT_EQ(p.count("ppid") ? p.at("ppid") : Value(), c.sentPPID);
            EXPECT_EQ(p.count("category_exclusions") ? p.at("category_exclusions") : Value(), c.sentExclusions);
            // The class travels with the parameters.
            EXPECT_EQ(*p.at("_request_object_properties")["class"].string(), "ZUDRequest");
        }
    });
}

TEST_F(PublisherRequestTest, SavedParametersComeBackAsAPublisherRequest) {
    onDevice([&] {
        auto request = ZUDRequest::request();
        request->setPublisherProvidedID("pub-7");
        request->setCategoryExclusions(Array{"auto"});
        request->setKeywords(Array{"shoes"});

        // Through the base class, as the interstitial cache restores a saved request.
        auto back = std::dynamic_pointer_cast<ZUDRequest>(GADRequest::initWithParameters(request->persistentParameters()));
        // The cast gives null if the base class built a plain GADRequest, and the lines below
        // dereference the result.
        ASSERT_TRUE(back);
        EXPECT_EQ(back->publisherProvidedID(), "pub-7");
        EXPECT_EQ(back->categoryExclusions(), Array{"auto"});
        EXPECT_EQ(back->keywords(), Array{"shoes"});

        // Values of the wrong kind from the store are left out.
        Dictionary tampered = request->persistentParameters();
        // A number stands where text belongs, and text where an array belongs. Each must read as
        // unset while the request itself is still built.
        tampered["ppid"] = Value(7);
        tampered["category_exclusions"] = Value("auto");
        auto clean = std::dynamic_pointer_cast<ZUDRequest>(ZUDRequest::initWithParameters(tampered));
        ASSERT_TRUE(clean);
        EXPECT_FALSE(clean->publisherProvidedID());
        EXPECT_FALSE(clean->categoryExclusions());
    });
}

TEST_F(PublisherRequestTest, ACopyIsIndependent) {
    onDevice([&] {
        auto request = ZUDRequest::request();
        request->setPublisherProvidedID("a");
        request->setCategoryExclusions(Array{"x"});
        auto copy = std::dynamic_pointer_cast<ZUDRequest>(request->copy());
        ASSERT_TRUE(copy);
        // Changed only after the copy is made: a copy sharing its values with the original would
        // now show "b" and "y".
        request->setPublisherProvidedID("b");
        request->setCategoryExclusions(Array{"y"});
        EXPECT_EQ(copy->publisherProvidedID(), "a");
        EXPECT_EQ(copy->categoryExclusions(), Array{"x"});
    });
}

}  // namespace
