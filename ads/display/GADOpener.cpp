/*
 * Turns a click or a page's request into something the person sees: another application, a store
 * page, a full-screen, expanded or resized ad, a mail or text sheet, or a calendar editor. An
 * action typically clears the gate, finds a controller to present from, builds its screen, joins
 * it to the slot and presents it, and didOpen then spends the touch that let it through. The ad
 * view, slot and controller are held weakly and locked again at each use, because alert answers,
 * page loads and retries come back on later turns, when they may be gone.
 */
#include "ads/display/GADOpener.h"

#include <algorithm>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdView.h"
#include "ads/display/GADAutoClickProtection.h"
#include "ads/display/GADViewController.h"
#include "ads/display/GADComposeDelegateProxies.h"
#include "ads/display/GADMRAIDCalendarProperties.h"
#include "ads/display/GADMRAIDEventHandling.h"
#include "ads/display/GADMRAIDResizeOverlayPresenter.h"
#include "ads/display/GADOverlayProxy.h"
#include "ads/display/GADSKStoreProductViewControllerDelegate.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/GADViewUtilities.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/loading/GADSlot.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"

namespace {

const char* const kConfirmSchemesKey = "/vozodo/ads/clickthrough_confirm_schemes";
const char* const kExpandRefused = "Expanding an ad is not allowed until the user interacts with the ad.";
// Sent when the gate let the expand through but the presentation itself was turned down;
// kExpandRefused is for a refusal before anything was built.
const char* const kExpandNotShown = "Expanding an ad is not possible while another screen is presented.";

// Pieces between commas; empty pieces name no one.
std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    // The bound includes the text's size so that the last piece is taken too; from then becomes
    // size + 1 and the loop ends. For "a,,b" the commas are found at 1 and 2 and the end at 4,
    // giving "a" and "b".
    while (from <= text.size()) {
        std::size_t comma = std::min(text.find(',', from), text.size());
        if (comma > from) out.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    return out;
}

// A composer URL without its scheme's first characters, cut at its first
// "?": who it goes to, and whether fields follow.
struct ComposerAddress {
    std::string recipients;
    bool hasQuery = false;
};

// With "sms:123,456?body=Hi" and a length of 4, the recipients are "123,456" and hasQuery is true.
// The scheme is not checked here: the caller passes the length of the one it expects.
ComposerAddress composerAddress(const NSURL& url, std::size_t schemeLength) {
    const std::string text = url.absoluteString();
    // The clamp keeps substr from throwing when the text is shorter than the scheme.
    const std::string rest = text.substr(std::min(schemeLength, text.size()));
    const std::size_t question = rest.find('?');
    // Without a "?" the position is npos, and substr then takes the whole rest.
    return {rest.substr(0, question), question != std::string::npos};
}

// The presenter of a resized ad's screen, when `controller` is one.
std::shared_ptr<GADMRAIDResizeOverlayPresenter> resizePresenterOf(const std::shared_ptr<UIViewController>& controller) {
    auto screen = std::dynamic_pointer_cast<GADViewController>(controller);
    return screen ? std::dynamic_pointer_cast<GADMRAIDResizeOverlayPresenter>(screen->presenter()) : nullptr;
}

// Where an expand or a resize grows the ad: in the host's own controller
// (no screen of ours), or in a resized screen of ours (with its presenter).
// Any other screen of ours (an interstitial, an expanded banner) takes
// neither: none.
struct InPlaceStart {
    std::shared_ptr<GADViewController> screen;
    std::shared_ptr<GADMRAIDResizeOverlayPresenter> resize;
};
std::optional<InPlaceStart> inPlaceStart(const std::shared_ptr<UIViewController>& from) {
    auto screen = std::dynamic_pointer_cast<GADViewController>(from);
    // A null controller also lands here and reads as the host's own, so callers check that there
    // is a controller first.
    if (!screen) return InPlaceStart{};
    auto resize = resizePresenterOf(from);
    if (!resize) return std::nullopt;
    return InPlaceStart{std::move(screen), std::move(resize)};
}

// A missing key and a value that is not a string look the same to the caller; an empty string
// still counts as a value.
std::optional<std::string> queryText(const Dictionary& query, const char* key) {
    auto it = query.find(key);
    if (it == query.end() || !it->second.isString()) return std::nullopt;
    return *it->second.string();
}

}  // namespace

// --- The gate ---

