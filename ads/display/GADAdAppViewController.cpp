/*
 * Runs a full-screen ad web view with its close button from creation to dismissal. A factory makes
 * the object and then setUpWithAdView ties the ad view and the button to it; the first
 * viewWillAppear calls configureView, which lays out the view, installs the delegate and starts
 * any page that was waiting. Each appearance and disappearance is passed on to the slot and to the
 * MRAID handler of its ad. The audio session category may be changed on appearing and is put back
 * when the screen is relinquished.
 */
#include "ads/display/GADAdAppViewController.h"

#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewDelegate.h"
#include "ads/display/GADIntrinsicImages.h"
#include "ads/display/GADMRAIDEventHandling.h"
#include "ads/display/GADMRAIDResizeProperties.h"
#include "ads/display/GADOpener.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSlot.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/uikit/UIButton.h"

std::shared_ptr<GADAdAppViewController> GADAdAppViewController::initWithAdView(std::shared_ptr<GADAdView> adView) {
    auto controller = std::make_shared<GADAdAppViewController>();
    controller->setUpWithAdView(std::move(adView));
    return controller;
}

GADAdAppViewController::GADAdAppViewController() {
    closeButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    closeButton_->setShowsTouchWhenHighlighted(true);
    closeButton_->setAccessibilityLabel("Close Advertisement");
}

void GADAdAppViewController::setUpWithAdView(std::shared_ptr<GADAdView> adView) {
    auto self = this->self<GADAdAppViewController>();
    // The zero frame does not matter, since configureView sizes the ad view to the screen. Only an
    // ad view made here is linked to the controller; for one passed in, that is left to the
    // caller.
    if (!adView) {
        adView = GADAdView::create(CGRectZero);
        adView->setViewController(self);
    }
    adView_ = std::move(adView);
    // A shared pointer to the controller exists only after construction, so the button gets its
    // target here and not in the constructor.
    closeButton_->addTarget(self, &GADAdAppViewController::closeButtonPressed, UIControlEventTouchUpInside);
}

GADAdAppViewController::~GADAdAppViewController() {
    // The ad view's weak reference to this controller has already lapsed.
    if (adViewDelegate_) {
        if (auto opener = adViewDelegate_->opener()) opener->setSlot(nullptr);
    }
    // The ad view can outlive this screen and may already have another delegate, for example the
    // one restoreState put back. Only our own is cleared.
    if (adView_ && adViewDelegate_ && adView_->delegate().get() == adViewDelegate_.get()) adView_->setDelegate(nullptr);
}

// False until configureView has run, because the delegate is made there.
bool GADAdAppViewController::isLoaded() { return adViewDelegate_ && adViewDelegate_->hasLoadedAtLeastOnce(); }

bool GADAdAppViewController::slotHasMRAID() const {
    auto s = slot();
    return s && s->isMRAIDEnabled();
}

void GADAdAppViewController::configureView() {
    auto v = view();
    if (adView_) {
        adView_->setFrame(v->bounds());
        adView_->setHidden(false);
        v->addSubview(adView_);
    }
    // Comes after the ad view is added, so that the button ends up above it and can be tapped.
    updateCloseButtonVisibilityAndImage();
    if (slotHasMRAID()) {
        positionMRAIDCloseButton();
    } else {
        closeButton_->setFrame(CGRectMake(0, 0, kCloseButtonSide, kCloseButtonSide));
    }
    // The delegate and its opener's slot are in place before the waiting page is loaded below, so
    // that load's callbacks reach them.
    adViewDelegate_ = GADAdAppAdViewDelegate::initWithAdAppViewController(self<GADAdAppViewController>());
    if (auto opener = adViewDelegate_->opener()) opener->setSlot(slot());
    if (adView_) adView_->setDelegate(adViewDelegate_);
    // Something waits here only if it was asked for while there was no ad view. A waiting URL goes
    // before waiting HTML, and each is moved out as it is used so that it loads once.
    if (URLToLoad_) {
        auto url = std::move(URLToLoad_);
        if (adView_) adView_->loadRequest(NSURLRequest::requestWithURL(url));
    } else if (HTMLToLoad_) {
        auto html = std::move(*HTMLToLoad_);
        auto base = std::move(HTMLBaseURLToLoad_);
        HTMLToLoad_.reset();
        if (adView_) adView_->loadHTMLStringBaseURL(html, base);
    }
}

void GADAdAppViewController::load(const std::shared_ptr<NSURL>& url) {
    if (!url) return;
    if (adView_) {
        adView_->loadRequest(NSURLRequest::requestWithURL(url));
    } else {
        URLToLoad_ = url;
    }
}

void GADAdAppViewController::loadHTMLBaseURL(const std::optional<std::string>& html, const std::shared_ptr<NSURL>& baseURL) {
    if (!html) return;
    if (adView_) {
        adView_->loadHTMLStringBaseURL(*html, baseURL);
    } else {
        HTMLToLoad_ = html;
        HTMLBaseURLToLoad_ = baseURL;
    }
}

void GADAdAppViewController::setUseCustomClose(bool custom) {
    if (custom == useCustomClose_) return;
    useCustomClose_ = custom;
    updateCloseButtonVisibilityAndImage();
}

