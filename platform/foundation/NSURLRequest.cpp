/*
 * Builds URL requests, reads their header fields and turns an immutable request into one that can
 * be changed. Headers live in one ordered list shared by the base class and its mutable subclass,
 * and the edits here match names without case, so a field keeps a single entry. mutableCopy()
 * fills its result through the public setters, so a copy obeys the same rules as a request built
 * by hand.
 */
#include "platform/foundation/NSURLRequest.h"

#include "platform/foundation/NSURL.h"

NSURLRequest::NSURLRequest(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy cachePolicy, double timeoutInterval)
    : url_(std::move(url)), cachePolicy_(cachePolicy), timeoutInterval_(timeoutInterval) {}

// Policy and time-out come from the constructor's defaults: the protocol's cache policy and 60
// seconds.
std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL(std::shared_ptr<NSURL> url) {
    return std::make_shared<NSURLRequest>(std::move(url));
}

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL(std::shared_ptr<NSURL> url, NSURLRequestCachePolicy policy,
                                                           double timeoutInterval) {
    return std::make_shared<NSURLRequest>(std::move(url), policy, timeoutInterval);
}

std::string NSURLRequest::description() const {
    // className() is virtual, so a mutable request prints its own class name here.
    return "<" + className() + " " + (url_ ? url_->absoluteString() : std::string("(null)")) + ">";
}

Dictionary NSURLRequest::allHTTPHeaderFields() const {
    Dictionary fields;
    // The dictionary is built anew on each call; changing it does not touch the request.
    for (const auto& [name, value] : headers_) fields[name] = Value(value);
    return fields;
}

std::optional<std::string> NSURLRequest::valueForHTTPHeaderField(const std::string& field) const {
    // Returns a copy, because the pointer leads into headers_ and a later edit could leave it
    // dangling. nullopt means absent, which differs from a field set to "".
    if (const std::string* value = findHeader(headers_, field)) return *value;
    return std::nullopt;
}

std::shared_ptr<NSMutableURLRequest> NSURLRequest::mutableCopy() const {
    // The NSURL object is shared with the copy, not duplicated.
    auto copy = std::make_shared<NSMutableURLRequest>(url_, cachePolicy_, timeoutInterval_);
    copy->setHTTPMethod(method_);
    copy->setHTTPBody(body_);
    copy->setHTTPShouldHandleCookies(shouldHandleCookies_);
    for (const auto& [name, value] : headers_) copy->setValueForHTTPHeaderField(value, name);
    return copy;
}

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(std::shared_ptr<NSURL> url) {
    return std::make_shared<NSMutableURLRequest>(std::move(url));
}

void NSMutableURLRequest::setValueForHTTPHeaderField(const std::optional<std::string>& value, const std::string& field) {
    for (auto it = headers_.begin(); it != headers_.end(); ++it) {
        if (!headerNameEquals(it->first, field)) continue;
        if (value) {
            // Only the value changes: setting "ACCEPT" after "Accept" leaves the entry named
            // "Accept".
            it->second = *value;
        } else {
            headers_.erase(it);
        }
        // One entry per name means the search can end here. It must end after an erase, which
        // leaves the iterator invalid.
        return;
    }
    if (value) headers_.emplace_back(field, *value);
}

void NSMutableURLRequest::addValueForHTTPHeaderField(const std::string& value, const std::string& field) {
    for (auto& [name, existing] : headers_) {
        if (headerNameEquals(name, field)) {
            // "a" followed by "b" becomes "a,b", with no space after the comma.
            existing += "," + value;
            return;
        }
    }
    headers_.emplace_back(field, value);
}

void NSMutableURLRequest::setAllHTTPHeaderFields(const Dictionary& fields) {
    headers_.clear();
    // Going through the setter folds names that differ only in case into one entry, where the last
    // one visited gives the value. Values that are not strings are skipped.
    for (const auto& [name, value] : fields) {
        if (value.isString()) setValueForHTTPHeaderField(value.stringValue(), name);
    }
}
