#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/Value.h"

class NSURLRequest;
class NSURLResponse;
class NSURLProtocol;

// How a protocol instance answers the load that made it. Calls may come from
// any device queue; the connection hears them as it would hear the network.
class NSURLProtocolClient {
public:
    virtual ~NSURLProtocolClient() = default;
    virtual void URLProtocolWasRedirectedToRequest(NSURLProtocol& protocol, std::shared_ptr<NSURLRequest> request,
                                                   std::shared_ptr<NSURLResponse> redirectResponse) = 0;
    virtual void URLProtocolDidReceiveResponse(NSURLProtocol& protocol, std::shared_ptr<NSURLResponse> response,
                                               NSURLCacheStoragePolicy policy) = 0;
    virtual void URLProtocolDidLoadData(NSURLProtocol& protocol, const Data& data) = 0;
    virtual void URLProtocolDidFinishLoading(NSURLProtocol& protocol) = 0;
    virtual void URLProtocolDidFailWithError(NSURLProtocol& protocol, const NSError& error) = 0;
};

// A loader for requests that do not go to the network. Classes registered in
// the process are asked about every request (redirects too), newest first;
// the first that takes it makes one instance, whose startLoading and
// stopLoading run on the process's loading queue.
class NSURLProtocol : public NSObject {
public:
    NSURLProtocol(std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSCachedURLResponse> cachedResponse,
                  std::shared_ptr<NSURLProtocolClient> client);
    std::string className() const override { return "NSURLProtocol"; }

    const std::shared_ptr<NSURLRequest>& request() const { return request_; }
    const std::shared_ptr<NSCachedURLResponse>& cachedResponse() const { return cachedResponse_; }
    const std::shared_ptr<NSURLProtocolClient>& client() const { return client_; }

    virtual void startLoading() = 0;
    virtual void stopLoading() = 0;

    // The class side, as the registry keeps it.
    struct Class {
        std::string name;
        std::function<bool(const std::shared_ptr<NSURLRequest>&)> canInitWithRequest;
        std::function<std::shared_ptr<NSURLRequest>(const std::shared_ptr<NSURLRequest>&)> canonicalRequestForRequest;
        std::function<std::shared_ptr<NSURLProtocol>(std::shared_ptr<NSURLRequest>, std::shared_ptr<NSCachedURLResponse>,
                                                     std::shared_ptr<NSURLProtocolClient>)>
            make;
    };
    // T provides static canInitWithRequest(request) and
    // canonicalRequestForRequest(request), and the three-argument constructor.
    template <class T>
    static Class classOf() {
        return Class{typeid(T).name(), [](const std::shared_ptr<NSURLRequest>& r) { return T::canInitWithRequest(r); },
                     [](const std::shared_ptr<NSURLRequest>& r) { return T::canonicalRequestForRequest(r); },
                     [](std::shared_ptr<NSURLRequest> r, std::shared_ptr<NSCachedURLResponse> c,
                        std::shared_ptr<NSURLProtocolClient> k) -> std::shared_ptr<NSURLProtocol> {
                         return std::make_shared<T>(std::move(r), std::move(c), std::move(k));
                     }};
    }
    template <class T>
    static bool registerClass() {
        return registerClass(classOf<T>());
    }
    template <class T>
    static void unregisterClass() {
        unregisterClass(typeid(T).name());
    }
    // A class registered again moves to the front.
    static bool registerClass(Class protocolClass);
    static void unregisterClass(const std::string& name);
    // The class that takes the request, newest first; nullopt: the network.
    static std::optional<Class> classForRequest(const std::shared_ptr<NSURLRequest>& request);
    // The process's loading queue, on which protocol instances run.
    static dispatch_queue_t loadingQueue();

    // Default class answers.
    static std::shared_ptr<NSURLRequest> canonicalRequestForRequest(const std::shared_ptr<NSURLRequest>& r) {
        return r;
    }

private:
    std::shared_ptr<NSURLRequest> request_;
    std::shared_ptr<NSCachedURLResponse> cachedResponse_;
    std::shared_ptr<NSURLProtocolClient> client_;
};
