/*
 * Feeds HTTP response heads line by line into HTTPResponseHead and checks the state it ends in. A
 * head is Complete at the blank line that ends it, except after an interim 1xx answer, where
 * reading starts again with the next status line. Each refused head breaks one rule in its last
 * line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/HTTPResponseHead.h"

namespace {

HTTPResponseHead::State read(const std::vector<std::string>& lines, HTTPResponseHead& head) {
    for (const auto& line : lines) head.addLine(line);
    return head.state();
}

TEST(HTTPResponseHeadTest, ServerHeadsAreReadOrRefused) {
    using S = HTTPResponseHead::State;
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        S state;
        // Stays 0 in the Malformed rows, where the status code is not compared.
        int status = 0;
    };
    std::vector<Case> cases = {
        {"plain", {"HTTP/1.1 200 OK\r\n", "Content-Length: 0\r\n", "\r\n"}, S::Complete, 200},
        {"no reason", {"HTTP/1.0 404\r\n", "\r\n"}, S::Complete, 404},
        {"interim answer skipped", {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 204 No\r\n", "\r\n"}, S::Complete, 204},
        {"status out of range", {"HTTP/1.1 600 Odd\r\n"}, S::Malformed},
        {"not HTTP", {"ICY 200 OK\r\n"}, S::Malformed},
        {"short status", {"HTTP/1.1 20\r\n"}, S::Malformed},
        {"name with a blank", {"HTTP/1.1 200 OK\r\n", "Bad Name: x\r\n"}, S::Malformed},
        {"no colon", {"HTTP/1.1 200 OK\r\n", "garbage\r\n"}, S::Malformed},
        {"fold before any field", {"HTTP/1.1 200 OK\r\n", " more\r\n"}, S::Malformed},
        {"smuggled line", {"HTTP/1.1 200 OK\r\n", std::string("X: a\rSet-Cookie: b\r\n")}, S::Malformed},
        {"NUL in a value", {"HTTP/1.1 200 OK\r\n", std::string("X: a\0b\r\n", 8)}, S::Malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPResponseHead head;
        EXPECT_EQ(read(c.lines, head), c.state);
        if (c.state == S::Complete) {
            EXPECT_EQ(head.statusCode(), c.status);
        }
    }

    HTTPResponseHead folded;
    // The line starting with a tab continues the value before it: "one" and "\t two " join with a
    // single space to "one two". The second field differs only in case and is kept apart, in its
    // own spelling.
    read({"HTTP/1.1 200 OK\r\n", "X-Long: one\r\n", "\t two \r\n", "x-long: three\r\n", "\r\n"}, folded);
    EXPECT_EQ(folded.headers(), (HeaderList{{"X-Long", "one two"}, {"x-long", "three"}}));

    HTTPResponseHead flooded;
    flooded.addLine("HTTP/1.1 200 OK\r\n");
    // The <= sends one field more than the limit. No blank line follows, so the state can only
    // come from the count.
    for (std::size_t i = 0; i <= HTTPResponseHead::kMaxHeaders; ++i) flooded.addLine("X: y\r\n");
    EXPECT_EQ(flooded.state(), S::Malformed);
}

}  // namespace
