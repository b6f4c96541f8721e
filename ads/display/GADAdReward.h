#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSDecimalNumber.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// What the user earned by watching an ad: a type and an exact decimal
// amount, both always present. The initialisers give nothing unless both
// are there and usable.
class GADAdReward : public NSObject {
public:
    // Nothing without a type or an amount; the amount is kept as given
    // (decimal numbers are immutable, so sharing it is a copy).
    static std::shared_ptr<GADAdReward> initWithRewardTypeRewardAmount(const std::optional<std::string>& type,
                                                                       const std::shared_ptr<NSDecimalNumber>& amount);
    // A reward of a mediation configuration: "rb_type" a string, "rb_amount"
    // a number that an exact decimal can hold. Anything else, or a value
    // that is not a dictionary at all, gives nothing.
    static std::shared_ptr<GADAdReward> initWithRewardDictionary(const Value& dictionary);
    // No reward: there is neither type nor amount.
    static std::shared_ptr<GADAdReward> init() { return initWithRewardDictionary(Value()); }

    GADAdReward(std::string type, std::shared_ptr<NSDecimalNumber> amount)
        : type_(std::move(type)), amount_(std::move(amount)) {}
    std::string className() const override { return "GADAdReward"; }
    std::string description() const override { return type_ + " " + amount_->stringValue(); }
    const std::string& type() const { return type_; }
    const std::shared_ptr<NSDecimalNumber>& amount() const { return amount_; }

private:
    std::string type_;
    std::shared_ptr<NSDecimalNumber> amount_;
};
