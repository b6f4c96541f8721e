/*
 * Checks that NSDateFormatter turns dates into text and back according to its pattern, locale and
 * time zone, and that two-digit years are resolved against the running device's clock.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/sim/Simulator.h"

namespace {

TEST(NSDateFormatter, PatternLocaleAndZone) {
    NSDateFormatter f;
    f.setDateFormat("EEE, dd MMM yyyy HH:mm:ss z");
    f.setLocale("en_US");
    f.setTimeZone("GMT");
    const Date date = Date::fromUnix(784111777);
    EXPECT_EQ(f.stringFromDate(date), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(f.dateFromString("Sun, 06 Nov 1994 08:49:37 GMT"), date);
    // The zone in the text wins over the formatter's: 09:49:37 at GMT+1 is 08:49:37 GMT, the same
    // instant.
    EXPECT_EQ(f.dateFromString("Sun, 06 Nov 1994 09:49:37 GMT+1"), date);
    // Strict: the whole text, real fields.
    for (const char* bad : {"Sun, 06 Nov 1994 08:49:37 GMT!", "Sun, 32 Nov 1994 08:49:37 GMT", "", "\xff"}) {
        EXPECT_EQ(f.dateFromString(bad), std::nullopt) << bad;
    }
    f.setTimeZone("Europe/Paris");
    f.setDateFormat("yyyy-MM-dd HH:mm");
    // Paris is one hour ahead of GMT in November, so 08:49 becomes 09:49.
    EXPECT_EQ(f.stringFromDate(date), "1994-11-06 09:49");
    f.setLocale("fr_FR");
    f.setDateFormat("EEEE d MMMM");
    EXPECT_EQ(f.stringFromDate(date), "dimanche 6 novembre");
}

TEST(NSDateFormatter, TwoDigitYearsFollowTheDevicesClock) {
    Simulator sim;  // virtual time starts in December 2026
    Device& device = sim.addDevice();
    device.run([] {
        NSDateFormatter f;
        f.setDateFormat("dd-MM-yy");
        f.setTimeZone("GMT");
        // The first day of 2046 is less than twenty years after the simulated December 2026, while
        // that of 2047 is just beyond, so 47 falls back to 1947.
        EXPECT_EQ(f.dateFromString("01-01-46"), Date::fromUnix(2398377600));  // 2046
        EXPECT_EQ(f.dateFromString("01-01-47"), Date::fromUnix(-725846400));  // 1947
    });
}

}  // namespace
