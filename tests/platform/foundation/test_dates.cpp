/*
 * Tests the clock functions and the HTTP, ISO 8601 and UTC date text. While a device runs, the
 * current time comes from its simulator; otherwise it comes from the system, so tests that depend
 * on the time work inside run(). The formatting cases are also parsed again, tying both directions
 * together, and a fixed instant serves as the common expected value of most parsing cases.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "platform/foundation/NSDate.h"
#include "platform/sim/Simulator.h"

namespace {

constexpr double kRFCExample = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

// Reads the system clock without going through dateNow(), in seconds since 1970, so it can bracket
// the value under test.
double systemNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(Dates, ClocksFollowTheSimulatorWhileADeviceRuns) {
    Simulator sim;
    Device& device = sim.addDevice();
    Date start{};
    std::uint64_t startMillis = 0;
    device.run([&] {
        start = dateNow();
        startMillis = monotonicMilliseconds();
        EXPECT_EQ(start.unixTime(), sim.scheduler().wallClock());
        // The cast drops any fraction of a millisecond, as the clock under test is expected to do.
        EXPECT_EQ(startMillis, static_cast<std::uint64_t>(sim.now() * 1000));
        // Exact equality works because simulated time stands still between the two calls.
        EXPECT_EQ(timeIntervalSinceNow(dateWithTimeIntervalSinceNow(30)), 30);
        EXPECT_EQ(timeIntervalSinceNow(start), 0);
    });
    sim.advance(90.5);
    device.run([&] {
        EXPECT_EQ(dateNow().sinceReferenceDate - start.sinceReferenceDate, 90.5);
        EXPECT_EQ(monotonicMilliseconds() - startMillis, 90500u);
        // An earlier date has a negative interval: start now lies 90.5 seconds in the past.
        EXPECT_EQ(timeIntervalSinceNow(start), -90.5);
    });
    // Date counts from the start of 2001, which is 978307200 seconds after the start of 1970.
    EXPECT_EQ(timeIntervalSince1970(Date{0}), 978307200);

    // With no device running, the system clocks answer.
    const double before = systemNow();
    const double now = dateNow().unixTime();
    // The reading must lie between two readings of the system clock, since its exact value cannot
    // be known.
    EXPECT_LE(before, now);
    EXPECT_LE(now, systemNow());
    const std::uint64_t a = monotonicMilliseconds();
    EXPECT_LE(a, monotonicMilliseconds());
}

TEST(Dates, FormatsHTTPAndUTCText) {
    // The rows cover a fraction that is dropped and not rounded up (.999 stays at second 37), the
    // epoch, the second before it, the last second of the leap day in 2000, the first second
    // beyond a signed 32-bit count, and 1 March 2100, a year without a leap day.
    const struct {
        double unix;
        const char* http;
        const char* iso;
        const char* utc;
    } cases[] = {
        {kRFCExample, "Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z", "1994-11-06 08:49:37"},
        {kRFCExample + 0.999, "Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z", "1994-11-06 08:49:37"},
        {0, "Thu, 01 Jan 1970 00:00:00 GMT", "1970-01-01T00:00:00Z", "1970-01-01 00:00:00"},
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT", "1969-12-31T23:59:59Z", "1969-12-31 23:59:59"},
        {951868799, "Tue, 29 Feb 2000 23:59:59 GMT", "2000-02-29T23:59:59Z", "2000-02-29 23:59:59"},
        {2147483648, "Tue, 19 Jan 2038 03:14:08 GMT", "2038-01-19T03:14:08Z", "2038-01-19 03:14:08"},
        {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT", "2100-03-01T00:00:00Z", "2100-03-01 00:00:00"},
    };
    for (const auto& c : cases) {
        const Date d = Date::fromUnix(c.unix);
        EXPECT_EQ(formatHTTPDate(d), c.http);
        EXPECT_EQ(formatISO8601Date(d), c.iso);
        EXPECT_EQ(formatDateTimeUTC(d), c.utc);
        // The text holds whole seconds, so a round trip yields the floor: 784111777.999 comes back
        // as 784111777.
        EXPECT_EQ(parseHTTPDate(formatHTTPDate(d)), Date::fromUnix(std::floor(c.unix)));
        // Text written without its zone can be read back when the parser is told that the zone may
        // be absent.
        EXPECT_EQ(parseHTTPDate(formatHTTPDate(d, false), false), Date::fromUnix(std::floor(c.unix)));
    }
    EXPECT_EQ(formatHTTPDate(Date::fromUnix(kRFCExample), false), "Sun, 06 Nov 1994 08:49:37");
    EXPECT_EQ(dateDescription(Date{0}), "2001-01-01 00:00:00 +0000");
}

TEST(Dates, ParsesTheThreeHTTPForms) {
    Simulator sim;  // two-digit years are read relative to the simulated now
    sim.addDevice().run([] {
        // Different spellings of one instant share a value: 10:49:37 +0200 and 03:19:37 -0530 are
        // both 08:49:37 GMT. Case, outer spaces and a single-digit day are tolerated. For
        // two-digit years the turn lies between the last rows: June 45 is 2045, but March 46 is
        // 1946, unlike NSDateFormatter, which reads January 46 as 2046.
        const struct {
            const char* text;
            double unix;
        } cases[] = {
            {"Sun, 06 Nov 1994 08:49:37 GMT", kRFCExample},
            {"Sunday, 06-Nov-94 08:49:37 GMT", kRFCExample},
            {"Sun Nov  6 08:49:37 1994", kRFCExample},
            {"Sun Nov 6 08:49:37 1994", kRFCExample},
            {"  sun, 06 NOV 1994 08:49:37 gmt \r\n", kRFCExample},
            {"Sun, 6 Nov 1994 08:49:37 UTC", kRFCExample},
            {"Sun, 06 Nov 1994 10:49:37 +0200", kRFCExample},
            {"Sun, 06 Nov 1994 03:19:37 -0530", kRFCExample},
            {"Sunday, 06-Nov-1994 08:49:37 GMT", kRFCExample},
            {"Mon, 06 Nov 1994 08:49:37 GMT", kRFCExample},  // a wrong weekday is tolerated
            {"Tue, 29 Feb 2000 23:59:59 GMT", 951868799},
            {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
            {"Tuesday, 01-Jan-30 00:00:00 GMT", 1893456000},
            {"Thursday, 15-Jun-45 12:00:00 GMT", 2381140800},
            {"Saturday, 02-Mar-46 01:02:03 GMT", -752194677},
        };
        for (const auto& c : cases) EXPECT_EQ(parseHTTPDate(c.text), Date::fromUnix(c.unix)) << c.text;

        // These are near misses of accepted forms. A short weekday goes with the comma and spaces,
        // a full one with the dashes, and a two-digit year passes in the dashed form alone.
        // Numbers must also fit the calendar and clock: 1900 was not a leap year, and hour 24 and
        // second 60 are refused.
        const char* garbage[] = {
            "",
            "garbage",
            "Sun, 06 Nov 1994",
            "Sun, 06 Nov 1994 08:49:37",
            "Sun, 06 Nov 1994 08:49:37 GMT trailing",
            "Sun, 06 Nov 1994 08:49:37 PST",
            "Sun, 06 Nov 1994 08:49:37 +2400",
            "Sun 06 Nov 1994 08:49:37 GMT",
            "Sun, 06 Nov 94 08:49:37 GMT",
            "Sun, 006 Nov 1994 08:49:37 GMT",
            "Sun, 06 Nov 1994 8:49:37 GMT",
            "Xyz, 06 Nov 1994 08:49:37 GMT",
            "Sunday, 06 Nov 1994 08:49:37 GMT",
            "Sun, 06 Foo 1994 08:49:37 GMT",
            "Sun, 06 November 1994 08:49:37 GMT",
            "Sun, 00 Nov 1994 08:49:37 GMT",
            "Sun, 31 Nov 1994 08:49:37 GMT",
            "Sun, 29 Feb 1900 08:49:37 GMT",
            "Sun, 06 Nov 1994 24:00:00 GMT",
            "Sun, 06 Nov 1994 08:60:37 GMT",
            "Sun, 06 Nov 1994 08:49:60 GMT",
            "Sunday, 06-Nov-994 08:49:37 GMT",
            "Sun, 06-Nov-94 08:49:37 GMT",
            "Sun Nov  6 08:49:37 94",
            "Sun Nov  6 08:49:37 1994 GMT",
            "Sun Nov 36 08:49:37 1994",
        };
        for (const char* text : garbage) EXPECT_EQ(parseHTTPDate(text), std::nullopt) << '"' << text << '"';

        // The zone may be left out only when asked.
        EXPECT_EQ(parseHTTPDate("Sun, 06 Nov 1994 08:49:37 ", false), Date::fromUnix(kRFCExample));
        EXPECT_EQ(parseHTTPDate("Sunday, 06-Nov-94 08:49:37", false), Date::fromUnix(kRFCExample));
        // Allowing the zone to be absent does not mean ignoring it: 08:49:37 +0100 is 07:49:37
        // GMT, 3600 seconds earlier.
        EXPECT_EQ(parseHTTPDate("Sun, 06 Nov 1994 08:49:37 +0100", false), Date::fromUnix(kRFCExample - 3600));
        // Unreadable text in the zone's place still fails, even when the zone is optional.
        EXPECT_EQ(parseHTTPDate("Sun, 06 Nov 1994 08:49:37 ???", false), std::nullopt);
    });
}

TEST(Dates, ParsesISO8601WithZones) {
    // nullopt marks text that must be refused. The zone is required, with or without a colon in
    // the offset, and a decimal point needs at least one digit after it. Unlike the formatter, the
    // parser keeps the fraction, so .25 adds a quarter second.
    const struct {
        const char* text;
        std::optional<double> unix;
    } cases[] = {
        {"1994-11-06T08:49:37Z", kRFCExample},
        {"1994-11-06T10:49:37+02:00", kRFCExample},
        {"1994-11-06T03:19:37-0530", kRFCExample},
        {"1994-11-06T08:49:37.25Z", kRFCExample + 0.25},
        {"1994-11-06T08:49:37", std::nullopt},
        {"1994-11-06 08:49:37Z", std::nullopt},
        {"1994-13-06T08:49:37Z", std::nullopt},
        {"1994-11-06T08:49:37.Z", std::nullopt},
        {"94-11-06T08:49:37Z", std::nullopt},
        {"1994-11-06T08:49:37Zjunk", std::nullopt},
    };
    for (const auto& c : cases) {
        // Both arms must become std::optional<Date>, so that an expected refusal compares directly
        // with an empty result.
        const auto expected = c.unix ? std::optional<Date>(Date::fromUnix(*c.unix)) : std::nullopt;
        EXPECT_EQ(parseISO8601Date(c.text), expected) << c.text;
    }
}

}  // namespace
