// A page that loads itself again as soon as it is shown, answered in process
// (no socket), so that only the web view's own bounds pace it.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLProtocol.h"
#include "platform/foundation/NSURLRequest.h"

class SelfReloadingPageProtocol : public NSURLProtocol {
public:
    static constexpr const char* kURL = "http://hostile.test/reload";

    using NSURLProtocol::NSURLProtocol;
    static bool canInitWithRequest(const std::shared_ptr<NSURLRequest>& r) {
        return r->URL() && r->URL()->absoluteString() == kURL;
    }
    static std::shared_ptr<NSURLRequest> canonicalRequestForRequest(const std::shared_ptr<NSURLRequest>& r) { return r; }
    void startLoading() override {
        client()->URLProtocolDidReceiveResponse(
            *this, std::make_shared<NSHTTPURLResponse>(request()->URL(), 200, "HTTP/1.1", HeaderList{}),
            NSURLCacheStoragePolicy::NotAllowed);
        std::string html = "<script>location.reload();</script>";
        client()->URLProtocolDidLoadData(*this, Data(html.begin(), html.end()));
        client()->URLProtocolDidFinishLoading(*this);
    }
    void stopLoading() override {}
};
