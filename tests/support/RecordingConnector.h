/*
 * Implements the connector side of the mediation protocol with fixed answers, so an adapter can
 * run with no waterfall behind it. Questions return constants, the stored credentials or the
 * stored root controller, while reports pass through one private writer that turns each into a
 * line of text. Because the transcript is a single list, the order of its lines is the order in
 * which reports arrived. A small template at the end keeps a real connector's behaviour and
 * diverts only its failure reports into a list.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

// A connector of a test: answers an adapter's questions with an empty
// request (but for the entry's credentials, which a test may set) and
// writes every report into a transcript, with the adapter it
// named ("didFailAd GADMAdapterIAd com.vozodo.ads 10 <text>"), for the
// systems and roads no waterfall reaches. The interface is a virtual base,
// so a test's connector may add the library's internal one.
class RecordingConnector : public NSObject, public virtual GADMAdNetworkConnectorInterface {
public:
    std::string className() const override { return "RecordingConnector"; }
    std::vector<std::string> transcript;
    // A null view is stored too, so the nth element belongs to the nth didReceiveAdView line of
    // the transcript.
    std::vector<std::shared_ptr<UIView>> views;  // the views received, in order
    // Null until a test sets it, and an adapter that asks for a presenting controller then gets
    // null.
    std::shared_ptr<UIViewController> rootViewController;
    Dictionary entry;  // the credentials

    std::optional<std::string> publisherId() override { return std::nullopt; }
    Dictionary credentials() override { return entry; }
    bool testMode() override { return false; }
    std::shared_ptr<NSObject> networkExtras() override { return nullptr; }
    std::optional<bool> childDirectedTreatment() override { return std::nullopt; }
    long userGender() override { return 0; }
    std::optional<Date> userBirthday() override { return std::nullopt; }
    // The coordinates are plain floats and can't express absence, so this false is what marks the
    // zeros below as no location.
    bool userHasLocation() override { return false; }
    float userLatitude() override { return 0; }
    float userLongitude() override { return 0; }
    float userLocationAccuracyInMeters() override { return 0; }
    std::optional<std::string> userLocationDescription() override { return std::nullopt; }
    std::optional<Array> userKeywords() override { return std::nullopt; }

    std::shared_ptr<UIViewController> viewControllerForPresentingModalView() override { return rootViewController; }
    void adapterDidFailAd(const GADMAdapterPtr& a, const NSError& e) override { note("didFailAd", a, describe(e)); }
    void adapterDidReceiveAdView(const GADMAdapterPtr& a, const std::shared_ptr<UIView>& view) override {
        views.push_back(view);
        note("didReceiveAdView", a, view ? view->className() : "none");
    }
    void adapterDidReceiveInterstitial(const GADMAdapterPtr& a) override { note("didReceiveInterstitial", a); }
    // The native ad itself is dropped: only the adapter is recorded, so a test that needs the ad
    // must override this.
    void adapterDidReceiveMediatedNativeAd(const GADMAdapterPtr& a,
                                           const std::shared_ptr<GADMediatedNativeAdInterface>&) override {
        note("didReceiveMediatedNativeAd", a);
    }
    void adapterDidGetAdClick(const GADMAdapterPtr& a) override { note("didGetAdClick", a); }
    void adapterWillLeaveApplication(const GADMAdapterPtr& a) override { note("willLeaveApplication", a); }
    void adapterWillPresentFullScreenModal(const GADMAdapterPtr& a) override { note("willPresentFullScreenModal", a); }
    void adapterWillDismissFullScreenModal(const GADMAdapterPtr& a) override { note("willDismissFullScreenModal", a); }
    void adapterDidDismissFullScreenModal(const GADMAdapterPtr& a) override { note("didDismissFullScreenModal", a); }
    void adapterWillPresentInterstitial(const GADMAdapterPtr& a) override { note("willPresentInterstitial", a); }
    void adapterWillDismissInterstitial(const GADMAdapterPtr& a) override { note("willDismissInterstitial", a); }
    void adapterDidDismissInterstitial(const GADMAdapterPtr& a) override { note("didDismissInterstitial", a); }
    void adapterDidReceiveInterstitialObject(const GADMAdapterPtr& a, const std::shared_ptr<NSObject>& o) override {
        note("didReceiveInterstitialObject", a, o ? o->className() : "none");
    }
    void adapterClickDidOccurInBanner(const GADMAdapterPtr& a, const std::shared_ptr<UIView>& banner) override {
        note("clickDidOccurInBanner", a, banner ? banner->className() : "none");
    }
    void adapterDidFailInterstitial(const GADMAdapterPtr& a, const NSError& e) override {
        note("didFailInterstitial", a, describe(e));
    }

    // Joins domain, code and text with single spaces: domain "d", code 3 and text "no ad" give "d
    // 3 no ad". Public and static, so a test can build the expected text from an error of its own.
    static std::string describe(const NSError& e) {
        return e.domain + " " + std::to_string(e.code) + " " + e.localizedDescription();
    }

private:
    void note(const std::string& what, const GADMAdapterPtr& adapter, const std::string& detail = "") {
        // The adapter pointer is typed by its protocol, so the class name is reached by a cast
        // across to NSObject. A null adapter, or one that is no NSObject, is written as "none"
        // instead of failing.
        auto object = std::dynamic_pointer_cast<NSObject>(adapter);
        std::string line = what + " " + (object ? object->className() : "none");
        // Without a detail no trailing space is added, so lines can be compared exactly, as in
        // "didGetAdClick SomeAdapter".
        if (!detail.empty()) line += " " + detail;
        transcript.push_back(line);
    }
};

// One of the library's connectors that keeps the failures reported to it
// ("<code> <text>") instead of passing them on.
template <class Connector>
class FailureKeepingConnector : public Connector {
public:
    using Connector::Connector;
    // The base implementation is not called, so whatever the connector would do after a failure
    // does not happen. The adapter is not recorded; an error with code 1 and text "no ad" is kept
    // as "1 no ad".
    void adapterDidFailAd(const GADMAdapterPtr&, const NSError& error) override {
        failures.push_back(std::to_string(error.code) + " " + error.localizedDescription());
    }
    std::vector<std::string> failures;
};
