/*
 * Puts the host's view into a container of its own and keeps a banner ad beside it, at the top or
 * bottom edge. The content is pinned by four constraints and the banner by up to two, and showing
 * or hiding only changes the constants of the vertical ones. Position changes, arriving ads,
 * swipes and rotation all set those constants through updateAdViewHidden, which also records the
 * state last laid out. The banner itself is made late, once the view is loaded and an ad unit ID
 * is known.
 */
#include "ads/formats/GADAdViewController.h"

#include "ads/formats/ZUDBannerView.h"
#include "ads/formats/ZUDRequest.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UILayoutSupport.h"

namespace {

// The constant starts at 0, which puts the two edges together; updateAdViewHidden later uses it as
// the offset.
std::shared_ptr<NSLayoutConstraint> equal(const std::shared_ptr<NSObject>& first, NSLayoutAttribute firstAttribute,
                                          const std::shared_ptr<NSObject>& second, NSLayoutAttribute secondAttribute) {
    return NSLayoutConstraint::constraintWithItem(first, firstAttribute, NSLayoutRelation::Equal, second,
                                                  secondAttribute, 1, 0);
}

// A null request fails the cast and so counts as an ordinary one.
bool isPublisherRequest(const std::shared_ptr<GADRequest>& request) {
    return static_cast<bool>(std::dynamic_pointer_cast<ZUDRequest>(request));
}

}  // namespace

GADAdViewController::GADAdViewController() : contentView_(std::make_shared<UIView>()) {}

// --- The content view ---

void GADAdViewController::setView(std::shared_ptr<UIView> view) {
    // Null doesn't clear the content: the present view stays. Setting the same view again would
    // only rebuild equal constraints.
    if (!view || view == originalContentView_) return;
    if (originalContentView_) originalContentView_->removeFromSuperview();
    originalContentView_ = view;
    // Otherwise the view's autoresizing mask would be turned into constraints that conflict with
    // the four added below.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    contentView_->setBackgroundColor(view->backgroundColor());
    contentView_->addSubview(view);
    // The controller's view is the container, not the view passed in, so the banner can sit beside
    // the content as a sibling.
    UIViewController::setView(contentView_);

    // Constraints of an earlier content view go with it.
    for (const auto& old : {topConstraint_, bottomConstraint_, leadingConstraint_, trailingConstraint_}) {
        if (old) contentView_->removeConstraint(old);
    }
    bottomConstraint_ = equal(view, NSLayoutAttribute::Bottom, contentView_, NSLayoutAttribute::Bottom);
    // Pinned to the lower edge of the top layout guide, so the content begins below the bars and
    // not at the container's edge.
    topConstraint_ = equal(view, NSLayoutAttribute::Top, topLayoutGuide(), NSLayoutAttribute::Bottom);
    leadingConstraint_ = equal(view, NSLayoutAttribute::Leading, contentView_, NSLayoutAttribute::Leading);
    trailingConstraint_ = equal(view, NSLayoutAttribute::Trailing, contentView_, NSLayoutAttribute::Trailing);
    contentView_->addConstraints({bottomConstraint_, topConstraint_, leadingConstraint_, trailingConstraint_});
    // A view its owner sets never goes through viewDidLoad; one loaded on
    // first use does, and a subclass may set the banner up there first.
    if (!loadingView_) setUpBannerViewIfNeededWithOldBannerView(nullptr);
}

void GADAdViewController::loadView() {
    // Raises the flag for the length of the base's loadView and lowers it on every way out,
    // including an exception. While it is up, setView leaves the banner to viewDidLoad.
    struct Loading {
        bool& flag;
        explicit Loading(bool& f) : flag(f) { flag = true; }
        ~Loading() { flag = false; }
    } loading(loadingView_);
    UIViewController::loadView();
}

void GADAdViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setUpBannerViewIfNeededWithOldBannerView(nullptr);
}

// --- The banner ---

