/*
 * Checks the parameters a slot sends by reading them where they arrive, in the query of the ad
 * request logged by the loopback server. Each table row changes the slot, its owner or the stored
 * settings, loads an ad, and compares selected keys through lastAdQuery and text. The last test
 * loads twice with one slot to separate what is sent once from what goes with every request.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/loading/GADCorrelator.h"
#include "ads/measurement/GADCrashReporter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/NSValue.h"
#include "support/PurchaseDelegates.h"
#include "support/SlotHost.h"

namespace {

// The query of the last ad fetch: the request's parameters as the page put
// them in the ad URL (text as it is, anything else as JSON).
Dictionary lastAdQuery(const SlotHost& host) {
    // Walks the log from the newest entry back and skips whatever is not an ad fetch, so requests
    // made after the ad do not get in the way.
    auto requests = host.server.requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        if (it->path.rfind("/ad/", 0) != 0) continue;
        // The path only picks the entry; the target is parsed because it still has the query.
        // Passing false leaves the keys' case alone, which a key such as _forcePrefetch needs.
        auto url = NSURL::URLWithString(host.server.url(it->target));
        return url ? gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, false) : Dictionary{};
    }
    return {};
}

// Keeps a missing key (nullopt) apart from a key sent with empty text, so a row can demand that a
// parameter is absent.
std::optional<std::string> text(const Dictionary& query, const std::string& key) {
    auto it = query.find(key);
    if (it == query.end()) return std::nullopt;
    return it->second.stringValue();
}

Value boxed(GADAdSize size) { return Value(GADAdSizeBoxValue(size)); }

using Expected = std::map<std::string, std::optional<std::string>>;

TEST(SlotParameters, WhatTheSlotSendsAsTheServerReceivesIt) {
    struct Case {
        const char* name;
        std::function<void(SlotHost&)> prepare;
        // Only the keys listed are compared. A value of none means the key must not be in the
        // query at all.
        Expected expected;
    };
    const auto none = std::nullopt;
    const std::vector<Case> cases = {
        {"a plain banner", [](SlotHost&) {},
         {{"slotname", "unit"}, {"request_id", "1"}, {"format", none}, {"sz", none}, {"fluid", none},
          {"ad_frame", R"({"h":50,"w":320,"x":0,"y":100})"}, {"ad_bounds", R"({"h":50,"w":320,"x":0,"y":0})"},
          {"smart_w", none}, {"correlation_id", none}, {"d_imp_hdr", none}, {"iap_set", none}, {"ad_pos", none},
          {"view_hierarchy", none}, {"force_https", "1"}, {"cre", none}, {"eid", none}, {"_forcePrefetch", none}}},
        {"no ad unit", [](SlotHost& h) { h.slot->setAdUnitID(std::nullopt); }, {{"slotname", none}}},
        {"an interstitial",
         [](SlotHost& h) {
             h.slot->setAdType(GADAdType::interstitialAdType());
             // A valid size is offered on purpose: an interstitial must still send no sz.
             h.owner->validSizes = Array{boxed(kGADAdSizeBanner)};
         },
         {{"format", "interstitial_mb"}, {"sz", none}, {"ad_frame", none}, {"ad_bounds", none}, {"smart_w", none}}},
        {"a fluid banner",
         [](SlotHost& h) {
             h.slot->setAdType(GADAdType::initWithAdSize(kGADAdSizeFluid));
             // For a fluid slot the valid size must not appear as sz either; the row expects
             // format 320x50_mb and fluid set to height.
             h.owner->validSizes = Array{boxed(kGADAdSizeBanner)};
         },
         {{"format", "320x50_mb"}, {"fluid", "height"}, {"sz", none}, {"ad_frame", R"({"h":50,"w":320,"x":0,"y":100})"}}},
        {"valid sizes, the bad ones left out",
         [](SlotHost& h) {
             // Of four entries, the number 7 and the invalid size are dropped, and the two good
             // ones are joined in their order as 320x50|300x250.
             h.owner->validSizes =
                 Array{boxed(kGADAdSizeBanner), Value(7), boxed(kGADAdSizeInvalid), boxed(kGADAdSizeMediumRectangle)};
         },
         {{"sz", "320x50|300x250"}}},
        {"only bad sizes", [](SlotHost& h) { h.owner->validSizes = Array{Value("320x50"), boxed(kGADAdSizeInvalid)}; },
         {{"sz", none}}},
        {"a smart banner", [](SlotHost& h) { h.slot->setAdType(GADAdType::initWithAdSize(kGADAdSizeSmartBannerPortrait)); },
         {{"smart_w", "full"}, {"smart_h", "auto"}}},
        {"full width, fixed height",
         [](SlotHost& h) {
             // The width is 0 and only the flag says full width, so smart_w is sent. The height is
             // a fixed 50, so smart_h is not.
             h.slot->setAdType(GADAdType::initWithAdSize(GADAdSize{{0, 50}, GADAdSizeFlagFullWidth}));
         },
         {{"smart_w", "full"}, {"smart_h", none}}},
        {"the owner's geometry and answers",
         [](SlotHost& h) {
             h.owner->frameAnswer = CGRectMake(10, 20, 300, 250);
             h.owner->boundsAnswer = CGRectMake(0, 0, 300, 250);
             h.owner->position = Dictionary{{"x", Value(10)}, {"y", Value(20)}};
             h.owner->purchaseDelegate = std::make_shared<adstest::RecordingPurchaseDelegate>();
             h.owner->viewHierarchy = Value(Array{Value(Dictionary{{"type", Value("UIView")}})});
         },
         {{"ad_frame", R"({"h":250,"w":300,"x":10,"y":20})"}, {"ad_bounds", R"({"h":250,"w":300,"x":0,"y":0})"},
          {"ad_pos", R"({"x":10,"y":20})"}, {"iap_set", "1"}, {"view_hierarchy", R"([{"type":"UIView"}])"}}},
        {"the slot's switches",
         [](SlotHost& h) {
             // A generator that returns 41 every time makes the id predictable; the row expects 43
             // to be sent.
             h.slot->setCorrelator(std::make_shared<GADCorrelator>([](std::uint32_t) { return 41u; }));
             h.slot->setManualImpressionsEnabled(true);
         },
         {{"correlation_id", "43"}, {"d_imp_hdr", "1"}}},
        {"the server's stored settings",
         [](SlotHost&) {
             auto defaults = NSUserDefaults::standardUserDefaults();
             // The plain banner sends force_https as 1 without this setting; storing false must
             // remove the key, not send 0.
             defaults->setBool(false, "/vozodo/ads/use_https");
             defaults->setObject(Value("exp-7"), "/vozodo/ads/prefetch_experiment_id");
             // Stored as the text "true", not as a boolean, and still expected to be sent as 1.
             defaults->setObject(Value("true"), "/vozodo/ads/prefetch_enabled");
             defaults->setObject(Value("fp-1"), "/vozodo/ads/content_url_fingerprint");
             GADCrashReporter::sharedInstance()->setReportingEnabled(false);
         },
         {{"force_https", none}, {"eid", "exp-7"}, {"_forcePrefetch", "1"}, {"cre", "0"},
          {"content_info", R"({"fingerprint":"fp-1","v":1})"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlotHost host;
        // Served before prepare runs, so a row could replace the ad with its own.
        host.serve(AdServer::standardAd());
        host.run([&] { c.prepare(host); });
        ASSERT_TRUE(host.loadAndSettle());
        const Dictionary query = lastAdQuery(host);
        // Without this, a load that fetched no ad would give an empty query and satisfy every
        // expectation of none.
        ASSERT_FALSE(query.empty());
        for (const auto& [key, value] : c.expected) EXPECT_EQ(text(query, key), value) << key;
    }
}

TEST(SlotParameters, OneTimeMarksAndWhatTheLastAdLeftBehindGoWithTheNextRequestOnly) {
    SlotHost host;
    host.serve(AdServer::standardAd());
    // Set once, before the first load only. The second request must come without cladr, which
    // shows that sending the mark uses it up.
    host.run([&] { host.slot->setCalledLoadAndDisplayRequest(true); });
    ASSERT_TRUE(host.loadAndSettle());
    Dictionary first = lastAdQuery(host);
    EXPECT_EQ(text(first, "cladr"), "1");
    // Every request reports the application's statistics.
    ASSERT_TRUE(text(first, "quality_signals"));
    EXPECT_NE(text(first, "quality_signals")->find(R"("app":{)"), std::string::npos);
    // No ad has been shown yet, so the first request has application statistics but no ads part.
    EXPECT_EQ(text(first, "quality_signals")->find(R"("ads":)"), std::string::npos);

    // Loads again with the same slot and no new setup, so any difference in the query comes from
    // the first load.
    ASSERT_TRUE(host.loadAndSettle());
    Dictionary second = lastAdQuery(host);
    EXPECT_EQ(text(second, "cladr"), std::nullopt);
    EXPECT_EQ(text(second, "request_id"), "2");
    // The shown ad's statistics changed (its load time), so they travel once.
    ASSERT_TRUE(text(second, "quality_signals"));
    EXPECT_NE(text(second, "quality_signals")->find(R"("tload":)"), std::string::npos);
}

}  // namespace
