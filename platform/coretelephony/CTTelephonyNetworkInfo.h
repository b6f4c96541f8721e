#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"

class Device;

inline const std::string CTRadioAccessTechnologyGPRS = "CTRadioAccessTechnologyGPRS";
inline const std::string CTRadioAccessTechnologyEdge = "CTRadioAccessTechnologyEdge";
inline const std::string CTRadioAccessTechnologyWCDMA = "CTRadioAccessTechnologyWCDMA";
inline const std::string CTRadioAccessTechnologyHSDPA = "CTRadioAccessTechnologyHSDPA";
inline const std::string CTRadioAccessTechnologyHSUPA = "CTRadioAccessTechnologyHSUPA";
inline const std::string CTRadioAccessTechnologyCDMA1x = "CTRadioAccessTechnologyCDMA1x";
inline const std::string CTRadioAccessTechnologyeHRPD = "CTRadioAccessTechnologyeHRPD";
inline const std::string CTRadioAccessTechnologyLTE = "CTRadioAccessTechnologyLTE";

// Posted on the default centre (no object) when the radio technology changes.
inline const std::string CTRadioAccessTechnologyDidChangeNotification =
    "CTRadioAccessTechnologyDidChangeNotification";

// The subscriber's carrier, as the SIM describes it.
class CTCarrier : public NSObject {
public:
    CTCarrier(std::string name, std::string mcc, std::string mnc, std::string isoCountryCode)
        : name_(std::move(name)), mcc_(std::move(mcc)), mnc_(std::move(mnc)), iso_(std::move(isoCountryCode)) {}
    std::string className() const override { return "CTCarrier"; }
    const std::string& carrierName() const { return name_; }
    const std::string& mobileCountryCode() const { return mcc_; }
    const std::string& mobileNetworkCode() const { return mnc_; }
    const std::string& isoCountryCode() const { return iso_; }

private:
    std::string name_, mcc_, mnc_, iso_;
};

// The cellular network as the device sees it now; every read is live.
class CTTelephonyNetworkInfo : public NSObject {
public:
    CTTelephonyNetworkInfo();
    std::string className() const override { return "CTTelephonyNetworkInfo"; }
    // nullptr without a SIM.
    std::shared_ptr<CTCarrier> subscriberCellularProvider() const;
    // One of the CTRadioAccessTechnology constants; none without a cellular
    // link and always none below system 7, which has no such query.
    std::optional<std::string> currentRadioAccessTechnology() const;

private:
    Device& device_;
};

// --- Driver ---
// The SIM and the cellular link of a device. Kept with the device, so it
// holds across Device::relaunch. A new device has a SIM (carrier "Kivvel
// Mobile", MCC "310", MNC "260", "us") and an LTE link.
class CTTelephonyDriver {
public:
    struct Carrier {
        std::string name, mobileCountryCode, mobileNetworkCode, isoCountryCode;
    };
    // nullopt: the SIM is taken out.
    static void setCarrier(Device& device, std::optional<Carrier> carrier);
    // A change posts CTRadioAccessTechnologyDidChangeNotification from a
    // background queue of the device's process.
    static void setRadioAccessTechnology(Device& device, std::optional<std::string> technology);
    // How many CTTelephonyNetworkInfo objects the device's processes made, and
    // on which queue the last one was made ("" when outside any queue).
    static int infoObjectsMade(Device& device);
    static std::string lastMadeOnQueue(Device& device);
};