void GADAdAppViewController::setCustomClosePosition(long position) {
    customClosePosition_ = position;
    // Without MRAID the position is only remembered; configureView uses it if the slot has MRAID
    // by the time the screen appears.
    if (slotHasMRAID()) positionMRAIDCloseButton();
}

void GADAdAppViewController::updateCloseButtonVisibilityAndImage() {
    auto images = GADIntrinsicImages::sharedInstance();
    // With a custom close the button is not hidden but given a transparent image, so it still
    // takes taps.
    closeButton_->setImage(useCustomClose_ ? images->transparentImage() : images->closeButton(), UIControlStateNormal);
    auto v = view();
    if (closeButton_->superview() == v) {
        // A subview added after the button would cover it, so an update also lifts it back to the
        // top.
        v->bringSubviewToFront(closeButton_);
    } else {
        v->addSubview(closeButton_);
    }
    // A creative that draws its own close control without MRAID may never
    // close itself: the invisible button stays where the person expects one.
    if (useCustomClose_ && !slotHasMRAID()) {
        closeButton_->setFrame(CGRectMake(0, 0, kCloseButtonSide, kCloseButtonSide));
    }
}

void GADAdAppViewController::positionMRAIDCloseButton() {
    closeButton_->setAutoresizingMask(GADMRAIDResizeProperties::autoresizingMaskForClosePosition(customClosePosition_));
    closeButton_->setFrame(
        GADMRAIDResizeProperties::closeButtonRectForPositionContentFrame(customClosePosition_, view()->bounds()));
}

bool GADAdAppViewController::shouldDismissOnApplicationEnteringForeground() {
    // The custom-close case is decided first, so for such a screen the opener is not asked and its
    // flag stays as it was.
    if (useCustomClose_) return true;
    auto opener = adViewDelegate_ ? adViewDelegate_->opener() : nullptr;
    // Back from a click-through: the screen stays, once.
    if (isLoaded() && opener && opener->didOpenAnotherApplication()) {
        // Clearing the flag is what makes it once: the next return to the foreground goes on to
        // the base class's answer.
        opener->setDidOpenAnotherApplication(false);
        return false;
    }
    return GADViewController::shouldDismissOnApplicationEnteringForeground();
}

void GADAdAppViewController::relinquishScreenWithCompletion(std::function<void()> completion) {
    // Set only if viewWillAppear really changed the category. Emptying it keeps a second call from
    // overwriting a category chosen since.
    if (originalAudioSessionCategory_) {
        AVAudioSession::sharedInstance()->setCategory(*originalAudioSessionCategory_);
        originalAudioSessionCategory_.reset();
    }
    GADViewController::relinquishScreenWithCompletion(std::move(completion));
}

void GADAdAppViewController::viewChangedToOrientation(UIInterfaceOrientation orientation) {
    if (adView_) adView_->didRotateToOrientation(static_cast<long>(orientation));
}

void GADAdAppViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    GADViewController::didRotateFromInterfaceOrientation(from);
    // The argument is the orientation being left, so the page is told the current one instead.
    viewChangedToOrientation(interfaceOrientation());
}

void GADAdAppViewController::tellMRAIDVisibility(bool visible) {
    auto s = slot();
    // Any missing link, be it slot, ad or handler, means that nobody is told.
    auto ad = s ? s->adOfPage() : nullptr;
    if (auto handler = ad ? ad->MRAIDEventHandler() : nullptr) handler->updateVisibility(visible);
}

void GADAdAppViewController::viewWillAppear(bool animated) {
    GADViewController::viewWillAppear(animated);
    // The view can appear more than once, for example when a screen that covered it goes away.
    // Configuring again would replace the delegate, and with it what isLoaded answers.
    if (!viewHasAppeared_) {
        configureView();
        viewHasAppeared_ = true;
    }
    auto session = AVAudioSession::sharedInstance();
    auto s = slot();
    // The Record category silences playback, so an ad with sound needs PlayAndRecord. Other
    // categories are left alone, and the slot has the last word.
    if (session->category() == AVAudioSessionCategoryRecord && s &&
        s->shouldChangeAudioSessionCategoryTo(AVAudioSessionCategoryPlayAndRecord)) {
        const std::string old = session->category();
        // The old category is kept only if the change succeeded; otherwise there is nothing to put
        // back.
        if (session->setCategory(AVAudioSessionCategoryPlayAndRecord)) originalAudioSessionCategory_ = old;
    }
    if (s) s->interstitialViewWillAppear();
}

void GADAdAppViewController::viewDidAppear(bool animated) {
    GADViewController::viewDidAppear(animated);
    // The page may have loaded under another orientation, so it is brought into line once the
    // screen is up.
    if (adView_) adView_->forceRotateToOrientation(static_cast<long>(interfaceOrientation()));
    tellMRAIDVisibility(true);
}

void GADAdAppViewController::viewWillDisappear(bool animated) {
    GADViewController::viewWillDisappear(animated);
    if (auto s = slot()) s->interstitialViewWillDisappear();
    tellMRAIDVisibility(false);
}
