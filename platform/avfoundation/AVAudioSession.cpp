/*
 * Answers an application's questions about audio output from simulated hardware that a driver can
 * change. Outputs, volume and a pending category failure live in the device's state, while the
 * chosen category lives in the session object. The session looks the hardware up on each call, so
 * a driver change shows at the next read.
 */
#include "platform/avfoundation/AVAudioSession.h"

#include <algorithm>

#include "platform/sim/Device.h"
#include "platform/sim/DeviceState.h"

namespace {
struct AudioHardware {
    std::vector<AVAudioSessionDriver::Output> outputs{{AVAudioSessionPortBuiltInSpeaker, "Speaker"}};
    float volume = 0.5f;
    std::optional<NSError> nextCategoryFailure;
};
}  // namespace

std::shared_ptr<AVAudioSession> AVAudioSession::sharedInstance() {
    Device& d = Device::require("AVAudioSession");
    return d.shared<AVAudioSession>([&d] { return std::make_shared<AVAudioSession>(d); });
}

std::shared_ptr<AVAudioSessionRouteDescription> AVAudioSession::currentRoute() const {
    // Builds a new description per call, so a route obtained earlier keeps its old outputs after
    // setOutputs. An empty output list gives a route without ports.
    std::vector<std::shared_ptr<AVAudioSessionPortDescription>> ports;
    for (const auto& output : deviceState<AudioHardware>(device_).outputs) {
        ports.push_back(std::make_shared<AVAudioSessionPortDescription>(output.portType, output.portName));
    }
    return std::make_shared<AVAudioSessionRouteDescription>(std::move(ports));
}

float AVAudioSession::outputVolume() const { return deviceState<AudioHardware>(device_).volume; }

void AVAudioSessionDriver::setOutputs(Device& device, std::vector<Output> outputs) {
    deviceState<AudioHardware>(device).outputs = std::move(outputs);
}

void AVAudioSessionDriver::setOutputVolume(Device& device, float volume) {
    deviceState<AudioHardware>(device).volume = std::clamp(volume, 0.0f, 1.0f);
}

bool AVAudioSession::setCategory(const std::string& category, NSError* error) {
    // Held by reference so that the reset clears the device's own copy. The failure is used up by
    // one call, even when the caller passes no error pointer.
    auto& failure = deviceState<AudioHardware>(device_).nextCategoryFailure;
    if (failure) {
        if (error) *error = *failure;
        failure.reset();
        return false;
    }
    category_ = category;
    return true;
}

void AVAudioSessionDriver::failNextCategorySet(Device& device, NSError error) {
    deviceState<AudioHardware>(device).nextCategoryFailure = std::move(error);
}
