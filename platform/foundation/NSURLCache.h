#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class NSURLResponse;
class NSURLRequest;

enum class NSURLCacheStoragePolicy { Allowed = 0, AllowedInMemoryOnly = 1, NotAllowed = 2 };

// One stored answer: the response, its body and how it may be kept.
class NSCachedURLResponse : public NSObject {
public:
    NSCachedURLResponse(std::shared_ptr<NSURLResponse> response, Data data,
                        NSURLCacheStoragePolicy storagePolicy = NSURLCacheStoragePolicy::Allowed);
    std::string className() const override { return "NSCachedURLResponse"; }
    const std::shared_ptr<NSURLResponse>& response() const { return response_; }
    const Data& data() const { return data_; }
    NSURLCacheStoragePolicy storagePolicy() const { return storagePolicy_; }

private:
    std::shared_ptr<NSURLResponse> response_;
    Data data_;
    NSURLCacheStoragePolicy storagePolicy_;
};

// The process's URL cache, in memory only: GET answers by URL, the oldest
// dropped first when the capacity is passed (each counted by its body, URL
// and header fields). A stored answer is served
// without traffic while it is fresh by its own caching headers
// (Cache-Control max-age, else Expires) and the request allows it.
class NSURLCache : public NSObject {
public:
    NSURLCache() = default;
    std::string className() const override { return "NSURLCache"; }
    static std::shared_ptr<NSURLCache> sharedURLCache();

    std::shared_ptr<NSCachedURLResponse> cachedResponseForRequest(const NSURLRequest& request) const;
    void storeCachedResponse(std::shared_ptr<NSCachedURLResponse> cached, const NSURLRequest& request);
    void removeCachedResponseForRequest(const NSURLRequest& request);
    void removeAllCachedResponses();
    std::size_t memoryCapacity() const { return capacity_; }
    void setMemoryCapacity(std::size_t bytes);
    std::size_t currentMemoryUsage() const { return usage_; }

    // The stored answer when the request may be served from it now: policy
    // 0, GET, no validators of its own, and the answer still fresh at `now`
    // (Unix seconds).
    std::shared_ptr<NSCachedURLResponse> freshResponseForRequest(const NSURLRequest& request, double now) const;
    // Whether an answer may be stored at all (GET 200, no "no-store").
    static bool isStorable(const NSURLRequest& request, const NSURLResponse& response);

private:
    struct Entry {
        std::shared_ptr<NSCachedURLResponse> cached;
        double storedAt = 0;  // Unix seconds
        std::size_t cost = 0;  // counted against the capacity
    };
    void trim();
    std::size_t capacity_ = 4 * 1024 * 1024;
    std::size_t usage_ = 0;
    std::map<std::string, Entry> entries_;
    std::list<std::string> order_;  // oldest first
};
