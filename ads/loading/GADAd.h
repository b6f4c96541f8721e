#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ads/loading/GADAdSize.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

class GADStatisticDictionary;
class GADAutoClickProtection;
class GADRequest;
class GADMRAIDEventHandling;
class GADAdMediationDelegate;
class UIView;

// URLs held once each (by their absolute text), in the order first added.
// Membership is a hashed look-up of that text: a server may send thousands.
class GADURLSet {
public:
    void add(const std::shared_ptr<NSURL>& url);
    void removeAll() {
        urls_.clear();
        keys_.clear();
    }
    bool contains(const NSURL& url) const;
    std::size_t count() const { return urls_.size(); }
    bool empty() const { return urls_.empty(); }
    auto begin() const { return urls_.begin(); }
    auto end() const { return urls_.end(); }

private:
    std::vector<std::shared_ptr<NSURL>> urls_;
    std::unordered_set<std::string> keys_;  // the absolute strings of urls_
};

// The swipe-to-store settings of an ad; only from system 7.
class GADSwipeToViewControllerConfigurations : public NSObject {
public:
    // nullptr below system 7.0.0. Values of the wrong kind count as absent.
    static std::shared_ptr<GADSwipeToViewControllerConfigurations> initWithSwipeConfigurations(
        const Dictionary& configurations);
    std::string className() const override { return "GADSwipeToViewControllerConfigurations"; }

    // The number from the configuration, passed on unchanged; null when none.
    const Value& swipeableInAppStoreProductID() const { return swipeableInAppStoreProductID_; }
    // Nothing when no rectangle was valid.
    const std::optional<std::vector<CGRect>>& swipeableRectangles() const { return swipeableRectangles_; }
    long swipeDirection() const { return swipeDirection_; }
    void setSwipeDirection(long direction) { swipeDirection_ = direction; }
    bool isAdDraggable() const { return adDraggable_; }
    void setAdDraggable(bool draggable) { adDraggable_ = draggable; }
    // Always above 0.
    double swipeAnimationTransitionDuration() const { return swipeAnimationTransitionDuration_; }
    const std::optional<Dictionary>& swipeEventCreativeMetadata() const { return swipeEventCreativeMetadata_; }

private:
    Value swipeableInAppStoreProductID_;
    std::optional<std::vector<CGRect>> swipeableRectangles_;
    long swipeDirection_ = 0;
    bool adDraggable_ = false;
    double swipeAnimationTransitionDuration_ = 1.0;
    std::optional<Dictionary> swipeEventCreativeMetadata_;
};

// One ad response: the body, where it came from, how to show it, what to
// report, and the objects that serve it while it lives. Filled by its maker
// before it is handed on; no locking.
class GADAd : public NSObject {
public:
    enum ResponseType : std::uint32_t { None = 0, Standard = 1, Mediation = 2, Native = 3, CustomRendering = 4 };

    explicit GADAd(std::uint32_t responseType = None);
    // The defaults, then the response dictionary's keys. Never fails on
    // content: absent keys, values of the wrong kind and numbers that are not
    // finite leave the defaults.
    static std::shared_ptr<GADAd> initWithDictionary(const Dictionary& dictionary);
    std::string className() const override { return "GADAd"; }

    const std::shared_ptr<GADStatisticDictionary>& statistics() const { return statistics_; }
    void setStatistics(std::shared_ptr<GADStatisticDictionary> s) { statistics_ = std::move(s); }
    const std::shared_ptr<NSURL>& adBaseURL() const { return adBaseURL_; }
    void setAdBaseURL(std::shared_ptr<NSURL> url) { adBaseURL_ = std::move(url); }
    const std::optional<std::string>& adHTML() const { return adHTML_; }
    void setAdHTML(std::optional<std::string> html) { adHTML_ = std::move(html); }
    const std::shared_ptr<NSURL>& adURL() const { return adURL_; }
    void setAdURL(std::shared_ptr<NSURL> url) { adURL_ = std::move(url); }
    const std::optional<Dictionary>& responseHeaders() const { return responseHeaders_; }
    void setResponseHeaders(std::optional<Dictionary> headers) { responseHeaders_ = std::move(headers); }

