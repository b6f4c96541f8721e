#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ads/foundation/GADRequestError.h"
#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIView.h"

// An ad network adapter of a test: registered under a name the test picks,
// adopting the interfaces it picks, answering each ask as scripted (one
// main-queue turn later) and writing what it is asked into a transcript
// shared by every adapter made from the same script.
struct RecordingAdapterScript {
    enum class Answer { View, Interstitial, NativeAd, Error, Silence };
    Answer answer = Answer::View;
    std::optional<NSError> error;  // for Error; none: the public no-fill error
    std::shared_ptr<GADMediatedNativeAdInterface> nativeAd;  // for NativeAd
    // Shared by every script a test gives the same transcript.
    std::shared_ptr<std::vector<std::string>> transcript = std::make_shared<std::vector<std::string>>();
    std::vector<std::weak_ptr<class RecordingAdapter>> made;  // in order of making
    std::optional<std::string> version = "1.0";               // the class's adapterVersion
    std::optional<std::string> instanceVersion;               // an instance's adapterVersion
    bool instanceVersionThrows = false;                       // ... throws instead
    std::optional<std::string> extrasClass;                    // the class's networkExtrasClass
    bool answersNetworkExtrasClass = true;
    bool classOperationsThrow = false;                        // adapterVersion and networkExtrasClass throw
    bool resizes = false;                                     // answers changeAdSizeTo:
    Array nativeAdTypes, nativeOptions;                       // the last native ask's lists
};

class RecordingAdapter : public NSObject, public GADMAdNetworkAdapterInterface {
public:
    // Which adapter interface the registered class adopts.
    enum class Kind {
        Current,    // GADMAdNetworkAdapter, asking for banners, interstitials and native ads
        NoNative,   // GADMAdNetworkAdapter, asking for banners and interstitials only
        OldOnly,    // GADMAdNetworkAdapter with neither banner nor interstitial ask
        RewardOnly, // only the reward-based video adapter interface
        None,       // a plain class
    };

    RecordingAdapter(std::string name, std::shared_ptr<RecordingAdapterScript> script,
                     std::shared_ptr<GADMAdNetworkConnectorInterface> connector)
        : name_(std::move(name)), script_(std::move(script)), connector_(std::move(connector)) {}
    std::string className() const override { return name_; }

    static void registerAs(ClassRegistry& registry, const std::string& name, Kind kind,
                           const std::shared_ptr<RecordingAdapterScript>& script) {
        ClassInfo info{name, "NSObject", {}, {}};
        if (kind == Kind::Current || kind == Kind::NoNative || kind == Kind::OldOnly)
            info.interfaces.push_back(kGADMAdNetworkAdapter);
        if (kind == Kind::RewardOnly) info.interfaces.push_back(kGADMRewardBasedVideoAdNetworkAdapter);
        if (kind == Kind::NoNative) info.instanceOperations = {kGADGetBannerWithSize, kGADGetInterstitial};
        if (kind == Kind::Current) {
            info.instanceOperations = {kGADGetBannerWithSize, kGADGetInterstitial, kGADGetNativeAdWithAdTypesOptions};
            if (script->resizes) info.instanceOperations.push_back(kGADChangeAdSizeTo);
        }
        info.classOperations[kGADAdapterVersion] = [script] {
            if (script->classOperationsThrow) throw std::runtime_error("adapter class version");
            return script->version;
        };
        if (script->answersNetworkExtrasClass)
            info.classOperations[kGADNetworkExtrasClass] = [script] {
                if (script->classOperationsThrow) throw std::runtime_error("adapter class extras");
                return script->extrasClass;
            };
        info.initialisers[kGADInitWithGADMAdNetworkConnector] =
            [name, script](const std::vector<std::shared_ptr<NSObject>>& args) -> std::shared_ptr<NSObject> {
            auto connector = args.empty() ? nullptr
                                          : std::dynamic_pointer_cast<GADMAdNetworkConnectorInterface>(args[0]);
            auto adapter = std::make_shared<RecordingAdapter>(name, script, connector);
            script->made.push_back(adapter);
            script->transcript->push_back(name + " made");
            return adapter;
        };
        registry.registerClass(std::move(info));
    }

    void getBannerWithSize(GADAdSize size) override {
        note("banner " + std::to_string(int(size.size.width)) + "x" + std::to_string(int(size.size.height)));
        answerLater();
    }
    void getInterstitial() override {
        note("interstitial");
        answerLater();
    }
    bool getNativeAdWithAdTypesOptions(const Array& adTypes, const Array& options) override {
        script_->nativeAdTypes = adTypes;
        script_->nativeOptions = options;
        note("native " + std::to_string(adTypes.size()));
        answerLater();
        return true;
    }
    void stopBeingDelegate() override {
        note("stopBeingDelegate");
        stopped_ = true;
    }
    bool isBannerAnimationOK(std::int32_t) override { return true; }
    void presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>&) override {
        note("present");
    }
    std::optional<std::string> adapterVersion() override {
        if (script_->instanceVersionThrows) throw std::runtime_error("adapter version");
        return script_->instanceVersion;
    }
    bool changeAdSizeTo(GADAdSize size) override {
        note("resize " + std::to_string(int(size.size.width)) + "x" + std::to_string(int(size.size.height)));
        return true;
    }

    // What a test makes the adapter report, as the network would.
    std::shared_ptr<GADMAdNetworkConnectorInterface> connector() const { return connector_.lock(); }
    std::shared_ptr<RecordingAdapter> me() { return self<RecordingAdapter>(); }
    void deliver() {
        auto c = connector();
        if (!c || stopped_) return;
        switch (script_->answer) {
        case RecordingAdapterScript::Answer::View:
            c->adapterDidReceiveAdView(me(), std::make_shared<UIView>(CGRectMake(0, 0, 320, 50)));
            break;
        case RecordingAdapterScript::Answer::Interstitial: c->adapterDidReceiveInterstitial(me()); break;
        case RecordingAdapterScript::Answer::NativeAd: c->adapterDidReceiveMediatedNativeAd(me(), script_->nativeAd); break;
        case RecordingAdapterScript::Answer::Error:
            c->adapterDidFailAd(me(), script_->error.value_or(GADRequestError::errorWithCode(GADRequestErrorCodeNoFill).error()));
            break;
        case RecordingAdapterScript::Answer::Silence: break;
        }
    }
    bool stopped() const { return stopped_; }

private:
    void note(const std::string& what) { script_->transcript->push_back(name_ + " " + what); }
    void answerLater() {
        std::weak_ptr<RecordingAdapter> weak = me();
        dispatch_async(dispatch_get_main_queue(), [weak] {
            if (auto adapter = weak.lock()) adapter->deliver();
        });
    }

    std::string name_;
    std::shared_ptr<RecordingAdapterScript> script_;
    std::weak_ptr<GADMAdNetworkConnectorInterface> connector_;
    bool stopped_ = false;
};
