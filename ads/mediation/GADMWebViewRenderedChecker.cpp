/*
 * Judges whether a web view has painted anything by drawing it into an off-screen bitmap and
 * counting the pixels that equal its background colour. The verdict reaches the delegate within
 * the same call, so nothing is kept between checks.
 */
#include "ads/mediation/GADMWebViewRenderedChecker.h"

#include "ads/display/GADInteractionChecks.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIViewRender.h"
#include "platform/webkit/UIWebView.h"

GADMWebViewRenderedChecker::GADMWebViewRenderedChecker(const std::shared_ptr<UIWebView>& webView,
                                                       const std::shared_ptr<GADMWebViewRenderedCheckerDelegate>& delegate)
    : webView_(webView), delegate_(delegate) {}

void GADMWebViewRenderedChecker::checkIsContentRenderedInWebView() {
    auto view = webView();
    auto d = delegate();
    if (!view || !d) return;
    // The bitmap is not opaque, so unpainted pixels keep alpha 0 and match a view without a
    // background colour. At scale 1 a 320 by 50 view gives 16000 pixels, and more than 1600 must
    // differ to count as rendered.
    UIGraphicsBeginImageContextWithOptions(view->frame().size, false, 1);
    if (auto context = UIGraphicsGetCurrentContext()) UIViewRenderLayerInContext(view, context);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    // Closes the context opened above, so the image has to be taken before this.
    UIGraphicsEndImageContext();
    const float share = percentOfImageOfColor(image, view->backgroundColor());
    // Not a number compares false: not rendered.
    d->webViewIsRendered(view, share < kBackgroundShareLimit);
}

float GADMWebViewRenderedChecker::percentOfImageOfColor(const std::shared_ptr<UIImage>& image,
                                                       const std::shared_ptr<UIColor>& color) {
    const double reference[4] = {color ? color->red() : 0.0, color ? color->green() : 0.0,
                                 color ? color->blue() : 0.0, color ? color->alpha() : 0.0};
    return GADShareOfImagePixelsEqualTo(image, reference);
}
