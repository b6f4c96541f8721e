/*
 * Sends a request whose body is of no interest and reports only the response or the error. A
 * delegate object carries the completion and the last response received until the connection
 * finishes or fails, and everything is delivered on the queue the caller supplies.
 */
#include "ads/measurement/GADPingConnection.h"

#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"

namespace {

// Keeps the response and lets every byte of the body go.
class PingDelegate : public NSURLConnectionDataDelegate {
public:
    explicit PingDelegate(GADPingCompletion completion) : completion_(std::move(completion)) {}

    bool connectionDidReceiveResponse(const std::shared_ptr<NSURLConnection>&,
                                      const std::shared_ptr<NSURLResponse>& response) override {
        // Kept because the finishing and failing calls do not bring the response with them.
        response_ = response;
        return true;
    }
    bool connectionDidReceiveData(const std::shared_ptr<NSURLConnection>&, const Data&) override { return true; }
    bool connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override {
        if (completion_) completion_(response_, std::nullopt);
        return true;
    }
    bool connectionDidFailWithError(const std::shared_ptr<NSURLConnection>&, const NSError& error) override {
        // The response is null here if the failure came before one arrived.
        if (completion_) completion_(response_, error);
        return true;
    }

private:
    GADPingCompletion completion_;
    std::shared_ptr<NSURLResponse> response_;
};

}  // namespace

void GADSendPing(const std::shared_ptr<NSURLRequest>& request, std::shared_ptr<NSOperationQueue> queue,
                 GADPingCompletion completion) {
    // Without a queue nothing is sent and the completion is not called.
    if (!queue) return;
    // Created unstarted, so that the delegate queue is in place before the first callback can
    // fire.
    auto connection = NSURLConnection::create(request, std::make_shared<PingDelegate>(completion), false);
    if (!connection) {
        if (completion) {
            // A connection that cannot be made is reported through the queue too, so the
            // completion does not run inside this call.
            queue->addOperationWithBlock([completion] { completion(nullptr, URLError(NSURLErrorUnsupportedURL, nullptr)); });
        }
        return;
    }
    // Its calls, the completion among them, run on the caller's queue.
    connection->setDelegateQueue(std::move(queue));
    connection->start();
}
