#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ads/measurement/GADSlotStatistics.h"
#include "ads/mediation/GADMAdManager.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLProtocol.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/RecordingAdapter.h"
#include "tests/support/SlotHost.h"
#include "tools/adserver/AdServer.h"

// A banner slot whose owner is the mediation delegate of its ads (through
// the banner connector unless a test names another), recording adapters
// registered under the names a test picks, all writing one transcript, and
// the loopback server answering the ad unit with mediation responses.
class MediationHost : public SlotHost {
public:
    MediationHost() {
        ownAsMediationDelegate();
        recordStartedLoads();
    }
    void ownAsMediationDelegate() {
        run([&] { owner->connectorClass = "GADMAdNetworkConnectorBanner"; });
    }
    // A new process that sends timing reports, with a new slot and owner.
    void relaunchReportingTimings() {
        run([&] { NSUserDefaults::standardUserDefaults()->setObject(Value(1), "/vozodo/ads/csi_reporting_probability"); });
        device.relaunch();
        sim.advance(1.0);
        setUpSlot();
        ownAsMediationDelegate();
        recordStartedLoads();
    }

    // A current adapter answering as scripted.
    std::shared_ptr<RecordingAdapterScript> adapter(
        const std::string& name, RecordingAdapterScript::Answer answer,
        const std::function<void(RecordingAdapterScript&)>& setUp = {},
        RecordingAdapter::Kind kind = RecordingAdapter::Kind::Current) {
        auto script = std::make_shared<RecordingAdapterScript>();
        script->answer = answer;
        if (setUp) setUp(*script);
        script->transcript = adapterTranscript;
        scripts[name] = script;
        run([&] { RecordingAdapter::registerAs(device.classRegistry(), name, kind, script); });
        return script;
    }
    // The first adapter made under the name (nullptr when none was).
    std::shared_ptr<RecordingAdapter> made(const std::string& name, std::size_t index = 0) {
        auto it = scripts.find(name);
        if (it == scripts.end() || it->second->made.size() <= index) return nullptr;
        return it->second->made[index].lock();
    }
    void serveMediation(const std::string& json) { serve(AdServer::mediationAd(json)); }

    // The targets of the pings to the path, in the order the library started
    // them, once all have reached the server (which sees pings sent together
    // in any order).
    std::vector<std::string> pings(const std::string& path) {
        sim.runUntilIdle();
        std::vector<std::string> started;
        for (const auto& target : *startedTargets) {
            if (target.compare(0, path.size(), path) == 0 && (target.size() == path.size() || target[path.size()] == '?'))
                started.push_back(target);
        }
        std::vector<std::string> arrived;
        for (const auto& r : server.requestsTo(path)) arrived.push_back(r.target);
        auto sortedStarted = started;
        std::sort(sortedStarted.begin(), sortedStarted.end());
        std::sort(arrived.begin(), arrived.end());
        if (sortedStarted != arrived) {
            std::string both = "pings to " + path + " started and reached the server differ; started:";
            for (const auto& t : sortedStarted) both += " " + t;
            both += "; reached:";
            for (const auto& t : arrived) both += " " + t;
            throw std::logic_error(both);
        }
        return started;
    }
    // One query value of a target ("" when absent).
    static std::string queryValue(const std::string& target, const std::string& key) {
        return AdServer::queryValue(target, key);
    }
    bool asked(const std::string& line) {
        for (const auto& l : *adapterTranscript)
            if (l == line) return true;
        return false;
    }

    std::shared_ptr<std::vector<std::string>> adapterTranscript = std::make_shared<std::vector<std::string>>();
    // The path and query of every URL load the device started, in order.
    std::shared_ptr<std::vector<std::string>> startedTargets = std::make_shared<std::vector<std::string>>();

private:
    // A protocol class asked about every load as it starts, on the main
    // queue in start order; it takes none.
    void recordStartedLoads() {
        run([&] {
            NSURLProtocol::registerClass(NSURLProtocol::Class{
                "StartedLoadsRecorder",
                [targets = startedTargets](const std::shared_ptr<NSURLRequest>& request) {
                    if (auto url = request->URL()) {
                        const std::string text = url->absoluteString();
                        const auto scheme = text.find("://");
                        const auto slash = scheme == std::string::npos ? scheme : text.find('/', scheme + 3);
                        if (slash != std::string::npos) targets->push_back(text.substr(slash));
                    }
                    return false;
                },
                nullptr,
                // Never asked: the class takes no load.
                [](std::shared_ptr<NSURLRequest>, std::shared_ptr<NSCachedURLResponse>,
                   std::shared_ptr<NSURLProtocolClient>) -> std::shared_ptr<NSURLProtocol> { return nullptr; }});
        });
    }

public:
    std::map<std::string, std::shared_ptr<RecordingAdapterScript>> scripts;
};
