#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/NSObject.h"

// A universally unique identifier: 16 bytes, written as the platform writes
// it ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", upper-case hex).
class NSUUID : public NSObject {
public:
    using Bytes = std::array<std::uint8_t, 16>;
    // A new random (version 4) identifier.
    NSUUID();
    explicit NSUUID(const Bytes& bytes) : bytes_(bytes) {}
    std::string className() const override { return "NSUUID"; }
    std::string description() const override { return UUIDString(); }
    // nullptr unless the text is 36 characters of 8-4-4-4-12 hex digits.
    static std::shared_ptr<NSUUID> UUIDWithString(std::string_view text);

    std::string UUIDString() const;
    const Bytes& bytes() const { return bytes_; }
    friend bool operator==(const NSUUID& a, const NSUUID& b) { return a.bytes_ == b.bytes_; }

private:
    Bytes bytes_{};
};
