/*
 * Holds the two character classes used to split text into tokens and rebuilds them from stored
 * settings. An update reads both settings on the calling thread, then parses them and builds the
 * lookup tables on the lock queue; readers copy the results out with a synchronous call on that
 * queue. Readers must therefore not be called from the lock queue itself, where they would wait
 * for themselves. Each class keeps a set and a table derived from it, and the two are replaced
 * together.
 */
#include "ads/measurement/GADCharacterSets.h"

#include <cmath>
#include <utility>
#include <vector>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Device.h"

namespace {

constexpr const char* kCharacterDelimitedKey = "/vozodo/ads/character_delimited_unicode_range";
constexpr const char* kSpaceDelimitedKey = "/vozodo/ads/space_delimited_unicode_range";
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53

// A range [start, start + length) of server-given numbers as a closed range
// within the code space; nullopt when it holds no code point.
std::optional<std::pair<char32_t, char32_t>> clippedRange(std::int64_t start, std::int64_t length) {
    // For start -5 and length 10, end is 5 and start becomes 0, giving 0 to 4. For 1114110 and 10,
    // end is cut from 1114120 to 1114112, giving 1114110 to 1114111. A zero or negative length
    // gives nothing.
    std::int64_t end = start + length;  // both within 2^53, so no overflow
    if (start < 0) start = 0;
    if (end > static_cast<std::int64_t>(kLastCodePoint) + 1) end = static_cast<std::int64_t>(kLastCodePoint) + 1;
    if (end <= start) return std::nullopt;
    return std::make_pair(static_cast<char32_t>(start), static_cast<char32_t>(end - 1));
}

std::optional<std::int64_t> rangeNumber(const Value& v) {
    constexpr auto kLimit = static_cast<std::int64_t>(kLargestExactInteger);
    switch (v.type()) {
    case Value::Type::Bool:
    case Value::Type::Int: {
        std::int64_t i = v.integerValue();
        if (i > kLimit || i < -kLimit) return std::nullopt;
        return i;
    }
    case Value::Type::UInt:
        // Compared while still unsigned, since a huge value would turn negative in the cast and
        // slip past the limit.
        if (v.unsignedIntegerValue() > static_cast<std::uint64_t>(kLimit)) return std::nullopt;
        return static_cast<std::int64_t>(v.unsignedIntegerValue());
    case Value::Type::Double: {
        double d = v.doubleValue();
        if (!std::isfinite(d) || std::fabs(d) > kLargestExactInteger) return std::nullopt;
        // Fractions are cut toward zero, so 65.9 counts as 65. The finite and size tests must come
        // first, because casting a double that does not fit the integer is undefined.
        return static_cast<std::int64_t>(d);
    }
    default:
        return std::nullopt;
    }
}

// The stored text of a range setting; any other stored type counts as an
// invalid setting (present, but decoding to no set).
std::optional<std::string> rangeSetting(const char* key) {
    Value v = NSUserDefaults::standardUserDefaults()->objectForKey(key);
    if (v.isNull()) return std::nullopt;
    if (const std::string* s = v.string()) return *s;
    return std::string();
}

}  // namespace

NSCharacterSet GADDefaultCharacterDelimitedSet() {
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {19968, 20941}, {13312, 6582}, {131072, 42711}, {13056, 256}, {63744, 512}, {194560, 544},
        {12544, 48},    {12704, 32},   {12352, 96},     {12448, 91},  {12540, 4},   {12800, 256},
        {65382, 56},    {65441, 60},   {110592, 256},   {12784, 16},  {44032, 11184}, {4352, 256},
    };
    std::vector<std::pair<char32_t, char32_t>> closed;
    // The table holds start and length while the set takes closed ranges, hence the - 1: {13056,
    // 256} becomes 13056 to 13311.
    for (auto [start, length] : kRanges) closed.emplace_back(start, start + length - 1);
    return NSCharacterSet::characterSetWithRanges(closed);
}

