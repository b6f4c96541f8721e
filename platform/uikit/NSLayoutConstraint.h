#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"

class UIView;

enum class NSLayoutAttribute : int {
    NotAnAttribute = 0,
    Left = 1,
    Right = 2,
    Top = 3,
    Bottom = 4,
    Leading = 5,
    Trailing = 6,
    Width = 7,
    Height = 8,
    CenterX = 9,
    CenterY = 10,
    Baseline = 11,
};

enum class NSLayoutRelation : int { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

inline constexpr float UILayoutPriorityRequired = 1000;

// Visual-format options: align every view of a format on one attribute
// across the format's axis (1 << the attribute, as the platform numbers them).
enum NSLayoutFormatOptions : unsigned {
    NSLayoutFormatAlignAllLeft = 1u << 1,
    NSLayoutFormatAlignAllRight = 1u << 2,
    NSLayoutFormatAlignAllTop = 1u << 3,
    NSLayoutFormatAlignAllBottom = 1u << 4,
    NSLayoutFormatAlignAllLeading = 1u << 5,
    NSLayoutFormatAlignAllTrailing = 1u << 6,
    NSLayoutFormatAlignAllCenterX = 1u << 9,
    NSLayoutFormatAlignAllCenterY = 1u << 10,
    NSLayoutFormatAlignAllBaseline = 1u << 11,
};

// firstItem.firstAttribute (relation) multiplier * secondItem.secondAttribute + constant.
// Items are views or a view controller's layout guide, held weakly.
//
// The layout pass of a view (UIView::layoutIfNeeded) sets its subviews'
// frames from the active constraints that name them, whichever view holds
// the constraint: a small solver of our own, deterministic, in place of the
// platform's linear one. Edges, centres, widths and heights are resolved
// (leading and trailing are left and right: text runs left to right here);
// baselines are kept as data. Equalities fix attributes first; an attribute
// no equality sets keeps the frame's value (a view pinned only at its bottom
// keeps its height), or, for a view that does not translate its
// autoresizing mask, its intrinsic content size, or else the size its own
// subviews' constraints fit it to (UIView::systemLayoutSizeFittingSize).
// Inequalities (>=, <=) then move only what the equalities left open, by
// the least that meets them: a view's height >= two others' becomes the
// taller of the two. Conflicts are settled, where the platform would break
// a constraint and log: constraints apply in rising priority and, within
// one priority, in the order added, so of two equalities on one attribute
// the required or else the later one wins; an equality beats an inequality
// it leaves no room for; of two bounds that cannot both hold the later one
// applied wins.
class NSLayoutConstraint : public NSObject {
public:
    NSLayoutConstraint(const std::shared_ptr<NSObject>& firstItem, NSLayoutAttribute firstAttribute,
                       NSLayoutRelation relation, const std::shared_ptr<NSObject>& secondItem,
                       NSLayoutAttribute secondAttribute, CGFloat multiplier, CGFloat constant)
        : firstItem_(firstItem), firstAttribute_(firstAttribute), relation_(relation), secondItem_(secondItem),
          secondAttribute_(secondAttribute), multiplier_(multiplier), constant_(constant) {}
    std::string className() const override { return "NSLayoutConstraint"; }

    static std::shared_ptr<NSLayoutConstraint> constraintWithItem(const std::shared_ptr<NSObject>& firstItem,
                                                                  NSLayoutAttribute firstAttribute,
                                                                  NSLayoutRelation relation,
                                                                  const std::shared_ptr<NSObject>& secondItem,
                                                                  NSLayoutAttribute secondAttribute,
                                                                  CGFloat multiplier, CGFloat constant) {
        return std::make_shared<NSLayoutConstraint>(firstItem, firstAttribute, relation, secondItem, secondAttribute,
                                                    multiplier, constant);
    }

    // The visual format for views placed flush against each other and their
    // superview's edges: an optional "H:" or "V:", an optional "|", one or
    // more "[name]" or "[name(predicates)]" and an optional "|" ("|[a]|",
    // "V:|[a][b]", "V:[a(>=b,>=c)]", "[a(==40@750)]"). A predicate relates
    // the view's length along the axis to a number, a key of `metrics` or
    // another view of `views`, with an optional relation ("==", ">=", "<=")
    // and "@priority"; "[a(40)]" and "[a(width)]" take one number or metric
    // without parentheses. `options` aligns the views on an attribute
    // across the axis (NSLayoutFormatOptions). Spacings ("-", "-8-") are
    // not read. A format outside that, an unknown name, an alignment along
    // the axis, or "|" beside a view without superview raises
    // NSInvalidArgumentException, as the platform does.
    static std::vector<std::shared_ptr<NSLayoutConstraint>> constraintsWithVisualFormat(
        const std::string& format, unsigned options, const std::map<std::string, CGFloat>& metrics,
        const std::map<std::string, std::shared_ptr<UIView>>& views);

    std::shared_ptr<NSObject> firstItem() const { return firstItem_.lock(); }
    NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
    NSLayoutRelation relation() const { return relation_; }
    std::shared_ptr<NSObject> secondItem() const { return secondItem_.lock(); }
    NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
    CGFloat multiplier() const { return multiplier_; }
    CGFloat constant() const { return constant_; }
    // Marks the constrained views' superviews for layout.
    void setConstant(CGFloat constant);
    float priority() const { return priority_; }
    void setPriority(float priority) { priority_ = priority; }

    // Active while a view holds it (UIView::addConstraint). Activating adds
    // it to the nearest common ancestor of its views; without one it stays
    // inactive.
    bool isActive() const { return !installedOn_.expired(); }
    void setActive(bool active);
    static void activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    // The view that holds it.
    std::shared_ptr<UIView> installedView() const { return installedOn_.lock(); }

    // The views whose subviews' frames depend on this constraint (each view
    // item's superview); they lay out again when it changes.
    void setNeedsLayoutOfConstrainedViews() const;

private:
    friend class UIView;

    std::weak_ptr<NSObject> firstItem_;
    NSLayoutAttribute firstAttribute_;
    NSLayoutRelation relation_;
    std::weak_ptr<NSObject> secondItem_;
    NSLayoutAttribute secondAttribute_;
    CGFloat multiplier_;
    CGFloat constant_;
    float priority_ = UILayoutPriorityRequired;
    std::weak_ptr<UIView> installedOn_;
};