void GADAdViewController::setUpBannerViewIfNeededWithOldBannerView(const std::shared_ptr<GADBannerView>& oldBannerView) {
    // Needs a loaded view, a non-empty ad unit ID and no banner yet, so it can be called from
    // several places in any order: the call that completes the conditions makes the banner, and
    // later ones return here.
    if (!isViewLoaded() || !adViewAdUnitID_ || adViewAdUnitID_->empty() || bannerView_) return;
    // The banner's class is fixed when it is made, which is why setRequest has to replace the
    // banner when the kind of request changes to ZUDRequest.
    bannerView_ = isPublisherRequest(request_) ? GADBannerView::initWithAdSize<ZUDBannerView>(adSize_)
                                               : GADBannerView::initWithAdSize(adSize_);
    bannerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    bannerView_->setRootViewController(self<GADAdViewController>());
    bannerView_->setAdUnitID(adViewAdUnitID_);
    // The delegate and the ad unit ID go in before loadRequest, so the load has its ID and its
    // result has a receiver.
    bannerView_->setDelegate(self<GADAdViewController>());
    if (oldBannerView) bannerView_->setInAppPurchaseDelegate(oldBannerView->inAppPurchaseDelegate());
    bannerView_->loadRequest(request_);
    if (swipeRecognizer_) bannerView_->addGestureRecognizer(swipeRecognizer_);
    contentView_->addSubview(bannerView_);
    // Comes after addSubview, because a constraint between the banner and the container needs the
    // banner in the container's hierarchy.
    setUpPositionConstraints();
}

void GADAdViewController::setAdViewAdUnitID(std::optional<std::string> adUnitID) {
    adViewAdUnitID_ = std::move(adUnitID);
    setUpBannerViewIfNeededWithOldBannerView(nullptr);
}

void GADAdViewController::setRequest(std::shared_ptr<GADRequest> request) {
    // Compared before request_ is overwritten. Only the step from an ordinary or null request to a
    // ZUDRequest swaps the banner; in other cases the new request is stored and used by the next
    // load.
    const bool becomesPublisher = isPublisherRequest(request) && !isPublisherRequest(request_);
    request_ = std::move(request);
    if (!becomesPublisher) return;
    // The field must be empty or the setup below would decline to run. The old banner lives on in
    // the local so that its purchase delegate can be carried over.
    auto old = std::move(bannerView_);
    bannerView_ = nullptr;
    if (old) old->removeFromSuperview();
    setUpBannerViewIfNeededWithOldBannerView(old);
}

// --- Placement ---

void GADAdViewController::setUpPositionConstraints() {
    if (!contentView_ || !bannerView_) return;
    // The former pair goes first; with a bottom and a top constraint both in force, the banner
    // would be tied to two edges at once.
    for (const auto& old : {bannerPositionConstraintVertical_, bannerPositionConstraintHorizontal_}) {
        if (old) contentView_->removeConstraint(old);
    }
    bannerPositionConstraintVertical_ = nullptr;
    bannerPositionConstraintHorizontal_ = nullptr;
    // Positions outside the two rows and three columns place the banner nowhere.
    if (adViewPositionVertical_ == 0) {
        bannerPositionConstraintVertical_ =
            equal(bannerView_, NSLayoutAttribute::Bottom, contentView_, NSLayoutAttribute::Bottom);
    } else if (adViewPositionVertical_ == 1) {
        bannerPositionConstraintVertical_ =
            equal(bannerView_, NSLayoutAttribute::Top, topLayoutGuide(), NSLayoutAttribute::Bottom);
    }
    static constexpr NSLayoutAttribute kColumns[] = {NSLayoutAttribute::Leading, NSLayoutAttribute::CenterX,
                                                     NSLayoutAttribute::Trailing};
    // The range check guards the table index: 0 is leading, 1 centre, 2 trailing, and -1 or 3
    // leaves the banner without a horizontal constraint.
    if (adViewPositionHorizontal_ >= 0 && adViewPositionHorizontal_ <= 2) {
        const NSLayoutAttribute column = kColumns[adViewPositionHorizontal_];
        bannerPositionConstraintHorizontal_ = equal(bannerView_, column, contentView_, column);
    }
    for (const auto& added : {bannerPositionConstraintVertical_, bannerPositionConstraintHorizontal_}) {
        if (added) contentView_->addConstraint(added);
    }
    // New constraints have a constant of 0, the shown place, so the offsets must be set again to
    // fit the current state.
    updateAdViewHidden(staysHidden());
}

