#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"

namespace adstest {

// What a publisher's recording delegate keeps of the callbacks it heard, in
// order: one entry each ("received", "failed <code>", ...), the errors'
// codes and texts, whether each came on the main thread; it may act inside
// one.
class RecordingPublisher {
public:
    std::vector<std::string> transcript;
    std::vector<long> errorCodes;
    std::vector<std::string> errorMessages;
    std::vector<bool> onMainThread;
    // Runs inside every callback, after it was written down.
    std::function<void()> during;

    int count(const std::string& entry) const {
        int n = 0;
        for (const auto& t : transcript) n += t == entry;
        return n;
    }
    // Loads heard to end, with an ad or an error.
    std::size_t endings() const {
        std::size_t n = 0;
        for (const auto& t : transcript) n += t == "received" || t.rfind("failed", 0) == 0;
        return n;
    }

protected:
    bool note(std::string entry) {
        transcript.push_back(std::move(entry));
        onMainThread.push_back(isMainThread());
        if (during) during();
        return true;
    }
    bool noteFailure(long code, std::string message) {
        errorCodes.push_back(code);
        errorMessages.push_back(std::move(message));
        return note("failed " + std::to_string(code));
    }
};

}  // namespace adstest
