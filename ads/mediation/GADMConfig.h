#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADAdType;

// One ad network entry of a mediation response: the network, the adapter
// class that talks to it (the first usable one of its list) and its pings.
// Built once, read afterwards.
class GADMAdNetworkConfig : public NSObject {
public:
    // nullptr with `error` filled for an entry without a usable "id"; an
    // entry with an adapter problem is returned with `error` filled too
    // (code 8).
    static std::shared_ptr<GADMAdNetworkConfig> initWithDictionary(const Dictionary& entry, NSError* error = nullptr);
    std::string className() const override { return "GADMAdNetworkConfig"; }
    std::string description() const override;

    const std::string& networkID() const { return networkID_; }
    // "pubid" of the credentials, looked up at each call.
    Value publisherID() const;
    const std::optional<Dictionary>& credentials() const { return credentials_; }
    const std::optional<Dictionary>& extras() const { return extras_; }
    const std::optional<Dictionary>& ad() const { return ad_; }
    const std::optional<Array>& adapterList() const { return adapterList_; }
    // The name of the chosen adapter class, which the class registry knows.
    const std::optional<std::string>& adapterClass() const { return adapterClass_; }
    const Value& allocationID() const { return allocationID_; }
    const std::optional<Array>& impressionURLs() const { return impressionURLs_; }
    const std::optional<Array>& clickURLs() const { return clickURLs_; }
    const std::optional<Array>& videoStartURLs() const { return videoStartURLs_; }
    const std::optional<Array>& rewardedUserURLs() const { return rewardedUserURLs_; }

private:
    void chooseAdapterClass(NSError* error);

    std::string networkID_;
    std::optional<Dictionary> credentials_, extras_, ad_;
    std::optional<Array> adapterList_;
    std::optional<std::string> adapterClass_;
    Value allocationID_;
    std::optional<Array> impressionURLs_, clickURLs_, videoStartURLs_, rewardedUserURLs_;
};

// A whole mediation response: its settings and its ad network entries in
// the order the waterfalls walk them.
class GADMConfig : public NSObject {
public:
    // nullptr with `error` filled when the document is no valid mediation
    // response (code 7, or an entry's error other than an adapter problem).
    static std::shared_ptr<GADMConfig> initWithAppKeyConfigDict(const std::optional<std::string>& appKey,
                                                                const Value& configDict, NSError* error = nullptr);
    std::string className() const override { return "GADMConfig"; }
    std::string description() const override;

    static std::shared_ptr<GADAdType> peekAdTypeFromConfig(const Value& configDict);
    static std::shared_ptr<GADAdType> adTypeFromString(const Value& name);

    bool parseConfigError(const Value& configDict, NSError* error = nullptr);
    bool parseSettingsConfigError(const Dictionary& settings, NSError* error = nullptr);

    const std::vector<std::shared_ptr<GADMAdNetworkConfig>>& adNetworkConfigs() const { return adNetworkConfigs_; }
    void setAdNetworkConfigs(std::vector<std::shared_ptr<GADMAdNetworkConfig>> configs) {
        adNetworkConfigs_ = std::move(configs);
    }
    double refreshInterval() const { return refreshInterval_; }
    // 30000 s or more means no refresh.
    void setRefreshInterval(double seconds) { refreshInterval_ = seconds >= 30000 ? 0 : seconds; }
    std::int32_t bannerAnimationType() const { return bannerAnimationType_; }
    // No network is waited for longer than the slot waits for the server's
    // answer: a load whose network never answers must still end.
    static constexpr double kMaxAdNetworkTimeout = 60.0;
    double adNetworkTimeout() const { return adNetworkTimeout_; }
    void setAdNetworkTimeout(double seconds) { adNetworkTimeout_ = std::min(seconds, kMaxAdNetworkTimeout); }
    const std::optional<Array>& impressionURLs() const { return impressionURLs_; }
    void setImpressionURLs(std::optional<Array> urls) { impressionURLs_ = std::move(urls); }
    const std::optional<Array>& clickURLs() const { return clickURLs_; }
    void setClickURLs(std::optional<Array> urls) { clickURLs_ = std::move(urls); }
    const std::optional<Array>& noFillURLs() const { return noFillURLs_; }
    void setNoFillURLs(std::optional<Array> urls) { noFillURLs_ = std::move(urls); }
    // Stored as the response gave it, whatever its kind.
    const Value& qdata() const { return qdata_; }
    void setQdata(Value qdata) { qdata_ = std::move(qdata); }
    const std::shared_ptr<GADAdType>& adType() const { return adType_; }
    void setAdType(std::shared_ptr<GADAdType> type) { adType_ = std::move(type); }
    const std::optional<std::string>& appKey() const { return appKey_; }
    void setAppKey(std::optional<std::string> key) { appKey_ = std::move(key); }
    const std::optional<Array>& rewards() const { return rewards_; }
    void setRewards(std::optional<Array> rewards) { rewards_ = std::move(rewards); }

    GADMConfig();

private:
    std::vector<std::shared_ptr<GADMAdNetworkConfig>> adNetworkConfigs_;
    double refreshInterval_ = 0;
    std::int32_t bannerAnimationType_ = 8;
    double adNetworkTimeout_ = 10.0;
    std::optional<Array> impressionURLs_, clickURLs_, noFillURLs_;
    Value qdata_;
    std::shared_ptr<GADAdType> adType_;
    std::optional<std::string> appKey_;
    std::optional<Array> rewards_;
};
