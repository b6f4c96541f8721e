/*
 * Runs a native-ad loader inside a simulated phone application against a loopback ad server, so a
 * test can serve an ad and look at what the loader made of it. A test takes one of the JSON ads
 * built here, passes it to serveNative and then calls loadAndSettle. The loader's callbacks land
 * in the recording delegate, whose count of endings tells the host that the load is over. Window,
 * loader and delegate are created, used and dropped inside run(), and the simulation is then run
 * until idle, both after setup and after teardown.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/formats/GADAdLoader.h"
#include "ads/formats/GADAdLoaderDelegate.h"
#include "ads/formats/GADNativeAppInstallAd.h"
#include "ads/formats/GADNativeContentAd.h"
#include "ads/formats/GADNativeCustomTemplateAd.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/AdServerHost.h"
#include "tests/support/RecordingPublisher.h"

namespace adstest {

// The host's loader delegate for every kind: writes down "received" (and
// keeps the ad) or "failed <code>".
class RecordingLoaderDelegate : public NSObject,
                                public GADNativeAppInstallAdLoaderDelegate,
                                public GADNativeContentAdLoaderDelegate,
                                public GADNativeCustomTemplateAdLoaderDelegate,
                                public RecordingPublisher {
public:
    // The same id that NativeHost::customTemplateAd writes as custom_template_id; a test that
    // changes one has to consider the other.
    Array templateIDs{"10104090"};
    // Ads in order of arrival, newest last. These are owning references and nothing here clears
    // them, so a delivered ad lives at least as long as this delegate unless a test removes it.
    std::vector<std::shared_ptr<GADNativeAd>> ads;

    std::string className() const override { return "RecordingLoaderDelegate"; }
    bool adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<GADAdLoader>&, const GADRequestError& e) override {
        return noteFailure(e.code, e.localizedDescription());
    }
    void adLoaderDidReceiveNativeAppInstallAd(const std::shared_ptr<GADAdLoader>&,
                                              const std::shared_ptr<GADNativeAppInstallAd>& ad) override {
        received(ad);
    }
    void adLoaderDidReceiveNativeContentAd(const std::shared_ptr<GADAdLoader>&,
                                           const std::shared_ptr<GADNativeContentAd>& ad) override {
        received(ad);
    }
    Array nativeCustomTemplateIDsForAdLoader(const std::shared_ptr<GADAdLoader>&) override { return templateIDs; }
    void adLoaderDidReceiveNativeCustomTemplateAd(const std::shared_ptr<GADAdLoader>&,
                                                  const std::shared_ptr<GADNativeCustomTemplateAd>& ad) override {
        received(ad);
    }
    // Looks at the newest ad only. The result is null when nothing has arrived and also when the
    // newest ad is of another kind: after a content ad and then an app-install ad, asking for the
    // content ad gives null.
    template <class T>
    std::shared_ptr<T> last() const {
        return ads.empty() ? nullptr : std::dynamic_pointer_cast<T>(ads.back());
    }

private:
    void received(const std::shared_ptr<GADNativeAd>& ad) {
        // Stored before the event is noted, so code that reacts to "received" already finds the ad
        // through last().
        ads.push_back(ad);
        note("received");
    }
};

// A delegate for content ads only.
class ContentOnlyLoaderDelegate : public NSObject, public GADNativeContentAdLoaderDelegate, public RecordingPublisher {
public:
    std::string className() const override { return "ContentOnlyLoaderDelegate"; }
    bool adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<GADAdLoader>&, const GADRequestError& e) override {
        return noteFailure(e.code, e.localizedDescription());
    }
    void adLoaderDidReceiveNativeContentAd(const std::shared_ptr<GADAdLoader>&,
                                           const std::shared_ptr<GADNativeContentAd>&) override {
        // Only the event is written down; the ad itself is not kept, so it lives on only if
        // something else holds it.
        note("received");
    }
};

// A host application with an ad loader: a phone whose key window shows a
// view controller, the loopback ad server with our support page and a few
// images, and the host's recording delegate.
class NativeHost : public AdServerHost {
public:
    explicit NativeHost(std::vector<std::string> adTypes = {"2"}, Array options = {},
                        AdsLibrary library = AdsLibrary::LinkedBeforeLaunch)
        : AdServerHost("native", {}, library) {
        // The four pictures differ in both their size and colour arguments, so they can be told
        // apart once loaded. Their URLs are stored because the ad builders below embed them.
        iconURL = server.serveImage("/native/icon.png", AdServer::drawPNG(8, 8, 0, 0, 1));
        imageURL = server.serveImage("/native/image.png", AdServer::drawPNG(16, 8, 0, 1, 0));
        secondImageURL = server.serveImage("/native/second.png", AdServer::drawPNG(8, 16, 1, 1, 0));
        badgeURL = server.serveImage("/native/badge.png", AdServer::drawPNG(4, 4, 1, 0, 1));
        brokenURL = server.url(AdServer::kNotAnImagePath);
        run([&] {
            window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
            controller = std::make_shared<UIViewController>();
            window->setRootViewController(controller);
            window->makeKeyAndVisible();
            // The controller is already in the key window when the loader receives it as its root.
            loader = GADAdLoader::initWithAdUnitIDRootViewControllerAdTypesOptions(adUnit(), controller, adTypes, options);
            publisher = std::make_shared<RecordingLoaderDelegate>();
            loader->setDelegate(publisher);
        });
        sim.runUntilIdle();
    }
    ~NativeHost() override {
        // The loader goes first, while its delegate and root controller still exist. Work left
        // over from the teardown then runs while the base class is still whole.
        run([&] {
            loader.reset();
            publisher.reset();
            controller.reset();
            window.reset();
        });
        sim.runUntilIdle();
    }

    // An app-install ad object: an icon, two images, an attribution badge.
    nlohmann::json appInstallAd() const {
        // In nlohmann's brace syntax a list whose elements are all pairs starting with a string
        // becomes an object, and other lists become arrays. So "images" is an array of two objects
        // with one "url" each, and a dropped pair of braces would change the shape. The body holds
        // U+2028, which JSON allows unescaped but older JavaScript string literals treat as a line
        // end.
        return {{"type", "native"},
                {"template_id", 2},
                {"headline", "Harbour Tides"},
                {"call_to_action", "Install"},
                {"body", "Tide tables\u2028for every pier"},
                {"store", "App Store"},
                {"price", "Free"},
                {"rating", 4.5},
                {"app_icon", {{"url", iconURL}, {"scale", 2}}},
                {"images", {{{"url", imageURL}}, {{"url", secondImageURL}}}},
                {"attribution", {{"text", "Ad"}, {"image", {{"url", badgeURL}}}}},
                {"tracking_urls_and_actions",
                 {{"impression_tracking_urls", {server.impressionURL("native")}},
                  {"third_party_click_tracking_urls", {server.url("/click?n=third")}},
                  {"vozodo_click_tracking_url", server.clickURL("native")}}}};
    }
    nlohmann::json contentAd() const {
        // template_id is a string here and a number in the other two builders, so serving all
        // three covers both forms.
        return {{"type", "native"},
                {"template_id", "1"},
                {"headline", "Pier 4 reopens"},
                {"body", "The harbour hall is back"},
                {"call_to_action", "Read"},
                {"advertiser", "Harbour News"},
                {"secondary_image", {{"url", iconURL}}},
                {"images", {{{"url", imageURL}}}}};
    }
    nlohmann::json customTemplateAd() const {
        // The "aside" image points at brokenURL and carries "require": false, while "banner" has a
        // proper picture and no such key.
        return {{"type", "native"},
                {"template_id", 3},
                {"custom_template_id", "10104090"},
                {"custom_assets",
                 {{{"name", "Title"}, {"type", "string"}, {"string_value", "Tides"}},
                  {{"name", "banner"}, {"type", "image"}, {"image_value", {{"url", imageURL}}}},
                  {{"name", "aside"}, {"type", "image"}, {"image_value", {{"url", brokenURL}, {"require", false}}}}}}};
    }
    // The builders return plain values, so a test can alter or erase fields before passing the ad
    // here.
    void serveNative(const nlohmann::json& ad) { serve(AdServer::nativeAd(ad.dump())); }

    // The loader loads; true once the host heard how it ended.
    bool loadAndSettle(std::shared_ptr<GADRequest> request = nullptr, double bound = 90) {
        // Counted before the load starts, so that an ending heard during run() itself is not
        // missed and those of earlier loads are not taken for this one. On a third load, after two
        // endings, the starting count is 2.
        const std::size_t before = endings();
        run([&] { loader->loadRequest(request); });
        return settleFrom(before, bound);
    }
    // The query of the n-th ad fetch.
    Dictionary adQuery(std::size_t n = 0) const {
        // n counts from zero: with one fetch recorded, adQuery(1) finds 1 <= 1 and returns an
        // empty dictionary. An address that does not parse gives the same result.
        auto fetches = server.requestsTo(server.adPath(adUnit()));
        if (fetches.size() <= n) return {};
        auto url = NSURL::URLWithString(server.url(fetches[n].target));
        return url ? gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, false) : Dictionary{};
    }
    std::size_t supportPageLoads() const { return server.requestsTo(AdServer::kNativeSupportPath).size(); }
    // A script's result in the support page of the ad's slot.
    std::string inSupportPage(const std::shared_ptr<GADNativeAd>& ad, const std::string& script) {
        // The script's result is copied out through the captured reference. The ad must still have
        // its slot, and the slot its view, because both are followed without a check.
        std::string result;
        run([&] { result = ad->slot()->adView()->stringByEvaluatingJavaScriptFromString(script); });
        return result;
    }

    std::string iconURL, imageURL, secondImageURL, badgeURL, brokenURL;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> controller;
    std::shared_ptr<GADAdLoader> loader;
    std::shared_ptr<RecordingLoaderDelegate> publisher;

protected:
    // Zero once the destructor has dropped the delegate, so the count can still be asked for
    // during teardown.
    std::size_t endings() const override { return publisher ? publisher->endings() : 0; }
};

}  // namespace adstest
