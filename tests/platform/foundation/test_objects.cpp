/*
 * Checks the value semantics of strings and numbers, the argument checks and mutation detection of
 * collections, and the lifetime of objects attached to another object. Equality and hashing are
 * tested together because dictionary keys are matched by content. The attachment test counts
 * destructor runs through a shared integer, so its assertions depend on the order in which
 * references are dropped.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/NSDictionary.h"

namespace {

TEST(FoundationObjects, StringsAndNumbersKnowTheirForms) {
    auto ascii = NSString::string("plain");
    auto accented = NSString::string("caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_NE(ascii->cStringPtr(), nullptr);
    EXPECT_EQ(accented->cStringPtr(), nullptr);
    // An embedded NUL would cut a C string short, so no pointer is offered although the content is
    // ASCII.
    EXPECT_EQ(NSString::string(std::string("a\0b", 3))->cStringPtr(), nullptr);
    // Length counts UTF-16 units: four for the accented word, one for the space, two for the
    // emoji's surrogate pair.
    EXPECT_EQ(accented->length(), 7u);
    // A lone lead byte is malformed UTF-8, so creation fails; the unpaired surrogate below does
    // make a string, which only fails on conversion to UTF-8.
    EXPECT_EQ(NSString::stringWithUTF8("\xC3"), nullptr);
    EXPECT_FALSE(NSString::stringWithCharacters(u"\xD800")->UTF8String());
    EXPECT_TRUE(CFEqual(NSString::string("x").get(), NSString::string("x").get()));
    EXPECT_EQ(CFHash(NSString::string("x").get()), CFHash(NSString::string("x").get()));
    EXPECT_TRUE(CFEqual(NSNumber::numberWithInt(1).get(), NSNumber::numberWithDouble(1.0).get()));
    EXPECT_EQ(CFHash(NSNumber::numberWithInt(1).get()), CFHash(NSNumber::numberWithDouble(1.0).get()));
    // Both share the same 64 bits, yet they differ in value; getValue below does hand those bits
    // over as -1.
    EXPECT_FALSE(CFEqual(NSNumber::numberWithLongLong(-1).get(), NSNumber::numberWithUnsignedLongLong(UINT64_MAX).get()));
    long long bits = 0;
    EXPECT_TRUE(NSNumber::numberWithUnsignedLongLong(UINT64_MAX)->getValue(&bits));
    EXPECT_EQ(bits, -1);
    // A fraction does not fit an integer, so the conversion reports failure.
    EXPECT_FALSE(NSNumber::numberWithDouble(1.5)->getValue(&bits));
    EXPECT_EQ(NSString::string("b")->compare(*NSString::string("a")), NSOrderedDescending);
    // UTF-16 order: U+FF5E sorts after U+1F600 (a surrogate pair).
    EXPECT_EQ(NSString::string("\xEF\xBD\x9E")->compare(*NSString::string("\xF0\x9F\x98\x80")), NSOrderedDescending);
}


TEST(FoundationObjects, ConcreteCollectionsCheckTheirArgumentsAndWatchMutation) {
    auto a = NSMutableArray::array();
    a->addObject(kCFNull);
    // The array holds one object, so index 1 is already out of range for access, while insertion
    // first fails at 2. The enumeration case comes last because its addObject may grow the array
    // and make index 1 valid.
    struct Case {
        std::function<void()> call;
        const char* name;
    } cases[] = {
        {[&] { a->insertObjectAtIndex(nullptr, 0); }, NSInvalidArgumentException},
        {[&] { a->insertObjectAtIndex(kCFNull, 2); }, NSRangeException},
        {[&] { a->objectAtIndex(1); }, NSRangeException},
        {[&] { a->removeObjectAtIndex(1); }, NSRangeException},
        {[&] { a->replaceObjectAtIndexWithObject(0, nullptr); }, NSInvalidArgumentException},
        {[&] { NSForIn(*a, [&](NSObject*) { a->addObject(kCFNull); }); }, NSGenericException},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception, expected " << c.name;
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), c.name);
        }
    }
    auto d = NSMutableDictionary::dictionary();
    d->setObjectForKey(NSNumber::numberWithInt(1), NSString::string("a"));
    d->setObjectForKey(NSNumber::numberWithInt(2), NSString::string("b"));
    // The value comes first, the key second. This key is a separate string with equal content, so
    // it replaces 1 with 3 and the count stays at 2.
    d->setObjectForKey(NSNumber::numberWithInt(3), NSString::string("a"));
    EXPECT_EQ(d->count(), 2u);
    EXPECT_EQ(static_cast<NSNumber*>(d->objectForKey("a"))->longLongValue(), 3);
    d->removeObjectForKey(NSString::string("a").get());
    EXPECT_EQ(d->objectForKey("a"), nullptr);
    EXPECT_EQ(static_cast<NSNumber*>(d->objectForKey("b"))->longLongValue(), 2);
    EXPECT_THROW(d->setObjectForKey(nullptr, NSString::string("c")), NSException);
    EXPECT_THROW(NSForIn(*d, [&](NSObject*) { d->setObjectForKey(kCFNull, NSString::string("z")); }), NSException);
    auto frozen = d->copy();
    // Compares pointers, not content: copying the immutable dictionary yields the same object.
    EXPECT_EQ(frozen->copy(), frozen) << "an immutable copy is its own copy";
    EXPECT_TRUE(CFEqual(frozen.get(), d.get()));
}

}  // namespace

namespace {

// Notes its own end, and on the way out looks at the object it was attached to.
struct Attached : NSObject {
    // The counter is held by reference and must outlive the object.
    Attached(int& ends, std::function<void()> onEnd = {}) : ends(ends), onEnd(std::move(onEnd)) {}
    ~Attached() override {
        ++ends;
        if (onEnd) onEnd();
    }
    int& ends;
    std::function<void()> onEnd;
};

TEST(FoundationObjects, AttachedObjectsLiveAsLongAsTheirOwnerAndNotInItsCopies) {
    // Keys are told apart by address, so two chars with the same value still name two slots.
    static const char kKey = 0, kOther = 0;
    int ends = 0;
    auto owner = std::make_shared<NSObject>();
    // The callback dereferences owner, so this object must be detached before owner is reset
    // below.
    auto first = std::make_shared<Attached>(ends, [&] { EXPECT_EQ(owner->associatedObject(&kKey), nullptr); });
    owner->setAssociatedObject(&kKey, first);
    owner->setAssociatedObject(&kOther, std::make_shared<Attached>(ends));
    EXPECT_EQ(owner->associatedObject(&kKey), first);
    first.reset();
    EXPECT_EQ(ends, 0) << "the owner keeps what is attached";
    // Were attachments copied too, the copy would keep the first object alive and the detach below
    // would not end it.
    NSObject copy(*owner);
    EXPECT_EQ(copy.associatedObject(&kKey), nullptr);
    owner->setAssociatedObject(&kKey, nullptr);  // detaching ends it, the table already without it
    EXPECT_EQ(ends, 1);
    EXPECT_NE(owner->associatedObject(&kOther), nullptr);
    // The owner held the last reference to the second object, which ends with it and brings the
    // count to two.
    owner.reset();
    EXPECT_EQ(ends, 2);
}

}  // namespace
