/*
 * Runs an overlay page inside a view that is bound to one ad view. Binding registers for four
 * messages sent by that ad view, and their handlers load the overlay page, show or hide this view,
 * or pass a message on to the overlay page. The overlay web view is made when a load or a message
 * first needs it, and its own hide requests and messages come back through two more registrations.
 * A load ends in a later step: the request's dictionary is kept until the web view finishes, when
 * its identifier is taken over and "htmlLoaded" is reported to the ad view's page.
 */
#include "ads/display/GADOverlayView.h"

#include "ads/display/GADAdViewDelegate.h"
#include "ads/foundation/GADViewUtilities.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSURL.h"

namespace {

const char* const kLoadHtml = "loadHtml";
const char* const kShowOverlay = "showOverlay";
const char* const kHideOverlay = "hideOverlay";
const char* const kSendMessageToNativeJs = "sendMessageToNativeJs";
const char* const kSendMessageToSdk = "sendMessageToSdk";

// A base the overlay page may have: the web, or the empty page.
bool isOverlayBase(const NSURL& url) {
    // Lowercased, so "HTTPS" passes like "https". An address without a scheme becomes "" here and
    // can't pass as a web base.
    const std::string scheme = asciiLowercase(url.scheme().value_or(""));
    return scheme == "http" || scheme == "https" || asciiLowercase(url.absoluteString()) == "about:blank";
}

}  // namespace

std::shared_ptr<GADOverlayView> GADOverlayView::create(CGRect frame) {
    auto view = std::make_shared<GADOverlayView>(frame);
    view->setHidden(true);
    return view;
}

GADOverlayView::~GADOverlayView() {
    // The notification centre drops this observer by itself once it is gone.
    if (overlayView_) overlayView_->setDelegate(nullptr);
}

// Delivery is limited to messages from `sender`. The closure holds this view weakly, because a
// strong pointer inside the centre's closure would keep the view alive for as long as it is
// registered.
void GADOverlayView::observe(const std::string& name, const std::shared_ptr<GADAdView>& sender, Handler handler) {
    std::weak_ptr<GADOverlayView> weak = self<GADOverlayView>();
    NSNotificationCenter::defaultCenter().addObserver(
        self<GADOverlayView>(),
        [weak, handler](const NSNotification& note) {
            if (auto me = weak.lock()) ((*me).*handler)(note);
        },
        name, sender);
}

void GADOverlayView::stopObserving(const std::string& name, const std::shared_ptr<GADAdView>& sender) {
    NSNotificationCenter::defaultCenter().removeObserver(self<GADOverlayView>(), name, sender);
}

// Setting the same ad view again changes nothing, so its overlay page and registrations stay.
void GADOverlayView::setAdView(const std::shared_ptr<GADAdView>& adView) {
    if (adView == adView_) return;
    removeOverlaySubview();
    setHidden(true);
    auto old = std::move(adView_);
    adView_ = adView;
    if (old) {
        // These names must match the ones registered below. A name missing here would leave the
        // old ad view still able to drive this overlay.
        for (const char* name : {kLoadHtml, kShowOverlay, kHideOverlay, kSendMessageToNativeJs})
            stopObserving(name, old);
    }
    if (adView_) {
        observe(kLoadHtml, adView_, &GADOverlayView::handleLoadOverlayView);
        observe(kShowOverlay, adView_, &GADOverlayView::handleShowOverlayView);
        observe(kHideOverlay, adView_, &GADOverlayView::handleHideOverlayView);
        observe(kSendMessageToNativeJs, adView_, &GADOverlayView::handleSendMessageToOverlayView);
    }
}

// Starts afresh: an existing overlay page is taken down first, so at most one is registered and
// shown. Callers that want to keep the page test overlayView_ before calling.
void GADOverlayView::addOverlaySubview() {
    removeOverlaySubview();
    overlayView_ = GADAdView::create(CGRectZero);
    adViewDelegate_ = GADAdViewDelegate::create();
    overlayView_->setDelegate(self<GADOverlayView>());
    overlayView_->configureAsBannerAdView();
    overlayView_->setHidden(false);
    addSubview(overlayView_);
    overlayView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    gad_fillSuperview(overlayView_);
    observe(kHideOverlay, overlayView_, &GADOverlayView::handleHideOverlayNotification);
    observe(kSendMessageToSdk, overlayView_, &GADOverlayView::handleSendMessageToAdViewNotification);
}

void GADOverlayView::removeOverlaySubview() {
    if (!overlayView_) return;
    // Registrations are found by their sender, so they have to go while overlayView_ still points
    // at the web view.
    stopObserving(kSendMessageToSdk, overlayView_);
    stopObserving(kHideOverlay, overlayView_);
    overlayView_->removeFromSuperview();
    overlayView_->setDelegate(nullptr);
    overlayView_.reset();
}

