/*
 * Declares a URL request in two layers: a base class that only offers reading, and a subclass
 * whose setters write the base's protected fields directly. A mutable request can be passed
 * wherever the base type is expected, and its holder then sees later changes. Code that needs a
 * separate request to edit calls mutableCopy().
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/HTTPResponseHead.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class NSURL;
// Declared ahead because mutableCopy() in the base class names its own subclass.
class NSMutableURLRequest;

using NSURLRequestCachePolicy = unsigned long;
inline constexpr NSURLRequestCachePolicy NSURLRequestUseProtocolCachePolicy = 0;
inline constexpr NSURLRequestCachePolicy NSURLRequestReloadIgnoringLocalCacheData = 1;

// A URL load request: URL, method, body, header fields (names matched without
// case, the first spelling kept), cache policy and time-out (seconds on the
// scheduler's clock without any answer).
class NSURLRequest : public NSObject {
public:
    // The two defaults also serve the one-argument factories of both classes.
    explicit NSURLRequest(std::shared_ptr<NSURL> url,
                          NSURLRequestCachePolicy cachePolicy = NSURLRequestUseProtocolCachePolicy,
                          double timeoutInterval = 60.0);
    static std::shared_ptr<NSURLRequest> requestWithURL(std::shared_ptr<NSURL> url);
    static std::shared_ptr<NSURLRequest> requestWithURL(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy,
                                                        double timeoutInterval);
    std::string className() const override { return "NSURLRequest"; }
    std::string description() const override;

    // May be null; description() allows for that. The reference is valid only while the request
    // lives and follows a later setURL().
    const std::shared_ptr<NSURL>& URL() const { return url_; }
    NSURLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    double timeoutInterval() const { return timeoutInterval_; }
    const std::string& HTTPMethod() const { return method_; }
    const std::optional<Data>& HTTPBody() const { return body_; }
    bool HTTPShouldHandleCookies() const { return shouldHandleCookies_; }
    // Names as first set.
    Dictionary allHTTPHeaderFields() const;
    // The fields in the order they were first added, without the copying that
    // allHTTPHeaderFields() does.
    const HeaderList& headerList() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;

    std::shared_ptr<NSMutableURLRequest> mutableCopy() const;

protected:
    std::shared_ptr<NSURL> url_;
    NSURLRequestCachePolicy cachePolicy_;
    double timeoutInterval_;
    std::string method_ = "GET";
    // nullopt means no body at all, as opposed to a body of zero bytes.
    std::optional<Data> body_;
    // Holds at most one entry per name when compared without case; the setters in the subclass
    // keep it so.
    HeaderList headers_;
    bool shouldHandleCookies_ = true;
};

// Adds no state of its own, so every setter changes what the inherited getters return. The
// constructors are inherited too, with their defaults.
class NSMutableURLRequest : public NSURLRequest {
public:
    using NSURLRequest::NSURLRequest;
    // This name hides both base factories, so the form with policy and time-out is not reachable
    // through this class; use the constructor for that.
    static std::shared_ptr<NSMutableURLRequest> requestWithURL(std::shared_ptr<NSURL> url);
    std::string className() const override { return "NSMutableURLRequest"; }

    void setURL(std::shared_ptr<NSURL> url) { url_ = std::move(url); }
    void setCachePolicy(NSURLRequestCachePolicy policy) { cachePolicy_ = policy; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    // An empty method means GET.
    void setHTTPMethod(const std::string& method) { method_ = method.empty() ? "GET" : method; }
    void setHTTPBody(std::optional<Data> body) { body_ = std::move(body); }
    void setHTTPShouldHandleCookies(bool handle) { shouldHandleCookies_ = handle; }
    // nullopt removes the field.
    void setValueForHTTPHeaderField(const std::optional<std::string>& value, const std::string& field);
    // Joins a second value with ",".
    void addValueForHTTPHeaderField(const std::string& value, const std::string& field);
    // Replaces the whole set: fields missing from the dictionary are gone afterwards.
    void setAllHTTPHeaderFields(const Dictionary& fields);
};