bool GADOpener::autoClickProtectionEnabled() const {
    // The setting hangs off the ad of the slot's page. If any link of that chain is gone,
    // protection reads as off and the gate lets actions through.
    auto s = slot();
    auto shown = s ? s->adOfPage() : nullptr;
    auto protection = shown ? shown->autoClickProtection() : nullptr;
    return protection && protection->enabled();
}

// Only looks at the touch and leaves it in place, so one action may ask several times, as the
// composers do; didOpen is what uses it up. With protection on and no ad view left, the answer is
// no.
bool GADOpener::shouldPerformOpenAction() {
    if (personsOwnAction_ || !autoClickProtectionEnabled()) return true;
    auto view = adView();
    if (view && view->touched()) return true;
    reportSpamOpenAction();
    return false;
}

bool GADOpener::shouldPerformOpenActionWithOrientations(long orientationMask) {
    auto view = adView();
    // The orientations are tested before the gate because a refusal by the gate reports spam, and
    // a mask that does not fit is no spam.
    if (!view || !gad_supportsOrientations(*view, static_cast<unsigned>(orientationMask))) return false;
    return shouldPerformOpenAction();
}

void GADOpener::reportSpamOpenAction() {
    auto s = slot();
    auto shown = s ? s->adOfPage() : nullptr;
    auto protection = shown ? shown->autoClickProtection() : nullptr;
    // The report names the page's navigation URL, or an empty string when none was set.
    if (protection) protection->reportSpamOpenActionWithNavigationURLString(navigationURL_.value_or(""));
}

void GADOpener::reportMRAIDErrorAction(const std::string& message, const std::string& action) {
    auto s = slot();
    auto shown = s ? s->adOfPage() : nullptr;
    auto handler = shown ? shown->MRAIDEventHandler() : nullptr;
    if (handler) handler->handleErrorAction(message, action);
}

// --- Counting ---

void GADOpener::didOpen() {
    // A click is a person's: a page acting on its own, or acting again on a
    // touch that already made one, counts and pings nothing.
    if (!personsOwnAction_) {
        // Without an ad view there is no touch to take, so nothing counts, even with auto-click
        // protection off.
        auto view = adView();
        if (!view || !view->takeTouchForClick()) return;
    }
    if (auto s = slot()) {
        s->adWasClicked();
        s->pingClickURLs();
    }
}

void GADOpener::didOpenExternalApp() {
    didOpen();
    // The delegate hears of the departure even when didOpen counted no click; the same holds in
    // didOpenInApp.
    if (auto d = delegate()) d->didLeaveApplication();
}

void GADOpener::didOpenInApp() {
    didOpen();
    if (auto d = delegate()) d->didOpenInApplication();
}

// --- Another application ---

void GADOpener::openApp(const std::shared_ptr<NSURL>& url) {
    if (!url || !shouldPerformOpenAction()) return;
    // A scheme that needs confirming stops here with an alert. The "yes" adds the URL to
    // allowedAppURLs_ and calls this method again, which then passes this test but also has to
    // pass the gate a second time.
    if (auto verb = confirmationMessageForURL(url); verb && !allowedAppURLs_.count(url->absoluteString())) {
        confirmClickToURLMessage(url, *verb);
        return;
    }
    // Only opening tells whether anything on the device opens the URL:
    // canOpenURL answers NO from system 9 for every scheme the host does not
    // list, web links included. Nothing opened: no click, and the host is
    // not told it is being left. The application itself leaves only on a
    // later turn, after everything below has been told.
    if (!UIApplication::sharedApplication()->openURL(url)) return;
    didOpenExternalApp();
    // The slot is locked again for each call rather than kept, since the calls in between run code
    // that may let it go.
    if (auto s = slot()) s->adWillLeaveApplication();
    didOpenAnotherApplication_ = true;
    if (auto s = slot()) s->willLeaveAppDueToClick();
}