// With a banner 50 high at the bottom, shown means the content ends 50 above the edge (constant
// -50) and the banner sits on it (0). Hidden gives the content the full height (0) and pushes the
// banner 50 below the edge. At the top the signs turn round. Without a banner the height is 0 and
// the content isn't inset. Only constants change here; updateLayout applies them.
void GADAdViewController::updateAdViewHidden(bool hidden) {
    laidOutHidden_ = hidden;
    const CGFloat h = bannerView_ ? bannerView_->frame().size.height : 0;
    auto setBanner = [&](CGFloat constant) {
        if (bannerPositionConstraintVertical_) bannerPositionConstraintVertical_->setConstant(constant);
    };
    if (adViewPositionVertical_ == 0) {
        if (bottomConstraint_) bottomConstraint_->setConstant(hidden ? 0 : -h);
        setBanner(hidden ? h : 0);
    } else if (adViewPositionVertical_ == 1) {
        if (topConstraint_) topConstraint_->setConstant(hidden ? 0 : h);
        // The banner is measured from the lower edge of the layout guide, so its own height alone
        // would leave it in the area above that line; the margin moves it further up.
        setBanner(hidden ? -kTopHiddenMargin - h : 0);
    }
}

// updateAdViewHidden touches only the edge of the current row. When a shown banner 50 high moves
// from bottom to top, the content's -50 at the bottom would stay behind without this.
void GADAdViewController::resetContentViewConstraints() {
    if (topConstraint_) topConstraint_->setConstant(0);
    if (bottomConstraint_) bottomConstraint_->setConstant(0);
    updateLayout();
}

void GADAdViewController::updateLayout() {
    auto view = this->view();
    if (animatesVisibility_) {
        // Laying out inside the block is what animates the changed constants; the other branch
        // leaves them to the next layout pass.
        UIView::animateWithDuration(0.5, [view] { view->layoutIfNeeded(); });
    } else {
        view->setNeedsLayout();
    }
}

void GADAdViewController::withoutAnimation(const std::function<void()>& work) {
    // The former value is put back, not simply true, so a controller set not to animate stays that
    // way and nested calls work.
    const bool animates = animatesVisibility_;
    animatesVisibility_ = false;
    work();
    animatesVisibility_ = animates;
}

void GADAdViewController::bannerPositionUpdated() {
    withoutAnimation([&] {
        // The old row's inset is cleared before the constraints for the new row are built.
        resetContentViewConstraints();
        setUpPositionConstraints();
        updateAdViewHidden(staysHidden());
    });
}

void GADAdViewController::setAdViewPositionVertical(long position) {
    if (position == adViewPositionVertical_) return;
    adViewPositionVertical_ = position;
    bannerPositionUpdated();
}

void GADAdViewController::setAdViewPositionHorizontal(long position) {
    if (position == adViewPositionHorizontal_) return;
    adViewPositionHorizontal_ = position;
    bannerPositionUpdated();
}

// --- Showing and hiding ---

bool GADAdViewController::adViewDidReceiveAd(const std::shared_ptr<GADBannerView>&) {
    hasReceivedValidAd_ = true;
    // An ad that arrives while the host keeps ads hidden must not slide in.
    if (!adViewHidden_) {
        updateAdViewHidden(false);
        updateLayout();
    }
    return true;
}

