#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "ads/mediation/GADMUtilities.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSRunLoop.h"

class ClassRegistry;
class GADAdType;
class GADMAdManager;
class GADMConfig;
class GADMDepartureGate;
class GADRequest;
class GADSlot;
class UIViewController;

// The entry's credentials without "gwhirl_share_location" into `stripped`;
// true when that key held the string "1" (the adapter may see the location).
bool GADMStripShareLocation(const std::shared_ptr<GADMAdNetworkConfig>& config, Dictionary& stripped);
// Every entry's list of adapter names, in configuration order (entries
// without one left out), as a connector tells its adapter.
Array GADMAdapterListsOfConfig(const std::shared_ptr<GADMConfig>& config);
// The request's extras for the adapter class's networkExtrasClass; nothing,
// with a public message, when the class has no such operation.
std::shared_ptr<NSObject> GADMNetworkExtrasForAdapterClass(const std::string& name,
                                                           const std::shared_ptr<GADRequest>& request);

// Stands between the waterfall and one adapter for one ad network entry: it
// makes the adapter, asks it for an ad, answers its questions about the
// request, turns its reports into calls on the manager and the slot, and
// sends the entry's click and impression pings. Main thread only. The
// subclasses (one per format) are found by name in the class registry.
class GADMAdNetworkConnector : public NSObject,
                               public GADMInternalAdNetworkConnector,
                               public GADMediationAdRequestInternal {
public:
    GADMAdNetworkConnector(std::shared_ptr<GADMConfig> config, std::shared_ptr<GADMAdNetworkConfig> networkConfig);
    ~GADMAdNetworkConnector() override;
    std::string className() const override { return "GADMAdNetworkConnector"; }
    // The three connectors under their names, each with initWithConfig:networkConfig:.
    static void registerClasses(ClassRegistry& registry);
    // The library's own classes are part of every process that runs its
    // code, linked through the load entry or not.
    static void registerClassesUnlessRegistered(ClassRegistry& registry);

    // A new adapter of the entry's class, made with this connector.
    void setUpAdapter();
    // The base cannot ask for an ad: it reports that through its own
    // adapterDidFailAd, which reaches nobody in the base.
    virtual void getAdFromAdapterWithType(const std::shared_ptr<GADAdType>& type);
    void askAdapterToStopBeingDelegate();
    std::string adapterVersion() const;
    std::shared_ptr<GADSlot> slot() const;

    void reportClick();
    void reportImpression();

    // The network's screen is up (an interstitial the publisher presented,
    // a banner's modal content): cancelling a load leaves the connector
    // attached until the screen goes, so its dismissal still arrives.
    virtual bool isShowing() const { return false; }
    // The publisher is about to ask the network to show its interstitial
    // from the root.
    virtual void showingWillBegin(const std::shared_ptr<UIViewController>&) {}
    // The network threw when asked to show it.
    virtual void showingDidNotBegin() {}
    void pingMediationURLsDefaultURLDurationsExitCodes(const std::optional<Array>& templates,
                                                       const std::optional<std::string>& defaultTemplate,
                                                       const std::optional<std::string>& durations,
                                                       const std::optional<std::string>& exitCodes);

    // Properties.
    std::shared_ptr<GADMAdNetworkConfig> networkConfig() const override { return networkConfig_; }
    void setNetworkConfig(const std::shared_ptr<GADMAdNetworkConfig>& config) override;
    std::shared_ptr<GADMAdManager> adManager() const { return adManager_.lock(); }
    void setAdManager(const std::shared_ptr<GADMAdManager>& manager) { adManager_ = manager; }
    const std::shared_ptr<GADMConfig>& mediationConfig() const { return mediationConfig_; }
    const GADMAdapterPtr& adapter() const { return adapter_; }
    bool didNetworkRefresh() const { return didNetworkRefresh_; }
    bool isClicked() const { return clicked_; }
    const Dictionary& strippedCredentials() const { return strippedCredentials_; }
    bool isLocationShared() const { return isLocationShared_; }

    // GADMediationAdRequest
    std::optional<std::string> publisherId() override;
    Dictionary credentials() override { return strippedCredentials_; }
    bool testMode() override;
    std::shared_ptr<NSObject> networkExtras() override;
    std::optional<bool> childDirectedTreatment() override;
    long userGender() override;
    std::optional<Date> userBirthday() override;
    bool userHasLocation() override;
    float userLatitude() override;
    float userLongitude() override;
    float userLocationAccuracyInMeters() override;
    std::optional<std::string> userLocationDescription() override;
    std::optional<Array> userKeywords() override;
    // GADMediationAdRequestInternal
    std::optional<Dictionary> inlineAd() override;
    std::optional<Dictionary> extras() override;
    std::optional<Array> adapterNames() override;
    std::optional<std::string> currentAdapterName() override;
    std::optional<std::string> userRequestAgent() override;

    // GADMAdNetworkConnectorInterface: the base's answers.
    std::shared_ptr<UIViewController> viewControllerForPresentingModalView() override;
    void adapterDidFailAd(const GADMAdapterPtr&, const NSError&) override {}
    void adapterDidReceiveAdView(const GADMAdapterPtr&, const std::shared_ptr<UIView>&) override {}
    void adapterDidReceiveInterstitial(const GADMAdapterPtr&) override {}
    void adapterDidReceiveMediatedNativeAd(const GADMAdapterPtr&,
                                           const std::shared_ptr<GADMediatedNativeAdInterface>&) override {}
    void adapterDidGetAdClick(const GADMAdapterPtr& adapter) override;
    void adapterWillLeaveApplication(const GADMAdapterPtr&) override {}
    void adapterWillPresentFullScreenModal(const GADMAdapterPtr&) override {}
    void adapterWillDismissFullScreenModal(const GADMAdapterPtr&) override {}
    void adapterDidDismissFullScreenModal(const GADMAdapterPtr&) override {}
    void adapterWillPresentInterstitial(const GADMAdapterPtr&) override {}
    void adapterWillDismissInterstitial(const GADMAdapterPtr&) override {}
    void adapterDidDismissInterstitial(const GADMAdapterPtr&) override {}
    void adapterDidReceiveInterstitialObject(const GADMAdapterPtr& adapter, const std::shared_ptr<NSObject>&) override {
        adapterDidReceiveInterstitial(adapter);
    }
    void adapterClickDidOccurInBanner(const GADMAdapterPtr& adapter, const std::shared_ptr<UIView>&) override {
        adapterDidGetAdClick(adapter);
    }
    void adapterDidFailInterstitial(const GADMAdapterPtr&, const NSError&) override {}

protected:
    bool isOwn(const GADMAdapterPtr& adapter) const { return adapter && adapter == adapter_; }
    std::shared_ptr<GADMAdNetworkConnector> me() { return self<GADMAdNetworkConnector>(); }
    // A code-11 failure with the message, through this connector's adapterDidFailAd.
    void failWithMessage(const std::string& message);
    // Asks the adapter for an ad; an adapter that throws there, or whose
    // making threw, fails this network at once.
    void askAdapterForAd(const std::function<void(GADMAdNetworkAdapterInterface&)>& ask);
    bool adapterMakingThrew() const { return adapterMakingThrew_; }
    // This network fails because its adapter threw, unless its ad was already
    // delivered: that ad stands.
    void failAfterAdapterThrew();
    std::shared_ptr<GADRequest> request() const;
    void postFullScreenNotification(const std::string& name);
    // The host hears will-leave once per departure (see GADMDepartureGate).
    void leaveApplication();
    // From the network's will-present to its dismissal the connector is kept
    // for the process (its owner may go meanwhile) and watches the screen the
    // network shows from the root: once a screen was seen presented there,
    // nothing presented there any more (the network may swap what it shows),
    // or nothing ever seen there within a bound, ends the hold (the host
    // hears nothing; a dismissal the network reports later still gives its
    // pair). Leaving the app and coming back is the
    // ordinary way back from a click-through and ends nothing.
    void watchScreenHold(const std::shared_ptr<UIViewController>& root);
    void stopWatchingScreenHold();
    void checkScreenHold();
    virtual void screenHoldOutlived();

    bool didNetworkRefresh_ = false;
    bool clicked_ = false;

private:
    Dictionary strippedCredentials_;
    bool isLocationShared_ = false;
    std::shared_ptr<GADMAdNetworkConfig> networkConfig_;
    std::weak_ptr<GADMAdManager> adManager_;
    std::shared_ptr<GADMConfig> mediationConfig_;
    GADMAdapterPtr adapter_;
    bool adapterMakingThrew_ = false;
    // Once given up, the adapter hears stopBeingDelegate once, not again at release.
    bool toldToStop_ = false;
    std::shared_ptr<GADMDepartureGate> departures_;
    GADMScreenWatch screenWatch_;
    std::shared_ptr<NSTimer> screenCheckTimer_;
};

