// The head of an HTTP answer comes from a server: any bytes, split into lines
// as the transfer would hand them over, must be read or refused cleanly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/HTTPResponseHead.h"
#include "platform/foundation/NSHTTPURLResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    HTTPResponseHead head;
    std::size_t start = 0;
    while (start < input.size() && head.state() == HTTPResponseHead::State::Reading) {
        std::size_t end = input.find('\n', start);
        end = end == std::string_view::npos ? input.size() : end + 1;
        head.addLine(input.substr(start, end - start));
        start = end;
    }
    if (head.state() == HTTPResponseHead::State::Complete) {
        NSHTTPURLResponse response(nullptr, head.statusCode(), head.version(), head.headers());
        (void)response.allHeaderFields();
        (void)response.suggestedFilename();
        (void)response.expectedContentLength();
    }
    return 0;
}
