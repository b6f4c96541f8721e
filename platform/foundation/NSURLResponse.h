#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"

class NSURL;

inline constexpr long long NSURLResponseUnknownLength = -1;

// The metadata of a URL load's answer.
class NSURLResponse : public NSObject {
public:
    NSURLResponse(std::shared_ptr<NSURL> url, std::optional<std::string> MIMEType, long long expectedContentLength,
                  std::optional<std::string> textEncodingName);
    std::string className() const override { return "NSURLResponse"; }

    const std::shared_ptr<NSURL>& URL() const { return url_; }
    const std::optional<std::string>& MIMEType() const { return mimeType_; }
    // -1 when the answer did not say.
    long long expectedContentLength() const { return expectedContentLength_; }
    const std::optional<std::string>& textEncodingName() const { return textEncodingName_; }
    // The file name the answer suggests (Content-Disposition), else the URL's
    // last path component, else "Unknown".
    virtual std::string suggestedFilename() const;

protected:
    std::shared_ptr<NSURL> url_;
    std::optional<std::string> mimeType_;
    long long expectedContentLength_;
    std::optional<std::string> textEncodingName_;
};
