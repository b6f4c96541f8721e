// Arbitrary bytes as visible text into a content record, under odd settings
// taken from the first bytes: fingerprints must come out without a crash or a
// hang, and the record must stay within its shingle bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/measurement/GADCharacterSets.h"
#include "ads/measurement/GADContent.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"

namespace {

const char* const kSettingValues[] = {"0", "1", "2", "6", "-1", "4294967295", "99999999999", "nan", "1e3", "abc", ""};
const char* const kRanges[] = {"[[0, 1114112]]", "[[55296, 2048]]", "[[48, 10]]", "[]", "[[1]]", "[[-5, 1e300]]"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 4) return 0;
    Simulator sim;
    Device& device = sim.addDevice();
    device.run([&] {
        auto defaults = NSUserDefaults::standardUserDefaults();
        constexpr std::size_t values = sizeof kSettingValues / sizeof *kSettingValues;
        defaults->setObject(Value(kSettingValues[bytes[0] % values]), "/vozodo/ads/shingle_length");
        defaults->setObject(Value(kSettingValues[bytes[1] % values]), "/vozodo/ads/maximum_shingle_count");
        defaults->setObject(Value(kSettingValues[bytes[2] % values]), "/vozodo/ads/minimum_paragraph_length");
        // Rebuilding the character classes costs milliseconds: one input in sixteen does it.
        if ((bytes[3] & 0x0F) == 1) {
            defaults->setObject(Value(kRanges[(bytes[3] >> 4) % (sizeof kRanges / sizeof *kRanges)]),
                                "/vozodo/ads/space_delimited_unicode_range");
            GADCharacterSets::sharedInstance()->updateCharacterSets();
        }
        GADContent content(bytes[3]);
        std::string text(reinterpret_cast<const char*>(bytes) + 4, size - 4);
        content.updateContentWithText(text);
        content.updateContentWithText(text.substr(text.size() / 2));
        if (content.shingleCount() > content.maximumShingleCount()) __builtin_trap();
        if (content.fingerprint().size() % 4) __builtin_trap();
    });
    return 0;
}
