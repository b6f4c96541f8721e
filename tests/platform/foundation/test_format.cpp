/*
 * Checks printf-style formatting, the device log that takes the same format syntax, and the fixed
 * texts for HTTP status codes. The expected strings stand in tables next to the calls, so a
 * further conversion or status is one more row. The log test needs a Simulator, because
 * NSLogConsole::current() is the console of the device whose run() is active.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Simulator.h"

namespace {

TEST(StringFormat, ConversionsFollowThePlatform) {
    std::shared_ptr<NSURL> noURL;
    struct Case {
        std::string got;
        std::string want;
    };
    // Two rows rest on arithmetic. 1LL << 32 | 5 loses its upper 32 bits under "%d" and prints 5;
    // 0.125 lies exactly halfway between two decimals, so a precision of 2 gives the even 0.12 and
    // not 0.13.
    const std::vector<Case> cases{
        {stringWithFormat("%@ and %@", std::string("text"), NSURL::URLWithString("http://a/b")), "text and http://a/b"},
        {stringWithFormat("[%@] [%s] [%@] [%@]", noURL, static_cast<const char*>(nullptr), Value(),
                          std::optional<std::string>()),
         "[(null)] [(null)] [(null)] [(null)]"},
        {stringWithFormat("%@ %@ %@", Value(3), Value(true), Value(0.5)), "3 1 0.5"},
        {stringWithFormat("%d %ld %u %lu %tu", -1, -1L, 7u, 1ul << 40, std::size_t{3}),
         "-1 -1 7 1099511627776 3"},
        // "%d" reads an int, "%u" an unsigned int, as on the platform.
        {stringWithFormat("%d %u", 1LL << 32 | 5, -1), "5 4294967295"},
        {stringWithFormat("%05.1f|%-4d|%4s|%x|%X|%%|%c", 3.14159, 7, "ab", 255, 255, 'z'),
         "003.1|7   |  ab|ff|FF|%|z"},
        {stringWithFormat("%*d|%.*f", 4, 1, 2, 0.125), "   1|0.12"},
        {stringWithFormat("%p", static_cast<const void*>(nullptr)), "0x0"},
        // Missing arguments print nil or 0; an unknown conversion and a lone
        // "%" at the end stay as written.
        {stringWithFormat("%@ %d %k %"), "(null) 0 %k %"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(StringFormat, HugeWidthsAreCapped) {
    EXPECT_LE(stringWithFormat("%999999999d", 1).size(), 4097u);
}

TEST(NSLog, WritesFormattedLinesToTheDeviceConsole) {
    Simulator sim;
    Device& phone = sim.addDevice();
    Device& pad = sim.addDevice();
    phone.run([] { NSLog("%@ %d%%", std::string("load"), 50); });
    pad.run([] { NSLog("other"); });
    // The other device has logged in between, so a console shared by both would hold two lines
    // here.
    phone.run([] { EXPECT_EQ(NSLogConsole::current()->lines(), std::vector<std::string>{"load 50%"}); });
    phone.relaunch();
    phone.run([] { EXPECT_TRUE(NSLogConsole::current()->lines().empty()); });
}

TEST(NSHTTPURLResponse, StatusTextsAreThePlatformsOwn) {
    // 299 and 418 have no text of their own and take the one of their hundred; 0 and -7 belong to
    // no hundred and count as server errors.
    const std::vector<std::pair<long, std::string>> cases{
        {200, "no error"}, {404, "not found"}, {500, "internal server error"}, {503, "service unavailable"},
        {299, "success"},  {418, "client error"}, {0, "server error"},        {-7, "server error"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(NSHTTPURLResponse::localizedStringForStatusCode(code), text) << code;
}

}  // namespace