std::optional<std::string> GADOpener::confirmationMessageForURL(const std::shared_ptr<NSURL>& url) const {
    if (!url || !url->scheme()) return std::nullopt;
    // Schemes name no case: "TEL:" dials as "tel:" does, so it asks as well.
    const std::string scheme = asciiLowercase(*url->scheme());
    // With {"SMS": "Text"} stored, "sms:1" asks with "Text" and "tel:1" asks nothing, as the
    // built-in pair is not consulted. An entry whose verb is not a string is passed over.
    const Value stored = NSUserDefaults::standardUserDefaults()->objectForKey(kConfirmSchemesKey);
    if (const Dictionary* table = stored.dictionary()) {
        // A stored table replaces the built-in one entirely.
        for (const auto& [name, verb] : *table) {
            if (asciiLowercase(name) == scheme && verb.isString()) return *verb.string();
        }
        return std::nullopt;
    }
    if (scheme == "tel") return std::string("Call");
    if (scheme == "facetime") return std::string("FaceTime");
    return std::nullopt;
}

void GADOpener::confirmClickToURLMessage(const std::shared_ptr<NSURL>& url, const std::string& verb) {
    const std::string text = url->absoluteString();
    // The cut is the scheme's length plus one for the colon: for "tel:123" it is 3 + 1 = 4, so the
    // alert shows "123". The clamp keeps substr within the text.
    const std::size_t cut = std::min(url->scheme().value_or("").size() + 1, text.size());
    auto alert = std::make_shared<UIAlertView>("", text.substr(cut), self<GADOpener>(), std::string("Cancel"),
                                               std::vector<std::string>{verb});
    // Entries are weak, so an alert that went away without an answer leaves an expired one behind;
    // these are cleared whenever a new alert is added.
    std::erase_if(confirmationAlertURLs_, [](const auto& entry) { return entry.first.expired(); });
    // The pair is stored before the alert shows, because the answer finds its URL only through
    // this list.
    confirmationAlertURLs_.emplace_back(alert, url);
    alert->show();
}

bool GADOpener::alertViewClickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long index) {
    std::shared_ptr<NSURL> url;
    // One pass both finds the URL and removes its entry, whichever button was pressed, so a second
    // answer from the same alert finds no URL and does nothing. Expired entries go in the same
    // pass.
    std::erase_if(confirmationAlertURLs_, [&](const auto& entry) {
        auto a = entry.first.lock();
        if (a == alert) url = entry.second;
        return !a || a == alert;
    });
    // The alert is tested as well as the URL: a null alert compares equal to an expired entry and
    // could have picked up that entry's URL.
    if (alert && url && index == alert->firstOtherButtonIndex()) {
        // Must come before openApp, which would otherwise put up the same question again.
        allowedAppURLs_.insert(url->absoluteString());
        openApp(url);
    }
    return true;
}

// --- The store page ---

std::shared_ptr<GADOverlayProxy> GADOpener::attachProxy(const std::shared_ptr<UIViewController>& controller) {
    // A controller keeps one proxy: an existing one is reused and only its slot is refreshed, so
    // calling this twice for the same sheet does no harm. Later steps find the proxy again through
    // the controller.
    auto proxy = GADOverlayProxy::overlayProxyForViewController(controller);
    if (!proxy) proxy = GADOverlayProxy::initWithViewController(controller);
    if (proxy) proxy->setSlot(slot());
    return proxy;
}

namespace {
Dictionary productParameters(const std::string& productID) {
    return {{SKStoreProductParameterITunesItemIdentifier, Value(valueconv::stringIntegerValue(productID))}};
}
}  // namespace

// Loads a store page ahead of the click. It shows nothing, so it neither asks the gate nor counts
// a click.
void GADOpener::fetchInAppStoreForProductID(const std::string& productID) {
    // Only finished loads are in the cache, so a second fetch made while the first is still
    // loading starts a load of its own, and the last to finish keeps the entry.
    if (cachedStorePages_.count(productID)) return;
    auto page = std::make_shared<SKStoreProductViewController>();
    std::weak_ptr<GADOpener> weak = self<GADOpener>();
    page->loadProductWithParametersCompletionBlock(productParameters(productID),
                                                   [weak, page, productID](bool loaded, const NSError*) {
                                                       auto opener = weak.lock();
                                                       if (opener && loaded) opener->cachedStorePages_[productID] = page;
                                                   });
}

void GADOpener::presentStorePage(const std::shared_ptr<SKStoreProductViewController>& page,
                                 const std::shared_ptr<UIViewController>& from) {
    // The proxy must have been attached already; without one nothing is shown and no click counts.
    auto proxy = GADOverlayProxy::overlayProxyForViewController(page);
    if (!proxy) return;
    std::weak_ptr<GADOpener> weak = self<GADOpener>();
    proxy->presentFromViewControllerCompletion(from, [weak] {
        if (auto opener = weak.lock()) opener->didOpenInApp();
    });
}

