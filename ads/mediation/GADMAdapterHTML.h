#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "ads/mediation/GADMWebViewRenderedChecker.h"
#include "platform/foundation/NSObject.h"
#include "platform/webkit/UIWebView.h"

class ClassRegistry;
class NSTimer;
class NSURL;
class NSURLRequest;

// The built-in adapter for entries whose ad is HTML carried in the entry's
// credentials: shows it in a web view of its own and reports the banner only
// once the view shows something besides its background (checked five times a
// second, at most kRenderCheckLimit times). A navigation to the passback URL,
// or to any "passback:" URL, gives the entry up as a no-fill. Banners only.
class GADMAdapterHTML : public NSObject,
                        public GADMAdNetworkAdapterInterface,
                        public GADMWebViewRenderedCheckerDelegate,
                        public UIWebViewDelegate {
public:
    static constexpr const char* kClassName = "GADMAdapterHTML";
    static constexpr const char* kHTMLKey = "adxtym_html";
    static constexpr const char* kPassbackURLKey = "adxtym_passback_url";
    static constexpr double kRenderCheckInterval = 0.2;
    static constexpr std::uint32_t kRenderCheckLimit = 101;

    explicit GADMAdapterHTML(const std::shared_ptr<GADMAdNetworkConnectorInterface>& connector);
    ~GADMAdapterHTML() override;
    std::string className() const override { return kClassName; }
    // Under its name, answering banners and (with a failure) interstitials;
    // no native ask, no resize.
    static void registerClass(ClassRegistry& registry);
    // The page's base URL: the ad server's https address.
    static std::shared_ptr<NSURL> baseURL();

    // GADMAdNetworkAdapterInterface
    void getBannerWithSize(GADAdSize size) override;
    void getInterstitial() override;
    void stopBeingDelegate() override;
    bool isBannerAnimationOK(std::int32_t) override { return true; }
    void presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) override;
    std::optional<std::string> adapterVersion() override { return "1.1"; }

    // GADMWebViewRenderedCheckerDelegate
    void webViewIsRendered(const std::shared_ptr<UIWebView>& webView, bool rendered) override;
    // UIWebViewDelegate: the navigation filter.
    std::optional<bool> webViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<UIWebView>& webView,
                                                                        const std::shared_ptr<NSURLRequest>& request,
                                                                        UIWebViewNavigationType type) override;

    void clearWebView();
    void createWebViewWithSize(GADAdSize size);
    void startRenderingTimer();
    void stopRenderingTimer();
    bool isPassbackRequest(const std::shared_ptr<NSURLRequest>& request) const;
    static NSError errorWithCodeText(std::int32_t code, const std::string& text);

    const std::shared_ptr<UIWebView>& webView() const { return webView_; }
    const std::shared_ptr<NSURL>& passbackURL() const { return passbackURL_; }
    std::uint32_t checkRenderingCount() const { return checkRenderingCount_; }
    bool isCheckingRendering() const { return static_cast<bool>(webViewRenderedChecker_); }

private:
    std::shared_ptr<GADMAdapterHTML> me() { return self<GADMAdapterHTML>(); }
    void fail(std::int32_t code, const std::string& text);

    std::uint32_t checkRenderingCount_ = 0;
    std::weak_ptr<NSTimer> checkRenderingTimer_;
    std::shared_ptr<GADMWebViewRenderedChecker> webViewRenderedChecker_;
    std::shared_ptr<UIWebView> webView_;
    std::shared_ptr<NSURL> passbackURL_;
    // The banner asked for has been reported (shown or failed): its page has
    // nothing more to say about it.
    bool reported_ = false;
    // The connector owns the adapter; held weakly so a report after it is
    // gone reaches nobody.
    std::weak_ptr<GADMAdNetworkConnectorInterface> connector_;
};
