/*
 * Boxes a C value as a type encoding plus raw bytes, with pointers as the special case. A pointer
 * box stores the address itself, not what it points to, and owns nothing there.
 */
#include "platform/foundation/NSValue.h"

#include <cstring>

#include "platform/foundation/NSStringFormat.h"

namespace {
const char* const kPointerType = "^v";
}

std::shared_ptr<NSValue> NSValue::valueWithPointer(const void* pointer) {
    std::vector<std::uint8_t> bytes(sizeof pointer);
    std::memcpy(bytes.data(), &pointer, sizeof pointer);
    return std::make_shared<NSValue>(kPointerType, std::move(bytes));
}

const void* NSValue::pointerValue() const {
    const void* pointer = nullptr;
    // Type and size must both match, or the copy would read past the stored bytes.
    if (objCType_ == kPointerType && bytes_.size() == sizeof pointer) std::memcpy(&pointer, bytes_.data(), sizeof pointer);
    return pointer;
}

std::string NSValue::description() const { return stringWithFormat("<%p>", pointerValue()); }

bool NSValue::isEqualToValue(const NSValue& other) const {
    return objCType_ == other.objCType_ && bytes_ == other.bytes_;
}

std::size_t NSValue::hash() const {
    // Equal pointer boxes hold equal addresses, so they hash alike.
    if (objCType_ == kPointerType) return reinterpret_cast<std::uintptr_t>(pointerValue());
    std::size_t h = 0;
    // Bytes {1, 2} give 1, then 1 * 31 + 2 = 33.
    for (auto b : bytes_) h = h * 31 + b;
    return h;
}
