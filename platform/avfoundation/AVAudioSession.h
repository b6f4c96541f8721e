#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"

class Device;

inline const std::string AVAudioSessionPortLineOut = "LineOut";
inline const std::string AVAudioSessionPortHeadphones = "Headphones";
inline const std::string AVAudioSessionPortBluetoothA2DP = "BluetoothA2DPOutput";
inline const std::string AVAudioSessionPortBuiltInReceiver = "Receiver";
inline const std::string AVAudioSessionPortBuiltInSpeaker = "Speaker";
inline const std::string AVAudioSessionPortHDMI = "HDMIOutput";
inline const std::string AVAudioSessionPortAirPlay = "AirPlay";

inline const std::string AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline const std::string AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline const std::string AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline const std::string AVAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline const std::string AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

// One input or output of an audio route.
class AVAudioSessionPortDescription : public NSObject {
public:
    AVAudioSessionPortDescription(std::string portType, std::optional<std::string> portName)
        : portType_(std::move(portType)), portName_(std::move(portName)) {}
    std::string className() const override { return "AVAudioSessionPortDescription"; }
    const std::string& portType() const { return portType_; }
    // The name the hardware gives ("Speaker", "Kitchen Speakers"); may be missing.
    const std::optional<std::string>& portName() const { return portName_; }

private:
    std::string portType_;
    std::optional<std::string> portName_;
};

class AVAudioSessionRouteDescription : public NSObject {
public:
    explicit AVAudioSessionRouteDescription(std::vector<std::shared_ptr<AVAudioSessionPortDescription>> outputs)
        : outputs_(std::move(outputs)) {}
    std::string className() const override { return "AVAudioSessionRouteDescription"; }
    const std::vector<std::shared_ptr<AVAudioSessionPortDescription>>& outputs() const { return outputs_; }

private:
    std::vector<std::shared_ptr<AVAudioSessionPortDescription>> outputs_;
};

// The device's audio as the application sees it now; every read is live.
class AVAudioSession : public NSObject {
public:
    explicit AVAudioSession(Device& device) : device_(device) {}
    std::string className() const override { return "AVAudioSession"; }
    static std::shared_ptr<AVAudioSession> sharedInstance();

    std::shared_ptr<AVAudioSessionRouteDescription> currentRoute() const;
    // The system volume, 0 to 1.
    float outputVolume() const;
    // The application's category: solo ambient until set. A set the driver
    // made fail leaves it and fills the error.
    const std::string& category() const { return category_; }
    bool setCategory(const std::string& category, NSError* error = nullptr);

private:
    Device& device_;
    std::string category_ = AVAudioSessionCategorySoloAmbient;
};

// --- Driver ---
// What is plugged in and how loud, kept with the device across relaunches.
// A new device plays through its built-in speaker (named "Speaker") at 0.5.
class AVAudioSessionDriver {
public:
    struct Output {
        std::string portType;
        std::optional<std::string> portName;
    };
    static void setOutputs(Device& device, std::vector<Output> outputs);
    static void setOutputVolume(Device& device, float volume);
    // The next category set of the device's application fails with the error.
    static void failNextCategorySet(Device& device, NSError error);
};
