/*
 * Checks that an exception records the call stack where it is constructed, and that handlers for
 * uncaught exceptions are kept separately for each simulated device. The handler test installs
 * handlers inside Device::run, raises exceptions on either device and reads a shared log of calls
 * to see which handlers ran and in what order. Its steps depend on each other, because handlers
 * stay installed between runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSException.h"
#include "platform/sim/Simulator.h"

// Exported, so the dynamic loader can name it.
struct StackWitness {
    // Inlined into the test, the function would have no frame of its own, and the symbol lookup
    // below would give the caller's name.
    __attribute__((noinline)) static NSException make();
};
NSException StackWitness::make() { return NSException(NSInvalidArgumentException, "made here"); }

namespace {

TEST(UncaughtException, ExceptionsKeepTheCallStackWhereTheyWereMade) {
    NSException e = StackWitness::make();
    ASSERT_FALSE(e.callStackReturnAddresses().empty());
    // The first address is the innermost frame, which must lie in make() and not in the
    // exception's constructor.
    auto info = NSLookUpCodeAddress(e.callStackReturnAddresses().front());
    ASSERT_TRUE(info);
    EXPECT_NE(info->imagePath.find("platform_tests"), std::string::npos) << info->imagePath;
    ASSERT_TRUE(info->symbolName);
    EXPECT_EQ(*info->symbolName, "StackWitness::make()");
    // An address that belongs to no loaded image gives an empty result.
    EXPECT_FALSE(NSLookUpCodeAddress(0));
    // Copies keep the stack.
    NSException copy = e;
    EXPECT_EQ(copy.callStackReturnAddresses(), e.callStackReturnAddresses());
}

TEST(UncaughtException, HandlersArePerDeviceAndChainToThePreviousOne) {
    Simulator sim;
    Device& first = sim.addDevice();
    Device& second = sim.addDevice();
    std::vector<std::string> calls;

    first.run([&] {
        EXPECT_FALSE(NSGetUncaughtExceptionHandler());
        NSSetUncaughtExceptionHandler([&](const NSException& e) { calls.push_back("A:" + e.reason()); });
        // A reporter installs itself and passes exceptions on to whoever was there before.
        UncaughtExceptionHandler previous = NSGetUncaughtExceptionHandler();
        // The previous handler is captured by value, since the local variable is gone by the time
        // an exception is raised in a later run.
        NSSetUncaughtExceptionHandler([&, previous](const NSException& e) {
            calls.push_back("B:" + e.name());
            if (previous) previous(e);
        });
    });
    second.run([&] {
        EXPECT_FALSE(NSGetUncaughtExceptionHandler());
        // Nothing is installed on this device yet, so raising returns quietly and must not reach
        // the first device's handlers.
        raiseUncaught(NSException(NSRangeException, "on the second device"));
        NSSetUncaughtExceptionHandler([&](const NSException& e) { calls.push_back("C:" + e.reason()); });
    });
    EXPECT_TRUE(calls.empty());

    first.run([&] { raiseUncaught(NSException(NSInvalidArgumentException, "boom")); });
    // The newest handler runs first and then calls the older one itself.
    EXPECT_EQ(calls, (std::vector<std::string>{"B:NSInvalidArgumentException", "A:boom"}));

    calls.clear();
    second.run([&] { raiseUncaught(NSException(NSRangeException, "out")); });
    EXPECT_EQ(calls, std::vector<std::string>{"C:out"});

    calls.clear();
    first.run([&] {
        // Setting null removes the whole chain: A was reachable only through B, so neither is
        // called.
        NSSetUncaughtExceptionHandler(nullptr);
        raiseUncaught(NSException(NSRangeException, "unhandled"));
    });
    EXPECT_TRUE(calls.empty());
}

}  // namespace
