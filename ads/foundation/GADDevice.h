#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class CTTelephonyNetworkInfo;
class GADNetwork;

struct GADOperatingSystemVersion {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
};

// What the library knows about the device. Static facts are read once by
// cacheStaticParameters on the main thread; facts that change later live
// under the private serial queue: stores are queued on it, getters wait on it,
// so a getter sees every store queued before it. Getters must not be called
// from that queue (the wait would deadlock).
class GADDevice : public NSObject {
public:
    GADDevice();
    ~GADDevice() override;
    std::string className() const override { return "GADDevice"; }
    // The one instance of the device's process.
    static std::shared_ptr<GADDevice> sharedInstance();

    // Main thread only, once; elsewhere or later it does nothing.
    void cacheStaticParameters();
    // Orientation, bookstores, carrier codes, the key window's size.
    void updateDynamicParameters();
    // The device part of an ad request's parameters.
    Dictionary parameters();

    // --- System version ---
    std::optional<std::string> systemVersion() const { return systemVersion_; }
    GADOperatingSystemVersion operatingSystemVersion() const { return operatingSystemVersion_; }
    bool isOSAtLeastMajorMinorPatch(int major, int minor, int patch) const;
    bool OSIsSupported() const { return isOSAtLeastMajorMinorPatch(6, 0, 0); }
    std::optional<std::string> baseSDKVersion();

    // --- Identity ---
    std::optional<std::string> deviceModel() const { return deviceModel_; }
    std::optional<std::string> deviceSubmodel();
    std::optional<std::string> locale();
    bool jailbroken();
    bool isSimulator() const { return false; }
    std::string deviceIdentifier() const;
    bool limitAdTracking() const;
    std::string limitAdTrackingString() const { return limitAdTracking() ? "1" : "0"; }

    // --- Screen and windows ---
    float mainScreenDensity() const { return mainScreenDensity_; }
    bool orientationLandscape();
    CGRect standardizedPortraitScreenBounds() const { return standardizedMainScreenPortraitBounds_; }
    CGRect standardizedOrientedScreenBounds();
    CGRect standardizedOrientedApplicationFrame();
    CGSize standardizedOrientedKeyWindowSize() const;
    CGSize standardizedPortraitKeyWindowSize();

    // --- Radio and carrier ---
    std::optional<std::string> radioAccessTechnology() const;
    void setRadioAccessTechnology(const std::optional<std::string>& technology);
    std::optional<std::string> lastKnownRadioAccessTechnology() const;
    std::optional<std::string> mobileCountryCode() const;
    void setMobileCountryCode(const std::optional<std::string>& code);
    std::optional<std::string> mobileNetworkCode() const;
    void setMobileNetworkCode(const std::optional<std::string>& code);
    void enableRadioAccessTechnologyChecking();
    void disableRadioAccessTechnologyChecking();

    // --- Capabilities ---
    bool canText() const { return canText_; }
    bool canMakePhoneCalls() const { return canMakePhoneCalls_; }
    // Each given string to whether the application may and can open it.
    Dictionary canOpenURLs(const Array& urlStrings) const;

    // --- Audio ---
    Array audioRoutePortNames() const;

    // --- User agent of the ad web views ---
    std::optional<std::string> userAgentString() const;
    void setUserAgentString(const std::optional<std::string>& userAgent);

    // The reachability watcher, watching from the device's creation.
    const std::shared_ptr<GADNetwork>& network() const { return network_; }

    // The library's temporary folder.
    std::string temporaryPathWithCreation(bool create) const;

    // --- Refresh steps ---
    void updateOrientation();
    void updateBookstores();
    void updateMobileCarrierInformation();
    void updateOrientedKeyWindowSize();
    void updateOperatingSystemVersionProperties();

    // The Info.plist copy (nullopt before the static facts are cached).
    const std::optional<Dictionary>& infoPlist() const { return infoPlist_; }

private:
    // The facts of the request parameters that can change while the process
    // runs, as read for one request.
    struct ChangingFacts {
        Array audioPorts;
        float outputVolume = 0;
        bool landscape = false;
        std::optional<std::string> radio, lastRadio, countryCode, networkCode;
        CGSize portraitKeyWindow{};
        std::uint32_t bookstores = 0;
        bool canMakePayments = false;
        float applicationVolume = 0;
        friend bool operator==(const ChangingFacts&, const ChangingFacts&) = default;
    };
    ChangingFacts changingFacts();
    Dictionary writeParameters(const ChangingFacts& facts);

    // Reads on the lock queue, waiting for earlier stores.
    template <class T>
    T readLocked(const T& variable) const;
    void storeLocked(std::function<void(GADDevice&)> store);

    dispatch_queue_t lockQueue_;
    std::shared_ptr<NSObject> radioAccessTechnologyChangeObserver_;
    int statusBarOrientation_ = 0;
    CGRect standardizedMainScreenPortraitBounds_{};
    bool userInterfaceIdiomIsPhone_ = false;
    std::uint32_t bookstores_ = 0;
    std::shared_ptr<CTTelephonyNetworkInfo> telephonyNetworkInfo_;
    std::optional<Dictionary> infoPlist_;
    bool hasCachedStaticParameters_ = false;
    CGSize standardizedOrientedKeyWindowSize_{};
    std::optional<std::string> lastKnownRadioAccessTechnology_;
    std::optional<std::string> radioAccessTechnology_;
    std::optional<std::string> mobileCountryCode_;
    std::optional<std::string> mobileNetworkCode_;
    std::optional<std::string> userAgentString_;
    std::optional<std::string> deviceModel_;
    std::optional<std::string> systemVersion_;
    std::shared_ptr<GADNetwork> network_;
    float mainScreenDensity_ = 0;
    bool canText_ = false;
    bool canMakePhoneCalls_ = false;
    GADOperatingSystemVersion operatingSystemVersion_;

    // Facts computed once per process.
    dispatch_once_t submodelOnce_;
    std::optional<std::string> submodel_;
    dispatch_once_t localeOnce_;
    std::optional<std::string> locale_;
    dispatch_once_t jailbrokenOnce_;
    bool jailbroken_ = false;
    dispatch_once_t baseSDKOnce_;
    std::optional<std::string> baseSDKVersion_;

    // The last parameters written and the facts they were written from: the
    // rest of them is fixed once the static facts are cached. Each request
    // asks, and writing them costs far more than reading the facts.
    std::mutex parametersMutex_;
    std::optional<std::pair<ChangingFacts, Dictionary>> parameters_;
    // The digest of the advertising identifier, for the identifier it was made from.
    mutable std::mutex identifierMutex_;
    mutable std::optional<std::pair<std::string, std::string>> identifierDigest_;
};
