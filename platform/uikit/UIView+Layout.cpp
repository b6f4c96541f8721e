// Autoresizing and the constraint layout of UIView, with the constraint and
// layout-guide classes it resolves.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/foundation/ASCII.h"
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

// An inequality on one attribute: value (relation) bound.
struct Bound {
    Edge edge;
    NSLayoutRelation relation;
    CGFloat value;
};

// What the constraints say of one axis of one subview.
struct AxisFacts {
    std::optional<CGFloat> min, max, center, size;
    std::vector<Bound> bounds;  // in the order they are applied; the last one wins a conflict
};

bool isHorizontal(Edge edge) {
    return edge == Edge::MinX || edge == Edge::MaxX || edge == Edge::CenterX || edge == Edge::Width;
}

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
    void bound(Edge edge, NSLayoutRelation relation, CGFloat value) {
        if (edge == Edge::None) return;
        (isHorizontal(edge) ? x : y).bounds.push_back({edge, relation, value});
    }
};

enum class Part { Min, Max, Center, Size };

Part partOf(Edge edge) {
    switch (edge) {
        case Edge::MinX:
        case Edge::MinY: return Part::Min;
        case Edge::MaxX:
        case Edge::MaxY: return Part::Max;
        case Edge::CenterX:
        case Edge::CenterY: return Part::Center;
        default: return Part::Size;
    }
}

CGFloat valueOf(Span s, Part part) {
    switch (part) {
        case Part::Min: return s.start;
        case Part::Max: return s.start + s.length;
        case Part::Center: return s.start + s.length / 2;
        case Part::Size: return s.length;
    }
    return 0;
}

// Moves a span the least that meets one bound, within the freedom the
// equalities leave it: a bound on a part an equality already fixes, or one
// the fixed parts leave no room for, is broken (the equalities win).
void applyBound(const AxisFacts& f, const Bound& b, Span& s) {
    const Part part = partOf(b.edge);
    const CGFloat now = valueOf(s, part);
    if (b.relation == NSLayoutRelation::GreaterThanOrEqual ? now >= b.value : now <= b.value) return;
    const int placedBy = (f.min ? 1 : 0) + (f.max ? 1 : 0) + (f.center ? 1 : 0);
    const bool lengthFixed = f.size || placedBy >= 2;
    const CGFloat t = b.value;
    switch (part) {
        case Part::Size:
            if (lengthFixed) return;
            if (f.max) s.start = *f.max - t;
            else if (f.center) s.start = *f.center - t / 2;
            s.length = t;
            break;
        case Part::Min:
            if (placedBy == 0) s.start = t;
            else if (placedBy == 1 && !lengthFixed && f.max) s = {t, *f.max - t};
            else if (placedBy == 1 && !lengthFixed && f.center) s = {t, 2 * (*f.center - t)};
            break;
        case Part::Max:
            if (placedBy == 0) s.start = t - s.length;
            else if (placedBy == 1 && !lengthFixed && f.min) s.length = t - *f.min;
            else if (placedBy == 1 && !lengthFixed && f.center) s = {2 * *f.center - t, 2 * (t - *f.center)};
            break;
        case Part::Center:
            if (placedBy == 0) s.start = t - s.length / 2;
            else if (placedBy == 1 && !lengthFixed && f.min) s.length = 2 * (t - *f.min);
            else if (placedBy == 1 && !lengthFixed && f.max) s = {2 * t - *f.max, 2 * (*f.max - t)};
            break;
    }
    s.length = std::max<CGFloat>(0, s.length);
}

// Edges first, then a centre, then a size; what the facts leave open keeps
// the frame's value (its length, or its start when only the length is set).
// The bounds then move what the equalities left open.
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
    for (const auto& b : f.bounds) applyBound(f, b, s);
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

namespace {

// The far side of an axis of the view being fitted: what its size is read from.
bool isFarSide(Edge edge) {
    return edge == Edge::MaxX || edge == Edge::Width || edge == Edge::CenterX || edge == Edge::MaxY ||
           edge == Edge::Height || edge == Edge::CenterY;
}

// The length of the fitted view an edge value of it stands for (its bounds
// start at the origin).
CGFloat lengthFromFarSide(Edge edge, CGFloat value) {
    return edge == Edge::CenterX || edge == Edge::CenterY ? 2 * value : value;
}

NSLayoutRelation flipped(NSLayoutRelation relation) {
    return static_cast<NSLayoutRelation>(-static_cast<int>(relation));
}

}  // namespace

