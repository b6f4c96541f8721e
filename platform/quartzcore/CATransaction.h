#pragma once

// Groups layer changes. Layers here never animate: a change takes effect at
// once, and the layer remembers the animation duration that was in force
// (CALayer::lastChangeAnimationDuration), so callers that ask for none can be
// checked. Outside any explicit transaction a change falls in the implicit
// one, of kCATransactionDefaultAnimationDuration. Transactions nest per
// process of the current device; a commit without a begin does nothing.
inline constexpr double kCATransactionDefaultAnimationDuration = 0.25;

class CATransaction {
public:
    static void begin();
    static void commit();
    // Of the innermost open transaction (the implicit one when none is open).
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    // Open explicit transactions.
    static int depth();
};
