/*
 * Writes graphs of Values and objects as keyed archives and reads them back. An archive is a
 * binary property list with a flat $objects array, references that are indexes into it (UIDs), and
 * $top for the top-level keys. Both coders keep a stack of frames whose last entry holds the
 * fields of the object at hand, so a class's own coding method can call back with plain keys. The
 * first error sticks and makes later encoding and decoding calls do nothing, so callers can check
 * once at the end. Encoding has to be complete before the data is taken.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include <unordered_set>

#include "platform/foundation/NSSet.h"
#include "platform/sim/Device.h"

namespace {

constexpr std::int64_t kArchiveVersion = 100000;
constexpr std::string_view kArchiverName = "NSKeyedArchiver";
// Shared with the reader, so that the writer refuses nesting the reader would not take.
constexpr int kMaxEncodeDepth = NSKeyedUnarchiver::kMaxDepth;
// A null Value with static lifetime, so that lookups can return a const reference when a field is
// missing.
const Value kAbsent;

// The value classes every archive may hold, with their superclasses.
struct BuiltinClass {
    std::string_view name, superclass;
};
// An empty superclass ends a chain: no row has that name, so builtin returns null for it.
constexpr BuiltinClass kBuiltins[] = {
    {"NSObject", ""},           {"NSString", "NSObject"},    {"NSMutableString", "NSString"},
    {"NSValue", "NSObject"},    {"NSNumber", "NSValue"},     {"NSData", "NSObject"},
    {"NSMutableData", "NSData"}, {"NSDate", "NSObject"},      {"NSArray", "NSObject"},
    {"NSMutableArray", "NSArray"}, {"NSDictionary", "NSObject"}, {"NSMutableDictionary", "NSDictionary"},
    {"NSNull", "NSObject"},     {"NSSet", "NSObject"},       {"NSMutableSet", "NSSet"},
    {"NSOrderedSet", "NSObject"},
};

const BuiltinClass* builtin(std::string_view name) {
    for (const BuiltinClass& c : kBuiltins) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// A class and its superclasses, most derived first: the built-in table, else
// the registry, else the name alone.
std::vector<std::string> lineage(const ClassRegistry* registry, const std::string& name) {
    // Built-in names win over the registry. "NSMutableString" gives NSMutableString, NSString,
    // NSObject; a name unknown to both gives itself alone.
    if (!builtin(name)) {
        if (registry && registry->contains(name)) return registry->lineage(name);
        return {name};
    }
    std::vector<std::string> out;
    for (const BuiltinClass* c = builtin(name); c; c = builtin(c->superclass)) out.emplace_back(c->name);
    return out;
}

const ClassRegistry* registryOrCurrent(const ClassRegistry* given) {
    // The result is null when no registry is given and no device is current, so uses of registry_
    // have to test it.
    if (given) return given;
    Device* device = Device::current();
    return device ? &device->classRegistry() : nullptr;
}

std::string storedKey(std::string_view key) {
    // Doubles a leading "$" so that a caller's key cannot collide with the archive's own fields:
    // "$class" is stored as "$$class", beside the real "$class". The reader applies the same rule
    // in field.
    std::string out = !key.empty() && key.front() == '$' ? "$" : "";
    return out.append(key);
}

// The base coder refuses both directions. NSKeyedArchiver overrides the encoding calls and
// NSKeyedUnarchiver the decoding ones, so a call in the wrong direction ends here.
[[noreturn]] void wrongDirection(const char* call) {
    throw NSException(NSInvalidArgumentException, std::string(call) + " is not available on this coder");
}

}  // namespace

// ---- NSCoder ----

void NSCoder::encodeObjectForKey(const Value&, std::string_view) { wrongDirection("encodeObjectForKey"); }
void NSCoder::encodeInt64ForKey(std::int64_t, std::string_view) { wrongDirection("encodeInt64ForKey"); }
void NSCoder::encodeBoolForKey(bool, std::string_view) { wrongDirection("encodeBoolForKey"); }
void NSCoder::encodeDoubleForKey(double, std::string_view) { wrongDirection("encodeDoubleForKey"); }
Value NSCoder::decodeObjectForKey(std::string_view) { wrongDirection("decodeObjectForKey"); }
std::int64_t NSCoder::decodeInt64ForKey(std::string_view) { wrongDirection("decodeInt64ForKey"); }
bool NSCoder::decodeBoolForKey(std::string_view) { wrongDirection("decodeBoolForKey"); }
double NSCoder::decodeDoubleForKey(std::string_view) { wrongDirection("decodeDoubleForKey"); }
bool NSCoder::containsValueForKey(std::string_view) const { wrongDirection("containsValueForKey"); }

void NSCoder::failWithError(NSError error) {
    // Keeps the first error, since later ones may merely follow from it.
    if (!error_) error_ = std::move(error);
}

// ---- NSKeyedArchiver ----

NSKeyedArchiver::NSKeyedArchiver(const ClassRegistry* registry) : registry_(registryOrCurrent(registry)) {
    // Slot 0 is taken by "$null", so UID 0 can stand for null and real objects start at 1.
    objects_.emplace_back("$null");
    // The bottom frame collects the top-level keys and becomes $top in finishEncoding.
    frames_.emplace_back();
}

bool NSKeyedArchiver::writable() {
    // finishEncoding moves the frames and objects into the archive, so a later call has nothing to
    // add to. The error recorded here also makes a following encodedData fail.
    if (finished_) {
        failWithError(NSError::make(NSCocoaErrorDomain, NSCoderInvalidValueError, "Encoding after finishEncoding."));
    }
    return !failed();
}

void NSKeyedArchiver::encodeObjectForKey(const Value& object, std::string_view key) {
    if (!writable()) return;
    // Encoded before frames_.back() is taken, because encoding an object pushes and pops frames.
    // The frame receives just the UID, and a repeated key replaces the earlier entry.
    Value ref = encodeValue(object, false);
    if (!failed()) frames_.back().insert_or_assign(storedKey(key), std::move(ref));
}
void NSKeyedArchiver::encodeInt64ForKey(std::int64_t value, std::string_view key) {
    // Numbers and booleans under a key are stored in the frame itself and take no slot in
    // $objects.
    if (writable()) frames_.back().insert_or_assign(storedKey(key), Value(value));
}
void NSKeyedArchiver::encodeBoolForKey(bool value, std::string_view key) {
    if (writable()) frames_.back().insert_or_assign(storedKey(key), Value(value));
}
void NSKeyedArchiver::encodeDoubleForKey(double value, std::string_view key) {
    if (writable()) frames_.back().insert_or_assign(storedKey(key), Value(value));
}

std::uint64_t NSKeyedArchiver::append(Value v) {
    objects_.push_back(std::move(v));
    // A UID is an index, so slots must not be removed or reordered once taken.
    return objects_.size() - 1;
}

Value NSKeyedArchiver::classReference(const std::string& name) {
    // Each class is described once per archive. The 0 is a placeholder, replaced below by the slot
    // of the description.
    auto [it, added] = classes_.try_emplace(name, 0);
    if (added) {
        Array chain;
        for (std::string& n : lineage(registry_, name)) chain.emplace_back(std::move(n));
        // Every written chain ends in NSObject: a class "Foo" that neither table knows gives
        // "Foo", "NSObject".
        if (chain.back() != Value("NSObject")) chain.emplace_back("NSObject");
        it->second = append(Dictionary{{"$classname", Value(name)}, {"$classes", Value(std::move(chain))}});
    }
    return plistdetail::makeUID(it->second);
}

Value NSKeyedArchiver::encodeInstance(const std::string& className, Dictionary fields) {
    fields.insert_or_assign("$class", classReference(className));
    return Value(std::move(fields));
}

// The UID of `v` in $objects. Slots of containers are taken before their
// contents are encoded, as the platform numbers them.
Value NSKeyedArchiver::encodeValue(const Value& v, bool inCollection) {
    using plistdetail::makeUID;
    // Lowers the count again on every way out, early returns included.
    struct Depth {
        int& d;
        ~Depth() { --d; }
    } depth{++depth_};
    // After a failure the returned UID does not matter, since finishEncoding then writes no
    // archive.
    if (failed()) return makeUID(0);
    if (depth_ > kMaxEncodeDepth) {
        failWithError(NSError::make(NSCocoaErrorDomain, NSCoderInvalidValueError, "Objects nest too deeply to archive."));
        return makeUID(0);
    }
    using T = Value::Type;
    switch (v.type()) {
    case T::Null:
        // A null field is UID 0, but a null element of a collection is written as an NSNull
        // object, one for the whole archive.
        if (!inCollection) return makeUID(0);
        if (!null_) null_ = append(encodeInstance("NSNull", {}));
        return makeUID(*null_);
    case T::String: {
        // Equal strings share one slot. The size read here is the index that push_back fills next,
        // so nothing may be appended in between.
        auto [it, added] = strings_.try_emplace(*v.string(), objects_.size());
        if (added) objects_.push_back(v);
        return makeUID(it->second);
    }
    case T::Bool:
    case T::Int:
    case T::UInt:
    case T::Double:
    // These are not shared: [1, 1] takes two number slots where ["a", "a"] takes one string slot.
    case T::Data: return makeUID(append(v));
    // The class description is appended while the argument is built, so a date that comes first in
    // an archive gets slot 2 and its class slot 1.
    case T::Date: return makeUID(append(encodeInstance("NSDate", {{"NS.time", Value(v.date()->sinceReferenceDate)}})));
    case T::Array: {
        // Takes the slot first and fills it last. For ["a"] as root, the array gets 1, "a" gets 2
        // and the NSArray class 3; the array's NS.objects then holds UID 2.
        std::uint64_t uid = append(Value());
        Array refs;
        refs.reserve(v.array()->size());
        for (const Value& e : *v.array()) refs.push_back(encodeValue(e, true));
        // encodeInstance may append a class to objects_ and so move its storage. The right side of
        // the assignment is evaluated first, so objects_[uid] is looked up after that.
        objects_[uid] = encodeInstance("NSArray", {{"NS.objects", Value(std::move(refs))}});
        return makeUID(uid);
    }
    case T::Dictionary: {
        std::uint64_t uid = append(Value());
        Array keys, values;
        for (const auto& [key, e] : *v.dictionary()) {
            // The two lists must stay the same length and order, as the reader pairs them by
            // index.
            keys.push_back(encodeValue(Value(key), true));
            values.push_back(encodeValue(e, true));
        }
        objects_[uid] = encodeInstance("NSDictionary", {{"NS.keys", Value(std::move(keys))},
                                                        {"NS.objects", Value(std::move(values))}});
        return makeUID(uid);
    }
    case T::Object: {
        std::shared_ptr<NSObject> object = v.object();
        if (auto it = instances_.find(object); it != instances_.end()) return makeUID(it->second);
        if (auto objectKeys = std::dynamic_pointer_cast<NSObjectKeyDictionary>(object)) {
            std::uint64_t uid = append(Value());
            // Recorded before the entries are encoded, so contents that lead back to this object
            // find its UID instead of recursing without end. The reader reports such a cycle as an
            // error.
            instances_.emplace(object, uid);
            Array keys, values;
            for (const auto& [key, e] : objectKeys->entries()) {
                keys.push_back(encodeValue(key, true));
                values.push_back(encodeValue(e, true));
            }
            // Written under the name NSDictionary; the reader chooses the type again from the keys
            // it finds.
            objects_[uid] = encodeInstance("NSDictionary", {{"NS.keys", Value(std::move(keys))},
                                                            {"NS.objects", Value(std::move(values))}});
            return makeUID(uid);
        }
        const Array* members = nullptr;
        if (const auto* set = dynamic_cast<const NSSet*>(object.get())) members = &set->allObjects();
        if (const auto* set = dynamic_cast<const NSOrderedSet*>(object.get())) members = &set->array();
        if (members) {
            std::uint64_t uid = append(Value());
            instances_.emplace(object, uid);
            Array refs;
            refs.reserve(members->size());
            for (const Value& e : *members) refs.push_back(encodeValue(e, true));
            // The object's own class name is written, because the reader picks the kind of set by
            // it.
            objects_[uid] = encodeInstance(object->className(), {{"NS.objects", Value(std::move(refs))}});
            return makeUID(uid);
        }
        const auto* coding = dynamic_cast<const NSCoding*>(object.get());
        if (!coding) {
            failWithError(NSError::make(NSCocoaErrorDomain, NSCoderInvalidValueError,
                                        "Objects of class " + object->className() + " cannot be archived."));
            return makeUID(0);
        }
        std::uint64_t uid = append(Value());
        instances_.emplace(object, uid);
        // encodeWithCoder calls back into this coder, and what it encodes goes to this new frame
        // until it is popped.
        frames_.emplace_back();
        try {
            coding->encodeWithCoder(*this);
        } catch (const std::exception& e) {
            // Caught here so that the frame is still popped below and the enclosing object gets
            // its own frame back.
            failWithError(NSError::make(NSCocoaErrorDomain, NSCoderInvalidValueError, e.what()));
        }
        Dictionary fields = std::move(frames_.back());
        frames_.pop_back();
        objects_[uid] = encodeInstance(object->className(), std::move(fields));
        return makeUID(uid);
    }
    }
    return makeUID(0);
}

void NSKeyedArchiver::finishEncoding() {
    if (finished_) return;
    // Set before the test for failure, so a second call does nothing, whether or not the first one
    // produced data.
    finished_ = true;
    if (failed()) return;
    Dictionary archive{{"$archiver", Value(kArchiverName)},
                       {"$version", Value(kArchiveVersion)},
                       {"$top", Value(std::move(frames_.front()))},
                       {"$objects", Value(std::move(objects_))}};
    NSError error;
    data_ = plistdetail::writeBinary(Value(std::move(archive)), true, &error);
    if (!data_) failWithError(NSError::make(NSCocoaErrorDomain, NSCoderInvalidValueError, error.localizedDescription()));
}

std::optional<Data> NSKeyedArchiver::encodedData(NSError* error) {
    finishEncoding();
    if (failed()) {
        // Qualified because the parameter named error hides the member function.
        setError(error, *NSCoder::error());
        return std::nullopt;
    }
    return data_;
}

std::optional<Data> NSKeyedArchiver::archivedDataWithRootObject(const Value& root, NSError* error) {
    NSKeyedArchiver archiver;
    // NSKeyedUnarchiver::root looks for this same key.
    archiver.encodeObjectForKey(root, "root");
    return archiver.encodedData(error);
}

// ---- NSKeyedUnarchiver ----

NSKeyedUnarchiver::NSKeyedUnarchiver(const Data& data, const ClassRegistry* registry)
    : registry_(registryOrCurrent(registry)), setWork_(4 * data.size() + 4096), handOuts_(data.size()) {
    // Both budgets set above grow with the data: 1000 bytes give 4 * 1000 + 4096 = 8096 for
    // comparing set members and 1000 for handing out values. A failure from here on leaves frames_
    // empty and objects_ unset, which is why decoding tests failed() first.
    std::optional<Value> plist = plistdetail::readBinary(data, true, nullptr);
    if (!plist) {
        corrupt("not a binary property list");
        return;
    }
    archive_ = std::move(*plist);
    const Value& version = archive_["$version"];
    const Value& top = archive_["$top"];
    const Value& objects = archive_["$objects"];
    if (archive_["$archiver"] != Value(kArchiverName) || !version.isInteger() ||
        version.integerValue() != kArchiveVersion || !top.isDictionary() || !objects.isArray() ||
        objects.at(0) != Value("$null")) {
        corrupt("not a keyed archive");
        return;
    }
    // objects_ and the frames point into archive_, so archive_ must not change while decoding.
    objects_ = objects.array();
    frames_.push_back(top.dictionary());
    decoded_.resize(objects_->size());
    // 0 means not started, 1 being decoded, 2 done with the result in decoded_.
    state_.assign(objects_->size(), 0);
}

void NSKeyedUnarchiver::corrupt(const std::string& why) {
    failWithError(NSError::make(NSCocoaErrorDomain, NSCoderReadCorruptError,
                                "The data couldn\u2019t be read because it isn\u2019t in the correct format (" + why + ")."));
}

const Value* NSKeyedUnarchiver::field(std::string_view key) const {
    // Empty after a failed constructor; containsValueForKey comes here without testing failed().
    if (frames_.empty()) return nullptr;
    auto it = frames_.back()->find(storedKey(key));
    return it == frames_.back()->end() ? nullptr : &it->second;
}

Value NSKeyedUnarchiver::decodeObjectForKey(std::string_view key) {
    const Value* v = failed() ? nullptr : field(key);
    // A missing key gives null, just as a stored null does; containsValueForKey tells them apart.
    return v ? decodeReference(*v) : Value();
}
std::int64_t NSKeyedUnarchiver::decodeInt64ForKey(std::string_view key) {
    const Value* v = failed() ? nullptr : field(key);
    // 0 also stands for a missing or non-integer field; decodeIntegerIfPresent tells them apart.
    return v && v->isInteger() ? v->integerValue() : 0;
}
bool NSKeyedUnarchiver::decodeBoolForKey(std::string_view key) {
    const Value* v = failed() ? nullptr : field(key);
    return v && (v->isBool() || v->isInteger()) && v->boolValue();
}
double NSKeyedUnarchiver::decodeDoubleForKey(std::string_view key) {
    const Value* v = failed() ? nullptr : field(key);
    // Integers are taken too, but booleans are not; other fields give 0.0.
    return v && v->isNumber() && !v->isBool() ? v->doubleValue() : 0.0;
}
bool NSKeyedUnarchiver::containsValueForKey(std::string_view key) const { return field(key) != nullptr; }
std::optional<std::int64_t> NSKeyedUnarchiver::decodeIntegerIfPresent(std::string_view key) {
    const Value* v = failed() ? nullptr : field(key);
    if (!v || !v->isInteger()) return std::nullopt;
    return decodeInt64ForKey(key);
}

Value NSKeyedUnarchiver::decodeReference(const Value& ref) {
    std::optional<std::uint64_t> uid = plistdetail::uidValue(ref);
    if (!uid) {
        corrupt("a reference is not a UID");
        return Value();
    }
    return decodeAt(*uid);
}

Value NSKeyedUnarchiver::decodeAt(std::uint64_t uid) {
    if (failed() || uid == 0) return Value();
    if (uid >= objects_->size()) return corrupt("UID out of range"), Value();
    // A finished slot gives its stored result, so an object referenced from two places is decoded
    // once.
    if (state_[uid] == 2) return handOut(decoded_[uid]);
    // Still in progress means that the object was reached again from its own contents.
    if (state_[uid] == 1) return corrupt("reference cycle"), Value();
    // Tested before the count goes up, while the writer tests after, so both take exactly
    // kMaxDepth levels.
    if (depth_ >= kMaxDepth) return corrupt("objects nest too deeply"), Value();
    state_[uid] = 1;
    ++depth_;
    Value v = decodeObject((*objects_)[uid]);
    --depth_;
    if (failed()) return Value();
    state_[uid] = 2;
    decoded_[uid] = std::move(v);
    return handOut(decoded_[uid]);
}

// Every reference is a copy to whoever takes the value.
Value NSKeyedUnarchiver::handOut(const Value& v) {
    // Spent on every hand-out, the first included, so one long string named by many references
    // uses up the budget although it is stored once.
    if (handOuts_.spend(v)) return v;
    corrupt("strings or data are named more often than the archive's size allows");
    return Value();
}

Value NSKeyedUnarchiver::decodeObject(const Value& stored) {
    auto plain = [&](const std::string& className) {
        // Plain values stand in $objects without a class reference, so they are checked under the
        // name of the matching class.
        return allowed(className) ? stored : (corrupt("class " + className + " is not allowed"), Value());
    };
    switch (stored.type()) {
    case Value::Type::String: return plain("NSString");
    case Value::Type::Data: return plain("NSData");
    case Value::Type::Bool:
    case Value::Type::Int:
    case Value::Type::UInt:
    case Value::Type::Double: return plain("NSNumber");
    case Value::Type::Dictionary: {
        // The class UID comes from the archive and is checked against the array before use. The
        // stored $classes chain is not consulted; ancestry comes from lineage.
        std::optional<std::uint64_t> cls = plistdetail::uidValue(stored["$class"]);
        const Value& name = cls && *cls < objects_->size() ? (*objects_)[*cls]["$classname"] : kAbsent;
        if (!name.isString()) return corrupt("an object has no class"), Value();
        return decodeInstance(*name.string(), *stored.dictionary());
    }
    default: return corrupt("unexpected value in $objects"), Value();
    }
}

bool NSKeyedUnarchiver::allowed(const std::string& className) const {
    // With no set given every class passes; with an empty set none does.
    if (!allowed_) return true;
    // Allowing a class allows its subclasses: with "NSString" in the set, "NSMutableString" passes
    // through its lineage.
    for (const std::string& n : lineage(registry_, className)) {
        if (allowed_->count(n)) return true;
    }
    return false;
}

Value NSKeyedUnarchiver::decodeInstance(const std::string& name, const Dictionary& fields) {
    if (!allowed(name)) return corrupt("class " + name + " is not allowed"), Value();
    // Looks up the archive's own field names as they are, without storedKey's rule for "$".
    auto get = [&](std::string_view key) -> const Value& {
        auto it = fields.find(key);
        return it == fields.end() ? kAbsent : it->second;
    };
    auto bad = [&] { return corrupt("malformed " + name), Value(); };

    if (name == "NSString" || name == "NSMutableString") return get("NS.string").isString() ? get("NS.string") : bad();
    if (name == "NSData" || name == "NSMutableData") return get("NS.data").isData() ? get("NS.data") : bad();
    if (name == "NSNull") return Value();
    if (name == "NSDate") {
        const Value& t = get("NS.time");
        return t.isNumber() && !t.isBool() ? Value(Date{t.doubleValue()}) : bad();
    }
    if (name == "NSArray" || name == "NSMutableArray") {
        const Array* refs = get("NS.objects").array();
        if (!refs) return bad();
        Array out;
        out.reserve(refs->size());
        for (const Value& ref : *refs) {
            out.push_back(decodeReference(ref));
            // Stops at the first failure, so the rest of a long list is not walked for nothing.
            if (failed()) return Value();
        }
        return Value(std::move(out));
    }
    if (name == "NSSet" || name == "NSMutableSet" || name == "NSOrderedSet") {
        const Array* refs = get("NS.objects").array();
        if (!refs) return bad();
        Array members;
        std::unordered_set<std::uint64_t> seen;
        for (const Value& ref : *refs) {
            std::optional<std::uint64_t> uid = plistdetail::uidValue(ref);
            // Dropping repeated UIDs before decoding keeps them out of the costlier comparison:
            // [5, 5, 6] yields two members. Equal members in different slots are left to distinct,
            // which works against the setWork_ budget.
            if (uid && !seen.insert(*uid).second) continue;  // the same object again
            members.push_back(decodeReference(ref));
            if (failed()) return Value();
        }
        std::optional<Array> distinct = setdetail::distinct(members, &setWork_);
        if (!distinct) return corrupt("the members of a set cost too much to compare"), Value();
        if (name == "NSOrderedSet") return Value(std::make_shared<NSOrderedSet>(*distinct));
        if (name == "NSMutableSet") return Value(std::make_shared<NSMutableSet>(*distinct));
        return Value(std::make_shared<NSSet>(*distinct));
    }
    if (name == "NSDictionary" || name == "NSMutableDictionary") {
        const Array* keys = get("NS.keys").array();
        const Array* values = get("NS.objects").array();
        if (!keys || !values || keys->size() != values->size()) return bad();
        std::vector<std::pair<Value, Value>> entries;
        bool stringKeys = true;
        for (std::size_t i = 0; i < keys->size(); ++i) {
            Value key = decodeReference((*keys)[i]);
            if (failed()) return Value();
            Value value = decodeReference((*values)[i]);
            if (failed()) return Value();
            if (!key.isString() && !allowsObjectKeys_) return corrupt("a dictionary key is not a string"), Value();
            // One non-string key makes the whole result an NSObjectKeyDictionary; an empty
            // dictionary stays a plain Dictionary.
            stringKeys = stringKeys && key.isString();
            entries.emplace_back(std::move(key), std::move(value));
        }
        if (!stringKeys) {
            auto out = std::make_shared<NSObjectKeyDictionary>();
            for (auto& [key, value] : entries) out->setObjectForKey(value, key);
            return Value(std::move(out));
        }
        Dictionary out;
        // When a key occurs twice the later value wins, here as in setObjectForKey.
        for (auto& [key, value] : entries) out.insert_or_assign(*key.string(), std::move(value));
        return Value(std::move(out));
    }

    // Built-in names are not looked up, so a registered class cannot take one over. One that no
    // branch above handles, such as NSNumber written as an instance, fails here.
    const ClassInfo* info = registry_ && !builtin(name) ? registry_->lookup(name) : nullptr;
    if (!info || !info->decode) return corrupt("cannot decode objects of class " + name), Value();
    // While info->decode calls back, the decode methods read these fields. The frame is popped
    // after a caught exception too, so the enclosing object sees its own fields again.
    frames_.push_back(&fields);
    std::shared_ptr<NSObject> object;
    try {
        object = info->decode(*this);
    } catch (const std::exception& e) {
        corrupt("decoding " + name + " raised: " + e.what());
    }
    frames_.pop_back();
    return failed() ? Value() : Value(std::move(object));
}

std::optional<Value> NSKeyedUnarchiver::root(NSKeyedUnarchiver& coder, NSError* error) {
    // Tells a missing root from a stored null, which is a success and gives a null Value.
    if (!coder.failed() && !coder.containsValueForKey("root")) coder.corrupt("no root object");
    Value v = coder.decodeObjectForKey("root");
    if (coder.failed()) {
        setError(error, *coder.error());
        return std::nullopt;
    }
    return v;
}

std::optional<Value> NSKeyedUnarchiver::unarchiveObjectWithData(const Data& data, NSError* error) {
    // No allowed set is given, so the classes are limited just by what decodeInstance can decode.
    NSKeyedUnarchiver coder(data);
    return root(coder, error);
}

std::optional<Value> NSKeyedUnarchiver::unarchivedObjectOfClassesFromData(
    const std::set<std::string, std::less<>>& classNames, const Data& data, NSError* error, bool allowsObjectKeys) {
    NSKeyedUnarchiver coder(data);
    // Both settings must be in place before root runs; the constructor has parsed the property
    // list but decoded no object yet.
    coder.setAllowedClasses(classNames);
    coder.setAllowsObjectKeys(allowsObjectKeys);
    return root(coder, error);
}

void NSObjectKeyDictionary::setObjectForKey(const Value& object, const Value& key) {
    // Finds the key by equality in a linear search, so keys need neither order nor hash. A
    // replaced entry keeps its place, and new ones go to the end.
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = object;
            return;
        }
    }
    entries_.emplace_back(key, object);
}
