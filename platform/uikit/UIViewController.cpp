/*
 * Carries a view controller through its life: loading its view on demand, sending appearance
 * callbacks, presenting and dismissing other controllers, and holding children. Appearance is a
 * small state machine moved by paired begin and end calls, which pass the change on to child
 * controllers. Presentation links two controllers through presented_, which owns, and presenting_,
 * which is weak; it begins the appearance changes at once and ends them in a finishing step, run
 * immediately or after the transition time. When an animator is supplied, presentCustom and
 * dismissCustom take over. A full-screen presenter has its view removed by cover() and restored by
 * uncover().
 */
#include "platform/uikit/UIViewController.h"

#include <algorithm>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIKitState.h"
#include "platform/uikit/UILayoutSupport.h"
#include "platform/uikit/UIRotationDriver.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewControllerTransitioning.h"
#include "platform/uikit/UIWindow.h"

namespace {

std::string controllerLabel(const UIViewController* vc) {
    return vc ? "<" + vc->className() + ">" : "<nil>";
}

}  // namespace

UIViewController::UIViewController() = default;

UIViewController::UIViewController(std::string nibName) : nibName_(std::move(nibName)) {}

UIViewController::~UIViewController() = default;

// --- The view ---

std::shared_ptr<UIView> UIViewController::view() {
    // The view is loaded on first request. view_ is already set when viewDidLoad runs, so calling
    // view() from there returns at once instead of loading again.
    if (!view_) {
        loadView();
        if (!view_) {
            throw NSException(NSInternalInconsistencyException,
                              "-[" + className() + " loadView] finished without setting the view");
        }
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
    // The old view's back link is cleared only if it still names this controller, since another
    // controller may have taken the view over.
    if (view_ && view_->viewController_.lock().get() == this) view_->viewController_.reset();
    view_ = std::move(view);
    // weak_from_this().lock() gives null instead of throwing when no shared_ptr owns the
    // controller yet, for instance during construction; the back link is then empty.
    if (view_) view_->viewController_ = std::static_pointer_cast<UIViewController>(weak_from_this().lock());
}

void UIViewController::loadView() {
    if (!nibName_.empty()) {
        NSBundle& bundle = NSBundle::mainBundle();
        std::string name = nibName_;
        // The platform prefers a file made for the device family.
        if (UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad && bundle.hasInterface(name + "~ipad")) {
            name += "~ipad";
        }
        if (!bundle.hasInterface(name)) {
            throw NSException(NSInternalInconsistencyException,
                              "Could not load NIB in bundle with name '" + nibName_ + "'");
        }
        // The controller is passed along as the nib's owner. Loading has to end with view_ set,
        // which the check below enforces.
        bundle.loadNibNamed(name, shared_from_this());
        if (!view_) {
            throw NSException(NSInternalInconsistencyException,
                              "-[UIViewController _loadViewFromNibNamed:bundle:] loaded the \"" + nibName_ +
                                  "\" nib but the view outlet was not set.");
        }
        return;
    }
    // Without a nib name the controller gets a plain view the size of the application frame.
    setView(std::make_shared<UIView>(UIScreen::mainScreen()->applicationFrame()));
}

std::shared_ptr<UINavigationItem> UIViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_shared<UINavigationItem>();
    return navigationItem_;
}

// These hooks are empty so that a subclass overrides just the ones it needs and has no base work
// to repeat.
void UIViewController::viewDidLoad() {}
void UIViewController::viewDidUnload() {}
void UIViewController::didReceiveMemoryWarning() {}

// --- Appearance ---

void UIViewController::viewWillAppear(bool) {}
void UIViewController::viewDidAppear(bool) {}
void UIViewController::viewWillDisappear(bool) {}
void UIViewController::viewDidDisappear(bool) {}

// Repeating the current direction is ignored, but turning round midway is allowed: Appearing may
// go straight to Disappearing, which cancelled transitions rely on. From Disappeared, begin(true,
// true) sets Appearing and calls viewWillAppear(true); the matching end sets Appeared and calls
// viewDidAppear(true).
void UIViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    // Keeps the controller alive if a callback drops the last other reference to it.
    auto keep = shared_from_this();
    if (isAppearing) {
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        // The state changes before any callback, so a nested call in the same direction returns
        // early instead of sending the callbacks twice.
        appearance_ = Appearance::Appearing;
        appearanceAnimated_ = animated;
        // Forces the view to load, so viewDidLoad comes before the first viewWillAppear.
        view();
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    forwardAppearanceBegin(isAppearing, animated);
}

