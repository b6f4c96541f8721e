/*
 * Keeps a stack of animation durations for the current device and builds rotation matrices. An
 * explicit transaction is just one number on that stack: begin pushes, commit pops, and the top is
 * the duration in force. Without a device there is no stack, so changes do nothing and the default
 * duration is reported.
 */
#include "platform/quartzcore/CATransaction.h"

#include <cmath>
#include <vector>

#include "platform/quartzcore/CATransform3D.h"
#include "platform/sim/Device.h"

namespace {
// The open explicit transactions of a process, innermost last.
struct TransactionStack {
    std::vector<double> durations;
};

TransactionStack* transactions() {
    Device* device = Device::current();
    return device ? device->shared<TransactionStack>().get() : nullptr;
}
}  // namespace

void CATransaction::begin() {
    // A nested transaction starts with the enclosing duration. If the outer one is set to 1 and
    // the inner one to 0, committing the inner one brings back 1.
    if (auto* stack = transactions()) stack->durations.push_back(animationDuration());
}

void CATransaction::commit() {
    auto* stack = transactions();
    if (stack && !stack->durations.empty()) stack->durations.pop_back();
}

double CATransaction::animationDuration() {
    auto* stack = transactions();
    return stack && !stack->durations.empty() ? stack->durations.back() : kCATransactionDefaultAnimationDuration;
}

void CATransaction::setAnimationDuration(double seconds) {
    auto* stack = transactions();
    // The implicit transaction keeps its default; a negative or NaN duration means none.
    if (stack && !stack->durations.empty()) stack->durations.back() = seconds >= 0 ? seconds : 0;
}

int CATransaction::depth() {
    auto* stack = transactions();
    return stack ? static_cast<int>(stack->durations.size()) : 0;
}

bool CATransform3DIsIdentity(const CATransform3D& t) { return t == CATransform3DIdentity; }

CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    const CGFloat length = std::sqrt(x * x + y * y + z * z);
    // The negated comparison also catches a NaN length, which `length <= 0` would let through.
    if (!(length > 0) || !std::isfinite(length)) return CATransform3DIdentity;
    x /= length;
    y /= length;
    z /= length;
    const CGFloat c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    CATransform3D r;
    // The axis has unit length from here on. A quarter turn about z has c = 0, s = 1 and t = 1,
    // giving m12 = 1 and m21 = -1, so the row vector (1, 0, 0) goes to (0, 1, 0).
    r.m11 = t * x * x + c;
    r.m12 = t * x * y + z * s;
    r.m13 = t * x * z - y * s;
    r.m21 = t * x * y - z * s;
    r.m22 = t * y * y + c;
    r.m23 = t * y * z + x * s;
    r.m31 = t * x * z + y * s;
    r.m32 = t * y * z - x * s;
    r.m33 = t * z * z + c;
    return r;
}
