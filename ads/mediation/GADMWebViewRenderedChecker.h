#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

class UIColor;
class UIImage;
class UIWebView;

class GADMWebViewRenderedCheckerDelegate {
public:
    virtual ~GADMWebViewRenderedCheckerDelegate() = default;
    virtual void webViewIsRendered(const std::shared_ptr<UIWebView>& webView, bool rendered) = 0;
};

// Whether a web view shows anything but its background: each check renders
// the view at scale 1 and measures the share of pixels in its background
// colour. Holds the view and the delegate weakly; a check after either is
// gone does nothing.
class GADMWebViewRenderedChecker : public NSObject {
public:
    GADMWebViewRenderedChecker(const std::shared_ptr<UIWebView>& webView,
                               const std::shared_ptr<GADMWebViewRenderedCheckerDelegate>& delegate);
    std::string className() const override { return "GADMWebViewRenderedChecker"; }

    std::shared_ptr<UIWebView> webView() const { return webView_.lock(); }
    void setWebView(const std::shared_ptr<UIWebView>& webView) { webView_ = webView; }
    std::shared_ptr<GADMWebViewRenderedCheckerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADMWebViewRenderedCheckerDelegate>& d) { delegate_ = d; }

    // Rendered when the background share is strictly below this. The share
    // is a float and is compared as one: the float nearest 0.9 lies below the
    // double 0.9, so a double comparison would call exactly a tenth painted
    // rendered.
    static constexpr float kBackgroundShareLimit = 0.9f;
    void checkIsContentRenderedInWebView();
    // The share (0..1) of the image's pixels exactly the colour, compared by
    // red, green, blue and alpha (all 0 for no colour); not a number for an
    // empty image.
    static float percentOfImageOfColor(const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIColor>& color);

private:
    std::weak_ptr<UIWebView> webView_;
    std::weak_ptr<GADMWebViewRenderedCheckerDelegate> delegate_;
};
