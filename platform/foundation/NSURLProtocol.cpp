/*
 * Keeps the list of URL protocol classes and picks the one that takes a request. Registration,
 * removal and lookup all reach the same list through registry(), which also holds the serial queue
 * handed out by loadingQueue(). A lookup only chooses a class; making the instance is left to the
 * caller.
 */
#include "platform/foundation/NSURLProtocol.h"

#include <algorithm>

#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/Device.h"

namespace {

// The protocol classes and the loading queue of one app process.
struct ProtocolRegistry {
    std::vector<NSURLProtocol::Class> classes;  // newest first
    dispatch_queue_t queue;
};

ProtocolRegistry& registry() {
    Device& device = Device::require("NSURLProtocol");
    return *device.shared<ProtocolRegistry>([&device] {
        auto r = std::make_shared<ProtocolRegistry>();
        r->queue = device.makeQueue("com.apple.NSURLConnectionLoader", DispatchQueue::Kind::Serial);
        return r;
    });
}

}  // namespace

NSURLProtocol::NSURLProtocol(std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSCachedURLResponse> cachedResponse,
                             std::shared_ptr<NSURLProtocolClient> client)
    : request_(std::move(request)), cachedResponse_(std::move(cachedResponse)), client_(std::move(client)) {}

bool NSURLProtocol::registerClass(Class protocolClass) {
    // classForRequest calls canInitWithRequest unchecked, and an empty std::function throws when
    // called. canonicalRequestForRequest is not tested here, so a class can be registered without
    // it.
    if (!protocolClass.canInitWithRequest || !protocolClass.make) return false;
    auto& classes = registry().classes;
    // Erasing first keeps each name unique: with [B, A], registering A again gives [A, B].
    std::erase_if(classes, [&](const Class& c) { return c.name == protocolClass.name; });
    classes.insert(classes.begin(), std::move(protocolClass));
    return true;
}

void NSURLProtocol::unregisterClass(const std::string& name) {
    std::erase_if(registry().classes, [&](const Class& c) { return c.name == name; });
}

std::optional<NSURLProtocol::Class> NSURLProtocol::classForRequest(const std::shared_ptr<NSURLRequest>& request) {
    if (!request) return std::nullopt;
    // A copy: a class may register or unregister others while it is asked.
    auto classes = registry().classes;
    for (const auto& c : classes) {
        // Returned by value, so the result outlives both the local copy and a later
        // unregistration.
        if (c.canInitWithRequest(request)) return c;
    }
    return std::nullopt;
}

dispatch_queue_t NSURLProtocol::loadingQueue() { return registry().queue; }
