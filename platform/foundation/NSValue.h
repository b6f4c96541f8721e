#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

// A boxed C value: its type encoding and its bytes. Pointers have their own
// factory; a struct is boxed by its owner under its own type encoding.
class NSValue : public NSObject {
public:
    NSValue(std::string objCType, std::vector<std::uint8_t> bytes)
        : objCType_(std::move(objCType)), bytes_(std::move(bytes)) {}
    std::string className() const override { return "NSValue"; }
    // "<address>" for a pointer, in hexadecimal.
    std::string description() const override;

    static std::shared_ptr<NSValue> valueWithPointer(const void* pointer);
    // The boxed pointer; nullptr when the box holds something else.
    const void* pointerValue() const;
    const std::string& objCType() const { return objCType_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    // Same type and same bytes.
    bool isEqualToValue(const NSValue& other) const;
    friend bool operator==(const NSValue& a, const NSValue& b) { return a.isEqualToValue(b); }
    // A pointer box hashes to the address.
    std::size_t hash() const;

private:
    std::string objCType_;
    std::vector<std::uint8_t> bytes_;
};
