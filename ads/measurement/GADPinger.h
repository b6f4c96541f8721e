#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"

class GADScheduler;
class NSURL;

inline constexpr const char* kGADPingerRetryGroupKeysKey = "/vozodo/ads/retry_group_keys";
inline constexpr const char* kGADPingerRetryCountKey = "/vozodo/ads/retry_count";
inline constexpr const char* kGADPingerMaximumRetryURLCountKey = "/vozodo/ads/maximum_retry_url_count";
inline constexpr const char* kGADPingerURLTimeToLiveKey = "/vozodo/ads/url_time_to_live";
inline constexpr const char* kGADPingerPingIntervalKey = "/vozodo/ads/ping_interval";
inline constexpr const char* kGADPingerFirstPingIntervalKey = "/vozodo/ads/first_ping_interval";

// The library's fire-and-forget HTTP pings. Reports that must survive a
// failed request or the end of the process are kept as retry groups in the
// user defaults and sent again by a repeating retry pass. Everything that
// touches the pings in flight, the scheduler or the store runs on lockQueue.
class GADPinger : public NSObject {
public:
    GADPinger();
    std::string className() const override { return "GADPinger"; }
    static std::shared_ptr<GADPinger> sharedInstance();

    // The block gets success (a 2xx answer) on the queue; nothing is reported
    // without both.
    void pingURLString(const std::string& urlString, const dispatch_queue_t& queue,
                       std::function<void(bool)> completionBlock);
    void pingWithRetryGroupKey(const std::optional<std::string>& groupKey, const std::shared_ptr<NSURL>& url,
                               const std::optional<std::string>& retryURLString);
    // Any thread; the entry is stored before the call returns.
    void storeRetryURLString(const std::optional<std::string>& retryURLString,
                             const std::optional<std::string>& groupKey);
    void removeRetryURLString(const std::optional<std::string>& retryURLString,
                              const std::optional<std::string>& groupKey);
    // One retry pass; on lockQueue.
    void pingRetryURLs();
    void start();

    long maximumRetryURLCount() const { return maximumRetryURLCount_; }
    long URLRetryCount() const { return URLRetryCount_; }
    const dispatch_queue_t& lockQueue() const { return lockQueue_; }

private:
    // Runs the work on lockQueue now: inline when already there, else waiting.
    void onLockQueue(const std::function<void()>& work);
    void store(const std::string& retryURLString, const std::string& groupKey);
    void remove(const std::string& retryURLString, const std::string& groupKey);

    dispatch_queue_t lockQueue_;
    std::shared_ptr<GADScheduler> scheduler_;
    long maximumRetryURLCount_;
    long URLRetryCount_;
    std::set<std::string> pingedURLs_;
};
