#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Reads the head of an HTTP/1.x answer line by line, as the transfer delivers
// it (each line with or without its CR LF). The bytes come from a server, so
// every line is checked: a status line "HTTP/<d>.<d> <3 digits>[ reason]",
// header lines "name: value" with a token name (obsolete folded lines join
// the previous value), at most kMaxHeaders fields and kMaxHeadBytes in all.
// An interim (1xx) head is dropped and the next one read.
class HTTPResponseHead {
public:
    enum class State { Reading, Complete, Malformed };
    static constexpr std::size_t kMaxHeaders = 256;
    static constexpr std::size_t kMaxHeadBytes = 256 * 1024;

    State addLine(std::string_view line);
    State state() const { return state_; }
    int statusCode() const { return status_; }
    const std::string& version() const { return version_; }
    // Names as received, in order; repeats kept.
    const HeaderList& headers() const { return headers_; }
    void reset();

private:
    State fail() { return state_ = State::Malformed; }
    State state_ = State::Reading;
    bool haveStatus_ = false;
    int status_ = 0;
    std::string version_;
    HeaderList headers_;
    std::size_t bytes_ = 0;
};

// Header lookup without case.
bool headerNameEquals(std::string_view a, std::string_view b);
const std::string* findHeader(const HeaderList& headers, std::string_view name);
