// Autoresizing and the constraint layout of UIView, with the constraint and
// layout-guide classes it resolves.

#include <algorithm>
#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILayoutSupport.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// --- Autoresizing ---

struct Span {
    CGFloat start;
    CGFloat length;
};

// One axis of a subview: the change of its superview's length goes to the
// flexible parts (margin before, length, margin after).
Span resizeAxis(Span span, CGFloat oldSuperLength, CGFloat delta, bool flexStart, bool flexLength, bool flexEnd) {
    const CGFloat parts[3] = {span.start, span.length, oldSuperLength - span.start - span.length};
    const bool flexible[3] = {flexStart, flexLength, flexEnd};
    CGFloat total = 0;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        if (!flexible[i]) continue;
        total += std::max<CGFloat>(0, parts[i]);
        ++count;
    }
    if (count == 0) return span;
    CGFloat share[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (flexible[i]) share[i] = total > 0 ? delta * std::max<CGFloat>(0, parts[i]) / total : delta / count;
    }
    return {span.start + share[0], std::max<CGFloat>(0, span.length + share[1])};
}

// --- Constraints ---

enum class Edge { None, MinX, MaxX, CenterX, Width, MinY, MaxY, CenterY, Height };

Edge edgeOf(NSLayoutAttribute attribute) {
    switch (attribute) {
        case NSLayoutAttribute::Left:
        case NSLayoutAttribute::Leading: return Edge::MinX;
        case NSLayoutAttribute::Right:
        case NSLayoutAttribute::Trailing: return Edge::MaxX;
        case NSLayoutAttribute::CenterX: return Edge::CenterX;
        case NSLayoutAttribute::Width: return Edge::Width;
        case NSLayoutAttribute::Top: return Edge::MinY;
        case NSLayoutAttribute::Bottom: return Edge::MaxY;
        case NSLayoutAttribute::CenterY: return Edge::CenterY;
        case NSLayoutAttribute::Height: return Edge::Height;
        default: return Edge::None;
    }
}

CGFloat valueOf(CGRect r, Edge edge) {
    switch (edge) {
        case Edge::MinX: return CGRectGetMinX(r);
        case Edge::MaxX: return CGRectGetMaxX(r);
        case Edge::CenterX: return CGRectGetMidX(r);
        case Edge::Width: return CGRectGetWidth(r);
        case Edge::MinY: return CGRectGetMinY(r);
        case Edge::MaxY: return CGRectGetMaxY(r);
        case Edge::CenterY: return CGRectGetMidY(r);
        case Edge::Height: return CGRectGetHeight(r);
        case Edge::None: break;
    }
    return 0;
}

// What the constraints say of one axis of one subview.
struct AxisFacts {
    std::optional<CGFloat> min, max, center, size;
};

struct Facts {
    AxisFacts x, y;
    void set(Edge edge, CGFloat value) {
        switch (edge) {
            case Edge::MinX: x.min = value; break;
            case Edge::MaxX: x.max = value; break;
            case Edge::CenterX: x.center = value; break;
            case Edge::Width: x.size = value; break;
            case Edge::MinY: y.min = value; break;
            case Edge::MaxY: y.max = value; break;
            case Edge::CenterY: y.center = value; break;
            case Edge::Height: y.size = value; break;
            case Edge::None: break;
        }
    }
};

// Edges first, then a centre, then a size; what the facts leave open keeps
// the frame's value (its length, or its start when only the length is set).
Span resolveAxis(const AxisFacts& f, Span current) {
    Span s = current;
    if (f.min && f.max) {
        s = {*f.min, *f.max - *f.min};
    } else if (f.min && f.center) {
        s = {*f.min, 2 * (*f.center - *f.min)};
    } else if (f.max && f.center) {
        s = {2 * *f.center - *f.max, 2 * (*f.max - *f.center)};
    } else if (f.min) {
        s = {*f.min, f.size ? *f.size : current.length};
    } else if (f.max) {
        s.length = f.size ? *f.size : current.length;
        s.start = *f.max - s.length;
    } else if (f.center) {
        s.length = f.size ? *f.size : current.length;
        s.start = *f.center - s.length / 2;
    } else if (f.size) {
        s.length = *f.size;
    }
    s.length = std::max<CGFloat>(0, s.length);
    return s;
}