void GADOpener::openInAppStoreWithProductIDFallbackURLShouldWaitForFetch(const std::optional<std::string>& productID,
                                                                         const std::shared_ptr<NSURL>& fallbackURL,
                                                                         bool shouldWaitForFetch) {
    if (!shouldPerformOpenAction()) return;
    // A missing product ID becomes an empty key, and the lookup and the load go on with that.
    const std::string key = productID.value_or("");
    auto delegate = GADSKStoreProductViewControllerDelegate::sharedInstance();
    if (auto cached = cachedStorePages_.find(key); cached != cachedStorePages_.end()) {
        auto page = cached->second;
        // A cached page is used once: it leaves the cache before it is shown, the local pointer
        // keeping it alive, and the next click on the same product loads a new one.
        cachedStorePages_.erase(cached);
        attachProxy(page);
        page->setDelegate(delegate);
        presentStorePage(page, viewController());
        return;
    }
    auto page = std::make_shared<SKStoreProductViewController>();
    // The proxy and delegate are set before the load starts, because its completion may present
    // the page through the one and close it through the other.
    attachProxy(page);
    page->setDelegate(delegate);
    std::weak_ptr<GADOpener> weak = self<GADOpener>();
    page->loadProductWithParametersCompletionBlock(
        productParameters(key), [weak, page, fallbackURL, shouldWaitForFetch](bool loaded, const NSError*) {
            auto opener = weak.lock();
            if (loaded) {
                if (shouldWaitForFetch && opener) opener->presentStorePage(page, opener->viewController());
                return;
            }
            // A page that failed while waiting was never shown: it is dropped.
            auto presenting = page->presentingViewController();
            // Also stops here if the person closed the page before the load failed: they have
            // moved on, so the fallback does not open.
            if (!presenting || presenting->presentedViewController() != page) return;
            if (auto d = page->delegate()) d->productViewControllerDidFinish(page);
            // The fallback goes through openApp in full, with its gate and, for schemes that ask,
            // its confirmation.
            if (opener) opener->openApp(fallbackURL);
        });
    if (!shouldWaitForFetch) presentStorePage(page, viewController());
}

// --- Screens of their own ---

void GADOpener::configureOverlayOrientationsUsingCustomClose(const std::shared_ptr<GADAdAppViewController>& overlay,
                                                            long orientationMask, bool usingCustomClose) {
    overlay->setSupportedInterfaceOrientations(static_cast<unsigned>(orientationMask));
    overlay->setSlot(slot());
    overlay->setUseCustomClose(usingCustomClose);
}

std::shared_ptr<GADSupplementalAdAppViewController> GADOpener::overlayWithOrientationsUseCustomClose(long orientationMask,
                                                                                                     bool useCustomClose) {
    auto overlay = GADSupplementalAdAppViewController::init();
    configureOverlayOrientationsUsingCustomClose(overlay, orientationMask, useCustomClose);
    return overlay;
}

void GADOpener::openWebApp(const std::shared_ptr<NSURL>& url, const std::optional<std::string>& html,
                           long orientationMask, bool usingCustomClose) {
    // Asked before the checks for a controller and content, so the page hears of a refusal even
    // when there would have been nothing to show.
    if (!shouldPerformOpenActionWithOrientations(orientationMask)) return reportMRAIDErrorAction(kExpandRefused, "expand");
    auto from = viewController();
    if (!from || (!url && !html)) return;
    // Done only once something will be shown, so that an attempt dropped above leaves a resized
    // ad's way of closing unchanged.
    disableAutoCollapseForResize();
    auto overlay = overlayWithOrientationsUseCustomClose(orientationMask, usingCustomClose);
    // The URL wins when both are given. The HTML is loaded with no base URL.
    if (url) {
        overlay->load(url);
    } else {
        overlay->loadHTMLBaseURL(html, nullptr);
    }
    overlay->presentFromViewControllerCompletion(from, nullptr);
    didOpenInApp();
}

void GADOpener::openWebAppSupportedOrientationsUsingCustomClose(const std::shared_ptr<NSURL>& url, long orientationMask,
                                                                bool usingCustomClose) {
    openWebApp(url, std::nullopt, orientationMask, usingCustomClose);
}