// The banner connector: views, their refreshes, and full-screen content
// opened from them.
class GADMAdNetworkConnectorBanner : public GADMAdNetworkConnector {
public:
    using GADMAdNetworkConnector::GADMAdNetworkConnector;
    std::string className() const override { return "GADMAdNetworkConnectorBanner"; }
    void getAdFromAdapterWithType(const std::shared_ptr<GADAdType>& type) override;
    bool didNetworkReturn() const { return didNetworkReturn_; }

    void adapterDidReceiveAdView(const GADMAdapterPtr& adapter, const std::shared_ptr<UIView>& view) override;
    void adapterDidFailAd(const GADMAdapterPtr& adapter, const NSError& error) override;
    void adapterWillPresentFullScreenModal(const GADMAdapterPtr& adapter) override;
    void adapterWillDismissFullScreenModal(const GADMAdapterPtr& adapter) override;
    void adapterDidDismissFullScreenModal(const GADMAdapterPtr& adapter) override;
    void adapterWillLeaveApplication(const GADMAdapterPtr& adapter) override;
    bool isShowing() const override { return modalUp_; }
    // While the network's modal is held up: the root the banner had at its
    // will-present, whatever the host did with its banner or controller since.
    std::shared_ptr<UIViewController> viewControllerForPresentingModalView() override;

protected:
    void screenHoldOutlived() override;

private:
    void noteReport();
    // The banner (its slot, and through it the host's delegate) and its root
    // are held from the will-present to the end of the screen's hold: a host
    // may let either go while the network's modal comes up or is up.
    void holdShowing(const std::shared_ptr<UIViewController>& root);
    // The holds taken back out; they go when the caller lets them go.
    std::vector<std::shared_ptr<NSObject>> takeBackShowing();

