/*
 * Simulates an ad network's reward video adapter whose behaviour is set by a script shared with
 * the test. Registration puts a factory into the class registry; the factory builds an adapter
 * around the connector it is passed and notes it in the script. Set-up and load calls are logged
 * first, then answered through a queued block that reports to the connector. Being told to stop,
 * or losing the connector, silences answers still waiting in the queue.
 */
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ads/display/GADAdReward.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/mediation/GADMRewardBasedVideoAdNetworkConnector.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIViewController.h"

// A reward-based video adapter of a test: registered under a name the test
// picks, answering its set-up and each ask for an ad as scripted (one
// main-queue turn later, or never, or by throwing inside the ask), writing
// what it is asked into the script's transcript ("<name> made",
// "set up <user>", "request", "present", "stopBeingDelegate").
struct RecordingRewardAdapterScript {
    // Succeed and Fail are delivered later through a queue, Silence delivers nothing, and Throw
    // raises from within the adapter's own method.
    enum class Answer { Succeed, Fail, Silence, Throw };
    Answer setUp = Answer::Succeed;
    Answer load = Answer::Succeed;
    // Used up from the front, one per request: with {Fail} here and load at Succeed, the first
    // request fails and later ones succeed. Set-up does not draw from this list.
    std::vector<Answer> nextLoads;  // answers to the next asks, in order; then `load`
    bool answersFromBackground = false;  // answers on a global queue, as some networks' SDKs do
    bool opensInsidePresent = false;     // reports its open before its present call returns
    bool presentsScreen = false;         // presents a screen of its own over the root it is given
    bool throwsOnPresent = false;        // its present call throws (after whatever else it does)
    // Held by pointer, so scripts given the same vector write one common, ordered transcript.
    std::shared_ptr<std::vector<std::string>> transcript = std::make_shared<std::vector<std::string>>();
    // Weak, so this list does not keep adapters alive and a test can check that one was released.
    // Lock an entry before use.
    std::vector<std::weak_ptr<class RecordingRewardAdapter>> made;
};

class RecordingRewardAdapter : public NSObject, public GADMRewardBasedVideoAdNetworkAdapter {
public:
    RecordingRewardAdapter(std::string name, std::shared_ptr<RecordingRewardAdapterScript> script,
                           const std::shared_ptr<GADMRewardBasedVideoAdNetworkConnectorInterface>& connector)
        : name_(std::move(name)), script_(std::move(script)), connector_(connector) {}
    std::string className() const override { return name_; }

    // `rewardInitialiser`: the class has initWithRewardBasedVideoAdNetworkConnector:,
    // else only initWithGADMAdNetworkConnector:.
    static void registerAs(ClassRegistry& registry, const std::string& name,
                           const std::shared_ptr<RecordingRewardAdapterScript>& script, bool rewardInitialiser = true) {
        ClassInfo info{name, "NSObject", {}, {}};
        info.interfaces = {kGADMRewardBasedVideoAdNetworkAdapter};
        info.classOperations[kGADAdapterVersion] = [] { return std::optional<std::string>("1.0"); };
        // Only one of the two initialisers is registered, so a lookup of the other finds nothing
        // in this class's entry.
        info.initialisers[rewardInitialiser ? kGADInitWithRewardBasedVideoAdNetworkConnector
                                            : kGADInitWithGADMAdNetworkConnector] =
            [name, script](const std::vector<std::shared_ptr<NSObject>>& args) -> std::shared_ptr<NSObject> {
            // With no arguments, or a first argument of another type, the connector is null. The
            // adapter is still made and logged, but its answers have nowhere to go.
            auto connector = args.empty() ? nullptr
                                          : std::dynamic_pointer_cast<GADMRewardBasedVideoAdNetworkConnectorInterface>(args[0]);
            auto adapter = std::make_shared<RecordingRewardAdapter>(name, script, connector);
            // The factory captures the script by shared pointer, so adapters made under this name
            // all share its settings and its queue of next answers.
            script->made.push_back(adapter);
            script->transcript->push_back(name + " made");
            return adapter;
        };
        registry.registerClass(std::move(info));
    }