void UIView::applyConstraintsToSubviews() {
    std::vector<CGRect> rects;
    if (!solveSubviewFrames(rects, nullptr)) return;
    auto children = subviews_;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (rects[i] != children[i]->frame()) children[i]->setFrame(rects[i]);
    }
}

CGSize UIView::fittedSize() {
    CGSize fitted{UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
    std::vector<CGRect> rects;
    solveSubviewFrames(rects, &fitted);
    return fitted;
}

CGSize UIView::systemLayoutSizeFittingSize(CGSize targetSize) {
    const CGSize intrinsic = intrinsicContentSize();
    const CGSize fitted = fittedSize();
    auto pick = [](CGFloat own, CGFloat fromSubviews, CGFloat target) {
        return own >= 0 ? own : fromSubviews >= 0 ? fromSubviews : target;
    };
    return {pick(intrinsic.width, fitted.width, targetSize.width),
            pick(intrinsic.height, fitted.height, targetSize.height)};
}

bool UIView::solveSubviewFrames(std::vector<CGRect>& rects, CGSize* fitted) {
    if (subviews_.empty()) return false;
    // A constraint placing a subview is held by this view, an ancestor (it
    // may relate the subview to a view further up), or the subview itself
    // (its own size). Fitting reads only what lies inside this view.
    std::vector<std::shared_ptr<NSLayoutConstraint>> held;
    for (const UIView* v = this; v; v = fitted ? nullptr : v->superview_.lock().get()) {
        held.insert(held.end(), v->constraints_.begin(), v->constraints_.end());
    }
    for (auto& sub : subviews_) held.insert(held.end(), sub->constraints_.begin(), sub->constraints_.end());
    if (held.empty()) return false;
    // Applied in rising priority and, within one priority, in the order
    // added: of two that set one attribute differently, the required one
    // wins, then the later one, where the platform would break one and log.
    std::stable_sort(held.begin(), held.end(),
                     [](const auto& a, const auto& b) { return a->priority() < b->priority(); });

    auto indexOf = [this](const NSObject* item) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < subviews_.size(); ++i) {
            if (subviews_[i].get() == item) return i;
        }
        return std::nullopt;
    };
    // One relation that sets or bounds an attribute of a subview:
    // target (relation) m * source + c.
    struct Rule {
        std::size_t target;
        Edge targetEdge;
        NSLayoutRelation relation;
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
        auto first = c->firstItem();
        auto second = c->secondItem();
        const Edge e1 = edgeOf(c->firstAttribute());
        const Edge e2 = edgeOf(c->secondAttribute());
        if (!first || e1 == Edge::None) continue;
        auto i1 = indexOf(first.get());
        if (!second) {
            if (i1 && (e1 == Edge::Width || e1 == Edge::Height)) {
                rules.push_back({*i1, e1, c->relation(), nullptr, std::nullopt, Edge::None, 0, c->constant()});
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
            rules.push_back({*i1, e1, c->relation(), second, i2, e2, c->multiplier(), c->constant()});
        } else if (i2 && c->multiplier() != 0 && isFixedHere(first)) {
            // second = (first - constant) / multiplier; dividing by a
            // positive multiplier turns the relation round.
            const NSLayoutRelation relation = c->multiplier() > 0 ? flipped(c->relation()) : c->relation();
            rules.push_back(
                {*i2, e2, relation, first, i1, e1, 1 / c->multiplier(), -c->constant() / c->multiplier()});
        }
    }
    std::vector<Rule> farSide;
    if (fitted) {
        // Only relations among the subviews and this view count; those that
        // read this view's far sides are what its size is read from.
        std::vector<Rule> kept;
        for (auto& r : rules) {
            const bool self = r.source.get() == this;
            if (self && isFarSide(r.sourceEdge)) {
                if (r.multiplier != 0) farSide.push_back(r);
            } else if (!r.source || r.sourceIndex || self) {
                kept.push_back(r);
            }
        }
        rules = std::move(kept);
        if (farSide.empty()) return false;
    } else if (rules.empty()) {
        return false;
    }

    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    // What a dimension no constraint sets falls back to: the frame's, or
    // the content's own size for a view placed by constraints alone (what
    // its own subviews' constraints fit it to, when its content asks for
    // no size).
    std::vector<bool> placed(subviews_.size());
    for (auto& r : rules) placed[r.target] = true;
    for (auto& r : farSide) placed[r.target] = true;
    std::vector<CGRect> current;
    for (std::size_t i = 0; i < subviews_.size(); ++i) {
        const auto& sub = subviews_[i];
        CGRect f = sub->frame();
        if (placed[i] && !sub->translatesAutoresizingMask_) {
            CGSize own = sub->intrinsicContentSize();
            if (own.width < 0 || own.height < 0) {
                const CGSize inner = sub->fittedSize();
                if (own.width < 0) own.width = inner.width;
                if (own.height < 0) own.height = inner.height;
            }
            if (own.width >= 0) f.size.width = own.width;
            if (own.height >= 0) f.size.height = own.height;
        }
        current.push_back(f);
    }
    // Fitting starts from nothing: the compressed size.
    const CGRect ownBounds = fitted ? CGRectZero : bounds_;
    auto sourceRect = [&](const Rule& r, const std::vector<CGRect>& rects) -> std::optional<CGRect> {
        if (r.sourceIndex) return rects[*r.sourceIndex];
        if (r.source.get() == this) return ownBounds;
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
    rects = current;
    for (std::size_t round = 0; round <= rules.size(); ++round) {
        std::vector<Facts> facts(subviews_.size());
        for (auto& r : rules) {
            CGFloat value = r.constant;
            if (r.source) {
                auto rect = sourceRect(r, rects);
                if (!rect) continue;
                value += r.multiplier * valueOf(*rect, r.sourceEdge);
            }
            if (r.relation == NSLayoutRelation::Equal) {
                facts[r.target].set(r.targetEdge, value);
            } else {
                facts[r.target].bound(r.targetEdge, r.relation, value);
            }
        }
        std::vector<CGRect> next = rects;
        for (auto& r : rules) next[r.target] = resolve(facts[r.target], current[r.target]);
        if (next == rects) break;
        rects = std::move(next);
    }
    if (!fitted) return true;

    std::optional<CGFloat> width, height;
    for (auto& r : farSide) {
        const CGFloat at = valueOf(rects[r.target], r.targetEdge);
        const CGFloat length = lengthFromFarSide(r.sourceEdge, (at - r.constant) / r.multiplier);
        // The compressed size: the least that every equality and lower
        // bound asks for; an upper bound alone leaves it open.
        const bool lower = r.relation == NSLayoutRelation::Equal ||
                           (r.relation == NSLayoutRelation::LessThanOrEqual) == (r.multiplier > 0);
        if (!lower) continue;
        auto& slot = isHorizontal(r.sourceEdge) ? width : height;
        slot = std::max(slot.value_or(0), length);
    }
    if (width) fitted->width = std::max<CGFloat>(0, *width);
    if (height) fitted->height = std::max<CGFloat>(0, *height);
    return true;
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
    const std::string& format, unsigned options, const std::map<std::string, CGFloat>& metrics,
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
    const NSLayoutAttribute start = vertical ? NSLayoutAttribute::Top : NSLayoutAttribute::Leading;
    const NSLayoutAttribute end = vertical ? NSLayoutAttribute::Bottom : NSLayoutAttribute::Trailing;
    const NSLayoutAttribute length = vertical ? NSLayoutAttribute::Height : NSLayoutAttribute::Width;

    auto isNameChar = [](char ch) {
        return isASCIIDigit(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
    };
    auto readName = [&]() {
        const std::size_t from = pos;
        while (pos < f.size() && isNameChar(f[pos])) ++pos;
        return f.substr(from, pos - from);
    };
    // A number or a metric's name.
    auto readConstant = [&](const std::string& token) -> std::optional<CGFloat> {
        if (auto it = metrics.find(token); it != metrics.end()) return it->second;
        if (token.empty() || !(isASCIIDigit(token[0]) || token[0] == '.')) return std::nullopt;
        std::size_t used = 0;
        double value = 0;
        try {
            value = std::stod(token, &used);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (used != token.size() || !std::isfinite(value)) return std::nullopt;
        return value;
    };
    auto readToken = [&]() {
        const std::size_t from = pos;
        while (pos < f.size() && (isNameChar(f[pos]) || f[pos] == '.')) ++pos;
        return f.substr(from, pos - from);
    };

    std::vector<std::shared_ptr<NSLayoutConstraint>> out;
    // One predicate on `view`'s length: (relation)? (constant | view) (@priority)?
    auto readPredicate = [&](const std::shared_ptr<UIView>& view) {
        NSLayoutRelation relation = NSLayoutRelation::Equal;
        for (auto [text, r] : {std::pair{"==", NSLayoutRelation::Equal},
                               std::pair{">=", NSLayoutRelation::GreaterThanOrEqual},
                               std::pair{"<=", NSLayoutRelation::LessThanOrEqual}}) {
            if (f.compare(pos, 2, text) == 0) {
                relation = r;
                pos += 2;
                break;
            }
        }
        const std::string object = readToken();
        std::shared_ptr<NSLayoutConstraint> made;
        if (auto constant = readConstant(object)) {
            made = constraintWithItem(view, length, relation, nullptr, NSLayoutAttribute::NotAnAttribute, 1, *constant);
        } else if (auto it = views.find(object); it != views.end() && it->second) {
            made = constraintWithItem(view, length, relation, it->second, length, 1, 0);
        } else {
            fail(object.empty() ? std::string("Expected a number, metric or view") :
                                  object + " is not a key in the views or metrics dictionary.");
        }
        if (pos < f.size() && f[pos] == '@') {
            ++pos;
            const auto priority = readConstant(readToken());
            if (!priority || *priority <= 0 || *priority > UILayoutPriorityRequired) fail("Expected a priority");
            made->setPriority(static_cast<float>(*priority));
        }
        out.push_back(made);
    };

    const bool leadingEdge = pos < f.size() && f[pos] == '|';
    if (leadingEdge) ++pos;
    std::vector<std::shared_ptr<UIView>> placed;
    std::vector<std::shared_ptr<NSLayoutConstraint>> predicates;
    while (pos < f.size() && f[pos] == '[') {
        ++pos;
        const std::string name = readName();
        auto it = views.find(name);
        if (it == views.end() || !it->second) fail(name + " is not a key in the views dictionary.");
        placed.push_back(it->second);
        if (pos < f.size() && f[pos] == '(') {
            ++pos;
            for (;;) {
                readPredicate(it->second);
                if (pos < f.size() && f[pos] == ',') {
                    ++pos;
                    continue;
                }
                if (pos < f.size() && f[pos] == ')') break;
                fail("Expected ',' or ')'");
            }
            ++pos;
        }
        if (pos >= f.size() || f[pos] != ']') fail("Expected a ']'");
        ++pos;
    }
    const bool trailingEdge = pos < f.size() && f[pos] == '|';
    if (trailingEdge) ++pos;
    if (placed.empty() || pos != f.size()) fail("Expected views between brackets and edges only");
    // The predicates come first, as read; then the connections.
    predicates.swap(out);

    auto superviewOf = [&](const std::shared_ptr<UIView>& view) {
        auto superview = view->superview();
        if (!superview) fail("Unable to interpret '|' character, because the related view doesn't have a superview");
        return superview;
    };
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
    for (int bit = 1; bit <= static_cast<int>(NSLayoutAttribute::Baseline); ++bit) {
        if (!(options & (1u << bit))) continue;
        const auto attribute = static_cast<NSLayoutAttribute>(bit);
        const Edge edge = edgeOf(attribute);
        // An alignment lies across the axis; a baseline only across a row.
        const bool across = edge == Edge::None ? !vertical : isHorizontal(edge) == vertical;
        if (!across) fail("Options mask required views to be aligned along the format's own axis, which is not allowed");
        for (std::size_t i = 1; i < placed.size(); ++i) {
            out.push_back(
                constraintWithItem(placed[i], attribute, NSLayoutRelation::Equal, placed[i - 1], attribute, 1, 0));
        }
    }
    out.insert(out.begin(), predicates.begin(), predicates.end());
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