// Closes whichever transition is open, with the animated flag saved by the last begin. In a
// settled state it returns without any callback, so an extra end call has no effect.
void UIViewController::endAppearanceTransition() {
    auto keep = shared_from_this();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    forwardAppearanceEnd();
}

void UIViewController::forwardAppearanceBegin(bool isAppearing, bool animated) {
    // Works on a copy, because a callback may add or remove children while the loop runs.
    auto children = children_;
    for (auto& c : children) {
        // Only children whose view is loaded and sits inside this one take part. Testing c->view_
        // rather than view() keeps hidden children from loading.
        if (c->view_ && view_ && c->view_->isDescendantOfView(view_.get())) {
            c->beginAppearanceTransition(isAppearing, animated);
        }
    }
}

void UIViewController::forwardAppearanceEnd() {
    auto children = children_;
    // No view check is needed here: a child that is not in a transition returns at once from its
    // own end call.
    for (auto& c : children) c->endAppearanceTransition();
}

// --- Rotation ---

void UIViewController::attemptRotationToDeviceOrientation() {
    UIRotationDriver::followTopController(Device::require("UIViewController"), true);
}

bool UIViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    // The default allows portrait only; other orientations need an override.
    return orientation == UIInterfaceOrientation::Portrait;
}

unsigned UIViewController::supportedInterfaceOrientations() {
    return UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad ? UIInterfaceOrientationMaskAll
                                                                   : UIInterfaceOrientationMaskAllButUpsideDown;
}

UIInterfaceOrientation UIViewController::interfaceOrientation() const {
    return UIDeviceDriver::statusBarOrientation(Device::require("UIViewController"));
}

void UIViewController::willRotateToInterfaceOrientationDuration(UIInterfaceOrientation, double) {}

void UIViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation) {}

std::shared_ptr<UILayoutSupport> UIViewController::topLayoutGuide() {
    // Created on first request and kept, so later calls get the same guide.
    if (!topLayoutGuide_) topLayoutGuide_ = std::make_shared<UILayoutSupport>(weakSelf<UIViewController>());
    return topLayoutGuide_;
}

// --- Presentation ---

std::shared_ptr<UIViewController> UIViewController::outermostContainer() {
    // Climbs the parent links to the top; a controller without a parent returns itself.
    auto vc = std::static_pointer_cast<UIViewController>(shared_from_this());
    while (auto up = vc->parent_.lock()) vc = up;
    return vc;
}

// A child that was not presented itself reports the presenter of its nearest presented ancestor,
// so controllers inside a presented container can find it too.
std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
    if (auto p = presenting_.lock()) return p;
    if (auto parent = parent_.lock()) return parent->presentingViewController();
    return nullptr;
}

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                             std::function<void()> completion) {
    if (!controller) {
        throw NSException(NSInvalidArgumentException,
                          "Application tried to present a nil modal view controller on target " + controllerLabel(this) + ".");
    }
    auto self = outermostContainer();
    // Presentation belongs to the outermost container, so presented_ is set there and not on the
    // child that was asked.
    if (self.get() != this) return self->presentViewController(controller, animated, std::move(completion));
    UIKitState& state = UIKitState::current();
    // A second presentation is refused with a warning. Nothing changes and the completion is not
    // run.
    if (presented_) {
        state.warn("Warning: Attempt to present " + controllerLabel(controller.get()) + " on " + controllerLabel(this) +
                   " which is already presenting " + controllerLabel(presented_.get()));
        return;
    }
    // A controller cannot present itself, nor one that already has a living presenter or a parent.
    // Both links are weak, so one whose presenter is gone may be presented again.
    if (controller.get() == this || controller->presenting_.lock() || controller->parent_.lock()) {
        throw NSException(NSInvalidArgumentException,
                          "Application tried to present modally an active controller " + controllerLabel(this) + ".");
    }
    controller->validateModalPresentation();

    // The links are set before the animator is requested and before any appearance callback, so
    // that code already sees both controllers connected. presenting_ is weak because two owning
    // links would keep the pair alive for ever.
    presented_ = controller;
    controller->presenting_ = self;
    controller->beingPresented_ = true;
    // On a phone the style makes no difference: each presentation counts as full screen.
    controller->presentedFullScreen_ =
        controller->modalPresentationStyle_ == UIModalPresentationStyle::FullScreen ||
        UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Phone;

    auto transitioning = controller->transitioningDelegate();
    // The delegate is asked only for animated presentations. If it returns no animator, the
    // built-in transition below is used.
    auto animator = animated && transitioning
                        ? transitioning->animationControllerForPresentedController(controller, self, self)
                        : nullptr;
    if (animator) {
        return presentCustom(controller, animator, transitioning->interactionControllerForPresentation(animator),
                             std::move(completion));
    }

    // Falls back to the key window when this view is not loaded or not in a window. With no window
    // at all, the appearance callbacks still run but the view is not added anywhere.
    std::shared_ptr<UIWindow> window = view_ ? view_->window() : nullptr;
    if (!window) window = state.keyWindow.lock();
    auto shown = controller->view();
    if (window) {
        shown->setFrame(window->bounds());
        window->addSubview(shown);
    }
    // The leaving controller hears first, as in every transition.
    bool fullScreen = controller->presentedFullScreen_;
    if (fullScreen) beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    // The interface turns for a controller that does not allow it as it is.
    UIRotationDriver::followTopController(Device::require("UIViewController"));

    // Shared by both timings below. It copies the shared pointers, so both controllers survive the
    // wait. Until it clears beingPresented_, dismissPresented refuses to dismiss the controller.
    auto finish = [self, controller, fullScreen] {
        controller->beingPresented_ = false;
        // During an animated wait tearDownAtOnce may already have removed the controller. Covering
        // the presenter then would leave its view off screen with nothing above it.
        if (fullScreen && self->presented_ == controller && !controller->beingDismissed_) self->cover();
        if (fullScreen) self->endAppearanceTransition();
        controller->endAppearanceTransition();
    };
    if (animated) {
        UIKitState::later(UIKitTransitionDuration, [finish, completion = std::move(completion)] {
            finish();
            if (completion) completion();
        });
    } else {
        finish();
        // The state is settled before this call returns, while the completion is queued with zero
        // delay instead of being called directly.
        if (completion) UIKitState::later(0, std::move(completion));
    }
}

