/*
 * Keeps answers in memory under the absolute URL of their request and bounds them by an estimated
 * byte cost. Three members move together: the map holds the entries, the order list holds their
 * keys oldest first, and the usage total is the sum of their costs, so storing, removing and
 * trimming change all three. Storing replaces an earlier answer for the URL and then trims from
 * the old end. Reading is either a plain lookup or one that also judges freshness from the
 * response headers at a given time.
 */
#include "platform/foundation/NSURLCache.h"

#include <cstdlib>

#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

namespace {

// The URL alone is the key: the method and headers of a request do not separate entries.
std::string keyFor(const NSURLRequest& request) {
    return request.URL() ? request.URL()->absoluteString() : std::string();
}

// What an entry keeps in memory: its body, its URL (the key, the order
// list's copy and the response's own) and its header fields. A long ad URL
// with a short body would otherwise count as next to nothing.
std::size_t costOf(const std::string& key, const NSCachedURLResponse& cached) {
    // A 40-byte key, a 1000-byte body and one header of 4 + 6 bytes cost 3 * 40 + 1000 + 10 =
    // 1130.
    std::size_t cost = 3 * key.size() + cached.data().size();
    if (auto http = dynamic_cast<const NSHTTPURLResponse*>(cached.response().get())) {
        for (const auto& [name, value] : http->headerList()) cost += name.size() + value.size();
    }
    return cost;
}


// The max-age of Cache-Control, -1 for none, 0 for no-cache.
long maxAge(const std::string& cacheControl) {
    std::string text = asciiLowercase(cacheControl);
    if (text.find("no-cache") != std::string::npos || text.find("no-store") != std::string::npos) return 0;
    auto at = text.find("max-age=");
    if (at == std::string::npos) return -1;
    // Skips the 8 characters of "max-age=", so "public, max-age=300" gives 300. A value that does
    // not start with a digit, such as a quoted one, counts as 0 and so as stale.
    const char* digits = text.c_str() + at + 8;
    if (*digits < '0' || *digits > '9') return 0;
    return std::strtol(digits, nullptr, 10);
}

}  // namespace

NSCachedURLResponse::NSCachedURLResponse(std::shared_ptr<NSURLResponse> response, Data data,
                                         NSURLCacheStoragePolicy storagePolicy)
    : response_(std::move(response)), data_(std::move(data)), storagePolicy_(storagePolicy) {}

std::shared_ptr<NSURLCache> NSURLCache::sharedURLCache() {
    return Device::require("NSURLCache::sharedURLCache").shared<NSURLCache>();
}

std::shared_ptr<NSCachedURLResponse> NSURLCache::cachedResponseForRequest(const NSURLRequest& request) const {
    auto it = entries_.find(keyFor(request));
    return it == entries_.end() ? nullptr : it->second.cached;
}

void NSURLCache::storeCachedResponse(std::shared_ptr<NSCachedURLResponse> cached, const NSURLRequest& request) {
    if (!cached || cached->storagePolicy() == NSURLCacheStoragePolicy::NotAllowed) return;
    // The old answer goes first, so its cost and its place in the order list are not counted
    // twice. It is gone even when the new body is then found too large.
    removeCachedResponseForRequest(request);
    if (cached->data().size() > capacity_ / 20) return;  // one answer may take a twentieth
    std::string key = keyFor(request);
    Device* device = Device::current();
    double now = device ? device->scheduler().wallClock() : 0;
    // The cost is kept in the entry, so that removal later subtracts exactly what was added here.
    const std::size_t cost = costOf(key, *cached);
    usage_ += cost;
    entries_[key] = Entry{std::move(cached), now, cost};
    order_.push_back(key);
    trim();
}

void NSURLCache::removeCachedResponseForRequest(const NSURLRequest& request) {
    auto it = entries_.find(keyFor(request));
    if (it == entries_.end()) return;
    usage_ -= it->second.cost;
    // Must come before the erase: it->first lives inside the map entry.
    order_.remove(it->first);
    entries_.erase(it);
}

void NSURLCache::removeAllCachedResponses() {
    entries_.clear();
    order_.clear();
    usage_ = 0;
}

void NSURLCache::setMemoryCapacity(std::size_t bytes) {
    capacity_ = bytes;
    trim();
}

void NSURLCache::trim() {
    while (usage_ > capacity_ && !order_.empty()) {
        auto it = entries_.find(order_.front());
        order_.pop_front();
        if (it == entries_.end()) continue;
        usage_ -= it->second.cost;
        entries_.erase(it);
    }
}

bool NSURLCache::isStorable(const NSURLRequest& request, const NSURLResponse& response) {
    if (request.HTTPMethod() != "GET") return false;
    auto http = dynamic_cast<const NSHTTPURLResponse*>(&response);
    if (!http || http->statusCode() != 200) return false;
    auto cacheControl = http->valueForHTTPHeaderField("Cache-Control");
    // An answer marked "no-cache" may still be stored; maxAge() then gives 0, so it is never
    // served as fresh.
    return !(cacheControl && asciiLowercase(*cacheControl).find("no-store") != std::string::npos);
}

std::shared_ptr<NSCachedURLResponse> NSURLCache::freshResponseForRequest(const NSURLRequest& request,
                                                                          double now) const {
    if (request.cachePolicy() != NSURLRequestUseProtocolCachePolicy || request.HTTPMethod() != "GET") return nullptr;
    // A request with validators of its own wants the server's verdict (304).
    if (request.valueForHTTPHeaderField("If-Modified-Since") || request.valueForHTTPHeaderField("If-None-Match")) {
        return nullptr;
    }
    auto it = entries_.find(keyFor(request));
    if (it == entries_.end()) return nullptr;
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(it->second.cached->response());
    if (!http) return nullptr;
    double age = now - it->second.storedAt;
    if (auto cacheControl = http->valueForHTTPHeaderField("Cache-Control")) {
        long seconds = maxAge(*cacheControl);
        // The comparison is strict: with max-age=60 an answer is fresh at 59 seconds and stale at
        // 60. Only a Cache-Control without a usable directive (-1) falls through to Expires.
        if (seconds >= 0) return age < static_cast<double>(seconds) ? it->second.cached : nullptr;
    }
    auto expires = http->valueForHTTPHeaderField("Expires");
    if (!expires) return nullptr;
    auto expiry = parseHTTPDate(*expires);
    if (!expiry) return nullptr;
    // Expires is judged against the server's own Date when it sent one.
    double origin = it->second.storedAt;
    if (auto dateHeader = http->valueForHTTPHeaderField("Date")) {
        if (auto date = parseHTTPDate(*dateHeader)) origin = timeIntervalSince1970(*date);
    }
    // With Date at 12:00:00 and Expires at 12:01:40 the lifetime is 100 seconds, however far the
    // device clock is from the server's. A stale entry stays stored.
    double lifetime = timeIntervalSince1970(*expiry) - origin;
    return age < lifetime ? it->second.cached : nullptr;
}
