#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

inline constexpr const char* kCAMediaTimingFunctionLinear = "linear";
inline constexpr const char* kCAMediaTimingFunctionEaseIn = "easeIn";
inline constexpr const char* kCAMediaTimingFunctionEaseOut = "easeOut";
inline constexpr const char* kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline constexpr const char* kCAMediaTimingFunctionDefault = "default";

// A named pacing curve; only its name is kept.
class CAMediaTimingFunction : public NSObject {
public:
    explicit CAMediaTimingFunction(std::string name) : name_(std::move(name)) {}
    std::string className() const override { return "CAMediaTimingFunction"; }
    static std::shared_ptr<CAMediaTimingFunction> functionWithName(const std::string& name) {
        return std::make_shared<CAMediaTimingFunction>(name);
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// An animation as data: a layer records the animations added to it by key
// (CALayer::addAnimationForKey) and nothing moves. A negative or NaN
// duration counts as 0, where the platform takes its default.
class CAAnimation : public NSObject {
public:
    std::string className() const override { return "CAAnimation"; }
    static std::shared_ptr<CAAnimation> animation() { return std::make_shared<CAAnimation>(); }
    // The layer keeps its own copy, as the platform does.
    virtual std::shared_ptr<CAAnimation> copy() const { return std::make_shared<CAAnimation>(*this); }

    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds >= 0 ? seconds : 0; }
    const std::shared_ptr<CAMediaTimingFunction>& timingFunction() const { return timingFunction_; }
    void setTimingFunction(std::shared_ptr<CAMediaTimingFunction> function) { timingFunction_ = std::move(function); }
    // The device's clock when the layer took the animation (0 before).
    double beginTime() const { return beginTime_; }
    void setBeginTime(double time) { beginTime_ = time; }

private:
    double duration_ = 0;
    std::shared_ptr<CAMediaTimingFunction> timingFunction_;
    double beginTime_ = 0;
};

inline constexpr const char* kCATransitionFade = "fade";
inline constexpr const char* kCATransitionMoveIn = "moveIn";
inline constexpr const char* kCATransitionPush = "push";
inline constexpr const char* kCATransitionReveal = "reveal";
inline constexpr const char* kCATransitionFromRight = "fromRight";
inline constexpr const char* kCATransitionFromLeft = "fromLeft";
inline constexpr const char* kCATransitionFromTop = "fromTop";
inline constexpr const char* kCATransitionFromBottom = "fromBottom";

// A transition between a layer's old and new contents: a type (fade by
// default) and, for the moving types, the side it comes from.
class CATransition : public CAAnimation {
public:
    std::string className() const override { return "CATransition"; }
    static std::shared_ptr<CATransition> animation() { return std::make_shared<CATransition>(); }
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CATransition>(*this); }

    const std::string& type() const { return type_; }
    void setType(std::string type) { type_ = std::move(type); }
    const std::string& subtype() const { return subtype_; }
    void setSubtype(std::string subtype) { subtype_ = std::move(subtype); }

private:
    std::string type_ = kCATransitionFade;
    std::string subtype_;
};