std::optional<NSCharacterSet> GADCharacterSetFromUnicodeRanges(std::string_view json) {
    Data bytes(json.begin(), json.end());
    std::optional<Value> parsed = NSJSONSerialization::JSONObjectWithData(bytes, NSJSONReadingFragmentsAllowed);
    // Fragments are allowed in parsing, so a bare number or string gets this far and is turned
    // away here.
    if (!parsed || !parsed->isArray()) return std::nullopt;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    for (const Value& pair : *parsed->array()) {
        // One malformed pair rejects the whole list, whereas a well-formed pair without code
        // points is merely dropped. "[[65, 3]]" gives 65 to 67, and "[]" gives an empty set rather
        // than nullopt, so it empties the class instead of restoring the default.
        if (!pair.isArray() || pair.count() != 2) return std::nullopt;
        std::optional<std::int64_t> start = rangeNumber(pair.at(0));
        std::optional<std::int64_t> length = rangeNumber(pair.at(1));
        if (!start || !length) return std::nullopt;
        if (auto r = clippedRange(*start, *length)) ranges.push_back(*r);
    }
    return NSCharacterSet::characterSetWithRanges(ranges);
}

GADCodeUnitClass::GADCodeUnitClass(const NSCharacterSet& set) {
    // The counter is wider than 16 bits because a char16_t would wrap to 0 and never end the loop.
    // Members above 0xFFFF have no bit here; a tokenizer working by code units sees such a
    // character as two surrogates, each looked up by itself.
    for (char32_t unit = 0; unit < 0x10000; ++unit) bits_[unit] = set.characterIsMember(unit);
}

std::shared_ptr<GADCharacterSets> GADCharacterSets::sharedInstance() {
    return Device::require("GADCharacterSets::sharedInstance").shared<GADCharacterSets>([] {
        auto sets = std::make_shared<GADCharacterSets>();
        // Queued before the instance is handed out, so a first reader's synchronous call waits
        // behind it and finds both tables built.
        sets->updateCharacterSets();
        return sets;
    });
}

GADCharacterSets::GADCharacterSets()
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.character-sets")) {}

NSCharacterSet GADCharacterSets::characterDelimitedSet() {
    std::optional<NSCharacterSet> set;
    dispatch_sync(lockQueue_, [&] { set = characterDelimited_.set; });
    return set ? *set : GADDefaultCharacterDelimitedSet();
}

NSCharacterSet GADCharacterSets::spaceDelimitedSet() {
    std::optional<NSCharacterSet> set;
    dispatch_sync(lockQueue_, [&] { set = spaceDelimited_.set; });
    return set ? *set : NSCharacterSet::alphanumericCharacterSet();
}

// The pointers are null until a first update has run; unlike the two set getters, this one has no
// fallback. A caller's tables stay valid through later updates, which install new ones instead of
// changing the old.
GADCharacterSets::UnitClasses GADCharacterSets::unitClasses() {
    UnitClasses classes;
    dispatch_sync(lockQueue_, [&] {
        classes.characterDelimited = characterDelimited_.units;
        classes.spaceDelimited = spaceDelimited_.units;
    });
    return classes;
}

// A valid setting replaces the set, an invalid one leaves nullopt for the fallback to fill, and an
// absent one changes nothing unless no set exists yet. Whenever the set changes the table is
// reset, so the last line rebuilds it only then. Runs on the lock queue.
void GADCharacterSets::replace(Sets& sets, const std::optional<std::string>& setting, const NSCharacterSet& fallback) {
    if (setting) {
        sets.set = GADCharacterSetFromUnicodeRanges(*setting);
        sets.units.reset();
    }
    if (!sets.set) {
        sets.set = fallback;
        sets.units.reset();
    }
    if (!sets.units) sets.units = std::make_shared<const GADCodeUnitClass>(*sets.set);
}

void GADCharacterSets::updateCharacterSets() {
    std::optional<std::string> characterSetting = rangeSetting(kCharacterDelimitedKey);
    std::optional<std::string> spaceSetting = rangeSetting(kSpaceDelimitedKey);
    std::weak_ptr<GADCharacterSets> weak = weakSelf<GADCharacterSets>();
    // Both classes change in one block, so a reader cannot get one old and one new. The weak
    // reference lets the object go while an update is still queued.
    dispatch_async(lockQueue_, [weak, characterSetting, spaceSetting] {
        auto self = weak.lock();
        if (!self) return;
        replace(self->characterDelimited_, characterSetting, GADDefaultCharacterDelimitedSet());
        replace(self->spaceDelimited_, spaceSetting, NSCharacterSet::alphanumericCharacterSet());
    });
}
