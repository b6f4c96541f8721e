#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/NSError.h"

class NSOperationQueue;
class NSURLRequest;
class NSURLResponse;

// Sends a request whose answer counts only by its status (pings, reports):
// the body is dropped as it arrives, however long the server makes it, so a
// ping never gathers an answer in memory. The completion, when given, runs on
// the queue once the load ends, with the response (nullptr without one) and
// the error of a failed load.
using GADPingCompletion = std::function<void(std::shared_ptr<NSURLResponse>, std::optional<NSError>)>;
void GADSendPing(const std::shared_ptr<NSURLRequest>& request, std::shared_ptr<NSOperationQueue> queue,
                 GADPingCompletion completion);
