/*
 * Keeps the SIM and radio link as per-device state that the driver changes and info objects read.
 * An info object holds a reference to its device rather than a copy of the state, so an existing
 * one sees a driver's change at its next read.
 */
#include "platform/coretelephony/CTTelephonyNetworkInfo.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/sim/Device.h"
#include "platform/sim/DeviceState.h"

namespace {
struct CellularState {
    std::optional<CTTelephonyDriver::Carrier> carrier =
        CTTelephonyDriver::Carrier{"Kivvel Mobile", "310", "260", "us"};
    std::optional<std::string> radio = CTRadioAccessTechnologyLTE;
    int infoObjectsMade = 0;
    std::string lastMadeOnQueue;
};
}  // namespace

// Each construction leaves a trace in the shared state, which the driver's two getters report.
CTTelephonyNetworkInfo::CTTelephonyNetworkInfo() : device_(Device::require("CTTelephonyNetworkInfo")) {
    auto& state = deviceState<CellularState>(device_);
    ++state.infoObjectsMade;
    DispatchQueue* queue = DispatchQueue::current();
    state.lastMadeOnQueue = queue ? queue->label() : "";
}

std::shared_ptr<CTCarrier> CTTelephonyNetworkInfo::subscriberCellularProvider() const {
    const auto& carrier = deviceState<CellularState>(device_).carrier;
    // Each call builds a new object, so a carrier obtained earlier keeps its old strings after
    // setCarrier.
    if (!carrier) return nullptr;
    return std::make_shared<CTCarrier>(carrier->name, carrier->mobileCountryCode, carrier->mobileNetworkCode,
                                       carrier->isoCountryCode);
}

std::optional<std::string> CTTelephonyNetworkInfo::currentRadioAccessTechnology() const {
    if (!device_.facts().systemVersionAtLeast(7)) return std::nullopt;
    return deviceState<CellularState>(device_).radio;
}

void CTTelephonyDriver::setCarrier(Device& device, std::optional<Carrier> carrier) {
    deviceState<CellularState>(device).carrier = std::move(carrier);
}

void CTTelephonyDriver::setRadioAccessTechnology(Device& device, std::optional<std::string> technology) {
    auto& radio = deviceState<CellularState>(device).radio;
    // Setting the current value again posts nothing, for example LTE on a new device.
    if (radio == technology) return;
    // Stored before the version test and the post, so observers can already read the new value.
    radio = std::move(technology);
    if (!device.facts().systemVersionAtLeast(7)) return;
    // Asynchronous: the setter may return before observers run. The block captures nothing, so it
    // depends on no argument's lifetime.
    device.globalQueue(DISPATCH_QUEUE_PRIORITY_DEFAULT)->async([] {
        NSNotificationCenter::defaultCenter().postNotificationName(CTRadioAccessTechnologyDidChangeNotification);
    });
}

int CTTelephonyDriver::infoObjectsMade(Device& device) { return deviceState<CellularState>(device).infoObjectsMade; }

std::string CTTelephonyDriver::lastMadeOnQueue(Device& device) {
    return deviceState<CellularState>(device).lastMadeOnQueue;
}
