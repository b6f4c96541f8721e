#pragma once

#include <memory>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"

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

// firstItem.firstAttribute (relation) multiplier * secondItem.secondAttribute + constant.
// Kept as data: nothing solves constraints here. The items are held weakly.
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

    std::shared_ptr<NSObject> firstItem() const { return firstItem_.lock(); }
    NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
    NSLayoutRelation relation() const { return relation_; }
    std::shared_ptr<NSObject> secondItem() const { return secondItem_.lock(); }
    NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
    CGFloat multiplier() const { return multiplier_; }
    CGFloat constant() const { return constant_; }
    void setConstant(CGFloat constant) { constant_ = constant; }
    float priority() const { return priority_; }
    void setPriority(float priority) { priority_ = priority; }

private:
    std::weak_ptr<NSObject> firstItem_;
    NSLayoutAttribute firstAttribute_;
    NSLayoutRelation relation_;
    std::weak_ptr<NSObject> secondItem_;
    NSLayoutAttribute secondAttribute_;
    CGFloat multiplier_;
    CGFloat constant_;
    float priority_ = UILayoutPriorityRequired;
};
