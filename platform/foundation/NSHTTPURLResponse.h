#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/HTTPResponseHead.h"
#include "platform/foundation/NSURLResponse.h"
#include "platform/foundation/Value.h"

// An HTTP answer: status, header fields as the server sent them. The MIME
// type, text encoding and expected length come from Content-Type and
// Content-Length.
class NSHTTPURLResponse : public NSURLResponse {
public:
    NSHTTPURLResponse(std::shared_ptr<NSURL> url, long statusCode, std::string HTTPVersion, HeaderList headers);
    std::string className() const override { return "NSHTTPURLResponse"; }

    long statusCode() const { return statusCode_; }
    const std::string& HTTPVersion() const { return version_; }
    // Names as received; a repeated field's values joined with ", ".
    Dictionary allHeaderFields() const;
    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
    const HeaderList& headerList() const { return headers_; }
    std::string suggestedFilename() const override;

    // The platform's short English text for a status code ("not found" for
    // 404); codes it does not name get the text of their class.
    static std::string localizedStringForStatusCode(long statusCode);

private:
    long statusCode_;
    std::string version_;
    HeaderList headers_;  // merged repeats, names as first received
};
