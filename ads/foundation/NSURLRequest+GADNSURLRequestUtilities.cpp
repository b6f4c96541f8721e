/*
 * Builds the request for a URL in a fixed order: the caller's headers, then the user agent, then
 * the body with the headers that describe it.
 */
#include "ads/foundation/NSURLRequest+GADNSURLRequestUtilities.h"

#include "ads/foundation/GADDevice.h"

std::shared_ptr<NSMutableURLRequest> gad_requestForURL(const std::shared_ptr<NSURL>& url,
                                                       const std::optional<Data>& data,
                                                       const std::optional<Dictionary>& headers,
                                                       const std::optional<std::string>& type) {
    if (!url) return nullptr;
    auto request = NSMutableURLRequest::requestWithURL(url);
    // The whole header set goes in before the single fields below, so the library's user agent,
    // length and type stand where the caller's headers name the same fields.
    if (headers) request->setAllHTTPHeaderFields(*headers);
    auto userAgent = GADDevice::sharedInstance()->userAgentString();
    if (userAgent && !userAgent->empty()) request->setValueForHTTPHeaderField(*userAgent, "User-Agent");
    // A body without a type, or a type without a body, is left out and the method is not changed.
    if (data && type) {
        request->setHTTPMethod("POST");
        request->setHTTPBody(*data);
        request->setValueForHTTPHeaderField(std::to_string(data->size()), "Content-Length");
        request->setValueForHTTPHeaderField(*type, "Content-Type");
    }
    return request;
}
