#include "ads/display/GADAdReward.h"

#include <charconv>
#include <cmath>

namespace {

// The decimal of a number's exact value as text: integers digit for digit,
// doubles by their shortest round-trip text. Nothing for a value an exact
// decimal cannot hold (not finite, past its 38 digits or its powers of ten).
std::shared_ptr<NSDecimalNumber> rewardDecimalFromNumber(const Value& number) {
    if (number.isBool()) return NSDecimalNumber::decimalNumberWithString(number.doubleValue() != 0 ? "1" : "0");
    if (number.isInteger()) {
        return NSDecimalNumber::decimalNumberWithString(number.description());
    }
    const double d = number.doubleValue();
    if (!std::isfinite(d)) return nullptr;
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, d);
    if (end.ec != std::errc()) return nullptr;
    return NSDecimalNumber::decimalNumberWithString(std::string_view(text, static_cast<std::size_t>(end.ptr - text)));
}

}  // namespace

std::shared_ptr<GADAdReward> GADAdReward::initWithRewardTypeRewardAmount(const std::optional<std::string>& type,
                                                                         const std::shared_ptr<NSDecimalNumber>& amount) {
    if (!type || !amount) return nullptr;
    return std::make_shared<GADAdReward>(*type, amount);
}

std::shared_ptr<GADAdReward> GADAdReward::initWithRewardDictionary(const Value& dictionary) {
    const Dictionary* d = dictionary.dictionary();
    if (!d) return nullptr;
    std::optional<std::string> type;
    std::shared_ptr<NSDecimalNumber> amount;
    if (auto t = d->find("rb_type"); t != d->end() && t->second.string()) type = *t->second.string();
    if (auto a = d->find("rb_amount"); a != d->end() && a->second.isNumber()) amount = rewardDecimalFromNumber(a->second);
    return initWithRewardTypeRewardAmount(type, amount);
}
