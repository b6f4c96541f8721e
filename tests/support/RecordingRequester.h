/*
 * Plays the requesting side of the SDK-core controller. The controller's questions are answered
 * from public fields that a test fills in, and the request ID it assigns is stored and handed back
 * in later parameters. Each result is logged, and its payload is kept in a field that the next
 * result of the same kind overwrites.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ads/loading/GADAd.h"
#include "ads/loading/GADSDKCoreController.h"

// Asks the SDK-core controller for ads as a slot would and keeps an ordered
// transcript of what it hears back.
class RecordingRequester : public GADSDKCoreControllerDelegate {
public:
    explicit RecordingRequester(std::string adUnit, long adType = 1) : adUnit_(std::move(adUnit)), adType_(adType) {}

    std::vector<std::string> transcript;
    std::string requestID;
    Dictionary extraParameters;
    std::optional<Dictionary> urlParameters;
    std::shared_ptr<GADAd> ad;
    std::optional<Dictionary> headers;

    // Whether an answer (of any kind) has come.
    bool answered() const {
        // The parameters question and the ID assignment are steps on the way, not answers. The ID
        // line is matched by prefix because the ID follows it; a line such as "loadAd nil" or
        // "failedJavaScriptFile" does count.
        for (auto& t : transcript)
            if (t != "requestParameters" && t.rfind("setRequestID", 0) != 0) return true;
        return false;
    }

    // Runs once, inside the next parameters question.
    std::function<void()> whileAskedForParameters;

    std::optional<Dictionary> requestParameters() override {
        transcript.push_back("requestParameters");
        // The exchange empties the member before the hook runs, so a hook that causes another
        // question is not entered again, and it may install a successor. It runs before the copy
        // below, so its changes to the extra parameters or the request ID reach this very answer.
        if (auto hook = std::exchange(whileAskedForParameters, nullptr)) hook();
        Dictionary p = extraParameters;
        // Set after the copy, so these two keys win over the same keys in extraParameters. The
        // request ID is empty until one has been assigned.
        p["slotname"] = adUnit_;
        p["request_id"] = requestID;
        return p;
    }
    long requestedAdType() override { return adType_; }
    void setRequestID(const std::string& id) override {
        transcript.push_back("setRequestID " + id);
        requestID = id;
    }
    void loadAdURLWithParameters(const Dictionary& parameters) override {
        transcript.push_back("loadAdURL");
        urlParameters = parameters;
    }
    void loadAdHeaders(const std::shared_ptr<GADAd>& a, const std::optional<Dictionary>& h) override {
        transcript.push_back(a ? "loadAd " + a->className() : "loadAd nil");
        ad = a;
        headers = h;
    }
    void invalidJavaScriptRequest() override { transcript.push_back("invalidJavaScriptRequest"); }
    void failedJavaScriptFile() override { transcript.push_back("failedJavaScriptFile"); }
    long CSIIdentifier() override { return 7; }

private:
    std::string adUnit_;
    long adType_;
};