    // The sets themselves, not copies.
    GADURLSet& clickURLs() { return clickURLs_; }
    GADURLSet& impressionURLs() { return impressionURLs_; }
    GADURLSet& manualImpressionURLs() { return manualImpressionURLs_; }
    void addClickURLsFromArray(const std::vector<std::shared_ptr<NSURL>>& urls);
    void addImpressionURLsFromArray(const std::vector<std::shared_ptr<NSURL>>& urls);
    void addManualImpressionURLsFromArray(const std::vector<std::shared_ptr<NSURL>>& urls);
    void removeAllImpressionURLs() { impressionURLs_.removeAll(); }
    void removeAllManualImpressionURLs() { manualImpressionURLs_.removeAll(); }

    const std::optional<Dictionary>& activeViewConfigurations() const { return activeViewConfigurations_; }
    void setActiveViewConfigurations(std::optional<Dictionary> c) { activeViewConfigurations_ = std::move(c); }
    const std::shared_ptr<GADSwipeToViewControllerConfigurations>& swipeToViewControllerConfigurations() const {
        return swipeToViewControllerConfigurations_;
    }
    void setSwipeToViewControllerConfigurations(std::shared_ptr<GADSwipeToViewControllerConfigurations> c) {
        swipeToViewControllerConfigurations_ = std::move(c);
    }
    std::uint32_t responseType() const { return responseType_; }
    void setResponseType(std::uint32_t type) { responseType_ = type; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    std::shared_ptr<GADMRAIDEventHandling> MRAIDEventHandler() const { return MRAIDEventHandler_.lock(); }
    void setMRAIDEventHandler(std::weak_ptr<GADMRAIDEventHandling> handler) { MRAIDEventHandler_ = std::move(handler); }
    GADAdSize size() const { return size_; }
    void setSize(GADAdSize size) { size_ = size; }
    bool isFluid() const { return fluid_; }
    void setFluid(bool fluid) { fluid_ = fluid; }
    double reloadInterval() const { return reloadInterval_; }
    void setReloadInterval(double seconds) { reloadInterval_ = seconds; }
    std::uint32_t supportedOrientations() const { return supportedOrientations_; }
    void setSupportedOrientations(std::uint32_t mask) { supportedOrientations_ = mask; }
    const std::optional<std::string>& debugDialog() const { return debugDialog_; }
    void setDebugDialog(std::optional<std::string> text) { debugDialog_ = std::move(text); }
    const std::optional<std::string>& customAdSizeString() const { return customAdSizeString_; }
    void setCustomAdSizeString(std::optional<std::string> s) { customAdSizeString_ = std::move(s); }
    const std::shared_ptr<GADAutoClickProtection>& autoClickProtection() const { return autoClickProtection_; }
    void setAutoClickProtection(std::shared_ptr<GADAutoClickProtection> p) { autoClickProtection_ = std::move(p); }
    const std::shared_ptr<GADRequest>& filledRequest() const { return filledRequest_; }
    // Keeps a copy of the request.
    void setFilledRequest(const std::shared_ptr<GADRequest>& request);
    bool hasAdNetworkJavaScript() const { return hasAdNetworkJavaScript_; }
    const std::shared_ptr<NSURL>& adNetworkPassbackURL() const { return adNetworkPassbackURL_; }
    std::shared_ptr<GADAdMediationDelegate> mediationDelegate() const { return mediationDelegate_.lock(); }
    void setMediationDelegate(std::weak_ptr<GADAdMediationDelegate> d) { mediationDelegate_ = std::move(d); }

protected:
    // The dictionary's keys on a fresh ad; subclasses add theirs after it.
    virtual void fillFromDictionary(const Dictionary& dictionary);
    template <class T>
    static std::shared_ptr<T> makeFromDictionary(const Dictionary& dictionary) {
        auto ad = std::make_shared<T>();
        static_cast<GADAd&>(*ad).fillFromDictionary(dictionary);
        return ad;
    }

private:
    std::shared_ptr<GADStatisticDictionary> statistics_;
    std::shared_ptr<NSURL> adBaseURL_;
    std::optional<std::string> adHTML_;
    std::shared_ptr<NSURL> adURL_;
    std::optional<Dictionary> responseHeaders_;
    GADURLSet clickURLs_;
    GADURLSet impressionURLs_;
    GADURLSet manualImpressionURLs_;
    std::optional<Dictionary> activeViewConfigurations_;
    std::shared_ptr<GADSwipeToViewControllerConfigurations> swipeToViewControllerConfigurations_;
    std::uint32_t responseType_;
    bool scrollEnabled_ = true;
    std::weak_ptr<GADMRAIDEventHandling> MRAIDEventHandler_;
    GADAdSize size_{};
    bool fluid_ = false;
    double reloadInterval_ = 0.0;
    std::uint32_t supportedOrientations_ = 30;
    std::optional<std::string> debugDialog_;
    std::optional<std::string> customAdSizeString_;
    std::shared_ptr<GADAutoClickProtection> autoClickProtection_;
    std::shared_ptr<GADRequest> filledRequest_;
    bool hasAdNetworkJavaScript_ = false;
    std::shared_ptr<NSURL> adNetworkPassbackURL_;
    std::weak_ptr<GADAdMediationDelegate> mediationDelegate_;
};

// A response made for a banner slot: it also reads the refresh rate.
class GADBannerAd : public GADAd {
public:
    static std::shared_ptr<GADBannerAd> initWithDictionary(const Dictionary& dictionary) {
        return makeFromDictionary<GADBannerAd>(dictionary);
    }
    std::string className() const override { return "GADBannerAd"; }

protected:
    void fillFromDictionary(const Dictionary& dictionary) override;
};

// A response made for an interstitial slot.
class GADInterstitialAd : public GADAd {
public:
    static std::shared_ptr<GADInterstitialAd> initWithDictionary(const Dictionary& dictionary) {
        return makeFromDictionary<GADInterstitialAd>(dictionary);
    }
    std::string className() const override { return "GADInterstitialAd"; }
};

class ZUDCustomRenderedAdDelegate {
public:
    virtual ~ZUDCustomRenderedAdDelegate() = default;
    virtual void recordClick() = 0;
    virtual void recordCustomAdImpression() = 0;
    virtual void finishedRenderingAdView(const std::shared_ptr<UIView>& view) = 0;
};

// An ad whose HTML the host renders itself. Clicks and impressions reach the
// delegate only once the host said it rendered the ad.
class ZUDCustomRenderedAd : public NSObject {
public:
    ZUDCustomRenderedAd(std::optional<std::string> adHTML, std::shared_ptr<NSURL> adBaseURL)
        : adHTML_(std::move(adHTML)), adBaseURL_(std::move(adBaseURL)) {}
    std::string className() const override { return "ZUDCustomRenderedAd"; }
    // The ad's HTML with the root of its site ("/" against its base URL,
    // made absolute) as the base URL.
    static std::shared_ptr<ZUDCustomRenderedAd> initWithAd(const GADAd& ad);

    const std::optional<std::string>& adHTML() const { return adHTML_; }
    const std::shared_ptr<NSURL>& adBaseURL() const { return adBaseURL_; }
    std::shared_ptr<ZUDCustomRenderedAdDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZUDCustomRenderedAdDelegate> delegate) { delegate_ = std::move(delegate); }

    void finishedRenderingAdView(const std::shared_ptr<UIView>& view);
    void recordClick();
    void recordImpression();

private:
    bool isRendered_ = false;
    std::optional<std::string> adHTML_;
    std::shared_ptr<NSURL> adBaseURL_;
    std::weak_ptr<ZUDCustomRenderedAdDelegate> delegate_;
};