    void setUpWithUserID(const std::optional<std::string>& userID) override {
        note("set up " + userID.value_or("(none)"));
        answerLater(script_->setUp, true);
    }
    void requestRewardBasedVideoAd() override {
        using Answer = RecordingRewardAdapterScript::Answer;
        note("request");
        Answer answer = script_->load;
        if (!script_->nextLoads.empty()) {
            answer = script_->nextLoads.front();
            // Removed before answering, so a scripted Throw is used up as well and the next
            // request moves on to the following entry.
            script_->nextLoads.erase(script_->nextLoads.begin());
        }
        answerLater(answer, false);
    }
    // The order is fixed: log, own screen, open report, throw. With both opensInsidePresent and
    // throwsOnPresent set, the connector hears of the open before the exception reaches the
    // caller.
    void presentRewardBasedVideoAdWithRootViewController(const std::shared_ptr<UIViewController>& root) override {
        note("present");
        if (script_->presentsScreen && root) root->presentViewController(std::make_shared<UIViewController>(), false);
        if (script_->opensInsidePresent)
            if (auto c = connector()) c->adapterDidOpenRewardBasedVideoAd(me());
        if (script_->throwsOnPresent) throw std::runtime_error(name_ + " broke");
    }
    void stopBeingDelegate() override {
        note("stopBeingDelegate");
        // Read when a queued answer runs, not when it is queued, so an answer already under way is
        // dropped too.
        stopped_ = true;
    }

    std::shared_ptr<GADMRewardBasedVideoAdNetworkConnectorInterface> connector() const { return connector_.lock(); }
    std::shared_ptr<RecordingRewardAdapter> me() { return self<RecordingRewardAdapter>(); }
    bool stopped() const { return stopped_; }

private:
    void note(const std::string& what) { script_->transcript->push_back(name_ + " " + what); }
    using Answer = RecordingRewardAdapterScript::Answer;
    // Serves both set-up and load; the flag chooses which pair of connector callbacks is used.
    // Silence and Throw are settled here at once, so only Succeed and Fail reach the block.
    void answerLater(Answer answer, bool setUp) {
        if (answer == RecordingRewardAdapterScript::Answer::Silence) return;
        if (answer == RecordingRewardAdapterScript::Answer::Throw) throw std::runtime_error(name_ + " broke");
        // A weak capture keeps the pending block from prolonging the adapter's life: if the
        // adapter is released first, nothing is reported.
        std::weak_ptr<RecordingRewardAdapter> weak = me();
        auto queue = script_->answersFromBackground ? dispatch_get_global_queue(0) : dispatch_get_main_queue();
        dispatch_async(queue, [weak, answer, setUp] {
            auto adapter = weak.lock();
            auto c = adapter ? adapter->connector() : nullptr;
            if (!c || adapter->stopped_) return;
            const bool ok = answer == RecordingRewardAdapterScript::Answer::Succeed;
            // Every scripted failure, of set-up or of load, carries this same no-fill error. It is
            // built on success too, but then not used.
            const NSError error = GADRequestError::errorWithCode(GADRequestErrorCodeNoFill).error();
            if (setUp && ok) c->adapterDidSetUpRewardBasedVideoAd(adapter);
            if (setUp && !ok) c->adapterDidFailToSetUpRewardBasedVideoAdWithError(adapter, error);
            if (!setUp && ok) c->adapterDidReceiveRewardBasedVideoAd(adapter);
            if (!setUp && !ok) c->adapterDidFailToLoadRewardBasedVideoAdWithError(adapter, error);
        });
    }

    std::string name_;
    std::shared_ptr<RecordingRewardAdapterScript> script_;
    // Weak, so the adapter never keeps its connector alive; connector() returns null once it is
    // gone.
    std::weak_ptr<GADMRewardBasedVideoAdNetworkConnectorInterface> connector_;
    bool stopped_ = false;
};