CGRect resolve(const Facts& facts, CGRect current) {
    Span x = resolveAxis(facts.x, {CGRectGetMinX(current), CGRectGetWidth(current)});
    Span y = resolveAxis(facts.y, {CGRectGetMinY(current), CGRectGetHeight(current)});
    return CGRectMake(x.start, y.start, x.length, y.length);
}

// A view an item stands for when the constraint is installed: the view
// itself, or a layout guide's view.
std::shared_ptr<UIView> viewOfItem(const std::shared_ptr<NSObject>& item) {
    if (auto view = std::dynamic_pointer_cast<UIView>(item)) return view;
    if (auto guide = std::dynamic_pointer_cast<UILayoutSupport>(item)) return guide->owningView();
    return nullptr;
}

std::shared_ptr<UIView> nearestCommonAncestor(const std::shared_ptr<UIView>& a, const std::shared_ptr<UIView>& b) {
    for (auto v = a; v; v = v->superview()) {
        if (b->isDescendantOfView(v.get())) return v;
    }
    return nullptr;
}

}  // namespace

// --- UIView ---

void UIView::resizeSubviewsWithOldSize(CGSize oldSize) {
    if (!autoresizesSubviews_) return;
    const CGSize now = bounds_.size;
    auto children = subviews_;
    for (auto& sub : children) {
        const unsigned m = sub->autoresizingMask_;
        if (!sub->translatesAutoresizingMask_ || m == UIViewAutoresizingNone) continue;
        const CGRect f = sub->frame();
        Span x = resizeAxis({f.origin.x, f.size.width}, oldSize.width, now.width - oldSize.width,
                            m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
                            m & UIViewAutoresizingFlexibleRightMargin);
        Span y = resizeAxis({f.origin.y, f.size.height}, oldSize.height, now.height - oldSize.height,
                            m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
                            m & UIViewAutoresizingFlexibleBottomMargin);
        sub->setFrame(CGRectMake(x.start, y.start, x.length, y.length));
    }
}

void UIView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    if (!constraint) return;
    auto holder = constraint->installedOn_.lock();
    if (holder.get() == this) return;
    if (holder) holder->removeConstraint(constraint);
    constraints_.push_back(constraint);
    constraint->installedOn_ = std::static_pointer_cast<UIView>(weak_from_this().lock());
    constraint->setNeedsLayoutOfConstrainedViews();
}

void UIView::addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (auto& c : constraints) addConstraint(c);
}

void UIView::removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    if (it == constraints_.end()) return;
    constraints_.erase(it);
    constraint->installedOn_.reset();
    constraint->setNeedsLayoutOfConstrainedViews();
}

void UIView::removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    // A copy: the list may be this view's own.
    const auto list = constraints;
    for (auto& c : list) removeConstraint(c);
}