    bool didNetworkReturn_ = false;
    // One will-present and one will-dismiss / did-dismiss pair per showing.
    bool modalUp_ = false;
    bool calledWillDismissModal_ = false;
    std::weak_ptr<NSObject> heldPlacement_;
    std::weak_ptr<UIViewController> heldRoot_;
};

// The interstitial connector: one interstitial and its screen.
class GADMAdNetworkConnectorInterstitial : public GADMAdNetworkConnector {
public:
    using GADMAdNetworkConnector::GADMAdNetworkConnector;
    std::string className() const override { return "GADMAdNetworkConnectorInterstitial"; }
    void getAdFromAdapterWithType(const std::shared_ptr<GADAdType>& type) override;
    bool calledWillDismissInterstitial() const { return calledWillDismissInterstitial_; }

    void adapterDidReceiveInterstitial(const GADMAdapterPtr& adapter) override;
    void adapterDidFailAd(const GADMAdapterPtr& adapter, const NSError& error) override;
    void adapterWillPresentInterstitial(const GADMAdapterPtr& adapter) override;
    void adapterWillDismissInterstitial(const GADMAdapterPtr& adapter) override;
    void adapterDidDismissInterstitial(const GADMAdapterPtr& adapter) override;
    void adapterWillLeaveApplication(const GADMAdapterPtr& adapter) override;
    void adapterDidGetAdClick(const GADMAdapterPtr& adapter) override;
    void adapterDidFailInterstitial(const GADMAdapterPtr& adapter, const NSError& error) override {
        adapterDidFailAd(adapter, error);
    }
    void adapterClickDidOccurInBanner(const GADMAdapterPtr&, const std::shared_ptr<UIView>&) override {}
    // A showing runs from the publisher's present to the network's
    // dismissal; the network's screen reports count only within one, each
    // once.
    bool isShowing() const override { return showing_; }
    void showingWillBegin(const std::shared_ptr<UIViewController>& root) override;
    // Unless the network reported its screen before it threw, nothing shows.
    void showingDidNotBegin() override;

protected:
    void screenHoldOutlived() override;

private:
    void endShowing();
    void holdPlacement();
    void letGoOfPlacement();

    bool calledWillDismissInterstitial_ = false;
    bool showing_ = false;
    bool calledWillPresentInterstitial_ = false;
    // While showing, the format object that owns the slot is held for the
    // process, as the platform's presentation holds a presented screen (and
    // with it the interstitial) on the library's own road.
    std::weak_ptr<NSObject> heldPlacement_;
    // The root the publisher presented from, where the network shows its screen.
    std::weak_ptr<UIViewController> presentRoot_;
    // Bounds the hold of a showing whose network has not shown its screen.
    std::shared_ptr<NSTimer> screenWaitTimer_;
};
