/*
 * Stores the metadata of an answer and derives a file name from the URL alone. The method is
 * virtual, so a subclass can consult other sources first.
 */
#include "platform/foundation/NSURLResponse.h"

#include "platform/foundation/NSURL.h"

NSURLResponse::NSURLResponse(std::shared_ptr<NSURL> url, std::optional<std::string> MIMEType,
                             long long expectedContentLength, std::optional<std::string> textEncodingName)
    : url_(std::move(url)),
      mimeType_(std::move(MIMEType)),
      expectedContentLength_(expectedContentLength),
      textEncodingName_(std::move(textEncodingName)) {}

std::string NSURLResponse::suggestedFilename() const {
    std::string name = url_ ? url_->lastPathComponent() : std::string();
    // A null URL gives an empty name and ends here too.
    if (name.empty() || name == "/") return "Unknown";
    return name;
}