void GADOpener::openWebAppWithHTMLSupportedOrientationsUsingCustomClose(const std::string& html, long orientationMask,
                                                                        bool usingCustomClose) {
    openWebApp(nullptr, html, orientationMask, usingCustomClose);
}

void GADOpener::expandToWebAppWithSupportedOrientationsUsingCustomClose(long orientationMask, bool usingCustomClose) {
    if (!shouldPerformOpenActionWithOrientations(orientationMask)) return reportMRAIDErrorAction(kExpandRefused, "expand");
    auto view = adView();
    if (!canOpenContent(view)) return;
    auto from = viewController();
    auto start = inPlaceStart(from);
    if (!start) return;
    // A resized ad grows to the full screen; its resized screen reports
    // nothing when it goes.
    const bool resizedCollapses = start->resize && start->resize->dismissToDefaultState();
    // The resized screen's dismissal completion reads this flag when it runs. Clearing it before
    // that screen is relinquished below keeps the page from hearing "default" in the middle of its
    // expand.
    if (start->resize) start->resize->setDismissToDefaultState(false);
    auto expanded = GADExpandedAdAppViewController::initWithAdView(view);
    configureOverlayOrientationsUsingCustomClose(expanded, orientationMask, usingCustomClose);
    std::weak_ptr<GADAdView> weakView = view;
    // Runs when the expanded screen goes away: the page hears "collapsed", then the state. The ad
    // view is held weakly, so the screen does not keep it alive and a view already gone is told
    // nothing.
    expanded->setDismissalCompletion([weakView] {
        auto v = weakView.lock();
        if (!v) return;
        v->dispatchSDKEventParameters("collapsed", std::nullopt);
        v->dispatchSDKEventParameters("onStateChanged", Dictionary{{"state", Value("default")}});
    });
    // The state changes to "expanded" only in the completion, once the screen is up, while the
    // returned value tells at once whether the presentation was accepted.
    const bool shown = expanded->presentFromViewControllerCompletion(from, [weakView] {
        if (auto v = weakView.lock()) v->dispatchSDKEventParameters("onStateChanged", Dictionary{{"state", Value("expanded")}});
    });
    if (!shown) {
        // The root refused (it already presents another screen): nothing
        // came up, so nothing collapses, no click counts, and the page
        // hears that its expand failed, its state unchanged.
        expanded->setDismissalCompletion(nullptr);
        if (start->resize) start->resize->setDismissToDefaultState(resizedCollapses);
        return reportMRAIDErrorAction(kExpandNotShown, "expand");
    }
    // The ad leaves its resized screen for the full one, and closing that
    // puts it back in the banner, as "default" says: the resized screen,
    // empty now, goes while the expanded one comes up (silently; the
    // takeover goes on), rather than stay up unseen and keep it from ending.
    if (start->screen && expanded->retainCycle()) start->screen->relinquishScreenWithCompletion(nullptr);
    view->dispatchSDKEventParameters("expanding", std::nullopt);
    didOpenInApp();
}

namespace {

// What the page hears once its ad is resized: the state, then the size it
// asked for (no position).
void reportResize(const std::shared_ptr<GADAdView>& view, const std::shared_ptr<GADMRAIDResizeProperties>& properties) {
    if (!view) return;
    // With no properties the page hears a width and height of 0.
    const CGSize size = properties ? properties->size() : CGSizeZero;
    view->dispatchSDKEventParameters("onStateChanged", Dictionary{{"state", Value("resized")}});
    view->dispatchSDKEventParameters("onSizeChanged",
                                     Dictionary{{"width", Value(size.width)}, {"height", Value(size.height)}});
}

}  // namespace