void GADAdViewController::setAdViewHidden(bool hidden) {
    if (hidden == adViewHidden_) return;
    // Set before the load below, because adViewDidReceiveAd checks it when the ad comes.
    adViewHidden_ = hidden;
    // Laid out as hidden in both directions: on showing, the banner waits outside until
    // adViewDidReceiveAd brings it in.
    updateAdViewHidden(true);
    updateLayout();
    if (!bannerView_) return;
    // It slides in when the new ad arrives.
    if (!hidden) bannerView_->loadRequest(request_);
    bannerView_->setHidden(hidden);
}

void GADAdViewController::setAllowsHidingAds(bool allows) {
    allowsHidingAds_ = allows;
    if (allows) {
        // A second call with true keeps the recognizer already made. If there is no banner yet,
        // the banner setup attaches it later.
        if (swipeRecognizer_) return;
        swipeRecognizer_ = std::make_shared<UISwipeGestureRecognizer>();
        swipeRecognizer_->addTarget(self<GADAdViewController>(), &GADAdViewController::bannerSwiped);
        swipeRecognizer_->setDirection(UISwipeGestureRecognizerDirectionRight);
        if (bannerView_) bannerView_->addGestureRecognizer(swipeRecognizer_);
    } else if (swipeRecognizer_) {
        if (auto view = swipeRecognizer_->view()) view->removeGestureRecognizer(swipeRecognizer_);
        swipeRecognizer_ = nullptr;
    }
}

void GADAdViewController::bannerSwiped() {
    // Further swipes are ignored until the delayed block has asked for the next ad.
    if (handlingSwipe_) return;
    handlingSwipe_ = true;
    updateAdViewHidden(true);
    updateLayout();
    // Held weakly so that the pending block doesn't keep a dismissed controller alive.
    std::weak_ptr<GADAdViewController> weak = self<GADAdViewController>();
    dispatch_after(kSwipeAwaySeconds, dispatch_get_main_queue(), [weak] {
        auto controller = weak.lock();
        if (!controller) return;
        if (controller->bannerView_) controller->bannerView_->loadRequest(controller->request_);
        controller->handlingSwipe_ = false;
    });
}

// --- Rotation ---

void GADAdViewController::willRotateToInterfaceOrientationDuration(UIInterfaceOrientation orientation,
                                                                   double duration) {
    UIViewController::willRotateToInterfaceOrientationDuration(orientation, duration);
    const auto from = UIApplication::sharedApplication()->statusBarOrientation();
    // The status bar still has the old orientation at this point. A turn between the two landscape
    // sides, or from portrait to upside down, leaves the banner where it is.
    if (UIInterfaceOrientationIsLandscape(from) == UIInterfaceOrientationIsLandscape(orientation)) return;
    withoutAnimation([&] {
        updateAdViewHidden(true);
        updateLayout();
    });
}

void GADAdViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation fromOrientation) {
    UIViewController::didRotateFromInterfaceOrientation(fromOrientation);
    if (!bannerView_) return;
    const bool landscape = UIInterfaceOrientationIsLandscape(UIApplication::sharedApplication()->statusBarOrientation());
    // Read before the new size is set, since that changes the frame at once.
    const CGFloat heightBefore = bannerView_->frame().size.height;
    // A hidden banner comes back with its next ad.
    bannerView_->setAdSize(landscape ? kGADAdSizeSmartBannerLandscape : kGADAdSizeSmartBannerPortrait);
    // The banner takes its new size at once. Hidden by its former height, a
    // taller banner would reach into the content and take its touches; shown
    // (a turn that keeps the interface portrait or landscape), it stays in
    // sight at its new height with the content beside it, before, while and
    // after its load for that size, whatever the load brings. A shown banner
    // that keeps its height moves nothing.
    if (!laidOutHidden_ && bannerView_->frame().size.height == heightBefore) return;
    // The offsets still hold the former height. A banner hidden at the bottom by 50 that grows to
    // 90 would show 40 points, so they are worked out again for the same state.
    withoutAnimation([&] {
        updateAdViewHidden(laidOutHidden_);
        updateLayout();
    });
}