// The request is checked in full before anything is touched, so a refused one doesn't even create
// the web view. HTML that is missing or not a string is refused, and so is a "baseUrl" that is
// present but not a string; only an absent one falls back to the default.
void GADOverlayView::loadOverlayWithUserInfo(const Dictionary& userInfo) {
    auto htmlEntry = userInfo.find("overlayHtml");
    const std::string* html = htmlEntry == userInfo.end() ? nullptr : htmlEntry->second.string();
    std::string base = "about:blank";
    if (auto baseEntry = userInfo.find("baseUrl"); baseEntry != userInfo.end()) {
        const std::string* text = baseEntry->second.string();
        if (!text) return;
        base = *text;
    }
    auto baseURL = NSURL::URLWithString(base);
    if (!html || !baseURL || !isOverlayBase(*baseURL)) return;
    if (!overlayView_) addOverlaySubview();
    overlayView_->loadHTMLStringBaseURL(*html, baseURL);
    // Held until adViewDidFinishLoad reads the identifier from it, or until a failed load drops
    // it.
    loadOverlayUserInfo_ = userInfo;
}

void GADOverlayView::sendMessageToOverlayWithUserInfo(const Dictionary& userInfo) {
    if (!overlayView_) addOverlaySubview();
    // The same name is used in both directions. This view hears it only when overlayView_ is the
    // sender, and that marks it as a message from the overlay page.
    overlayView_->postJSNotificationUserInfo(kSendMessageToSdk, userInfo);
}

void GADOverlayView::handleLoadOverlayView(const NSNotification& note) { loadOverlayWithUserInfo(note.userInfo); }

void GADOverlayView::handleShowOverlayView(const NSNotification&) { setHidden(false); }

void GADOverlayView::handleHideOverlayView(const NSNotification&) { setHidden(true); }

void GADOverlayView::handleSendMessageToOverlayView(const NSNotification& note) {
    sendMessageToOverlayWithUserInfo(note.userInfo);
}

void GADOverlayView::handleHideOverlayNotification(const NSNotification&) { setHidden(true); }

void GADOverlayView::handleSendMessageToAdViewNotification(const NSNotification& note) {
    Dictionary message = note.userInfo;
    // The current load's identifier is added only where the page gave none: with identifier 7, a
    // message without "id" leaves with 7, while one that has "id" 3 keeps 3.
    if (!message.count("id") && overlayIdentifier_) message["id"] = *overlayIdentifier_;
    if (adView_) adView_->postJSNotificationUserInfo(kSendMessageToNativeJs, message);
}

// --- The overlay web view's delegate ---

std::optional<bool> GADOverlayView::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<GADAdView>& adView, const std::shared_ptr<NSURLRequest>& request,
    UIWebViewNavigationType type) {
    return adViewDelegate_ ? adViewDelegate_->adViewShouldStartLoadWithRequestNavigationType(adView, request, type)
                           : std::nullopt;
}

void GADOverlayView::adViewDidStartLoad(const std::shared_ptr<GADAdView>& adView) {
    if (adViewDelegate_) adViewDelegate_->adViewDidStartLoad(adView);
}

// A failure of the overlay page forgets both the pending load and the identifier, so later
// messages go out without an "id".
void GADOverlayView::adViewDidFailLoadWithError(const std::shared_ptr<GADAdView>& adView, const NSError& error) {
    if (adViewDelegate_) adViewDelegate_->adViewDidFailLoadWithError(adView, error);
    if (adView && adView == overlayView_) {
        overlayIdentifier_.reset();
        loadOverlayUserInfo_.reset();
    }
}

void GADOverlayView::adViewDidFinishLoad(const std::shared_ptr<GADAdView>& adView) {
    if (adViewDelegate_) adViewDelegate_->adViewDidFinishLoad(adView);
    // The pending dictionary is used up by the first finish, so a later finish without a new load
    // request reports nothing.
    if (!adView || adView != overlayView_ || !loadOverlayUserInfo_) return;
    auto id = loadOverlayUserInfo_->find("id");
    // Replaced even when the new load has no "id", so that an earlier page's identifier isn't
    // attached to this page's messages.
    overlayIdentifier_ = id == loadOverlayUserInfo_->end() ? std::nullopt : std::optional<Value>(id->second);
    loadOverlayUserInfo_.reset();
    Dictionary loaded{{"messageType", Value("htmlLoaded")}};
    if (overlayIdentifier_) loaded["id"] = *overlayIdentifier_;
    if (adView_) adView_->postJSNotificationUserInfo(kSendMessageToNativeJs, loaded);
}
