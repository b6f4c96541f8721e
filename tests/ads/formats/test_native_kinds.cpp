/*
 * Exercises native ads of three kinds, app install, content and custom template, from the
 * dictionary they are built from to loaded assets, clicks and impressions. Some tests edit a
 * sample response as JSON and hand it to a class's initWithDictionary; others serve it from the
 * host's local server and load it through the host. Methods of the ads are called inside host.run,
 * and the simulation is moved on between those calls, so a test acts, lets the work settle and
 * then checks. Results are read from the ad, the requests the server saw, the console and the
 * clicks recorded by the support page. The last test uses no response and builds the ad from an
 * adapter's data object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ads/formats/GADAdLoaderOptions.h"
#include "ads/formats/GADNativeAdAttribution.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADMediatedAd.h"
#include "platform/foundation/NSDecimalNumber.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/NativeHost.h"

namespace {

using adstest::NativeHost;
using Strings = std::vector<std::string>;
using json = nlohmann::json;

// Goes through serialized text so that the ad receives the value types NSJSONSerialization
// produces. Text that does not parse to a dictionary becomes an empty Dictionary, which an ad sees
// as every key missing.
Dictionary toDictionary(const json& object) {
    auto data = object.dump();
    auto value = NSJSONSerialization::JSONObjectWithData(Data(data.begin(), data.end()));
    return value && value->dictionary() ? *value->dictionary() : Dictionary{};
}

// The options object is stored under its own class name, the form in which the initializers below
// take their options.
Dictionary optionsWith(bool multiple, bool disable) {
    auto options = std::make_shared<GADNativeAdImageAdLoaderOptions>();
    options->shouldRequestMultipleImages = multiple;
    options->disableImageLoading = disable;
    return {{options->className(), Value(options)}};
}

// An image without a URL adds an empty string instead of being skipped, so the result has one
// entry for each image, in the same positions.
std::vector<std::string> urlsOf(const std::vector<std::shared_ptr<GADNativeAdImage>>& images) {
    std::vector<std::string> urls;
    for (const auto& image : images) urls.push_back(image->imageURL() ? image->imageURL()->absoluteString() : "");
    return urls;
}

// Optional values of the wrong kind must read as absent while the ad is still built. The headline,
// the call to action and an icon with a text URL are required, so a wrong kind there makes
// initWithDictionary return null.
TEST(NativeKinds, ResponseValuesOfTheWrongKindCountAsAbsent) {
    NativeHost host;
    struct Case {
        const char* name;
        // Edits a fresh copy of the sample response, so one case cannot affect the next.
        std::function<void(json&)> change;
        bool accepted;
        // Left null for refused ads. It is called only when an ad was built, since calling an
        // empty std::function throws.
        std::function<void(const GADNativeAppInstallAd&)> check;
    };
    const std::vector<Case> cases{
        {"as served", [](json&) {}, true,
         [&](const GADNativeAppInstallAd& ad) {
             EXPECT_EQ(ad.starRating()->stringValue(), "4.5");
             EXPECT_EQ(ad.nativeAdImages().size(), 1u);  // one unless several are asked for
             EXPECT_EQ(ad.impressionTrackingURLs().size(), 1u);
         }},
        {"no rating", [](json& ad) { ad.erase("rating"); }, true,
         [](const GADNativeAppInstallAd& ad) { EXPECT_EQ(ad.starRating()->stringValue(), "0"); }},
        {"rating as text", [](json& ad) { ad["rating"] = "4.5"; }, true,
         [](const GADNativeAppInstallAd& ad) { EXPECT_EQ(ad.starRating()->stringValue(), "0"); }},
        {"texts of other kinds", [](json& ad) { ad["body"] = 5; ad["store"] = json::array(); ad["price"] = nullptr; }, true,
         [](const GADNativeAppInstallAd& ad) {
             // The number, the array and the null all come out as no value, and the ad was still
             // accepted, so none of these three texts is required.
             EXPECT_FALSE(ad.body());
             EXPECT_FALSE(ad.store());
             EXPECT_FALSE(ad.price());
         }},
        {"images and tracking of other kinds",
         [](json& ad) {
             // A single key and value pair in braces becomes a JSON object, so images arrives as
             // {"url": ...} where a list of such objects is expected.
             ad["images"] = {{"url", "https://x.test/a.png"}};
             // The impression URLs are a bare string in place of a list, and are dropped as a
             // whole. The click URLs are a real list with one bad entry.
             ad["tracking_urls_and_actions"] = {{"impression_tracking_urls", "https://x.test/imp"},
                                               {"third_party_click_tracking_urls", {7, "https://x.test/c"}}};
         },
         true,
         [](const GADNativeAppInstallAd& ad) {
             EXPECT_TRUE(ad.nativeAdImages().empty());
             EXPECT_TRUE(ad.impressionTrackingURLs().empty());
             EXPECT_EQ(ad.thirdPartyClickTrackingURLs(), std::set<std::string>{"https://x.test/c"});
         }},
        {"attribution of another kind", [](json& ad) { ad["attribution"] = "Ad"; }, true,
         [](const GADNativeAppInstallAd& ad) {
             // A wrong kind of attribution does not remove the attribution object. The ad still
             // has one, without text or images.
             ASSERT_TRUE(ad.attribution());
             EXPECT_FALSE(ad.attribution()->text());
             EXPECT_TRUE(ad.attribution()->loadingImages().empty());
         }},
        {"headline as a number", [](json& ad) { ad["headline"] = 1; }, false, nullptr},
        {"no call to action", [](json& ad) { ad.erase("call_to_action"); }, false, nullptr},
        {"icon without a usable URL", [](json& ad) { ad["app_icon"] = {{"url", 3}}; }, false, nullptr},
        {"icon as text", [](json& ad) { ad["app_icon"] = "https://x.test/icon.png"; }, false, nullptr},
    };
    host.run([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            json object = host.appInstallAd();
            c.change(object);
            auto ad = GADNativeAppInstallAd::initWithDictionary(toDictionary(object), {});
            // A failed ASSERT returns from the lambda given to host.run, so the remaining cases
            // and the content ad checks would be skipped.
            ASSERT_EQ(static_cast<bool>(ad), c.accepted);
            if (ad) c.check(*ad);
        }
        // A content ad needs a headline and a body; a logo is optional.
        json content = host.contentAd();
        // The logo is read from secondary_image. The same object is reused below with only the
        // body removed as well, so the second result can be put down to the missing body.
        content.erase("secondary_image");
        auto ad = GADNativeContentAd::initWithDictionary(toDictionary(content), {});
        ASSERT_TRUE(ad);
        EXPECT_FALSE(ad->logo());
        EXPECT_TRUE(ad->attribution());
        content.erase("body");
        EXPECT_FALSE(GADNativeContentAd::initWithDictionary(toDictionary(content), {}));
    });
}

// Runs a table of app install ads through loading, then two separate scenarios: one fixes the
// order in which images finish, the other fails a content ad's logo. The contrast to keep in mind
// is that a failed icon fails the whole ad, while failed images and logos do not.
TEST(NativeKinds, AssetLoadingDecidesWhatTheHostGetsAndWhetherTheAdIsDelivered) {
    NativeHost host;
    struct Case {
        const char* name;
        std::function<json(NativeHost&)> ad;
        Dictionary options;
        std::string outcome;  // "ok" or the error's text
        // Compared only when the outcome is "ok"; a failed ad's list is not checked against it.
        std::vector<std::string> images;
        // Applies to each image the ad lists, and also decides whether the URLs are compared
        // without regard to order.
        bool imagesLoaded;
        bool iconLoaded;
    };
    // Takes the response by value and returns the edited copy. The entries carry a URL and nothing
    // else, so a case that wants a require flag sets it afterwards.
    auto withImages = [](json ad, std::vector<std::string> urls) {
        ad["images"] = json::array();
        for (const auto& url : urls) ad["images"].push_back({{"url", url}});
        return ad;
    };
    const std::vector<Case> cases{
        {"every image",
         [&](NativeHost& h) { return withImages(h.appInstallAd(), {h.imageURL, h.secondImageURL}); },
         optionsWith(true, false), "ok", {host.imageURL, host.secondImageURL}, true, true},
        {"a failed optional image is left out",
         [&](NativeHost& h) {
             // Two images are configured and the second cannot be loaded. The expected list has
             // one URL, and the outcome is still "ok".
             auto ad = withImages(h.appInstallAd(), {h.imageURL, h.brokenURL});
             ad["images"][1]["require"] = false;
             return ad;
         },
         optionsWith(true, false), "ok", {host.imageURL}, true, true},
        {"loading off lists the configured images unloaded",
         [&](NativeHost& h) { return withImages(h.appInstallAd(), {h.secondImageURL, h.brokenURL}); },
         optionsWith(true, true), "ok", {host.secondImageURL, host.brokenURL}, false, false},
        {"a failed icon fails the ad",
         [&](NativeHost& h) {
             // Only the icon is broken here. The images keep the sample's configuration, so the
             // failure comes from the icon.
             auto ad = h.appInstallAd();
             ad["app_icon"]["url"] = h.brokenURL;
             return ad;
         },
         {}, "Failed to load a required asset.", {}, true, false},
        {"a failed image is left out even when marked required",
         [&](NativeHost& h) { return withImages(h.appInstallAd(), {h.brokenURL, h.imageURL}); }, optionsWith(true, false),
         "ok", {host.imageURL}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<GADNativeAppInstallAd> ad;
        // A list and not a flag, so that a completion handler called twice would show up as a
        // second entry.
        std::vector<std::string> outcomes;
        host.run([&] {
            ad = GADNativeAppInstallAd::initWithDictionary(toDictionary(c.ad(host)), c.options);
            // A failure here leaves only the lambda. No outcome is then recorded, and the wait
            // below fails the test in turn.
            ASSERT_TRUE(ad);
            ad->loadAssetsWithCompletionHandler([&](std::optional<NSError> error) {
                outcomes.push_back(error ? error->localizedDescription() : "ok");
            });
        });
        ASSERT_TRUE(host.sim.runUntil([&] { return !outcomes.empty(); }, 90));
        // The wait above stops at the first outcome. Running on until idle gives a second
        // completion or a late image the chance to appear before the checks.
        host.sim.runUntilIdle();
        EXPECT_EQ(outcomes, Strings{c.outcome});
        host.run([&] {
            if (c.outcome == "ok") {
                // Loads finish in the server's order; only unloaded images keep the configuration's.
                auto urls = urlsOf(ad->images());
                auto expected = c.images;
                // With loading on, {imageURL, secondImageURL} may arrive in either order, so both
                // lists are sorted. With loading off, secondImageURL must come before brokenURL
                // just as configured, so nothing is sorted.
                if (c.imagesLoaded) {
                    std::sort(urls.begin(), urls.end());
                    std::sort(expected.begin(), expected.end());
                }
                EXPECT_EQ(urls, expected);
            }
            // An ad that lists no images passes this loop without a check, which is why the URL
            // list is compared separately above.
            for (const auto& image : ad->images()) EXPECT_EQ(static_cast<bool>(image->image()), c.imagesLoaded);
            EXPECT_EQ(static_cast<bool>(ad->icon()->image()), c.iconLoaded);
            // Gives up this reference inside host.run, where the ad was created, and not at the
            // end of the loop body outside it.
            ad.reset();
        });
    }

    // Images are listed in the order their loads finished.
    LoopbackResponse held;
    // The server takes the request but keeps its answer back until releaseHeld. That forces the
    // first configured image to finish last.
    held.hold = true;
    held.body = AdServer::drawPNG(2, 2, 1, 1, 1);
    const std::string heldURL = host.server.url("/native/held.png");
    host.server.loopback().route("/native/held.png", held);
    std::vector<std::string> finished;
    std::shared_ptr<GADNativeAppInstallAd> ordered;
    host.run([&] {
        ordered = GADNativeAppInstallAd::initWithDictionary(
            toDictionary(withImages(host.appInstallAd(), {heldURL, host.imageURL})), optionsWith(true, false));
        ordered->loadAssetsWithCompletionHandler([&](std::optional<NSError>) { finished.push_back("done"); });
    });
    // Waits until the other image is listed and the held request has reached the server. Only then
    // is the release certain to come second, which makes the finishing order fixed and not a
    // matter of timing.
    ASSERT_TRUE(host.sim.runUntil([&] {
        std::size_t ready = 0;
        host.run([&] { ready = ordered->images().size(); });
        return ready == 1 && host.server.requestsTo("/native/held.png").size() == 1;
    }, 30));
    host.server.loopback().releaseHeld();
    ASSERT_TRUE(host.sim.runUntil([&] { return !finished.empty(); }, 30));
    host.run([&] {
        // The configuration named heldURL first, and the list shows it last, so the position
        // follows completion.
        EXPECT_EQ(urlsOf(ordered->images()), (Strings{host.imageURL, heldURL}));
        ordered.reset();
    });

    // A content ad whose logo fails is delivered with the logo unloaded.
    std::vector<std::string> outcomes;
    // Declared outside host.run because the ad has to outlive the call that starts its loading.
    std::shared_ptr<GADNativeContentAd> content;
    host.run([&] {
        json object = host.contentAd();
        object["secondary_image"]["url"] = host.brokenURL;
        content = GADNativeContentAd::initWithDictionary(toDictionary(object), {});
        content->loadAssetsWithCompletionHandler(
            [&](std::optional<NSError> error) { outcomes.push_back(error ? error->localizedDescription() : "ok"); });
    });
    ASSERT_TRUE(host.sim.runUntil([&] { return !outcomes.empty(); }, 90));
    EXPECT_EQ(outcomes, Strings{"ok"});
    host.run([&] {
        ASSERT_TRUE(content->logo());
        EXPECT_FALSE(content->logo()->image());
        // The required assets do not include the logo, in keeping with the "ok" outcome although
        // its URL was broken.
        EXPECT_EQ(content->requiredAssets(), (std::set<std::string>{"attribution", "body", "headline"}));
        content.reset();
    });
}

// Covers which entries of custom_assets become assets, when images join the list of keys, and how
// the template ID is read.
TEST(NativeKinds, CustomTemplateAssetsAreListedWithoutRegardToCase) {
    NativeHost host({"3"});
    host.run([&] {
        json object = host.customTemplateAd();
        object["custom_template_id"] = 10104090;
        // The entries mix good and bad ones. The later "banner" replaces the earlier, and its
        // number leaves the key listed but without a string. The empty name, the video, the image
        // without a URL and the bare string yield no asset. That leaves the strings Apricot and
        // banner and the images hero and aside.
        object["custom_assets"] = {
            {{"name", "banner"}, {"type", "string"}, {"string_value", "old"}},
            {{"name", "banner"}, {"type", "string"}, {"string_value", 5}},
            {{"name", "Apricot"}, {"type", "string"}, {"string_value", "A"}},
            {{"name", ""}, {"type", "string"}, {"string_value", "skipped"}},
            {{"name", "shape"}, {"type", "video"}},
            {{"name", "hero"}, {"type", "image"}, {"image_value", {{"url", host.imageURL}}}},
            {{"name", "aside"}, {"type", "image"}, {"image_value", {{"url", host.secondImageURL}, {"require", false}}}},
            {{"name", "nourl"}, {"type", "image"}, {"image_value", {{"scale", 2}}}},
            "not an entry",
        };
        auto ad = GADNativeCustomTemplateAd::initWithDictionary(toDictionary(object), optionsWith(false, true));
        ASSERT_TRUE(ad);
        // The ID was given as the number 10104090 and is kept as text, the form in which the
        // request parameters below are matched.
        EXPECT_EQ(ad->templateID(), "10104090");
        // The images hero and aside are not available before loading starts, so only the two
        // strings are listed.
        EXPECT_EQ(ad->availableAssetKeys(), (Strings{"Apricot", "banner"}));
        EXPECT_FALSE(ad->stringForKey("banner"));
        // An image counts as required unless its entry says otherwise: hero has no require flag
        // and is listed, aside sets it to false and is not.
        EXPECT_EQ(ad->requiredAssets(), std::set<std::string>{"hero"});
        // The configuration is valid when the ad's own ID is among those requested; here it is the
        // second of two.
        EXPECT_TRUE(ad->hasValidConfigurationForRequestParameters({{"custom_template_ids", Array{"1", "10104090"}}}));
        EXPECT_FALSE(ad->hasValidConfigurationForRequestParameters({{"custom_template_ids", Array{"10104091"}}}));

        // With loading off, the images are available as loading starts.
        ad->loadAssetsWithCompletionHandler([](std::optional<NSError>) {});
        EXPECT_EQ(ad->availableAssetKeys(), (Strings{"Apricot", "aside", "banner", "hero"}));
        EXPECT_FALSE(ad->imageForKey("hero")->image());
        // Only the part from the first comma on is compared; what precedes it is left unchecked.
        // Without a comma, find returns npos and substr throws.
        EXPECT_EQ(ad->description().substr(ad->description().find(',')),
                  ", availableAssetKeys:[Apricot, aside, banner, hero]>");

        // A number is accepted as the template ID, as above, but a list holding a number is not,
        // and the ad is refused.
        object["custom_template_id"] = json::array({1});
        EXPECT_FALSE(GADNativeCustomTemplateAd::initWithDictionary(toDictionary(object), {}));
    });
}

// Every kind of ID that has a text form is sent, even a doubtful one, and an ID without one is
// dropped. Both situations leave a line on the console.
TEST(NativeKinds, CustomTemplateIDsGoIntoTheRequestAsText) {
    NativeHost host({"3"});
    host.run([&] {
        // Traced through: "12" stays, 34 becomes "34", "ab" is sent but reported as non-numeric,
        // the empty array is reported and left out, and 5.5 becomes "5.5" without a message.
        host.publisher->templateIDs = Array{"12", 34, "ab", Value(Array{}), 5.5};
        auto parameters = GADNativeCustomTemplateAd::requestParametersForAdLoader(host.loader);
        EXPECT_EQ(*parameters, (Dictionary{{"format", 3}, {"custom_template_ids", Array{"12", "34", "ab", "5.5"}}}));
    });
    Strings console;
    // Keeps only the lines about template IDs, in the order they were logged, so other console
    // output cannot disturb the comparison.
    for (const auto& line : host.console())
        if (line.find("template ID") != std::string::npos) console.push_back(line);
    EXPECT_EQ(console, (Strings{"<Vozodo> Received non-numeric custom template ID. The template ID may be invalid: ab",
                                "<Vozodo> Received non-string custom template ID: (\n)"}));
}

// --- Clicks and impressions through the support page ---

TEST(NativeKinds, AClickReachesThePageWhichTracksItAndOpensItsActionAsIfAPersonAsked) {
    NativeHost host;
    json served = host.appInstallAd();
    // The inner braces make one action object and the outer ones a list around it, so the ad has a
    // single click action to open.
    served["tracking_urls_and_actions"]["click_actions"] = {{{"url", "https://harbour.test/app"}, {"a", "app"}}};
    host.serveNative(served);
    ASSERT_TRUE(host.loadAndSettle());
    auto ad = host.publisher->last<GADNativeAppInstallAd>();
    ASSERT_TRUE(ad);
    // Counted before the click, so that the later check measures only the requests this click
    // adds.
    const std::size_t clicksBefore = host.server.requestsTo("/click").size();
    host.run([&] { ad->performClickOnViewAssetNameEnvironment(nullptr, "headline", {{"x", 3}}); });
    host.sim.runUntilIdle();

    // The page's list is fetched as JSON text and parsed here, which allows its nested fields to
    // be compared.
    json clicks = json::parse(host.inSupportPage(ad, "JSON.stringify(ZIZE_clicks)"));
    ASSERT_EQ(clicks.size(), 1u);
    // The asset name travels inside the click object, while the caller's environment, x = 3, is
    // placed beside it at the top level, next to the ad's own data.
    EXPECT_EQ(clicks[0]["click"], (json{{"template", "2"}, {"asset", "headline"}, {"sdk_version", "7.6.0"}}));
    EXPECT_EQ(clicks[0]["x"], 3);
    EXPECT_EQ(clicks[0]["ad"]["headline"], "Harbour Tides");
    // Third-party and our own click URLs were pinged, and the action opened.
    EXPECT_EQ(host.server.requestsTo("/click").size(), clicksBefore + 2);
    Strings opened;
    host.run([&] {
        for (const auto& url : UIApplication::sharedApplication()->openedURLs()) opened.push_back(url->absoluteString());
    });
    EXPECT_EQ(opened, Strings{"https://harbour.test/app"});

    // The page on its own opens nothing once the click's gesture is past.
    host.sim.advance(2);
    host.run([&] {
        // Clears the touched state as well, so neither a recent click nor a touch stands behind
        // the script's request to open a page.
        ad->slot()->adView()->setTouched(false);
        ad->slot()->adView()->stringByEvaluatingJavaScriptFromString(
            "ZIZE_gmsg('open', {a: 'app', u: 'https://harbour.test/other'})");
    });
    host.sim.runUntilIdle();
    // The count of one is the action opened earlier; the second address was not added to it.
    host.run([&] { EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), 1u); });
}

TEST(NativeKinds, TheImpressionIsRecordedOnce) {
    NativeHost host;
    host.serveNative(host.appInstallAd());
    ASSERT_TRUE(host.loadAndSettle());
    auto ad = host.publisher->last<GADNativeAppInstallAd>();
    host.run([&] {
        // Both calls and the flag check happen before the simulation runs on, so the second call
        // is turned away without waiting for the first ping to be answered.
        ad->recordImpression();
        ad->recordImpression();
        EXPECT_TRUE(ad->hasRecordedImpression());
    });
    host.sim.runUntilIdle();
    EXPECT_EQ(host.server.requestsTo("/imp").size(), 1u);
}

TEST(NativeKinds, OneCustomClickWaitsForThePageAndAnotherIsRefusedMeanwhile) {
    NativeHost host({"3"});
    host.serveNative(host.customTemplateAd());
    ASSERT_TRUE(host.loadAndSettle());
    auto ad = host.publisher->last<GADNativeCustomTemplateAd>();
    ASSERT_TRUE(ad);
    Strings handled;
    // The page holds its answers back until the test lets them go.
    host.inSupportPage(ad, "var ZIZE_held = []; var ZIZE_send = ZIZE_gmsg;"
                           "ZIZE_gmsg = function (n, p) { if (n === 'nativeAdCustomClick') ZIZE_held.push(p);"
                           " else ZIZE_send(n, p); }; 1");
    host.run([&] {
        // Of these four clicks the first becomes pending, the second is refused because of it, the
        // third needs no answer and is sent, and the fourth names an asset this ad does not have.
        ad->performClickOnAssetWithKeyCustomClickHandler("Title", [&] { handled.push_back("first"); });
        ad->performClickOnAssetWithKeyCustomClickHandler("banner", [&] { handled.push_back("second"); });
        ad->performClickOnAssetWithKeyCustomClickHandler("banner", nullptr);
        ad->performClickOnAssetWithKeyCustomClickHandler("aside", [&] { handled.push_back("unavailable"); });
    });
    host.sim.runUntilIdle();
    EXPECT_TRUE(handled.empty());
    host.run([&] { EXPECT_TRUE(ad->hasPendingCustomClick()); });
    json clicks = json::parse(host.inSupportPage(ad, "JSON.stringify(ZIZE_clicks)"));
    // The click without a handler went at once; the first with one waits.
    ASSERT_EQ(clicks.size(), 2u);
    // Without a handler the key is left out altogether, not sent as false.
    EXPECT_EQ(clicks[0].count("has_custom_click_handler"), 0u);
    EXPECT_EQ(clicks[1]["has_custom_click_handler"], true);
    EXPECT_EQ(clicks[1]["click"], (json{{"template", "3"}, {"asset", "Title"}, {"sdk_version", "7.6.0"}}));

    // Delivers the held answer, which runs the waiting handler. The same answer is then sent
    // again, and the handler must not run a second time because the pending click has already been
    // used up.
    host.inSupportPage(ad, "ZIZE_send('nativeAdCustomClick', ZIZE_held[0]); 1");
    host.sim.runUntilIdle();
    host.inSupportPage(ad, "ZIZE_send('nativeAdCustomClick', ZIZE_held[0]); 1");
    host.sim.runUntilIdle();
    EXPECT_EQ(handled, Strings{"first"});
    Strings console;
    for (const auto& line : host.console())
        if (line.find("click") != std::string::npos) console.push_back(line);
    // The fourth call's message comes before the second call's, so a missing asset is noticed
    // during the call while the refusal is decided later.
    EXPECT_EQ(console, (Strings{"<Vozodo> Asset is unavailable. Cannot perform click on \"aside\".",
                                "<Vozodo> Still processing prior click event. This click event will be ignored."}));
}

// --- Mediated ads ---

// An adapter's content ad that hears what its delegate is told.
class HeardContentData : public NSObject, public GADMediatedNativeContentAd, public GADMediatedNativeAdDelegate {
public:
    // One list for all callbacks, so that their relative order can be checked too.
    Strings heard;
    // The object acts as its own delegate. The method is const, so shared_from_this gives a
    // pointer to const, which is cast to this class and then freed of const. The object must
    // already be owned by a shared_ptr, or shared_from_this throws.
    std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const override {
        return std::const_pointer_cast<HeardContentData>(
            std::static_pointer_cast<const HeardContentData>(shared_from_this()));
    }
    Dictionary extraAssets() const override { return {}; }
    // The headline and the body are the only assets with a value, and the test finds exactly these
    // two listed as required.
    std::optional<std::string> headline() const override { return "Adapter news"; }
    std::optional<std::string> body() const override { return "Adapter body"; }
    std::vector<std::shared_ptr<GADNativeAdImage>> images() const override { return {}; }
    std::shared_ptr<GADNativeAdImage> logo() const override { return nullptr; }
    std::optional<std::string> callToAction() const override { return std::nullopt; }
    std::optional<std::string> advertiser() const override { return std::nullopt; }
    bool mediatedNativeAdDidRecordImpression(const std::shared_ptr<GADMediatedNativeAdInterface>&) override {
        heard.push_back("impression");
        return true;
    }
    bool mediatedNativeAdDidRecordClickOnAssetWithNameViewViewController(
        const std::shared_ptr<GADMediatedNativeAdInterface>&, const std::string& asset, const std::shared_ptr<UIView>&,
        const std::shared_ptr<UIViewController>& controller) override {
        // The suffix shows whether the ad passed a view controller along with the click.
        heard.push_back("click " + asset + (controller ? " from the host's controller" : ""));
        return true;
    }
    bool mediatedNativeAdDidRenderInView(const std::shared_ptr<GADMediatedNativeAdInterface>&,
                                         const std::shared_ptr<UIView>& view) override {
        heard.push_back(view ? "rendered in a view" : "rendered");
        return true;
    }
};

TEST(NativeKinds, AnAdFromAnAdaptersDataReportsToTheAdapterOnly) {
    NativeHost host({"1"});
    host.run([&] {
        auto data = std::make_shared<HeardContentData>();
        auto mediated = std::make_shared<GADMediatedNativeAd>();
        mediated->setAd(data);
        // Shared by the click and the impression handler. One click and one counted impression
        // give 2; a repeated impression would give 3.
        int handlers = 0;
        mediated->addClickHandler([&] { ++handlers; });
        mediated->addImpressionHandler([&] { ++handlers; });
        auto ad = GADNativeContentAd::initWithMediatedNativeAd(mediated, {});
        ASSERT_TRUE(ad);
        // Set before the click, because the delegate is handed this controller together with the
        // asset's name.
        ad->setRootViewController(host.controller);
        ad->performClickOnViewAssetNameEnvironment(nullptr, "headline", {});
        ad->recordImpression();
        ad->recordImpression();  // counted once: the adapter and the handlers hear it once
        ad->nativeAdViewPolicyDidStartedTrackingView(nullptr, host.controller->view());
        EXPECT_EQ(data->heard,
                  (Strings{"click headline from the host's controller", "impression", "rendered in a view"}));
        EXPECT_EQ(handlers, 2);
        // Unlike the content ad built from a response above, this one does not list an
        // attribution.
        EXPECT_TRUE(ad->requiredAssets() == (std::set<std::string>{"body", "headline"}));
        // Data of the other kind is refused.
        EXPECT_FALSE(GADNativeAppInstallAd::initWithMediatedNativeAd(mediated, {}));
    });
}

}  // namespace