void GADOpener::openWebAppWithResizeProperties(const std::shared_ptr<GADMRAIDResizeProperties>& properties) {
    if (!shouldPerformOpenAction()) {
        return reportMRAIDErrorAction("Resizing an ad is not allowed until the user interacts with the ad.", "resize");
    }
    auto view = adView();
    if (!canOpenContent(view)) return;
    auto from = viewController();
    auto start = inPlaceStart(from);
    if (!start) return;
    // This path moves the ad within the screen it already has: no new screen is made, and it
    // returns before didOpenInApp, so resizing again counts no click.
    if (auto resize = start->resize) {
        // A resized ad resizes again; it keeps its rectangle when the new
        // one is refused, yet the page still hears it is resized.
        resize->setResizeProperties(properties);
        resize->repositionContentIfNeeded();
        // Without properties the close position stays where the last resize put it.
        if (auto adApp = std::dynamic_pointer_cast<GADAdAppViewController>(from); adApp && properties) {
            adApp->setCustomClosePosition(properties->customClosePosition());
        }
        return reportResize(view, properties);
    }
    auto resized = GADExpandedAdAppViewController::initWithAdView(view);
    configureOverlayOrientationsUsingCustomClose(resized, 30, true);
    auto presenter = GADMRAIDResizeOverlayPresenter::initWithReferenceView(view->superview());
    auto s = slot();
    if (auto shown = s ? s->adOfPage() : nullptr) presenter->setMRAIDEventHandler(shown->MRAIDEventHandler());
    presenter->setResizeProperties(properties);
    resized->setPresenter(presenter);
    if (properties) resized->setCustomClosePosition(properties->customClosePosition());
    std::weak_ptr<GADAdView> weakView = view;
    std::weak_ptr<GADMRAIDResizeOverlayPresenter> weakPresenter = presenter;
    // The flag is read when the screen goes, not when it is put up, so an expand or a web app
    // opened in the meantime can still silence the "default" report. If the ad view or the
    // presenter is gone, nothing is reported.
    resized->setDismissalCompletion([weakView, weakPresenter] {
        auto v = weakView.lock();
        auto p = weakPresenter.lock();
        if (v && p && p->dismissToDefaultState()) {
            v->dispatchSDKEventParameters("onStateChanged", Dictionary{{"state", Value("default")}});
        }
    });
    resized->presentFromViewControllerCompletion(from, [weakView, properties] { reportResize(weakView.lock(), properties); });
    // Refused properties put nothing up: a screen never shown has no end to
    // report when it goes away.
    if (!resized->retainCycle()) resized->setDismissalCompletion(nullptr);
    didOpenInApp();
}

// Does nothing unless the current controller is a resized screen. The change is not undone here;
// the expand sets the flag itself because it may have to restore it.
void GADOpener::disableAutoCollapseForResize() {
    if (auto resize = resizePresenterOf(viewController())) resize->setDismissToDefaultState(false);
}

// --- Mail and message sheets ---

void GADOpener::openEmailComposer(const std::shared_ptr<NSURL>& url) {
    // The gate comes first, so its refusal is reported even on a device that cannot send mail.
    // Without a mail account the request ends quietly, with no click.
    if (!shouldPerformOpenAction() || !canOpenContent(url) || !MFMailComposeViewController::canSendMail()) return;
    auto sheet = std::make_shared<MFMailComposeViewController>();
    attachProxy(sheet);
    // The sheet talks to a delegate proxy, which passes its result on to this opener. Each way a
    // sheet ends has to reach stopProxyingSheet, or the proxy and sheet keep each other.
    GADMailComposeDelegateProxy::associatedDelegateProxyForController(sheet)->setMailComposeDelegate(self<GADOpener>());
    const ComposerAddress address = composerAddress(*url, std::string("mailto:").size());
    // One address field, whatever it holds.
    if (!address.recipients.empty()) sheet->setToRecipients({address.recipients});
    if (address.hasQuery) {
        // The keys are made lowercase, so "CC" and "Subject" in a link are found by the lowercase
        // names below. A field that is absent leaves the sheet's own default.
        const Dictionary query = gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, true);
        if (auto cc = queryText(query, "cc")) sheet->setCcRecipients(splitAtCommas(*cc));
        if (auto bcc = queryText(query, "bcc")) sheet->setBccRecipients(splitAtCommas(*bcc));
        if (auto subject = queryText(query, "subject")) sheet->setSubject(*subject);
        // The false marks the body as plain text, so any markup in the link is shown as typed.
        if (auto body = queryText(query, "body")) sheet->setMessageBody(*body, false);
    }
    sheet->setModalTransitionStyle(UIModalTransitionStyle::CoverVertical);
    presentComposerController(sheet);
}

