// Arbitrary JSON response dictionaries into the three ad classes, and the
// header values the fetcher hands the model (size string, orientation,
// auto-click protection and swipe settings), on a device of system 7.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ads/display/GADAutoClickProtection.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADGeometry.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/loading/GADAd.h"
#include "platform/sim/Simulator.h"

namespace {
Simulator* simulator = nullptr;  // one simulated world for the whole run
Device* device = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    simulator = new Simulator();
    DeviceFacts facts;
    facts.systemVersion = "7.1";
    device = &simulator->addDevice(facts);
    device->run([] { GADDevice::sharedInstance()->cacheStaticParameters(); });
    simulator->runUntilIdle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    device->run([&] {
        if (auto json = gad_decodedJSONObjectError(text); json && json->dictionary()) {
            GADAd::initWithDictionary(*json->dictionary());
            GADBannerAd::initWithDictionary(*json->dictionary());
            GADInterstitialAd::initWithDictionary(*json->dictionary());
        }
        // The same bytes as the four header values, one per line.
        std::string_view rest(text);
        std::string lines[4];
        for (auto& line : lines) {
            const auto end = rest.find('\n');
            line = std::string(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        GADAdSizeForCGSize(GADCGSizeFromSizeString(lines[0]));
        GADOrientationMaskFromString(lines[1]);
        if (auto protection = gad_decodedJSONObjectError(lines[2])) {
            if (auto p = GADAutoClickProtection::initWithDictionary(*protection)) {
                p->reportingURLStringWithNavigationURLString(lines[3]);
            }
        }
        if (auto swipe = gad_decodedJSONObjectError(lines[3]); swipe && swipe->dictionary()) {
            GADSwipeToViewControllerConfigurations::initWithSwipeConfigurations(*swipe->dictionary());
        }
    });
    simulator->runUntilIdle();
    return 0;
}