void UIViewController::presentModalViewController(const std::shared_ptr<UIViewController>& controller,
                                                  bool animated) {
    presentViewController(controller, animated);
}

// Tries what this controller presents, then its own presenter, then its parent. If A presents B
// and B presents C, then B's dismissal removes C and leaves B; once C is gone, the same call
// removes B. If no one in the chain is presenting, nothing happens and the completion is not run.
void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    if (presented_) return dismissPresented(animated, std::move(completion));
    if (auto presenter = presenting_.lock()) return presenter->dismissPresented(animated, std::move(completion));
    if (auto parent = parent_.lock()) return parent->dismissViewControllerAnimated(animated, std::move(completion));
}

void UIViewController::dismissModalViewControllerAnimated(bool animated) { dismissViewControllerAnimated(animated); }

// Takes a presenter's view out of its superview once a full-screen controller hides it, noting the
// place for uncover(). covered_ is set only when a view was really removed, so an early return
// here makes uncover() do nothing.
void UIViewController::cover() {
    if (!view_) return;
    auto superview = view_->superview();
    if (!superview) return;
    const auto& siblings = superview->subviews();
    coveredIndex_ = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), view_) - siblings.begin());
    coveredSuperview_ = superview;
    covered_ = true;
    view_->removeFromSuperview();
}

void UIViewController::uncover() {
    if (!covered_) return;
    // Clearing the flag first makes a second uncover() a no-op.
    covered_ = false;
    auto superview = coveredSuperview_.lock();
    // The view goes back only if its old superview still exists and nobody has placed it elsewhere
    // meanwhile. The index is clamped because siblings may have left.
    if (superview && view_ && !view_->superview()) {
        superview->insertSubviewAtIndex(view_, std::min(coveredIndex_, superview->subviews().size()));
    }
}

// Takes this presented controller off the screen without animation.
void UIViewController::tearDownAtOnce() {
    // Clearing presenter->presented_ below can drop an owning reference, so this one keeps the
    // controller alive to the end.
    auto self = shared_from_this();
    auto presenter = presenting_.lock();
    beginAppearanceTransition(false, false);
    if (view_) view_->removeFromSuperview();
    if (auto container = std::move(transitionContainer_)) container->removeFromSuperview();
    endAppearanceTransition();
    if (presenter) {
        presenter->presented_ = nullptr;
        // The presenter's view was removed only for a full-screen presentation, so only then is it
        // restored and told that it appears. uncover() comes first, so the view is back in place
        // before viewWillAppear.
        if (presentedFullScreen_) {
            presenter->uncover();
            presenter->beginAppearanceTransition(true, false);
            presenter->endAppearanceTransition();
        }
    }
    presenting_.reset();
    beingPresented_ = false;
}