void GADOpener::openSmsComposer(const std::shared_ptr<NSURL>& url) {
    if (!shouldPerformOpenAction() || !canOpenContent(url) || !MFMessageComposeViewController::canSendText()) return;
    auto sheet = std::make_shared<MFMessageComposeViewController>();
    const ComposerAddress address = composerAddress(*url, std::string("sms:").size());
    // Unlike the mail sheet's single address field, the numbers are split: "123,456" becomes two
    // recipients.
    sheet->setRecipients(splitAtCommas(address.recipients));
    if (address.hasQuery) {
        const Dictionary query = gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, true);
        if (auto body = queryText(query, "body")) sheet->setBody(*body);
        // Older sheets have no subject field: then there is none to fill.
        if (auto subject = queryText(query, "subject")) sheet->setSubject(*subject);
    }
    attachProxy(sheet);
    GADMessageComposeDelegateProxy::associatedDelegateProxyForController(sheet)->setMessageComposeDelegate(
        self<GADOpener>());
    sheet->setModalTransitionStyle(UIModalTransitionStyle::CoverVertical);
    presentComposerController(sheet);
}

void GADOpener::presentComposerController(const std::shared_ptr<UIViewController>& sheet) {
    // Starts the count of waited seconds at zero; retries call the other method directly so that
    // their sum carries on.
    presentComposerControllerAfter(sheet, 0);
}

void GADOpener::presentComposerControllerAfter(const std::shared_ptr<UIViewController>& sheet, double waited) {
    // Runs again on each retry, so the gate and the current controller are both asked afresh: the
    // sheet goes over whatever screen is there by then.
    if (!sheet || !shouldPerformOpenAction()) return;
    auto from = viewController();
    // A full-screen ad still coming up takes no touches; a sheet over it
    // waits. A screen that left, or that never takes touches, gets no sheet:
    // nothing is shown, no click.
    auto fullScreen = std::dynamic_pointer_cast<GADViewController>(from);
    if (fullScreen && !fullScreen->view()->isUserInteractionEnabled()) {
        const bool onScreen = fullScreen->presentingViewController() || fullScreen->view()->window();
        // Tries fall at 0, 0.25, 0.5 and so on. At 9.75 the sum is exactly 10, not over the limit,
        // so one more is set; at 10 the sum is 10.25 and the sheet is given up.
        if (!onScreen || waited + kComposerRetrySeconds > kComposerRetryLimitSeconds) {
            // The sheet's delegate proxy holds itself and the sheet until let go.
            return stopProxyingSheet(sheet);
        }
        std::weak_ptr<GADOpener> weak = self<GADOpener>();
        // The block keeps the sheet alive through the wait but not the opener; if the opener is
        // gone by then, nothing is shown.
        dispatch_after(kComposerRetrySeconds, dispatch_get_main_queue(), [weak, sheet, waited] {
            if (auto opener = weak.lock()) opener->presentComposerControllerAfter(sheet, waited + kComposerRetrySeconds);
        });
        return;
    }
    if (!from) return;
    // The composers attached a proxy already, and this finds that one and refreshes its slot. A
    // sheet handed in by another caller gets its proxy here.
    auto proxy = attachProxy(sheet);
    if (!proxy) return;
    proxy->setOpener(self<GADOpener>());
    proxy->presentFromViewControllerCompletion(from, nullptr);
    didOpenInApp();
}

void GADOpener::finishSheet(const std::shared_ptr<UIViewController>& sheet, std::function<void()> done) {
    // Tries three ways to close: through the proxy, by a plain dismissal from whoever presents the
    // sheet, or, with neither, by going straight to done. That last branch calls done directly, so
    // it must not be an empty function.
    dispatch_async(dispatch_get_main_queue(), [sheet, done] {
        if (auto proxy = GADOverlayProxy::overlayProxyForViewController(sheet)) {
            proxy->relinquishScreenWithCompletion(done);
        } else if (auto presenting = sheet ? sheet->presentingViewController() : nullptr) {
            presenting->dismissViewControllerAnimated(true, done);
        } else {
            done();
        }
    });
}

// Static, so a sheet can be let go after its opener is gone. A delegate that is not one of our
// proxies, or a sheet of another kind, is left alone.
void GADOpener::stopProxyingSheet(const std::shared_ptr<UIViewController>& sheet) {
    if (auto mail = std::dynamic_pointer_cast<MFMailComposeViewController>(sheet)) {
        if (auto proxy = std::dynamic_pointer_cast<GADMailComposeDelegateProxy>(mail->mailComposeDelegate())) {
            proxy->stopProxying();
        }
    } else if (auto text = std::dynamic_pointer_cast<MFMessageComposeViewController>(sheet)) {
        if (auto proxy = std::dynamic_pointer_cast<GADMessageComposeDelegateProxy>(text->messageComposeDelegate())) {
            proxy->stopProxying();
        }
    }
}