void UIView::applyConstraintsToSubviews() {
    if (subviews_.empty()) return;
    // A constraint placing a subview is held by this view, an ancestor (it
    // may relate the subview to a view further up), or the subview itself
    // (its own size).
    std::vector<std::shared_ptr<NSLayoutConstraint>> held;
    for (const UIView* v = this; v; v = v->superview_.lock().get()) {
        held.insert(held.end(), v->constraints_.begin(), v->constraints_.end());
    }
    for (auto& sub : subviews_) held.insert(held.end(), sub->constraints_.begin(), sub->constraints_.end());
    if (held.empty()) return;

    auto indexOf = [this](const NSObject* item) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < subviews_.size(); ++i) {
            if (subviews_[i].get() == item) return i;
        }
        return std::nullopt;
    };
    // One equality that sets an attribute of a subview: target = m * source + c.
    struct Rule {
        std::size_t target;
        Edge targetEdge;
        std::shared_ptr<NSObject> source;  // none: the constant alone
        std::optional<std::size_t> sourceIndex;
        Edge sourceEdge;
        CGFloat multiplier;
        CGFloat constant;
    };
    // An item this pass may read but not move: this view, an ancestor, or a
    // guide on one of them. A view elsewhere is placed by its own superview.
    auto isFixedHere = [this](const std::shared_ptr<NSObject>& item) {
        auto view = viewOfItem(item);
        return view && isDescendantOfView(view.get());
    };
    std::vector<Rule> rules;
    for (auto& c : held) {
        if (c->relation() != NSLayoutRelation::Equal) continue;
        auto first = c->firstItem();
        auto second = c->secondItem();
        const Edge e1 = edgeOf(c->firstAttribute());
        const Edge e2 = edgeOf(c->secondAttribute());
        if (!first || e1 == Edge::None) continue;
        auto i1 = indexOf(first.get());
        if (!second) {
            if (i1 && (e1 == Edge::Width || e1 == Edge::Height)) {
                rules.push_back({*i1, e1, nullptr, std::nullopt, Edge::None, 0, c->constant()});
            }
            continue;
        }
        if (e2 == Edge::None) continue;
        auto i2 = indexOf(second.get());
        if (i1) {
            // A view's own descendants never place it: a constraint between
            // a subview and its child places the child, in the subview's pass.
            auto source = viewOfItem(second);
            if (source && source != subviews_[*i1] && source->isDescendantOfView(subviews_[*i1].get())) continue;
            rules.push_back({*i1, e1, second, i2, e2, c->multiplier(), c->constant()});
        } else if (i2 && c->multiplier() != 0 && isFixedHere(first)) {
            // second = (first - constant) / multiplier
            rules.push_back({*i2, e2, first, i1, e1, 1 / c->multiplier(), -c->constant() / c->multiplier()});
        }
    }
    if (rules.empty()) return;

    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    // What a dimension no constraint sets falls back to: the frame's, or
    // the content's own size for a view placed by constraints alone.
    std::vector<bool> placed(subviews_.size());
    for (auto& r : rules) placed[r.target] = true;
    std::vector<CGRect> current;
    for (std::size_t i = 0; i < subviews_.size(); ++i) {
        const auto& sub = subviews_[i];
        CGRect f = sub->frame();
        if (placed[i] && !sub->translatesAutoresizingMask_) {
            const CGSize intrinsic = sub->intrinsicContentSize();
            if (intrinsic.width >= 0) f.size.width = intrinsic.width;
            if (intrinsic.height >= 0) f.size.height = intrinsic.height;
        }
        current.push_back(f);
    }
    auto sourceRect = [&](const Rule& r, const std::vector<CGRect>& rects) -> std::optional<CGRect> {
        if (r.sourceIndex) return rects[*r.sourceIndex];
        if (r.source.get() == this) return bounds_;
        if (auto guide = std::dynamic_pointer_cast<UILayoutSupport>(r.source)) {
            auto view = guide->owningView();
            if (!view) return std::nullopt;
            return view->convertRectToView(guide->frame(), self);
        }
        if (auto view = std::dynamic_pointer_cast<UIView>(r.source)) {
            return view->convertRectToView(view->bounds(), self);
        }
        return std::nullopt;
    };
    // Each round reads the frames the previous one gave, so a chain of
    // siblings settles one link per round; a contradictory cycle stops at
    // the bound.
    std::vector<CGRect> rects = current;
    for (std::size_t round = 0; round <= rules.size(); ++round) {
        std::vector<Facts> facts(subviews_.size());
        for (auto& r : rules) {
            if (!r.source) {
                facts[r.target].set(r.targetEdge, r.constant);
                continue;
            }
            if (auto rect = sourceRect(r, rects)) {
                facts[r.target].set(r.targetEdge, r.multiplier * valueOf(*rect, r.sourceEdge) + r.constant);
            }
        }
        std::vector<CGRect> next = rects;
        for (auto& r : rules) next[r.target] = resolve(facts[r.target], current[r.target]);
        if (next == rects) break;
        rects = std::move(next);
    }
    auto children = subviews_;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (rects[i] != children[i]->frame()) children[i]->setFrame(rects[i]);
    }
}

// --- NSLayoutConstraint ---

void NSLayoutConstraint::setConstant(CGFloat constant) {
    if (constant == constant_) return;
    constant_ = constant;
    if (isActive()) setNeedsLayoutOfConstrainedViews();
}

void NSLayoutConstraint::setNeedsLayoutOfConstrainedViews() const {
    for (auto& item : {firstItem(), secondItem()}) {
        auto view = std::dynamic_pointer_cast<UIView>(item);
        if (!view) continue;
        if (auto superview = view->superview()) superview->setNeedsLayout();
    }
}

