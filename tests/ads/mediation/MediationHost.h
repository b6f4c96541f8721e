#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/measurement/GADSlotStatistics.h"
#include "ads/mediation/GADMAdManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/RecordingAdapter.h"
#include "tests/support/SlotHost.h"

// A banner slot whose owner is the mediation delegate of its ads (through
// the banner connector unless a test names another), recording adapters
// registered under the names a test picks, all writing one transcript, and
// the loopback server answering the ad unit with mediation responses.
class MediationHost : public SlotHost {
public:
    MediationHost() { ownAsMediationDelegate(); }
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

    // The targets of the pings that reached the path, in order.
    std::vector<std::string> pings(const std::string& path) {
        sim.runUntilIdle();
        std::vector<std::string> out;
        for (const auto& r : server.requestsTo(path)) out.push_back(r.target);
        return out;
    }
    // One query value of a target ("" when absent).
    static std::string queryValue(const std::string& target, const std::string& key) {
        const std::string needle = key + "=";
        std::size_t at = target.find('?');
        while (at != std::string::npos) {
            const std::size_t start = at + 1;
            if (target.compare(start, needle.size(), needle) == 0) {
                const std::size_t end = target.find('&', start);
                return target.substr(start + needle.size(), end == std::string::npos ? std::string::npos
                                                                                       : end - start - needle.size());
            }
            at = target.find('&', start);
        }
        return "";
    }
    bool asked(const std::string& line) {
        for (const auto& l : *adapterTranscript)
            if (l == line) return true;
        return false;
    }

    std::shared_ptr<std::vector<std::string>> adapterTranscript = std::make_shared<std::vector<std::string>>();
    std::map<std::string, std::shared_ptr<RecordingAdapterScript>> scripts;
};