bool GADOpener::mailComposeControllerDidFinishWithResultError(const std::shared_ptr<MFMailComposeViewController>& sheet,
                                                              MFMailComposeResult, const NSError*) {
    // Sent, saved, cancelled and failed all close the sheet alike. The block captures the sheet
    // and not the opener, and the proxy is let go only after the screen has been given back.
    finishSheet(sheet, [sheet] { stopProxyingSheet(sheet); });
    return true;
}

void GADOpener::messageComposeViewControllerDidFinishWithResult(const std::shared_ptr<MFMessageComposeViewController>& sheet,
                                                                MessageComposeResult) {
    finishSheet(sheet, [sheet] { stopProxyingSheet(sheet); });
}

// --- Calendar ---

void GADOpener::openCalendarWithDictionary(const Dictionary& parameters) {
    auto editor = std::make_shared<EKEventEditViewController>();
    auto store = std::make_shared<EKEventStore>();
    auto properties = GADMRAIDCalendarProperties::initWithDictionary(parameters);
    if (!shouldPerformOpenAction()) {
        reportMRAIDErrorAction("Creating calendar events is not allowed until the user interacts with the ad.",
                               "createCalendarEvent");
        return;
    }
    // The event belongs to this store, so the editor is given the same store below; the two must
    // stay paired.
    auto event = EKEvent::eventWithEventStore(store);
    // The page's description becomes the title and its summary the notes, which is easy to swap by
    // mistake.
    event->setTitle(properties->eventDescription());
    event->setNotes(properties->summary());
    event->setLocation(properties->location());
    event->setStartDate(properties->startTime());
    event->setEndDate(properties->endTime());
    // Must come before present runs, which looks the proxy up and shows nothing without it.
    if (auto proxy = attachProxy(editor)) proxy->setOpener(self<GADOpener>());
    editor->setEditViewDelegate(self<GADOpener>());
    editor->setEvent(event);
    editor->setEventStore(store);

    std::weak_ptr<GADOpener> weakOpener = self<GADOpener>();
    std::weak_ptr<UIViewController> weakFrom = viewController();
    // Shared by the two paths that end with access. The permission question can stay up for long,
    // so the controller is held weakly and a host screen gone by then gets no editor.
    auto present = [editor, weakOpener, weakFrom] {
        auto from = weakFrom.lock();
        auto proxy = GADOverlayProxy::overlayProxyForViewController(editor);
        if (!from || !proxy) return;
        proxy->presentFromViewControllerCompletion(from, nullptr);
        // The click counts only when the editor was handed over for presentation, so a denied
        // request costs the advertiser none.
        if (auto opener = weakOpener.lock()) opener->didOpenInApp();
    };
    std::weak_ptr<GADAdView> weakAdView = adView();
    auto cancel = [weakAdView] {
        if (auto view = weakAdView.lock()) view->postJSNotificationUserInfo("onCalendarEventCanceled", std::nullopt);
    };
    // Asks the person only when no answer is on record. Access already given presents at once, and
    // any other status, such as denied or restricted, goes to cancel, which tells the page.
    switch (EKEventStore::authorizationStatusForEntityType(EKEntityTypeEvent)) {
    case EKAuthorizationStatusNotDetermined:
        // The answer comes off the main queue.
        store->requestAccessToEntityTypeCompletion(EKEntityTypeEvent, [store, present, cancel](bool granted, const NSError*) {
            if (!granted) return cancel();
            // The store was made before access: it sees the calendar only now.
            store->reset();
            // The editor is a screen, so it has to be built up and presented on the main thread.
            GADRunOnMainThread(present);
        });
        break;
    case EKAuthorizationStatusAuthorized:
        present();
        break;
    default:
        cancel();
        break;
    }
}

void GADOpener::eventEditViewControllerDidCompleteWithAction(const std::shared_ptr<EKEventEditViewController>& editor,
                                                             EKEventEditViewAction) {
    // Saved, cancelled and deleted all close the editor the same way. There is no delegate proxy
    // to let go as with the mail and text sheets, so no completion is needed.
    if (auto proxy = GADOverlayProxy::overlayProxyForViewController(editor)) {
        proxy->relinquishScreenWithCompletion(nullptr);
    } else if (auto presenting = editor ? editor->presentingViewController() : nullptr) {
        presenting->dismissViewControllerAnimated(true);
    }
}