void NSLayoutConstraint::setActive(bool active) {
    auto self = std::static_pointer_cast<NSLayoutConstraint>(shared_from_this());
    if (!active) {
        if (auto holder = installedView()) holder->removeConstraint(self);
        return;
    }
    if (isActive()) return;
    auto first = viewOfItem(firstItem());
    if (!first) return;
    auto second = secondItem() ? viewOfItem(secondItem()) : nullptr;
    if (secondItem() && !second) return;
    auto holder = second ? nearestCommonAncestor(first, second) : first;
    if (holder) holder->addConstraint(self);
}

void NSLayoutConstraint::activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (auto& c : constraints) {
        if (c) c->setActive(true);
    }
}

void NSLayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (auto& c : constraints) {
        if (c) c->setActive(false);
    }
}

std::vector<std::shared_ptr<NSLayoutConstraint>> NSLayoutConstraint::constraintsWithVisualFormat(
    const std::string& format, unsigned, const std::map<std::string, CGFloat>&,
    const std::map<std::string, std::shared_ptr<UIView>>& views) {
    auto fail = [&](const std::string& why) {
        throw NSException(NSInvalidArgumentException, "Unable to parse constraint format: " + why + "\n" + format);
    };
    std::string f;
    for (char ch : format) {
        if (ch != ' ') f += ch;
    }
    std::size_t pos = 0;
    bool vertical = false;
    if (f.compare(0, 2, "V:") == 0 || f.compare(0, 2, "H:") == 0) {
        vertical = f[0] == 'V';
        pos = 2;
    }
    const bool leadingEdge = pos < f.size() && f[pos] == '|';
    if (leadingEdge) ++pos;
    std::vector<std::shared_ptr<UIView>> placed;
    while (pos < f.size() && f[pos] == '[') {
        const std::size_t close = f.find(']', pos);
        if (close == std::string::npos) fail("Expected a ']'");
        const std::string name = f.substr(pos + 1, close - pos - 1);
        auto it = views.find(name);
        if (it == views.end() || !it->second) fail(name + " is not a key in the views dictionary.");
        placed.push_back(it->second);
        pos = close + 1;
    }
    const bool trailingEdge = pos < f.size() && f[pos] == '|';
    if (trailingEdge) ++pos;
    if (placed.empty() || pos != f.size()) fail("Expected views between brackets and edges only");

    const NSLayoutAttribute start = vertical ? NSLayoutAttribute::Top : NSLayoutAttribute::Leading;
    const NSLayoutAttribute end = vertical ? NSLayoutAttribute::Bottom : NSLayoutAttribute::Trailing;
    auto superviewOf = [&](const std::shared_ptr<UIView>& view) {
        auto superview = view->superview();
        if (!superview) fail("Unable to interpret '|' character, because the related view doesn't have a superview");
        return superview;
    };
    std::vector<std::shared_ptr<NSLayoutConstraint>> out;
    if (leadingEdge) {
        out.push_back(constraintWithItem(placed.front(), start, NSLayoutRelation::Equal, superviewOf(placed.front()),
                                         start, 1, 0));
    }
    for (std::size_t i = 1; i < placed.size(); ++i) {
        out.push_back(constraintWithItem(placed[i], start, NSLayoutRelation::Equal, placed[i - 1], end, 1, 0));
    }
    if (trailingEdge) {
        out.push_back(constraintWithItem(superviewOf(placed.back()), end, NSLayoutRelation::Equal, placed.back(), end,
                                         1, 0));
    }
    return out;
}

// --- UILayoutSupport ---

std::shared_ptr<UIView> UILayoutSupport::owningView() const {
    auto controller = controller_.lock();
    return controller && controller->isViewLoaded() ? controller->view() : nullptr;
}

CGFloat UILayoutSupport::length() const {
    auto view = owningView();
    auto window = view ? view->window() : nullptr;
    if (!window || UIApplication::sharedApplication()->isStatusBarHidden()) return 0;
    const CGRect inWindow = view->convertRectToView(view->bounds(), nullptr);
    const CGFloat top = window->frame().origin.y + inWindow.origin.y;
    return std::clamp<CGFloat>(UIKitStatusBarHeight - top, 0, view->bounds().size.height);
}

CGRect UILayoutSupport::frame() const {
    auto view = owningView();
    if (!view) return CGRectZero;
    const CGRect b = view->bounds();
    return CGRectMake(b.origin.x, b.origin.y, b.size.width, length());
}
