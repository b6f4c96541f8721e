/*
 * Checks the URLs that mediation pings, first by filling templates directly through
 * GADMUtilities::mediationURLFrom, then by running a waterfall and reading the requests its server
 * received. In the waterfall tests the adapter's connector is the way in: deliveries and clicks
 * reported there turn into impression and click pings, and credentials and location are read back
 * from it. The load has to settle first, since the adapter is made during it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/loading/GADRequest.h"
#include "ads/mediation/GADMAdNetworkConnector.h"
#include "ads/mediation/GADMUtilities.h"
#include "platform/foundation/NSURL.h"
#include "tests/ads/mediation/MediationHost.h"

namespace {

using Answer = RecordingAdapterScript::Answer;
using Strings = std::vector<std::string>;

// Fills a template with fixed values for everything but the network ID, the allocation ID and the
// refresh flag. A missing URL comes back as "(none)", so that it can be compared like any other
// result.
std::string urlFrom(const std::string& urlTemplate, const std::optional<std::string>& networkID,
                    const std::optional<std::string>& allocationID = std::nullopt, bool refresh = false) {
    auto url = GADMUtilities::mediationURLFrom(urlTemplate, "unit", refresh, allocationID, networkID, "q", "sess", "7",
                                               "1,0", "12,30");
    return url ? url->absoluteString() : "(none)";
}

TEST(MediationURL, MacroValuesAreEscapedOnlyWhereAQueryValueCannotCarryThem) {
    struct Case {
        const char* value;
        const char* written;
    };
    // Signs that would end or change a query value are escaped: & and # would cut it short, and +
    // could be read as a space. Other text is escaped byte by byte in UTF-8, so one accented
    // letter gives two escapes. A percent sign stays only before two hex digits: "%41" is kept,
    // while "%zz%4" becomes "%25zz%254".
    const Case cases[] = {
        {"plain-._~", "plain-._~"},
        {"a b", "a%20b"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"tab\tand\x01", "tab%09and%01"},
        {"x#y", "x%23y"},
        {"x&evil=1", "x%26evil=1"},
        {"1+1", "1%2B1"},
        {"a@b", "a%40b"},
        {"@gw_qdata@", "%40gw_qdata%40"},  // forms no later macro
        {"50%", "50%25"},
        {"%zz%4", "%25zz%254"},
        {"%41%c3%A9", "%41%c3%A9"},        // escapes stay as they are
        {"/a,b=c:d?e;f!$'()*", "/a,b=c:d?e;f!$'()*"},
        {"\"<>\\^`{|}[]", "%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The parameter after the macro shows that a value can neither swallow nor cut off what
        // follows it.
        EXPECT_EQ(urlFrom("https://p.test/x?id=@gw_adnetid@&t=1", std::string(c.value)),
                  std::string("https://p.test/x?id=") + c.written + "&t=1");
    }
}

// With three signs on each side, the innermost pair belongs to the macro and the outer two stay as
// text, so @@@gw_adnetid@@@ becomes @@net@@.
TEST(MediationURL, MacrosFillInOrderAndEscapedRunsAndMissingValuesStay) {
    EXPECT_EQ(urlFrom("https://p.test/x?a=@gw_adlocid@&q=@gw_qdata@&v=@gw_sdkver@&s=@gw_sessid@&n=@gw_seqnum@"
                      "&d=@gw_devid@&r=@gw_adnetrefresh@&i=@gw_adnetid@&l=@gw_allocid@&e=@gw_aec@&t=@gw_adt@",
                      "net", "al", true),
              "https://p.test/x?a=unit&q=q&v=zize-sdk-i-v7.6.0&s=sess&n=7&d=&r=1&i=net&l=al&e=1,0&t=12,30");
    // Between doubled signs a macro is text; a macro without a value stays; unknown ones too.
    EXPECT_EQ(urlFrom("https://p.test/x?a=@@gw_adnetid@@&b=@gw_allocid@&c=@gw_other@&d=@@@gw_adnetid@@@", "net"),
              "https://p.test/x?a=@@gw_adnetid@@&b=@gw_allocid@&c=@gw_other@&d=@@net@@");
    // Templates go in as written: one that is no URL gives none.
    EXPECT_EQ(urlFrom("", "net"), "(none)");
    // A space in the template is not escaped, unlike one in a macro's value, so the result is no
    // URL.
    EXPECT_EQ(urlFrom("https://p.test/x y?i=@gw_adnetid@", "net"), "(none)");
}

// --- Through a waterfall ---

const char* const kOneNetwork = R"({"ad_type":"banner","ad_networks":[{"id":"1","adapters":["A"]}]})";

// There are two deliveries here, the one from the load and the one the adapter makes later, and
// each allows one click ping of its own.
TEST(MediationPings, ABannerPingsEachDeliveryWithItsRefreshFlagAndOneClickPerAd) {
    MediationHost host;
    host.adapter("A", Answer::View);
    host.serveMediation(kOneNetwork);
    ASSERT_TRUE(host.loadAndSettle());
    auto adapter = host.made("A");
    ASSERT_TRUE(adapter);
    host.run([&] {
        auto connector = adapter->connector();
        // This and the next call report a click on the same ad through different callbacks, and
        // only one ping may result.
        connector->adapterDidGetAdClick(adapter);
        connector->adapterClickDidOccurInBanner(adapter, nullptr);
        connector->adapterDidGetAdClick(nullptr);  // not its adapter
        adapter->deliver();                        // the network refreshes itself
        // The new delivery opened a new ad, so this click counts again. That makes two click pings
        // out of four reports.
        connector->adapterDidGetAdClick(adapter);
    });
    const Strings impressions = host.pings("/imp");
    ASSERT_EQ(impressions.size(), 2u);
    // "nr" carries the refresh flag: 0 for the ad from the load, 1 for the network's own refresh,
    // and each click repeats the flag of its ad.
    EXPECT_EQ(MediationHost::queryValue(impressions[0], "nr"), "0");
    EXPECT_EQ(MediationHost::queryValue(impressions[1], "nr"), "1");
    const Strings clicks = host.pings("/clk");
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(MediationHost::queryValue(clicks[0], "nr"), "0");
    EXPECT_EQ(MediationHost::queryValue(clicks[1], "nr"), "1");
    // Default templates, on the ping host.
    for (const auto& r : host.server.requestsTo("/imp")) EXPECT_EQ(r.header("Host"), kGADMediationPingHost);
    const std::string& first = impressions[0];
    EXPECT_EQ(MediationHost::queryValue(first, "ad_loc"), "unit");
    EXPECT_EQ(MediationHost::queryValue(first, "qdata"), "");
    EXPECT_EQ(MediationHost::queryValue(first, "ad_network_id"), "1");
    EXPECT_EQ(MediationHost::queryValue(first, "js"), GADRequest::sdkVersion());
    EXPECT_NE(MediationHost::queryValue(first, "session_id"), "");
    // The impression and the click of the same ad must carry different sequence numbers.
    EXPECT_NE(MediationHost::queryValue(first, "seq_num"), MediationHost::queryValue(clicks[0], "seq_num"));
    EXPECT_EQ(MediationHost::queryValue(first, "aec"), "0");
    // Each delivery runs the waterfall's success steps again.
    EXPECT_EQ(MediationHost::queryValue(impressions[1], "aec"), "0");
}

TEST(MediationPings, ConfigurationTemplatesComeBeforeTheEntrysAndReplaceTheDefault) {
    MediationHost host;
    host.adapter("A", Answer::View);
    // The templates point at the ping host, the same one the default templates use, so the pings
    // arrive where host.pings looks for them.
    const std::string ping = std::string("https://") + kGADMediationPingHost;
    host.serveMediation(R"({"ad_type":"banner","qdata":"Q 1","settings":{"imp_urls":[")" + ping +
                        R"(/imp?n=c&q=@gw_qdata@",7,")" + ping + R"(/imp?n=c2"],"click_urls":[]},
        "ad_networks":[{"id":"1","adapters":["A"],"allocation_id":5,"imp_urls":[")" + ping +
                        R"(/imp?n=e&l=@gw_allocid@"],"clickurl":[")" + ping + R"(/clk?n=e"]}]})");
    ASSERT_TRUE(host.loadAndSettle());
    host.run([&] {
        auto adapter = host.made("A");
        adapter->connector()->adapterDidGetAdClick(adapter);
    });
    // The configuration's templates come first and the entry's last, and the number 7 between them
    // is skipped. The allocation ID is a number, not text, so its macro stays unfilled, while the
    // space in "Q 1" is escaped.
    EXPECT_EQ(host.pings("/imp"), (Strings{"/imp?n=c&q=Q%201", "/imp?n=c2", "/imp?n=e&l=@gw_allocid@"}));
    // The empty "click_urls" list adds nothing, and the entry's own template keeps the default one
    // from being used.
    EXPECT_EQ(host.pings("/clk"), Strings{"/clk?n=e"});
}

TEST(MediationPings, AdaptersSeeLocationOnlyWhenTheEntrySharesItAndNeverTheKey) {
    for (const char* share : {"1", "0"}) {
        SCOPED_TRACE(share);
        MediationHost host;
        host.adapter("A", Answer::View);
        host.serveMediation(std::string(R"({"ad_type":"banner","ad_networks":[{"id":"1","adapters":["A"],
            "data":{"pubid":"P","gwhirl_share_location":")") + share + R"("}}]})");
        std::shared_ptr<GADRequest> request;
        host.run([&] {
            // The request carries the same location in both rounds, so only the entry's setting
            // can make the difference.
            request = GADRequest::request();
            request->setLocationWithLatitudeLongitudeAccuracy(47.5f, 8.25f, 20);
        });
        ASSERT_TRUE(host.loadAndSettle(request));
        host.run([&] {
            auto connector = host.made("A")->connector();
            // The sharing key steers the library and is left out of the credentials the adapter
            // receives, while "pubid" stays.
            EXPECT_EQ(connector->credentials(), (Dictionary{{"pubid", "P"}}));
            EXPECT_EQ(connector->publisherId(), "P");
            const bool shared = std::string(share) == "1";
            EXPECT_EQ(connector->userHasLocation(), shared);
            // An unshared latitude reads as 0, which is also a real latitude, so an adapter has to
            // ask userHasLocation to tell them apart.
            EXPECT_FLOAT_EQ(connector->userLatitude(), shared ? 47.5f : 0);
            EXPECT_EQ(connector->userLocationDescription().has_value(), shared);
        });
    }
}

}  // namespace
