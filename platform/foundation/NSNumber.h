#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSString.h"

// The platform's number object. It remembers the C type it was made from
// (objCType: c i l q s B C I L Q S f d) and reads back as another type the way
// the platform does: a read reports failure when the value does not fit
// exactly, except that an unsigned 64-bit value reads as a signed one by its
// 64 bits. Reads are virtual so a driver can model a number that will not read.
class NSNumber : public NSObject {
public:
    static std::shared_ptr<NSNumber> numberWithChar(signed char v);
    static std::shared_ptr<NSNumber> numberWithShort(short v);
    static std::shared_ptr<NSNumber> numberWithInt(int v);
    static std::shared_ptr<NSNumber> numberWithLong(long v);
    static std::shared_ptr<NSNumber> numberWithLongLong(long long v);
    static std::shared_ptr<NSNumber> numberWithUnsignedChar(unsigned char v);
    static std::shared_ptr<NSNumber> numberWithUnsignedShort(unsigned short v);
    static std::shared_ptr<NSNumber> numberWithUnsignedInt(unsigned v);
    static std::shared_ptr<NSNumber> numberWithUnsignedLong(unsigned long v);
    static std::shared_ptr<NSNumber> numberWithUnsignedLongLong(unsigned long long v);
    static std::shared_ptr<NSNumber> numberWithFloat(float v);
    static std::shared_ptr<NSNumber> numberWithDouble(double v);
    // The shared boolean objects.
    static const std::shared_ptr<NSNumber>& numberWithBool(bool v);

    std::string className() const override { return "NSNumber"; }
    std::string description() const override;

    virtual const char* objCType() const { return type_; }
    // CFNumberGetValue as long long and as double.
    virtual bool getValue(long long* out) const;
    virtual bool getValue(double* out) const;

    long long longLongValue() const;
    unsigned long long unsignedLongLongValue() const;
    double doubleValue() const;
    bool boolValue() const;
    bool isBoolean() const;

    std::uint32_t hash() const;
    // By value across kinds, as the platform compares numbers.
    bool isEqualToNumber(const NSNumber& other) const;

    enum class Storage : std::uint8_t { Signed, Unsigned, Double };
    struct Token {};
    NSNumber(Token, const char* type, Storage storage, std::uint64_t bits);
    NSNumber(Token, const char* type, double value);

protected:
    // For drivers' own number kinds.
    NSNumber(const char* type, Storage storage, std::uint64_t bits) : type_(type), storage_(storage) { u_ = bits; }

private:
    const char* type_;
    Storage storage_;
    union {
        std::uint64_t u_;
        std::int64_t i_;
        double d_;
    };
};

// The two shared boolean objects (objCType "c"), constant for the whole run.
extern const std::shared_ptr<NSNumber> kCFBooleanTrue;
extern const std::shared_ptr<NSNumber> kCFBooleanFalse;

// The platform's null object, one shared constant.
class NSNull final : public NSObject {
public:
    static const std::shared_ptr<NSNull>& null();
    std::string className() const override { return "NSNull"; }
    std::string description() const override { return "<null>"; }
    struct Token {};
    explicit NSNull(Token) {}
};
extern const std::shared_ptr<NSNull> kCFNull;

// The platform's hashing and equality of objects: strings and numbers by
// content, collections by content, other objects by identity.
std::uint32_t CFHash(const NSObject* object);
bool CFEqual(const NSObject* a, const NSObject* b);
