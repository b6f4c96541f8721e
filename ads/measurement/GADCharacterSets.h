#pragma once

#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSObject.h"

// The built-in set of characters that are tokens on their own: the
// ideographic, kana and hangul blocks.
NSCharacterSet GADDefaultCharacterDelimitedSet();

// A range setting's JSON text ([[start, length], ...] in code points) as a
// set; nullopt when the text is not such a list. Ranges are clipped to the
// Unicode code space; a number beyond 2^53 or not finite invalidates the list.
std::optional<NSCharacterSet> GADCharacterSetFromUnicodeRanges(std::string_view json);

// Membership of single UTF-16 code units, as the tokenizer tests them: one
// bit per unit, built once per set so that a lookup costs no search.
class GADCodeUnitClass {
public:
    explicit GADCodeUnitClass(const NSCharacterSet& set);
    bool contains(char16_t unit) const { return bits_[unit]; }

private:
    std::bitset<0x10000> bits_;
};

// The two character classes that drive tokenization of visible text, which
// the server may replace through two settings. Reads are synchronous on the
// lock queue and rebuilds asynchronous, so a reader sees either the old or
// the new sets, never half of an update.
class GADCharacterSets : public NSObject {
public:
    static std::shared_ptr<GADCharacterSets> sharedInstance();
    GADCharacterSets();
    std::string className() const override { return "GADCharacterSets"; }

    NSCharacterSet characterDelimitedSet();
    NSCharacterSet spaceDelimitedSet();
    // The same two sets as code-unit tables (shared, immutable).
    struct UnitClasses {
        std::shared_ptr<const GADCodeUnitClass> characterDelimited;
        std::shared_ptr<const GADCodeUnitClass> spaceDelimited;
    };
    UnitClasses unitClasses();

    // Re-reads both settings; an absent one leaves its set as it is, an
    // invalid one falls back to the default (the stored value stays).
    void updateCharacterSets();

private:
    struct Sets {
        std::optional<NSCharacterSet> set;
        std::shared_ptr<const GADCodeUnitClass> units;
    };
    static void replace(Sets& sets, const std::optional<std::string>& setting, const NSCharacterSet& fallback);

    dispatch_queue_t lockQueue_;
    Sets characterDelimited_;
    Sets spaceDelimited_;
};