// Needs presented_ to be set, since it is used without a null test. dismissViewControllerAnimated
// gets here either after testing it or through presenting_, the other half of the same link.
void UIViewController::dismissPresented(bool animated, std::function<void()> completion) {
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    auto controller = presented_;
    // A controller still coming or going cannot be dismissed: the call ends with a warning and the
    // completion is dropped.
    if (controller->beingPresented_ || controller->beingDismissed_) {
        UIKitState::current().warn("Warning: Attempt to dismiss from view controller " + controllerLabel(this) +
                                   " while a presentation or dismiss is in progress!");
        return;
    }
    // What the dismissed controller presents goes first, at once, topmost first.
    std::vector<std::shared_ptr<UIViewController>> above;
    // If this controller presents B, B presents C and C presents D, the list is C, D. Walking it
    // backwards removes D, then C, and leaves B for the dismissal below.
    for (auto c = controller->presented_; c; c = c->presented_) above.push_back(c);
    for (auto it = above.rbegin(); it != above.rend(); ++it) (*it)->tearDownAtOnce();

    auto transitioning = controller->transitioningDelegate();
    auto animator = animated && transitioning ? transitioning->animationControllerForDismissedController(controller) : nullptr;
    if (animator) return dismissCustom(controller, animator, std::move(completion));

    controller->beingDismissed_ = true;
    bool fullScreen = controller->presentedFullScreen_;
    controller->beginAppearanceTransition(false, animated);
    if (fullScreen) {
        // The presenter's view returns before the wait, so it is already in place when the
        // controller's view is removed.
        uncover();
        beginAppearanceTransition(true, animated);
    }
    auto finish = [self, controller, fullScreen] {
        if (controller->view_) controller->view_->removeFromSuperview();
        // A container exists here only if the controller came in through presentCustom.
        if (auto container = std::move(controller->transitionContainer_)) container->removeFromSuperview();
        // The links are cut before the end calls, so viewDidDisappear no longer finds a presenter.
        // The completion runs after all this and may present another controller.
        if (self->presented_ == controller) self->presented_ = nullptr;
        controller->presenting_.reset();
        controller->endAppearanceTransition();
        controller->beingDismissed_ = false;
        if (fullScreen) self->endAppearanceTransition();
        // The top controller has changed, so the interface orientation is worked out again for the
        // one now showing.
        UIRotationDriver::followTopController(Device::require("UIViewController"));
    };
    if (animated) {
        UIKitState::later(UIKitTransitionDuration, [finish, completion = std::move(completion)] {
            finish();
            if (completion) completion();
        });
    } else {
        finish();
        if (completion) UIKitState::later(0, std::move(completion));
    }
}

// --- Containment ---

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    // The search starts with this controller, so a navigation controller returns itself; otherwise
    // the nearest one up the parent chain wins.
    for (auto vc = std::const_pointer_cast<UIViewController>(
             std::static_pointer_cast<const UIViewController>(shared_from_this()));
         vc; vc = vc->parent_.lock()) {
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(vc)) return nav;
    }
    return nullptr;
}

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
    // Null, the controller itself and a child already held here are ignored, so children_ never
    // gains a duplicate through this method.
    if (!child || child.get() == this) return;
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    if (child->parent_.lock() == self) return;
    // Leaving the old parent first keeps a child in one children_ list at a time.
    child->removeFromParentViewController();
    // Only the "will move" hook is sent when adding. As in UIKit, calling
    // didMoveToParentViewController afterwards is left to the code that adds the child.
    child->willMoveToParentViewController(self);
    children_.push_back(child);
    child->parent_ = self;
}

void UIViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
    // The parent's list may hold the last owning reference, and erasing it would destroy this
    // object before the lines below have run.
    auto self = shared_from_this();
    auto& list = parent->children_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const std::shared_ptr<UIViewController>& c) { return c.get() == this; }),
               list.end());
    // Cleared before the hook, so didMoveToParentViewController(nullptr) already finds the
    // controller without a parent.
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

void UIViewController::willMoveToParentViewController(const std::shared_ptr<UIViewController>&) {}
void UIViewController::didMoveToParentViewController(const std::shared_ptr<UIViewController>&) {}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
    // Events pass from the controller to the superview of its view. An unloaded view is not loaded
    // for this, and without a superview the chain ends here.
    if (view_) {
        if (auto s = view_->superview()) return s;
    }
    return nullptr;
}
