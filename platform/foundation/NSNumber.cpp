/*
 * Stores a number as 64 bits with a storage kind and a C type, converts it when read, and supplies
 * hashing and equality for objects in general. Apart from numberWithBool, which hands out shared
 * objects, the factories create a new number through one of two constructors. The storage kind
 * then picks the union member to read; the type is only remembered. CFHash and CFEqual look at an
 * object's dynamic type, pass strings and numbers to their own methods, and treat objects of other
 * kinds, collections aside, by identity.
 */
#include "platform/foundation/NSNumber.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

#include "platform/foundation/NSDictionary.h"

namespace {

using S = NSNumber::Storage;

std::uint64_t bitsOf(double d) {
    std::uint64_t u;
    static_assert(sizeof u == sizeof d);
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// The type pointer is stored, not copied, so it must outlive the number; the callers here pass
// string literals.
std::shared_ptr<NSNumber> make(const char* type, S storage, std::uint64_t bits) {
    return std::make_shared<NSNumber>(NSNumber::Token{}, type, storage, bits);
}
std::shared_ptr<NSNumber> makeSigned(const char* type, long long v) {
    return make(type, S::Signed, static_cast<std::uint64_t>(v));
}
std::shared_ptr<NSNumber> makeUnsigned(const char* type, unsigned long long v) { return make(type, S::Unsigned, v); }

// A double that holds an integer exactly, as that integer; else nullopt.
std::optional<long long> integral(double d) {
    // The range test comes first because casting a double outside long long's range is undefined.
    // It is written as a negation so that NaN, which fails every comparison, is turned away too.
    // The upper bound is exclusive: 2^63 itself does not fit. After it, 3.0 gives 3, while 2.5
    // casts to 2, differs, and gives nullopt.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    auto ll = static_cast<long long>(d);
    if (static_cast<double>(ll) != d) return std::nullopt;
    return ll;
}

std::uint32_t mix64(std::uint64_t v) {
    // The shifts fold high bits into low ones, so that the final cut to 32 bits still depends on
    // the upper half. Zero stays zero.
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

// isBoolean() compares addresses with these two objects, so numberWithChar(1) equals
// kCFBooleanTrue by value but is not a boolean.
const std::shared_ptr<NSNumber> kCFBooleanTrue = make("c", S::Signed, 1);
const std::shared_ptr<NSNumber> kCFBooleanFalse = make("c", S::Signed, 0);
const std::shared_ptr<NSNull> kCFNull = std::make_shared<NSNull>(NSNull::Token{});

const std::shared_ptr<NSNull>& NSNull::null() { return kCFNull; }

NSNumber::NSNumber(Token, const char* type, Storage storage, std::uint64_t bits) : type_(type), storage_(storage) {
    u_ = bits;
}
NSNumber::NSNumber(Token, const char* type, double value) : type_(type), storage_(Storage::Double) { d_ = value; }

std::shared_ptr<NSNumber> NSNumber::numberWithChar(signed char v) { return makeSigned("c", v); }
std::shared_ptr<NSNumber> NSNumber::numberWithShort(short v) { return makeSigned("s", v); }
std::shared_ptr<NSNumber> NSNumber::numberWithInt(int v) { return makeSigned("i", v); }
std::shared_ptr<NSNumber> NSNumber::numberWithLong(long v) { return makeSigned("l", v); }
std::shared_ptr<NSNumber> NSNumber::numberWithLongLong(long long v) { return makeSigned("q", v); }
std::shared_ptr<NSNumber> NSNumber::numberWithUnsignedChar(unsigned char v) { return makeUnsigned("C", v); }
std::shared_ptr<NSNumber> NSNumber::numberWithUnsignedShort(unsigned short v) { return makeUnsigned("S", v); }
std::shared_ptr<NSNumber> NSNumber::numberWithUnsignedInt(unsigned v) { return makeUnsigned("I", v); }
std::shared_ptr<NSNumber> NSNumber::numberWithUnsignedLong(unsigned long v) { return makeUnsigned("L", v); }
std::shared_ptr<NSNumber> NSNumber::numberWithUnsignedLongLong(unsigned long long v) { return makeUnsigned("Q", v); }
std::shared_ptr<NSNumber> NSNumber::numberWithFloat(float v) {
    // Widening is exact and keeps the float's own error, so 0.1f does not equal
    // numberWithDouble(0.1).
    return std::make_shared<NSNumber>(Token{}, "f", static_cast<double>(v));
}
std::shared_ptr<NSNumber> NSNumber::numberWithDouble(double v) { return std::make_shared<NSNumber>(Token{}, "d", v); }
const std::shared_ptr<NSNumber>& NSNumber::numberWithBool(bool v) { return v ? kCFBooleanTrue : kCFBooleanFalse; }

bool NSNumber::getValue(long long* out) const {
    switch (storage_) {
    case Storage::Signed:
    case Storage::Unsigned:
        *out = i_;
        return true;
    case Storage::Double:
        if (auto v = integral(d_)) {
            *out = *v;
            return true;
        }
        *out = std::isnan(d_) ? 0 : d_ < 0 ? INT64_MIN : INT64_MAX;
        return false;
    }
    return false;
}

bool NSNumber::getValue(double* out) const {
    switch (storage_) {
    case Storage::Signed: *out = static_cast<double>(i_); return true;
    case Storage::Unsigned: *out = static_cast<double>(u_); return true;
    case Storage::Double: *out = d_; return true;
    }
    return false;
}

long long NSNumber::longLongValue() const {
    if (storage_ == Storage::Double) {
        // NaN must go first: it would pass both limit tests and reach the cast, which is undefined
        // for it. The upper literal rounds to 2^63 as a double, so the test catches the first
        // value that does not fit. In between, the cast truncates towards zero: -2.9 gives -2.
        if (std::isnan(d_)) return 0;
        if (d_ >= 9223372036854775807.0) return INT64_MAX;
        if (d_ <= -9223372036854775808.0) return INT64_MIN;
        return static_cast<long long>(d_);
    }
    return i_;
}

unsigned long long NSNumber::unsignedLongLongValue() const {
    if (storage_ == Storage::Double) return static_cast<unsigned long long>(longLongValue());
    return u_;
}

double NSNumber::doubleValue() const {
    double d = 0;
    // This call is virtual, so a subclass that overrides getValue also changes doubleValue(); if
    // it fails without writing, the result is 0.
    getValue(&d);
    return d;
}

bool NSNumber::boolValue() const { return storage_ == Storage::Double ? d_ != 0 : u_ != 0; }

bool NSNumber::isBoolean() const { return this == kCFBooleanTrue.get() || this == kCFBooleanFalse.get(); }

std::string NSNumber::description() const {
    if (isBoolean()) return boolValue() ? "1" : "0";
    switch (storage_) {
    case Storage::Signed: return std::to_string(i_);
    case Storage::Unsigned: return std::to_string(u_);
    case Storage::Double: return valueconv::formatDouble(d_);
    }
    return {};
}

std::uint32_t NSNumber::hash() const {
    if (storage_ == Storage::Double) {
        // A whole double in long long's range hashes as that integer, so 3.0 and numberWithInt(3),
        // which compare equal, also hash alike.
        if (auto v = integral(d_)) return mix64(static_cast<std::uint64_t>(*v));
        return mix64(bitsOf(d_));
    }
    return mix64(u_);
}

bool NSNumber::isEqualToNumber(const NSNumber& o) const {
    if (storage_ == Storage::Double || o.storage_ == Storage::Double) {
        return doubleValue() == o.doubleValue();
    }
    if (storage_ == o.storage_) return u_ == o.u_;
    // One signed, one unsigned: equal only when the signed one is not negative.
    const NSNumber& s = storage_ == Storage::Signed ? *this : o;
    // -1 and 18446744073709551615 hold the same 64 bits; only the sign test tells them apart.
    return s.i_ >= 0 && u_ == o.u_;
}

namespace {

template <class T>
const T* exactly(const NSObject* o) {
    // The typeid comparison is a short cut for the plain class; subclasses still match through the
    // cast. The object must not be null.
    return typeid(*o) == typeid(T) ? static_cast<const T*>(o) : dynamic_cast<const T*>(o);
}

}  // namespace

std::uint32_t CFHash(const NSObject* o) {
    if (!o) return 0;
    if (auto s = exactly<NSString>(o)) return s->hash();
    if (auto n = exactly<NSNumber>(o)) return n->hash();
    // The count alone will do for a hash, because CFEqual needs equal counts before it calls two
    // collections equal.
    if (auto a = dynamic_cast<const NSArray*>(o)) return static_cast<std::uint32_t>(a->count());
    if (auto d = dynamic_cast<const NSDictionary*>(o)) return static_cast<std::uint32_t>(d->count());
    return mix64(reinterpret_cast<std::uintptr_t>(o));
}

bool CFEqual(const NSObject* a, const NSObject* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    if (auto s = exactly<NSString>(a)) {
        auto t = exactly<NSString>(b);
        return t && s->isEqualToString(*t);
    }
    if (auto n = exactly<NSNumber>(a)) {
        auto m = exactly<NSNumber>(b);
        return m && n->isEqualToNumber(*m);
    }
    if (auto x = dynamic_cast<const NSArray*>(a)) {
        auto y = dynamic_cast<const NSArray*>(b);
        if (!y || x->count() != y->count()) return false;
        for (std::uint64_t i = 0; i < x->count(); ++i) {
            if (!CFEqual(x->objectAtIndex(i).get(), y->objectAtIndex(i).get())) return false;
        }
        return true;
    }
    if (auto x = dynamic_cast<const NSDictionary*>(a)) {
        auto y = dynamic_cast<const NSDictionary*>(b);
        if (!y || x->count() != y->count()) return false;
        std::vector<NSObject*> keys(x->count()), objects(x->count());
        x->getObjectsAndKeys(objects.data(), keys.data());
        // keys[i] and objects[i] belong together. As the counts already match, finding each key of
        // x in y with an equal value leaves no room for extra keys in y.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!CFEqual(objects[i], y->objectForKey(keys[i]))) return false;
        }
        return true;
    }
    return false;
}
